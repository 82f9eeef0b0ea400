// Numbers of quotes, invoices, credit notes, clients, articles and line
// references. A number is drawn when the record is stored; the counters keep
// the highest number ever given so a deleted document's number is not reused.
import { ecrireJson, lireObjet } from '../../core/storage/stockage';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { formatDate } from '../../core/format/format';
import { CLE_COMPTEURS_DEVIS, CLE_COMPTEURS_FACTURES, type InvoiceRecord, type LineCategory } from './records';

export type GenreFacture = 'facture' | 'avoir';

export const CODES_REF_CATEGORIE: Readonly<Record<LineCategory, string>> = {
  'main-oeuvre': 'MO',
  marchandise: 'MA',
  prestation: 'PR',
  'sous-traitance': 'ST',
  autre: 'AR',
};

interface Numerote {
  profile_id?: unknown;
  number?: unknown;
}

/** Sequence digits on at least four places. */
const sequence = (n: number): string => String(n).padStart(4, '0');

const anneeCourante = (): number => new Date().getFullYear();

/** Sequence number of `numero` for year `annee`: the digits after a final "Y-". */
export function numeroDeSequence(numero: unknown, annee: number): number | null {
  if (typeof numero !== 'string') return null;
  const m = new RegExp(`${annee}-(\\d+)$`).exec(numero);
  return m ? Number(m[1]) : null;
}

function maxSequence(documents: readonly Numerote[], annee: number): number {
  let m = 0;
  for (const d of documents) {
    const n = numeroDeSequence(d.number, annee);
    if (n !== null && n > m) m = n;
  }
  return m;
}

function profil(profileId: string): Record<string, unknown> | undefined {
  const { all, current } = useProfilesStore.getState();
  return all.find((p) => p.id === profileId) ?? (current.id === profileId ? current : undefined);
}

function champProfil(profileId: string, champ: string, defaut: string): string {
  const v = profil(profileId)?.[champ];
  return typeof v === 'string' && v !== '' ? v : defaut;
}

function lireCompteurs(cle: string): Record<string, unknown> {
  return lireObjet<Record<string, unknown>>(cle, {});
}

const valeurCompteur = (compteurs: Record<string, unknown>, entree: string): number => {
  const v = Number(compteurs[entree]);
  return Number.isFinite(v) ? v : 0;
};

export const entreeCompteurDevis = (profileId: string, annee: number): string => `${profileId}:${annee}`;
export const entreeCompteurFacture = (profileId: string, genre: GenreFacture, annee: number | string): string =>
  `${profileId}:${genre}:${annee}`;

export function prochainNumeroDevis(quotes: readonly Numerote[], profileId: string): string {
  const annee = anneeCourante();
  const m = maxSequence(quotes.filter((q) => q.profile_id === profileId), annee);
  const c = valeurCompteur(lireCompteurs(CLE_COMPTEURS_DEVIS), entreeCompteurDevis(profileId, annee));
  return `${champProfil(profileId, 'quote_prefix', 'DEV-')}${annee}-${sequence(Math.max(m, c) + 1)}`;
}

/** Raises a quote counter entry; never lowers it. */
export function noterCompteurDevis(entree: string, n: number): void {
  const compteurs = lireCompteurs(CLE_COMPTEURS_DEVIS);
  if (n > valeurCompteur(compteurs, entree)) ecrireJson(CLE_COMPTEURS_DEVIS, { ...compteurs, [entree]: n });
}

/** Credit notes are told apart by their number, whatever their doc_type says. */
export const estNumeroAvoir = (numero: unknown): boolean => typeof numero === 'string' && numero.startsWith('AV-');

export function prochainNumeroFacture(
  documents: readonly Numerote[],
  profileId: string,
  genre: GenreFacture = 'facture',
  annee: number = anneeCourante(),
): string {
  const prefixe = genre === 'avoir' ? 'AV-' : champProfil(profileId, 'invoice_prefix', 'F-');
  const duGenre = documents.filter((d) => d.profile_id === profileId && estNumeroAvoir(d.number) === (genre === 'avoir'));
  const m = maxSequence(duGenre, annee);
  const c = valeurCompteur(lireCompteurs(CLE_COMPTEURS_FACTURES), entreeCompteurFacture(profileId, genre, annee));
  return `${prefixe}${annee}-${sequence(Math.max(m, c) + 1)}`;
}

/**
 * Characters an e-invoice number may hold (letters, digits, + - _ /): an
 * issued number cannot change, so a prefix is checked before it is used.
 */
export const CARACTERE_NUMERO_ADMIS = /^[A-Za-z0-9+\-_/]$/;

/** The refusal of an invoice prefix holding a character e-invoices forbid, or nothing. */
export function refusPrefixeFacture(prefixe: string): string | undefined {
  const interdit = Array.from(prefixe).find((c) => !CARACTERE_NUMERO_ADMIS.test(c));
  if (interdit === undefined) return undefined;
  const nom = /\s/.test(interdit) ? 'une espace' : `le caractère « ${interdit} »`;
  return `Le préfixe « ${prefixe} » contient ${nom}, interdit dans les numéros des factures électroniques : utilisez seulement des lettres, des chiffres et + - _ /.`;
}

/** Year whose sequence an invoice joins: that of its issue date when plausible. */
export function anneeDeNumerotation(dateEmission: unknown): number {
  const a = typeof dateEmission === 'string' && /^\d{4}/.test(dateEmission) ? Number(dateEmission.slice(0, 4)) : NaN;
  return a >= 1990 && a <= 2200 ? a : anneeCourante();
}

export function noterCompteurFacture(profileId: string, genre: GenreFacture, numero: string): void {
  const m = /(\d{4})-(\d+)$/.exec(numero);
  if (!m) return;
  const compteurs = lireCompteurs(CLE_COMPTEURS_FACTURES);
  const entree = entreeCompteurFacture(profileId, genre, m[1]);
  const n = Number(m[2]);
  if (n > valeurCompteur(compteurs, entree)) ecrireJson(CLE_COMPTEURS_FACTURES, { ...compteurs, [entree]: n });
}

export function prochainCodeClient(clients: readonly { profile_id?: unknown; code?: unknown }[], profileId: string, prefixe: string): string {
  const p = prefixe.replace(/[^A-Za-z0-9]/g, '');
  let m = 0;
  for (const c of clients) {
    if (c.profile_id !== profileId || typeof c.code !== 'string' || !c.code.startsWith(p)) continue;
    const chiffres = /^\d+/.exec(c.code.slice(p.length));
    if (chiffres && Number(chiffres[0]) > m) m = Number(chiffres[0]);
  }
  return p + sequence(m + 1);
}

export function prochaineRefArticle(articles: readonly { profile_id?: unknown; ref?: unknown }[], profileId: string): string {
  let m = 0;
  for (const a of articles) {
    if (a.profile_id !== profileId || typeof a.ref !== 'string' || !a.ref.startsWith('AR')) continue;
    const chiffres = /^\d+/.exec(a.ref.slice(2));
    if (chiffres && Number(chiffres[0]) > m) m = Number(chiffres[0]);
  }
  return 'AR' + sequence(m + 1);
}

/** Next line reference of a category among the references already in use. */
export function prochaineRefLigneParmi(categorie: string | undefined, refs: Iterable<unknown>): string {
  const code = (categorie !== undefined && CODES_REF_CATEGORIE[categorie as LineCategory]) || 'AR';
  const motif = new RegExp(`^${code}-?0*(\\d+)$`);
  let m = 0;
  for (const r of refs) {
    const t = typeof r === 'string' ? motif.exec(r) : null;
    if (t && Number(t[1]) > m) m = Number(t[1]);
  }
  return `${code}-${sequence(m + 1)}`;
}

let sourceDocuments: () => readonly InvoiceRecord[] = () => [];

/** The invoice store hands its items to the chronology check. */
export function definirSourceDocuments(source: () => readonly InvoiceRecord[]): void {
  sourceDocuments = source;
}

export function controlerChronologie(
  dateEmission: string,
  profileId: string,
  genre: GenreFacture = 'facture',
  idEdite?: string,
  documents: readonly InvoiceRecord[] = sourceDocuments(),
): string | undefined {
  const annee = String(dateEmission).slice(0, 4);
  const avoir = genre === 'avoir';
  let dernier: InvoiceRecord | undefined;
  for (const d of documents) {
    if (d.profile_id !== profileId || (idEdite !== undefined && d.id === idEdite)) continue;
    if ((d.doc_type === 'avoir') !== avoir || d.status === 'draft') continue;
    if (typeof d.issued_at !== 'string' || !d.issued_at.startsWith(annee)) continue;
    if (!dernier || d.issued_at > dernier.issued_at) dernier = d;
  }
  if (!dernier) return undefined;
  const saDate = dernier.issued_at.slice(0, 10);
  if (!(dateEmission < saDate)) return undefined;
  const mot = avoir ? "facture d'avoir" : 'facture';
  return (
    `La date d'émission (${formatDate(dateEmission)}) précède celle de la dernière ${mot} ${dernier.number} (${formatDate(saDate)}). ` +
    `La numérotation doit suivre l'ordre chronologique : datez la facture du ${formatDate(saDate)} ou plus tard.`
  );
}
