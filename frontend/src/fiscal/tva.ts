// The VAT position of a period: collected by due-date rule, deductible from
// expenses, and the balance to copy onto the return. Each invoice's VAT is
// taken rate by rate to the cent, as the invoice states it, and every figure
// is a sum of whole cents: a year is the sum of its quarters as shown.
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { ProfileRecord } from '../core/profiles/profil';
import type { ExpenseRecord, RevenueRecord } from '../domaine/gestion/stores';
import { dateInPeriod, lineAmount, lineTaxActivity, revenueDate } from './datesDocuments';
import { taxActivityOfProfile } from '../domaine/gestion/statut';
import { deCentimes, enCentimes } from './centimes';

export interface VatBucket {
  base: number;
  tva: number;
}

export interface VatSummary {
  byRate: Map<number, VatBucket>;
  collected: number;
  deductible: number;
  net: number;
  horsFactures: number;
  emisesEnFranchise: number;
}

type FactureTva = Pick<InvoiceRecord, 'profile_id' | 'status' | 'doc_type' | 'items' | 'acompte_deposit' | 'tva_emission' | 'nature_op' | 'service_date' | 'issued_at' | 'paid_at'>;
type DepenseTva = Pick<ExpenseRecord, 'profile_id' | 'date' | 'vat_amount'>;
type RevenuTva = Pick<RevenueRecord, 'profile_id' | 'source_doc' | 'date' | 'month' | 'amount'>;

export interface OptionsTva {
  profile?: Partial<ProfileRecord> | null;
  revenue?: readonly RevenuTva[];
}

const nombre = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export function vatSummary(
  factures: readonly FactureTva[],
  depenses: readonly DepenseTva[],
  idProfil: string,
  debut: Date,
  fin: Date,
  tauxParDefaut: number,
  options: OptionsTva = {},
): VatSummary {
  const profil = options.profile ?? {};
  const activite = taxActivityOfProfile(profil);
  const debits = profil.tva_option_debits === true;
  let emisesEnFranchise = 0;

  // Bucket sums in cents.
  const parTaux = new Map<number, { base: number; tva: number }>();
  for (const f of factures) {
    if (f.profile_id !== idProfil || f.status === 'draft') continue;
    const lignes = Array.isArray(f.items) ? f.items : [];
    const snap = f.tva_emission;
    const somme = lignes.reduce((s, l) => s + lineAmount(l), 0);
    const acompte = Number(f.acompte_deposit) || 0;
    const ratio = somme > 0 && acompte ? Math.max(0, somme - acompte) / somme : 1;
    const avoir = f.doc_type === 'avoir';
    let franchise = false;
    // The invoice's lines by rate and due date: the lines of one rate falling
    // on one day are rounded together, as on the invoice.
    const groupes = new Map<string, { taux: number; centimes: number }>();
    for (const l of lignes) {
      const date = lineTaxActivity(l, f, activite) === 'bic-ventes' ? f.service_date || f.issued_at : debits ? f.issued_at : f.status === 'paid' ? f.paid_at : undefined;
      if (!dateInPeriod(date, debut, fin)) continue;
      if (snap && snap.collecte === false) {
        franchise = true;
        continue;
      }
      const taux = nombre(l.tva_rate) ?? nombre(snap?.taux_defaut) ?? tauxParDefaut;
      const c = enCentimes(lineAmount(l));
      const cle = taux + '|' + String(date);
      const g = groupes.get(cle);
      if (g) g.centimes += avoir ? -Math.abs(c) : c;
      else groupes.set(cle, { taux, centimes: avoir ? -Math.abs(c) : c });
    }
    for (const { taux, centimes } of groupes.values()) {
      const base = ratio === 1 ? centimes : enCentimes((centimes * ratio) / 100);
      let b = parTaux.get(taux);
      if (!b) parTaux.set(taux, (b = { base: 0, tva: 0 }));
      b.base += base;
      b.tva += enCentimes((base * taux) / 10000);
    }
    if (franchise) emisesEnFranchise++;
  }

  let deductible = 0;
  for (const d of depenses) if (d.profile_id === idProfil && dateInPeriod(d.date, debut, fin)) deductible += enCentimes(Number(d.vat_amount) || 0);
  let horsFactures = 0;
  for (const r of options.revenue ?? []) {
    if (r.profile_id === idProfil && !r.source_doc && dateInPeriod(revenueDate(r), debut, fin)) horsFactures += enCentimes(Number(r.amount) || 0);
  }
  let collected = 0;
  const byRate = new Map<number, VatBucket>();
  for (const [taux, b] of parTaux) {
    byRate.set(taux, { base: deCentimes(b.base), tva: deCentimes(b.tva) });
    collected += b.tva;
  }
  return {
    byRate,
    collected: deCentimes(collected),
    deductible: deCentimes(deductible),
    net: deCentimes(collected - deductible),
    horsFactures: deCentimes(horsFactures),
    emisesEnFranchise,
  };
}

export type GenrePeriode = 'month' | 'quarter' | 'year';

const MOIS_LONG = new Intl.DateTimeFormat('fr-FR', { month: 'long', year: 'numeric' });

export function vatPeriod(genre: GenrePeriode | string, annee: number, index: number): { start: Date; end: Date; label: string } {
  if (genre === 'month') {
    const start = new Date(annee, index, 1);
    return { start, end: new Date(annee, index + 1, 0), label: MOIS_LONG.format(start) };
  }
  if (genre === 'quarter') {
    return { start: new Date(annee, 3 * index, 1), end: new Date(annee, 3 * index + 3, 0), label: 'T' + (index + 1) + ' ' + annee };
  }
  return { start: new Date(annee, 0, 1), end: new Date(annee, 11, 31), label: 'Année ' + annee };
}
