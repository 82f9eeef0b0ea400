// Names of the files documents leave the program as, and the HTML download.
import { saveAndTrack } from '../core/telechargements/telechargement';
import { jourLocal } from '../core/format/dates';

const INTERDITS_NOM = /[\\/:*?"<>|]+/g;
const CONTROLES = /[\u0000-\u001F\u007F]+/g;
const APPAREILS_RESERVES = /^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/i;
const LONGUEUR_PARTIE = 45;

/** Forbidden characters become "_", white space one space, then trimmed. */
export function sanitizeFileName(texte: string): string {
  return String(texte ?? '')
    .replace(INTERDITS_NOM, '_')
    .replace(/\s+/g, ' ')
    .trim();
}

/** One part of a readable file name (the number, the client's name). */
export function partieDeNom(texte: unknown): string {
  let t = (typeof texte === 'string' ? texte : texte == null ? '' : String(texte))
    .replace(INTERDITS_NOM, ' ')
    .replace(CONTROLES, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[. ]+$/, '');
  // Cut by code points, so that no half of a surrogate pair is left.
  t = Array.from(t).slice(0, LONGUEUR_PARTIE).join('').trim();
  if (t === '') t = 'Client';
  if (APPAREILS_RESERVES.test(t)) t += '_';
  return t;
}

const ENTIER_FR = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 });

/** The HT total rounded to the euro (halves up), e.g. "1235 EUR" or "-120 EUR". */
export function partieMontant(totalHt: unknown): string {
  const n = typeof totalHt === 'number' && Number.isFinite(totalHt) ? totalHt : 0;
  // A total rounding to zero from below prints 0, not "-0".
  const arrondi = Math.round(n) || 0;
  return ENTIER_FR.format(arrondi).replace(/\s/g, '') + ' EUR';
}

interface DocumentNomme {
  number?: unknown;
  client?: unknown;
  total_ht?: unknown;
  issued_at?: unknown;
  doc_type?: unknown;
}

function baseDeNom(genre: string, d: DocumentNomme): string {
  const date = jourLocal(d.issued_at);
  return `${genre} ${partieDeNom(d.number)} - ${partieDeNom(d.client)} - ${partieMontant(d.total_ht)} - ${date}`;
}

export function quoteFileBase(quote: DocumentNomme): string {
  return baseDeNom('Devis', quote);
}

export function invoiceFileBase(invoice: DocumentNomme): string {
  return baseDeNom(invoice.doc_type === 'avoir' ? 'Avoir' : 'Facture', invoice);
}

/** A short technical name: ASCII letters, digits and dashes, "doc" when nothing is left. */
export function slugify(texte?: string | null): string {
  const slug = String(texte ?? '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 40);
  return slug === '' ? 'doc' : slug;
}

/** Saves the page into the download folder; the caller does not wait. */
export function downloadHtml(filename: string, html: string): void {
  saveAndTrack(filename, html, 'text/html').catch((erreur: unknown) => console.warn('Téléchargement du document impossible :', erreur));
}
