import { describe, expect, it } from 'vitest';
import { dotationForYear, vncAtYear } from './immobilisations';
import { lireSaisieImmobilisation } from '../bilan/saisieImmobilisation';
import { DATE_INEXISTANTE } from '../core/format/validation';

const bien = (amount_ht: number, acquired_at: string, duration_years: number) => ({ amount_ht, acquired_at, duration_years });
const sur = (b: ReturnType<typeof bien>, annees: number[]) => annees.map((y) => [dotationForYear(b, y), vncAtYear(b, y)]);

describe('straight-line depreciation', () => {
  it.each([
    ['January', bien(3000, '2026-01-10', 3), [[0, 3000], [1000, 2000], [1000, 1000], [1000, 0], [0, 0]]],
    ['July', bien(3000, '2026-07-01', 3), [[0, 3000], [500, 2500], [1000, 1500], [1000, 500], [500, 0]]],
  ])('%s purchase, 2025 to 2029', (_nom, b, attendu) => {
    expect(sur(b, [2025, 2026, 2027, 2028, 2029])).toEqual(attendu);
    expect(dotationForYear(b, 2030)).toBe(0);
  });

  it('December purchase over 2 years: 1/24, half, 11/24, and the sum is the cost', () => {
    const b = bien(2400, '2026-12-05', 2);
    expect([2026, 2027, 2028, 2029].map((y) => dotationForYear(b, y))).toEqual([100, 1200, 1100, 0]);
    expect(vncAtYear(b, 2028)).toBe(0);
    const b2 = bien(1000, '2026-05-31', 7);
    const total = [2026, 2027, 2028, 2029, 2030, 2031, 2032, 2033].reduce((s, y) => s + dotationForYear(b2, y), 0);
    expect(total).toBeCloseTo(1000, 9);
  });

  it.each([[0], [-3], [0.5], [Number.NaN], ['abc' as unknown as number], [undefined as unknown as number]])(
    'a duration of %j books nothing and keeps the book value at cost',
    (duree) => {
      const b = bien(3000, '2026-03-01', duree);
      expect([2026, 2027].map((y) => dotationForYear(b, y))).toEqual([0, 0]);
      expect(vncAtYear(b, 2030)).toBe(3000);
    },
  );

  it('a non-finite amount books nothing', () => {
    expect(dotationForYear(bien(Number.NaN, '2026-01-01', 3), 2026)).toBe(0);
    expect(dotationForYear(bien(Infinity, '2026-01-01', 3), 2026)).toBe(0);
  });
});

describe('asset dialog reading', () => {
  const lire = (montant: string, duree: string, label = 'Bureau', date = '2026-03-01') => lireSaisieImmobilisation({ label, montant, duree, date });
  const DUREE = "La durée d'amortissement doit être un nombre entier d'années entre 1 et 30.";
  const SAISIE = 'Renseignez un libellé et un montant valide.';
  it.each([
    ['1200,50', '4', { ok: true, montant: 1200.5, duree: 4 }],
    ['1200', '30', { ok: true, montant: 1200, duree: 30 }],
    ['1200', '', { ok: true, montant: 1200, duree: 1 }],
    ['1200', 'abc', { ok: true, montant: 1200, duree: 1 }],
    ['1200', '2.5', { ok: true, montant: 1200, duree: 1 }],
    ['1200', '0', { ok: false, erreur: DUREE }],
    ['1200', '-3', { ok: false, erreur: DUREE }],
    ['1200', '31', { ok: false, erreur: DUREE }],
    ['0', '3', { ok: false, erreur: SAISIE }],
    ['', '3', { ok: false, erreur: SAISIE }],
    ['12a', '3', { ok: false, erreur: SAISIE }],
  ])('amount %j, duration %j', (montant, duree, attendu) => expect(lire(montant, duree)).toEqual(attendu));
  it.each([
    ['', "La date d'acquisition est obligatoire."],
    // What the field holds for 31/02/2026: typed, but no such day.
    [DATE_INEXISTANTE, "La date d'acquisition : date invalide (format attendu JJ/MM/AAAA)."],
    ['2026-02-30', "La date d'acquisition : date invalide (format attendu JJ/MM/AAAA)."],
  ])('acquisition date %j', (date, erreur) => expect(lire('1200', '3', 'Bureau', date)).toEqual({ ok: false, erreur }));
  it('refuses an empty designation before the duration', () => expect(lire('100', '-3', '  ')).toEqual({ ok: false, erreur: SAISIE }));
});
