// The spelling aids' logic: which words to correct, and which fields.
import { SPELLING_DICTIONARY } from './dictionnaire';

const LETTRE = /^\p{L}$/u;
const estLettre = (c: string | undefined): boolean => c !== undefined && LETTRE.test(c);

/**
 * A word glued to one of these belongs to an address, a host, a path or an
 * identifier typed in prose ("contact@societe.fr", "ftp://…", "mon_fichier"):
 * it stays as typed.
 */
const COLLES = new Set(['.', '@', '/', ':', '_']);

const enCapitales = (mot: string) => mot === mot.toUpperCase() && mot !== mot.toLowerCase();

export function corrigerMot(mot: string): string | null {
  if ([...mot].length < 2) return null;
  if (enCapitales(mot)) return null;
  const correction = SPELLING_DICTIONARY.get(mot.toLowerCase());
  if (correction === undefined || correction === mot) return null;
  if (enCapitales(correction)) return correction;
  const premier = [...mot][0];
  if (premier !== premier.toLowerCase() && premier === premier.toUpperCase()) {
    const [tete, ...reste] = [...correction];
    return tete.toUpperCase() + reste.join('');
  }
  return correction;
}

export function corrigerTexte(texte: string): { texte: string; nb: number } {
  let sortie = '';
  let mot = '';
  let avantMot: string | undefined;
  let nb = 0;
  const finirMot = () => {
    if (mot === '') return;
    const c = avantMot !== undefined && COLLES.has(avantMot) ? null : corrigerMot(mot);
    if (c !== null) nb += 1;
    sortie += c ?? mot;
    mot = '';
  };
  let precedent: string | undefined;
  for (const c of texte) {
    if (estLettre(c)) {
      if (mot === '') avantMot = precedent;
      mot += c;
    } else {
      finirMot();
      sortie += c;
    }
    precedent = c;
  }
  finirMot();
  const espaces = sortie.replace(/ {2,}/g, ' ');
  if (espaces !== sortie) nb += 1;
  return { texte: espaces, nb };
}

/** The typing correction: the word just finished before the caret, corrected. */
export function corrigerAvantCurseur(valeur: string, curseur: number): { valeur: string; curseur: number } | null {
  if (curseur < 2) return null;
  const fin = valeur[curseur - 1];
  if (fin === undefined || estLettre(fin)) return null;
  const avant = valeur.slice(0, curseur - 1);
  const mot = /\p{L}+$/u.exec(avant)?.[0] ?? '';
  const debut = avant.length - mot.length;
  if (mot === '') return null;
  if (debut > 0 && COLLES.has(valeur[debut - 1])) return null;
  const correction = corrigerMot(mot);
  if (correction === null) return null;
  return {
    valeur: valeur.slice(0, debut) + correction + valeur.slice(curseur - 1),
    curseur: curseur + correction.length - mot.length,
  };
}

export function champCorrigeable(el: EventTarget | null): el is HTMLInputElement | HTMLTextAreaElement {
  if (typeof HTMLElement === 'undefined' || !(el instanceof HTMLElement)) return false;
  const zone = el instanceof HTMLTextAreaElement;
  const ligne = el instanceof HTMLInputElement && el.type === 'text';
  if (!zone && !ligne) return false;
  const champ = el as HTMLInputElement | HTMLTextAreaElement;
  if (champ.readOnly || champ.disabled) return false;
  if (champ.hasAttribute('data-sans-correction')) return false;
  if (champ.closest('.g-search')) return false;
  if ((champ.placeholder ?? '').toLowerCase().includes('recherch')) return false;
  return true;
}

const enEcriture = new WeakSet<Element>();

export const ecritParLesAides = (el: Element) => enEcriture.has(el);

/** Sets a field's text so that its screen takes it as typed. */
export function ecrireValeur(champ: HTMLInputElement | HTMLTextAreaElement, texte: string): void {
  enEcriture.add(champ);
  try {
    const proto = champ instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    const setter = Object.getOwnPropertyDescriptor(proto, 'value')?.set;
    if (setter) setter.call(champ, texte);
    else champ.value = texte;
    champ.dispatchEvent(new Event('input', { bubbles: true }));
  } finally {
    enEcriture.delete(champ);
  }
}

/** The capture listener of the typing correction. */
export function surSaisie(e: Event): void {
  const champ = e.target;
  if (!champCorrigeable(champ) || ecritParLesAides(champ)) return;
  if ((e as InputEvent).inputType !== 'insertText') return;
  const debut = champ.selectionStart;
  if (debut === null || debut !== champ.selectionEnd) return;
  const r = corrigerAvantCurseur(champ.value, debut);
  if (r === null) return;
  ecrireValeur(champ, r.valeur);
  champ.setSelectionRange(r.curseur, r.curseur);
}
