import { describe, expect, it } from 'vitest';
import { incomeTax, incomeTaxOfExtraIncome, microIncomeTax, vlIncomeLimit } from './impot';

describe('income tax by parts', () => {
  it.each([
    ['1 part in the 11 % slice, with the décote', 19800, 1, 413.155, 0.11],
    ['1 part in the 30 % slice', 60000, 1, 11103.99, 0.3],
    ['1 part in the 41 % slice', 100000, 1, 24800.52, 0.41],
    ['1 part in the 45 % slice', 200000, 1, 66523.84, 0.45],
    ['1 part just past the first slice: 0 after the décote', 11601, 1, 0, 0.11],
    ['1 part in the free slice', 11600, 1, 0, 0],
    ['1.5 parts keep the one-part décote', 30000, 1.5, 1116.165, 0.11],
    ['2 parts below the free slice', 19800, 2, 0, 0],
    ['2 parts with the two-part décote', 40000, 2, 1201.22, 0.11],
    ['2 parts in the 30 % slice', 60000, 2, 4207.98, 0.3],
    ['3 parts in the 30 % slice', 100000, 3, 9311.97, 0.3],
    ['0 parts read as 1', 60000, 0, 11103.99, 0.3],
    ['a negative income', -1000, 1, 0, 0],
  ])('%s', (_n, revenu, parts, impot, tmi) => {
    const r = incomeTax(revenu, parts);
    expect(r.impot).toBeCloseTo(impot, 6);
    expect(r.tmi).toBe(tmi);
  });

  it("the business's share is the difference of the two household taxes", () => {
    const r = incomeTaxOfExtraIncome(20000, 1, 20000);
    expect(r.ir).toBeCloseTo(5103.99 - 445.11, 6);
    expect(r.ir).not.toBeCloseTo(incomeTax(20000).impot, 2);
    expect(r).toMatchObject({ revenu_imposable: 20000, tmi: 0.3, parts: 1 });
  });

  it('a business loss adds no taxable income and no negative tax', () => {
    expect(incomeTaxOfExtraIncome(-3000, 2, 50000)).toEqual({ revenu_imposable: 0, ir: 0, tmi: 0.11, parts: 2 });
  });
});

describe('income tax of a micro-entrepreneur', () => {
  const bnc = { categorie_fiscale: 'bnc' };

  it.each<[string, Record<string, number>, number, number]>([
    ['BNC 30,000: allowance 10,200', { 'bnc-liberal': 30000 }, 19800, 413.155],
    ['goods 300: the minimum allowance takes it all', { 'bic-ventes': 300 }, 0, 0],
    ['goods 1,000: 71 %', { 'bic-ventes': 1000 }, 290, 0],
    ['services 400: the 305 minimum', { 'bic-services': 400 }, 95, 0],
    ['goods and services: an allowance per category', { 'bic-ventes': 10000, 'bic-services': 10000 }, 7900, 0],
    ['negative turnover is ignored', { 'bnc-liberal': 30000, 'bic-ventes': -5000 }, 19800, 413.155],
  ])('on the scale: %s', (_n, ca, imposable, ir) => {
    const r = microIncomeTax(bnc, ca);
    expect(r.mode).toBe('bareme');
    expect(r.revenu_imposable).toBeCloseTo(imposable, 6);
    expect(r.ir).toBeCloseTo(ir, 6);
  });

  it('on the scale with other household income and parts', () => {
    const r = microIncomeTax(bnc, { 'bnc-liberal': 30000 }, { parts: 2, autresRevenus: 20000 });
    expect(r).toMatchObject({ mode: 'bareme', parts: 2, revenu_imposable: 19800 });
    expect(r.ir).toBeCloseTo(incomeTax(39800, 2).impot - incomeTax(20000, 2).impot, 9);
  });

  it.each<[string, { versementLiberatoire?: number }, number]>([
    ['from the release rates', {}, 30000 * 0.022 + 10000 * 0.01],
    ['the amount given by the caller', { versementLiberatoire: 123.45 }, 123.45],
  ])('with the release: %s', (_n, options, ir) => {
    const r = microIncomeTax({ ...bnc, ir_release: true }, { 'bnc-liberal': 30000, 'bic-ventes': 10000 }, options);
    expect(r).toMatchObject({ mode: 'versement_liberatoire', revenu_imposable: 0, tmi: 0, parts: 1 });
    expect(r.ir).toBeCloseTo(ir, 9);
  });

  it.each([
    [2026, 29315],
    [2027, 29579],
    [2025, 29579],
    [2031, 29579],
  ])('income limit of the release in %d', (annee, limite) => {
    expect(vlIncomeLimit(annee)).toBe(limite);
  });
});
