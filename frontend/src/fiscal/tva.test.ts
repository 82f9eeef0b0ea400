import { describe, expect, it } from 'vitest';
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { ExpenseRecord, RevenueRecord } from '../domaine/gestion/stores';
import { vatPeriod, vatSummary } from './tva';
import { noteFranchise, sousTitreTva, texteDeclaration, euros } from './textesTva';

const SERVICES = { id: 'p1', categorie_fiscale: 'bic_services', regime_fiscal: 'reel_simplifie', regime_tva: 'reel_simplifie' };
const VENTES = { ...SERVICES, categorie_fiscale: 'bic_vente' };
const fac = (c: Partial<InvoiceRecord>) =>
  ({ id: 'i', profile_id: 'p1', number: 'F', client: 'C', status: 'issued', issued_at: '2026-01-20', items: [{ label: 'l', qty: 1, unit_price: 100, tva_rate: 20, category: 'prestation' }], total_ht: 100, ...c }) as InvoiceRecord;
const T1 = vatPeriod('quarter', 2026, 0);
const T2 = vatPeriod('quarter', 2026, 1);
const seaux = (f: InvoiceRecord[], periode = T1, profil: object = SERVICES, options: { dep?: ExpenseRecord[]; rev?: RevenueRecord[] } = {}) => {
  const r = vatSummary(f, options.dep ?? [], 'p1', periode.start, periode.end, 20, { profile: profil, revenue: options.rev ?? [] });
  return { ...r, byRate: Object.fromEntries([...r.byRate].map(([t, b]) => [t, [Math.round(b.base * 100) / 100, Math.round(b.tva * 100) / 100]])) };
};

describe('vatSummary by due-date rule', () => {
  it.each<[string, InvoiceRecord[], typeof T1, object, Record<number, number[]>]>([
    ['an unpaid service on the cash basis counts nothing', [fac({})], T1, SERVICES, {}],
    ['a paid service counts at its payment, in a later quarter', [fac({ status: 'paid', paid_at: '2026-04-03' })], T2, SERVICES, { 20: [100, 20] }],
    ['...and not in the quarter of its issue', [fac({ status: 'paid', paid_at: '2026-04-03' })], T1, SERVICES, {}],
    ['with the debit option, a service counts at issue', [fac({})], T1, { ...SERVICES, tva_option_debits: true }, { 20: [100, 20] }],
    ['goods count at delivery, paid or not', [fac({ service_date: '2026-04-30', items: [{ label: 'l', qty: 2, unit_price: 50, tva_rate: 5.5, category: 'marchandise' }] })], T2, SERVICES, { 5.5: [100, 5.5] }],
    ['goods without delivery date count at issue', [fac({ items: [{ label: 'l', qty: 1, unit_price: 100, category: 'marchandise' }] })], T1, SERVICES, { 20: [100, 20] }],
    ['an uncategorised line of a "biens" invoice is goods', [fac({ nature_op: 'biens', items: [{ label: 'l', qty: 1, unit_price: 100 }] })], T1, SERVICES, { 20: [100, 20] }],
    ['a mixed invoice splits across periods (goods part)', [fac({ status: 'paid', paid_at: '2026-05-02', items: [{ label: 'a', qty: 1, unit_price: 100, tva_rate: 20, category: 'marchandise' }, { label: 'b', qty: 1, unit_price: 50, tva_rate: 10, category: 'prestation' }] })], T1, SERVICES, { 20: [100, 20] }],
    ['a mixed invoice splits across periods (service part)', [fac({ status: 'paid', paid_at: '2026-05-02', items: [{ label: 'a', qty: 1, unit_price: 100, tva_rate: 20, category: 'marchandise' }, { label: 'b', qty: 1, unit_price: 50, tva_rate: 10, category: 'prestation' }] })], T2, SERVICES, { 10: [50, 5] }],
    ['a paid credit note lowers its bucket, whatever the stored sign', [fac({ status: 'paid', paid_at: '2026-02-01', doc_type: 'avoir', items: [{ label: 'l', qty: 1, unit_price: 100, tva_rate: 20, category: 'prestation' }] })], T1, SERVICES, { 20: [-100, -20] }],
    ['a deducted deposit lowers every line in proportion', [fac({ status: 'paid', paid_at: '2026-02-01', acompte_deposit: 300, items: [{ label: 'a', qty: 1, unit_price: 600, tva_rate: 20 }, { label: 'b', qty: 1, unit_price: 400, tva_rate: 10 }] })], T1, SERVICES, { 20: [420, 84], 10: [280, 28] }],
    ['a line without rate takes the snapshot rate', [fac({ status: 'paid', paid_at: '2026-02-01', tva_emission: { collecte: true, taux_defaut: 10 }, items: [{ label: 'l', qty: 1, unit_price: 100 }] })], T1, SERVICES, { 10: [100, 10] }],
    ['...else the default rate', [fac({ status: 'paid', paid_at: '2026-02-01', items: [{ label: 'l', qty: 1, unit_price: 100 }] })], T1, SERVICES, { 20: [100, 20] }],
    ['a draft never counts', [fac({ status: 'draft', items: [{ label: 'l', qty: 1, unit_price: 100, category: 'marchandise' }] })], T1, VENTES, {}],
    ['another profile never counts', [fac({ profile_id: 'p2', items: [{ label: 'l', qty: 1, unit_price: 100, category: 'marchandise' }] })], T1, VENTES, {}],
  ])('%s', (_nom, factures, periode, profil, attendu) => {
    expect(seaux(factures, periode, profil).byRate).toEqual(attendu);
  });

  it('counts franchise invoices once, expenses by their date and receipts without invoice', () => {
    const franchise = fac({ status: 'paid', paid_at: '2026-02-01', tva_emission: { collecte: false, taux_defaut: 0 }, items: [{ label: 'a', qty: 1, unit_price: 1 }, { label: 'b', qty: 1, unit_price: 2 }] });
    const dep = (date: string, vat_amount?: number) => ({ id: 'e', profile_id: 'p1', date, vendor: 'v', category: 'loyer', amount_ht: 100, vat_amount, payment_method: '', created_at: '' }) as ExpenseRecord;
    const rev = (c: Partial<RevenueRecord>) => ({ id: 'r', profile_id: 'p1', activity_id: 'a', amount: 10, month: '2026-02', created_at: '', ...c }) as RevenueRecord;
    const r = seaux([franchise, fac({ status: 'paid', paid_at: '2026-03-01' })], T1, SERVICES, {
      dep: [dep('2026-03-31', 30), dep('2026-02-01'), dep('2026-04-01', 99)],
      rev: [rev({}), rev({ source_doc: 'F-1', amount: 500 }), rev({ date: '2026-04-02', month: '2026-03', amount: 7 }), rev({ month: '2026-04', amount: 1 })],
    });
    expect(r).toMatchObject({ emisesEnFranchise: 1, byRate: { 20: [100, 20] }, deductible: 30, net: -10, horsFactures: 10 });
  });
});

describe('sums of the figures shown', () => {
  const cents = (n: number) => Math.round(n * 100);
  const paye = (paid_at: string, items: InvoiceRecord['items'], c: Partial<InvoiceRecord> = {}) => fac({ status: 'paid', paid_at, items, ...c });
  const l = (unit_price: number, tva_rate: number, category = 'prestation') => ({ label: 'l', qty: 1, unit_price, tva_rate, category });
  const ANNEE = [
    paye('2026-02-10', [l(113.4, 10)]),
    paye('2026-05-10', [l(10.05, 10)]),
    paye('2026-05-11', [l(10.05, 10), l(0.25, 2.1, 'marchandise')], { service_date: '2026-03-30' }),
    paye('2026-08-01', [l(0.05, 10), l(0.05, 10), l(0.1, 5.5)]),
    paye('2026-09-01', [l(0.125, 20), l(0.125, 20)]),
    paye('2026-11-02', [l(-10.05, 10), l(-0.25, 2.1)], { doc_type: 'avoir' }),
    paye('2026-12-01', [l(600.05, 20), l(400.05, 10)], { acompte_deposit: 300.03 }),
  ];
  const dep = (date: string, vat_amount: number) => ({ id: 'e', profile_id: 'p1', date, vendor: 'v', category: 'loyer', amount_ht: 1, vat_amount, payment_method: '', created_at: '' }) as ExpenseRecord;
  const DEPENSES = [dep('2026-01-05', 0.005), dep('2026-04-05', 0.005), dep('2026-07-05', 1.115)];
  const resume = (p: { start: Date; end: Date }) => vatSummary(ANNEE, DEPENSES, 'p1', p.start, p.end, 20, { profile: SERVICES });

  it('11.34 + 1.005 shown 1.01 in its quarter make 12.35 in the year', () => {
    const f = [paye('2026-02-10', [l(113.4, 10)]), paye('2026-05-10', [l(10.05, 10)])];
    const r = (p: typeof T1) => vatSummary(f, [], 'p1', p.start, p.end, 20, { profile: SERVICES }).collected;
    expect([r(T1), r(T2), r(vatPeriod('year', 2026, 0))]).toEqual([11.34, 1.01, 12.35]);
  });

  it('each invoice counts the VAT it states, rate by rate', () => {
    const f = paye('2026-02-10', [l(10.05, 10), l(0.25, 2.1)]);
    expect(vatSummary([f], [], 'p1', T1.start, T1.end, 20, { profile: SERVICES }).collected).toBe(1.02);
  });

  it('the year is the sum of its quarters and of its months, figure by figure', () => {
    const annee = resume(vatPeriod('year', 2026, 0));
    for (const decoupage of [[0, 1, 2, 3].map((i) => vatPeriod('quarter', 2026, i)), Array.from({ length: 12 }, (_, i) => vatPeriod('month', 2026, i))]) {
      const parties = decoupage.map(resume);
      for (const champ of ['collected', 'deductible', 'net'] as const) {
        expect(parties.reduce((t, p) => t + cents(p[champ]), 0)).toBe(cents(annee[champ]));
      }
      for (const [taux, b] of annee.byRate) {
        expect(parties.reduce((t, p) => t + cents(p.byRate.get(taux)?.base ?? 0), 0)).toBe(cents(b.base));
        expect(parties.reduce((t, p) => t + cents(p.byRate.get(taux)?.tva ?? 0), 0)).toBe(cents(b.tva));
      }
    }
    // On each screen, the collected VAT is the sum of the rates shown and the net what remains.
    for (const p of [vatPeriod('year', 2026, 0), T1, T2, vatPeriod('quarter', 2026, 3)]) {
      const r = resume(p);
      expect([...r.byRate.values()].reduce((t, b) => t + cents(b.tva), 0)).toBe(cents(r.collected));
      expect(cents(r.collected) - cents(r.deductible)).toBe(cents(r.net));
    }
  });
});

describe('VAT period and texts', () => {
  it('labels and bounds each kind of period', () => {
    const m = vatPeriod('month', 2026, 1);
    expect([m.label, m.start.getDate(), m.end.getDate(), m.end.getMonth()]).toEqual(['février 2026', 1, 28, 1]);
    expect(vatPeriod('quarter', 2026, 3)).toMatchObject({ label: 'T4 2026', start: new Date(2026, 9, 1), end: new Date(2026, 11, 31) });
    expect(vatPeriod('year', 2027, 0)).toMatchObject({ label: 'Année 2027', start: new Date(2027, 0, 1), end: new Date(2027, 11, 31) });
  });

  it.each([
    ['annuelle', 2026, true, 'Régime réel simplifié — déclaration annuelle CA12 + 2 acomptes (dernière CA12 : exercice 2026, déposée en mai 2027).', 'CA12 annuelle'],
    ['mensuelle', 2027, false, 'Réel normal — déclaration CA3 mensuelle (sur option ; trimestrielle par défaut sous 1 M€ de CA).', ' À partir de 2027, le mensuel est une option'],
    ['mensuelle', 2026, false, 'Régime réel normal — déclaration CA3 mensuelle.', 'entre le 15 et le 24 du mois suivant (date indiquée dans votre espace professionnel).'],
    ['trimestrielle', 2027, true, 'Régime simplifié supprimé au 1er janvier 2027 — déclaration CA3 trimestrielle, sans acomptes.', " Depuis le 1er janvier 2027, le régime simplifié (CA12 + acomptes) n'existe plus : la bascule vers la CA3 est automatique."],
    ['trimestrielle', 2027, false, 'Régime réel normal — déclaration CA3 trimestrielle (mensuelle sur option).', 'entre le 15 et le 24 du mois qui suit le trimestre (la date exacte figure dans votre espace professionnel).'],
  ] as const)('%s %i (simplified: %s)', (cadence, annee, simplifie, sousTitre, extrait) => {
    expect(sousTitreTva(cadence, annee, simplifie)).toBe(sousTitre);
    expect(texteDeclaration(cadence, annee, simplifie)).toContain(extrait);
    expect(texteDeclaration(cadence, annee, simplifie)).toContain('impots.gouv.fr');
  });

  it('words the franchise note and amounts', () => {
    expect(noteFranchise(1)).toBe("1 facture de la période a été émise en franchise en base : aucune TVA n'y est comptée.");
    expect(noteFranchise(3)).toBe("3 factures de la période ont été émises en franchise en base : aucune TVA n'y est comptée.");
    expect([euros(-0.004), euros(1234.5)]).toEqual(['0,00 €', '1\u202f234,50 €']);
  });
});
