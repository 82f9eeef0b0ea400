// Amounts of quotes, invoices and credit notes. An invoice has one total:
// `montantsFacture` (the business operations, the e-invoicing builders) and
// `totauxDocument` (the printed documents, the quote screens) read each line
// as stored, to the cent, group the lines by rate and round each rate's VAT,
// as the Factur-X XML does. They differ only in what they add around it
// (deposits, credit applied) and in the rounding of those (`auCentime`).
import { enPlace, suiviDeListe } from '../../core/stores/changements';
import type { ProfileRecord } from '../../core/profiles/profil';
import { legalFieldsOfProfile, taxActivityOfProfile } from '../gestion/statut';
import { CATEGORIE_MARCHANDISE, type InvoiceRecord, type LineRecord, type NatureOperation, type QuoteRecord, type TvaEmission } from './records';

export const MENTION_FRANCHISE_TVA = 'TVA non applicable, art. 293 B du CGI';

type Profil = Partial<ProfileRecord> | null | undefined;

export interface RegimeTvaDocument {
  collecte: boolean;
  /** Percent. */
  tauxDefaut: number;
  mention?: string;
}

export interface MontantsFacture {
  ht: number;
  tva: number;
  ttc: number;
  acompteHt: number;
  acompteTtc: number;
  avoirDeduit: number;
  netAPayer: number;
}

export interface TotalTaux {
  taux: number;
  base: number;
  tva: number;
}

export interface TotauxDocument {
  ht: number;
  parTaux: TotalTaux[];
  tva: number;
  ttc: number;
}

export interface AcompteDeduit {
  ht: number;
  aDeduire: number;
  numeros: string[];
}

export interface FacturesDuDevis {
  liees: InvoiceRecord[];
  acomptes: InvoiceRecord[];
  definitives: InvoiceRecord[];
  acompteHt: number;
}

/** A stored amount as a number; missing or unreadable counts 0. */
const nombre = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
};
const present = (v: unknown): boolean => v !== undefined && v !== null;
const fini = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const lignes = (items: unknown): LineRecord[] => (Array.isArray(items) ? (items as LineRecord[]) : []);
// -0 is written "-0,00 €": a cent rounded away is plain zero.
const sansMoinsZero = (x: number): number => (x === 0 ? 0 : x);

/** Halves go up, towards plus infinity: −1.005 gives −1. */
export function auCentime(x: number): number {
  return sansMoinsZero(Math.round(100 * (x + Number.EPSILON)) / 100);
}

/** Halves go away from zero: −1.005 gives −1.01; not a finite number gives 0. */
export function arrondiCentime(x: number): number {
  if (typeof x !== 'number' || !Number.isFinite(x)) return 0;
  return sansMoinsZero((Math.sign(x) * Math.round(100 * Math.abs(x) + 0.000000001)) / 100);
}

export function totalLigne(ligne: Partial<LineRecord>): number {
  return arrondiCentime(nombre(ligne.qty) * nombre(ligne.unit_price));
}

function tauxParDefaut(profil: Profil): number {
  const v = profil?.tva_rate_default;
  return present(v) && v !== '' && Number.isFinite(Number(v)) ? Number(v) : 20;
}

// What `activityProfile` says of VAT, without building the rest of the view.
const collecteDuProfil = (profil: Profil): boolean => legalFieldsOfProfile(profil).regime_tva !== 'franchise';

export function tvaEmissionDuProfil(profil: Profil): TvaEmission {
  if (collecteDuProfil(profil)) return { collecte: true, taux_defaut: tauxParDefaut(profil) };
  return { collecte: false, taux_defaut: 0, mention: MENTION_FRANCHISE_TVA };
}

/** An issued invoice keeps the regime frozen at issue, whatever the profile became. */
export function tvaDeFacture(facture: Partial<InvoiceRecord>, profil: Profil): TvaEmission {
  const t = facture.tva_emission;
  return t && typeof t === 'object' ? t : tvaEmissionDuProfil(profil);
}

const tauxDeLigne = (ligne: Partial<LineRecord>, r: TvaEmission): number =>
  !r.collecte ? 0 : fini(ligne.tva_rate) ? ligne.tva_rate : nombre(r.taux_defaut);

export function tauxLigneFacture(ligne: Partial<LineRecord>, facture: Partial<InvoiceRecord>, profil: Profil): number {
  return tauxDeLigne(ligne, tvaDeFacture(facture, profil));
}

export function montantsFacture(facture: Partial<InvoiceRecord>, profil: Profil): MontantsFacture {
  const r = tvaDeFacture(facture, profil);
  const { ht, tva, ttc } = ventilation(facture.items, !!r.collecte, nombre(r.taux_defaut));
  if (facture.doc_type === 'avoir') return { ht, tva, ttc, acompteHt: 0, acompteTtc: 0, avoirDeduit: 0, netAPayer: ttc };
  const acompteHt = nombre(facture.acompte_deposit);
  let acompteTtc = 0;
  if (acompteHt > 0) {
    if (present(facture.acompte_deposit_ttc)) acompteTtc = nombre(facture.acompte_deposit_ttc);
    else acompteTtc = ht !== 0 ? auCentime((acompteHt * ttc) / ht) : acompteHt;
  }
  const avoirDeduit = nombre(facture.credit_applied);
  const netAPayer = auCentime(Math.max(0, ttc - acompteTtc - avoirDeduit));
  return { ht, tva, ttc, acompteHt, acompteTtc, avoirDeduit, netAPayer };
}

export function natureOperation(items: readonly Partial<LineRecord>[] | null | undefined, profil?: Profil): NatureOperation {
  const avecProfil = profil !== undefined && profil !== null;
  const repli: NatureOperation = avecProfil && taxActivityOfProfile(profil) === 'bic-ventes' ? 'biens' : 'services';
  let biens = false;
  let services = false;
  for (const l of lignes(items)) {
    const categorie = typeof l.category === 'string' && l.category !== '' ? l.category : undefined;
    const nature = categorie === undefined ? (avecProfil ? repli : undefined) : categorie === CATEGORIE_MARCHANDISE ? 'biens' : 'services';
    if (nature === 'biens') biens = true;
    else if (nature === 'services') services = true;
  }
  if (biens && services) return 'mixte';
  if (biens) return 'biens';
  if (services) return 'services';
  return repli;
}

export function regimeTvaDocument(profil: Profil, document?: { tva_emission?: unknown } | null): RegimeTvaDocument {
  const t = document?.tva_emission as Partial<TvaEmission> | undefined;
  if (t && typeof t === 'object' && typeof t.collecte === 'boolean') {
    const mention = typeof t.mention === 'string' && t.mention !== '' ? t.mention : t.collecte ? undefined : MENTION_FRANCHISE_TVA;
    const regime: RegimeTvaDocument = { collecte: t.collecte, tauxDefaut: fini(t.taux_defaut) ? t.taux_defaut : tauxParDefaut(profil) };
    if (mention !== undefined) regime.mention = mention;
    return regime;
  }
  const collecte = collecteDuProfil(profil);
  const regime: RegimeTvaDocument = { collecte, tauxDefaut: tauxParDefaut(profil) };
  if (!collecte) regime.mention = MENTION_FRANCHISE_TVA;
  return regime;
}

/** A line's amount as every total reads it: the stored `total` when there is one, else qty × unit_price; to the cent. */
export function montantLigne(ligne: Partial<LineRecord>): number {
  return present(ligne.total) ? arrondiCentime(nombre(ligne.total)) : totalLigne(ligne);
}

/** Half a cent away from zero; a product like 1005 × 10 / 100 is an exact half. */
function centsDeTva(baseCents: number, taux: number): number {
  const v = (baseCents * taux) / 100;
  return sansMoinsZero(Math.sign(v) * Math.round(Math.abs(v) + 0.000000001));
}

/**
 * The one ventilation of a document: lines to the cent, grouped by rate in
 * the order rates first occur, each rate's VAT rounded; sums in whole cents.
 */
function ventilation(items: unknown, collecte: boolean, tauxDefaut: number): TotauxDocument {
  const liste = lignes(items);
  let htCents = 0;
  const bases = new Map<number, number>();
  for (const l of liste) {
    const c = Math.round(montantLigne(l) * 100);
    htCents += c;
    if (!collecte) continue;
    const taux = fini(l.tva_rate) ? l.tva_rate : tauxDefaut;
    bases.set(taux, (bases.get(taux) ?? 0) + c);
  }
  const ht = sansMoinsZero(htCents / 100);
  if (!collecte) return { ht, parTaux: [], tva: 0, ttc: ht };
  const parTaux: TotalTaux[] = [];
  let tvaCents = 0;
  for (const [taux, base] of bases) {
    const tva = centsDeTva(base, taux);
    parTaux.push({ taux, base: sansMoinsZero(base / 100), tva: sansMoinsZero(tva / 100) });
    tvaCents += tva;
  }
  return { ht, parTaux, tva: sansMoinsZero(tvaCents / 100), ttc: sansMoinsZero((htCents + tvaCents) / 100) };
}

/** The rates of an invoice as `montantsFacture` counts them (the same as its printed page). */
export function parTauxFacture(facture: Partial<InvoiceRecord>, profil: Profil): TotalTaux[] {
  const r = tvaDeFacture(facture, profil);
  return ventilation(facture.items, !!r.collecte, nombre(r.taux_defaut)).parTaux;
}

export function totauxDocument(items: readonly Partial<LineRecord>[] | null | undefined, regime: RegimeTvaDocument): TotauxDocument {
  return ventilation(items, regime.collecte, regime.tauxDefaut);
}

/** The invoices of a quote among `factures`; the invoice store's own are read by its module's `facturesDuDevis`. */
// The invoices of a list grouped by quote, in list order: the invoice
// screen asks for the invoices of every accepted quote, which was a pass over
// years of invoices each. Store lists are replaced, never changed in place.
const parDevis = new WeakMap<readonly InvoiceRecord[], { longueur: number; groupes: Map<unknown, InvoiceRecord[]> }>();

function facturesDuMemeDevis(factures: readonly InvoiceRecord[], id: unknown): readonly InvoiceRecord[] {
  let connu = parDevis.get(factures);
  if (!connu || connu.longueur !== factures.length) {
    parDevis.set(factures, (connu = { longueur: factures.length, groupes: groupesSuivis(factures, undefined) }));
  }
  return connu.groupes.get(id) ?? [];
}

const groupesSuivis = suiviDeListe<InvoiceRecord, Map<unknown, InvoiceRecord[]>>(
  (factures) => {
    const groupes = new Map<unknown, InvoiceRecord[]>();
    for (const f of factures) {
      const g = groupes.get(f.quote_id);
      if (g) g.push(f);
      else groupes.set(f.quote_id, [f]);
    }
    return groupes;
  },
  // Invoices changed in place under the same quote (a payment): the former
  // groups, with only those invoices replaced in theirs.
  (avant, ch) => {
    if (!enPlace(ch) || ch.retires.some((f, i) => f.quote_id !== ch.ajoutes[i].quote_id)) return null;
    const groupes = new Map(avant);
    for (const [i, ancienne] of ch.retires.entries()) {
      const g = groupes.get(ancienne.quote_id);
      const k = g ? g.indexOf(ancienne) : -1;
      if (!g || k < 0) return null;
      groupes.set(ancienne.quote_id, [...g.slice(0, k), ch.ajoutes[i], ...g.slice(k + 1)]);
    }
    return groupes;
  },
);

export function facturesDuDevis(devis: Partial<QuoteRecord>, factures: readonly InvoiceRecord[]): FacturesDuDevis {
  const liees = facturesDuMemeDevis(factures, devis.id).filter(
    (f) => f.profile_id === devis.profile_id && f.quote_id === devis.id && f.doc_type !== 'avoir' && f.status !== 'annulee',
  );
  const totalDevis = nombre(devis.total_ht);
  const estAcompte = (f: InvoiceRecord): boolean =>
    present(f.is_acompte) ? f.is_acompte === true : nombre(f.total_ht) < totalDevis - 0.004 && !(nombre(f.acompte_deposit) > 0);
  const acomptes = liees.filter(estAcompte);
  const definitives = liees.filter((f) => !estAcompte(f));
  return { liees, acomptes, definitives, acompteHt: auCentime(acomptes.reduce((s, f) => s + nombre(f.total_ht), 0)) };
}

/**
 * What a final invoice deducts for the deposit invoices of its quote, found
 * among `factures` (the store's module reads its own when none are given).
 */
export function acompteDeduit(
  facture: Partial<InvoiceRecord>,
  profil: Profil,
  regime: RegimeTvaDocument = regimeTvaDocument(profil, facture),
  factures: readonly InvoiceRecord[] = [],
): AcompteDeduit | undefined {
  const s = nombre(facture.acompte_deposit);
  if (s <= 0) return undefined;
  let acomptes: readonly InvoiceRecord[] = [];
  if (present(facture.quote_id)) {
    try {
      acomptes = factures.filter(
        (f) =>
          f.id !== facture.id &&
          f.profile_id === facture.profile_id &&
          f.quote_id === facture.quote_id &&
          f.is_acompte === true &&
          f.doc_type !== 'avoir' &&
          f.status !== 'annulee' &&
          f.status !== 'draft',
      );
    } catch {
      return undefined;
    }
  }
  const refs = facture.acompte_refs;
  const numeros = acomptes.length > 0 ? acomptes.map((f) => f.number) : Array.isArray(refs) ? [...refs] : [];
  if (!regime.collecte) return { ht: s, aDeduire: s, numeros };
  const ttcStocke = nombre(facture.acompte_deposit_ttc);
  if (ttcStocke > 0) return { ht: s, aDeduire: arrondiCentime(ttcStocke), numeros };
  if (acomptes.length > 0) {
    let H = 0;
    let T = 0;
    for (const f of acomptes) {
      const t = totauxDocument(f.items, regimeTvaDocument(profil, f));
      H += t.ht;
      T += t.ttc;
    }
    if (Math.abs(H - s) < 0.01) return { ht: s, aDeduire: arrondiCentime(T), numeros };
    if (H > 0) return { ht: s, aDeduire: arrondiCentime((s * T) / H), numeros };
  }
  const ancien = nombre(facture.acompte_ttc);
  if (ancien > 0) return { ht: s, aDeduire: arrondiCentime(ancien), numeros };
  const propres = totauxDocument(facture.items, regime);
  const q = propres.ht > 0 ? propres.tva / propres.ht : regime.tauxDefaut / 100;
  return { ht: s, aDeduire: arrondiCentime(s * (1 + q)), numeros };
}
