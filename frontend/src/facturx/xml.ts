// Writing the CII document: an element tree laid out one element per line,
// and the value forms the document uses (dates "102", cents, fixed decimals).

export interface Element {
  nom: string;
  attributs?: Record<string, string>;
  texte?: string;
  enfants?: Element[];
}

/** A text element; an absent value is written as empty text. */
export const feuille = (nom: string, texte: unknown, attributs?: Record<string, string>): Element => ({
  nom,
  attributs,
  texte: texte == null ? '' : String(texte),
});

/** A parent element; absent children (false, undefined) are left out. */
export const groupe = (nom: string, ...enfants: (Element | Element[] | false | undefined | null)[]): Element => ({
  nom,
  enfants: enfants.flatMap((e) => (e ? (Array.isArray(e) ? e : [e]) : [])),
});

/**
 * Text content: "&" first, then "<" and ">". Control characters other than
 * tab, line feed and carriage return cannot appear in XML 1.0 at all, so
 * they become a space rather than break the document.
 */
export function echapperTexte(texte: string): string {
  return texte
    .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, ' ')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');
}

function ecrire(e: Element, niveau: number, lignes: string[]): void {
  const retrait = '  '.repeat(niveau);
  const attributs = Object.entries(e.attributs ?? {})
    .map(([k, v]) => ` ${k}="${echapperTexte(v).replace(/"/g, '&quot;')}"`)
    .join('');
  if (e.enfants) {
    lignes.push(`${retrait}<${e.nom}${attributs}>`);
    for (const enfant of e.enfants) ecrire(enfant, niveau + 1, lignes);
    lignes.push(`${retrait}</${e.nom}>`);
  } else {
    lignes.push(`${retrait}<${e.nom}${attributs}>${echapperTexte(e.texte ?? '')}</${e.nom}>`);
  }
}

export function documentXml(racine: Element): string {
  const lignes = ['<?xml version="1.0" encoding="UTF-8"?>'];
  ecrire(racine, 0, lignes);
  return lignes.join('\n') + '\n';
}

const deux = (n: number): string => String(n).padStart(2, '0');

const dateLocale = (d: Date): string => `${d.getFullYear()}${deux(d.getMonth() + 1)}${deux(d.getDate())}`;

/** Date text to the eight digits of format "102" (empty is today, local). */
export function date102(valeur: unknown, maintenant: () => Date = () => new Date()): string {
  const texte = (valeur == null ? '' : String(valeur)).trim();
  if (texte === '') return dateLocale(maintenant());
  if (/^\d{4}-\d{2}-\d{2}$/.test(texte)) return texte.replace(/-/g, '');
  const d = new Date(texte);
  if (!Number.isNaN(d.getTime())) return dateLocale(d);
  return texte.slice(0, 10).replace(/-/g, '');
}

/** Euros to whole cents, halves upwards. */
export const centimes = (euros: number): number => Math.round(((Number(euros) || 0) + Number.EPSILON) * 100);

/** Cents written as euros with two decimals and a point (1234.50, -12.00). */
export function ecrireCentimes(c: number): string {
  const abs = Math.abs(c);
  const texte = `${Math.floor(abs / 100)}.${deux(abs % 100)}`;
  return c < 0 ? `-${texte}` : texte;
}

export const deuxDecimales = (x: number): string => (Number(x) || 0).toFixed(2);

/**
 * A quantity in its shortest decimal form, sign kept, with at most four
 * decimals: the French rules refuse more.
 */
export function ecrireQuantite(q: number): string {
  const n = Number(q) || 0;
  const arrondi = Math.round(Math.abs(n) * 10_000) / 10_000;
  if (arrondi === 0) return '0';
  return (n < 0 ? '-' : '') + String(arrondi);
}
