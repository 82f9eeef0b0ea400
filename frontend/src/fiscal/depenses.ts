// Expenses: what each one costs the profile, the mileage allowance, the
// screen's filters, totals, export and the checks of the entry dialog.

import { validerDate, validerMontant, validerTexte } from '../core/format/validation';
import { EXPENSE_CATEGORY_LABEL, type ExpenseRecord } from '../domaine/gestion/stores';
import { parseMontantStrict } from './montantStrict';
import { formatDecimales } from '../core/format/format';
import { deCentimes, enCentimes } from './centimes';

type CoutDepense = Pick<ExpenseRecord, 'amount_ht' | 'amount_ttc' | 'vat_amount'>;

/** HT when the profile recovers VAT, else what was paid. */
export function expenseCost(depense: CoutDepense, recupereTva: boolean): number {
  const ht = Number(depense.amount_ht) || 0;
  if (recupereTva) return ht;
  const ttc = Number(depense.amount_ttc);
  if (Number.isFinite(ttc) && ttc > 0) return ttc;
  return ht + (Number(depense.vat_amount) || 0);
}

export function libelleCategorie(cle: string): string {
  return (EXPENSE_CATEGORY_LABEL as Record<string, string>)[cle] ?? cle;
}

// ---- Mileage allowance

export const LIBELLE_BAREME_KILOMETRIQUE = 'barème fiscal 2024, reconduit en 2025 et 2026';

export interface TrancheBareme {
  /** Highest horsepower the row serves. */
  cvMax: number;
  libelle: string;
  a: number;
  b: number;
  c: number;
  e: number;
}

/** Scale by year of use; a year not listed takes the latest one before it. */
export const BAREME_KILOMETRIQUE: Record<number, TrancheBareme[]> = (() => {
  const bareme2024: TrancheBareme[] = [
    { cvMax: 3, libelle: '3 CV et moins', a: 0.529, b: 0.316, c: 1065, e: 0.37 },
    { cvMax: 4, libelle: '4 CV', a: 0.606, b: 0.34, c: 1330, e: 0.407 },
    { cvMax: 5, libelle: '5 CV', a: 0.636, b: 0.357, c: 1395, e: 0.427 },
    { cvMax: 6, libelle: '6 CV', a: 0.665, b: 0.374, c: 1457, e: 0.447 },
    { cvMax: 99, libelle: '7 CV et plus', a: 0.697, b: 0.394, c: 1515, e: 0.47 },
  ];
  return { 2024: bareme2024, 2025: bareme2024, 2026: bareme2024 };
})();

export function baremeDeLAnnee(annee: number): TrancheBareme[] {
  const annees = Object.keys(BAREME_KILOMETRIQUE).map(Number).sort((x, y) => x - y);
  const retenue = [...annees].reverse().find((a) => a <= annee) ?? annees[0];
  return BAREME_KILOMETRIQUE[retenue];
}

const arrondiCentime = (n: number) => Math.round((n + Number.EPSILON) * 100) / 100;
const nombreFr = (n: number) => new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 3 }).format(n);

export function indemniteKilometrique(
  km: number,
  cv: number,
  electrique: boolean,
  annee = 2026,
): { montant: number; formule: string } {
  const bareme = baremeDeLAnnee(annee);
  const t = bareme.find((r) => cv <= r.cvMax) ?? bareme[bareme.length - 1];
  const d = Number.isFinite(km) && km > 0 ? km : 0;
  let brut: number;
  let formule: string;
  if (d <= 5000) {
    brut = d * t.a;
    formule = `${nombreFr(d)} km × ${nombreFr(t.a)}`;
  } else if (d <= 20000) {
    brut = d * t.b + t.c;
    formule = `${nombreFr(d)} km × ${nombreFr(t.b)} + ${nombreFr(t.c)} €`;
  } else {
    brut = d * t.e;
    formule = `${nombreFr(d)} km × ${nombreFr(t.e)}`;
  }
  if (electrique) {
    brut *= 1.2;
    formule += ' × 1,2 (électrique)';
  }
  return { montant: arrondiCentime(brut), formule };
}

// ---- Screen

/** Accent-free, lower-case, single-spaced text for searching. */
export function normaliserRecherche(texte: unknown): string {
  return String(texte ?? '')
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/\s+/g, ' ')
    .trim();
}

export type PeriodeDepenses = { mode: 'mois'; mois: string } | { mode: 'annee'; annee: number } | { mode: 'tout' };

export function filtrerDepenses(depenses: readonly ExpenseRecord[], periode: PeriodeDepenses, recherche: string): ExpenseRecord[] {
  const q = normaliserRecherche(recherche);
  const prefixe = periode.mode === 'mois' ? periode.mois : periode.mode === 'annee' ? String(periode.annee) : '';
  const gardees = depenses.filter((d) => {
    if (prefixe && !(typeof d.date === 'string' && d.date.startsWith(prefixe))) return false;
    if (!q) return true;
    return (
      normaliserRecherche(d.vendor).includes(q) ||
      normaliserRecherche(d.notes).includes(q) ||
      normaliserRecherche(libelleCategorie(String(d.category))).includes(q)
    );
  });
  return gardees.sort((x, y) => (x.date < y.date ? 1 : x.date > y.date ? -1 : 0));
}

export interface TotauxDepenses {
  total: number;
  tva: number;
  ttc: number;
  parCategorie: { categorie: string; montant: number }[];
}

export function totauxDepenses(depenses: readonly ExpenseRecord[], recupereTva: boolean): TotauxDepenses {
  let total = 0;
  let tva = 0;
  let ttc = 0;
  const cat = new Map<string, number>();
  // In whole cents: each total is the sum of the amounts the list shows.
  for (const d of depenses) {
    const cout = enCentimes(expenseCost(d, recupereTva));
    total += cout;
    tva += enCentimes(Number(d.vat_amount) || 0);
    ttc += enCentimes(expenseCost(d, false));
    cat.set(String(d.category), (cat.get(String(d.category)) ?? 0) + cout);
  }
  const parCategorie = [...cat.entries()].map(([categorie, c]) => ({ categorie, montant: deCentimes(c) })).sort((a, b) => b.montant - a.montant);
  return { total: deCentimes(total), tva: deCentimes(tva), ttc: deCentimes(ttc), parCategorie };
}

/** Two decimals, decimal comma, no grouping: the export's and the fields' form. */
export function montantSaisie(n: number | undefined): string {
  if (n === undefined || n === null || !Number.isFinite(Number(n))) return '';
  return Number(n).toFixed(2).replace('.', ',');
}

/** Two decimals in the French format with grouping; a half cent goes up as the totals count it (10,005 → 10,01). */
export function montantFr(n: number): string {
  return formatDecimales(deCentimes(enCentimes(n)));
}

const cellule = (v: unknown) => '"' + String(v ?? '').replace(/"/g, '""') + '"';

export function csvDepenses(depenses: readonly ExpenseRecord[], recupereTva: boolean): string {
  const lignes = [['Date', 'Fournisseur', 'Catégorie', 'Montant HT', 'TVA', 'Montant TTC', 'Coût retenu', 'Notes']];
  for (const d of depenses) {
    lignes.push([
      d.date,
      d.vendor,
      libelleCategorie(String(d.category)),
      montantSaisie(d.amount_ht),
      montantSaisie(d.vat_amount),
      montantSaisie(d.amount_ttc),
      montantSaisie(expenseCost(d, recupereTva)),
      d.notes ?? '',
    ]);
  }
  return '\uFEFF' + lignes.map((l) => l.map(cellule).join(';')).join('\r\n');
}

// ---- Entry dialog

export interface SaisieDepense {
  date: string;
  vendor: string;
  category: string;
  ht: string;
  tva: string;
  ttc: string;
  notes: string;
  payment_method: string;
}

export type ChampsDepense = Pick<ExpenseRecord, 'date' | 'vendor' | 'category' | 'amount_ht' | 'amount_ttc' | 'vat_amount' | 'notes' | 'payment_method'>;

export const MONTANT_MAX_DEPENSE = 1_000_000;

const ILLISIBLE = " n'est pas un montant lisible (ex. 1 234,56).";
const vide = (t: string) => t.trim() === '';

/** The record the dialog writes, or the first refusal's sentence. */
export function validerSaisieDepense(s: SaisieDepense, recupereTva: boolean): { ok: true; champs: ChampsDepense } | { ok: false; erreur: string } {
  const refus = (erreur: string) => ({ ok: false as const, erreur });
  const texte =
    validerTexte(s.vendor, 'Le fournisseur', 120, { required: true }) ??
    validerTexte(s.notes, 'Les notes', 500) ??
    validerDate(s.date, 'La date de la dépense', { required: true });
  if (texte) return refus(texte);
  let ht: number;
  let tva: number | undefined;
  let ttc: number;
  if (recupereTva) {
    const h = parseMontantStrict(s.ht);
    if (h === undefined) return refus('Le montant HT' + ILLISIBLE);
    const vh = validerMontant(h, 'Le montant HT', { max: MONTANT_MAX_DEPENSE });
    if (!vh.ok) return refus(vh.error as string);
    ht = h;
    let v: number | undefined;
    let t: number | undefined;
    if (!vide(s.tva)) {
      v = parseMontantStrict(s.tva);
      if (v === undefined) return refus('La TVA' + ILLISIBLE);
      const r = validerMontant(v, 'La TVA', { max: MONTANT_MAX_DEPENSE, allowZero: true });
      if (!r.ok) return refus(r.error as string);
    }
    if (!vide(s.ttc)) {
      t = parseMontantStrict(s.ttc);
      if (t === undefined) return refus('Le montant TTC' + ILLISIBLE);
      const r = validerMontant(t, 'Le montant TTC', { max: MONTANT_MAX_DEPENSE, allowZero: true });
      if (!r.ok) return refus(r.error as string);
    }
    const deux = v !== undefined && t !== undefined;
    if (t === undefined) t = ht + (v ?? 0);
    if (v === undefined) v = Math.max(0, t - ht);
    if (t < ht) return refus('Le montant TTC ne peut pas être inférieur au montant HT.');
    if (deux && Math.abs(ht + v - t) > 0.02) {
      return refus(`Montants incohérents : ${montantFr(ht)} € HT + ${montantFr(v)} € de TVA ≠ ${montantFr(t)} € TTC.`);
    }
    tva = arrondiCentime(v);
    ttc = arrondiCentime(t);
  } else {
    const source = vide(s.ttc) ? s.ht : s.ttc;
    const m = parseMontantStrict(source);
    if (m === undefined) return refus('Renseignez le montant payé (ex. 1 234,56).');
    const r = validerMontant(m, 'Le montant payé', { max: MONTANT_MAX_DEPENSE });
    if (!r.ok) return refus(r.error as string);
    ht = m;
    ttc = m;
    tva = undefined;
  }
  const notes = s.notes.trim();
  return {
    ok: true,
    champs: {
      date: s.date,
      vendor: s.vendor.trim(),
      category: s.category,
      amount_ht: ht,
      amount_ttc: ttc,
      vat_amount: tva,
      notes: notes === '' ? undefined : notes,
      payment_method: s.payment_method,
    },
  };
}

/** VAT quick button: VAT and TTC for a rate in percent, or nothing without a readable HT. */
export function tvaRapide(htTexte: string, taux: number): { tva: string; ttc: string } | undefined {
  const ht = parseMontantStrict(htTexte);
  if (ht === undefined) return undefined;
  const tva = Math.round(ht * taux) / 100;
  return { tva: montantSaisie(tva), ttc: montantSaisie(ht + tva) };
}

export function saisieInitiale(depense: ExpenseRecord | undefined, recupereTva: boolean, aujourdhui: string): SaisieDepense {
  if (!depense) {
    return { date: aujourdhui, vendor: '', category: 'autre', ht: '', tva: '', ttc: '', notes: '', payment_method: 'cb' };
  }
  const texteNombre = (n: unknown) => (n === undefined || n === null || !Number.isFinite(Number(n)) ? '' : String(n));
  return {
    date: depense.date || aujourdhui,
    vendor: String(depense.vendor ?? ''),
    category: String(depense.category || 'autre'),
    ht: texteNombre(depense.amount_ht),
    tva: texteNombre(depense.vat_amount),
    ttc: recupereTva ? texteNombre(depense.amount_ttc) : texteNombre(expenseCost(depense, false)),
    notes: String(depense.notes ?? ''),
    payment_method: String(depense.payment_method || 'cb'),
  };
}

