import { dansLeFuseau } from '../test/fuseau';
import { describe, expect, it } from 'vitest';
import {
  acreShare,
  acreWindow,
  annualRevenueByTaxActivity,
  cfpRate,
  microContributions,
  microContributionsOverPeriod,
  monthInPeriod,
  profileMicroRate,
  revenueByTaxActivity,
  revenueTaxActivity,
  sumByTaxActivity,
  type MicroContributions,
} from './micro';
import type { RevenueRecord } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';

const bnc = { id: 'p1', categorie_fiscale: 'bnc' } as const;
const ventes = { id: 'p1', categorie_fiscale: 'bic_vente' } as const;
const services = { id: 'p1', categorie_fiscale: 'bic_services' } as const;
const cipav = { id: 'p1', categorie_fiscale: 'bnc', caisse_liberale: 'cipav' } as const;

const mois = (m: string) => {
  const [a, n] = m.split('-').map(Number);
  return { start: `${m}-01`, end: `${m}-${String(new Date(a, n, 0).getDate()).padStart(2, '0')}` };
};
const T1_2026 = { start: '2026-01-01', end: '2026-03-31' };
const ANNEE_2026 = { start: '2026-01-01', end: '2026-12-31' };

let n = 0;
const recette = (month: string, amount: number, activity_id = 'a-main', extra: Partial<RevenueRecord> = {}): RevenueRecord =>
  ({ id: `r-${n++}`, profile_id: 'p1', activity_id, amount, month, created_at: '2026-01-01T00:00:00Z', ...extra }) as RevenueRecord;
const activite = (id: string, tax_activity_override?: string): ActivityRecord =>
  ({ id, profile_id: 'p1', name: id, kind: 'service', color: '', archived: false, tax_activity_override }) as ActivityRecord;
const ACTIVITES = [activite('a-main'), activite('a-shop', 'bic-ventes'), activite('a-serv', 'bic-services')];

const cents = (m: MicroContributions) => ({ ca: m.ca, social: m.social, cfp: m.cfp, ir: m.ir_liberatoire, total: m.total });
const expectCents = (recu: Record<string, number>, attendu: Record<string, number>) => {
  for (const [k, v] of Object.entries(attendu)) expect(recu[k], k).toBeCloseTo(v, 6);
};

describe('micro contributions of one period', () => {
  // 1,000 of turnover in each category, no register: rates straight from the table.
  it.each([
    ['goods', ventes, false, { social: 123, cfp: 1, ir: 0, total: 124 }],
    ['goods with the release', ventes, true, { social: 123, cfp: 1, ir: 10, total: 134 }],
    ['BIC services', services, false, { social: 212, cfp: 3, ir: 0, total: 215 }],
    ['BIC services with the release', services, true, { social: 212, cfp: 3, ir: 17, total: 232 }],
    ['BNC', bnc, false, { social: 256, cfp: 2, ir: 0, total: 258 }],
    ['BNC with the release', bnc, true, { social: 256, cfp: 2, ir: 22, total: 280 }],
    ['CIPAV', cipav, false, { social: 232, cfp: 2, ir: 0, total: 234 }],
    ['CIPAV with the release', cipav, true, { social: 232, cfp: 2, ir: 22, total: 256 }],
  ])('%s', (_n, profil, vl, attendu) => {
    const p = { ...profil, ir_release: vl };
    const r = microContributions(p, { [revenueTaxActivity(p)]: 1000 }, T1_2026);
    expectCents(cents(r), { ca: 1000, ...attendu });
    expect(r.taux_effectif).toBeCloseTo(attendu.total / 1000, 10);
    expect(r.details).toHaveLength(1);
    expect(r.details[0].taux_global).toBeCloseTo(attendu.total / 1000, 10);
    expect(r.acre).toBeNull();
    expect(r.acre_applique).toBe(false);
  });

  it.each([
    ['a BNC profile without release or ACRE', bnc, 0.258],
    ['a goods seller with the release', { ...ventes, ir_release: true }, 0.134],
  ])('no turnover: no line, the effective rate is that of %s', (_n, profil, taux) => {
    const r = microContributions(profil, {}, T1_2026);
    expect(r.ca).toBe(0);
    expect(r.details).toEqual([]);
    expect(r.taux_effectif).toBeCloseTo(taux, 10);
    expect(profileMicroRate(profil, T1_2026)).toBeCloseTo(taux, 10);
  });

  it('sorts lines by turnover, equal turnovers in category order, and keeps negative turnover', () => {
    const r = microContributions(bnc, { 'bic-ventes': 500, 'bic-services': 500, 'bnc-liberal': 200, 'liberal-cipav': -100 }, T1_2026);
    expect(r.details.map((l) => l.categorie)).toEqual(['bic-services', 'bic-ventes', 'bnc-liberal', 'liberal-cipav']);
    expect(r.details[0].label).toBe('Prestations de services BIC');
    expect(r.ca).toBe(1100);
    expect(r.details[3].social).toBeCloseTo(-23.2, 10);
  });

  it('a BNC turnover of 10,000 in a month fully under a 50 % ACRE', () => {
    const p = { ...bnc, acre: true, date_debut_activite: '2026-03-10' };
    const r = microContributions(p, { 'bnc-liberal': 10000 }, mois('2026-05'));
    expectCents(cents(r), { social: 1280, cfp: 20, total: 1300 });
    expect(r.acre_applique).toBe(true);
    expect(r.acre).toEqual({ reduction: 0.5, debut: '2026-03-10', fin: '2026-12-31', dateConnue: true });
  });

  it('over a whole year ACRE is prorated by days: a window ending June 30 covers 181 of 365', () => {
    const p = { ...bnc, acre: true, date_debut_activite: '2025-08-01' };
    expect(acreShare(acreWindow(p)!, ANNEE_2026)).toBeCloseTo(181 / 365, 12);
    const r = microContributions(p, { 'bnc-liberal': 36500 }, ANNEE_2026);
    expect(r.social).toBeCloseTo(100 * (0.256 * 184 + 0.128 * 181), 6);
  });
});

describe('ACRE window and share', () => {
  it.each([
    ['a start on June 30', '2026-06-30', { reduction: 0.5, debut: '2026-06-30', fin: '2027-03-31', dateConnue: true }],
    ['a start on July 1', '2026-07-01', { reduction: 0.25, debut: '2026-07-01', fin: '2027-06-30', dateConnue: true }],
    ['a start in the first quarter', '2026-02-14T10:00', { reduction: 0.5, debut: '2026-02-14', fin: '2026-12-31', dateConnue: true }],
    ['an impossible day that rolls over', '2026-02-31', { reduction: 0.5, debut: '2026-03-03', fin: '2026-12-31', dateConnue: true }],
    ['no readable date', 'bientôt', { reduction: 0.25, debut: null, fin: null, dateConnue: false }],
  ])('%s', (_n, date, attendu) => {
    expect(acreWindow({ acre: true, date_debut_activite: date })).toEqual(attendu);
  });

  it.each([
    ['a period after the end', '2027-01-01', '2027-03-31', 0],
    ['the month of the end', '2026-12-01', '2026-12-31', 1],
    ['a period before the start (counted as covered)', '2025-01-01', '2025-01-31', 1],
    ['a period that straddles the end', '2026-12-17', '2027-01-15', 15 / 30],
  ])('share of %s', (_n, start, end, part) => {
    const f = acreWindow({ acre: true, date_debut_activite: '2026-03-10' })!;
    expect(acreShare(f, { start, end })).toBeCloseTo(part, 12);
  });

  it('without a start date the 25 % reduction applies to any period, with no end', () => {
    const p = { ...bnc, acre: true };
    const r = microContributions(p, { 'bnc-liberal': 1000 }, mois('2031-05'));
    expect(r.social).toBeCloseTo(192, 10);
    expect(r.acre_applique).toBe(true);
  });
});

describe('contributions month by month and merged', () => {
  const acre = { ...bnc, acre: true, date_debut_activite: '2026-02-01' }; // 50 %, ends 2026-12-31

  it('ACRE stops exactly at the month of its end: the merged rate is the turnover-weighted mix', () => {
    const recettes = [recette('2026-12', 1000), recette('2027-01', 2000), recette('2027-02', 1000)];
    const periode = { start: '2026-12-01', end: '2027-02-28' };
    const r = microContributionsOverPeriod(acre, recettes, ACTIVITES, periode);
    expect(r.social).toBeCloseTo(1000 * 0.128 + 3000 * 0.256, 6);
    expect(r.details[0].taux_social).toBeCloseTo(896 / 4000, 12);
    expect(r.acre_applique).toBe(true);
    // The same period taken whole would prorate by days instead (31 of 90).
    const entier = microContributions(acre, { 'bnc-liberal': 4000 }, periode);
    expect(entier.social).toBeCloseTo(4000 * (0.256 * 59 / 90 + 0.128 * 31 / 90), 6);
  });

  it.each([
    ['a month fully covered', '2026-12', true, 128],
    ['the month after the end', '2027-01', false, 256],
  ])('monthly declaration: %s', (_n, m, applique, social) => {
    const r = microContributionsOverPeriod(acre, [recette(m, 1000)], ACTIVITES, mois(m));
    expect(r.acre_applique).toBe(applique);
    expect(r.social).toBeCloseTo(social, 10);
  });

  it('a quarter with ACRE but no turnover in the covered month is not marked as reduced', () => {
    const r = microContributionsOverPeriod(acre, [recette('2027-01', 1000)], ACTIVITES, { start: '2026-12-01', end: '2027-02-28' });
    expect(r.acre_applique).toBe(false);
    expect(r.acre?.fin).toBe('2026-12-31');
  });

  it('merges categories across months, sorted by turnover, with the rates recomputed', () => {
    const recettes = [
      recette('2026-01', 300, 'a-shop'),
      recette('2026-02', 700, 'a-shop'),
      recette('2026-01', 400, 'a-serv'),
      recette('2026-03', 100, 'a-main'),
      recette('2026-03', 50, 'inconnue'), // unknown activity: the profile's category
      recette('2026-03', 999, 'a-main', { profile_id: 'p2' }),
      recette('2026-04', 999, 'a-main', { date: '2026-03-31' }), // only the month counts
    ];
    const r = microContributionsOverPeriod(bnc, recettes, ACTIVITES, T1_2026);
    expect(r.details.map((l) => [l.categorie, l.ca])).toEqual([
      ['bic-ventes', 1000],
      ['bic-services', 400],
      ['bnc-liberal', 150],
    ]);
    expectCents(cents(r), { ca: 1550, social: 123 + 84.8 + 38.4, cfp: 1 + 1.2 + 0.3 });
    expect(r.details[0].taux_global).toBeCloseTo(0.124, 12);
    expect(r.taux_effectif).toBeCloseTo(r.total / 1550, 12);
  });

  it('a category whose months cancel out keeps the rates of its first month and the period falls back to the profile rate', () => {
    const r = microContributionsOverPeriod(bnc, [recette('2026-01', 500, 'a-serv'), recette('2026-02', -500, 'a-serv')], ACTIVITES, T1_2026);
    expect(r.details).toHaveLength(1);
    expect(r.details[0]).toMatchObject({ categorie: 'bic-services', ca: 0, taux_social: 0.212 });
    expect(r.total).toBeCloseTo(0, 10);
    expect(r.taux_effectif).toBeCloseTo(0.258, 12);
  });
});

describe('inputs of the computation', () => {
  it.each([
    ['a craftsman in services', { registre_type: 'rm' }, 'bic-services', 0.003],
    ['a trader in services', { registre_type: 'rcs' }, 'bic-services', 0.001],
    ['services with no register', {}, 'bic-services', 0.003],
    ['goods with no register', {}, 'bic-ventes', 0.001],
    ['goods on the national register', { registre_type: 'rne' }, 'bic-ventes', 0.003],
    ['goods in the building trade', { registre_type: 'rcs', is_btp: true }, 'bic-ventes', 0.003],
    ['BNC on the trade register', { registre_type: 'rcs' }, 'bnc-liberal', 0.002],
    ['CIPAV as a craftsman', { registre_type: 'rm', is_btp: true }, 'liberal-cipav', 0.002],
  ])('CFP of %s', (_n, profil, categorie, taux) => {
    expect(cfpRate(profil, categorie)).toBe(taux);
  });

  it.each([
    ['an exact override', 'bic-ventes', 'bic-ventes'],
    ['an alias, not recognised here', 'bic-vente', 'bnc-liberal'],
    ['an override with spaces', ' bic-services ', 'bnc-liberal'],
    ['no override', undefined, 'bnc-liberal'],
  ])('category of an activity with %s', (_n, override, attendu) => {
    expect(revenueTaxActivity(bnc, activite('x', override))).toBe(attendu);
  });

  it.each([
    ['a month inside', '2026-03', T1_2026, true],
    ['a month after', '2026-04', T1_2026, false],
    ['a period ending on the 14th', '2026-03', { start: '2026-03-01', end: '2026-03-14' }, false],
    ['a period starting on the 15th', '2026-03', { start: '2026-03-15', end: '2026-03-20' }, true],
    ['month 0', '2026-00', T1_2026, false],
    ['year 0', '0000-02', { start: '0000-01-01', end: '0000-12-31' }, false],
    ['an unreadable text', 'mars', T1_2026, false],
    ['month 13 rolls over to January', '2026-13', { start: '2027-01-01', end: '2027-01-31' }, true],
  ])('monthInPeriod: %s', (_n, m, periode, attendu) => {
    expect(monthInPeriod(m, periode)).toBe(attendu);
  });

  it('turnover by category leaves out categories without revenue, and sums them', () => {
    const carte = revenueByTaxActivity(bnc, [recette('2026-02', 100, 'a-shop'), recette('2026-03', 50, 'a-shop'), recette('2026-02', 20)], ACTIVITES, T1_2026);
    expect(carte).toEqual({ 'bic-ventes': 150, 'bnc-liberal': 20 });
    expect(sumByTaxActivity(carte)).toBe(170);
    expect(sumByTaxActivity({})).toBe(0);
  });

  it('annual turnover places an invoice paid on New Year night in the local year', () => {
    const facture = { number: 'F-2026-0001', profile_id: 'p1', status: 'paid', total_ht: 500, paid_at: '2025-12-31T23:30:00Z' } as never;
    const parAnnee = (annee: number) => dansLeFuseau('Europe/Paris', () => annualRevenueByTaxActivity(bnc, [], [facture], ACTIVITES, annee));
    expect([parAnnee(2025), parAnnee(2026)]).toEqual([{}, { 'bnc-liberal': 500 }]);
  });

  it('annual turnover counts paid invoices without revenue records once, in the profile category', () => {
    const recettes = [recette('2026-05', 1000, 'a-shop', { source_doc: 'F-2026-0001' }), recette('2025-12', 70)];
    const facture = (number: string, extra: Record<string, unknown>) =>
      ({ number, profile_id: 'p1', status: 'paid', total_ht: 500, paid_month: '2026-06', ...extra }) as never;
    const factures = [
      facture('F-2026-0001', { total_ht: 1000 }), // already in the revenue records
      facture('F-2026-0002', {}),
      facture('F-2026-0003', { paid_month: undefined, paid_at: '2026-09-30T12:00:00' }),
      facture('F-2026-0004', { acompte_deposit: 200 }),
      facture('AV-2026-0001', { doc_type: 'avoir', total_ht: -100 }),
      facture('F-2026-0005', { status: 'issued' }),
      facture('F-2025-0009', { paid_month: '2025-12' }),
      facture('F-2026-0006', { profile_id: 'p2' }),
    ];
    expect(annualRevenueByTaxActivity(bnc, recettes, factures, ACTIVITES, 2026)).toEqual({
      'bic-ventes': 1000,
      'bnc-liberal': 500 + 500 + 300 - 100,
    });
  });
});
