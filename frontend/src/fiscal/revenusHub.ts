// The revenue hub's figures: cash received by day and tax category (paid
// invoices split by their lines, receipts entered without invoice), the
// year's franchise tracking, the monthly chart and the revenue CSV.
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { ProfileRecord } from '../core/profiles/profil';
import { validerDate, validerMontant, validerTexte } from '../core/format/validation';
import { invoiceRevenueHt } from '../domaine/gestion/revenus';
import { taxActivityOfProfile, type ChiffreAnnee, type TaxActivity } from '../domaine/gestion/statut';
import { taxActivityOfActivity, type ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import type { RevenueRecord } from '../domaine/gestion/stores';
import { isoDateOf, lineAmount, lineTaxActivity, revenueDate } from './datesDocuments';
import { parseMontantStrict } from './montantStrict';

export const ACTIVITE_SUPPRIMEE = '__activite_supprimee__';
export const LIBELLE_ACTIVITE_SUPPRIMEE = 'Activité supprimée';

export const MOIS_COURTS = ['Jan', 'Fév', 'Mar', 'Avr', 'Mai', 'Jun', 'Jul', 'Aoû', 'Sep', 'Oct', 'Nov', 'Déc'] as const;

export function libelleMois(mois: string | undefined): string {
  if (!mois || !/^\d{4}-\d{2}/.test(mois)) return '—';
  const m = Number(mois.slice(5, 7));
  return (MOIS_COURTS[m - 1] ?? '—') + ' ' + mois.slice(0, 4);
}

export const MODES_REGLEMENT_REVENU: [string, string][] = [
  ['virement', 'Virement'],
  ['cb', 'Carte bancaire'],
  ['plateforme', 'Plateforme / marketplace'],
  ['cheque', 'Chèque'],
  ['espèces', 'Espèces'],
  ['prélèvement', 'Prélèvement'],
];

export interface CashReceipt {
  date: string;
  montant: number;
  categorie: TaxActivity;
  source: 'facture' | 'revenu';
  ref?: string;
}

type ProfilHub = Partial<ProfileRecord> & { id: string };
type Facture = Pick<InvoiceRecord, 'profile_id' | 'status' | 'paid_at' | 'number' | 'items' | 'total_ht' | 'acompte_deposit' | 'doc_type' | 'nature_op'>;

export function cashReceipts(
  profil: ProfilHub,
  factures: readonly Facture[],
  revenus: readonly RevenueRecord[],
  activites: readonly ActivityRecord[],
  debut: string,
  fin: string,
): CashReceipt[] {
  const activiteProfil = taxActivityOfProfile(profil);
  const deFactures: CashReceipt[] = [];
  for (const f of factures) {
    if (f.profile_id !== profil.id || f.status !== 'paid') continue;
    const jour = isoDateOf(f.paid_at);
    if (!jour || jour < debut || jour > fin) continue;
    const net = invoiceRevenueHt(f);
    const lignes = Array.isArray(f.items) ? f.items : [];
    const poids = lignes.reduce((s, l) => s + Math.abs(lineAmount(l)), 0);
    if (poids > 0) {
      for (const l of lignes) {
        const part = (net * Math.abs(lineAmount(l))) / poids;
        if (part !== 0) deFactures.push({ date: jour, montant: part, categorie: lineTaxActivity(l, f, activiteProfil), source: 'facture', ref: f.number });
      }
    } else if (net !== 0) {
      deFactures.push({ date: jour, montant: net, categorie: activiteProfil, source: 'facture', ref: f.number });
    }
  }
  const parId = new Map(activites.map((a) => [a.id, a]));
  const deRevenus: CashReceipt[] = [];
  for (const r of revenus) {
    if (r.profile_id !== profil.id || r.source_doc) continue;
    const jour = revenueDate(r);
    if (jour < debut || jour > fin) continue;
    deRevenus.push({ date: jour, montant: Number(r.amount) || 0, categorie: taxActivityOfActivity(parId.get(r.activity_id), profil), source: 'revenu' });
  }
  // Stable sort: on equal days, invoices (listed first) stay first.
  return [...deFactures, ...deRevenus].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

export interface FranchiseTracking {
  caN: ChiffreAnnee;
  caN1: ChiffreAnnee | null;
  dateDepassementMajore: string | null;
}

const totaux = (recus: readonly CashReceipt[]): ChiffreAnnee => {
  let total = 0;
  let services = 0;
  for (const r of recus) {
    total += r.montant;
    if (r.categorie !== 'bic-ventes') services += r.montant;
  }
  return { total, services };
};

export function franchiseTracking(
  profil: ProfilHub,
  factures: readonly Facture[],
  revenus: readonly RevenueRecord[],
  activites: readonly ActivityRecord[],
  annee: number,
  seuils: { global: number; services: number },
): FranchiseTracking {
  const n = cashReceipts(profil, factures, revenus, activites, `${annee}-01-01`, `${annee}-12-31`);
  const n1 = cashReceipts(profil, factures, revenus, activites, `${annee - 1}-01-01`, `${annee - 1}-12-31`);
  let total = 0;
  let services = 0;
  let date: string | null = null;
  for (const r of n) {
    total += r.montant;
    if (r.categorie !== 'bic-ventes') services += r.montant;
    if (total > seuils.global || services > seuils.services) {
      date = r.date;
      break;
    }
  }
  return { caN: totaux(n), caN1: n1.length > 0 ? totaux(n1) : null, dateDepassementMajore: date };
}

// ---- Screen

export type VueHub = 'year' | 'all' | 'quarter';

export function trimestreDe(date: Date): number {
  return Math.floor(date.getMonth() / 3) + 1;
}

export function cleActivite(r: Pick<RevenueRecord, 'activity_id'>, ids: ReadonlySet<string>): string {
  return ids.has(r.activity_id) ? r.activity_id : ACTIVITE_SUPPRIMEE;
}

export function filtrerRevenus(
  entrees: readonly RevenueRecord[],
  vue: VueHub,
  annee: number,
  trimestre: number,
  filtre: string,
  ids: ReadonlySet<string>,
): RevenueRecord[] {
  return entrees.filter((r) => {
    const mois = typeof r.month === 'string' ? r.month : '';
    if (vue === 'year' && !mois.startsWith(String(annee))) return false;
    if (vue === 'quarter') {
      if (!mois.startsWith(annee + '-')) return false;
      if (Math.floor((Number(mois.slice(5, 7)) - 1) / 3) + 1 !== trimestre) return false;
    }
    return filtre === 'all' || cleActivite(r, ids) === filtre;
  });
}

/** Bars of the monthly chart; months not yet elapsed are faded. */
export function barresMensuelles(
  entrees: readonly RevenueRecord[],
  vue: VueHub,
  annee: number,
  trimestre: number,
  aujourdhui: Date,
  cumule: boolean,
): { label: string; value: number; faded: boolean }[] {
  const anneeCourante = aujourdhui.getFullYear();
  let mois: number[];
  if (vue === 'quarter') mois = [0, 1, 2].map((i) => (trimestre - 1) * 3 + i);
  else if (annee === anneeCourante) mois = Array.from({ length: aujourdhui.getMonth() + 1 }, (_, i) => i);
  else mois = Array.from({ length: 12 }, (_, i) => i);
  const dernier = annee < anneeCourante ? 11 : annee > anneeCourante ? -1 : aujourdhui.getMonth();
  const parMois = new Map<string, number>();
  for (const r of entrees) parMois.set(r.month, (parMois.get(r.month) ?? 0) + (Number(r.amount) || 0));
  let cumul = 0;
  return mois.map((m) => {
    const v = parMois.get(`${annee}-${String(m + 1).padStart(2, '0')}`) ?? 0;
    cumul += v;
    return { label: MOIS_COURTS[m], value: cumule ? cumul : v, faded: m > dernier };
  });
}

const cellule = (v: unknown) => '"' + String(v ?? '').replace(/"/g, '""') + '"';

export function csvRevenus(entrees: readonly RevenueRecord[], activites: readonly ActivityRecord[]): string {
  const noms = new Map(activites.map((a) => [a.id, a.name]));
  const lignes = [['Date', 'Mois', 'Activité', 'Montant (€)', 'Mode de règlement', 'Notes', 'Document source']];
  for (const r of entrees) {
    lignes.push([
      r.date ?? '',
      r.month ?? '',
      noms.get(r.activity_id) ?? LIBELLE_ACTIVITE_SUPPRIMEE,
      (Number(r.amount) || 0).toFixed(2).replace('.', ','),
      r.payment_mode ?? '',
      r.notes ?? '',
      r.source_doc ?? '',
    ]);
  }
  return '\uFEFF' + lignes.map((l) => l.map(cellule).join(';')).join('\r\n');
}

/** The profile name as file names carry it. */
export function nomFichierProfil(nom: string): string {
  return String(nom ?? '').toLowerCase().replace(/\s+/g, '-');
}

export interface SaisieRevenu {
  activity_id: string;
  date: string;
  montant: string;
  payment_mode: string;
  notes: string;
}

export const MONTANT_MAX_REVENU = 10_000_000;

/** The revenue entry the form writes, or the first refusal's sentence. */
export function validerSaisieRevenu(
  s: SaisieRevenu,
  aDesActivites: boolean,
): { ok: true; champs: Pick<RevenueRecord, 'activity_id' | 'amount' | 'month' | 'date' | 'payment_mode' | 'notes'> } | { ok: false; erreur: string } {
  if (!s.activity_id) {
    return { ok: false, erreur: aDesActivites ? 'Choisissez la source (activité) de ce revenu.' : "Créez d'abord une activité dans Paramètres → Profils & activités." };
  }
  const date = validerDate(s.date, "La date d'encaissement", { required: true });
  if (date) return { ok: false, erreur: date };
  const n = parseMontantStrict(s.montant);
  if (n === undefined) return { ok: false, erreur: "Le montant n'est pas lisible (ex. 1 234,56)." };
  const m = validerMontant(n, 'Le montant encaissé', { max: MONTANT_MAX_REVENU });
  if (!m.ok) return { ok: false, erreur: m.error as string };
  const notes = validerTexte(s.notes, 'Les notes', 300);
  if (notes) return { ok: false, erreur: notes };
  const t = s.notes.trim();
  return {
    ok: true,
    champs: { activity_id: s.activity_id, amount: n, month: s.date.slice(0, 7), date: s.date, payment_mode: s.payment_mode, ...(t ? { notes: t } : {}) },
  };
}
