// What the AI extracted from a dictation, a document or a page, put into the
// quote editor's draft. The model's reply is outside input: only members of
// the kind the editor expects are taken.
import { MONTANT_MAX, parseMontant } from '../../core/format/validation';
import { arrondiCentime, totalLigne } from '../../domaine/ventes/montants';
import { LINE_CATEGORY_LABEL, type LineRecord } from '../../domaine/ventes/records';
import type { BrouillonDevis } from '../brouillonDevis';

export interface ExtractedQuote {
  client_name?: unknown;
  contact?: unknown;
  subject?: unknown;
  delivery?: unknown;
  items?: unknown;
  total_ht?: unknown;
  notes?: unknown;
  conditions?: unknown;
}

const estObjet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const texteNonVide = (v: unknown): v is string => typeof v === 'string' && v !== '';
const nombreLu = (v: unknown): number => {
  if (typeof v !== 'number' && typeof v !== 'string') return 0;
  return parseMontant(v) ?? 0;
};
/** Within the editor's own limits: not negative, at most the amount cap. */
const dansLesLimites = (n: number): boolean => n >= 0 && n <= MONTANT_MAX;
const nombre = (v: unknown): number => {
  const n = nombreLu(v);
  return dansLesLimites(n) ? n : 0;
};

const CHAMPS: readonly [keyof BrouillonDevis, keyof ExtractedQuote][] = [
  ['client', 'client_name'],
  ['contact', 'contact'],
  ['subject', 'subject'],
  ['delivery', 'delivery'],
  ['conditions', 'conditions'],
  ['notes', 'notes'],
];

/** The result's lines as the editor holds them; items that are not objects are skipped. */
export function lignesExtraites(resultat: unknown): LineRecord[] {
  if (!estObjet(resultat) || !Array.isArray(resultat.items)) return [];
  return resultat.items.filter(estObjet).map((item) => {
    const ligne: LineRecord = {
      label: typeof item.label === 'string' ? item.label : '',
      qty: nombre(item.qty),
      unit_price: nombre(item.unit_price),
      total: 0,
    };
    if (typeof item.category === 'string' && Object.hasOwn(LINE_CATEGORY_LABEL, item.category)) ligne.category = item.category;
    ligne.total = totalLigne(ligne);
    return ligne;
  });
}

/**
 * The notice for the values left out because they lie outside the editor's
 * limits (a negative or beyond 100 000 000), or null when every value fits.
 */
export function avisValeursEcartees(resultat: unknown): string | null {
  if (!estObjet(resultat) || !Array.isArray(resultat.items)) return null;
  const ecartees: string[] = [];
  resultat.items.filter(estObjet).forEach((item, i) => {
    const champs = [
      ['qty', 'quantité'],
      ['unit_price', 'prix unitaire'],
    ].filter(([cle]) => !dansLesLimites(nombreLu(item[cle])));
    if (champs.length > 0) ecartees.push(`ligne ${i + 1} (${champs.map(([, nom]) => nom).join(', ')})`);
  });
  if (ecartees.length === 0) return null;
  return `Valeurs hors limites ignorées (mises à 0) : ${ecartees.join(', ')}. Vérifiez ces lignes avant d'enregistrer.`;
}

/** The draft with the extraction applied; a reply that is not an object applies nothing. */
export function applyQuoteExtraction(draft: BrouillonDevis, resultat: unknown): BrouillonDevis {
  if (!estObjet(resultat)) return draft;
  const suivant: BrouillonDevis = { ...draft };
  for (const [champ, membre] of CHAMPS) {
    const v = resultat[membre];
    if (texteNonVide(v)) (suivant as unknown as Record<string, unknown>)[champ] = v;
  }
  const lignes = lignesExtraites(resultat);
  if (lignes.length > 0) suivant.items = lignes;
  return suivant;
}

const NOMBRE_FR = new Intl.NumberFormat('fr-FR');
const pluriel = (n: number) => `${n} ligne${n > 1 ? 's' : ''}`;

function totalAnnonce(resultat: unknown): number | undefined {
  if (!estObjet(resultat)) return undefined;
  const t = resultat.total_ht;
  if (typeof t !== 'number' && typeof t !== 'string') return undefined;
  const n = parseMontant(t);
  return n === undefined || n === 0 || !dansLesLimites(n) ? undefined : n;
}

/** "{n} ligne{s} extraites · total HT {total} €" (the lines' sum when no total is given). */
export function resumeVoix(resultat: unknown): string {
  const lignes = lignesExtraites(resultat);
  const total = totalAnnonce(resultat) ?? arrondiCentime(lignes.reduce((s, l) => s + totalLigne(l), 0));
  return `${pluriel(lignes.length)} extraites · total HT ${NOMBRE_FR.format(total)} €`;
}

function suffixeClient(resultat: unknown): string {
  return estObjet(resultat) && texteNonVide(resultat.client_name) ? ' · ' + resultat.client_name : '';
}

/** "Extrait : …" after a file, "Extrait depuis URL : …" after a page; no total given reads 0. */
export function resumeDocument(resultat: unknown, depuisUrl: boolean): string {
  const n = lignesExtraites(resultat).length;
  const total = totalAnnonce(resultat) ?? 0;
  return `${depuisUrl ? 'Extrait depuis URL' : 'Extrait'} : ${pluriel(n)} · total HT ${NOMBRE_FR.format(total)} €${suffixeClient(resultat)}`;
}

/** A web page's visible text: scripts, styles, head and drawings removed, each reference decoded once. */
export function htmlToText(html: string): string {
  return html
    .replace(/<script[\s\S]*?<\/script>/gi, '')
    .replace(/<style[\s\S]*?<\/style>/gi, '')
    .replace(/<head[\s\S]*?<\/head>/gi, '')
    .replace(/<svg[\s\S]*?<\/svg>/gi, '')
    .replace(/<[^>]*>/g, ' ')
    .replace(/&(nbsp|lt|gt|quot|#39|amp);/g, (_m, r: string) => ({ nbsp: ' ', lt: '<', gt: '>', quot: '"', '#39': "'", amp: '&' })[r] ?? _m)
    .replace(/\s+/g, ' ')
    .trim();
}

export const LIMITE_PAGE = 50_000;

/** What is sent for a page: its address, the optional instruction and its first 50,000 characters. */
export function texteDePage(adresse: string, instruction: string, html: string): string {
  const page = htmlToText(html).slice(0, LIMITE_PAGE);
  const consigne = instruction.trim();
  return 'Source : ' + adresse + '\n\n' + (consigne !== '' ? 'Instruction : ' + consigne + '\n\n' : '') + 'Contenu de la page :\n' + page;
}

export const TYPES_DOCUMENT = ['application/pdf', 'image/png', 'image/jpeg', 'image/jpg', 'image/webp'];

/** Standard Base64 of the bytes, built in slices so no single conversion takes the whole file. */
export function base64DesOctets(octets: Uint8Array): string {
  let binaire = '';
  for (let i = 0; i < octets.length; i += 32_768) binaire += String.fromCharCode(...octets.subarray(i, i + 32_768));
  return btoa(binaire);
}
