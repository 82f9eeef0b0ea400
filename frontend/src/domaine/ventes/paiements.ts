// Operations that move money and documents together: a payment writes the
// revenue it brings, split between the activity of the services part and the
// one of the goods part; a credit note reduces or cancels an invoice, or is
// refunded; an accepted quote is invoiced in full, as a deposit or as the
// balance. Each one checks everything first and raises the French sentence
// shown to the user, then writes all or nothing.
import { suiviDeListe } from '../../core/stores/changements';
import { formatDate, formatNombre, formatDecimales } from '../../core/format/format';
import { addDaysIso, jourLocal, todayIso } from '../../core/format/dates';
import { validerDate, validerOrdreDates } from '../../core/format/validation';
import type { ProfileRecord } from '../../core/profiles/profil';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { activityProfile, taxActivityOfProfile, TAX_ACTIVITIES, type TaxActivity } from '../gestion/statut';
import { invoiceRevenueHt, useRevenueStore, type RevenueRecord } from '../gestion/stores';
import { useActivitiesStore, type ActivityRecord } from '../gestion/useActivitiesStore';
import { mentionConditionsPaiement } from './mentions';
import { auCentime, facturesDuDevis, montantsFacture, natureOperation } from './montants';
import {
  CATEGORIE_MARCHANDISE,
  CLE_COMPTEURS_FACTURES,
  CLE_DEVIS,
  CLE_FACTURES,
  LIBELLE_MODE_REGLEMENT,
  type ClientRecord,
  type InvoiceRecord,
  type LineRecord,
  type QuoteRecord,
} from './records';
import { useClientsStore, useInvoicesStore, useQuotesStore } from './stores';
import { ErreurStockage, participant, toutOuRien, type Etape } from './transaction';

type Profil = Partial<ProfileRecord>;

/** What the screens give for a payment or a refund. */
export interface ChampsEncaissement {
  /** "YYYY-MM-DD". */
  date: string;
  /** A `LIBELLE_MODE_REGLEMENT` key. */
  mode: string;
  /** Activity of the services part, or of the whole. */
  activityId?: string;
  /** Activity of the goods part. */
  activiteBiensId?: string;
}

export type RecetteAAjouter = Pick<RevenueRecord, 'activity_id' | 'amount' | 'month' | 'notes' | 'source_doc' | 'date' | 'payment_mode'>;

export interface ResultatEncaissement {
  facture: InvoiceRecord;
  revenus: RevenueRecord[];
  avoirsSoldes: string[];
  avertissements: string[];
}

export interface Ventilation {
  biens: number;
  services: number;
}

export interface ActivitesACrediter {
  services?: ActivityRecord;
  biens?: ActivityRecord;
  avertissements: string[];
}

export interface ActivitesParDefaut {
  activityId: string;
  activiteBiensId: string;
  mixte: boolean;
}

export interface OptionsAvoir {
  montantHt?: number;
  motif?: string;
  date?: string;
  remboursement?: ChampsEncaissement;
}

export interface ResultatAvoir {
  avoir: InvoiceRecord;
  origineAnnulee: boolean;
  message: string;
  /** A refund that failed once the credit note was issued. */
  avertissements: string[];
}

export type TypeFacturation = 'totale' | 'acompte' | 'solde';

export interface OptionsFacturation {
  type?: TypeFacturation;
  montantAcompteHt?: number;
  dateEmission?: string;
  echeance?: string;
  datePrestation?: string;
  encaissement?: ChampsEncaissement;
}

export interface ResultatFacturation {
  facture: InvoiceRecord;
  type: TypeFacturation;
  encaissement?: ResultatEncaissement;
  avertissements: string[];
}

// ---------------------------------------------------------------- helpers

const STATUTS_A_ENCAISSER = new Set(['issued', 'overdue', 'relance-1', 'relance-2', 'recouvrement']);
const SEUIL = 0.005;

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const rempli = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
const nombre = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
};
const lignes = (items: unknown): LineRecord[] => (Array.isArray(items) ? (items as LineRecord[]) : []);
const estAvoir = (d: Partial<InvoiceRecord>): boolean => d.doc_type === 'avoir';

/** The stored line total, else quantity × unit price. */
const montantLigne = (l: Partial<LineRecord>): number => {
  const m = l.total !== undefined && l.total !== null ? nombre(l.total) : nombre(l.qty) * nombre(l.unit_price);
  return m === 0 ? 0 : m;  // never −0, which would print as "-0,00"
};
const negatif = (x: number): number => (x === 0 ? 0 : -Math.abs(x));

/** "1 234,56", the way the operations' sentences write amounts. */
export const montantFr = (n: number): string => formatDecimales(n === 0 ? 0 : n);

const refus = (message: string): never => {
  throw new Error(message);
};

const profilCourant = (): Profil => useProfilesStore.getState().current;
const documents = (): InvoiceRecord[] => useInvoicesStore.getState().items;

function controlerProfil(document: { profile_id?: unknown }): void {
  if (document.profile_id !== profilCourant().id) {
    refus("Cette facture appartient à un autre profil : basculez sur ce profil pour l'encaisser.");
  }
}

const libelleMode = (mode: unknown): string => (LIBELLE_MODE_REGLEMENT as Record<string, string>)[texte(mode)] ?? texte(mode);

// ---------------------------------------------------------------- reading

export function estAEncaisser(document: Partial<InvoiceRecord>): boolean {
  return !estAvoir(document) && STATUTS_A_ENCAISSER.has(texte(document.status));
}

export function estEnRetard(document: Partial<InvoiceRecord>, aujourdhui: string = todayIso()): boolean {
  return estAEncaisser(document) && rempli(document.due_at) && document.due_at.slice(0, 10) < aujourdhui;
}

export function avoirsEmisDeLaFacture(facture: Partial<InvoiceRecord>, docs: readonly InvoiceRecord[] = documents()): InvoiceRecord[] {
  if (!rempli(facture.number)) return [];
  return docs.filter((d) => d.profile_id === facture.profile_id && estAvoir(d) && d.rectifies === facture.number && d.status !== 'draft');
}

const parNumeroRectifie = new WeakMap<readonly InvoiceRecord[], Map<string, InvoiceRecord[]>>();

/**
 * The issued credit notes of the list by the number of the invoice they
 * rectify: what `resteAPayer` and `resteACrediter` read for one invoice of it.
 */
export function avoirsParFacture(documents: readonly InvoiceRecord[]): ReadonlyMap<string, readonly InvoiceRecord[]> {
  let avoirsDe = parNumeroRectifie.get(documents);
  if (!avoirsDe) parNumeroRectifie.set(documents, (avoirsDe = avoirsSuivis(documents, undefined)));
  return avoirsDe;
}

const avoirGroupe = (a: InvoiceRecord): boolean => estAvoir(a) && a.status !== 'draft' && typeof a.rectifies === 'string' && a.rectifies !== '';

const avoirsSuivis = suiviDeListe<InvoiceRecord, Map<string, InvoiceRecord[]>>(
  (documents) => {
    const avoirsDe = new Map<string, InvoiceRecord[]>();
    for (const a of documents) {
      if (!avoirGroupe(a)) continue;
      const l = avoirsDe.get(a.rectifies as string);
      if (l) l.push(a);
      else avoirsDe.set(a.rectifies as string, [a]);
    }
    return avoirsDe;
  },
  // A payment changes an invoice, not a credit note: the former grouping still holds.
  (avant, ch) => (ch.retires.some(avoirGroupe) || ch.ajoutes.some(avoirGroupe) ? null : avant),
);

export function resteAPayer(facture: Partial<InvoiceRecord>, profil: Profil | null | undefined, docs: readonly InvoiceRecord[] = documents()): number {
  if (!estAEncaisser(facture)) return 0;
  const { netAPayer } = montantsFacture(facture, profil);
  let credits = 0;
  for (const a of avoirsEmisDeLaFacture(facture, docs)) {
    if (a.status !== 'paid' || a.solde_par === facture.number) credits += Math.abs(montantsFacture(a, profil).ttc);
  }
  return auCentime(Math.max(0, netAPayer - credits));
}

export function resteACrediter(facture: Partial<InvoiceRecord>, docs: readonly InvoiceRecord[] = documents()): number {
  const credite = avoirsEmisDeLaFacture(facture, docs).reduce((s, a) => s + Math.abs(invoiceRevenueHt(a)), 0);
  return auCentime(Math.max(0, Math.abs(invoiceRevenueHt(facture as InvoiceRecord)) - credite));
}

export function avoirRemboursable(avoir: Partial<InvoiceRecord>, docs: readonly InvoiceRecord[] = documents(), ignore?: string): boolean {
  if (!estAvoir(avoir) || avoir.status !== 'issued') return false;
  const deduit = docs.some(
    (d) => d.profile_id === avoir.profile_id && d.id !== avoir.id && d.id !== ignore && rempli(d.credit_ref) && d.credit_ref === avoir.number,
  );
  if (deduit) return false;
  if (!rempli(avoir.rectifies)) return true;
  const rectifiee = docs.find((d) => d.profile_id === avoir.profile_id && !estAvoir(d) && d.number === avoir.rectifies);
  return !rectifiee || rectifiee.status === 'paid';
}

const nomCompare = (v: unknown): string => texte(v).trim().toLowerCase();

export function ficheClientParNom(
  nom: unknown,
  profileId: unknown,
  clients: readonly ClientRecord[] = useClientsStore.getState().items,
): ClientRecord | undefined {
  const n = nomCompare(nom);
  if (n === '') return undefined;
  return clients.find((c) => c.profile_id === profileId && nomCompare(c.name) === n);
}

export function adresseDepuisFiche(fiche: Partial<ClientRecord> | null | undefined): string | undefined {
  if (!fiche) return undefined;
  const rue = texte(fiche.address).trim();
  const ville = [texte(fiche.postal).trim(), texte(fiche.city).trim()].filter((t) => t !== '').join(' ');
  const pays = texte(fiche.country).trim();
  const parts = [rue];
  if (ville !== '' && !rue.includes(ville)) parts.push(ville);
  if (pays !== '' && !['fr', 'france'].includes(pays.toLowerCase())) parts.push(pays);
  const adresse = parts.filter((t) => t !== '').join(', ');
  return adresse === '' ? undefined : adresse;
}

// ---------------------------------------------------------------- activities

const ALIAS_CATEGORIE: Record<string, TaxActivity> = { 'bic-vente': 'bic-ventes', cipav: 'liberal-cipav' };

/** Unlike the revenue hub's reading, "bnc" alone falls back to the profile here. */
export function categorieActivite(activite: Partial<ActivityRecord> | null | undefined, profil: Profil): TaxActivity {
  const o = texte(activite?.tax_activity_override).trim();
  if ((TAX_ACTIVITIES as readonly string[]).includes(o)) return o as TaxActivity;
  return ALIAS_CATEGORIE[o] ?? taxActivityOfProfile(profil);
}

export function ventilationBiensServices(
  facture: Partial<InvoiceRecord>,
  profil: Profil,
  devis: readonly QuoteRecord[] = useQuotesStore.getState().items,
): Ventilation {
  let source = lignes(facture.items);
  // A deposit has one line per rate: the quote tells goods from services.
  if (facture.is_acompte === true && rempli(facture.quote_id)) {
    const q = devis.find((x) => x.id === facture.quote_id);
    if (q && lignes(q.items).length > 0) source = lignes(q.items);
  }
  const repli = facture.nature_op === 'biens' || facture.nature_op === 'services' ? facture.nature_op : natureOperation([], profil);
  let tout = 0;
  let biens = 0;
  for (const l of source) {
    const m = Math.abs(montantLigne(l));
    tout += m;
    const categorie = texte(l.category);
    if (categorie === CATEGORIE_MARCHANDISE || (categorie === '' && repli === 'biens')) biens += m;
  }
  const n = invoiceRevenueHt(facture as InvoiceRecord);
  if (tout <= 0) return { biens: 0, services: auCentime(n) };
  const partBiens = auCentime((n * biens) / tout);
  return { biens: partBiens, services: auCentime(n - partBiens) };
}

const activitesDuProfil = (profil: Profil): ActivityRecord[] =>
  useActivitiesStore.getState().items.filter((a) => a.profile_id === profil.id);

const actives = (liste: readonly ActivityRecord[]) => liste.filter((a) => a.archived !== true);
const nomsActivites = (liste: readonly ActivityRecord[]) => liste.map((a) => `« ${texte(a.name)} »`).join(', ');
const seule = <T>(liste: readonly T[]): T | undefined => (liste.length === 1 ? liste[0] : undefined);

export function activitesACrediter(
  document: Partial<InvoiceRecord>,
  profil: Profil,
  champs: Partial<Pick<ChampsEncaissement, 'activityId' | 'activiteBiensId'>> = {},
): ActivitesACrediter {
  const toutes = activitesDuProfil(profil);
  if (toutes.length === 0) refus('Aucune activité à créditer : créez-en une dans Paramètres → Activités.');
  const dispo = actives(toutes);
  const noms = nomsActivites(dispo);
  const choisie = (id: string | undefined): ActivityRecord | undefined => {
    if (!rempli(id)) return undefined;
    return toutes.find((a) => a.id === id) ?? refus(`Activité introuvable (${id}). Activités disponibles : ${noms}.`);
  };
  const choixServices = choisie(champs.activityId);
  const choixBiens = choisie(champs.activiteBiensId);
  const v = ventilationBiensServices(document, profil);
  const aBiens = Math.abs(v.biens) >= SEUIL;
  const aServices = Math.abs(v.services) >= SEUIL || !aBiens;
  const ventes = dispo.filter((a) => categorieActivite(a, profil) === 'bic-ventes');
  const plusieurs = (part: string): never => refus(`Plusieurs activités possibles pour ${part} : ${noms}. Précisez laquelle créditer.`);

  let services: ActivityRecord | undefined;
  if (aServices) {
    services =
      choixServices ??
      seule(dispo) ??
      seule(dispo.filter((a) => categorieActivite(a, profil) !== 'bic-ventes')) ??
      plusieurs(aBiens ? 'la part services' : 'cette facture');
  }
  let biens: ActivityRecord | undefined;
  if (aBiens) {
    biens =
      choixBiens ?? (!aServices ? choixServices : undefined) ?? seule(ventes) ?? services ?? seule(dispo) ?? plusieurs('la part marchandises');
  }
  const avertissements: string[] = [];
  if (biens && aServices && activityProfile(profil).regime === 'micro' && categorieActivite(biens, profil) !== 'bic-ventes') {
    avertissements.push(
      `La part marchandises (${montantFr(v.biens)} € HT) est rattachée à « ${texte(biens.name)} ». ` +
        'Si ces lignes relèvent de la vente de marchandises, créez une activité de catégorie « Vente de marchandises (BIC) » dans Paramètres → Activités pour les déclarer au bon taux.',
    );
  }
  const r: ActivitesACrediter = { avertissements };
  if (services) r.services = services;
  if (biens) r.biens = biens;
  return r;
}

export function activitesParDefaut(facture: Partial<InvoiceRecord>, profil: Profil): ActivitesParDefaut {
  const dispo = actives(activitesDuProfil(profil));
  const ventes = dispo.filter((a) => categorieActivite(a, profil) === 'bic-ventes');
  const autres = dispo.filter((a) => categorieActivite(a, profil) !== 'bic-ventes');
  const v = ventilationBiensServices(facture, profil);
  const aBiens = Math.abs(v.biens) >= SEUIL;
  const aServices = Math.abs(v.services) >= SEUIL;
  const principale = (aBiens && !aServices ? ventes[0] : autres[0]) ?? dispo[0];
  return {
    activityId: principale?.id ?? '',
    activiteBiensId: ventes[0]?.id ?? principale?.id ?? '',
    mixte: aBiens && aServices,
  };
}

export function recettesDeLEncaissement(
  document: Partial<InvoiceRecord>,
  profil: Profil,
  activites: Pick<ActivitesACrediter, 'services' | 'biens'>,
  mois: string,
  notes: string,
  extra: Partial<Pick<RevenueRecord, 'date' | 'payment_mode'>> = {},
): RecetteAAjouter[] {
  const s = activites.services ?? activites.biens;
  const b = activites.biens ?? activites.services;
  if (!s || !b) return [];
  const v = ventilationBiensServices(document, profil);
  const base = { month: mois, source_doc: texte(document.number), ...extra };
  if (s.id === b.id || Math.abs(v.biens) < SEUIL || Math.abs(v.services) < SEUIL) {
    const amount = auCentime(v.biens + v.services);
    if (amount === 0) return [];
    const activite = Math.abs(v.services) >= SEUIL ? s : b;
    return [{ activity_id: activite.id, amount, notes, ...base }];
  }
  return [
    { activity_id: s.id, amount: v.services, notes: notes + ' (part services)', ...base },
    { activity_id: b.id, amount: v.biens, notes: notes + ' (part marchandises)', ...base },
  ];
}

// ---------------------------------------------------------------- checks

export function controlerDateEtMode(date: unknown, mode: unknown, libelle = "La date d'encaissement"): void {
  const erreur = validerDate(date, libelle, { required: true });
  if (erreur) refus(erreur);
  if ((date as string) > todayIso()) {
    refus(`${libelle} (${formatDate(date as string)}) est dans le futur : enregistrez le paiement une fois reçu.`);
  }
  if (typeof mode !== 'string' || !Object.prototype.hasOwnProperty.call(LIBELLE_MODE_REGLEMENT, mode)) {
    refus(`Mode de règlement inconnu (« ${texte(mode)} »). Valeurs : ${Object.keys(LIBELLE_MODE_REGLEMENT).join(', ')}.`);
  }
}

export function preverifierEncaissement(document: Partial<InvoiceRecord>, champs: ChampsEncaissement): string[] {
  controlerProfil(document);
  controlerDateEtMode(champs.date, champs.mode);
  return activitesACrediter(document, profilCourant(), champs).avertissements;
}

// ---------------------------------------------------------------- writing

const P_FACTURES = () => participant(CLE_FACTURES, useInvoicesStore);
const P_RECETTES = () => participant('calvorin.local_revenue', useRevenueStore);

/** Adds revenue inputs one by one, each write checked. */
function ajouterRecettes(etape: Etape, recettes: readonly RecetteAAjouter[]): RevenueRecord[] {
  return recettes.map((r) => etape(() => useRevenueStore.getState().add(r)));
}

function retirerRecettesDe(etape: Etape, profileId: string, numero: string): void {
  const store = useRevenueStore.getState();
  for (const r of store.items.filter((x) => x.profile_id === profileId && x.source_doc === numero)) etape(() => store.remove(r.id));
}

const relire = (id: string): InvoiceRecord => documents().find((d) => d.id === id) as InvoiceRecord;
const sansPaiement = { paid_at: undefined, paid_month: undefined } as const;

/**
 * The list's issued credit notes, in list order, kept beside it: a payment
 * of one invoice of years of them does not read them all again unless the
 * change touches a credit note.
 */
const avoirsEmis = suiviDeListe<InvoiceRecord, InvoiceRecord[]>(
  (liste) => liste.filter((d) => estAvoir(d) && d.status === 'issued'),
  (avant, ch) => (ch.retires.some(estAvoir) || ch.ajoutes.some(estAvoir) ? null : avant),
);

export function enregistrerEncaissement(invoiceId: string, champs: ChampsEncaissement): ResultatEncaissement {
  const facture = documents().find((d) => d.id === invoiceId) ?? refus('Facture introuvable.');
  controlerProfil(facture);
  const n = facture.number;
  if (estAvoir(facture)) refus(`${n} est un avoir : il ne s'encaisse pas. Il se déduit d'une prochaine facture du client, ou se rembourse.`);
  if (facture.status === 'paid') {
    refus(`La facture ${n} est déjà enregistrée comme payée${rempli(facture.paid_at) ? ` (le ${formatDate(jourLocal(facture.paid_at))})` : ''}.`);
  }
  if (!estAEncaisser(facture)) {
    refus(
      facture.status === 'draft'
        ? `La facture ${n} est un brouillon : émettez-la avant d'enregistrer son paiement.`
        : `La facture ${n} est annulée : elle ne peut pas être encaissée.`,
    );
  }
  controlerDateEtMode(champs.date, champs.mode);
  const profil = profilCourant();
  const activites = activitesACrediter(facture, profil, champs);
  const mois = champs.date.slice(0, 7);
  const aSolder = avoirsEmis(documents(), undefined).filter(
    (d) => d.profile_id === facture.profile_id && ((rempli(facture.credit_ref) && d.number === facture.credit_ref) || d.rectifies === n),
  );

  return toutOuRien([P_RECETTES(), P_FACTURES()], (etape) => {
    const revenus = ajouterRecettes(
      etape,
      recettesDeLEncaissement(facture, profil, activites, mois, `Facture ${n} · ${texte(facture.client)}`, {
        date: champs.date,
        payment_mode: champs.mode,
      }),
    );
    etape(() => useInvoicesStore.getState().update(invoiceId, { status: 'paid', paid_at: champs.date, paid_month: mois, payment_mode: champs.mode }));
    for (const a of aSolder) {
      const notes = a.number === facture.credit_ref ? `Avoir ${a.number} déduit de la facture ${n}` : `Avoir ${a.number} imputé sur la facture ${n}`;
      revenus.push(...ajouterRecettes(etape, recettesDeLEncaissement(a, profil, activites, mois, notes, { date: champs.date })));
      etape(() => useInvoicesStore.getState().update(a.id, { status: 'paid', paid_at: champs.date, paid_month: mois, solde_par: n }));
    }
    return { facture: relire(invoiceId), revenus, avoirsSoldes: aSolder.map((a) => a.number), avertissements: activites.avertissements };
  });
}

export function annulerEncaissement(invoiceId: string): InvoiceRecord {
  const facture = documents().find((d) => d.id === invoiceId) ?? refus('Facture introuvable.');
  const n = facture.number;
  if (facture.status !== 'paid') refus(`La facture ${n} n'est pas enregistrée comme payée.`);
  const duProfil = documents().filter((d) => d.profile_id === facture.profile_id && estAvoir(d) && d.status === 'paid');
  const soldes = duProfil.filter((a) => (rempli(a.solde_par) ? a.solde_par === n : rempli(facture.credit_ref) && a.number === facture.credit_ref));
  const rembourse = duProfil.find((a) => a.rectifies === n && !rempli(a.solde_par) && a.number !== facture.credit_ref);
  if (rembourse) {
    refus(`L'avoir ${rembourse.number} sur cette facture a déjà été remboursé au client : le paiement de ${n} ne peut plus être annulé.`);
  }
  return toutOuRien([P_FACTURES(), P_RECETTES()], (etape) => {
    etape(() => useInvoicesStore.getState().update(invoiceId, { status: 'issued', ...sansPaiement, payment_mode: undefined }));
    retirerRecettesDe(etape, facture.profile_id, n);
    for (const a of soldes) {
      etape(() => useInvoicesStore.getState().update(a.id, { status: 'issued', ...sansPaiement, solde_par: undefined }));
      retirerRecettesDe(etape, a.profile_id, a.number);
    }
    return relire(invoiceId);
  });
}

// ---------------------------------------------------------------- credit notes

interface Groupe {
  biens: boolean;
  taux?: number;
  categorie?: string;
  somme: number;
}

/** Splits `montant` over the weights; the last takes the remainder, the running total rounded at each step. */
function repartir(montant: number, poids: readonly number[]): number[] {
  const diviseur = poids.reduce((s, p) => s + p, 0) || 1;
  const parts: number[] = [];
  let donne = 0;
  poids.forEach((p, i) => {
    const part = i === poids.length - 1 ? auCentime(montant - donne) : auCentime((montant * p) / diviseur);
    parts.push(part);
    donne = auCentime(donne + part);
  });
  return parts;
}

const tauxFini = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export function lignesAvoir(facture: Partial<InvoiceRecord>, montant: number, negatives: boolean): LineRecord[] {
  const source = lignes(facture.items);
  if (negatives) {
    return source.map((l) => ({ ...l, unit_price: negatif(nombre(l.unit_price)), total: negatif(montantLigne(l)) }));
  }
  const groupes: Groupe[] = [];
  for (const l of source) {
    const biens = l.category === CATEGORIE_MARCHANDISE;
    const taux = tauxFini(l.tva_rate);
    let g = groupes.find((x) => x.biens === biens && x.taux === taux);
    if (!g) {
      g = { biens, taux, somme: 0 };
      if (biens) g.categorie = CATEGORIE_MARCHANDISE;
      groupes.push(g);
    }
    if (!biens && rempli(l.category)) g.categorie = 'prestation';
    g.somme += Math.abs(montantLigne(l));
  }
  const gardes = groupes.filter((g) => g.somme !== 0);
  const numero = texte(facture.number);
  // An invoice without lines still gets one line carrying the whole amount.
  if (gardes.length === 0) return [{ label: `Avoir sur la facture ${numero} — réduction`, qty: 1, unit_price: -montant, total: -montant }];
  const parts = repartir(montant, gardes.map((g) => g.somme));
  const plusieurs = gardes.length > 1;
  return gardes.map((g, i) => {
    const mot = !plusieurs ? 'réduction' : g.biens ? 'marchandises' : 'prestations';
    const taux = plusieurs && g.taux !== undefined ? ` (TVA ${formatNombre(g.taux)} %)` : '';
    const ligne: LineRecord = { label: `Avoir sur la facture ${numero} — ${mot}${taux}`, qty: 1, unit_price: -parts[i], total: -parts[i] };
    if (g.categorie) ligne.category = g.categorie;
    if (g.taux !== undefined) ligne.tva_rate = g.taux;
    return ligne;
  });
}

/** The activities a refund of `avoir` credits, the rectified invoice's one by default. */
function activitesDuRemboursement(avoir: Partial<InvoiceRecord>, profil: Profil, champs: ChampsEncaissement): ActivitesACrediter {
  let activityId = champs.activityId;
  if (!rempli(activityId) && rempli(avoir.rectifies)) {
    const premiere = useRevenueStore.getState().items.find((r) => r.profile_id === avoir.profile_id && r.source_doc === avoir.rectifies);
    // An activity removed since then is no choice of the user's: the usual rule picks one.
    if (premiere && activitesDuProfil(profil).some((a) => a.id === premiere.activity_id)) activityId = premiere.activity_id;
  }
  return activitesACrediter(avoir, profil, { ...champs, activityId });
}

export function rembourserAvoir(creditNoteId: string, champs: ChampsEncaissement): ResultatEncaissement {
  const avoir = documents().find((d) => d.id === creditNoteId && estAvoir(d)) ?? refus('Avoir introuvable.');
  controlerProfil(avoir);
  const n = avoir.number;
  if (avoir.status !== 'issued') refus(`L'avoir ${n} est déjà soldé.`);
  if (!avoirRemboursable(avoir)) {
    refus(`L'avoir ${n} est déjà déduit d'une facture, ou porte sur une facture encore impayée : il n'y a rien à rembourser.`);
  }
  controlerDateEtMode(champs.date, champs.mode, 'La date du remboursement');
  const profil = profilCourant();
  const activites = activitesDuRemboursement(avoir, profil, champs);
  const mois = champs.date.slice(0, 7);
  return toutOuRien([P_RECETTES(), P_FACTURES()], (etape) => {
    const revenus = ajouterRecettes(
      etape,
      recettesDeLEncaissement(avoir, profil, activites, mois, `Remboursement de l'avoir ${n} · ${texte(avoir.client)}`, {
        date: champs.date,
        payment_mode: champs.mode,
      }),
    );
    etape(() => useInvoicesStore.getState().update(creditNoteId, { status: 'paid', paid_at: champs.date, paid_month: mois, payment_mode: champs.mode }));
    return { facture: relire(creditNoteId), revenus, avoirsSoldes: [], avertissements: activites.avertissements };
  });
}

const P_COMPTEURS = () => participant(CLE_COMPTEURS_FACTURES);

export function emettreAvoir(invoiceId: string, options: OptionsAvoir = {}): ResultatAvoir {
  const facture = documents().find((d) => d.id === invoiceId) ?? refus('Facture introuvable.');
  controlerProfil(facture);
  const n = facture.number;
  if (estAvoir(facture)) refus(`${n} est déjà un avoir.`);
  if (facture.status === 'draft') refus(`La facture ${n} est un brouillon : modifiez-la ou supprimez-la, un avoir est inutile.`);
  if (facture.status === 'annulee') refus(`La facture ${n} est déjà annulée.`);
  const reste = resteACrediter(facture);
  if (reste <= 0.004) refus(`La facture ${n} est déjà entièrement couverte par des avoirs.`);
  const montant = options.montantHt === undefined || options.montantHt === null ? reste : auCentime(Math.abs(nombre(options.montantHt)));
  if (!(montant > 0)) refus("Le montant de l'avoir doit être supérieur à 0.");
  if (montant > reste + 0.004) {
    refus(`L'avoir (${montantFr(montant)} € HT) dépasse ce qui reste à créditer sur ${n} (${montantFr(reste)} € HT).`);
  }
  const date = rempli(options.date) ? options.date : todayIso();
  const erreurDate = validerDate(date, "La date de l'avoir", { required: true });
  if (erreurDate) refus(erreurDate);
  const remboursement = options.remboursement;
  if (remboursement) {
    if (facture.status !== 'paid') {
      refus(`La facture ${n} n'est pas encaissée : il n'y a rien à rembourser, l'avoir vient en déduction de ce qu'elle doit.`);
    }
    controlerDateEtMode(remboursement.date, remboursement.mode, 'La date du remboursement');
  }
  const entier = Math.abs(montant - reste) < SEUIL;
  const negatives = entier && avoirsEmisDeLaFacture(facture).length === 0 && !(nombre(facture.acompte_deposit) > 0);
  const impayee = estAEncaisser(facture);
  const conditions = impayee
    ? `Vient en déduction de la facture ${n}.`
    : remboursement
      ? `Remboursé le ${formatDate(remboursement.date)} (${libelleMode(remboursement.mode).toLowerCase()}).`
      : 'Montant à valoir sur une prochaine facture, ou remboursable sur simple demande.';
  const motif = texte(options.motif).trim();
  const champsAvoir: Partial<InvoiceRecord> = {
    client: facture.client,
    client_code: facture.client_code,
    contact: facture.contact,
    client_address: facture.client_address,
    client_siren: facture.client_siren,
    delivery_address: facture.delivery_address,
    nature_op: facture.nature_op,
    subject: `Avoir sur facture ${n} — ${texte(facture.subject)}`,
    items: lignesAvoir(facture, montant, negatives),
    total_ht: -montant,
    conditions,
    notes: (entier ? `Avoir annulant la facture ${n}.` : `Avoir partiel sur la facture ${n}.`) + (motif !== '' ? ` Motif : ${motif}` : ''),
    status: 'issued',
    issued_at: date,
    doc_type: 'avoir',
    rectifies: n,
    payment_method: facture.payment_method,
  };
  const profil = profilCourant();
  // A refused refund must come before a numbered credit note exists.
  if (remboursement) activitesDuRemboursement({ ...champsAvoir, profile_id: facture.profile_id, number: '' }, profil, remboursement);

  const annulee = impayee && entier;
  const avoir = toutOuRien([P_FACTURES(), P_COMPTEURS()], (etape) => {
    const a = etape(() => useInvoicesStore.getState().add(champsAvoir));
    if (annulee) etape(() => useInvoicesStore.getState().update(invoiceId, { status: 'annulee' }));
    return a;
  });
  const na = avoir.number;
  const avertissements: string[] = [];
  let message: string;
  if (impayee) {
    message = annulee
      ? `Avoir ${na} émis : la facture ${n}, jamais encaissée, est annulée. Le chiffre d'affaires n'est pas modifié.`
      : `Avoir ${na} émis : il sera déduit du paiement de la facture ${n}.`;
  } else {
    const aDeduire = `Avoir ${na} émis : déduisez-le d'une prochaine facture de ${texte(facture.client)} (ou enregistrez son remboursement). Le chiffre d'affaires sera corrigé à ce moment-là.`;
    message = aDeduire;
    if (remboursement) {
      try {
        rembourserAvoir(avoir.id, remboursement);
        message = `Avoir ${na} émis et remboursé : le chiffre d'affaires est réduit de ${montantFr(montant)} € HT au ${formatDate(remboursement.date)}.`;
      } catch (erreur) {
        avertissements.push(`Avoir ${na} émis, mais son remboursement n'a pas été enregistré : ${messageDe(erreur)}`);
      }
    }
  }
  return { avoir: relire(avoir.id), origineAnnulee: annulee, message, avertissements };
}

const messageDe = (erreur: unknown): string => (erreur instanceof Error ? erreur.message : String(erreur));

// ---------------------------------------------------------------- quote invoicing

const P_DEVIS = () => participant(CLE_DEVIS, useQuotesStore);

function lignesAcompte(devis: QuoteRecord, montant: number): LineRecord[] {
  const libelle = `Acompte sur devis ${texte(devis.number)} — ${texte(devis.subject)}`;
  const groupes: { taux?: number; somme: number }[] = [];
  for (const l of lignes(devis.items)) {
    const taux = tauxFini(l.tva_rate);
    let g = groupes.find((x) => x.taux === taux);
    if (!g) groupes.push((g = { taux, somme: 0 }));
    g.somme += montantLigne(l);
  }
  const positifs = groupes.filter((g) => g.somme > 0);
  if (positifs.length <= 1 || !(nombre(devis.total_ht) > 0)) {
    const ligne: LineRecord = { label: libelle, qty: 1, unit_price: montant, total: montant };
    const g = seule(positifs);
    if (g?.taux !== undefined && nombre(devis.total_ht) > 0) ligne.tva_rate = g.taux;
    return [ligne];
  }
  const parts = repartir(montant, positifs.map((g) => g.somme));
  return positifs.map((g, i) => {
    const ligne: LineRecord = {
      label: libelle + (g.taux !== undefined ? ` (part à ${String(g.taux).replace('.', ',')} %)` : ''),
      qty: 1,
      unit_price: parts[i],
      total: parts[i],
    };
    if (g.taux !== undefined) ligne.tva_rate = g.taux;
    return ligne;
  });
}

export function facturerDevis(quoteId: string, options: OptionsFacturation = {}): ResultatFacturation {
  const devis = useQuotesStore.getState().items.find((q) => q.id === quoteId) ?? refus('Devis introuvable.');
  controlerProfil(devis);
  const nd = devis.number;
  if (devis.status === 'converted') refus(`Le devis ${nd} est déjà entièrement facturé.`);
  if (devis.status === 'refused') refus(`Le devis ${nd} a été refusé : il ne peut pas être facturé.`);
  if (devis.status !== 'accepted') {
    refus(`Le devis ${nd} n'est pas encore accepté par le client : marquez-le « accepté » avant de le facturer.`);
  }
  const liees = facturesDuDevis(devis, documents());
  if (liees.definitives.length > 0) {
    refus(`Le devis ${nd} a déjà sa facture ${liees.definitives.map((f) => f.number).join(', ')}. Pour la corriger, émettez un avoir.`);
  }
  const avertissements: string[] = [];
  let type: TypeFacturation = options.type ?? 'totale';
  const numerosAcomptes = liees.acomptes.map((f) => f.number);
  if (type === 'totale' && liees.acomptes.length > 0) {
    type = 'solde';
    avertissements.push(
      `Un acompte a déjà été facturé (${numerosAcomptes.join(', ')}) : une facture de solde est émise à la place de la facture totale.`,
    );
  }
  if (type === 'solde' && liees.acomptes.length === 0) {
    refus(`Aucune facture d'acompte n'a été émise pour le devis ${nd} : émettez une facture totale.`);
  }

  const emission = rempli(options.dateEmission) ? options.dateEmission : todayIso();
  const echeance = rempli(options.echeance) ? options.echeance : addDaysIso(emission, 30);
  for (const e of [
    validerDate(emission, "La date d'émission", { required: true }),
    validerDate(echeance, "L'échéance de paiement", { required: true }),
    validerOrdreDates(emission, echeance, "L'échéance ne peut pas précéder la date d'émission."),
    type !== 'acompte' && rempli(options.datePrestation) ? validerDate(options.datePrestation, 'La date de la prestation / livraison') : undefined,
  ]) {
    if (e) refus(e);
  }

  const profil = profilCourant();
  const champs: Partial<InvoiceRecord> = {
    client: devis.client,
    client_code: devis.client_code,
    contact: devis.contact,
    client_address: devis.client_address,
    notes: devis.notes,
    conditions: mentionConditionsPaiement(profil, echeance),
    status: 'issued',
    issued_at: emission,
    due_at: echeance,
    quote_id: devis.id,
  };
  if (type === 'acompte') {
    const brut = Number(options.montantAcompteHt);
    const h = Number.isFinite(brut) ? auCentime(brut) : NaN;
    if (!(h > 0)) refus("Indiquez le montant HT de l'acompte (supérieur à 0).");
    const reste = auCentime(nombre(devis.total_ht) - liees.acompteHt);
    if (h >= reste - 0.004) {
      const autre = liees.acomptes.length > 0 ? 'la facture de solde' : 'une facture totale';
      refus(`L'acompte (${montantFr(h)} €) atteint ou dépasse ce qui reste à facturer (${montantFr(reste)} € HT) : émettez plutôt ${autre}.`);
    }
    Object.assign(champs, {
      items: lignesAcompte(devis, h),
      subject: `Acompte sur ${texte(devis.subject)}`,
      total_ht: h,
      nature_op: natureOperation(devis.items, profil),
      is_acompte: true,
    });
  } else {
    champs.items = lignes(devis.items).map((l) => ({ ...l, total: auCentime(montantLigne(l)) }));
    champs.total_ht = devis.total_ht;
    if (rempli(options.datePrestation)) champs.service_date = options.datePrestation;
    champs.subject = type === 'solde' ? `Solde — ${texte(devis.subject)}` : devis.subject;
    if (type === 'solde') {
      champs.acompte_deposit = liees.acompteHt;
      champs.acompte_deposit_ttc = auCentime(liees.acomptes.reduce((s, f) => s + montantsFacture(f, profil).ttc, 0));
      champs.acompte_refs = numerosAcomptes;
    }
  }
  const encaissement = options.encaissement;
  if (encaissement) avertissements.push(...preverifierEncaissement({ ...champs, profile_id: devis.profile_id }, encaissement));

  // A refused write anywhere takes the whole invoicing back; any other
  // failure after the invoice is issued leaves it issued, with a warning.
  return toutOuRien([P_FACTURES(), P_COMPTEURS(), P_DEVIS(), P_RECETTES()], (etape) => {
    const facture = etape(() => useInvoicesStore.getState().add(champs));
    const suivant = (action: () => void, phrase: (m: string) => string) => {
      try {
        action();
      } catch (erreur) {
        if (erreur instanceof ErreurStockage) throw erreur;
        avertissements.push(phrase(messageDe(erreur)));
      }
    };
    suivant(
      () => {
        const acompte = facturesDuDevis(devis, documents()).acompteHt;
        etape(() => useQuotesStore.getState().update(quoteId, { status: type === 'acompte' ? 'accepted' : 'converted', acompte_received: acompte }));
      },
      () => `La facture ${facture.number} est émise, mais le statut du devis n'a pas pu être mis à jour.`,
    );
    let resultat: ResultatEncaissement | undefined;
    if (encaissement) {
      suivant(
        () => {
          resultat = enregistrerEncaissement(facture.id, encaissement);
          avertissements.push(...resultat.avertissements.filter((a) => !avertissements.includes(a)));
        },
        (m) => `La facture ${facture.number} est émise, mais son paiement n'a pas été enregistré : ${m}`,
      );
    }
    const r: ResultatFacturation = { facture: relire(facture.id), type, avertissements };
    if (resultat) r.encaissement = resultat;
    return r;
  });
}

