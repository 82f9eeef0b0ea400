// Micro-entrepreneur contributions of a period from the revenue records.
// Nothing is rounded here: screens round when they show.
import { dateLocale, daysBetween, jourLocal, versDate } from '../core/format/dates';
import type { ProfileRecord } from '../core/profiles/profil';
import type { InvoiceRecord } from '../domaine/ventes/records';
import { baremeDe } from './baremes';
import { acreWindow, type AcreWindow } from './indications';
import { invoiceRevenueHt } from '../domaine/gestion/revenus';
import { TAX_ACTIVITIES, taxActivityOfProfile, vlActive, type TaxActivity } from '../domaine/gestion/statut';
import type { RevenueRecord } from '../domaine/gestion/stores';
import { indexRecettes, Slots } from '../domaine/gestion/totauxRecettes';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';

export { acreWindow, type AcreWindow };

type Profil = Partial<ProfileRecord> | null | undefined;
/** Local calendar days, both included. */
export interface Periode {
  start: Date | string;
  end: Date | string;
}
export type CaParCategorie = Partial<Record<TaxActivity, number>>;

export interface MicroContributionLine {
  categorie: TaxActivity;
  label: string;
  ca: number;
  taux_social: number;
  taux_cfp: number;
  taux_ir: number;
  taux_global: number;
  social: number;
  cfp: number;
  ir_liberatoire: number;
  total: number;
}

export interface MicroContributions {
  ca: number;
  social: number;
  cfp: number;
  ir_liberatoire: number;
  total: number;
  taux_effectif: number;
  details: MicroContributionLine[];
  acre: AcreWindow | null;
  acre_applique: boolean;
}

const fenetreAcre = (profil: Profil) => acreWindow(profil as { acre?: unknown; date_debut_activite?: unknown } | null | undefined);
const estCategorie = (c: unknown): c is TaxActivity => (TAX_ACTIVITIES as readonly unknown[]).includes(c);
const categorieConnue = (c: string): TaxActivity => (estCategorie(c) ? c : 'bnc-liberal');

/** The rules of a period are those of the year of its first day. */
const anneeDe = (periode: Periode) => versDate(periode.start).getFullYear();

export function microRates(categorie: string, vl: boolean, annee?: number): { social: number; ir: number; label: string } {
  const t = baremeDe(annee).MICRO_RATES[categorieConnue(categorie)];
  return { social: t.social, ir: vl ? t.vl : 0, label: t.label };
}

/** Share of the period covered by the window; months before the start count as covered. */
export function acreShare(fenetre: AcreWindow, periode: Periode): number {
  if (!fenetre.dateConnue || !fenetre.fin) return 1;
  const fin = versDate(fenetre.fin);
  if (Number.isNaN(fin.getTime())) return 1;
  const debut = versDate(periode.start);
  const finPeriode = versDate(periode.end);
  const finCouverte = fin < finPeriode ? fin : finPeriode;
  if (finCouverte < debut) return 0;
  return Math.min(1, (daysBetween(debut, finCouverte) + 1) / (daysBetween(debut, finPeriode) + 1));
}

export function cfpRate(profil: Profil, categorie: string, annee?: number): number {
  const CFP_RATES = baremeDe(annee).CFP_RATES;
  if (categorie === 'bnc-liberal' || categorie === 'liberal-cipav') return CFP_RATES.liberal;
  const registre = profil?.registre_type;
  if (registre === 'rm' || registre === 'rne' || profil?.is_btp === true) return CFP_RATES.artisan;
  if (registre === 'rcs' || categorie === 'bic-ventes') return CFP_RATES.commercant;
  return CFP_RATES.autre;
}

export function socialRateWithAcre(categorie: string, taux: number, fenetre: AcreWindow | null, part: number, annee?: number): number {
  if (!fenetre || !(part > 0)) return taux;
  const reduits = baremeDe(annee).ACRE_REDUCED_RATES[categorieConnue(categorie)];
  const r = fenetre.reduction >= 0.5 ? reduits.avant : reduits.depuis;
  return taux * (1 - part) + r * part;
}

function partAcre(fenetre: AcreWindow | null, periode: Periode): number {
  return fenetre ? acreShare(fenetre, periode) : 0;
}

export function profileMicroRate(profil: Profil, periode: Periode): number {
  const c = taxActivityOfProfile(profil);
  const fenetre = fenetreAcre(profil);
  const annee = anneeDe(periode);
  const t = microRates(c, vlActive(profil), annee);
  return socialRateWithAcre(c, t.social, fenetre, partAcre(fenetre, periode), annee) + cfpRate(profil, c, annee) + t.ir;
}

// Stable sort: equal turnovers keep the category order.
const parCaDecroissant = (lignes: MicroContributionLine[]) => lignes.sort((a, b) => b.ca - a.ca);

function totaux(
  lignes: MicroContributionLine[],
  tauxSiVide: () => number,
  acre: AcreWindow | null,
  acreApplique: boolean,
): MicroContributions {
  let ca = 0, social = 0, cfp = 0, ir = 0, total = 0;
  for (const l of lignes) {
    ca += l.ca;
    social += l.social;
    cfp += l.cfp;
    ir += l.ir_liberatoire;
    total += l.total;
  }
  return {
    ca,
    social,
    cfp,
    ir_liberatoire: ir,
    total,
    taux_effectif: ca !== 0 ? total / ca : tauxSiVide(),
    details: lignes,
    acre,
    acre_applique: acreApplique,
  };
}

/** Contributions of one period taken as a whole. */
export function microContributions(profil: Profil, caParCategorie: CaParCategorie, periode: Periode): MicroContributions {
  const fenetre = fenetreAcre(profil);
  const part = partAcre(fenetre, periode);
  const vl = vlActive(profil);
  const annee = anneeDe(periode);
  const lignes: MicroContributionLine[] = [];
  for (const c of TAX_ACTIVITIES) {
    const ca = Number(caParCategorie[c]) || 0;
    if (ca === 0) continue;
    const t = microRates(c, vl, annee);
    const tauxSocial = socialRateWithAcre(c, t.social, fenetre, part, annee);
    const tauxCfp = cfpRate(profil, c, annee);
    const social = ca * tauxSocial;
    const cfp = ca * tauxCfp;
    const ir = ca * t.ir;
    lignes.push({
      categorie: c,
      label: t.label,
      ca,
      taux_social: tauxSocial,
      taux_cfp: tauxCfp,
      taux_ir: t.ir,
      taux_global: tauxSocial + tauxCfp + t.ir,
      social,
      cfp,
      ir_liberatoire: ir,
      total: social + cfp + ir,
    });
  }
  return totaux(parCaDecroissant(lignes), () => profileMicroRate(profil, periode), fenetre, fenetre !== null && part > 0);
}

/** Only the exact keys count here; aliases go to the profile's category. */
export function revenueTaxActivity(profil: Profil, activite?: Partial<ActivityRecord> | null): TaxActivity {
  const o = activite?.tax_activity_override;
  return estCategorie(o) ? o : taxActivityOfProfile(profil);
}

const estChiffre = (c: number) => c >= 48 && c <= 57;
/** The number of four digits at the start of `t`, else -1. */
function chiffres4(t: string): number {
  let n = 0;
  for (let i = 0; i < 4; i++) {
    const c = t.charCodeAt(i);
    if (!estChiffre(c)) return -1;
    n = n * 10 + c - 48;
  }
  return n;
}

/** Months counted from year 0 ("YYYY-MM" read as the calendar does), or null when its year or month does not read. */
function indexMois(mois: unknown): number | null {
  if (typeof mois !== 'string') return null;
  // "YYYY-MM", the stored form, read without splitting; any other text as below.
  if (mois.length === 7 && mois.charCodeAt(4) === 45) {
    const a = chiffres4(mois);
    const m = (mois.charCodeAt(5) - 48) * 10 + (mois.charCodeAt(6) - 48);
    if (a > 0 && m > 0 && estChiffre(mois.charCodeAt(5)) && estChiffre(mois.charCodeAt(6))) return a * 12 + m - 1;
  }
  const [a, m] = mois.split('-').map(Number);
  if (!a || !m) return null;
  return Math.trunc(a) * 12 + Math.trunc(m) - 1;
}

const quinze = (index: number) => dateLocale(Math.floor(index / 12), (((index % 12) + 12) % 12) + 1, 15);

export function monthInPeriod(mois: string, periode: Periode): boolean {
  const i = indexMois(mois);
  if (i === null) return false;
  const d = quinze(i);
  return d >= versDate(periode.start) && d <= versDate(periode.end);
}

function ajouter(carte: CaParCategorie, c: TaxActivity, montant: number) {
  carte[c] = (carte[c] ?? 0) + montant;
}

/** Month, category and amount of each of the profile's records, in list order. */
interface RecettesClassees {
  readonly n: number;
  /** Slot of the record's month (months counted from year 0 in `moisDesSlots`, each once). */
  readonly slot: Uint32Array;
  readonly moisDesSlots: readonly number[];
  readonly categorie: readonly TaxActivity[];
  readonly montant: Float64Array;
  /** Sums by month and category, added in list order; built on first use. */
  parMois?: Map<number, CaParCategorie>;
}

// The dashboard's cards read the same lists several times a render: with
// years of records, each reading was a pass over all of them. Store lists
// are replaced, never changed in place, so a list, profile and activities
// seen together give the same result again.
const dejaClassees = new WeakMap<
  readonly RevenueRecord[],
  { profil: Profil; activites: readonly ActivityRecord[]; longueur: number; resultat: RecettesClassees }
>();

/** Category and month of each of the profile's records. */
function recettesDuProfil(profil: Profil, recettes: readonly RevenueRecord[], activites: readonly ActivityRecord[]): RecettesClassees {
  const connu = dejaClassees.get(recettes);
  if (connu && connu.profil === profil && connu.activites === activites && connu.longueur === recettes.length) return connu.resultat;
  const parId = new Map(activites.map((a) => [a.id, a]));
  // The profile's own category, unless an activity overrides it: read once.
  let duProfil: TaxActivity | undefined;
  const categorieDe = (activite: ActivityRecord | undefined): TaxActivity => {
    const o = activite?.tax_activity_override;
    if (estCategorie(o)) return o;
    return (duProfil ??= taxActivityOfProfile(profil));
  };
  // The list's records of the profile as arrays: one reading per month and per activity, not per record.
  const c = indexRecettes(recettes, profil?.id as string).compact;
  // Month values that read as the same month share a slot.
  const slots = new Slots<number>();
  const slotDesValeurs = c.valeursMois.map((v) => {
    const m = indexMois(v);
    return m === null ? -1 : slots.de(m);
  });
  const moisDesSlots = slots.valeurs;
  const categories = c.valeursActivites.map((a) => categorieDe(parId.get(a as string)));
  const slot = new Uint32Array(c.n);
  const montant = new Float64Array(c.n);
  const categorie: TaxActivity[] = [];
  let n = 0;
  for (let i = 0; i < c.n; i++) {
    const s = slotDesValeurs[c.moisDe[i]];
    if (s < 0) continue;
    slot[n] = s;
    montant[n] = c.montants[i];
    categorie.push(categories[c.activiteDe[i]]);
    n++;
  }
  const resultat: RecettesClassees = { n, slot, moisDesSlots, categorie, montant };
  dejaClassees.set(recettes, { profil, activites, longueur: recettes.length, resultat });
  return resultat;
}

function sommesParMois(c: RecettesClassees): Map<number, CaParCategorie> {
  if (c.parMois) return c.parMois;
  const cartes: CaParCategorie[] = c.moisDesSlots.map(() => ({}));
  for (let i = 0; i < c.n; i++) ajouter(cartes[c.slot[i]], c.categorie[i], c.montant[i]);
  const parMois = new Map<number, CaParCategorie>();
  c.moisDesSlots.forEach((m, s) => parMois.set(m, cartes[s]));
  return (c.parMois = parMois);
}

export function revenueByTaxActivity(
  profil: Profil,
  recettes: readonly RevenueRecord[],
  activites: readonly ActivityRecord[],
  periode: Periode,
): CaParCategorie {
  const debut = versDate(periode.start);
  const fin = versDate(periode.end);
  const carte: CaParCategorie = {};
  const c = recettesDuProfil(profil, recettes, activites);
  // One test per month, then one look per record.
  const dedans = c.moisDesSlots.map((m) => {
    const d = quinze(m);
    return d >= debut && d <= fin;
  });
  for (let i = 0; i < c.n; i++) if (dedans[c.slot[i]]) ajouter(carte, c.categorie[i], c.montant[i]);
  return carte;
}

const indexDe = (d: Date) => d.getFullYear() * 12 + d.getMonth();

/** Month by month and merged, so that ACRE stops exactly at the month of its end. */
export function microContributionsOverPeriod(
  profil: Profil,
  recettes: readonly RevenueRecord[],
  activites: readonly ActivityRecord[],
  periode: Periode,
): MicroContributions {
  // Grouping by month gives each calendar month what monthInPeriod would.
  const parMois = sommesParMois(recettesDuProfil(profil, recettes, activites));
  const debut = versDate(periode.start);
  const fin = versDate(periode.end);
  const fusion = new Map<TaxActivity, MicroContributionLine>();
  let acreApplique = false;
  for (let mois = dateLocale(debut.getFullYear(), debut.getMonth() + 1, 1); mois <= fin; mois = dateLocale(mois.getFullYear(), mois.getMonth() + 2, 1)) {
    const dernier = dateLocale(mois.getFullYear(), mois.getMonth() + 2, 0);
    const m = microContributions(profil, parMois.get(indexDe(mois)) ?? {}, { start: mois, end: dernier });
    if (m.ca !== 0 && m.acre_applique) acreApplique = true;
    for (const l of m.details) {
      const f = fusion.get(l.categorie);
      if (!f) {
        fusion.set(l.categorie, { ...l });
        continue;
      }
      f.ca += l.ca;
      f.social += l.social;
      f.cfp += l.cfp;
      f.ir_liberatoire += l.ir_liberatoire;
      f.total += l.total;
      if (f.ca !== 0) {
        f.taux_social = f.social / f.ca;
        f.taux_cfp = f.cfp / f.ca;
        f.taux_ir = f.ir_liberatoire / f.ca;
        f.taux_global = f.total / f.ca;
      }
    }
  }
  // The merge keeps the category order of first appearance, then sorts by turnover.
  const lignes = parCaDecroissant(TAX_ACTIVITIES.flatMap((c) => (fusion.has(c) ? [fusion.get(c)!] : [])));
  return totaux(lignes, () => profileMicroRate(profil, periode), fenetreAcre(profil), acreApplique);
}

type FacturePayee = Pick<InvoiceRecord, 'number' | 'status' | 'profile_id' | 'paid_month' | 'paid_at' | 'total_ht' | 'acompte_deposit' | 'doc_type'>;

/** The year's turnover, with paid invoices that produced no revenue record. */
export function annualRevenueByTaxActivity(
  profil: Profil,
  recettes: readonly RevenueRecord[],
  factures: readonly FacturePayee[],
  activites: readonly ActivityRecord[],
  annee: number,
): CaParCategorie {
  const carte = revenueByTaxActivity(profil, recettes, activites, { start: dateLocale(annee, 1, 1), end: dateLocale(annee, 12, 31) });
  const id = profil?.id;
  const dejaComptees = new Set(recettes.filter((r) => r.profile_id === id && r.source_doc).map((r) => r.source_doc));
  const categorie = taxActivityOfProfile(profil);
  for (const f of factures) {
    if (f.profile_id !== id || f.status !== 'paid' || dejaComptees.has(f.number)) continue;
    const mois = f.paid_month || jourLocal(f.paid_at).slice(0, 7);
    if (typeof mois === 'string' && mois.startsWith(String(annee))) ajouter(carte, categorie, invoiceRevenueHt(f));
  }
  return carte;
}

export function sumByTaxActivity(carte: CaParCategorie): number {
  return Object.values(carte).reduce<number>((s, v) => s + (Number(v) || 0), 0);
}
