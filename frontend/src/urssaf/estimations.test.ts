import { describe, expect, it } from 'vitest';
import { estimationDirigeant } from './EstimatePages';
import { payrollBreakdown } from '../fiscal/paie';
import { msaContributions, tnsContributions } from '../fiscal/independants';

describe('company page', () => {
  it.each([
    ['no pay', {}, false, null],
    ['negative pay', { dirigeant_remuneration: -10 }, true, null],
  ])('%s shows no figure', (_n, p, salarie, attendu) => expect(estimationDirigeant(p, salarie, 2026)).toBe(attendu));

  it('a SASU officer paid 36,000 € is twelve monthly payslips of 3,000 €', () => {
    const k = payrollBreakdown(3000, { mandataire_social: true, annee: 2026 });
    expect(k.chomage_ags).toBe(0);
    const e = estimationDirigeant({ dirigeant_remuneration: 36000 }, true, 2026)!;
    expect(e.cotisations).toBeCloseTo((k.charges_salariales + k.charges_patronales_nettes) * 12, 6);
    expect(e.net).toBeCloseTo(k.net * 12, 6);
    expect(e.cout).toBeCloseTo(k.cout_total * 12, 6);
  });

  it('a TNS manager pays TNS contributions on the pay, CIPAV and ACRE from the profile', () => {
    const e = estimationDirigeant({ dirigeant_remuneration: 30000, caisse_liberale: 'cipav', acre: true }, false, 2026)!;
    const t = tnsContributions(30000, true, true, 2026).total;
    expect(e).toEqual({ pay: 30000, cotisations: t, net: 30000, cout: 30000 + t });
  });
});

describe('estimates on a zero profit', () => {
  it('keeps the TNS minimum and the landscaper ATEXA', () => {
    expect(tnsContributions(0, false, false, 2026).total).toBeCloseTo(1134.56, 1);
    expect(msaContributions(0, { activite: 'paysagiste', annee: 2026 }).atexa_forfait).toBe(460);
  });
});
