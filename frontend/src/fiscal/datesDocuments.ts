// Dates and lines of invoices, credit notes and revenue entries as the tax
// screens read them. Older records may hold a full ISO instant where a
// "YYYY-MM-DD" day is expected; both read as a local day.
import { dateLocale, toIsoDate } from '../core/format/dates';
import type { TaxActivity } from '../domaine/gestion/statut';

const JOUR = /^(\d{4})-(\d{2})-(\d{2})$/;

export function parseDateText(texte: unknown): Date | undefined {
  if (typeof texte !== 'string' || texte === '') return undefined;
  const m = JOUR.exec(texte);
  const d = m ? dateLocale(Number(m[1]), Number(m[2]), Number(m[3])) : new Date(texte);
  return Number.isNaN(d.getTime()) ? undefined : d;
}

export function isoDateOf(texte: unknown): string | undefined {
  const d = parseDateText(texte);
  return d ? toIsoDate(d) : undefined;
}

/** Start and end are days; the end counts whole. */
export function dateInPeriod(texte: unknown, debut: Date | string, fin: Date | string): boolean {
  const d = parseDateText(texte);
  if (!d) return false;
  const a = typeof debut === 'string' ? parseDateText(debut) : debut;
  const b0 = typeof fin === 'string' ? parseDateText(fin) : fin;
  if (!a || !b0) return false;
  const b = new Date(b0.getTime());
  b.setHours(23, 59, 59, 999);
  return d.getTime() >= a.getTime() && d.getTime() <= b.getTime();
}

export function dateInYear(texte: unknown, annee: number): boolean {
  const d = parseDateText(texte);
  return d !== undefined && d.getFullYear() === annee;
}

export function revenueDate(entree: { date?: unknown; month?: unknown }): string {
  if (typeof entree.date === 'string' && JOUR.test(entree.date)) return entree.date;
  return String(entree.month ?? '') + '-15';
}

export interface LigneMontant {
  total?: unknown;
  qty?: unknown;
  unit_price?: unknown;
  category?: unknown;
}

export function lineAmount(ligne: LigneMontant): number {
  if (ligne.total !== undefined && ligne.total !== null && ligne.total !== '') return Number(ligne.total) || 0;
  return (Number(ligne.qty) || 0) * (Number(ligne.unit_price) || 0);
}

const CATEGORIES_SERVICES = new Set(['main-oeuvre', 'prestation', 'sous-traitance']);

export function lineTaxActivity(ligne: LigneMontant, facture: { nature_op?: unknown }, activiteProfil: TaxActivity): TaxActivity {
  const c = typeof ligne.category === 'string' ? ligne.category : '';
  if (c === 'marchandise') return 'bic-ventes';
  const sansCategorie = c === '' || c === 'autre';
  if (CATEGORIES_SERVICES.has(c) || (sansCategorie && facture.nature_op === 'services')) {
    return activiteProfil === 'bic-ventes' ? 'bic-services' : activiteProfil;
  }
  if (sansCategorie && facture.nature_op === 'biens') return 'bic-ventes';
  return activiteProfil;
}
