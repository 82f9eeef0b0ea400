import { describe, expect, it } from 'vitest';
import { periodeEreporting } from './ereporting';
import {
  BLOCAGES_INTERNATIONAL,
  categorieTvaInternationale,
  codeExigibilite,
  differenceInternational,
  differencePaiements,
  differenceTransactions,
  nombrePlateforme,
  payloadFactureInternationale,
  syntheseEreporting,
} from './synthese';

const normal = {
  id: 'p', forme_juridique: 'ei', regime_fiscal: 'reel_normal', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal',
  siret: '55210055400013', tva_intracom: 'fr 12 552100554',
};
const franchise = { id: 'p', forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', siren: '552100554', tva_intracom: 'FR12552100554' };
const TVA20 = { collecte: true, taux_defaut: 20 };
const mars = periodeEreporting(normal, '2028-03-15');
const avril = periodeEreporting(normal, '2028-04-15');
const ligne = (total: number, category = 'prestation', tva_rate = 20, plus: object = {}) => ({ label: 'Conseil', qty: 1, unit_price: total, total, category, tva_rate, ...plus });
let n = 0;
const facture = (plus: object) => ({ id: `f${++n}`, profile_id: 'p', number: `F-${n}`, client: 'Mme Durand', status: 'issued', issued_at: '2028-03-04', tva_emission: TVA20, ...plus }) as never;
const clients = [
  { id: 'c1', profile_id: 'p', name: 'Nordwind GmbH', country: 'Allemagne' },
  { id: 'c2', profile_id: 'p', name: 'Alpen AG', country: 'Suisse' },
  { id: 'c3', profile_id: 'p', name: 'Studio', siren: '552100554' },
] as never;

describe('summary of a period', () => {
  it('aggregates B2C sales per day and category, and payments on their own date', () => {
    const a = facture({ number: 'F-A', items: [ligne(100)] });
    const b = facture({ number: 'F-B', items: [ligne(200, 'marchandise', 5.5)] });
    const c = facture({ number: 'F-C', items: [ligne(50)], status: 'paid', paid_at: '2028-04-02T09:00:00' });
    const futur = facture({ number: 'F-D', issued_at: '2028-03-20', items: [ligne(10)] });
    const pro = facture({ number: 'F-E', client: 'Studio', items: [ligne(10)] });
    const brouillon = facture({ number: 'F-F', status: 'draft', items: [ligne(10)] });
    const autre = facture({ number: 'F-G', profile_id: 'q', items: [ligne(10)] });
    const toutes = [a, b, c, futur, pro, brouillon, autre];
    const s = syntheseEreporting(normal, toutes, clients, mars, '2028-03-10');
    expect(s.transactions).toEqual([
      { date: '2028-03-04', categorie: 'TPS1', sousTotaux: [{ taux: 20, ht: 150, tva: 30 }], ht: 150, tva: 30, factures: ['F-A', 'F-C'] },
      { date: '2028-03-04', categorie: 'TLB1', sousTotaux: [{ taux: 5.5, ht: 200, tva: 11 }], ht: 200, tva: 11, factures: ['F-B'] },
    ]);
    expect(s.paiements).toEqual([]);
    expect(s.b2bFrance.map((x) => x.numero)).toEqual(['F-E']);
    expect(s.classees.map((x) => x.numero)).toEqual(['F-A', 'F-B', 'F-C']);
    // Paid the next month: counted in April's payments, not in its transactions.
    const suivante = syntheseEreporting(normal, toutes, clients, avril, '2028-04-30');
    expect(suivante.transactions).toEqual([]);
    expect(suivante.paiements).toEqual([{ date: '2028-04-02', sousTotaux: [{ taux: 20, montant: 60 }], montant: 60, factures: ['F-C'] }]);
  });

  it('lists each sale to a foreign company with its payload, and its payment', () => {
    const f = facture({ number: ' INT-1 ', client: 'Nordwind GmbH', due_at: '2028-04-03', status: 'paid', paid_at: '2028-03-09', items: [ligne(1000)] });
    const s = syntheseEreporting(normal, [f], clients, mars, '2028-03-31');
    expect(s.international).toHaveLength(1);
    expect(s.international[0]).toMatchObject({ numero: ' INT-1 ', pays: 'DE', ht: 1000, tva: 200 });
    expect(s.paiementsInternationaux).toEqual([
      {
        numero: ' INT-1 ', dateFacture: '2028-03-04', datePaiement: '2028-03-09', montants: [{ taux: 20, montant: 1200 }], montant: 1200,
        payload: { invoice_number: 'INT-1', issue_date: '2028-03-04', payment_date: '2028-03-09', subtotals: [{ tax_percent: '20.00', amount: '1200.00', currency_code: 'EUR' }] },
      },
    ]);
  });
});

describe('payload of a sale to a foreign company', () => {
  it('keeps its keys in order, with positive amounts and the lines cut', () => {
    const f = facture({
      number: 'INT-2', client: 'Nordwind GmbH', due_at: '2028-04-03', acompte_deposit: 100,
      items: [ligne(500, 'prestation', 20, { label: 'x'.repeat(250), qty: 2, unit_price: 250, unit: 'jours' }), ligne(100, 'prestation', 5.5, { label: '', qty: 0.5, unit_price: 200 })],
    }) as { items: never[] };
    const lignes = [{ categorie: 'TPS1', taux: 20, ht: 416.67, tva: 83.33 }, { categorie: 'TPS1', taux: 5.5, ht: 83.33, tva: 4.58 }];
    const r = payloadFactureInternationale(f as never, normal, 'DE', lignes, []) as { payload: Record<string, unknown> };
    expect(Object.keys(r.payload)).toEqual([
      'direction', 'number', 'issue_date', 'type_code', 'currency_code', 'due_date', 'tax_due_date_type_code', 'notes',
      'business_process', 'references', 'seller', 'buyer', 'total', 'tax_subtotals', 'lines',
    ]);
    expect(r.payload).toMatchObject({
      direction: 'out', number: 'INT-2', type_code: '380', due_date: '2028-04-03', tax_due_date_type_code: '72',
      business_process: { id: 'S4', type_id: 'urn.cpro.gouv.fr:1p0:ereporting' },
      seller: { company_id: '552100554', company_id_scheme_id: '0002', country: 'FR', tax_registration_id: 'FR12552100554', tax_registration_id_qualifying_id: 'VAT' },
      buyer: { country: 'DE' },
      total: { currency_code: 'EUR', tax_exclusive_amount: '500.00', tax_amount: '87.91' },
      tax_subtotals: [
        { taxable_amount: '416.67', tax_amount: '83.33', tax_category: { code: 'S', percent: '20.00' } },
        { taxable_amount: '83.33', tax_amount: '4.58', tax_category: { code: 'S', percent: '5.50' } },
      ],
    });
    const l = r.payload.lines as { product_name: string }[];
    expect(l[0]).toEqual({ product_name: 'x'.repeat(200), billed_quantity: '2', billed_quantity_unit_code: 'DAY', price: { amount: '250.00' } });
    expect(l[1]).toEqual({ product_name: 'Prestation', billed_quantity: '0.5', billed_quantity_unit_code: 'C62', price: { amount: '200.00' } });
  });

  it('writes a credit note with its reference and positive figures', () => {
    const origine = facture({ number: 'INT-3', issued_at: '2028-02-10T10:00:00' });
    const avoir = facture({ number: 'AV-1', doc_type: 'avoir', rectifies: 'INT-3', due_at: '2028-05-01', items: [ligne(-100, 'marchandise', 20, { qty: -2, unit_price: -50 })] });
    const r = payloadFactureInternationale(avoir, franchise, 'CH', [{ categorie: 'TLB1', taux: 0, ht: -100, tva: 0 }], [origine]) as { payload: Record<string, unknown> };
    expect(r.payload).toMatchObject({
      type_code: '381', tax_due_date_type_code: '29', business_process: { id: 'B1' },
      references: [{ ref_id: 'INT-3', issue_date: '2028-02-10' }],
      tax_subtotals: [{ taxable_amount: '100.00', tax_amount: '0.00', tax_category: { code: 'E', percent: '0.00', exemption_reason: 'TVA non applicable, article 293 B du CGI', exemption_reason_code: 'VATEX-FR-FRANCHISE' } }],
      lines: [{ billed_quantity: '2', price: { amount: '50.00' } }],
    });
    expect('due_date' in r.payload).toBe(false);
  });

  const rangee = [{ categorie: 'TPS1', taux: 20, ht: 10, tva: 2 }];
  it.each<[string, object, object, object[], unknown[], string]>([
    ['no SIREN', { items: [] }, { ...normal, siret: '123' }, rangee, [], BLOCAGES_INTERNATIONAL.siren],
    ['no VAT number', { items: [] }, { ...normal, tva_intracom: '  ' }, rangee, [], BLOCAGES_INTERNATIONAL.tva],
    ['number too long', { number: 'N'.repeat(36) }, normal, rangee, [], BLOCAGES_INTERNATIONAL.numero],
    ['credit note without origin', { doc_type: 'avoir', rectifies: 'X-9' }, normal, rangee, [], BLOCAGES_INTERNATIONAL.avoir],
    ['credit note of an origin without date', { doc_type: 'avoir', rectifies: 'X-9' }, normal, rangee, [{ profile_id: 'p', number: 'X-9', issued_at: '' }], BLOCAGES_INTERNATIONAL.avoir],
    ['no amount', {}, normal, [], [], 'Facture sans montant.'],
  ])('blocked: %s', (_n, plus, profil, lignes, factures, bloquant) => {
    expect(payloadFactureInternationale(facture(plus), profil, 'DE', lignes as never, factures as never)).toEqual({ bloquant });
  });

  it.each<[boolean, string, object]>([
    [false, 'DE', { code: 'E', motif: 'TVA non applicable, article 293 B du CGI', codeMotif: 'VATEX-FR-FRANCHISE' }],
    [true, 'DE', { code: 'S' }],
    [true, 'CH', { code: 'G', motif: "Exportation hors de l'Union européenne — exonération (article 262 I du CGI)", codeMotif: 'VATEX-EU-G' }],
  ])('VAT category, collecting %s, %s', (collecte, pays, attendu) => expect(categorieTvaInternationale(collecte, pays)).toEqual(attendu));

  it.each<[string, object, string]>([
    ['biens', normal, '29'],
    ['services', normal, '72'],
    ['mixte', { ...normal, tva_option_debits: true }, '5'],
    ['services', { ...franchise, tva_option_debits: true }, '72'],
  ])('tax due date of %s', (nature, profil, code) => expect(codeExigibilite(nature, profil)).toBe(code));
});

describe('difference with the platform', () => {
  const jour = (ht: number, tva: number, taux = 20, categorie = 'TPS1') => ({ date: '2028-03-04', categorie, sousTotaux: [{ taux, ht, tva }], ht, tva, factures: [] });
  const ligneP = (ht: string | number, tva: string | number, taux: string | number = '20.00', plus: object = {}) => ({
    date: '2028-03-04', category_code: 'TPS1', tax_subtotals: [{ tax_percent: taux, taxable_amount: ht, tax_total: tva }], ...plus,
  });
  it.each<[string, object[], object[], object[]]>([
    ['only the increase', [jour(150, 30)], [ligneP('100.00', '20.00')], [{ correction: false, resume: '2028-03-04 · Prestations de services · 50.00 € HT', payload: {
      date: '2028-03-04', currency: 'EUR', category_code: 'TPS1', role_code: 'SE', tax_exclusive_amount: '50.00', tax_total: '10.00',
      tax_subtotals: [{ tax_percent: '20.00', taxable_amount: '50.00', tax_total: '10.00' }] } }]],
    ['a fall is a correction', [jour(100, 20)], [ligneP('150.00', '30.00')], [{ correction: true, payload: { tax_exclusive_amount: '-50.00', tax_total: '-10.00' } }]],
    ['equal figures', [jour(100, 20)], [ligneP(100, 20)], []],
    ['a buyer-side row is ignored', [jour(100, 20)], [ligneP(100, 20), ligneP(100, 20, 20, { role_code: 'BY' })], []],
    ['a rate written with a comma', [jour(200, 11, 5.5, 'TLB1')], [ligneP('200', '11', '5,5', { category_code: 'TLB1' })], []],
    ['a row outside the period', [jour(100, 20)], [ligneP(100, 20, 20, { date: '2028-04-01' })], [{ correction: false, payload: { tax_exclusive_amount: '100.00' } }]],
    ['a day only the platform holds', [], [ligneP(40, 8)], [{ correction: true, resume: '2028-03-04 · Prestations de services · -40.00 € HT' }]],
  ])('transactions: %s', (_n, local, plateforme, attendu) => {
    const r = differenceTransactions(local as never, plateforme, mars);
    expect(r).toHaveLength(attendu.length);
    attendu.forEach((a, i) => expect(r[i]).toMatchObject(a));
  });

  it.each<[string, object[], object[], object[]]>([
    ['the missing part', [{ date: '2028-03-09', sousTotaux: [{ taux: 20, montant: 120 }], montant: 120, factures: [] }], [{ date: '2028-03-09', role_code: 'BY', subtotals: [{ tax_percent: '20', amount: '100' }] }],
      [{ date: '2028-03-09', correction: false, resume: '2028-03-09 · encaissé 20.00 €', payload: { date: '2028-03-09', subtotals: [{ amount: '20.00', currency_code: 'EUR', tax_percent: '20.00', category_code: 'TPS1' }] } }]],
    ['held in full', [{ date: '2028-03-09', sousTotaux: [{ taux: 20, montant: 120 }], montant: 120, factures: [] }], [{ date: '2028-03-09', subtotals: [{ tax_percent: 20, amount: 120 }] }], []],
    ['more on the platform', [], [{ date: '2028-03-09', subtotals: [{ tax_percent: 20, amount: '30,5' }] }], [{ correction: true, resume: '2028-03-09 · encaissé -30.50 €' }]],
  ])('payments: %s', (_n, local, plateforme, attendu) => {
    const r = differencePaiements(local as never, plateforme, mars);
    expect(r).toHaveLength(attendu.length);
    attendu.forEach((a, i) => expect(r[i]).toMatchObject(a));
  });

  it('international: sends the new, names the divergent, skips what is held', () => {
    const entree = (numero: string, ht: number, plus: object = {}) => ({ numero, date: '2028-03-04', client: 'Nordwind GmbH', pays: 'DE', ventilation: [], ht, tva: 0, payload: { type_code: '380', number: numero }, ...plus });
    const paiement = (numero: string, montant: number) => ({ numero, dateFacture: '2028-03-04', datePaiement: '2028-03-09', montants: [], montant, payload: { invoice_number: numero } });
    const d = differenceInternational(
      [entree('I-1', 100), entree('I-2', 100), entree('I-3', -40, { payload: { type_code: '381' } }), entree('I-4', 10, { payload: undefined, bloquant: BLOCAGES_INTERNATIONAL.avoir }), entree('I-5', 10, { payload: undefined })],
      [paiement('I-1', 120), paiement('I-2', 120), paiement('I-6', 50)],
      [{ number: ' I-1', total: { tax_exclusive_amount: '100.00' } }, { number: 'I-2', total: { tax_exclusive_amount: '99.99' } }, { number: 'I-3', direction: 'in', total: {} }],
      [{ invoice_number: 'I-1 ', payment_date: '2028-03-09', subtotals: [{ amount: '100' }, { amount: '20' }] }, { invoice_number: 'I-2', payment_date: '2028-03-09', subtotals: [{ amount: 119.99 }] }],
    );
    expect(d.dejaTransmises).toEqual(['I-1']);
    expect(d.divergentes).toEqual([
      { numero: 'I-2', motif: "déclarée pour 99.99 € HT, 100.00 € HT aujourd'hui dans Calvorin — corrigez par un avoir" },
      { numero: 'I-2', motif: 'encaissement du 2028-03-09 déclaré pour 119.99 €, 120.00 € dans Calvorin' },
    ]);
    expect(d.bloquees).toEqual([{ numero: 'I-4', motif: BLOCAGES_INTERNATIONAL.avoir }, { numero: 'I-5', motif: 'données incomplètes' }]);
    expect(d.factures).toEqual([{ date: '2028-03-04', correction: true, resume: 'I-3 · 2028-03-04 · Nordwind GmbH (DE) · 40.00 € HT · avoir', payload: { type_code: '381' } }]);
    expect(d.paiements).toEqual([{ date: '2028-03-09', correction: false, resume: 'I-6 · encaissé le 2028-03-09 · 50.00 €', payload: { invoice_number: 'I-6' } }]);
  });

  it.each<[unknown, number]>([[5.5, 5.5], ['5,5', 5.5], [' 12.50 €', 12.5], ['abc', 0], [null, 0], [Number.NaN, 0]])('platform number %j', (v, x) => expect(nombrePlateforme(v)).toBe(x));
});
