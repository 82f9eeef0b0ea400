import { describe, expect, it } from 'vitest';
import { parseMontantStrict } from './montantStrict';
import {
  csvDepenses,
  expenseCost,
  filtrerDepenses,
  indemniteKilometrique,
  normaliserRecherche,
  montantFr,
  totauxDepenses,
  tvaRapide,
  validerSaisieDepense,
  type SaisieDepense,
} from './depenses';
import type { ExpenseRecord } from '../domaine/gestion/stores';

describe('parseMontantStrict', () => {
  it.each([
    ['1 234,56', 1234.56],
    ['1.234,56', 1234.56],
    ['1234.56', 1234.56],
    ['1.234.567', 1234567],
    ['1\u202F234,5 €', 1234.5],
    ['84,00', 84],
    ['-12,5', -12.5],
    [',5', 0.5],
    ['12,', 12],
    [42, 42],
    ['0', 0],
  ])('reads %j as %j', (texte, attendu) => expect(parseMontantStrict(texte)).toBe(attendu));

  it.each([['1,234.56'], ['1,2,3'], ['12a'], [''], ['  '], ['€'], ['--1'], ['1-2'], [null], [undefined], [Number.NaN], [Infinity], ['+5'], ['.']])(
    'refuses %j',
    (texte) => expect(parseMontantStrict(texte)).toBeUndefined(),
  );
});

describe('indemniteKilometrique', () => {
  const nb = (t: string) => t.replace(/[\u202F\u00A0]/g, ' ');
  it.each([
    [1000, 3, false, 529, '1 000 km × 0,529'],
    [5000, 5, false, 3180, '5 000 km × 0,636'],
    [5001, 5, false, 3180.36, '5 001 km × 0,357 + 1 395 €'],
    [12000, 5, false, 5679, '12 000 km × 0,357 + 1 395 €'],
    [20000, 4, false, 8130, '20 000 km × 0,34 + 1 330 €'],
    [20001, 7, false, 9400.47, '20 001 km × 0,47'],
    [20001, 12, false, 9400.47, '20 001 km × 0,47'],
    [100, 1, false, 52.9, '100 km × 0,529'],
    [1000, 3, true, 634.8, '1 000 km × 0,529 × 1,2 (électrique)'],
    [0, 5, false, 0, '0 km × 0,636'],
  ])('%i km, %i CV, électrique %s', (km, cv, elec, montant, formule) => {
    const r = indemniteKilometrique(km, cv, elec);
    expect(r.montant).toBe(montant);
    expect(nb(r.formule)).toBe(formule);
  });
});

const dep = (champs: Partial<ExpenseRecord>): ExpenseRecord =>
  ({ id: 'ex-' + Math.random(), profile_id: 'p', date: '2026-03-01', vendor: 'X', category: 'autre', amount_ht: 0, payment_method: 'cb', created_at: '', ...champs }) as ExpenseRecord;

describe('expense cost, search and totals', () => {
  it('costs HT when VAT is recovered, else what was paid', () => {
    expect(expenseCost(dep({ amount_ht: 100, vat_amount: 20, amount_ttc: 120 }), true)).toBe(100);
    expect(expenseCost(dep({ amount_ht: 100, vat_amount: 20, amount_ttc: 120 }), false)).toBe(120);
    expect(expenseCost(dep({ amount_ht: 100, vat_amount: 20 }), false)).toBe(120);
    expect(expenseCost(dep({ amount_ht: 100, amount_ttc: 0 }), false)).toBe(100);
  });

  it('normalises accents, case and spaces', () => {
    expect(normaliserRecherche('  Énergie   (élec,\tGAZ) ')).toBe('energie (elec, gaz)');
    const liste = [
      dep({ id: 'a', vendor: 'EDF Pro', category: 'energie', date: '2026-01-02' }),
      dep({ id: 'b', vendor: 'Café Élysée', notes: 'Déjeuner client', category: 'repas', date: '2026-02-03' }),
      dep({ id: 'c', vendor: 'Orange', category: 'internet_telephone', date: '2025-12-31' }),
    ];
    expect(filtrerDepenses(liste, { mode: 'tout' }, 'energie').map((d) => d.id)).toEqual(['a']);
    expect(filtrerDepenses(liste, { mode: 'tout' }, 'edf').map((d) => d.id)).toEqual(['a']);
    expect(filtrerDepenses(liste, { mode: 'tout' }, 'DEJEUNER').map((d) => d.id)).toEqual(['b']);
    expect(filtrerDepenses(liste, { mode: 'tout' }, 'cafe  elysee').map((d) => d.id)).toEqual(['b']);
    expect(filtrerDepenses(liste, { mode: 'tout' }, '').map((d) => d.id)).toEqual(['b', 'a', 'c']);
    expect(filtrerDepenses(liste, { mode: 'annee', annee: 2026 }, '').map((d) => d.id)).toEqual(['b', 'a']);
    expect(filtrerDepenses(liste, { mode: 'mois', mois: '2025-12' }, '').map((d) => d.id)).toEqual(['c']);
  });

  it('totals under VAT recovery and under the franchise', () => {
    const liste = [
      dep({ category: 'energie', amount_ht: 100, vat_amount: 20, amount_ttc: 120 }),
      dep({ category: 'repas', amount_ht: 50, vat_amount: 5 }),
      dep({ category: 'energie', amount_ht: 84, amount_ttc: 84 }),
    ];
    expect(totauxDepenses(liste, true)).toEqual({
      total: 234, tva: 25, ttc: 259,
      parCategorie: [{ categorie: 'energie', montant: 184 }, { categorie: 'repas', montant: 50 }],
    });
    expect(totauxDepenses(liste, false)).toMatchObject({ total: 259, ttc: 259, parCategorie: [{ categorie: 'energie', montant: 204 }, { categorie: 'repas', montant: 55 }] });
  });

  it('totals the amounts as the list shows them, half cents included', () => {
    const liste = [dep({ amount_ht: 10.005, vat_amount: 2.005, amount_ttc: 12.015 }), dep({ amount_ht: 10.005, vat_amount: 2.005, amount_ttc: 12.015 })];
    expect(totauxDepenses(liste, true)).toMatchObject({ total: 20.02, tva: 4.02, ttc: 24.04 });
    expect([montantFr(10.005), montantFr(-10.005), montantFr(-0.004)]).toEqual(['10,01', '−10,01', '0,00']);
  });

  it('exports quoted cells, decimal commas and CR LF', () => {
    const texte = csvDepenses([dep({ date: '2026-03-04', vendor: 'Le "Bon" Coin', category: 'materiel', amount_ht: 1234.5, vat_amount: 246.9, amount_ttc: 1481.4, notes: 'a;b' })], true);
    expect(texte).toBe(
      '\uFEFF"Date";"Fournisseur";"Catégorie";"Montant HT";"TVA";"Montant TTC";"Coût retenu";"Notes"\r\n' +
        '"2026-03-04";"Le ""Bon"" Coin";"Matériel amortissable (> 500 €)";"1234,50";"246,90";"1481,40";"1234,50";"a;b"',
    );
  });
});

describe('expense dialog checks', () => {
  const s = (champs: Partial<SaisieDepense>): SaisieDepense => ({
    date: '2026-03-01', vendor: 'Fnac', category: 'materiel', ht: '', tva: '', ttc: '', notes: '', payment_method: 'cb', ...champs,
  });
  const refus = (champs: Partial<SaisieDepense>, recupere: boolean) => {
    const r = validerSaisieDepense(s(champs), recupere);
    return r.ok ? 'ok' : r.erreur;
  };

  it.each([
    [{ vendor: '  ', ht: '' }, 'Le fournisseur est obligatoire.'],
    [{ vendor: 'x'.repeat(121) }, 'Le fournisseur est trop long (121 caractères, maximum 120).'],
    [{ notes: 'n'.repeat(501), date: '' }, 'Les notes est trop long (501 caractères, maximum 500).'],
    [{ date: '' }, 'La date de la dépense est obligatoire.'],
    [{ date: '2026-02-30' }, 'La date de la dépense : date invalide (format attendu JJ/MM/AAAA).'],
    [{ ht: '12a' }, "Le montant HT n'est pas un montant lisible (ex. 1 234,56)."],
    [{ ht: '0' }, 'Le montant HT doit être supérieur à 0.'],
    [{ ht: '-5' }, 'Le montant HT ne peut pas être négatif. Corrigez la valeur (-5).'],
    [{ ht: '1000001' }, 'Le montant HT dépasse la limite de vraisemblance (1 000 000 €). Vérifiez la saisie.'],
    [{ ht: '100', tva: 'x' }, "La TVA n'est pas un montant lisible (ex. 1 234,56)."],
    [{ ht: '100', ttc: '1,2,3' }, "Le montant TTC n'est pas un montant lisible (ex. 1 234,56)."],
    [{ ht: '100', ttc: '90' }, 'Le montant TTC ne peut pas être inférieur au montant HT.'],
    [{ ht: '100', tva: '20', ttc: '119,97' }, 'Montants incohérents : 100,00 € HT + 20,00 € de TVA ≠ 119,97 € TTC.'],
  ])('recovering VAT refuses case %#', (champs, message) => {
    expect(refus(champs, true).replace(/[\u202F\u00A0]/g, ' ')).toBe(message.replace(/[\u202F\u00A0]/g, ' '));
  });

  it('recovering VAT completes and rounds TTC and VAT', () => {
    const r = validerSaisieDepense(s({ ht: '100', tva: '20' }), true);
    expect(r).toMatchObject({ ok: true, champs: { amount_ht: 100, vat_amount: 20, amount_ttc: 120, vendor: 'Fnac', notes: undefined } });
    expect(validerSaisieDepense(s({ ht: '100', tva: '20', ttc: '119,99' }), true)).toMatchObject({ ok: true, champs: { amount_ttc: 119.99 } });
    expect(validerSaisieDepense(s({ ht: '100', ttc: '110,004' }), true)).toMatchObject({ ok: true, champs: { vat_amount: 10, amount_ttc: 110 } });
    expect(validerSaisieDepense(s({ ht: '100', tva: '0' }), true)).toMatchObject({ ok: true, champs: { vat_amount: 0, amount_ttc: 100 } });
  });

  it.each([
    [{ ttc: '', ht: '' }, 'Renseignez le montant payé (ex. 1 234,56).'],
    [{ ttc: 'abc' }, 'Renseignez le montant payé (ex. 1 234,56).'],
    [{ ttc: '0' }, 'Le montant payé doit être supérieur à 0.'],
  ])('under the franchise refuses %j', (champs, message) => expect(refus(champs, false)).toBe(message));

  it('under the franchise stores what was paid as HT and TTC, without VAT', () => {
    expect(validerSaisieDepense(s({ ttc: '84,00', notes: '  note ' }), false)).toEqual({
      ok: true,
      champs: { date: '2026-03-01', vendor: 'Fnac', category: 'materiel', amount_ht: 84, amount_ttc: 84, vat_amount: undefined, notes: 'note', payment_method: 'cb' },
    });
    expect(validerSaisieDepense(s({ ht: '50' }), false)).toMatchObject({ ok: true, champs: { amount_ht: 50 } });
  });

  it('quick VAT buttons need a readable HT', () => {
    expect(tvaRapide('', 20)).toBeUndefined();
    expect(tvaRapide('99,99', 20)).toEqual({ tva: '20,00', ttc: '119,99' });
    expect(tvaRapide('10', 5.5)).toEqual({ tva: '0,55', ttc: '10,55' });
  });
});
