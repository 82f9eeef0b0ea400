// Legal lock of issued invoices and accepted quotes, and the SHA-256 seal of
// an issued document's legal content. The canonical text is verified against
// stored fingerprints: its bytes must never change.
import { logAvert, logErreur } from '../../core/journal/journal';
import type { InvoiceRecord, LineRecord, QuoteRecord } from './records';

/** An issued document: every status but "draft", "annulee" included. */
export function estVerrouillee(document: { status?: unknown }): boolean {
  return document.status !== 'draft';
}

export function estDevisVerrouille(devis: { status?: unknown }): boolean {
  return devis.status === 'accepted' || devis.status === 'converted';
}

export const CHAMPS_VERROUILLES_DEVIS = [
  'client',
  'client_code',
  'client_address',
  'client_type',
  'subject',
  'delivery',
  'items',
  'total_ht',
  'conditions',
  'issued_at',
] as const;

export const LIBELLES_CHAMPS_LEGAUX = {
  profile_id: 'profil',
  number: 'numéro',
  doc_type: 'type de document',
  issued_at: "date d'émission",
  service_date: 'date de prestation',
  client: 'client',
  client_code: 'code client',
  client_address: 'adresse du client',
  client_siren: 'SIREN du client',
  delivery_address: 'adresse de livraison',
  nature_op: "nature de l'opération",
  items: 'lignes',
  total_ht: 'montant',
  acompte_deposit: 'acompte déduit',
  credit_applied: 'avoir déduit',
  credit_ref: 'avoir déduit',
  rectifies: 'facture rectifiée',
  is_acompte: 'type acompte',
  tva_emission: 'régime de TVA',
  acompte_deposit_ttc: 'acompte déduit',
  acompte_refs: "factures d'acompte",
} as const;

export type ChampLegal = keyof typeof LIBELLES_CHAMPS_LEGAUX;

/** The 21 legal fields frozen once a document is issued, in their order. */
export const CHAMPS_LEGAUX = Object.keys(LIBELLES_CHAMPS_LEGAUX) as ChampLegal[];

export class DevisVerrouilleError extends Error {
  constructor(numero: string) {
    super(
      `Le devis ${numero} est accepté ou converti : son contenu ne peut plus être modifié. Dupliquez-le pour en faire une nouvelle version.`,
    );
    this.name = 'DevisVerrouilleError';
  }
}

export class FactureVerrouilleeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'FactureVerrouilleeError';
  }
}

const texteJson = (v: unknown): string | undefined => JSON.stringify(v);

const differe = (patch: Record<string, unknown>, stocke: Record<string, unknown>, champ: string): boolean =>
  Object.prototype.hasOwnProperty.call(patch, champ) && texteJson(patch[champ]) !== texteJson(stocke[champ]);

/** Refuses a content change of an accepted or converted quote that stays so. */
export function controlerModificationDevis(stocke: QuoteRecord, patch: Partial<QuoteRecord>): void {
  if (!estDevisVerrouille(stocke)) return;
  const statut = Object.prototype.hasOwnProperty.call(patch, 'status') && patch.status !== undefined ? patch.status : stocke.status;
  if (statut !== 'accepted' && statut !== 'converted') return;
  if (CHAMPS_VERROUILLES_DEVIS.some((c) => differe(patch, stocke, c))) throw new DevisVerrouilleError(String(stocke.number ?? ''));
}

/**
 * Refuses a change of an issued document's legal fields, a return to draft
 * and a change of an existing seal; the refusal is journalled.
 */
export function controlerModificationFacture(stocke: InvoiceRecord, patch: Partial<InvoiceRecord>): void {
  if (!estVerrouillee(stocke)) return;
  const changes: string[] = CHAMPS_LEGAUX.filter((c) => differe(patch, stocke, c));
  const scelle = typeof stocke.empreinte_sha256 === 'string' && stocke.empreinte_sha256 !== '';
  const sceauChange = scelle && (differe(patch, stocke, 'empreinte_sha256') || differe(patch, stocke, 'empreinte_at'));
  let raisons: string[];
  if (changes.length > 0) raisons = changes;
  else if (patch.status === 'draft') raisons = ['statut brouillon'];
  else if (sceauChange) raisons = ['empreinte'];
  else return;
  const numero = String(stocke.number ?? '');
  logAvert('factures', `Modification refusée sur ${numero} (émise) : ${raisons.join(', ')}.`);
  const libelles = [...new Set(raisons.map((r) => LIBELLES_CHAMPS_LEGAUX[r as ChampLegal] ?? r))].join(', ');
  throw new FactureVerrouilleeError(
    stocke.doc_type === 'avoir'
      ? `L'avoir ${numero} est déjà émis : ses éléments légaux (${libelles}) ne peuvent plus être modifiés. Pour le corriger, émettez un avoir qui l'annule, puis un nouveau document.`
      : `La facture ${numero} est déjà émise : ses éléments légaux (${libelles}) ne peuvent plus être modifiés. Pour la corriger, émettez un avoir qui l'annule, puis un nouveau document.`,
  );
}

export const messageSuppressionRefusee = (numero: string): string =>
  `La facture ${numero} est émise : elle ne peut pas être supprimée. Pour l'annuler, créez un avoir.`;

export const messageBrouillonSeulement = (document: InvoiceRecord): string =>
  document.doc_type === 'avoir'
    ? `L'avoir ${document.number} est émis : il ne peut pas être supprimé (numérotation continue, conservation 10 ans). Pour l'annuler, émettez un avoir.`
    : `La facture ${document.number} est émise : elle ne peut pas être supprimée (numérotation continue, conservation 10 ans). Pour l'annuler, émettez un avoir.`;

// Canonical text. Members are written in a fixed order; strings escape only
// the quotation mark, the backslash and control characters.

const ECHAPPEMENTS: Record<string, string> = { '"': '\\"', '\\': '\\\\', '\b': '\\b', '\f': '\\f', '\n': '\\n', '\r': '\\r', '\t': '\\t' };

function chaine(s: string): string {
  return (
    '"' +
    s.replace(/["\\\u0000-\u001f]/g, (c) => ECHAPPEMENTS[c] ?? '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')) +
    '"'
  );
}

function valeur(v: unknown): string {
  if (v === null || v === undefined) return 'null';
  if (typeof v === 'string') return chaine(v);
  if (typeof v === 'number') return Number.isFinite(v) ? String(v) : 'null';
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (Array.isArray(v)) return '[' + v.map(valeur).join(',') + ']';
  if (typeof v === 'object') {
    const membres: string[] = [];
    for (const [k, x] of Object.entries(v as Record<string, unknown>)) if (x !== undefined) membres.push(chaine(k) + ':' + valeur(x));
    return '{' + membres.join(',') + '}';
  }
  return 'null';
}

type Membres = [string, unknown][];

const ouNull = (v: unknown): unknown => (v === undefined ? null : v);

/** Member written only when the field is there. */
function telQuel(membres: Membres, nom: string, v: unknown): void {
  if (v !== undefined) membres.push([nom, v]);
}

function ligneCanonique(l: LineRecord): string {
  const m: Membres = [];
  telQuel(m, 'label', l.label);
  telQuel(m, 'qty', l.qty);
  telQuel(m, 'unit_price', l.unit_price);
  m.push(['total', l.total !== undefined && l.total !== null ? l.total : Number(l.qty) * Number(l.unit_price)]);
  m.push(['tva_rate', ouNull(l.tva_rate)], ['category', ouNull(l.category)], ['ref', ouNull(l.ref)]);
  if (typeof l.unit === 'string' && l.unit !== '') m.push(['unit', l.unit]);
  return objet(m);
}

/** A member value already written as canonical text. */
class Texte {
  constructor(readonly texte: string) {}
}

function objet(membres: Membres): string {
  return '{' + membres.map(([k, v]) => chaine(k) + ':' + (v instanceof Texte ? v.texte : valeur(v))).join(',') + '}';
}

export function contenuLegal(document: InvoiceRecord): string {
  const d = document as Partial<InvoiceRecord>;
  const m: Membres = [['format', 'calvorin-facture-v1']];
  telQuel(m, 'profile_id', d.profile_id);
  telQuel(m, 'number', d.number);
  m.push(['doc_type', d.doc_type === undefined || d.doc_type === null ? 'facture' : d.doc_type]);
  telQuel(m, 'issued_at', d.issued_at);
  m.push(['service_date', ouNull(d.service_date)]);
  telQuel(m, 'client', d.client);
  for (const c of ['client_code', 'client_address', 'client_siren', 'delivery_address', 'nature_op'] as const) m.push([c, ouNull(d[c])]);
  const lignes = Array.isArray(d.items) ? d.items : [];
  m.push(['items', new Texte('[' + lignes.map((l) => ligneCanonique((l ?? {}) as LineRecord)).join(',') + ']')]);
  telQuel(m, 'total_ht', d.total_ht);
  for (const c of ['acompte_deposit', 'credit_applied', 'credit_ref', 'rectifies', 'is_acompte'] as const) m.push([c, ouNull(d[c])]);
  const tva = d.tva_emission;
  if (tva !== undefined && tva !== null) {
    const t: Membres = [];
    telQuel(t, 'collecte', tva.collecte);
    telQuel(t, 'taux_defaut', tva.taux_defaut);
    t.push(['mention', ouNull(tva.mention)]);
    m.push(['tva_emission', new Texte(objet(t))]);
  }
  if (d.acompte_deposit_ttc !== undefined) m.push(['acompte_deposit_ttc', d.acompte_deposit_ttc]);
  if (Array.isArray(d.acompte_refs) && d.acompte_refs.length > 0) m.push(['acompte_refs', d.acompte_refs]);
  return objet(m);
}

const sousCrypto = (): SubtleCrypto | undefined => {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  return c && c.subtle && typeof c.subtle.digest === 'function' ? c.subtle : undefined;
};

export async function empreinteFacture(document: InvoiceRecord): Promise<string> {
  const sc = sousCrypto();
  if (!sc) throw new Error('Empreinte impossible : Web Crypto indisponible.');
  const octets = new Uint8Array(await sc.digest('SHA-256', new TextEncoder().encode(contenuLegal(document))));
  let hex = '';
  for (const o of octets) hex += o.toString(16).padStart(2, '0');
  return hex;
}

export async function verifierEmpreinte(document: InvoiceRecord): Promise<boolean | undefined> {
  if (typeof document.empreinte_sha256 !== 'string' || document.empreinte_sha256 === '') return undefined;
  return (await empreinteFacture(document)) === document.empreinte_sha256;
}

export const estScellee = (d: InvoiceRecord): boolean => typeof d.empreinte_sha256 === 'string' && d.empreinte_sha256 !== '';

/** How the sealing reaches the invoice list, without the checks of `update`. */
export interface AccesScellement {
  items: () => readonly InvoiceRecord[];
  ecrire: (items: InvoiceRecord[]) => void;
}

/** The seal of an issued, unsealed document as it stands, or nothing. */
async function calculerSceau(acces: AccesScellement, id: string): Promise<string | undefined> {
  const d = acces.items().find((x) => x.id === id);
  if (!d || !estVerrouillee(d) || estScellee(d)) return undefined;
  return empreinteFacture(d);
}

/** Writes the seals once their digests are ready; work done meanwhile is kept. */
function appliquerSceaux(acces: AccesScellement, sceaux: Map<string, string>, retroactive: boolean): void {
  if (sceaux.size === 0) return;
  const instant = new Date().toISOString();
  let change = false;
  const suite = acces.items().map((d) => {
    const h = sceaux.get(d.id);
    if (h === undefined || estScellee(d)) return d;
    change = true;
    const scelle: InvoiceRecord = { ...d, empreinte_sha256: h, empreinte_at: instant };
    if (retroactive) scelle.empreinte_retroactive = true;
    return scelle;
  });
  if (change) acces.ecrire(suite);
}

export async function scellerDans(acces: AccesScellement, id: string, retroactive: boolean): Promise<void> {
  try {
    if (!sousCrypto()) return;
    const h = await calculerSceau(acces, id);
    if (h !== undefined) appliquerSceaux(acces, new Map([[id, h]]), retroactive);
  } catch (erreur) {
    logErreur('factures', erreur);
  }
}

/**
 * Seals, one after the other, every issued document left without a seal.
 * The digests are awaited in turn and the list is written once: each write
 * of a large list holds the page for a while.
 */
export async function scellerToutesDans(acces: AccesScellement): Promise<number> {
  if (!sousCrypto()) return 0;
  const ids = acces.items().filter((d) => estVerrouillee(d) && !estScellee(d)).map((d) => d.id);
  const sceaux = new Map<string, string>();
  for (const id of ids) {
    try {
      const h = await calculerSceau(acces, id);
      if (h !== undefined) sceaux.set(id, h);
    } catch (erreur) {
      logErreur('factures', erreur);
    }
  }
  try {
    appliquerSceaux(acces, sceaux, true);
  } catch (erreur) {
    logErreur('factures', erreur);
  }
  if (ids.length > 0) logAvert('factures', `${ids.length} facture(s) émise(s) scellée(s) a posteriori (empreinte SHA-256).`);
  return ids.length;
}
