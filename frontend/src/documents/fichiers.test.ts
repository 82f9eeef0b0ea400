import { describe, expect, it } from 'vitest';
import { invoiceFileBase, partieDeNom, partieMontant, quoteFileBase, sanitizeFileName, slugify } from './fichiers';

describe('file names of documents', () => {
  it.each<[string, Record<string, unknown>, string]>([
    ['quote of the reference case', { number: 'DEV-2026-0007', client: 'Atelier Nord & Co', total_ht: 1234.5, issued_at: '2026-03-05' },
      'Devis DEV-2026-0007 - Atelier Nord & Co - 1235 EUR - 2026-03-05'],
    ['amount rounded down below the half', { number: 'DEV-2026-0008', client: 'X', total_ht: 12345.49, issued_at: '2026-03-05T10:00:00Z' },
      'Devis DEV-2026-0008 - X - 12345 EUR - 2026-03-05'],
    ['no total, no client, no date', { number: 'DEV-1' }, 'Devis DEV-1 - Client - 0 EUR - '],
  ])('%s', (_cas, devis, attendu) => {
    expect(quoteFileBase(devis)).toBe(attendu);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['invoice', { number: 'F-2026-0001', client: 'Café Lumière', total_ht: 980, issued_at: '2026-01-31' },
      'Facture F-2026-0001 - Café Lumière - 980 EUR - 2026-01-31'],
    ['credit note keeps its minus sign', { doc_type: 'avoir', number: 'AV-2026-0002', client: 'Café', total_ht: -1234.5, issued_at: '2026-02-01' },
      'Avoir AV-2026-0002 - Café - -1234 EUR - 2026-02-01'],
    ['credit note, half rounded upwards', { doc_type: 'avoir', number: 'AV-2026-0003', client: 'Café', total_ht: -99.5, issued_at: '2026-02-01' },
      'Avoir AV-2026-0003 - Café - -99 EUR - 2026-02-01'],
    ['a total rounding to nothing from below', { doc_type: 'avoir', number: 'AV-2026-0004', client: 'Café', total_ht: -0.4, issued_at: '2026-02-01' },
      'Avoir AV-2026-0004 - Café - 0 EUR - 2026-02-01'],
  ])('%s', (_cas, facture, attendu) => {
    expect(invoiceFileBase(facture)).toBe(attendu);
  });

  it.each<[string, unknown, string]>([
    ['forbidden characters', 'A/B:C', 'A B C'],
    ['every forbidden character in one run', 'a\\/:*?"<>|b', 'a b'],
    ['control characters', 'Nord\u0000\u0007\u001F\u007FSud', 'Nord Sud'],
    ['tab and line breaks', '  Nord\t\r\nSud  ', 'Nord Sud'],
    ['trailing dots and spaces', 'Atelier. . ..', 'Atelier'],
    ['cut to 45 characters', 'x'.repeat(60), 'x'.repeat(45)],
    ['cut then trimmed', 'y'.repeat(44) + ' z', 'y'.repeat(44)],
    ['cut never halves an emoji', 'é'.repeat(44) + '😀😀', 'é'.repeat(44) + '😀'],
    ['reserved device name', 'con', 'con_'],
    ['reserved device name in capitals', 'LPT9', 'LPT9_'],
    ['reserved name once trailing dots are gone', 'Nul...', 'Nul_'],
    ['not a whole reserved name', 'CONSEIL', 'CONSEIL'],
    ['COM0 is not reserved', 'COM0', 'COM0'],
    ['empty name', '', 'Client'],
    ['only forbidden characters', '***', 'Client'],
    ['absent', undefined, 'Client'],
  ])('part of a name: %s', (_cas, texte, attendu) => {
    expect(partieDeNom(texte)).toBe(attendu);
  });

  it.each<[unknown, string]>([
    [1234.5, '1235 EUR'],
    [1234567.8, '1234568 EUR'],
    [-2.5, '-2 EUR'],
    [Number.NaN, '0 EUR'],
    ['12', '0 EUR'],
  ])('amount part of %s', (total, attendu) => {
    expect(partieMontant(total)).toBe(attendu);
  });

  it.each<[string | null | undefined, string]>([
    ['Été 2026 — Café', 'Ete-2026-Cafe'],
    ['***', 'doc'],
    ['', 'doc'],
    [undefined, 'doc'],
    [null, 'doc'],
    ['--Ça va ?--', 'Ca-va'],
    ['Œuvre', 'uvre'],
    ['a'.repeat(39) + ' b', 'a'.repeat(39) + '-'],
  ])('slugify(%j)', (texte, attendu) => {
    expect(slugify(texte)).toBe(attendu);
  });

  it.each<[string, string]>([
    ['Facture: 2026/01', 'Facture_ 2026_01'],
    ['a<>|"?*b', 'a_b'],
    ['  deux   espaces\tet tab  ', 'deux espaces et tab'],
  ])('sanitizeFileName(%j)', (texte, attendu) => {
    expect(sanitizeFileName(texte)).toBe(attendu);
  });
});
