import { describe, expect, it } from 'vitest';
import { acreTnsCoefficient, msaContributions, PASS_MONTHLY, tnsContributions, type TnsContributions } from './independants';

const LIGNES_TNS = ['maladie', 'ij', 'vieillesse_base', 'vieillesse_compl', 'invalidite_deces', 'allocations_fam', 'csg_crds', 'formation_pro'] as const;

const attendreLignes = (recu: object, attendu: Record<string, number>) => {
  for (const [k, v] of Object.entries(attendu)) expect((recu as Record<string, number>)[k], k).toBeCloseTo(v, 6);
};

describe('self-employed contributions', () => {
  // [maladie, ij, vieillesse_base, vieillesse_compl, invalidite_deces, allocations_fam, csg_crds, formation_pro]
  it.each<[string, number, boolean, boolean, number[]]>([
    ['no income: the minimum lines only', 0, false, false, [0, 96.12, 966.5883, 0, 71.8497, 0, 0, 0]],
    ['a loss counts as no income', -5000, false, false, [0, 96.12, 966.5883, 0, 71.8497, 0, 0, 0]],
    ['at 0.4 ceiling sickness has not started', 19224, false, false, [0, 96.12, 3435.3288, 1557.144, 249.912, 0, 1864.728, 48.06]],
    ['just above 0.4 ceiling sickness starts from 0', 19324, false, false, [2.297604, 96.62, 3453.1988, 1565.244, 251.212, 0, 1874.428, 48.31]],
    ['at 1.1 ceiling sickness reaches its full rate', 52866, false, false, [2114.64, 264.33, 8622.9252, 4330.206, 624.78, 0, 5128.002, 120.15]],
    ['between 1.1 and 1.4 ceiling family allowances grow', 60000, false, false, [2400, 300, 8674.29, 4979.4, 624.78, 920.324594, 5820, 120.15]],
    ['at 1.4 ceiling family allowances reach their full rate', 67284, false, false, [2691.36, 336.42, 8726.7348, 5642.244, 624.78, 2085.804, 6526.548, 120.15]],
    ['at 4 ceilings the complementary pension stops growing', 192240, false, false, [7689.6, 961.2, 9626.418, 17013.24, 624.78, 5959.44, 18647.28, 120.15]],
    ['above 5 ceilings the daily-allowance base is capped', 300000, false, false, [12000, 1201.5, 10402.29, 17013.24, 624.78, 9300, 29100, 120.15]],
    ['100,000 outside CIPAV', 100000, false, false, [4000, 500, 8962.29, 8619.4, 624.78, 3100, 9700, 120.15]],
    ['100,000 at the CIPAV', 100000, true, false, [4000, 500, 8962.29, 9750, 624.78, 3100, 9700, 120.15]],
    ['30,000 with ACRE: fully exempt lines are 0', 30000, false, true, [0, 150, 0, 2430, 0, 0, 2910, 75]],
    ['42,052.5 with ACRE: half exempt', 42052.5, false, true, [570.7125, 210.2625, 3757.390875, 3406.2525, 273.34125, 0, 4079.0925, 105.13125]],
  ])('%s', (_n, revenu, cipav, acre, lignes) => {
    const r = tnsContributions(revenu, cipav, acre);
    attendreLignes(r, Object.fromEntries(LIGNES_TNS.map((k, i) => [k, lignes[i]])));
    const total = lignes.reduce((s, v) => s + v, 0);
    expect(r.total).toBeCloseTo(total, 6);
    expect(r.revenu_pro).toBe(Math.max(0, revenu));
    expect(r.rate_effectif).toBeCloseTo(revenu > 0 ? total / revenu : 0, 9);
  });

  it('no income totals 1,134.558 at an effective rate of 0', () => {
    const r = tnsContributions(0);
    expect(r.total).toBeCloseTo(1134.558, 9);
    expect(r.rate_effectif).toBe(0);
    expect(r.acre_exoneration).toBe(0);
  });

  it.each([
    [0, 1],
    [36045, 1],
    [42052.5, 0.5],
    [48060, 0],
    [90000, 0],
  ])('ACRE coefficient at %d is %d', (revenu, coefficient) => {
    expect(acreTnsCoefficient(revenu)).toBeCloseTo(coefficient, 12);
  });

  it('ACRE from the ceiling up changes nothing', () => {
    const avec: TnsContributions = tnsContributions(48060, false, true);
    expect(avec.acre_exoneration).toBe(0);
    expect(avec.total).toBeCloseTo(tnsContributions(48060).total, 9);
  });

  it('the monthly ceiling is a twelfth of the year', () => {
    expect(PASS_MONTHLY).toBe(4005);
  });
});

describe('farm contributions', () => {
  it('no income: only the work-accident flat amount', () => {
    const r = msaContributions(0, { activite: 'paysagiste' });
    attendreLignes(r, { amexa: 0, ava_avi: 0, rco: 0, invalidite: 0, allocations_fam: 0, csg_crds: 0, formation_pro: 0, atexa_forfait: 460, total: 460 });
    expect(r.rate_effectif).toBe(0);
  });

  it('60,000: sickness at its full rate, family allowances growing', () => {
    const r = msaContributions(60000, { activite: 'paysagiste' });
    const lignes = { amexa: 3900, ava_avi: 7206.222, rco: 1922.4, invalidite: 528.66, allocations_fam: 920.324594, csg_crds: 5820, formation_pro: 144.18, atexa_forfait: 460 };
    attendreLignes(r, lignes);
    expect(r.total).toBeCloseTo(Object.values(lignes).reduce((s, v) => s + v, 0), 6);
  });

  it.each([
    ['0.4 ceiling: sickness not started', 19224, 0],
    ['halfway in the sickness slope', 35643, 35643 * 0.065 * 16419 / 33642],
    ['1.1 ceiling: sickness at its full rate', 52866, 52866 * 0.065],
  ])('AMEXA at %s', (_n, revenu, amexa) => {
    expect(msaContributions(revenu).amexa).toBeCloseTo(amexa, 6);
  });

  it.each<[string, { activite?: string; atexa_forfait?: number }, number]>([
    ['landscaping', { activite: 'paysagiste' }, 460],
    ['breeding', { activite: 'elevage' }, 480],
    ['wine growing', { activite: 'viticulture' }, 500],
    ['cereals', { activite: 'cereales' }, 440],
    ['no activity', {}, 460],
    ['an unknown activity', { activite: 'pisciculture' }, 460],
    ['an amount given', { activite: 'viticulture', atexa_forfait: 612 }, 612],
  ])('work-accident flat amount for %s', (_n, options, forfait) => {
    expect(msaContributions(0, options).atexa_forfait).toBe(forfait);
  });
});
