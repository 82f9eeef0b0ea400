// Rates and ceilings of the year's rules, as plain tables: a new year is a
// change of these figures, not of the engines that read them.
import type { TaxActivity } from './statut';

export interface TauxMicro {
  social: number;
  /** Flat income-tax release, only when the release is chosen. */
  vl: number;
  label: string;
}

/** Micro-entrepreneur rates by category; any other key reads as "bnc-liberal". */
export const MICRO_RATES: Readonly<Record<TaxActivity, TauxMicro>> = {
  'bic-ventes': { social: 0.123, vl: 0.01, label: 'Vente de marchandises (BIC ventes)' },
  'bic-services': { social: 0.212, vl: 0.017, label: 'Prestations de services BIC' },
  'liberal-cipav': { social: 0.232, vl: 0.022, label: 'Activité libérale CIPAV' },
  'bnc-liberal': { social: 0.256, vl: 0.022, label: 'Prestations de services BNC (libéral)' },
};

/** Social rates under ACRE: 50 % reduction ("avant") and 25 % reduction ("depuis"). */
export const ACRE_REDUCED_RATES: Readonly<Record<TaxActivity, { avant: number; depuis: number }>> = {
  'bic-ventes': { avant: 0.062, depuis: 0.093 },
  'bic-services': { avant: 0.106, depuis: 0.159 },
  'bnc-liberal': { avant: 0.128, depuis: 0.192 },
  'liberal-cipav': { avant: 0.134, depuis: 0.174 },
};

/** Vocational-training contribution rates of the micro regime. */
export const CFP_RATES = { liberal: 0.002, artisan: 0.003, commercant: 0.001, autre: 0.003 } as const;

/** Minimum income on which the basic pension of a self-employed person is computed. */
export const TNS_BASE_PENSION_FLOOR = 5409;

/** Flat work-accident contribution of a farm business by activity, euros a year. */
export const ATEXA_FORFAITS: Readonly<Record<string, number>> = {
  paysagiste: 460,
  elevage: 480,
  viticulture: 500,
  cereales: 440,
  autre: 460,
};

/** Income-tax scale per part: upper limit of each slice (null for the last) and its rate. */
export const INCOME_TAX_BRACKETS: readonly { jusqua: number | null; taux: number }[] = [
  { jusqua: 11600, taux: 0 },
  { jusqua: 29579, taux: 0.11 },
  { jusqua: 84577, taux: 0.3 },
  { jusqua: 181917, taux: 0.41 },
  { jusqua: null, taux: 0.45 },
];

export const DECOTE = { seuilUnePart: 897, seuilDeuxParts: 1483, taux: 0.4525 } as const;

/** Flat allowance of the micro regime by category, and its minimum per category. */
export const MICRO_ABATEMENTS: Readonly<Record<TaxActivity, number>> = {
  'bic-ventes': 0.71,
  'bic-services': 0.5,
  'bnc-liberal': 0.34,
  'liberal-cipav': 0.34,
};
export const MICRO_ABATEMENT_MINIMUM = 305;

/** Rates of a self-employed person's yearly contributions. */
export const TNS_RATES = {
  maladie: 0.04,
  ij: 0.005,
  vieillesseBase: 0.1787,
  vieillesseBaseAuDela: 0.0072,
  complementaire: 0.081,
  complementaireTranche2: 0.091,
  complementaireCipav: 0.0975,
  invalidite: 0.013,
  allocations: 0.031,
  csgCrds: 0.097,
  formation: 0.0025,
} as const;

/** Rates of a farmer's yearly contributions. */
export const MSA_RATES = {
  amexa: 0.065,
  avaAvi: 0.1487,
  avaAviAuDela: 0.005,
  rco: 0.04,
  invalidite: 0.011,
  allocations: 0.031,
  csgCrds: 0.097,
  formation: 0.003,
} as const;
