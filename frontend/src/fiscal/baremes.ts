// Rates and ceilings of the rules, one table a year: a new year is one table
// more, not a change of the engines that read them.
import type { TaxActivity } from '../domaine/gestion/statut';

export interface TauxMicro {
  social: number;
  /** Flat income-tax release, only when the release is chosen. */
  vl: number;
  label: string;
}

/** A slice of the income-tax scale: its upper limit per part (null for the last) and its rate. */
export interface TrancheImpot {
  jusqua: number | null;
  taux: number;
}

export interface Bareme {
  /** Micro-entrepreneur rates by category; any other key reads as "bnc-liberal". */
  MICRO_RATES: Readonly<Record<TaxActivity, TauxMicro>>;
  /** Social rates under ACRE: 50 % reduction ("avant") and 25 % reduction ("depuis"). */
  ACRE_REDUCED_RATES: Readonly<Record<TaxActivity, { avant: number; depuis: number }>>;
  /** Vocational-training contribution rates of the micro regime. */
  CFP_RATES: Readonly<{ liberal: number; artisan: number; commercant: number; autre: number }>;
  /** Annual social-security ceiling. */
  PASS: number;
  /** Minimum income on which the basic pension of a self-employed person is computed. */
  TNS_BASE_PENSION_FLOOR: number;
  /** Flat work-accident contribution of a farm business by activity, euros a year. */
  ATEXA_FORFAITS: Readonly<Record<string, number>>;
  /** Rates of a self-employed person's yearly contributions. */
  TNS_RATES: Readonly<{
    maladie: number;
    ij: number;
    vieillesseBase: number;
    vieillesseBaseAuDela: number;
    complementaire: number;
    complementaireTranche2: number;
    complementaireCipav: number;
    invalidite: number;
    allocations: number;
    csgCrds: number;
    formation: number;
  }>;
  /** Rates of a farmer's yearly contributions. */
  MSA_RATES: Readonly<{
    amexa: number;
    avaAvi: number;
    avaAviAuDela: number;
    rco: number;
    invalidite: number;
    allocations: number;
    csgCrds: number;
    formation: number;
  }>;
  /** Income-tax scale per part. */
  INCOME_TAX_BRACKETS: readonly TrancheImpot[];
  DECOTE: Readonly<{ seuilUnePart: number; seuilDeuxParts: number; taux: number }>;
  /** Flat allowance of the micro regime by category, and its minimum per category. */
  MICRO_ABATEMENTS: Readonly<Record<TaxActivity, number>>;
  MICRO_ABATEMENT_MINIMUM: number;
  /** Monthly payroll rates of an employee: employee and employer shares, by base (gross after DFS, T1, T2). */
  PAYROLL_RATES: Readonly<{
    csgCrds: number;
    /** Share of the gross subject to CSG-CRDS. */
    csgCrdsAssiette: number;
    vieillesseSalPlafonnee: number;
    vieillesseSalDeplafonnee: number;
    agircArrcoSalT1: number;
    agircArrcoSalT2: number;
    cegSalT1: number;
    cegSalT2: number;
    apecSal: number;
    maladie: number;
    allocationsFam: number;
    vieillessePatPlafonnee: number;
    vieillessePatDeplafonnee: number;
    agircArrcoPatT1: number;
    agircArrcoPatT2: number;
    cegPatT1: number;
    cegPatT2: number;
    atmpDefaut: number;
    chomageAgs: number;
    fnalMoinsDe50: number;
    fnalAuMoins50: number;
    formationMoinsDe50: number;
    formationAuMoins50: number;
    apprentissage: number;
    /** Highest flat allowance for professional expenses. */
    dfsMax: number;
    /** Number of monthly ceilings up to which the second bracket runs. */
    plafondsT2: number;
  }>;
  /** General reduction of employer contributions on low wages. */
  REDUCTION_GENERALE: Readonly<{ coefficientMin: number; tMoinsDe50: number; tAuMoins50: number; exposant: number; plafondSmic: number }>;
  /** Monthly SMIC reference of the general reduction (hourly rate × 151.67 h). */
  SMIC_REDUCTION_BASE: number;
  /** Monthly gross SMIC of the below-SMIC warnings. */
  SMIC_MONTHLY_GROSS: number;
}

const BAREME_2026: Bareme = {
  MICRO_RATES: {
    'bic-ventes': { social: 0.123, vl: 0.01, label: 'Vente de marchandises (BIC ventes)' },
    'bic-services': { social: 0.212, vl: 0.017, label: 'Prestations de services BIC' },
    'liberal-cipav': { social: 0.232, vl: 0.022, label: 'Activité libérale CIPAV' },
    'bnc-liberal': { social: 0.256, vl: 0.022, label: 'Prestations de services BNC (libéral)' },
  },
  ACRE_REDUCED_RATES: {
    'bic-ventes': { avant: 0.062, depuis: 0.093 },
    'bic-services': { avant: 0.106, depuis: 0.159 },
    'bnc-liberal': { avant: 0.128, depuis: 0.192 },
    'liberal-cipav': { avant: 0.134, depuis: 0.174 },
  },
  CFP_RATES: { liberal: 0.002, artisan: 0.003, commercant: 0.001, autre: 0.003 },
  PASS: 48060,
  TNS_BASE_PENSION_FLOOR: 5409,
  ATEXA_FORFAITS: { paysagiste: 460, elevage: 480, viticulture: 500, cereales: 440, autre: 460 },
  TNS_RATES: {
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
  },
  MSA_RATES: {
    amexa: 0.065,
    avaAvi: 0.1487,
    avaAviAuDela: 0.005,
    rco: 0.04,
    invalidite: 0.011,
    allocations: 0.031,
    csgCrds: 0.097,
    formation: 0.003,
  },
  INCOME_TAX_BRACKETS: [
    { jusqua: 11600, taux: 0 },
    { jusqua: 29579, taux: 0.11 },
    { jusqua: 84577, taux: 0.3 },
    { jusqua: 181917, taux: 0.41 },
    { jusqua: null, taux: 0.45 },
  ],
  DECOTE: { seuilUnePart: 897, seuilDeuxParts: 1483, taux: 0.4525 },
  MICRO_ABATEMENTS: { 'bic-ventes': 0.71, 'bic-services': 0.5, 'bnc-liberal': 0.34, 'liberal-cipav': 0.34 },
  MICRO_ABATEMENT_MINIMUM: 305,
  PAYROLL_RATES: {
    csgCrds: 0.097,
    csgCrdsAssiette: 0.9825,
    vieillesseSalPlafonnee: 0.069,
    vieillesseSalDeplafonnee: 0.004,
    agircArrcoSalT1: 0.0315,
    agircArrcoSalT2: 0.0864,
    cegSalT1: 0.0086,
    cegSalT2: 0.0108,
    apecSal: 0.00024,
    maladie: 0.13,
    allocationsFam: 0.0525,
    vieillessePatPlafonnee: 0.0855,
    vieillessePatDeplafonnee: 0.0202,
    agircArrcoPatT1: 0.0472,
    agircArrcoPatT2: 0.1295,
    cegPatT1: 0.0129,
    cegPatT2: 0.0162,
    atmpDefaut: 0.01,
    chomageAgs: 0.0415,
    fnalMoinsDe50: 0.001,
    fnalAuMoins50: 0.005,
    formationMoinsDe50: 0.0055,
    formationAuMoins50: 0.01,
    apprentissage: 0.0068,
    dfsMax: 0.3,
    plafondsT2: 8,
  },
  REDUCTION_GENERALE: { coefficientMin: 0.02, tMoinsDe50: 0.3773, tAuMoins50: 0.3813, exposant: 1.75, plafondSmic: 3 },
  SMIC_REDUCTION_BASE: 12.02 * 151.67,
  SMIC_MONTHLY_GROSS: 1867.02,
};

/** Every year's table, by calendar year. */
export const BAREMES: Readonly<Record<number, Bareme>> = { 2026: BAREME_2026 };

/** The year whose table is used: the year itself, else the latest earlier one, else the first. */
export function anneeDuBareme(annee: number, tables: Readonly<Record<number, unknown>> = BAREMES): number {
  const annees = Object.keys(tables).map(Number).sort((a, b) => a - b);
  let retenue = annees[0];
  for (const a of annees) if (a <= annee) retenue = a;
  return retenue;
}

const parAnnee = new Map<number, Bareme>();

/** The rules of a year (this calendar year when none is given); see `anneeDuBareme`. */
export function baremeDe(annee: number = new Date().getFullYear()): Bareme {
  const direct = BAREMES[annee];
  if (direct) return direct;
  let b = parAnnee.get(annee);
  if (!b) parAnnee.set(annee, (b = BAREMES[anneeDuBareme(annee)]));
  return b;
}

/**
 * Reference taxable income per part under which the flat-rate tax may be
 * chosen, by the year of the choice. It is known a year ahead, so a year
 * missing here, earlier or later, takes the latest one.
 */
export const VL_INCOME_LIMIT: Readonly<Record<number, number>> = { 2026: 29315, 2027: 29579 };

export function vlIncomeLimit(annee: number): number {
  const valeur = VL_INCOME_LIMIT[annee];
  if (valeur !== undefined) return valeur;
  const annees = Object.keys(VL_INCOME_LIMIT).map(Number);
  return VL_INCOME_LIMIT[Math.max(...annees)];
}
