import { describe, expect, it } from 'vitest';
import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { PASS } from '../fiscal/indications';
import { VL_INCOME_LIMIT } from '../fiscal/baremes';
import { euros, filtrerSections, groupeDuRegime, pageDeLaSection, sectionsAide, tauxMicro, type PageAide } from './sections';
import { pageAide, type ContexteAide } from './pages';

const texte = (page: PageAide, c: Partial<ContexteAide> = {}) =>
  renderToStaticMarkup(pageAide(page, { regime: 'auto-entrepreneur', taux: '25,6 %', collecteTva: false, ...c }) as ReactElement)
    .replace(/<[^>]+>/g, '')
    .replace(/&#x27;/g, "'")
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, '&');

describe('sections by legal form', () => {
  it.each<[string, number, string[], string[]]>([
    ['auto-entrepreneur', 12, ['plafonds', 'limites'], ['bilan']],
    ['sasu', 11, ['bilan'], ['plafonds', 'limites']],
    ['sarl', 11, ['bilan'], ['plafonds', 'limites']],
    ['ei-bnc-reel', 10, [], ['plafonds', 'limites', 'bilan']],
    ['other', 10, [], ['plafonds', 'limites', 'bilan']],
  ])('%s lists %i sections', (regime, n, avec, sans) => {
    const ids = sectionsAide(regime).map((s) => s.id);
    expect(ids).toHaveLength(n);
    for (const id of avec) expect(ids).toContain(id);
    for (const id of sans) expect(ids).not.toContain(id);
  });

  it.each<[string, string, string, string]>([
    ['sas', 'Comprendre la SASU / SAS', 'Charges sociales URSSAF / DSN', 'TVA (collecte et reversement)'],
    ['eurl', "Comprendre l'EURL / SARL", 'Charges sociales URSSAF / DSN', 'TVA (collecte et reversement)'],
    ['liberal-bnc-reel', "Comprendre l'EI au réel (BNC, déclaration 2035)", 'Cotisations TNS annuelles', 'TVA et franchise'],
    ['ei', "Comprendre l'EI au réel (BIC, déclaration 2031)", 'Cotisations TNS annuelles', 'TVA et franchise'],
    ['other', 'Comprendre votre statut', 'Déclarations URSSAF', 'TVA (collecte et reversement)'],
    ['inconnu', "Comprendre l'auto-entrepreneur", 'Déclarations URSSAF', 'TVA (collecte et reversement)'],
  ])('labels for %s', (regime, intro, decl, tva) => {
    const l = Object.fromEntries(sectionsAide(regime).map((s) => [s.id, s.label]));
    expect([l.intro, l.declarations, l.tva]).toEqual([intro, decl, tva]);
  });

  it.each<[string, string, PageAide]>([
    ['intro', 'sasu', 'sasu'], ['intro', 'sarl', 'eurl'], ['intro', 'ei-bnc-reel', 'ei'], ['intro', 'other', 'autre'],
    ['intro', 'auto-entrepreneur', 'micro'], ['intro', 'inconnu', 'micro'], ['declarations', 'sasu', 'declarations'],
    ['impots', 'sas', 'is'], ['impots', 'eurl', 'impots-eurl'], ['impots', 'ei', 'impots-ei'], ['impots', 'other', 'ir-micro'],
    ['cotisations', 'sasu', 'cotis-sasu'], ['cotisations', 'sarl', 'cotis-eurl'], ['cotisations', 'ei-bic-reel', 'cotis-ei'],
    ['cotisations', 'auto-entrepreneur', 'cotis-micro'], ['tva', 'eurl', 'tva-societe'], ['tva', 'ei', 'tva-ei'],
    ['tva', 'other', 'tva-micro'], ['mentions', 'sasu', 'mentions'],
  ])('%s for %s opens %s', (id, regime, page) => expect(pageDeLaSection(id, regime)).toBe(page));

  it('every page of every regime draws', () => {
    for (const regime of ['auto-entrepreneur', 'sasu', 'sas', 'eurl', 'sarl', 'ei', 'ei-bnc-reel', 'other']) {
      expect(groupeDuRegime(regime) === null).toBe(regime === 'other');
      for (const s of sectionsAide(regime)) expect(texte(pageDeLaSection(s.id, regime), { regime }).length).toBeGreaterThan(100);
    }
  });
});

describe('search', () => {
  it.each<[string, string, string[]]>([
    ['auto-entrepreneur', 'impot', ['Impôt sur le revenu']],
    ['sasu', 'IMPÔT', ['Impôt sur les Sociétés (IS)']],
    ['auto-entrepreneur', '  ', sectionsAide('auto-entrepreneur').map((s) => s.label)],
    ['auto-entrepreneur', 'zzz', []],
  ])('%s, %j', (regime, cle, attendu) => expect(filtrerSections(sectionsAide(regime), cle).map((s) => s.label)).toEqual(attendu));
});

describe('figures', () => {
  it('come from the engines', () => {
    expect([PASS, VL_INCOME_LIMIT[2026], VL_INCOME_LIMIT[2027]]).toEqual([48060, 29315, 29579]);
    const ei = texte('cotis-ei', { regime: 'ei' });
    expect(ei).toContain(euros(PASS));
    expect(ei).toContain(euros(5 * PASS));
    expect(euros(5 * PASS)).toBe('240 300 €');
    const ir = texte('ir-micro');
    for (const v of [VL_INCOME_LIMIT[2026], VL_INCOME_LIMIT[2026] * 1.5, VL_INCOME_LIMIT[2026] * 2, VL_INCOME_LIMIT[2027]]) expect(ir).toContain(euros(v));
    expect(ir).toContain('43 973 €');
    expect(texte('cotis-micro')).toContain(euros(VL_INCOME_LIMIT[2027]));
  });

  it.each<[number | null, string | null]>([[0.256, '25,6 %'], [0.123, '12,3 %'], [null, null]])('rate %s', (t, v) => expect(tauxMicro(t)).toBe(v));

  it('a profile without a micro rate reads the generic words', () => {
    expect(texte('micro', { taux: null })).toContain('vos cotisations');
    expect(texte('declarations', { taux: null })).toContain('le taux de votre activité');
    expect(texte('micro')).toContain('25,6 %');
  });

  it.each<[string, boolean, string, string]>([
    ['auto-entrepreneur', false, '« TVA non applicable, art. 293 B du CGI »', 'Entrepreneur individuel'],
    ['sasu', true, 'numéro de TVA intracommunautaire', 'dénomination sociale'],
  ])('mentions for %s', (regime, collecteTva, tva, emetteur) => {
    const t = texte('mentions', { regime, collecteTva });
    expect(t).toContain(tva);
    expect(t).toContain(emetteur);
  });
});
