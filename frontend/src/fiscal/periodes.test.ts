import { describe, expect, it } from 'vitest';
import { dateDepuisIso, toIsoDate } from '../core/format/dates';
import {
  declarationPeriod,
  easterSunday,
  firstDeclarablePeriodStart,
  isPublicHoliday,
  nextBusinessDay,
  overduePeriods,
  periodKey,
  urssafCadence,
} from './periodes';

const d = dateDepuisIso;
const iso = (x: Date | null) => (x ? toIsoDate(x) : null);

describe('Easter and public holidays', () => {
  it.each<[number, string]>([
    [2024, '2024-03-31'],
    [2025, '2025-04-20'],
    [2026, '2026-04-05'],
    [2027, '2027-03-28'],
    [2038, '2038-04-25'],
    [2285, '2285-03-22'],
    [2000, '2000-04-23'],
  ])('Easter %i is %s', (annee, jour) => {
    expect(iso(easterSunday(annee))).toBe(jour);
  });

  it('knows the eleven holidays of 2026 and no other day', () => {
    const feries = [];
    for (let j = d('2026-01-01'); j.getFullYear() === 2026; j.setDate(j.getDate() + 1)) if (isPublicHoliday(j)) feries.push(iso(j));
    expect(feries).toEqual([
      '2026-01-01', '2026-04-06', '2026-05-01', '2026-05-08', '2026-05-14', '2026-05-25',
      '2026-07-14', '2026-08-15', '2026-11-01', '2026-11-11', '2026-12-25',
    ]);
    // Easter Sunday itself and Good Friday are not among them.
    expect(isPublicHoliday(d('2026-04-05'))).toBe(false);
    expect(isPublicHoliday(d('2026-04-03'))).toBe(false);
    expect(isPublicHoliday(d('2027-03-29'))).toBe(true);
    expect(isPublicHoliday(d('2027-05-06'))).toBe(true);
  });

  it.each<[string, string]>([
    ['2026-04-30', '2026-04-30'],
    ['2027-01-31', '2027-02-01'],
    ['2027-05-01', '2027-05-03'],
    ['2022-12-31', '2023-01-02'],
    ['2026-04-04', '2026-04-07'],
    ['2026-05-23', '2026-05-26'],
    ['2026-08-15', '2026-08-17'],
    ['2026-12-25', '2026-12-28'],
  ])('next business day of %s is %s', (jour, attendu) => {
    expect(iso(nextBusinessDay(d(jour)))).toBe(attendu);
  });

  it('drops the time of day and leaves its argument alone', () => {
    const soir = new Date(2026, 4, 1, 18, 30);
    const suivant = nextBusinessDay(soir);
    expect(suivant.getHours()).toBe(0);
    expect(iso(suivant)).toBe('2026-05-04');
    expect(soir.getDate()).toBe(1);
  });
});

describe('declaration periods', () => {
  it.each<[string, string, string, string, string, string, string]>([
    ['quarterly', '2026-02-14', 'T1 2026', '2026-01-01', '2026-03-31', '2026-04-30', 'quarterly:2026-T1'],
    ['quarterly', '2026-11-20', 'T4 2026', '2026-10-01', '2026-12-31', '2027-01-31', 'quarterly:2026-T4'],
    ['quarterly', '2026-06-30', 'T2 2026', '2026-04-01', '2026-06-30', '2026-07-31', 'quarterly:2026-T2'],
    ['annual', '2026-08-01', 'T3 2026', '2026-07-01', '2026-09-30', '2026-10-31', 'quarterly:2026-T3'],
    ['monthly', '2026-03-09', 'Mars 2026', '2026-03-01', '2026-03-31', '2026-04-30', 'monthly:2026-03'],
    ['monthly', '2026-05-31', 'Mai 2026', '2026-05-01', '2026-05-31', '2026-06-30', 'monthly:2026-05'],
    ['monthly', '2026-12-02', 'Décembre 2026', '2026-12-01', '2026-12-31', '2027-01-31', 'monthly:2026-12'],
    ['monthly', '2028-01-15', 'Janvier 2028', '2028-01-01', '2028-01-31', '2028-02-29', 'monthly:2028-01'],
  ])('%s %s: %s', (cadence, jour, label, debut, fin, echeance, cle) => {
    const p = declarationPeriod(cadence, d(jour));
    expect([p.label, iso(p.start), iso(p.end), iso(p.due)]).toEqual([label, debut, fin, echeance]);
    expect(periodKey(cadence, d(jour))).toBe(cle);
  });

  it.each<[string, string, string, number, string]>([
    ['monthly', '2026-05-10', '2026-06-16', 14, 'current'],
    ['monthly', '2026-05-10', '2026-06-15', 15, 'upcoming'],
    ['monthly', '2026-05-10', '2026-06-30', 0, 'current'],
    ['monthly', '2026-05-10', '2026-07-01', -1, 'overdue'],
    ['quarterly', '2026-05-10', '2026-07-01', 30, 'current'],
    ['quarterly', '2026-05-10', '2026-06-30', 31, 'upcoming'],
    ['quarterly', '2026-05-10', '2026-08-01', -1, 'overdue'],
  ])('%s period of %s seen on %s: %i days, %s', (cadence, jour, vu, reste, statut) => {
    const p = declarationPeriod(cadence, d(jour), d(vu));
    expect([p.daysLeft, p.status]).toEqual([reste, statut]);
  });

  it('counts whole days across the daylight-saving change', () => {
    expect(declarationPeriod('monthly', d('2026-02-10'), d('2026-03-28')).daysLeft).toBe(3);
  });

  it.each<[unknown, string]>([
    ['monthly', 'monthly'],
    ['quarterly', 'quarterly'],
    ['annual', 'quarterly'],
    [undefined, 'quarterly'],
  ])('cadence %j is %s', (cadence, attendu) => {
    expect(urssafCadence({ cadence })).toBe(attendu);
  });
});

describe('undeclared periods', () => {
  const P = 'p-1';
  const profil = (champs: Record<string, unknown> = {}) => ({ id: P, cadence: 'quarterly', ...champs });
  const declaration = (period_key: string, profile_id = P) => ({ profile_id, period_key, paid_at: null });
  const recette = (month: string, profile_id = P) => ({ profile_id, month });
  const resume = (liste: ReturnType<typeof overduePeriods>) => liste.map((o) => [o.periode.label, o.cle, o.joursRetard]);

  it.each<[string, string, string, string]>([
    ['monthly', '2026-02-10', '2026-05-01', 'third month after the start month'],
    ['quarterly', '2026-02-10', '2026-04-01', 'quarter after the start quarter'],
    ['quarterly', '2026-12-31', '2027-01-01', 'quarter after the last one of the year'],
    ['monthly', '2026-11-30T00:00:00', '2027-02-01', 'date text with a time'],
  ])('%s start %s gives %s (%s)', (cadence, debut, attendu) => {
    expect(iso(firstDeclarablePeriodStart(profil({ date_debut_activite: debut }), cadence, [], []))).toBe(attendu);
  });

  it('without a start date takes the earliest month of revenue or declarations of the profile', () => {
    const decl = [declaration('quarterly:2025-T2'), declaration('monthly:2025-05'), declaration('annual:2020'), declaration('quarterly:2019-T1', 'p-2')];
    const rec = [recette('2025-07'), recette('2025-13'), recette('2018-01', 'p-2'), recette('')];
    expect(iso(firstDeclarablePeriodStart(profil({ date_debut_activite: '' }), 'quarterly', decl, rec))).toBe('2025-04-01');
    expect(iso(firstDeclarablePeriodStart(profil(), 'quarterly', [], [recette('2025-09-15')]))).toBe('2025-09-01');
    expect(firstDeclarablePeriodStart(profil(), 'monthly', [declaration('annual:2025')], [recette('x', P)])).toBeNull();
  });

  it('quarterly profile started in January 2026: nothing in mid-July, T2 three days late on August 3', () => {
    const p = profil({ date_debut_activite: '2026-01-10' });
    expect(overduePeriods(p, [], [], d('2026-07-15'))).toEqual([]);
    expect(overduePeriods(p, [], [], d('2026-07-31'))).toEqual([]);
    expect(resume(overduePeriods(p, [], [], d('2026-08-03')))).toEqual([['T2 2026', 'quarterly:2026-T2', 3]]);
  });

  it('waits for the business day a due date moves to', () => {
    // T4 2026 is due Sunday January 31, 2027, moved to Monday February 1.
    const p = profil({ date_debut_activite: '2026-07-01' });
    expect(resume(overduePeriods(p, [], [], d('2027-02-01')))).toEqual([]);
    expect(resume(overduePeriods(p, [], [], d('2027-02-02')))).toEqual([['T4 2026', 'quarterly:2026-T4', 1]]);
  });

  it('a monthly profile without start, revenue or declaration has nothing overdue', () => {
    expect(overduePeriods(profil({ cadence: 'monthly' }), [], [], d('2026-07-15'))).toEqual([]);
  });

  it('walks back at most 24 months, of which the previous one is never due yet', () => {
    const liste = overduePeriods(profil({ cadence: 'monthly' }), [], [recette('2020-01')], d('2026-07-15'));
    expect(liste).toHaveLength(23);
    expect(liste[0].cle).toBe('monthly:2024-07');
    expect(liste[22].cle).toBe('monthly:2026-05');
    expect(liste[22].joursRetard).toBe(15);
    expect(liste.map((o) => o.periode.start.getTime())).toEqual([...liste.map((o) => o.periode.start.getTime())].sort((a, b) => a - b));
  });

  it('walks back at most 8 quarters, the previous one included once due', () => {
    const liste = overduePeriods(profil(), [], [recette('2020-01')], d('2026-08-10'));
    expect(liste.map((o) => o.cle)).toEqual([
      'quarterly:2024-T3', 'quarterly:2024-T4', 'quarterly:2025-T1', 'quarterly:2025-T2',
      'quarterly:2025-T3', 'quarterly:2025-T4', 'quarterly:2026-T1', 'quarterly:2026-T2',
    ]);
    expect(liste[7].joursRetard).toBe(10);
  });

  it('leaves out a period declared by the profile, paid or not, and stops before the anchor', () => {
    const decl = [
      declaration('monthly:2026-03'),
      { ...declaration('monthly:2026-04'), paid_at: '2026-05-20T10:00:00.000Z' },
      declaration('monthly:2026-02', 'p-2'),
    ];
    const liste = overduePeriods(profil({ cadence: 'monthly', date_debut_activite: '2025-10-20' }), decl, [], d('2026-07-15'));
    expect(liste.map((o) => o.cle)).toEqual(['monthly:2026-01', 'monthly:2026-02', 'monthly:2026-05']);
  });
});
