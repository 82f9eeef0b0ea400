import { afterEach, describe, expect, it } from 'vitest';
import { anneeDuBareme, BAREMES, baremeDe, type Bareme } from './baremes';
import { incomeTax, microIncomeTax } from './impot';
import { msaContributions, tnsContributions } from './independants';
import { microContributions, microContributionsOverPeriod } from './micro';
import type { RevenueRecord } from '../domaine/gestion/stores';

const tables = BAREMES as Record<number, Bareme>;

describe('rules by year', () => {
  afterEach(() => {
    delete tables[2028];
  });

  it.each([
    ['the year of a table', 2026, 2026],
    ['a year between two tables: the latest earlier one', 2029, 2028],
    ['a year after the last table', 2035, 2030],
    ['a year before the first table: the first', 2020, 2026],
  ])('%s', (_n, annee, attendue) => {
    expect(anneeDuBareme(annee, { 2026: 0, 2028: 0, 2030: 0 })).toBe(attendue);
  });

  it('a year without a table uses 2026, the only one', () => {
    for (const annee of [2025, 2027, 2031]) expect(baremeDe(annee)).toBe(BAREMES[2026]);
  });

  it('each engine reads the table of the year it is given', () => {
    tables[2028] = {
      ...BAREMES[2026],
      PASS: 50000,
      MICRO_RATES: { ...BAREMES[2026].MICRO_RATES, 'bnc-liberal': { ...BAREMES[2026].MICRO_RATES['bnc-liberal'], social: 0.3 } },
      INCOME_TAX_BRACKETS: [{ jusqua: 10000, taux: 0 }, { jusqua: null, taux: 0.2 }],
      MICRO_ABATEMENTS: { ...BAREMES[2026].MICRO_ABATEMENTS, 'bnc-liberal': 0.5 },
    };
    // Inside the sickness slope, which runs from 0.4 to 1.1 ceiling.
    expect(tnsContributions(52000, false, false, 2028).maladie).toBeCloseTo((52000 * 0.04 * (52000 - 20000)) / 35000, 9);
    expect(tnsContributions(52000, false, false, 2026).maladie).toBeCloseTo((52000 * 0.04 * (52000 - 19224)) / 33642, 9);
    expect(msaContributions(50000, { annee: 2028 }).rco).toBe(2000);
    expect(incomeTax(60000, 1, 2028).impot).toBeCloseTo(10000, 9);
    expect(microIncomeTax({ categorie_fiscale: 'bnc' }, { 'bnc-liberal': 40000 }, { annee: 2028 }).revenu_imposable).toBe(20000);

    const bnc = { id: 'p1', categorie_fiscale: 'bnc' };
    expect(microContributions(bnc, { 'bnc-liberal': 1000 }, { start: '2028-03-01', end: '2028-03-31' }).social).toBeCloseTo(300, 9);
    // Month by month, each month takes its own year's rates.
    const recettes = ['2027-12', '2028-01'].map((month, i) => ({ id: `r${i}`, profile_id: 'p1', activity_id: 'a', amount: 1000, month }) as RevenueRecord);
    const r = microContributionsOverPeriod(bnc, recettes, [], { start: '2027-12-01', end: '2028-01-31' });
    expect(r.social).toBeCloseTo(256 + 300, 9);
  });
});
