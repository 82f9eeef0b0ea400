// JSON text of a stored value. A collection is rewritten whole on every change,
// but its records are immutable values: a record that is the same object as
// at the last write has the same text, which is reused instead of redone. The
// result is the very text `JSON.stringify` gives for the whole list.

const textes = new WeakMap<object, string>();

// toJSON may depend on more than the object itself: such an element's text is never kept.
const aSonJson = (element: unknown): boolean =>
  element !== null && typeof element === 'object' && typeof (element as { toJSON?: unknown }).toJSON === 'function';

/** The JSON text of a list's element, kept for a record (see morceauxJson). */
export function texteElement(element: unknown): string {
  return aSonJson(element) ? (JSON.stringify(element) ?? 'null') : texteGarde(element);
}

// The text of an element without a toJSON of its own: kept for an object.
function texteGarde(element: unknown): string {
  if (element !== null && typeof element === 'object') {
    const connu = textes.get(element);
    if (connu !== undefined) return connu;
    const texte = JSON.stringify(element);
    textes.set(element, texte);
    return texte;
  }
  // In a list, what JSON has no text for is written null.
  return JSON.stringify(element) ?? 'null';
}

/** Whether the element's text holds as long as it is the same value. */
export const texteStable = (element: unknown): boolean => !aSonJson(element);

/**
 * The texts of a list's elements, in order, when `valeur` is a list whose
 * JSON text is `[` + these joined by `,` + `]`; else undefined. An unchanged
 * record gives the very same string as at the last write. `stables` tells
 * whether every element's text holds as long as it is the same value.
 */
export function morceauxJson(valeur: unknown, stables?: { oui: boolean }): string[] | undefined {
  if (!Array.isArray(valeur) || aSonJson(valeur)) return undefined;
  const n = valeur.length;
  const morceaux = new Array<string>(n);
  let oui = true;
  for (let i = 0; i < n; i++) {
    const e = valeur[i];
    if (aSonJson(e)) {
      oui = false;
      morceaux[i] = JSON.stringify(e) ?? 'null';
    } else morceaux[i] = texteGarde(e);
  }
  if (stables) stables.oui = oui;
  return morceaux;
}

/** The list's JSON text from its elements' texts; changes `morceaux`' end pieces. */
export function joindreMorceaux(morceaux: string[]): string {
  const n = morceaux.length;
  if (n === 0) return '[]';
  // The brackets go into the end pieces: the join is then the one flat text,
  // not a text of megabytes copied once more to add two characters.
  morceaux[0] = '[' + morceaux[0];
  morceaux[n - 1] = morceaux[n - 1] + ']';
  return morceaux.join(',');
}

/** `JSON.stringify(valeur)`, reusing the text of each unchanged record of a list. */
export function jsonDe(valeur: unknown): string | undefined {
  const morceaux = morceauxJson(valeur);
  return morceaux === undefined ? JSON.stringify(valeur) : joindreMorceaux(morceaux);
}
