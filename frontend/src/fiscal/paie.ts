// Monthly payroll estimate of one employee: employee and employer shares by
// bracket of the monthly ceiling, and the general reduction on low wages.
// Nothing is rounded here; screens and payslips round what they show.
import { baremeDe } from './baremes';
import type { TypeAbsence, TypeContrat } from '../domaine/gestion/stores';

export const CONTRACT_LABEL: Readonly<Record<TypeContrat, string>> = {
  cdi: 'CDI',
  cdd: 'CDD',
  alternance: 'Alternance',
  stage: 'Stage',
  interim: 'Intérim',
};

export const ABSENCE_LABEL: Readonly<Record<TypeAbsence, string>> = {
  conge_paye: 'Congé payé',
  maladie: 'Arrêt maladie',
  accident_travail: 'Accident du travail',
  maternite: 'Congé maternité',
  paternite: 'Congé paternité',
  sans_solde: 'Congé sans solde',
  rtt: 'RTT',
  autre: 'Autre',
};

export interface PayrollBreakdown {
  brut: number;
  brut_abattu: number;
  abattement_dfs: number;
  csg_crds: number;
  secu_vieillesse_sal: number;
  agirc_arrco_sal: number;
  ceg_sal: number;
  apec_sal: number;
  charges_salariales: number;
  net: number;
  maladie: number;
  allocations_fam: number;
  vieillesse_pat: number;
  agirc_arrco_pat: number;
  ceg_pat: number;
  atmp: number;
  chomage_ags: number;
  fnal: number;
  formation: number;
  apprentissage: number;
  charges_patronales_brutes: number;
  reduction_fillon: number;
  charges_patronales_nettes: number;
  cout_total: number;
  rate_salarial: number;
  rate_patronal: number;
}

export interface OptionsPaie {
  cadre?: boolean;
  atmp_rate?: number;
  less_than_50?: boolean;
  /** Flat allowance for professional expenses, as a fraction (0 to 0.3). */
  dfs_rate?: number;
  /** Share of full time; it scales only the SMIC reference of the reduction. */
  temps_partiel?: number;
  /** A company officer: no unemployment insurance, no reduction. */
  mandataire_social?: boolean;
  /** Year whose rates apply (this calendar year when not given). */
  annee?: number;
}

const borne = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));
const nombre = (v: unknown, defaut: number) => (typeof v === 'number' && Number.isFinite(v) ? v : defaut);

export const SMIC_REDUCTION_BASE = baremeDe().SMIC_REDUCTION_BASE;
export const SMIC_MONTHLY_GROSS = baremeDe().SMIC_MONTHLY_GROSS;

/** General reduction of employer contributions: coefficient × gross, 0 from three SMIC references. */
export function reductionGenerale(brut: number, options: OptionsPaie = {}): number {
  const b = baremeDe(options.annee);
  const R = b.REDUCTION_GENERALE;
  if (options.mandataire_social) return 0;
  const s = b.SMIC_REDUCTION_BASE * borne(nombre(options.temps_partiel, 1), 0.01, 1);
  const t = options.less_than_50 === false ? R.tAuMoins50 : R.tMoinsDe50;
  if (!(brut > 0 && brut < R.plafondSmic * s)) return 0;
  const i = 0.5 * ((R.plafondSmic * s) / brut - 1);
  const c = Math.min(R.coefficientMin + t, R.coefficientMin + t * Math.pow(i, R.exposant));
  return c * brut;
}

export function payrollBreakdown(brutMensuel: number, options: OptionsPaie = {}): PayrollBreakdown {
  const bareme = baremeDe(options.annee);
  const P = bareme.PAYROLL_RATES;
  const plafond = bareme.PASS / 12;
  const B = nombre(brutMensuel, 0);
  const dfs = borne(nombre(options.dfs_rate, 0), 0, P.dfsMax);
  const moinsDe50 = options.less_than_50 !== false;
  const atmpRate = nombre(options.atmp_rate, P.atmpDefaut);
  const A = B * (1 - dfs);
  const t1 = Math.min(A, plafond);
  const t2 = Math.max(0, Math.min(A, P.plafondsT2 * plafond) - plafond);

  const salarie = {
    csg_crds: B * P.csgCrdsAssiette * P.csgCrds,
    secu_vieillesse_sal: t1 * P.vieillesseSalPlafonnee + A * P.vieillesseSalDeplafonnee,
    agirc_arrco_sal: t1 * P.agircArrcoSalT1 + t2 * P.agircArrcoSalT2,
    ceg_sal: t1 * P.cegSalT1 + t2 * P.cegSalT2,
    apec_sal: options.cadre ? A * P.apecSal : 0,
  };
  const charges_salariales =
    salarie.csg_crds + salarie.secu_vieillesse_sal + salarie.agirc_arrco_sal + salarie.ceg_sal + salarie.apec_sal;

  const employeur = {
    maladie: A * P.maladie,
    allocations_fam: A * P.allocationsFam,
    vieillesse_pat: t1 * P.vieillessePatPlafonnee + A * P.vieillessePatDeplafonnee,
    agirc_arrco_pat: t1 * P.agircArrcoPatT1 + t2 * P.agircArrcoPatT2,
    ceg_pat: t1 * P.cegPatT1 + t2 * P.cegPatT2,
    atmp: A * atmpRate,
    chomage_ags: options.mandataire_social ? 0 : A * P.chomageAgs,
    fnal: moinsDe50 ? t1 * P.fnalMoinsDe50 : A * P.fnalAuMoins50,
    formation: A * (moinsDe50 ? P.formationMoinsDe50 : P.formationAuMoins50),
    apprentissage: A * P.apprentissage,
  };
  const charges_patronales_brutes = Object.values(employeur).reduce((s, v) => s + v, 0);
  const reduction_fillon = reductionGenerale(B, { ...options, less_than_50: moinsDe50 });
  const charges_patronales_nettes = Math.max(0, charges_patronales_brutes - reduction_fillon);

  return {
    brut: B,
    brut_abattu: A,
    abattement_dfs: B - A,
    ...salarie,
    charges_salariales,
    net: B - charges_salariales,
    ...employeur,
    charges_patronales_brutes,
    reduction_fillon,
    charges_patronales_nettes,
    cout_total: B + charges_patronales_nettes,
    rate_salarial: B > 0 ? charges_salariales / B : 0,
    rate_patronal: B > 0 ? charges_patronales_nettes / B : 0,
  };
}

export function salaireBreakdown(brut: number, cadre = false, dfsRate = 0): PayrollBreakdown {
  return payrollBreakdown(brut, { cadre, dfs_rate: dfsRate });
}

export function estimateNet(brut: number, cadre = false, dfsRate = 0): number {
  return salaireBreakdown(brut, cadre, dfsRate).net;
}

export function estimateEmployerCost(brut: number, cadre = false, dfsRate = 0): number {
  return salaireBreakdown(brut, cadre, dfsRate).cout_total;
}
