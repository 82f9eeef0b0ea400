import { describe, expect, it } from 'vitest';
import { normaliseLines } from './lignes';

const ANCIENNES = [
  { label: 'Conception', qty: 2, unit_price: 400, total: 800, tva_rate: 10, category: 'prestation', unit: 'j', ref: 'PR-001' },
  { label: 'Pose', qty: 1, unit_price: 300, total: 300, tva_rate: 20, category: 'main-oeuvre', ref: 'MO-001' },
];

describe('normaliseLines', () => {
  it.each([
    ['no list', 'x', '`items` doit être une liste non vide de lignes { label, qty, unit_price }.'],
    ['an empty list', [], '`items` doit être une liste non vide de lignes { label, qty, unit_price }.'],
    ['a line without label', [{ qty: 1, unit_price: 2 }], 'Ligne 1 : libellé manquant.'],
    ['a blank label (a number counts as none)', [{ label: 12, qty: 1, unit_price: 2 }], 'Ligne 1 : libellé manquant.'],
    [
      'an unreadable quantity',
      [{ label: 'A', qty: 1, unit_price: 1 }, { label: 'B', qty: 'beaucoup', unit_price: 1 }],
      "Ligne 2 : quantité manquante ou illisible (« beaucoup »). Aucune modification n'a été enregistrée.",
    ],
    ['a null quantity', [{ label: 'A', qty: null, unit_price: 1 }], "Ligne 1 : quantité manquante ou illisible (« null »). Aucune modification n'a été enregistrée."],
    ['a missing price', [{ label: 'A', qty: 1 }], "Ligne 1 : prix unitaire manquant ou illisible («  »). Aucune modification n'a été enregistrée."],
    ['an unknown category', [{ label: 'A', qty: 1, unit_price: 1, category: 'luxe' }], 'Ligne 1 : catégorie inconnue (« luxe »).'],
    ['a category of the wrong type', [{ label: 'A', qty: 1, unit_price: 1, category: 3 }], 'Ligne 1 : catégorie inconnue (« 3 »).'],
    ['an unreadable VAT rate', [{ label: 'A', qty: 1, unit_price: 1, tva_rate: 'vingt' }], 'Ligne 1 : taux de TVA illisible.'],
    ['a rate that is not French', [{ label: 'A', qty: 1, unit_price: 1, tva_rate: 19 }], expect.stringContaining('Ligne 1 — le taux de TVA doit être un taux français')],
    ['a negative price', [{ label: 'A', qty: 1, unit_price: -5 }], 'Ligne 1 : le prix unitaire ne peut pas être négatif (-5 €).'],
    ['a zero quantity', [{ label: 'A', qty: '0', unit_price: 5 }], 'Ligne 1 : la quantité doit être supérieure à 0.'],
  ])('refuses %s', (_cas, items, message) => {
    expect(normaliseLines(items, [], true)).toEqual({ error: message });
  });

  it('refuses any VAT rate under the franchise', () => {
    expect(normaliseLines([{ label: 'A', qty: 1, unit_price: 1, tva_rate: 20 }], [], false)).toEqual({
      error: "L'entreprise est en franchise de TVA (art. 293 B du CGI) : n'indiquez pas de taux de TVA sur les lignes.",
    });
  });

  it('reads French numbers and rounds the totals to the cent', () => {
    const r = normaliseLines([{ label: ' Audit ', qty: '1,5', unit_price: '1 000,333', unit: 'h' }], [], true);
    expect(r).toEqual({ lines: [{ label: 'Audit', qty: 1.5, unit_price: 1000.333, total: 1500.5, unit: 'h' }], total_ht: 1500.5 });
  });

  it('keeps rate, category, unit and reference of a line whose label is unchanged, whatever its place', () => {
    const r = normaliseLines(
      [
        { label: 'pose', qty: 2, unit_price: 300 },
        { label: 'CONCEPTION', qty: 3 },
        { label: 'Déplacement', qty: 1, unit_price: 50 },
      ],
      ANCIENNES,
      true,
    );
    expect(r).toEqual({
      lines: [
        { label: 'pose', qty: 2, unit_price: 300, total: 600, tva_rate: 20, category: 'main-oeuvre', ref: 'MO-001' },
        { label: 'CONCEPTION', qty: 3, unit_price: 400, total: 1200, tva_rate: 10, category: 'prestation', unit: 'j', ref: 'PR-001' },
        { label: 'Déplacement', qty: 1, unit_price: 50, total: 50 },
      ],
      total_ht: 1850,
    });
  });

  it('matches each previous line once and drops inherited rates when VAT is not allowed', () => {
    const r = normaliseLines(
      [
        { label: 'Pose', qty: 1, unit_price: 300 },
        { label: 'Pose', qty: 1, unit_price: 300 },
      ],
      ANCIENNES,
      false,
    );
    expect(r).toEqual({
      lines: [
        { label: 'Pose', qty: 1, unit_price: 300, total: 300, category: 'main-oeuvre', ref: 'MO-001' },
        { label: 'Pose', qty: 1, unit_price: 300, total: 300 },
      ],
      total_ht: 600,
    });
  });
});
