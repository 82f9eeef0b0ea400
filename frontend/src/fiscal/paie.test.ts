import { describe, expect, it } from 'vitest';
import {
  estimateEmployerCost,
  estimateNet,
  payrollBreakdown,
  salaireBreakdown,
  SMIC_MONTHLY_GROSS,
  SMIC_REDUCTION_BASE,
  type OptionsPaie,
} from './paie';

const cent = (n: number) => Math.round(n * 100) / 100;

describe('payrollBreakdown', () => {
  it('0 gives every amount 0 and both ratios 0', () => {
    const k = payrollBreakdown(0);
    for (const [champ, valeur] of Object.entries(k)) expect([champ, valeur]).toEqual([champ, 0]);
  });

  // Figures worked out by hand from the 2026 rates.
  it.each<[string, number, OptionsPaie, { net: number; salariales: number; brutes: number; reduction: number; cout: number }]>([
    ['below one SMIC reference', 1000, {}, { net: 791.6, salariales: 208.4, brutes: 413.1, reduction: 397.3, cout: 1015.8 }],
    ['one SMIC reference: coefficient 0.3973', 1823.0734, {}, { net: 1443.14, salariales: 379.93, brutes: 753.11, reduction: 724.31, cout: 1851.88 }],
    ['2,000', 2000, {}, { net: 1583.2, salariales: 416.81, brutes: 826.2, reduction: 628.19, cout: 2198.01 }],
    ['just below three references: about 2 %', 5469.22, {}, { net: 4346.85, salariales: 1122.37, brutes: 2258.02, reduction: 109.38, cout: 7617.85 }],
    ['three references: no reduction', 5469.2202, {}, { net: 4346.85, salariales: 1122.37, brutes: 2258.02, reduction: 0, cout: 7727.24 }],
    ['5,000 executive: T1 4,005, T2 995, APEC', 5000, { cadre: true }, { net: 3968.63, salariales: 1031.37, brutes: 2064.6, reduction: 108.92, cout: 6955.68 }],
    ['above eight ceilings', 40000, {}, { net: 32865.95, salariales: 7134.05, brutes: 15331.83, reduction: 0, cout: 55331.83 }],
    ['DFS 0.3', 3000, { dfs_rate: 0.3 }, { net: 2476.58, salariales: 523.42, brutes: 867.51, reduction: 299.34, cout: 3568.17 }],
    ['DFS 0.45 is clamped to 0.3', 3000, { dfs_rate: 0.45 }, { net: 2476.58, salariales: 523.42, brutes: 867.51, reduction: 299.34, cout: 3568.17 }],
    ['company officer', 3000, { mandataire_social: true }, { net: 2374.79, salariales: 625.21, brutes: 1114.8, reduction: 0, cout: 4114.8 }],
    ['part time: only the SMIC reference moves', 1000, { temps_partiel: 0.5 }, { net: 791.6, salariales: 208.4, brutes: 413.1, reduction: 314.09, cout: 1099.01 }],
  ])('%s', (_cas, brut, options, attendu) => {
    const k = payrollBreakdown(brut, options);
    expect({
      net: cent(k.net),
      salariales: cent(k.charges_salariales),
      brutes: cent(k.charges_patronales_brutes),
      reduction: cent(k.reduction_fillon),
      cout: cent(k.cout_total),
    }).toEqual(attendu);
    expect(k.net).toBeCloseTo(brut - k.charges_salariales, 9);
    expect(k.rate_salarial).toBeCloseTo(k.charges_salariales / brut, 12);
    expect(k.rate_patronal).toBeCloseTo(k.charges_patronales_nettes / brut, 12);
  });

  it('splits the two brackets at one and eight monthly ceilings', () => {
    const k = payrollBreakdown(5000, { cadre: true });
    expect(k.agirc_arrco_sal).toBeCloseTo(4005 * 0.0315 + 995 * 0.0864, 9);
    expect(k.ceg_pat).toBeCloseTo(4005 * 0.0129 + 995 * 0.0162, 9);
    expect(cent(k.apec_sal)).toBe(1.2);
    expect(payrollBreakdown(5000).apec_sal).toBe(0);
    const haut = payrollBreakdown(40000);
    expect(haut.agirc_arrco_pat).toBeCloseTo(4005 * 0.0472 + 7 * 4005 * 0.1295, 9);
  });

  it('the DFS allowance lowers every base but CSG-CRDS', () => {
    const k = payrollBreakdown(3000, { dfs_rate: 0.3 });
    expect(k.brut_abattu).toBeCloseTo(2100, 9);
    expect(k.abattement_dfs).toBeCloseTo(900, 9);
    expect(k.csg_crds).toBeCloseTo(3000 * 0.9825 * 0.097, 9);
    expect(k.maladie).toBeCloseTo(2100 * 0.13, 9);
    expect(payrollBreakdown(3000, { dfs_rate: -1 }).brut_abattu).toBe(3000);
  });

  it('a company officer has no unemployment line and no reduction', () => {
    const k = payrollBreakdown(1500, { mandataire_social: true });
    expect(k.chomage_ags).toBe(0);
    expect(k.reduction_fillon).toBe(0);
  });

  it('17.5 hours and 1,000: the reduction of 1,000 against 911.54', () => {
    const s = SMIC_REDUCTION_BASE * 0.5;
    expect(cent(s)).toBe(911.54);
    const i = 0.5 * ((3 * s) / 1000 - 1);
    expect(payrollBreakdown(1000, { temps_partiel: 0.5 }).reduction_fillon).toBeCloseTo(Math.min(0.3973, 0.02 + 0.3773 * i ** 1.75) * 1000, 9);
    // the share is clamped to 0.01…1
    expect(payrollBreakdown(1000, { temps_partiel: 3 }).reduction_fillon).toBe(payrollBreakdown(1000).reduction_fillon);
  });

  it('employers of 50 and more: their own FNAL, training and reduction rates', () => {
    const k = payrollBreakdown(2000, { less_than_50: false, atmp_rate: 0.02 });
    expect(k.fnal).toBeCloseTo(2000 * 0.005, 9);
    expect(k.formation).toBeCloseTo(20, 9);
    expect(k.atmp).toBeCloseTo(40, 9);
    expect(payrollBreakdown(1000, { less_than_50: false }).reduction_fillon).toBeCloseTo(0.4013 * 1000, 9);
  });

  it('the constants of the two SMIC figures', () => {
    expect(SMIC_REDUCTION_BASE).toBeCloseTo(1823.0734, 9);
    expect(SMIC_MONTHLY_GROSS).toBe(1867.02);
  });
});

describe('the wrappers', () => {
  it.each([
    [2500, false, 0],
    [4200, true, 0.1],
  ])('%d cadre=%s dfs=%d', (brut, cadre, dfs) => {
    const k = payrollBreakdown(brut, { cadre, dfs_rate: dfs });
    expect(salaireBreakdown(brut, cadre, dfs)).toEqual(k);
    expect(estimateNet(brut, cadre, dfs)).toBe(k.net);
    expect(estimateEmployerCost(brut, cadre, dfs)).toBe(k.cout_total);
  });
});
