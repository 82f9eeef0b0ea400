import { describe, expect, it } from 'vitest';
import {
  decalageAutomatique,
  libelleCle,
  lireCaSaisi,
  periodeAuDecalage,
  sousTitre,
  premierePeriodeDeclarable,
  statutPeriode,
  tauxAffiches,
  texteComprendre,
  texteMoisRenseignes,
  texteRetards,
  ventilationParCategorieLigne,
} from './declarationUrssaf';
import { pageUrssaf } from '../urssaf/pages';
import { declarationPeriod, overduePeriods } from './periodes';
import { microContributionsOverPeriod, profileMicroRate } from './micro';
import { activityProfile } from '../domaine/gestion/statut';
import type { DeclarationRecord, RevenueRecord } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';

const j = (iso: string) => {
  const [a, m, d] = iso.split('-').map(Number);
  return new Date(a, m - 1, d);
};
const decl = (period_key: string, paid = false): DeclarationRecord =>
  ({ id: 'd-' + period_key, profile_id: 'p1', period_key, ca_declared: 0, amount_due: 0, declared_at: '2026-04-02T10:00:00Z', paid_at: paid ? '2026-04-03T10:00:00Z' : null }) as DeclarationRecord;
const recette = (month: string, amount: number, activity_id = 'a1'): RevenueRecord =>
  ({ id: 'r-' + month + activity_id + amount, profile_id: 'p1', activity_id, amount, month, created_at: '' }) as RevenueRecord;
const act = (id: string, tax_activity_override?: string): ActivityRecord =>
  ({ id, profile_id: 'p1', name: id, kind: 'service', color: '', archived: false, tax_activity_override }) as ActivityRecord;
const bnc = { id: 'p1', categorie_fiscale: 'bnc', forme_juridique: 'ei', regime_fiscal: 'micro', regime_tva: 'franchise' };

describe('automatic period', () => {
  const auj = j('2026-05-20');
  it.each([
    ['quarterly, T1 not paid', 'quarterly', {}, [], 0, 'T1 2026'],
    ['quarterly, T1 declared only', 'quarterly', {}, [decl('quarterly:2026-T1')], 0, 'T1 2026'],
    ['quarterly, T1 paid', 'quarterly', {}, [decl('quarterly:2026-T1', true)], 1, 'T2 2026'],
    ['monthly, April paid', 'monthly', {}, [decl('monthly:2026-04', true)], 1, 'Mai 2026'],
    ['quarterly, oldest overdue first', 'quarterly', { date_debut_activite: '2025-05-10' }, [decl('quarterly:2025-T4')], -2, 'T3 2025'],
  ] as const)('%s', (_n, v, extra, ds, attendu, label) => {
    const o = decalageAutomatique({ ...bnc, ...extra }, v, ds as readonly DeclarationRecord[], [], auj);
    expect(o).toBe(attendu);
    expect(periodeAuDecalage(v, o, auj).label).toBe(label);
  });
});

describe('badge and due line', () => {
  it.each([
    ['declared', 'quarterly', '2026-02-10', '2026-05-05', decl('quarterly:2026-T1'), 'Déclarée', 'Échéance le jeudi 30 avril 2026'],
    ['paid', 'quarterly', '2026-02-10', '2026-05-05', decl('quarterly:2026-T1', true), 'Payée', 'Échéance le jeudi 30 avril 2026'],
    ['late', 'quarterly', '2026-02-10', '2026-05-05', undefined, 'En retard', 'Échéance dépassée le jeudi 30 avril 2026 · J+5'],
    ['due today', 'quarterly', '2026-02-10', '2026-04-30', undefined, 'À déclarer', "Échéance le jeudi 30 avril 2026 · aujourd'hui"],
    ['moved to a business day', 'monthly', '2026-01-10', '2026-02-20', undefined, 'À déclarer', 'Échéance le lundi 2 mars 2026 (reportée au jour ouvré) · J−10'],
    ['moved, not late on the Saturday', 'monthly', '2026-01-10', '2026-03-01', undefined, 'À déclarer', 'Échéance le lundi 2 mars 2026 (reportée au jour ouvré) · J−1'],
    ['far away', 'quarterly', '2026-07-10', '2026-07-01', undefined, 'À venir', 'Échéance le lundi 2 novembre 2026 (reportée au jour ouvré) · J−124'],
  ] as const)('%s', (_n, v, dans, auj, d, badge, ligne) => {
    const p = declarationPeriod(v, j(dans), j(auj));
    const s = statutPeriode(p, d, j(auj), declarationPeriod(v, j('2025-01-01'), j(auj)));
    expect([s.badge, s.ligne]).toEqual([badge, ligne]);
  });

  // Arrowing back past the activity's first period: the same first period as the overdue list.
  it.each<[string, string, Record<string, unknown>, RevenueRecord[], DeclarationRecord[], string, string, boolean]>([
    ['before a start date', '2025-10-10', { date_debut_activite: '2026-02-10' }, [], [], 'Non due', 'Avant la première période à déclarer (T2 2026)', false],
    ['the start quarter itself', '2026-02-10', { date_debut_activite: '2026-02-10' }, [], [], 'Non due', 'Avant la première période à déclarer (T2 2026)', false],
    ['the first period', '2026-04-10', { date_debut_activite: '2026-02-10' }, [], [], 'En retard', 'Échéance dépassée le vendredi 31 juillet 2026 · J+111', true],
    ['before the first month with revenue', '2026-07-10', {}, [recette('2026-12', 1950)], [], 'Non due', 'Avant la première période à déclarer (T4 2026)', false],
    ['declared before the start', '2025-10-10', { date_debut_activite: '2026-02-10' }, [], [decl('quarterly:2025-T4')], 'Déclarée', 'Échéance le samedi 31 janvier 2026', false],
    ['nothing dates the activity', '2026-07-10', {}, [], [], 'À déclarer', 'Échéance le samedi 31 octobre 2026', false],
  ])('%s', (_n, dans, extra, recettes, declarations, badge, ligne, retard) => {
    const auj = j('2026-11-19');
    const profil = { ...bnc, ...extra };
    const s = statutPeriode(declarationPeriod('quarterly', j(dans), auj), declarations[0], auj, premierePeriodeDeclarable(profil, 'quarterly', declarations, recettes, auj));
    expect([s.badge, s.ligne, s.retard]).toEqual([badge, ligne, retard]);
    const enRetard = overduePeriods({ ...profil, cadence: 'quarterly' }, declarations, recettes, auj);
    expect(enRetard.some((o) => o.periode.start <= j(dans) && o.periode.end >= j(dans))).toBe(retard);
  });
});

describe('rate shown', () => {
  const P = { start: j('2026-01-01'), end: j('2026-03-31') };
  it.each([
    ['positive turnover', [recette('2026-01', 1000)], 'effectif'],
    ['no turnover', [], 'profil'],
    ['negative turnover', [recette('2026-01', 100), recette('2026-02', -300)], 'profil'],
  ] as const)('%s', (_n, rs, source) => {
    const r = microContributionsOverPeriod(bnc, rs as readonly RevenueRecord[], [act('a1')], P);
    const a = tauxAffiches(bnc, r, P);
    expect(a.t).toBeCloseTo(source === 'effectif' ? r.taux_effectif : profileMicroRate(bnc, P), 12);
    expect(a.t).toBeGreaterThan(0);
  });

  it('mixed and single-rate texts', () => {
    const rs = [recette('2026-01', 1000, 'a1'), recette('2026-02', 500, 'a2')];
    const un = tauxAffiches(bnc, microContributionsOverPeriod(bnc, rs, [act('a1'), act('a2')], P), P);
    const mix = tauxAffiches(bnc, microContributionsOverPeriod(bnc, rs, [act('a1'), act('a2', 'bic-ventes')], P), P);
    expect(un.mixte).toBe(false);
    expect(mix.mixte).toBe(true);
    expect(sousTitre('quarterly', un, false, 0)).toBe(
      'Régime auto-entrepreneur · Cadence trimestrielle · taux 25,8 % (Prestations de services BNC (libéral) · sans versement libératoire)',
    );
    expect(sousTitre('monthly', mix, true, 0)).toMatch(/^Régime auto-entrepreneur · Cadence mensuelle · taux [\d,]+ % \(mixte selon activités · avec versement libératoire\)$/);
    expect(texteComprendre(mix, false)).toMatch(/^Taux mixte : chaque activité/);
    expect(texteComprendre(un, true)).toBe(
      `Taux calculés selon votre profil : ${un.libelleCategorie} · avec versement libératoire IR. Si vous avez plusieurs catégories (ventes + services), réglez-les par activité dans Paramètres → Activités.`,
    );
  });

  it('shows ACRE with the reduction', () => {
    const p = { ...bnc, acre: true, date_debut_activite: '2026-02-01' };
    const a = tauxAffiches(p, microContributionsOverPeriod(p, [], [], P), P);
    expect(a.acre).toBe(true);
    expect(sousTitre('quarterly', a, false, 0.25)).toContain(' · ACRE −25 %)');
  });
});

describe('overdue alert', () => {
  it.each([
    [[{ periode: { label: 'T1 2026' }, joursRetard: 5 }], "Une déclaration échue n'a pas été enregistrée", ' : T1 2026 (J+5). Déclarez-les'],
    [[{ periode: { label: 'T4 2025' }, joursRetard: 95 }, { periode: { label: 'T1 2026' }, joursRetard: 5 }], "2 déclarations échues n'ont pas été enregistrées", ' : T4 2025 (J+95), T1 2026 (J+5). '],
  ])('%#', (liste, gras, debut) => {
    const t = texteRetards(liste, 'msa.fr')!;
    expect(t.gras).toBe(gras);
    expect(t.suite.startsWith(debut)).toBe(true);
    expect(t.suite).toContain('sur msa.fr (même à 0 €)');
  });
});

describe('breakdown by invoice-line category', () => {
  const P = { start: j('2026-01-01'), end: j('2026-03-31') };
  const f = (x: Record<string, unknown>) => ({ profile_id: 'p1', status: 'paid', paid_at: '2026-02-10', ...x });
  it('prorates deposits, negates credit notes and skips what is out of the period', () => {
    const carte = ventilationParCategorieLigne(
      'p1',
      [
        f({ items: [{ total: 600, category: 'main-oeuvre' }, { qty: 2, unit_price: 200, category: 'marchandise' }], acompte_deposit: 250 }),
        f({ doc_type: 'avoir', items: [{ total: 100, category: 'main-oeuvre' }, { total: 50 }] }),
        f({ paid_at: '2026-04-02', items: [{ total: 999, category: 'main-oeuvre' }] }),
        f({ paid_month: '2026-04', items: [{ total: 999, category: 'main-oeuvre' }] }),
        f({ status: 'sent', items: [{ total: 999 }] }),
        f({ profile_id: 'p2', items: [{ total: 999 }] }),
      ],
      P,
    );
    expect(Object.fromEntries(carte)).toEqual({ 'main-oeuvre': 600 * 0.75 - 100, marchandise: 400 * 0.75, uncategorized: -50 });
  });
});

describe('typed turnover', () => {
  it.each([
    ['1 234,5', 1234.5],
    ['1234.56 €', 1234.56],
    ['0', 0],
    ['  12,5,3', 12.5],
    ['abc', null],
    ['', null],
    ['-5', null],
  ])('%j', (texte, attendu) => {
    expect(lireCaSaisi(texte)).toBe(attendu);
  });
});

describe('page of the route', () => {
  it.each([
    [{ categorie_fiscale: 'ba', forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', regime_tva: 'reel_simplifie' }, 'farm', 'MSA'],
    [{ categorie_fiscale: 'ba', forme_juridique: 'ei', regime_fiscal: 'micro', regime_tva: 'franchise' }, 'declaration', 'MSA'],
    [{ forme_juridique: 'sasu', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal' }, 'company', 'Charges sociales'],
    [{ forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'reel_simplifie' }, 'selfEmployed', 'URSSAF (TNS)'],
    [bnc, 'declaration', 'URSSAF'],
  ])('%#', (p, page, fil) => {
    expect(pageUrssaf(activityProfile(p))).toEqual({ page, fil });
  });
});

describe('history labels', () => {
  it.each([
    ['quarterly:2026-T2', 'T2 2026'],
    ['monthly:2026-03', 'Mars 2026'],
    ['annual:2026', '2026'],
  ])('%s', (cle, attendu) => expect(libelleCle(cle)).toBe(attendu));
});

describe('months with revenue', () => {
  it.each([
    [0, 'Aucune entrée de revenu pour cette période'],
    [1, '1 mois renseigné'],
    [2, '2 mois renseignés'],
    [3, '3 mois renseignés'],
  ])('%i', (n, attendu) => expect(texteMoisRenseignes(n)).toBe(attendu));
});
