// The cash-basis result of a calendar year: turnover cashed, expenses,
// depreciation, payroll, corporate tax and the breakdowns by category.
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { ProfileRecord } from '../core/profiles/profil';
import type { AssetRecord, EmployeeRecord, ExpenseRecord, RevenueRecord } from '../domaine/gestion/stores';
import { dateInYear, lineAmount, parseDateText } from './datesDocuments';
import { expenseCost } from './depenses';
import { dotationForYear } from './immobilisations';
import { estimateEmployerCost } from './paie';
import { invoiceRevenueHt } from '../domaine/gestion/revenus';
import { activityProfile } from '../domaine/gestion/statut';
import { auCentimeAffiche, deCentimes, enCentimes, repartirCentimes } from './centimes';

export interface AnnualStatement {
  ca: number;
  directRevenue: number;
  totalCA: number;
  totalExpensesHT: number;
  totalDotation: number;
  masseSalariale: number;
  resultat: number;
  caByCategory: Map<string, number>;
  expensesByCategory: Map<string, number>;
  isAmount: number;
  materielAImmobiliser: number;
  /** The year's paid invoices and credit notes, and its expenses (matched or not). */
  facturesPayees: InvoiceRecord[];
  depenses: ExpenseRecord[];
}

export const IS_SEUIL_TAUX_REDUIT = 42_500;

/** The two brackets of corporate tax, each to the cent as the card shows them. */
export function corporateTaxBrackets(resultat: number): { reduit: number; normal: number } {
  if (!(resultat > 0)) return { reduit: 0, normal: 0 };
  return {
    reduit: auCentimeAffiche(Math.min(resultat, IS_SEUIL_TAUX_REDUIT) * 0.15),
    normal: auCentimeAffiche(Math.max(0, resultat - IS_SEUIL_TAUX_REDUIT) * 0.25),
  };
}

/** 15 % up to 42,500 €, 25 % above; nothing on a loss. The sum of the brackets shown. */
export function corporateTax(resultat: number): number {
  const t = corporateTaxBrackets(resultat);
  return deCentimes(enCentimes(t.reduit) + enCentimes(t.normal));
}

export function monthsEmployed(salarie: Pick<EmployeeRecord, 'hired_at' | 'contract_end'>, annee: number): number {
  const embauche = parseDateText(salarie.hired_at);
  if (!embauche) return 12;
  const fin = parseDateText(salarie.contract_end);
  const debut = embauche.getFullYear() < annee ? new Date(annee, 0, 1) : embauche;
  const dernier = fin && fin.getFullYear() <= annee ? fin : new Date(annee, 11, 31);
  if (debut.getTime() > dernier.getTime() || debut.getFullYear() > annee) return 0;
  const n = dernier.getFullYear() * 12 + dernier.getMonth() - (debut.getFullYear() * 12 + debut.getMonth()) + 1;
  return Math.min(12, Math.max(0, n));
}

export function expensesMatchedToAssets(
  depenses: readonly Pick<ExpenseRecord, 'id' | 'category' | 'amount_ht' | 'date'>[],
  biens: readonly Pick<AssetRecord, 'amount_ht' | 'acquired_at'>[],
): Set<string> {
  const restants = [...biens];
  const ids = new Set<string>();
  for (const d of depenses) {
    if (d.category !== 'materiel') continue;
    const mois = String(d.date ?? '').slice(0, 7);
    const i = restants.findIndex((b) => Math.abs((Number(b.amount_ht) || 0) - (Number(d.amount_ht) || 0)) <= 1 && String(b.acquired_at ?? '').slice(0, 7) === mois);
    if (i < 0) continue;
    restants.splice(i, 1);
    ids.add(d.id);
  }
  return ids;
}

const ajouter = (m: Map<string, number>, cle: string, v: number) => m.set(cle, (m.get(cle) ?? 0) + v);
const enEuros = (m: Map<string, number>) => new Map([...m].map(([k, c]) => [k, deCentimes(c)]));

export function annualStatement(
  profil: Partial<ProfileRecord>,
  factures: readonly InvoiceRecord[],
  depenses: readonly ExpenseRecord[],
  revenus: readonly RevenueRecord[],
  biens: readonly AssetRecord[],
  salaries: readonly EmployeeRecord[],
  annee: number,
): AnnualStatement {
  const id = profil.id;
  const a = String(annee);
  const facturesPayees = factures.filter((f) => f.profile_id === id && f.status === 'paid' && dateInYear(f.paid_at, annee));
  const depensesAnnee = depenses.filter((d) => d.profile_id === id && typeof d.date === 'string' && d.date.startsWith(a));
  const directes = revenus.filter((r) => r.profile_id === id && !r.source_doc && typeof r.month === 'string' && r.month.startsWith(a));
  // Every figure in whole cents, each rounded as it is shown: each total is
  // the sum of the figures it stands for.
  const ca = facturesPayees.reduce((s, f) => s + enCentimes(invoiceRevenueHt(f)), 0);
  const directRevenue = directes.reduce((s, r) => s + enCentimes(Number(r.amount) || 0), 0);
  const ap = activityProfile(profil, annee);
  const biensProfil = biens.filter((b) => b.profile_id === id);
  const apparies = expensesMatchedToAssets(depensesAnnee, biensProfil);
  let totalExpensesHT = 0;
  let materielAImmobiliser = 0;
  const expensesByCategory = new Map<string, number>();
  for (const d of depensesAnnee) {
    if (apparies.has(d.id)) continue;
    const cout = enCentimes(expenseCost(d, ap.recupereTva));
    totalExpensesHT += cout;
    if (d.category === 'materiel') materielAImmobiliser += cout;
    ajouter(expensesByCategory, String(d.category ?? ''), cout);
  }
  const totalDotation = biensProfil.reduce((s, b) => s + enCentimes(dotationForYear(b, annee)), 0);
  const masseSalariale =
    profil.has_employees === true
      ? salaries
          .filter((e) => e.profile_id === id)
          .reduce((s, e) => s + enCentimes(estimateEmployerCost(Number(e.gross_monthly) || 0, e.cadre === true, Number(e.dfs_rate) || 0) * monthsEmployed(e, annee)), 0)
      : 0;
  const totalCA = ca + directRevenue;
  const resultat = totalCA - totalExpensesHT - totalDotation - masseSalariale;
  // Each invoice's turnover (net of its deposits) shared among its lines' categories.
  const caByCategory = new Map<string, number>();
  for (const f of facturesPayees) {
    const parCategorie = new Map<string, number>();
    for (const l of Array.isArray(f.items) ? f.items : []) {
      const c = enCentimes(lineAmount(l));
      ajouter(parCategorie, typeof l.category === 'string' && l.category !== '' ? l.category : 'uncategorized', f.doc_type === 'avoir' ? -Math.abs(c) : c);
    }
    if (parCategorie.size === 0) parCategorie.set('uncategorized', 0);
    const parts = repartirCentimes(enCentimes(invoiceRevenueHt(f)), [...parCategorie.values()]);
    [...parCategorie.keys()].forEach((k, i) => ajouter(caByCategory, k, parts[i]));
  }
  return {
    ca: deCentimes(ca),
    directRevenue: deCentimes(directRevenue),
    totalCA: deCentimes(totalCA),
    totalExpensesHT: deCentimes(totalExpensesHT),
    totalDotation: deCentimes(totalDotation),
    masseSalariale: deCentimes(masseSalariale),
    resultat: deCentimes(resultat),
    caByCategory: enEuros(caByCategory),
    expensesByCategory: enEuros(expensesByCategory),
    isAmount: ap.hasIs ? corporateTax(deCentimes(resultat)) : 0,
    materielAImmobiliser: deCentimes(materielAImmobiliser),
    facturesPayees,
    depenses: depensesAnnee,
  };
}
