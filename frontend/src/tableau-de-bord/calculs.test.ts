import { describe, expect, it } from 'vitest';
import { dateLocale } from '../core/format/dates';
import { formatEuro } from '../core/format/format';
import { PROFIL_PAR_DEFAUT } from '../core/profiles/profil';
import { demarrerStores, dateFigeeEtGlobauxRendus } from '../test/support';
import { calendrier, cartesChiffres, chiffres, evenements, evenementsRecents, greetingLine, periodeDeCle, relativeDay, titreTableau, type TotauxRecettes } from './calculs';

/** Totals from a plain table of month → amount, as the store would give them. */
const totaux = (mois: Record<string, number>): TotauxRecettes => {
  const somme = (f: (k: string) => boolean) => Object.entries(mois).reduce((s, [k, v]) => (f(k) ? s + v : s), 0);
  return {
    yearTotal: (a) => somme((k) => k.startsWith(String(a))),
    quarterTotal: (a, t) => somme((k) => k.startsWith(a + '-') && Math.floor((Number(k.slice(5)) - 1) / 3) === t - 1),
    monthTotal: (a, m) => somme((k) => k === `${a}-${String(m + 1).padStart(2, '0')}`),
  };
};
const jour = (a: number, m: number, j: number) => dateLocale(a, m, j);
const e = (n: number) => formatEuro(n);

describe('figures, heading and stat cards', () => {
  it('no revenue this year: the welcome heading on every tab and 0 € cards', () => {
    const c = calendrier(jour(2026, 5, 10));
    const f = chiffres(totaux({ '2025-12': 900 }), c);
    for (const o of ['month', 'quarter', 'year'] as const) {
      expect(titreTableau(o, f, c)).toBe('Bienvenue. Créez votre premier devis pour démarrer.');
      expect(cartesChiffres(o, f, c).map((k) => k.value)).toEqual(['0', '0', '0']);
    }
  });

  it('the three tabs in May 2026', () => {
    const c = calendrier(jour(2026, 5, 10));
    const f = chiffres(totaux({ '2026-01': 1000, '2026-02': 2000, '2026-04': 3000, '2026-05': 1500, '2026-06': 500, '2025-05': 7 }), c);
    expect(titreTableau('month', f, c)).toBe(`Mai en cours · ${e(1500)} encaissés.`);
    expect(titreTableau('quarter', f, c)).toBe(`T2 2026 en cours · ${e(5000)} encaissés.`);
    expect(titreTableau('year', f, c)).toBe(`2026 — ${e(8000)} sur 5 mois.`);
    expect(cartesChiffres('month', f, c)).toEqual([
      { label: 'Revenu — Mai', value: '1\u202f500', caption: `mois en cours · Avr : ${e(3000)}` },
      { label: 'Trimestre T2', value: '5\u202f000', caption: 'cumul du trimestre' },
      { label: 'Année 2026', value: '8\u202f000', caption: 'depuis le 1er janvier' },
    ]);
    // The base: the first two months of Q1 (3 000 €); future months of the quarter count.
    expect(cartesChiffres('quarter', f, c)).toEqual([
      { label: 'Trimestre T2', value: '5\u202f000', delta: 67, caption: 'vs. 2 premiers mois de T1' },
      { label: 'Mois — Mai', value: '1\u202f500', caption: 'mois en cours' },
      { label: 'Année 2026', value: '8\u202f000', caption: 'cumulé' },
    ]);
    expect(cartesChiffres('year', f, c)).toEqual([
      { label: 'Année 2026', value: '8\u202f000', caption: 'depuis le 1er janvier' },
      { label: 'Moyenne mensuelle', value: '1\u202f600', caption: 'sur 5 mois' },
      { label: 'Projection 2026', value: '19\u202f200', caption: 'extrapolation' },
    ]);
  });

  it.each([
    // today, months, quarter caption, change
    ['January: December before, Q4 first month', jour(2026, 1, 20), { '2025-12': 400, '2025-10': 1000, '2026-01': 1500 }, 'vs. 1er mois de T4', 50],
    ['March: the whole previous quarter', jour(2026, 3, 2), { '2025-10': 1000, '2025-11': 1000, '2025-12': 1000, '2026-02': 3000 }, 'vs. T4', undefined],
    ['no base: no change and a dash', jour(2026, 8, 2), { '2026-07': 900, '2026-06': 500 }, '—', undefined],
  ])('%s', (_n, aujourdhui, mois, legende, delta) => {
    const c = calendrier(aujourdhui);
    const f = chiffres(totaux(mois), c);
    const [k] = cartesChiffres('quarter', f, c);
    expect(k.caption).toBe(legende);
    expect(k.delta).toBe(delta);
    if (c.M === 0) expect(cartesChiffres('month', f, c)[0].caption).toBe(`mois en cours · Déc : ${e(400)}`);
  });

  it('December: the projection equals the year total', () => {
    const c = calendrier(jour(2026, 12, 16));
    const f = chiffres(totaux({ '2026-03': 1234, '2026-12': 766 }), c);
    expect([f.projection, f.annee, f.moyenne]).toEqual([2000, 2000, 167]);
  });
});

describe('the store totals give the same figures', () => {
  dateFigeeEtGlobauxRendus(new Date(2026, 4, 10, 9));
  it('for the current profile only', async () => {
    const profils = { current: 'p-a', all: [{ ...PROFIL_PAR_DEFAUT, id: 'p-a' }, { ...PROFIL_PAR_DEFAUT, id: 'p-b' }] };
    const r = (id: string, profile_id: string, month: string, amount: number) => ({ id, profile_id, activity_id: 'a', month, amount, created_at: '' });
    const { stores } = await demarrerStores({
      'calvorin.profiles': profils,
      'calvorin.local_revenue': [r('r1', 'p-a', '2026-05', 100), r('r2', 'p-a', '2026-02', 50), r('r3', 'p-b', '2026-05', 999), r('r4', 'p-a', '2025-05', 7)],
    });
    const f = chiffres(stores.useRevenueStore.getState(), calendrier(new Date()));
    expect([f.annee, f.mois, f.trimestre, f.base, f.anneePrecedente]).toEqual([150, 100, 100, 50, 7]);
  });
});

describe('recent activity', () => {
  const aujourdhui = jour(2026, 5, 10);
  const devis = (status: string, issued_at: string) => ({ status, client: 'Studio', total_ht: 1200.5, number: 'DEV-1', issued_at });
  it.each([
    ['draft', 'mute', 'file', 'Devis brouillon'],
    ['sent', 'info', 'send', 'Devis envoyé'],
    ['accepted', 'rev', 'check', 'Devis accepté'],
    ['refused', 'exp', 'file', 'Devis refusé'],
    ['converted', 'acc', 'receipt', 'Devis converti'],
    ['archived', 'mute', 'file', 'Devis converti'],
  ])('a %s quote', (status, tone, icon, genre) => {
    expect(evenements([devis(status, '2026-05-09')], [], [], aujourdhui)).toEqual([
      { tone, icon, title: `${genre} — Studio`, meta: `${formatEuro(1200.5, true)} HT · DEV-1`, when: 'hier', sortKey: '2026-05-09' },
    ]);
  });

  it('a paid invoice gives two events, a paid credit note one, a draft none; declaration keys rewritten', () => {
    const facture = { doc_type: 'facture', status: 'paid', client: 'Studio', total_ht: 1000, acompte_deposit: 300, number: 'F-1', issued_at: '2026-05-01', paid_at: '2026-05-08T10:00:00.000Z' };
    const avoir = { ...facture, doc_type: 'avoir', number: 'AV-1', issued_at: '2026-05-02' };
    const brouillon = { ...facture, status: 'draft', number: '' };
    const liste = evenements([], [facture, avoir, brouillon], [
      { period_key: 'monthly:2026-03', ca_declared: 10, amount_due: 2, declared_at: '2026-04-03' },
      { period_key: 'quarterly:2026-T2', ca_declared: 10, amount_due: 2, declared_at: '' },
    ], aujourdhui);
    expect(liste.map((x) => [x.title, x.tone, x.icon, x.meta, x.when])).toEqual([
      ['Encaissement — Studio', 'rev', 'check', `${formatEuro(700, true)} HT · F-1`, 'il y a 2 j'],
      ['Avoir émis — Studio', 'mute', 'receipt', `${formatEuro(1000, true)} HT · AV-1`, '02 Mai'],
      ['Facture émise — Studio', 'info', 'receipt', `${formatEuro(1000, true)} HT · F-1`, '01 Mai'],
      ['Déclaration URSSAF 2026-03', 'acc', 'send', `CA ${formatEuro(10, true)} · cotisations ${formatEuro(2, true)}`, '03 Avr'],
      ['Déclaration URSSAF T2 2026', 'acc', 'send', `CA ${formatEuro(10, true)} · cotisations ${formatEuro(2, true)}`, '—'],
    ]);
  });

  it('sorted newest first and cut at six', () => {
    const quotes = ['2026-01-05', '2026-05-01', '', '2026-03-10', '2026-04-01', '2026-02-01', '2026-05-09', 'pas une date'].map((d) => devis('sent', d));
    const r = evenementsRecents(quotes, [], [], aujourdhui);
    expect(r.map((x) => x.sortKey)).toEqual(['pas une date', '2026-05-09', '2026-05-01', '2026-04-01', '2026-03-10', '2026-02-01']);
    expect(r[0].when).toBe('—');
  });

  it('the six picked are the first six of every event, equal dates in the order of the records', () => {
    const dates = ['2026-05-01', '2026-05-01', '2026-04-02', '', '2026-05-01', '2026-03-03', '2026-04-02', '2026-05-01', '2026-04-02'];
    const quotes = dates.map((d, i) => ({ ...devis('sent', d), number: 'DEV-' + i }));
    const factures = dates.map((d, i) => ({ doc_type: 'facture', status: i % 2 ? 'paid' : 'issued', client: 'C' + i, total_ht: 10, number: 'F-' + i, issued_at: d, paid_at: d }));
    const declarations = [{ period_key: 'monthly:2026-03', ca_declared: 1, amount_due: 1, declared_at: '2026-05-01' }];
    expect(evenementsRecents(quotes, factures, declarations, aujourdhui)).toEqual(evenements(quotes, factures, declarations, aujourdhui).slice(0, 6));
    expect(evenementsRecents(quotes.slice(0, 2), [], [], aujourdhui)).toEqual(evenements(quotes.slice(0, 2), [], [], aujourdhui));
  });

  it.each([
    ['quarterly:2026-T2', 'T2 2026'],
    ['monthly:2026-03', '2026-03'],
    ['annual:2026', '2026'],
    ['', ''],
  ])('period of %s: %s', (cle, attendu) => expect(periodeDeCle(cle)).toBe(attendu));
});

describe('relativeDay and greetingLine', () => {
  const aujourdhui = jour(2026, 5, 10);
  it.each([
    ['', '—'],
    ['n’importe quoi', '—'],
    ['2026-05-11', '11 Mai'],
    ['2026-05-10', "aujourd'hui"],
    ['2026-05-09', 'hier'],
    ['2026-05-04', 'il y a 6 j'],
    ['2026-05-03', '03 Mai'],
    ['2026-02-14', '14 Fév'],
    // An instant counts at its local day: 23:30 UTC on the 9th is the 10th in Paris.
    ['2026-05-09T23:30:00.000Z', "aujourd'hui"],
  ])('%s → %s', (texte, attendu) => expect(relativeDay(texte, aujourdhui)).toBe(attendu));

  it.each([
    ['  Camille   Martin ', 'Studio', 'Bonjour Camille — dimanche 10 mai 2026'],
    ['', '  Studio Lumen ', 'Bonjour Studio Lumen — dimanche 10 mai 2026'],
    ['  ', '', 'Bonjour — dimanche 10 mai 2026'],
  ])('owner %j, name %j', (owner, name, attendu) => expect(greetingLine('Bonjour', owner, name, 'dimanche 10 mai 2026')).toBe(attendu));
});
