import { describe, expect, it } from 'vitest';
import { applyQuoteExtraction, avisValeursEcartees, htmlToText, lignesExtraites, resumeDocument, resumeVoix, texteDePage } from './extraction';
import type { BrouillonDevis } from '../brouillonDevis';

const brouillon = (): BrouillonDevis => ({
  client: 'Ancien client',
  contact: 'Paul',
  client_address: '1 rue X',
  subject: 'Objet initial',
  delivery: '',
  items: [{ label: 'Ligne gardée', qty: 2, unit_price: 10, total: 20 }],
  conditions: 'Conditions',
  notes: '',
  issued_at: '2026-12-01',
  valid_until: '2026-12-31',
});

describe('applyQuoteExtraction', () => {
  it.each<[string, unknown, Partial<BrouillonDevis>]>([
    ['null applies nothing', null, {}],
    ['a list applies nothing', [{ client_name: 'X' }], {}],
    ['a number applies nothing', 42, {}],
    ['texts fill their fields', { client_name: 'Atelier Brun', contact: 'Julie', subject: 'Formation', delivery: 'Fin février', conditions: 'À 30 jours', notes: 'Merci' },
      { client: 'Atelier Brun', contact: 'Julie', subject: 'Formation', delivery: 'Fin février', conditions: 'À 30 jours', notes: 'Merci' }],
    ['empty or non-text members keep the draft', { client_name: '', contact: 12, subject: { a: 1 }, conditions: null, notes: ['x'] }, {}],
    ['an empty items list keeps the lines but fills the rest', { client_name: 'Nouveau', items: [] }, { client: 'Nouveau' }],
    ['items that are not a list keep the lines', { items: 'trois lignes' }, {}],
  ])('%s', (_nom, resultat, attendu) => {
    const d = brouillon();
    expect(applyQuoteExtraction(d, resultat)).toEqual({ ...d, ...attendu });
  });

  it.each<[string, unknown, unknown]>([
    ['the total is recomputed to the cent, whatever the item says', { label: 'Jour', qty: 3, unit_price: 33.333, total: 1, category: 'prestation' },
      { label: 'Jour', qty: 3, unit_price: 33.333, total: 100, category: 'prestation' }],
    ['amounts written as French texts are read', { label: 'Pose', qty: '2', unit_price: '1 250,50', category: 'main-oeuvre' },
      { label: 'Pose', qty: 2, unit_price: 1250.5, total: 2501, category: 'main-oeuvre' }],
    ['unreadable amounts give 0, an unknown category and a non-text label are dropped', { label: 7, qty: 'beaucoup', unit_price: true, category: 'luxe', ref: 'X', extra: 1 },
      { label: '', qty: 0, unit_price: 0, total: 0 }],
  ])('%s', (_nom, item, attendu) => {
    expect(applyQuoteExtraction(brouillon(), { items: [item] }).items).toEqual([attendu]);
  });

  it.each<[string, unknown[], unknown[], string | null]>([
    ['1e308 as quantity and price', [{ label: 'A', qty: 1e308, unit_price: 1e308 }, { label: 'B', qty: 2, unit_price: 5 }],
      [{ label: 'A', qty: 0, unit_price: 0, total: 0 }, { label: 'B', qty: 2, unit_price: 5, total: 10 }],
      "Valeurs hors limites ignorées (mises à 0) : ligne 1 (quantité, prix unitaire). Vérifiez ces lignes avant d'enregistrer."],
    ['a price past 100 000 000 written as text, a negative quantity', [{ label: 'A', qty: 1, unit_price: '100 000 000,01' }, { label: 'B', qty: -3, unit_price: 4 }],
      [{ label: 'A', qty: 1, unit_price: 0, total: 0 }, { label: 'B', qty: 0, unit_price: 4, total: 0 }],
      "Valeurs hors limites ignorées (mises à 0) : ligne 1 (prix unitaire), ligne 2 (quantité). Vérifiez ces lignes avant d'enregistrer."],
    ['the limits themselves pass', [{ label: 'A', qty: 0, unit_price: 100_000_000 }], [{ label: 'A', qty: 0, unit_price: 100_000_000, total: 0 }], null],
  ])('values outside the editor\'s limits are dropped with a notice: %s', (_nom, items, lignes, avis) => {
    expect(applyQuoteExtraction(brouillon(), { items }).items).toEqual(lignes);
    expect(avisValeursEcartees({ items })).toBe(avis);
  });

  it('items that are not objects are skipped; none left keeps the lines', () => {
    expect(lignesExtraites({ items: [null, 'x', 3, [1], { label: 'A', qty: 1, unit_price: 5 }] })).toEqual([{ label: 'A', qty: 1, unit_price: 5, total: 5 }]);
    const d = brouillon();
    expect(applyQuoteExtraction(d, { items: [null, 'x'] }).items).toBe(d.items);
  });
});

describe('summaries', () => {
  it.each<[unknown, string]>([
    [{ items: [{ label: 'a', qty: 3, unit_price: 33.333 }] }, '1 ligne extraites · total HT 100 €'],
    [{ items: [] }, '0 ligne extraites · total HT 0 €'],
    [{ items: [{ qty: 1, unit_price: 1000.5 }, { qty: 2, unit_price: 1 }], total_ht: 0 }, '2 lignes extraites · total HT 1 002,5 €'],
    [{ items: [{ qty: 1, unit_price: 10 }], total_ht: 1234.5678 }, '1 ligne extraites · total HT 1 234,568 €'],
    [null, '0 ligne extraites · total HT 0 €'],
    [{ items: [{ qty: 1e308, unit_price: 1e308 }, { qty: 1, unit_price: 10 }], total_ht: 1e308 }, '2 lignes extraites · total HT 10 €'],
  ])('voice %j', (r, texte) => expect(resumeVoix(r).replace(/\u202f/g, ' ')).toBe(texte));

  it('a document without total shows 0, the client when named', () => {
    expect(resumeDocument({ items: [{ qty: 1, unit_price: 10 }], client_name: 'Acme' }, false)).toBe('Extrait : 1 ligne · total HT 0 € · Acme');
    expect(resumeDocument({ items: [{}, {}], total_ht: 20, client_name: '' }, true)).toBe('Extrait depuis URL : 2 lignes · total HT 20 €');
  });
});

describe('htmlToText', () => {
  it.each<[string, string]>([
    ['<p>&amp;lt;</p>', '&lt;'],
    ['a<script type="x">var s = "<b>";</script>b', 'ab'],
    ['un<br>mot', 'un mot'],
    ['<HEAD><title>T</title></HEAD><STYLE>p{}</STYLE><svg><text>x</text></svg>Corps', 'Corps'],
    ['&nbsp;&quot;x&quot;&#39;&gt;\n\n  y ', '"x"\'> y'],
  ])('%j', (html, texte) => expect(htmlToText(html)).toBe(texte));

  it('a page is cut to 50,000 characters under its source and instruction lines', () => {
    const t = texteDePage('https://a.fr', '  refais le devis ', '<p>' + 'x'.repeat(60_000) + '</p>');
    expect(t.startsWith('Source : https://a.fr\n\nInstruction : refais le devis\n\nContenu de la page :\n')).toBe(true);
    expect(t.length).toBe('Source : https://a.fr\n\nInstruction : refais le devis\n\nContenu de la page :\n'.length + 50_000);
    expect(texteDePage('https://a.fr', ' ', 'y')).toBe('Source : https://a.fr\n\nContenu de la page :\ny');
  });
});
