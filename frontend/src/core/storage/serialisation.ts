// JSON text of a stored value. A collection is rewritten whole on every change,
// but its records are immutable values: a record that is the same object as
// at the last write has the same text, which is reused instead of redone. The
// result is the very text `JSON.stringify` gives for the whole list.

const textes = new WeakMap<object, string>();

/** The JSON text of a list's element, kept for a record (see morceauxJson). */
export function texteElement(element: unknown): string {
  if (element !== null && typeof element === 'object') {
    // toJSON may depend on more than the object itself: never kept.
    if (typeof (element as { toJSON?: unknown }).toJSON === 'function') return JSON.stringify(element) ?? 'null';
    const connu = textes.get(element);
    if (connu !== undefined) return connu;
    const texte = JSON.stringify(element);
    textes.set(element, texte);
    return texte;
  }
  // In a list, what JSON has no text for is written null.
  return JSON.stringify(element) ?? 'null';
}

/**
 * The texts of a list's elements, in order, when `valeur` is a list whose
 * JSON text is `[` + these joined by `,` + `]`; else undefined. An unchanged
 * record gives the very same string as at the last write.
 */
export function morceauxJson(valeur: unknown): string[] | undefined {
  if (!Array.isArray(valeur) || typeof (valeur as { toJSON?: unknown }).toJSON === 'function') return undefined;
  const n = valeur.length;
  const morceaux = new Array<string>(n);
  for (let i = 0; i < n; i++) morceaux[i] = texteElement(valeur[i]);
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
