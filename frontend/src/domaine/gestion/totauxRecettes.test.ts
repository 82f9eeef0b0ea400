import { describe, expect, it } from 'vitest';
import { indexerResume, indexRecettes, resumeDesRecettes, type RecettesResumees } from './totauxRecettes';
import { microContributionsOverPeriod, monthInPeriod, revenueByTaxActivity } from '../../fiscal/micro';
import { firstDeclarablePeriodStart } from '../../fiscal/periodes';
import type { RevenueRecord } from './stores';
import type { ActivityRecord } from './useActivitiesStore';

// Two profiles over three years, amounts with cents (their sum depends on
// the order of the additions), texts and gaps, and months as stored data may
// hold them: odd forms, non-texts, a digit-only month.
function jeu(): RevenueRecord[] {
  let x = 7;
  const alea = () => ((x = (x * 48271) % 2147483647) / 2147483647);
  const mois = ['2025-12', '2026-01', '2026-02', '2026-03', '2026-04', '2026-1', '2026-13', '2026', '20261-02', '', 'x-03', '2024-06', '202601', null, 202601];
  const activites = ['a1', 'a2', 'a3', undefined, '__proto__'];
  const montants = [0.1, 0.2, 0.7, 1234.56, '12,5', '19.99', -0.3, null, 1e-9, 333.33];
  return Array.from({ length: 600 }, (_, i) => ({
    id: 'r' + i,
    profile_id: alea() < 0.8 ? 'p1' : 'p2',
    activity_id: activites[Math.floor(alea() * activites.length)],
    amount: montants[Math.floor(alea() * montants.length)],
    month: mois[Math.floor(alea() * mois.length)],
    created_at: '',
  })) as unknown as RevenueRecord[];
}

// The passes the index replaces, as they were written.
const somme = (items: RevenueRecord[]) => items.reduce((s, r) => s + (Number(r.amount) || 0), 0);
const simple = (items: RevenueRecord[], p: string) => {
  const duProfil = () => items.filter((r) => r.profile_id === p);
  return {
    yearTotal: (annee: number) => somme(duProfil().filter((r) => typeof r.month === 'string' && r.month.startsWith(String(annee)))),
    quarterTotal: (annee: number, t: number) =>
      somme(duProfil().filter((r) => typeof r.month === 'string' && r.month.startsWith(annee + '-') && Math.floor((Number(r.month.slice(5, 7)) - 1) / 3) === t - 1)),
    monthTotal: (annee: number, m: number) => somme(duProfil().filter((r) => r.month === `${annee}-${String(m + 1).padStart(2, '0')}`)),
    monthlyByActivity: () => {
      const carte: Record<string, Record<string, number>> = Object.create(null);
      for (const r of duProfil()) {
        const a = (carte[r.activity_id] ??= Object.create(null) as Record<string, number>);
        a[r.month] = (a[r.month] ?? 0) + (Number(r.amount) || 0);
      }
      return carte;
    },
  };
};
// Entries in their order, nested: the order of the keys is compared too.
const entrees = (o: Record<string, Record<string, number>>) => Object.keys(o).map((k) => [k, Object.keys(o[k]).map((m) => [m, o[k][m]])]);

describe('revenue totals indexed once per list', () => {
  const liste = jeu();
  it('give every total of the plain passes to the last bit, per profile', () => {
    for (const p of ['p1', 'p2', 'p3']) {
      const i = indexRecettes(liste, p);
      const s = simple(liste, p);
      for (const a of [2024, 2025, 2026, 2027, 202, 20261]) {
        expect(i.yearTotal(a)).toBe(s.yearTotal(a));
        for (const t of [0, 1, 2, 3, 4, 5, 1.5]) expect(i.quarterTotal(a, t)).toBe(s.quarterTotal(a, t));
        for (let m = -1; m < 13; m++) expect(i.monthTotal(a, m)).toBe(s.monthTotal(a, m));
      }
      expect(entrees(i.monthlyByActivity())).toEqual(entrees(s.monthlyByActivity()));
      const t1 = { start: new Date(2026, 0, 1), end: new Date(2026, 2, 31) };
      let ca = 0;
      for (const r of liste) if (r.profile_id === p && monthInPeriod(r.month, t1)) ca += Number(r.amount) || 0;
      expect(i.sommeDesMois((m) => monthInPeriod(m, t1))).toBe(ca);
    }
  });

  it('are kept per list: a new list is indexed again, a copy changed by the caller changes nothing', () => {
    const i = indexRecettes(liste, 'p1');
    expect(indexRecettes(liste, 'p1')).toBe(i);
    const m = i.monthlyByActivity();
    m.a1 = { '2026-01': 1e9 };
    expect(entrees(indexRecettes(liste, 'p1').monthlyByActivity())).toEqual(entrees(simple(liste, 'p1').monthlyByActivity()));
    const plus = [...liste, { ...liste[0], profile_id: 'p1', month: '2026-01', amount: 5 } as RevenueRecord];
    expect(indexRecettes(plus, 'p1').monthTotal(2026, 0)).toBe(simple(plus, 'p1').monthTotal(2026, 0));
  });

  it('the engines read through it give what a pass per record gives', () => {
    const activites = [
      { id: 'a1', profile_id: 'p1', name: 'A', color: '', tax_activity_override: 'bic-ventes' },
      { id: 'a2', profile_id: 'p1', name: 'B', color: '' },
    ] as unknown as ActivityRecord[];
    const profil = { id: 'p1', regime: 'micro_bnc', categorie_fiscale: 'bnc' };
    const periode = { start: new Date(2026, 0, 1), end: new Date(2026, 11, 31) };
    // Each record on its own list: nothing shared with the indexed list.
    const une = (r: RevenueRecord) => revenueByTaxActivity(profil, [r], activites, periode);
    const attendu: Record<string, number> = {};
    for (const r of liste) for (const [c, v] of Object.entries(une(r))) attendu[c] = (attendu[c] ?? 0) + (v as number);
    expect(revenueByTaxActivity(profil, liste, activites, periode)).toEqual(attendu);
    const trimestre = { start: new Date(2026, 0, 1), end: new Date(2026, 2, 31) };
    expect(microContributionsOverPeriod(profil, liste, activites, trimestre)).toEqual(microContributionsOverPeriod(profil, liste.slice(), activites, trimestre));
    expect(firstDeclarablePeriodStart(profil, 'quarterly', [], liste)).toEqual(new Date(2024, 5, 1));
    expect(firstDeclarablePeriodStart({ id: 'p2' }, 'monthly', [], [...liste].reverse())).toEqual(new Date(2024, 5, 1));
    expect(firstDeclarablePeriodStart({ id: 'p3' }, 'monthly', [], liste)).toBeNull();
  });

  it('follow a few changed records from one version of the list to the next as a pass over the new list', () => {
    // What a pass over the list gives: values numbered as first seen, in list order.
    const attendu = (items: RevenueRecord[], p: string) => {
      const mois: unknown[] = [];
      const acts: unknown[] = [];
      const de = (valeurs: unknown[], v: unknown) => (valeurs.indexOf(v) < 0 ? valeurs.push(v) - 1 : valeurs.indexOf(v));
      const duProfil = items.filter((r) => r.profile_id === p);
      const lignes = duProfil.map((r) => [Number(r.amount) || 0, de(mois, r.month), de(acts, r.activity_id)]);
      return { n: duProfil.length, lignes, mois, acts };
    };
    const vu = (items: RevenueRecord[], p: string) => {
      const c = indexRecettes(items, p).compact;
      const lignes = Array.from({ length: c.n }, (_, i) => [c.montants[i], c.moisDe[i], c.activiteDe[i]]);
      return { n: c.n, lignes, mois: [...c.valeursMois], acts: [...c.valeursActivites] };
    };
    const r = (id: string, profile_id: string, month: unknown, activity_id: unknown, amount: unknown) =>
      ({ id, profile_id, month, activity_id, amount, created_at: '' }) as unknown as RevenueRecord;
    let v = jeu();
    const versions: ((l: RevenueRecord[]) => RevenueRecord[])[] = [
      // A payment: one record first, of the first record's month and activity.
      (l) => [r('n1', 'p1', l[0].month, l[0].activity_id, 0.1), ...l],
      (l) => [r('n2', 'p1', '2026-03', 'a2', 19.99), ...l],
      (l) => [r('n3', 'p1', '2031-07', 'a9', 5), ...l],
      (l) => [r('n4', 'p2', '2026-01', 'a1', 7), ...l],
      (l) => l.map((x, i) => (i === 5 ? { ...x, amount: 0.7 } : x)),
      (l) => l.map((x, i) => (i === 40 ? { ...x, month: '2026-04', profile_id: 'p2' } : x)),
      (l) => l.filter((_, i) => i !== 0),
      (l) => l.slice(1),
      (l) => [...l.slice(0, 300), r('n5', 'p1', '2024-06', undefined, 1e-9), ...l.slice(300)],
      (l) => [...l, r('n6', 'p1', '', 'a1', 3)],
      (l) => l.filter((x) => x.month !== '2026-13' || x.profile_id !== 'p1'),
      (l) => [r('n7', 'p1', null, '__proto__', 2), r('n8', 'p1', '2026-02', 'a3', 0.2), ...l],
      // Payments one after the other, beyond the room kept before the first record.
      ...Array.from({ length: 70 }, (_, i) => (l: RevenueRecord[]) => [r('p' + i, 'p1', l[0].month, l[0].activity_id, 0.1 * i), ...l]),
      (l) => l.map((x, i) => (i === 3 ? { ...x, amount: 1.1 } : x)),
    ];
    for (const p of ['p1', 'p2']) {
      vu(v, p);
      for (const changer of versions) {
        v = changer(v);
        for (const q of ['p1', 'p2']) {
          expect(vu(v, q)).toEqual(attendu(v, q));
          const s = simple(v, q);
          const i = indexRecettes(v, q);
          for (const a of [2024, 2025, 2026, 2031]) {
            expect(i.yearTotal(a)).toBe(s.yearTotal(a));
            for (let m = 0; m < 12; m++) expect(i.monthTotal(a, m)).toBe(s.monthTotal(a, m));
          }
          expect(entrees(i.monthlyByActivity())).toEqual(entrees(s.monthlyByActivity()));
        }
      }
    }
  });
});

describe('a stored summary of the index', () => {
  // Texts for every month and activity: what a summary can hold.
  const enTextes = jeu().map((r) => ({
    ...r,
    month: typeof r.month === 'string' ? r.month : '2026-02',
    activity_id: typeof r.activity_id === 'string' ? r.activity_id : 'a1',
  })) as RevenueRecord[];

  it('gives, through JSON, the index of the records to the last bit', () => {
    for (const p of ['p1', 'p2', 'p3']) {
      const r = resumeDesRecettes(enTextes, p)!;
      const tenant: RevenueRecord[] = [];
      expect(indexerResume(tenant, p, JSON.parse(JSON.stringify(r)) as RecettesResumees)).toBe(true);
      const i = indexRecettes(tenant, p);
      const j = indexRecettes(enTextes, p);
      expect({ ...i.compact }).toEqual({ ...j.compact });
      for (const a of [2024, 2025, 2026, 2027]) {
        expect(i.yearTotal(a)).toBe(j.yearTotal(a));
        for (let t = 1; t <= 4; t++) expect(i.quarterTotal(a, t)).toBe(j.quarterTotal(a, t));
        for (let m = 0; m < 12; m++) expect(i.monthTotal(a, m)).toBe(j.monthTotal(a, m));
      }
      expect(entrees(i.monthlyByActivity())).toEqual(entrees(j.monthlyByActivity()));
      const t1 = { start: new Date(2026, 0, 1), end: new Date(2026, 2, 31) };
      expect(i.sommeDesMois((m) => monthInPeriod(m, t1))).toBe(j.sommeDesMois((m) => monthInPeriod(m, t1)));
      expect(firstDeclarablePeriodStart({ id: p }, 'monthly', [], tenant)).toEqual(firstDeclarablePeriodStart({ id: p }, 'monthly', [], enTextes));
    }
  });

  it('is not made of values JSON would change, and one not made as a pass over records is refused', () => {
    // A month that is not a text, an amount JSON cannot write.
    expect(resumeDesRecettes(jeu(), 'p1')).toBeNull();
    const infini = [...enTextes, { ...enTextes[0], profile_id: 'p1', amount: 'Infinity' }] as RevenueRecord[];
    expect(resumeDesRecettes(infini, 'p1')).toBeNull();
    const bon = resumeDesRecettes(enTextes, 'p1')!;
    const faux: [string, Partial<RecettesResumees>][] = [
      ['a value twice', { mois: [...bon.mois.slice(0, -1), bon.mois[0]] }],
      ['a slot beyond the values', { moisDe: [bon.mois.length, ...bon.moisDe.slice(1)] }],
      ['values not in the order first seen', { activiteDe: bon.activiteDe.map((a) => (a === 0 ? 1 : a === 1 ? 0 : a)) }],
      ['a value never seen', { activites: [...bon.activites, 'zz'] }],
      ['arrays of other lengths', { montants: bon.montants.slice(1) }],
      ['an amount that is not a number', { montants: ['1', ...bon.montants.slice(1)] as unknown as number[] }],
    ];
    for (const [cas, change] of faux) {
      const tenant: RevenueRecord[] = [];
      expect(indexerResume(tenant, 'p1', { ...bon, ...change }), cas).toBe(false);
      // Nothing held: the list stands for no record.
      expect(indexRecettes(tenant, 'p1').compact.n, cas).toBe(0);
    }
  });
});
