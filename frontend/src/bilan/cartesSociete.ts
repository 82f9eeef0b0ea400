// Figures of the company year-end cards.
import type { ExpenseRecord } from '../domaine/gestion/stores';
import { auCentimeAffiche, ecartAffiche } from '../fiscal/centimes';

export const CATEGORIES_DAS2 = new Set(['honoraires_compta', 'honoraires_avocat', 'honoraires_autre', 'sous_traitance']);
export const SEUIL_DAS2 = 1200;
export const TAUX_PFU = 0.314;

export interface LigneDas2 {
  beneficiaire: string;
  total: number;
  aDeclarer: boolean;
}

/** Fees of the year by vendor, exactly as typed; declared above 1,200 € HT. */
export function lignesDas2(depenses: readonly Pick<ExpenseRecord, 'category' | 'vendor' | 'amount_ht'>[]): LigneDas2[] {
  const parVendeur = new Map<string, number>();
  for (const d of depenses) {
    if (!CATEGORIES_DAS2.has(String(d.category))) continue;
    const v = String(d.vendor ?? '');
    parVendeur.set(v, (parVendeur.get(v) ?? 0) + (Number(d.amount_ht) || 0));
  }
  return [...parVendeur]
    .map(([beneficiaire, total]) => ({ beneficiaire, total, aDeclarer: total > SEUIL_DAS2 + 1e-9 }))
    .sort((a, b) => b.total - a.total);
}

/** Each figure to the cent as shown; the net and the reserve are what remains of them. */
export function dividendes(distribuable: number, partPct: number) {
  const brut = auCentimeAffiche(distribuable * (partPct / 100));
  const pfu = auCentimeAffiche(brut * TAUX_PFU);
  return { brut, pfu, net: ecartAffiche(brut, pfu), reserve: ecartAffiche(distribuable, brut) };
}

export interface AssocieSaisi {
  name: string;
  parts: number;
}

/** A share typed as text that is not a number is 0; bounded to 0…100. */
export function partSaisie(texte: string): number {
  const n = Number.parseInt(texte, 10);
  if (!Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, n));
}

export function associesDuProfil(v: unknown): AssocieSaisi[] {
  if (!Array.isArray(v)) return [];
  return v.map((a: { name?: unknown; parts?: unknown }) => ({ name: typeof a?.name === 'string' ? a.name : '', parts: Number(a?.parts) || 0 }));
}

export const unique = (forme: unknown) => forme === 'eurl' || forme === 'sasu';
