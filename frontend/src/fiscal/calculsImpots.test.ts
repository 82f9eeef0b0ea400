import { describe, expect, it } from 'vitest';
import { cfe, chargesRetenues, estimationReel, ligneAbattue, lignesMicro, lireMontantPositif, lirePartsSaisies } from './calculsImpots';
import { microIncomeTax } from './impot';
import { tnsContributions } from './independants';
import { incomeTaxOfExtraIncome } from './impot';

describe('micro rows and box codes', () => {
  const ca = { 'bic-ventes': 1000, 'bnc-liberal': 2000, 'liberal-cipav': 500, 'bic-services': 0.003 };
  it.each([
    [true, [['bic-ventes', '5TA', 1000], ['bnc-liberal', '5TE', 2500]]],
    [false, [['bic-ventes', '5KO', 1000], ['bnc-liberal', '5HQ', 2500]]],
  ])('VL %s', (vl, attendu) => {
    expect(lignesMicro(ca, vl).map((l) => [l.id, l.code, l.montant])).toEqual(attendu);
  });

  it('a BNC turnover of 30,000 € without VL gives 19,800 € taxable and 413 € of tax', () => {
    const a = ligneAbattue(30000, 'bnc-liberal', 2026);
    expect(a).toEqual({ taux: 0.34, imposable: 19800 });
    const t = microIncomeTax({ id: 'p', categorie_fiscale: 'bnc' }, { 'bnc-liberal': 30000 }, { parts: 1, autresRevenus: 0, annee: 2026 });
    expect(t.revenu_imposable).toBeCloseTo(19800, 6);
    expect(Math.round(t.ir)).toBe(413);
    expect(t.tmi).toBe(0.11);
  });

  it.each([
    [200, 'bic-ventes', 0],
    [1000, 'bic-ventes', 290],
    [400, 'bic-ventes', 95],
    [10000, 'bic-services', 5000],
    [-100, 'bnc-liberal', 0],
  ] as const)('allowance minimum: %d %s', (m, id, attendu) => {
    expect(ligneAbattue(m, id, 2026).imposable).toBeCloseTo(attendu, 6);
  });
});

describe('typed household and charges', () => {
  it.each([
    ['1', 1],
    ['2,5', 2.5],
    ['10', 10],
    ['0.5', null],
    ['11', null],
    ['abc', null],
    ['', null],
  ])('parts %j', (t, attendu) => expect(lirePartsSaisies(t)).toBe(attendu));
  it.each([
    ['0', 0],
    ['12000', 12000],
    ['-1', null],
    ['x', null],
  ])('amount %j', (t, attendu) => expect(lireMontantPositif(t)).toBe(attendu));
  it.each([
    ['', 5000, 5000],
    ['12 000,50', 5000, 12000.5],
    ['douze', 5000, 0],
    ['-300', 5000, 0],
  ])('charges %j', (t, c0, attendu) => expect(chargesRetenues(t, c0)).toBe(attendu));
});

describe('real-regime section', () => {
  it('company with a profit of 60,000 € and no manager pay', () => {
    const e = estimationReel({}, { totalCA: 80000, resultat: 60000 }, '', { societe: true, organisme: 'urssaf_tns', annee: 2026 });
    expect(e.benefice).toBe(60000);
    expect(e.is).toBeCloseTo(10750, 6);
    expect(e.distribuable).toBeCloseTo(49250, 6);
    expect(e.pfu).toBeCloseTo(15464.5, 6);
    expect(e.netDirigeant).toBeCloseTo(33785.5, 6);
  });

  it.each([
    ['TNS manager', 'urssaf_tns'],
    ['salaried officer', 'urssaf_salarie'],
  ])('company with a %s pay', (_n, organisme) => {
    const e = estimationReel({ dirigeant_remuneration: 24000 }, { totalCA: 100000, resultat: 80000 }, '', { societe: true, organisme, annee: 2026 });
    expect(e.coutW).toBeGreaterThan(24000);
    expect(e.baseIs).toBeCloseTo(80000 - e.coutW, 6);
    if (organisme === 'urssaf_tns') {
      expect(e.cotisationsW).toBeCloseTo(tnsContributions(24000, false, false, 2026).total, 6);
      expect(e.netW).toBe(24000);
    } else expect(e.netW).toBeLessThan(24000);
    expect(e.netDirigeant).toBeCloseTo(e.netW + e.distribuable - e.pfu, 6);
  });

  it('sole trader with a profit of 40,000 € and typed charges', () => {
    const p = { ir_parts: 2, ir_autres_revenus: 10000 };
    const e = estimationReel(p, { totalCA: 70000, resultat: 50000 }, '30 000', { societe: false, organisme: 'urssaf_tns', annee: 2026 });
    expect(e.c0).toBe(20000);
    expect(e.benefice).toBe(40000);
    const tns = tnsContributions(40000, false, false, 2026);
    expect(e.cotisationsTns).toBeCloseTo(tns.total, 6);
    expect(e.ir).toBeCloseTo(incomeTaxOfExtraIncome(40000 - tns.total, 2, 10000, 2026).ir, 6);
    expect(e.net).toBeCloseTo(40000 - tns.total - e.ir, 6);
  });
});

describe('CFE', () => {
  it.each([
    [{ date_debut_activite: '2026-03-15' }, 2026, { base: 600, anneeCreation: 2026, exoneree: true }],
    [{ date_debut_activite: '2026-03-15' }, 2027, { base: 600, anneeCreation: 2026, exoneree: false }],
    [{ date_debut_activite: '2026-03-15', cfe_base: 900 }, 2025, { base: 900, anneeCreation: 2026, exoneree: true }],
    [{}, 2026, { base: 600, anneeCreation: null, exoneree: false }],
  ])('%j in %d', (p, annee, attendu) => expect(cfe(p, annee)).toEqual(attendu));
});
