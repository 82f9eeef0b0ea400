import { describe, expect, it } from 'vitest';
import { categorieExistante, correspond, dansDossierDocuments, guessCategory, tailleLisible } from './archive';

describe('documents archive', () => {
  it.each([
    ['RIB_Banque.pdf', 'rib'], ['releve-identite.pdf', 'rib'], ['attribution.pdf', 'autre'], ['Kbis 2026.pdf', 'kbis'],
    ['attestation_vigilance.pdf', 'urssaf'], ['2042-RICI.pdf', 'fiscal'], ['CNI recto.jpg', 'identite'], ['photo.png', 'autre'],
    ['avis insee iban.pdf', 'rib'], ['Avis de situation SIRENE.pdf', 'sirene'], ['RC Pro 2026.pdf', 'assurance'], ['contrat-bail.pdf', 'contrat'],
  ])('%s goes to %s', (nom, cle) => {
    expect(guessCategory(nom)).toBe(cle);
  });

  it.each([
    ['Assurance', [], 'assurance'], ['assurance ', [], 'assurance'], ['  piece   d’identite', [], undefined],
    ["Piece d'IDENTITE", [], 'identite'], ['banque', ['Banque'], 'Banque'], ['Bänque', ['Banque'], 'Banque'], ['Impôts', ['Banque'], undefined],
  ])('new category %j repeats %s', (nom, perso, attendu) => {
    expect(categorieExistante(nom, perso)).toBe(attendu);
  });

  it('searches name, memo and category label without folding accents', () => {
    const e = { name: 'scan.pdf', label: 'Attestation 2026', category: 'identite' };
    expect(['', '  SCAN ', 'attestation', "pièce d'id"].map((q) => correspond(e, q))).toEqual([true, true, true, true]);
    expect(['piece', 'urssaf'].map((q) => correspond(e, q))).toEqual([false, false]);
  });

  it.each([[0, '0 o'], [1023, '1023 o'], [1024, '1 Ko'], [1_048_575, '1024 Ko'], [1_048_576, '1.0 Mo'], [5_500_000, '5.2 Mo']])('%i bytes read %s', (n, t) => {
    expect(tailleLisible(n)).toBe(t);
  });

  it.each([
    ['/data/Documents/rib.pdf', true], ['/data/Documents/sous/rib.pdf', true], ['/data/Documents/', false],
    ['/data/Documents/../calvorin.sqlite', false], ['/data/DocumentsX/a.pdf', false], ['/home/u/a.pdf', false], ['', false],
  ])('%s may be erased: %s', (chemin, attendu) => {
    expect(dansDossierDocuments(chemin, '/data/Documents/')).toBe(attendu);
    expect(dansDossierDocuments(chemin, '/data/Documents')).toBe(attendu);
  });
});
