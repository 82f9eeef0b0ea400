import { describe, expect, it } from 'vitest';
import { PROFIL_PAR_DEFAUT, type ProfileRecord } from '../core/profiles/profil';
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { RevenueRecord } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import {
  ACTIVITE_SUPPRIMEE,
  barresMensuelles,
  cashReceipts,
  csvRevenus,
  filtrerRevenus,
  franchiseTracking,
  validerSaisieRevenu,
} from './revenusHub';
import { dateInPeriod, dateInYear, isoDateOf, lineAmount, lineTaxActivity, revenueDate } from './datesDocuments';

// A sole trader selling goods (bic-ventes).
const profil = { ...PROFIL_PAR_DEFAUT, id: 'p1', tax_activity: 'bic-ventes', categorie_fiscale: 'bic_vente' } as ProfileRecord;
const fac = (champs: Partial<InvoiceRecord>) =>
  ({ id: 'i', profile_id: 'p1', number: 'F-1', status: 'paid', items: [], total_ht: 0, doc_type: 'facture', paid_at: '2026-03-10', ...champs }) as InvoiceRecord;
const rev = (champs: Partial<RevenueRecord>) =>
  ({ id: 'r', profile_id: 'p1', activity_id: 'a1', amount: 0, month: '2026-03', created_at: '', ...champs }) as RevenueRecord;
const activites = [
  { id: 'a1', profile_id: 'p1', name: 'Boutique', kind: 'ecommerce', color: 'red', archived: false },
  { id: 'a2', profile_id: 'p1', name: 'Conseil', kind: 'service', color: 'blue', archived: false, tax_activity_override: 'bnc-liberal' },
] as ActivityRecord[];

describe('document dates and lines', () => {
  it('reads days and instants as local days', () => {
    expect(isoDateOf('2026-03-15')).toBe('2026-03-15');
    expect(isoDateOf('2026-03-15T23:30:00.000Z')).toBe('2026-03-16');
    expect(isoDateOf('n/a')).toBeUndefined();
    expect(isoDateOf('')).toBeUndefined();
    expect(dateInPeriod('2026-03-31', '2026-03-01', '2026-03-31')).toBe(true);
    expect(dateInPeriod('2026-03-31T20:00:00', '2026-03-01', '2026-03-31')).toBe(true);
    expect(dateInPeriod('2026-04-01', '2026-03-01', '2026-03-31')).toBe(false);
    expect(dateInPeriod('bad', '2026-03-01', '2026-03-31')).toBe(false);
    expect(dateInYear('2025-12-31T23:30:00.000Z', 2026)).toBe(true);
    expect(revenueDate({ date: '2026-02-03', month: '2026-02' })).toBe('2026-02-03');
    expect(revenueDate({ month: '2026-02' })).toBe('2026-02-15');
  });

  it('gives each line its amount and tax category', () => {
    expect(lineAmount({ total: 12, qty: 2, unit_price: 3 })).toBe(12);
    expect(lineAmount({ qty: 2, unit_price: 3.333 })).toBeCloseTo(6.666, 10);
    expect(lineTaxActivity({ category: 'marchandise' }, {}, 'bnc-liberal')).toBe('bic-ventes');
    expect(lineTaxActivity({ category: 'prestation' }, {}, 'bic-ventes')).toBe('bic-services');
    expect(lineTaxActivity({ category: 'prestation' }, {}, 'bnc-liberal')).toBe('bnc-liberal');
    expect(lineTaxActivity({}, { nature_op: 'services' }, 'bic-ventes')).toBe('bic-services');
    expect(lineTaxActivity({ category: 'autre' }, { nature_op: 'biens' }, 'bnc-liberal')).toBe('bic-ventes');
    expect(lineTaxActivity({}, { nature_op: 'mixte' }, 'bnc-liberal')).toBe('bnc-liberal');
  });
});

describe('cashReceipts', () => {
  it('splits a paid invoice by its lines, credit notes negative', () => {
    const f = fac({
      number: 'F-7', total_ht: 1000, paid_at: '2026-03-20',
      items: [{ label: 'a', qty: 1, unit_price: 600, total: 600, category: 'marchandise' }, { label: 'b', qty: 1, unit_price: 400, category: 'prestation' }],
    });
    const av = fac({ number: 'AV-1', doc_type: 'avoir', total_ht: -100, paid_at: '2026-04-02', items: [{ label: 'a', qty: 1, unit_price: -100, category: 'marchandise' }] });
    expect(cashReceipts(profil, [f, av], [], activites, '2026-01-01', '2026-12-31')).toEqual([
      { date: '2026-03-20', montant: 600, categorie: 'bic-ventes', source: 'facture', ref: 'F-7' },
      { date: '2026-03-20', montant: 400, categorie: 'bic-services', source: 'facture', ref: 'F-7' },
      { date: '2026-04-02', montant: -100, categorie: 'bic-ventes', source: 'facture', ref: 'AV-1' },
    ]);
  });

  it('weights by the net after deposits, books a weightless invoice whole, skips zero shares', () => {
    const f = fac({ total_ht: 800, acompte_deposit: 200, items: [{ label: 'a', qty: 1, unit_price: 500, category: 'marchandise' }, { label: 'b', qty: 0, unit_price: 9 }, { label: 'c', qty: 1, unit_price: 300, category: 'prestation' }] });
    expect(cashReceipts(profil, [f], [], activites, '2026-01-01', '2026-12-31').map((r) => [r.montant, r.categorie])).toEqual([[375, 'bic-ventes'], [225, 'bic-services']]);
    expect(cashReceipts(profil, [fac({ total_ht: 50, items: [] })], [], activites, '2026-01-01', '2026-12-31')).toEqual([
      { date: '2026-03-10', montant: 50, categorie: 'bic-ventes', source: 'facture', ref: 'F-1' },
    ]);
    expect(cashReceipts(profil, [fac({ total_ht: 0, items: [] })], [], activites, '2026-01-01', '2026-12-31')).toEqual([]);
  });

  it('adds receipts without invoice, ignores other profiles, unpaid and out-of-range documents, and keeps invoices first on equal days', () => {
    const recus = cashReceipts(
      profil,
      [fac({ number: 'F-2', total_ht: 10, paid_at: '2026-03-15T10:00:00' }), fac({ status: 'issued', total_ht: 99 }), fac({ profile_id: 'p2', total_ht: 99 }), fac({ paid_at: '2027-01-01', total_ht: 99 })],
      [rev({ amount: 30, month: '2026-03' }), rev({ amount: 5, date: '2026-03-01', activity_id: 'a2' }), rev({ amount: 99, source_doc: 'F-2' }), rev({ amount: 7, activity_id: 'gone', date: '2026-12-31' })],
      activites,
      '2026-01-01',
      '2026-12-31',
    );
    expect(recus).toEqual([
      { date: '2026-03-01', montant: 5, categorie: 'bnc-liberal', source: 'revenu' },
      { date: '2026-03-15', montant: 10, categorie: 'bic-ventes', source: 'facture', ref: 'F-2' },
      { date: '2026-03-15', montant: 30, categorie: 'bic-ventes', source: 'revenu' },
      { date: '2026-12-31', montant: 7, categorie: 'bic-ventes', source: 'revenu' },
    ]);
  });
});

describe('franchiseTracking', () => {
  const seuils = { global: 93500, services: 41250 };
  it('finds the day the services total passes the raised threshold', () => {
    const revenus = [
      rev({ activity_id: 'a2', amount: 40000, date: '2026-09-01', month: '2026-09' }),
      rev({ activity_id: 'a2', amount: 1250, date: '2026-10-01', month: '2026-10' }),
      rev({ activity_id: 'a2', amount: 0.01, date: '2026-10-12', month: '2026-10' }),
      rev({ activity_id: 'a1', amount: 100, date: '2025-05-01', month: '2025-05' }),
    ];
    expect(franchiseTracking(profil, [], revenus, activites, 2026, seuils)).toEqual({
      caN: { total: 41250.01, services: 41250.01 },
      caN1: { total: 100, services: 0 },
      dateDepassementMajore: '2026-10-12',
    });
  });

  it('crosses on the global total; no previous year gives nothing', () => {
    const revenus = [rev({ amount: 93500, date: '2026-06-01', month: '2026-06' }), rev({ amount: 1, date: '2026-06-02', month: '2026-06' })];
    expect(franchiseTracking(profil, [], revenus, activites, 2026, seuils)).toEqual({
      caN: { total: 93501, services: 0 }, caN1: null, dateDepassementMajore: '2026-06-02',
    });
    expect(franchiseTracking(profil, [], [], activites, 2026, seuils)).toEqual({ caN: { total: 0, services: 0 }, caN1: null, dateDepassementMajore: null });
  });
});

describe('hub screen helpers', () => {
  const ids = new Set(['a1', 'a2']);
  const entrees = [rev({ id: '1', month: '2026-05', amount: 10 }), rev({ id: '2', month: '2026-02', activity_id: 'x', amount: 5 }), rev({ id: '3', month: '2025-11', activity_id: 'a2', amount: 1 })];
  it('filters by view and activity, deleted activities grouped', () => {
    expect(filtrerRevenus(entrees, 'all', 2026, 2, 'all', ids).map((r) => r.id)).toEqual(['1', '2', '3']);
    expect(filtrerRevenus(entrees, 'year', 2026, 2, 'all', ids).map((r) => r.id)).toEqual(['1', '2']);
    expect(filtrerRevenus(entrees, 'quarter', 2026, 2, 'all', ids).map((r) => r.id)).toEqual(['1']);
    expect(filtrerRevenus(entrees, 'all', 2026, 2, ACTIVITE_SUPPRIMEE, ids).map((r) => r.id)).toEqual(['2']);
  });

  it('draws elapsed months, fades the rest, accumulates on demand', () => {
    const mai = new Date(2026, 4, 20);
    expect(barresMensuelles(entrees, 'year', 2026, 2, mai, false).map((b) => [b.label, b.value, b.faded])).toEqual([
      ['Jan', 0, false], ['Fév', 5, false], ['Mar', 0, false], ['Avr', 0, false], ['Mai', 10, false],
    ]);
    expect(barresMensuelles(entrees, 'year', 2026, 2, mai, true).map((b) => b.value)).toEqual([0, 5, 5, 5, 15]);
    const passe = barresMensuelles(entrees, 'year', 2025, 2, mai, false);
    expect([passe.length, passe.some((b) => b.faded)]).toEqual([12, false]);
    const futur = barresMensuelles(entrees, 'year', 2027, 2, mai, false);
    expect([futur.length, futur.every((b) => b.faded)]).toEqual([12, true]);
    expect(barresMensuelles(entrees, 'quarter', 2026, 2, mai, false).map((b) => [b.label, b.faded])).toEqual([['Avr', false], ['Mai', false], ['Jun', true]]);
  });

  it('exports every entry with its activity name', () => {
    const texte = csvRevenus([rev({ date: '2026-05-02', month: '2026-05', amount: 1234.5, payment_mode: 'cb', notes: 'Dit "oui"' }), rev({ activity_id: 'x', amount: -3, source_doc: 'AV-1' })], activites);
    expect(texte.split('\r\n')).toEqual([
      '\uFEFF"Date";"Mois";"Activité";"Montant (€)";"Mode de règlement";"Notes";"Document source"',
      '"2026-05-02";"2026-05";"Boutique";"1234,50";"cb";"Dit ""oui""";""',
      '"";"2026-03";"Activité supprimée";"-3,00";"";"";"AV-1"',
    ]);
  });

  const s = { activity_id: 'a1', date: '2026-03-04', montant: '1 200,50', payment_mode: 'virement', notes: '' };
  it.each([
    [{ activity_id: '' }, false, "Créez d'abord une activité dans Paramètres → Profils & activités."],
    [{ activity_id: '' }, true, 'Choisissez la source (activité) de ce revenu.'],
    [{ date: '' }, true, "La date d'encaissement est obligatoire."],
    [{ montant: '12a' }, true, "Le montant n'est pas lisible (ex. 1 234,56)."],
    [{ montant: '0' }, true, 'Le montant encaissé doit être supérieur à 0.'],
    [{ montant: '10000001' }, true, 'Le montant encaissé dépasse la limite de vraisemblance (10 000 000 €). Vérifiez la saisie.'],
    [{ notes: 'x'.repeat(301) }, true, 'Les notes est trop long (301 caractères, maximum 300).'],
  ])('manual receipt refused, case %#', (champs, aDes, message) => {
    const r = validerSaisieRevenu({ ...s, ...champs }, aDes);
    expect(r.ok ? 'ok' : r.erreur.replace(/[\u202F\u00A0]/g, ' ')).toBe(message);
  });

  it('manual receipt accepted', () => {
    expect(validerSaisieRevenu({ ...s, notes: ' Client A ' }, true)).toEqual({
      ok: true, champs: { activity_id: 'a1', amount: 1200.5, month: '2026-03', date: '2026-03-04', payment_mode: 'virement', notes: 'Client A' },
    });
    expect(validerSaisieRevenu(s, true)).toMatchObject({ ok: true, champs: { amount: 1200.5 } });
    expect('notes' in (validerSaisieRevenu(s, true) as { champs: object }).champs).toBe(false);
  });
});
