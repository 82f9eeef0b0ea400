import { describe, expect, it } from 'vitest';
import {
  decodeCsvBytes, detectCsvSeparator, fenetreVisible, filtrer, foldForSearch, noticeChargement, parseCsv, parseLooseDate,
  parseLooseNumber, sousTitre, textesDeRecherche, trier,
} from './lecture';

describe('decoding', () => {
  it.each<[string, number[], string, string]>([
    ['UTF-8 with its mark', [0xef, 0xbb, 0xbf, 0xc3, 0x89, 0x3b, 0x61], 'É;a', 'UTF-8'],
    ['plain UTF-8', [0x63, 0x61, 0x66, 0xc3, 0xa9], 'café', 'UTF-8'],
    ['Windows-1252 accents', [0x63, 0x61, 0x66, 0xe9, 0x3b, 0x80, 0x9c, 0xff], 'café;€œÿ', 'Windows-1252'],
    ['a truncated UTF-8 sequence', [0x61, 0xc3], 'aÃ', 'Windows-1252'],
  ])('%s', (_cas, octets, texte, encodage) => expect(decodeCsvBytes(new Uint8Array(octets))).toEqual({ texte, encodage }));
});

describe('the separator', () => {
  it.each<[string, string]>([
    ['a;b;c,d\n1;2;3', ';'],
    ['a\tb,c\n1\t2,3', '\t'],
    ['a|b\n1|2', '|'],
    ['seule\nvaleur', ','],
    ['"a;b;c;d",e,f\n"1;2",3,4', ','],
    ['a,b\n1,2\n3,4\n5,6\n7,8\n;;;;;;;;;;;;', ','],
    ['a,b\r1;2;3\r', ';'],
  ])('%j → %j', (texte, sep) => expect(detectCsvSeparator(texte)).toBe(sep));
});

describe('parsing', () => {
  it.each<[string, string, { headers: string[]; rows: string[][] }]>([
    ['quoted separators and line ends', 'a;b\n"x;y";"l1\nl2"\n', { headers: ['a', 'b'], rows: [['x;y', 'l1\nl2']] }],
    ['doubled quotes', 'a,b\n"il dit ""oui""",2', { headers: ['a', 'b'], rows: [['il dit "oui"', '2']] }],
    ['CRLF', 'a;b\r\n1;2\r\n3;4\r\n', { headers: ['a', 'b'], rows: [['1', '2'], ['3', '4']] }],
    ['CR only', 'a;b\r1;2\r3;4', { headers: ['a', 'b'], rows: [['1', '2'], ['3', '4']] }],
    ['blank and separator-only lines, also before the header', '\n;;\n  \na;b\n\n1;2\n;\n', { headers: ['a', 'b'], rows: [['1', '2']] }],
    ['extra columns', 'a;b;c\n1;2;3;4;5\n6', { headers: ['a', 'b', 'c', 'Colonne 4', 'Colonne 5'], rows: [['1', '2', '3', '4', '5'], ['6']] }],
    ['a leading mark', '\uFEFFa;b\n1;2', { headers: ['a', 'b'], rows: [['1', '2']] }],
    ['a quote inside a cell', 'a;b\nx"y;z"w;2', { headers: ['a', 'b'], rows: [['xy;zw', '2']] }],
    ['nothing', '', { headers: [], rows: [] }],
    ['headers only', 'a;b\n', { headers: ['a', 'b'], rows: [] }],
  ])('%s', (_cas, texte, attendu) => expect(parseCsv(texte)).toEqual(attendu));

  it.each<[{ headers: string[]; rows: string[][] }, string]>([
    [{ headers: [], rows: [] }, 'Le fichier est vide : aucune ligne à afficher.'],
    [{ headers: ['a'], rows: [] }, "Le fichier ne contient qu'une ligne d'en-têtes, sans données."],
    [{ headers: ['a'], rows: [['1']] }, '1 ligne chargée.'],
    [{ headers: ['a'], rows: [['1'], ['2']] }, '2 lignes chargées.'],
  ])('notice %#', (t, texte) => expect(noticeChargement(t).texte).toBe(texte));
});

describe('loose values', () => {
  it.each<[string, number | null]>([
    ['1 234,56 €', 1234.56], ['99', 99], ['1.234.567', 1234567], ['1,234,567', 1234567], ['1.234,5', 1234.5],
    ['1,234.5', 1234.5], ['12,5 %', 12.5], ['\u2212 3,5', -3.5], ['\u20137', -7], ['1\u202F000\u00A0$', 1000],
    ['', null], ['abc', null], ['12 ans', null], ['3.5', 3.5], ['+4', 4], ['.', null], ['€', null],
  ])('number %j → %j', (t, v) => expect(parseLooseNumber(t)).toBe(v));

  it.each<[string, number | null]>([
    ['2024-01-15', Date.UTC(2024, 0, 15)], ['2024-01-15T10:00', Date.UTC(2024, 0, 15)], ['15.1.24', Date.UTC(2024, 0, 15)],
    ['02/03/2024', Date.UTC(2024, 2, 2)], ['31/02/2024', Date.UTC(2024, 2, 2)], ['1-2-99', Date.UTC(2099, 1, 1)],
    ['15/01', null], ['hier', null], ['2024/01/15', null],
  ])('date %j', (t, v) => expect(parseLooseDate(t)).toBe(v));
});

describe('sorting and filtering', () => {
  const col = (cells: string[]) => cells.map((c) => [c]);
  it.each<[string[], 'asc' | 'desc', string[]]>([
    [['1 234,56 €', '99', '1.234.567', ''], 'asc', ['99', '1 234,56 €', '1.234.567', '']],
    [['1 234,56 €', '99', '1.234.567', ''], 'desc', ['1.234.567', '1 234,56 €', '99', '']],
    [['02/03/2024', '2024-01-15', '15.1.24'], 'asc', ['2024-01-15', '15.1.24', '02/03/2024']],
    [['b', '', 'a10', 'a2'], 'asc', ['a2', 'a10', 'b', '']],
    [['b', '', 'a10', 'a2'], 'desc', ['b', 'a10', 'a2', '']],
    [['Élan', 'ecole', 'zèbre'], 'asc', ['ecole', 'Élan', 'zèbre']],
  ])('%j %s', (cells, sens, attendu) => expect(trier(col(cells), 0, sens).map((r) => r[0])).toEqual(attendu));

  it('keeps equal rows in their order, and treats a short row as empty', () => {
    const rows = [['x', '1'], ['y', '1'], ['z'], ['w', '0']];
    expect(trier(rows, 1, 'asc').map((r) => r[0])).toEqual(['w', 'x', 'y', 'z']);
    expect(trier(rows, 1, 'desc').map((r) => r[0])).toEqual(['x', 'y', 'w', 'z']);
  });

  it('finds folded text and never across two cells', () => {
    const rows = [['École', 'Paris'], ['ab', 'cd'], ['Noël', '']];
    const textes = textesDeRecherche(rows);
    expect(foldForSearch('ÉCOLE')).toBe('ecole');
    expect(filtrer(rows, textes, '  ecole ')).toEqual([rows[0]]);
    expect(filtrer(rows, textes, 'bc')).toEqual([]);
    expect(filtrer(rows, textes, 'noel')).toEqual([rows[2]]);
    expect(filtrer(rows, textes, '')).toBe(rows);
  });
});

describe('the drawn window', () => {
  it.each<[number, number, number, { debut: number; fin: number }]>([
    [100_000, 0, 600, { debut: 0, fin: 32 }],
    [100_000, 31_000, 600, { debut: 988, fin: 1032 }],
    [10, 0, 600, { debut: 0, fin: 10 }],
    [100_000, 3_099_400, 600, { debut: 99_968, fin: 100_000 }],
  ])('%i rows at %i px', (n, s, h, attendu) => {
    const f = fenetreVisible(n, s, h);
    expect(f).toEqual(attendu);
    expect(f.fin - f.debut).toBeLessThanOrEqual(Math.ceil(h / 31) + 1 + 24);
  });

  it.each<[number, number, number, string, string, string]>([
    [3, 1234, 1234, '', 'UTF-8', '3 colonnes · 1 234 lignes · UTF-8'],
    [1, 1, 5000, 'x', 'Windows-1252', '1 colonne · 1 ligne (filtrées sur 5 000) · Windows-1252'],
  ])('subtitle %#', (c, f, t, r, enc, e) => expect(sousTitre(c, f, t, r, enc).replace(/[\u00A0\u202F]/g, ' ')).toBe(e));
});
