import { describe, expect, it } from 'vitest';
import { centimes, date102, documentXml, echapperTexte, ecrireCentimes, ecrireQuantite, feuille, groupe } from './xml';

describe('value forms', () => {
  it.each([
    ['2025-03-07', '20250307'],
    [' 2025-03-07 ', '20250307'],
    ['2025-03-07T23:30:00', '20250307'],
    ['pas une date', 'pas une da'],
  ])('date %j is %s', (texte, attendu) => {
    expect(date102(texte)).toBe(attendu);
  });

  it('dates an empty text today, local calendar', () => {
    expect(date102('', () => new Date(2026, 0, 2, 23, 59))).toBe('20260102');
    expect(date102(undefined, () => new Date(2026, 11, 31))).toBe('20261231');
  });

  it.each([
    [1.005, 101],
    [-1.005, -100],
    [0.125, 13],
    [19.998, 2000],
    [1234.5, 123450],
    [-12, -1200],
  ])('%d € is %d cents', (euros, c) => {
    expect(centimes(euros)).toBe(c);
  });

  it.each([
    [123450, '1234.50'],
    [-1200, '-12.00'],
    [5, '0.05'],
    [-5, '-0.05'],
    [0, '0.00'],
  ])('%d cents are written %s', (c, texte) => {
    expect(ecrireCentimes(c)).toBe(texte);
  });

  it.each([
    [1, '1'],
    [2.5, '2.5'],
    [-3, '-3'],
    [1.333333, '1.3333'],
    [123.45678, '123.4568'],
    [0.00001, '0'],
  ])('quantity %d is written %s', (q, texte) => {
    expect(ecrireQuantite(q)).toBe(texte);
  });
});

describe('text escaping', () => {
  it.each([
    ['R&D <test>', 'R&amp;D &lt;test&gt;'],
    ['&lt;', '&amp;lt;'],
    ['"guillemets" et \'apostrophes\'', '"guillemets" et \'apostrophes\''],
    ['a\u0000b\u0007c\u000bd\u001fe', 'a b c d e'],
    ['tab\tLF\nCR\r', 'tab\tLF\nCR\r'],
  ])('%j becomes %j', (brut, echappe) => {
    expect(echapperTexte(brut)).toBe(echappe);
  });
});

describe('document layout', () => {
  it('writes the declaration, one element per line, two spaces per level, empty text for absent values', () => {
    const xml = documentXml(groupe('a:racine', groupe('a:b', feuille('a:c', 'x & y', { schemeID: '0002' }), false, feuille('a:d', undefined))));
    expect(xml).toBe(
      '<?xml version="1.0" encoding="UTF-8"?>\n<a:racine>\n  <a:b>\n    <a:c schemeID="0002">x &amp; y</a:c>\n    <a:d></a:d>\n  </a:b>\n</a:racine>\n',
    );
  });
});
