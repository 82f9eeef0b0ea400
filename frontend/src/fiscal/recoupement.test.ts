// The engines against the URSSAF's open rules (modele-social over publicodes),
// where both compute the same quantity. The model is an outside witness: where
// our rules differ from it on purpose, the case states the difference and why.
import rules from 'modele-social';
import Engine from 'publicodes';
import { describe, expect, it } from 'vitest';
import { incomeTax, microIncomeTax, vlIncomeLimit } from './impot';
import { acreTnsCoefficient, tnsContributions } from './independants';
import { microContributions } from './micro';

const moteur = new Engine(rules as ConstructorParameters<typeof Engine>[0], { logger: { log() {}, warn() {}, error() {} } });

type Situation = Record<string, string>;
/** A rule's value in euros a year (or its bare value for rates and flags). */
function modele(situation: Situation, regle: string, unite: string | null = '€/an'): number {
  moteur.setSituation(situation);
  const r = moteur.evaluate(unite ? { valeur: regle, unité: unite } : regle);
  return Number(r.nodeValue ?? 0);
}

const AE = 'dirigeant . auto-entrepreneur . ';
const COTISATIONS = AE + 'cotisations et contributions . cotisations';
const CFP = AE + 'cotisations et contributions . CFP';
const VL = AE + 'impôt . versement libératoire . montant';

/** A micro-entrepreneur of one category with 12,000 of yearly turnover, on a given day. */
function microModele(categorie: string, date: string, extra: Situation = {}): Situation {
  const nature: Record<string, Situation> = {
    'bic-ventes': { 'entreprise . activité . nature': "'commerciale'", 'entreprise . activités . service ou vente': "'vente'" },
    'bic-services': { 'entreprise . activité . nature': "'commerciale'", 'entreprise . activités . service ou vente': "'service'" },
    'bic-services-artisan': { 'entreprise . activité . nature': "'artisanale'", 'entreprise . activités . service ou vente': "'service'" },
    'bnc-liberal': { 'entreprise . activité . nature': "'libérale'" },
    'liberal-cipav': { 'entreprise . activité . nature': "'libérale'", 'entreprise . activité . nature . libérale . réglementée': 'oui' },
  };
  return {
    'entreprise . catégorie juridique': "'EI'",
    'entreprise . catégorie juridique . EI . auto-entrepreneur': 'oui',
    "dirigeant . auto-entrepreneur . chiffre d'affaires": '12000 €/an',
    date,
    ...nature[categorie],
    ...extra,
  };
}

const PROFILS: Record<string, Record<string, unknown>> = {
  'bic-ventes': { categorie_fiscale: 'bic_vente', registre_type: 'rcs' },
  'bic-services': { categorie_fiscale: 'bic_services', registre_type: 'rcs' },
  'bic-services-artisan': { categorie_fiscale: 'bic_services', registre_type: 'rm' },
  'bnc-liberal': { categorie_fiscale: 'bnc' },
  'liberal-cipav': { categorie_fiscale: 'bnc', caisse_liberale: 'cipav' },
};
const categorieDe = (c: string) => (c === 'bic-services-artisan' ? 'bic-services' : c);
const ANNEE = { start: '2026-01-01', end: '2026-12-31' };
const acreAuMois = (debut: string, mois: string) => ({ start: `${mois}-01`, end: `${mois}-28`, debut });

describe('micro-entrepreneur contributions against the model', () => {
  it.each(Object.keys(PROFILS))('%s: social rate and CFP on 12,000, without and with the release', (c) => {
    const situation = microModele(c, '01/03/2026');
    for (const vl of [false, true]) {
      const r = microContributions({ ...PROFILS[c], ir_release: vl }, { [categorieDe(c)]: 12000 }, ANNEE);
      expect(r.social).toBeCloseTo(modele(situation, COTISATIONS), 6);
      expect(r.cfp).toBeCloseTo(modele(situation, CFP), 6);
      const avecVl = { ...situation, [AE + 'impôt . versement libératoire']: vl ? 'oui' : 'non' };
      expect(r.ir_liberatoire).toBeCloseTo(vl ? modele(avecVl, VL) : 0, 6);
    }
  });

  it('a services business on no register: 0.3 % of CFP here, 0.1 % in the model', () => {
    // Without a register we cannot tell a trader from a craftsman and take the
    // craftsman's rate; the model takes a commercial business by default.
    const r = microContributions({ categorie_fiscale: 'bic_services' }, { 'bic-services': 12000 }, ANNEE);
    expect(r.cfp).toBeCloseTo(36, 6);
    expect(modele(microModele('bic-services', '01/03/2026'), CFP)).toBe(12);
  });

  // A business started before July 2026 gets the 50 % reduction, from July on 25 %.
  const AVANT = acreAuMois('2026-03-10', '2026-05');
  const DEPUIS = acreAuMois('2026-08-01', '2026-10');
  it.each<[string, string, typeof AVANT, number | null]>([
    ['goods, 50 %', 'bic-ventes', AVANT, null],
    ['services, 50 %', 'bic-services', AVANT, null],
    ['BNC, 50 %', 'bnc-liberal', AVANT, null],
    ['CIPAV, 50 %', 'liberal-cipav', AVANT, null],
    ['services, 25 %', 'bic-services', DEPUIS, null],
    ['BNC, 25 %', 'bnc-liberal', DEPUIS, null],
    // The model rounds 75 % of 12.3 % to one decimal (9.2 %); our table holds 9.3 %.
    ['goods, 25 %', 'bic-ventes', DEPUIS, 0.093],
    // The model keeps the CIPAV's own 13.4 % whatever the start; our table has 17.4 % from July 2026.
    ['CIPAV, 25 %', 'liberal-cipav', DEPUIS, 0.174],
  ])('ACRE: %s', (_n, c, p, ecart) => {
    const [a, m, j] = p.debut.split('-');
    const mois = p.start.slice(0, 7).split('-');
    const situation = microModele(c, `01/${mois[1]}/${mois[0]}`, {
      'dirigeant . exonérations . ACRE': 'oui',
      'entreprise . date de création': `${j}/${m}/${a}`,
    });
    const r = microContributions({ ...PROFILS[c], acre: true, date_debut_activite: p.debut }, { [categorieDe(c)]: 12000 }, p);
    expect(r.acre_applique).toBe(true);
    const duModele = modele(situation, COTISATIONS);
    if (ecart === null) expect(r.social).toBeCloseTo(duModele, 6);
    else {
      expect(r.social).toBeCloseTo(12000 * ecart, 6);
      expect(Math.abs(r.social - duModele)).toBeGreaterThan(11);
    }
  });
});

describe('self-employed contributions against the model', () => {
  const TNS = 'dirigeant . indépendant . cotisations et contributions . ';
  const tns = (revenu: number, extra: Situation = {}): Situation => ({
    'entreprise . catégorie juridique': "'EI'",
    'entreprise . catégorie juridique . EI . auto-entrepreneur': 'non',
    'entreprise . imposition': "'IR'",
    'entreprise . activité . nature': "'commerciale'",
    'dirigeant . indépendant . revenu professionnel': `${revenu} €/an`,
    date: '01/06/2026',
    ...extra,
  });

  // The model rounds each line to the euro.
  it.each([0, 10000, 30000, 48060, 60000, 100000, 300000])('at %d: daily allowances, invalidity and family lines agree', (revenu) => {
    const r = tnsContributions(revenu, false, false, 2026);
    const s = tns(revenu);
    expect(Math.abs(r.ij - modele(s, TNS + 'indemnités journalières maladie'))).toBeLessThanOrEqual(0.5);
    expect(Math.abs(r.invalidite_deces - modele(s, TNS + 'invalidité et décès'))).toBeLessThanOrEqual(0.5);
    expect(Math.abs(r.allocations_fam - modele(s, TNS + 'allocations familiales'))).toBeLessThanOrEqual(0.5);
  });

  it.each([0, 36045, 42052.5, 48060, 90000])('ACRE at %d: the same exemption for a business started in 2025', (revenu) => {
    const s = tns(revenu, { 'dirigeant . exonérations . ACRE': 'oui', 'entreprise . date de création': '01/12/2025' });
    expect(acreTnsCoefficient(revenu, 2026)).toBeCloseTo(modele(s, TNS + 'exonérations . ACRE . taux', null) / 100, 9);
  });

  it('ACRE for a business started in 2026: the full exemption here, a quarter of it in the model', () => {
    // The model already follows the 2026 decree that cuts the exemption to
    // 25 % for a start from 2026; our rules keep the full exemption.
    const s = tns(20000, { 'dirigeant . exonérations . ACRE': 'oui', 'entreprise . date de création': '01/03/2026' });
    expect(acreTnsCoefficient(20000, 2026)).toBe(1);
    expect(modele(s, TNS + 'exonérations . ACRE . taux', null)).toBe(25);
  });

  it.each([30000, 60000])('at %d the other lines follow other rates and bases than the model', (revenu) => {
    const r = tnsContributions(revenu, false, false, 2026);
    const s = tns(revenu);
    const P = 48060;
    // Basic pension: 17.87 % and 0.72 % here, 17.75 % and 0.6 % in the model.
    expect(r.vieillesse_base).toBeCloseTo(Math.min(revenu, P) * 0.1787 + Math.max(0, revenu - P) * 0.0072, 6);
    expect(modele(s, TNS + 'retraite de base')).toBe(Math.round(Math.min(revenu, P) * 0.1775 + Math.max(0, revenu - P) * 0.006));
    // Complementary pension: 8.1 % up to the ceiling here, 7 % up to its own 43,891 ceiling in the model.
    expect(modele(s, TNS + 'retraite complémentaire')).toBe(Math.round(Math.min(revenu, 43891) * 0.07 + Math.max(0, revenu - 43891) * 0.08));
    expect(r.vieillesse_compl).not.toBeCloseTo(modele(s, TNS + 'retraite complémentaire'), -1);
    // Training: on the income up to the ceiling here, on the whole ceiling in the model.
    expect(modele(s, TNS + 'formation professionnelle')).toBe(Math.round(P * 0.0025));
    expect(r.formation_pro).toBeCloseTo(Math.min(revenu, P) * 0.0025, 9);
    // CSG-CRDS: on the income here; the model adds the contributions to its base.
    expect(modele(s, TNS + 'CSG-CRDS')).toBeGreaterThan(r.csg_crds + 1);
    // Sickness: 4 % reached at 1.1 ceiling here; the model's rate climbs to 6.7 %, less the daily allowances.
    expect(Math.abs(r.maladie - modele(s, TNS + 'maladie'))).toBeGreaterThan(1);
  });
});

describe('income tax against the model', () => {
  const foyer = (revenu: number, extra: Situation = {}): Situation => ({
    'impôt . méthode de calcul': "'barème standard'",
    'impôt . foyer fiscal . revenu imposable . autres revenus imposables': `${revenu} €/an`,
    date: '01/06/2026',
    ...extra,
  });
  const IR = 'impôt . foyer fiscal . impôt sur le revenu';
  const COUPLE = { 'impôt . foyer fiscal . situation de famille': "'couple'" };
  const PARENT = { 'impôt . foyer fiscal . enfants à charge': '1 enfant' };

  it.each<[string, number, number, Situation]>([
    ['1 part, 11 % slice with the décote', 19800, 1, {}],
    ['1 part, just past the free slice', 11601, 1, {}],
    ['1 part, 30 % slice', 60000, 1, {}],
    ['1 part, 41 % slice', 100000, 1, {}],
    ['1 part, 45 % slice', 200000, 1, {}],
    ['1.5 parts, one-part décote', 30000, 1.5, PARENT],
    ['2 parts, two-part décote', 40000, 2, COUPLE],
    ['2 parts, 30 % slice', 60000, 2, COUPLE],
  ])('%s', (_n, revenu, parts, extra) => {
    expect(incomeTax(revenu, parts, 2026).impot).toBeCloseTo(modele(foyer(revenu, extra), IR), 6);
  });

  it('3 parts: no ceiling on the benefit of the extra parts here, 1,807 a half-part in the model', () => {
    const ici = incomeTax(100000, 3, 2026).impot;
    const parDeux = incomeTax(100000, 2, 2026).impot;
    expect(ici).toBeCloseTo(9311.97, 6);
    const duModele = modele(foyer(100000, { ...COUPLE, 'impôt . foyer fiscal . enfants à charge': '2 enfant' }), IR);
    expect(duModele).toBeCloseTo(parDeux - 2 * 1807, 6);
  });

  it.each<[string, Record<string, number>, string]>([
    ['BNC 30,000', { 'bnc-liberal': 30000 }, 'bnc-liberal'],
    ['services 400: the 305 minimum', { 'bic-services': 400 }, 'bic-services'],
    ['goods 1,000', { 'bic-ventes': 1000 }, 'bic-ventes'],
  ])('micro allowance: %s', (_n, ca, c) => {
    const [montant] = Object.values(ca);
    const s = { ...microModele(c, '01/06/2026'), "dirigeant . auto-entrepreneur . chiffre d'affaires": `${montant} €/an` };
    const r = microIncomeTax({ categorie_fiscale: 'bnc' }, ca, { annee: 2026 });
    expect(r.revenu_imposable).toBeCloseTo(modele(s, 'entreprise . imposition . régime . micro-entreprise . revenu abattu'), 6);
  });

  // The model's limit of the release is the upper end of the 11 % slice of the year before.
  it.each([2026, 2027])('the release limit of %d', (annee) => {
    const s = { date: `01/06/${annee - 1}` };
    expect(vlIncomeLimit(annee)).toBe(modele(s, IR + ' . impôt brut . par part . plafond tranche 2', null));
  });
});
