import { afterEach, describe, expect, it, vi } from 'vitest';
import { installerPont, StockageFactice } from '../../test/support';
import {
  acompteDeduit,
  arrondiCentime,
  auCentime,
  facturesDuDevis,
  MENTION_FRANCHISE_TVA,
  montantLigne,
  montantsFacture,
  natureOperation,
  parTauxFacture,
  regimeTvaDocument,
  tauxLigneFacture,
  totalLigne,
  totauxDocument,
  tvaDeFacture,
  tvaEmissionDuProfil,
} from './montants';
import type { InvoiceRecord, LineRecord, QuoteRecord } from './records';

const FRANCHISE = { id: 'p-1', regime: 'auto-entrepreneur' };
const REEL = {
  id: 'p-1',
  forme_juridique: 'ei',
  regime_fiscal: 'reel_simplifie',
  categorie_fiscale: 'bic_services',
  regime_tva: 'reel_simplifie',
};
const REEL_10 = { ...REEL, tva_rate_default: 10 };
const VENTES = { ...FRANCHISE, tax_activity: 'bic-ventes' };

const ligne = (qty: number, unit_price: number, extra: Partial<LineRecord> = {}): LineRecord => ({ label: 'x', qty, unit_price, ...extra });
const facture = (items: LineRecord[], extra: Partial<InvoiceRecord> = {}): InvoiceRecord => ({
  id: 'iv-1',
  profile_id: 'p-1',
  number: 'F-2026-0001',
  status: 'issued',
  client: 'Client',
  subject: 'Prestation',
  items,
  total_ht: 0,
  issued_at: '2026-03-01',
  ...extra,
});

describe('rounding to the cent', () => {
  it.each<[number, number, number]>([
    [1.005, 1.01, 1.01],
    [-1.005, -1, -1.01],
    [0.125, 0.13, 0.13],
    [-0.125, -0.12, -0.13],
    [2.675, 2.68, 2.68],
    [-2.675, -2.67, -2.68],
    [-0.005, 0, -0.01],
    [1234.565, 1234.57, 1234.57],
    [0.1 + 0.2, 0.3, 0.3],
    [-0.004, 0, 0],
    [42, 42, 42],
  ])('%s: auCentime %s, arrondiCentime %s', (x, au, arrondi) => {
    expect(Object.is(auCentime(x), au)).toBe(true);
    expect(Object.is(arrondiCentime(x), arrondi)).toBe(true);
  });

  it('gives 0 for what is not a finite number', () => {
    for (const x of [NaN, Infinity, -Infinity, '3' as unknown as number]) expect(arrondiCentime(x)).toBe(0);
  });

  it.each<[Partial<LineRecord>, number]>([
    [{ qty: 3, unit_price: 33.335 }, 100.01],
    [{ qty: 1, unit_price: -0.125 }, -0.13],
    [{ qty: 2, unit_price: 10, total: 999 }, 20],
    [{ qty: '2' as unknown as number, unit_price: 10 }, 20],
    [{ unit_price: 10 }, 0],
    [{ qty: 1, unit_price: 'abc' as unknown as number }, 0],
  ])('line total of %j is %s', (l, attendu) => {
    expect(totalLigne(l)).toBe(attendu);
  });
});

describe('VAT regime', () => {
  it.each<[string, object, object]>([
    ['franchise', FRANCHISE, { collecte: false, taux_defaut: 0, mention: MENTION_FRANCHISE_TVA }],
    ['VAT charged at 20 % by default', REEL, { collecte: true, taux_defaut: 20 }],
    ['VAT charged at the profile rate', REEL_10, { collecte: true, taux_defaut: 10 }],
    ['a rate of 0 is a rate', { ...REEL, tva_rate_default: 0 }, { collecte: true, taux_defaut: 0 }],
  ])('of a profile: %s', (_nom, profil, attendu) => {
    expect(tvaEmissionDuProfil(profil)).toEqual(attendu);
  });

  it('an issued invoice keeps the regime frozen at issue after the profile changes', () => {
    const f = facture([ligne(1, 100)], { tva_emission: { collecte: true, taux_defaut: 20 } });
    expect(tvaDeFacture(f, FRANCHISE)).toEqual({ collecte: true, taux_defaut: 20 });
    expect(montantsFacture(f, FRANCHISE).ttc).toBe(120);
    expect(totauxDocument(f.items, regimeTvaDocument(FRANCHISE, f)).ttc).toBe(120);
    // Without a snapshot the profile decides.
    expect(montantsFacture(facture([ligne(1, 100)]), FRANCHISE).ttc).toBe(100);
  });

  it.each<[Partial<LineRecord>, object, Partial<InvoiceRecord>, number]>([
    [{ tva_rate: 5.5 }, REEL, {}, 5.5],
    [{}, REEL_10, {}, 10],
    [{ tva_rate: 20 }, FRANCHISE, {}, 0],
    [{ tva_rate: 20 }, REEL, { tva_emission: { collecte: false, taux_defaut: 0 } }, 0],
    [{}, FRANCHISE, { tva_emission: { collecte: true, taux_defaut: 8.5 } }, 8.5],
  ])('line rate of %j', (l, profil, f, attendu) => {
    expect(tauxLigneFacture(ligne(1, 1, l), facture([], f), profil)).toBe(attendu);
  });

  it.each<[string, object, object | undefined, object]>([
    ['from a franchise profile', FRANCHISE, undefined, { collecte: false, tauxDefaut: 20, mention: MENTION_FRANCHISE_TVA }],
    ['from a profile charging VAT', REEL_10, undefined, { collecte: true, tauxDefaut: 10 }],
    ['from the snapshot', FRANCHISE, { tva_emission: { collecte: true, taux_defaut: 5.5 } }, { collecte: true, tauxDefaut: 5.5 }],
    ['snapshot rate unreadable', REEL_10, { tva_emission: { collecte: true, taux_defaut: 'x' } }, { collecte: true, tauxDefaut: 10 }],
    ['snapshot not collecting', REEL, { tva_emission: { collecte: false, taux_defaut: 0 } }, { collecte: false, tauxDefaut: 0, mention: MENTION_FRANCHISE_TVA }],
    ['snapshot with its own mention', REEL, { tva_emission: { collecte: false, taux_defaut: 0, mention: 'Autoliquidation' } }, { collecte: false, tauxDefaut: 0, mention: 'Autoliquidation' }],
    ['snapshot without a boolean', REEL, { tva_emission: { collecte: 'oui', taux_defaut: 5.5 } }, { collecte: true, tauxDefaut: 20 }],
  ])('of a document %s', (_nom, profil, document, attendu) => {
    expect(regimeTvaDocument(profil, document)).toEqual(attendu);
  });
});

describe('the two total formulas', () => {
  const collecte20 = { collecte: true, tauxDefaut: 20 };

  it('two lines of 0.125 at 20 %: each line to the cent, as printed, in both', () => {
    const items = [ligne(1, 0.125), ligne(1, 0.125)];
    expect(montantsFacture(facture(items), REEL)).toMatchObject({ ht: 0.26, tva: 0.05, ttc: 0.31 });
    expect(totauxDocument(items, collecte20)).toEqual({ ht: 0.26, parTaux: [{ taux: 20, base: 0.26, tva: 0.05 }], tva: 0.05, ttc: 0.31 });
  });

  it('the stored line total holds in both', () => {
    const items = [ligne(3, 33.33, { total: 100 })];
    expect(montantsFacture(facture(items), REEL)).toMatchObject({ ht: 100, tva: 20, ttc: 120 });
    expect(totauxDocument(items, collecte20)).toMatchObject({ ht: 100, tva: 20, ttc: 120 });
    expect(montantLigne(items[0])).toBe(100);
    expect(montantLigne(ligne(3, 33.335))).toBe(100.01);
    expect(montantLigne(ligne(1, 0, { total: 10.005 }))).toBe(10.01);
  });

  // Each case: lines, then HT, VAT and TTC that the list, the page and the XML all give.
  it.each<[string, LineRecord[], number, number, number]>([
    ['10.05 at 10 % and 0.25 at 2.1 %', [ligne(1, 10.05, { tva_rate: 10 }), ligne(1, 0.25, { tva_rate: 2.1 })], 10.3, 1.02, 11.32],
    ['three half cents at three rates', [ligne(1, 0.05, { tva_rate: 10 }), ligne(1, 0.1, { tva_rate: 5 }), ligne(1, 0.25, { tva_rate: 2 })], 0.4, 0.03, 0.43],
    ['several lines at one rate: one rounding for the rate', [ligne(1, 0.05, { tva_rate: 10 }), ligne(1, 0.05, { tva_rate: 10 })], 0.1, 0.01, 0.11],
    ['a stored total against its product', [ligne(3, 33.33, { total: 100, tva_rate: 5.5 }), ligne(1, 0.1, { tva_rate: 20 })], 100.1, 5.52, 105.62],
    ['a credit note: halves away from zero', [ligne(1, -10.05, { tva_rate: 10 }), ligne(1, -0.25, { tva_rate: 2.1 })], -10.3, -1.02, -11.32],
  ])('one invoice, one total: %s', (_nom, items, ht, tva, ttc) => {
    expect(montantsFacture(facture(items), REEL)).toMatchObject({ ht, tva, ttc });
    expect(totauxDocument(items, collecte20)).toMatchObject({ ht, tva, ttc });
    const parTaux = parTauxFacture(facture(items), REEL);
    expect(parTaux).toEqual(totauxDocument(items, collecte20).parTaux);
  });

  it('sums VAT line by line unrounded, or rounded per rate in the order rates appear', () => {
    const items = [ligne(1, 10.01, { tva_rate: 5.5 }), ligne(1, 0.03), ligne(1, 10.01, { tva_rate: 5.5 }), ligne(1, 0.03, { tva_rate: 20 }), ligne(2, 7.5, { tva_rate: 10 })];
    // VAT: 20.02 × 5.5 % = 1.1011, 0.06 × 20 % = 0.012, 15 × 10 % = 1.5.
    expect(montantsFacture(facture(items), REEL)).toMatchObject({ ht: 35.08, tva: 2.61, ttc: 37.69 });
    expect(totauxDocument(items, collecte20)).toEqual({
      ht: 35.08,
      parTaux: [
        { taux: 5.5, base: 20.02, tva: 1.1 },
        { taux: 20, base: 0.06, tva: 0.01 },
        { taux: 10, base: 15, tva: 1.5 },
      ],
      tva: 2.61,
      ttc: 37.69,
    });
  });

  it('a franchise regime has no VAT and no rate groups', () => {
    const items = [ligne(2, 45.5, { tva_rate: 20 })];
    expect(montantsFacture(facture(items), FRANCHISE)).toEqual({ ht: 91, tva: 0, ttc: 91, acompteHt: 0, acompteTtc: 0, avoirDeduit: 0, netAPayer: 91 });
    expect(totauxDocument(items, regimeTvaDocument(FRANCHISE))).toEqual({ ht: 91, parTaux: [], tva: 0, ttc: 91 });
  });

  it('a credit note stays negative, halves away from zero as printed, and reads no deposit or credit', () => {
    const avoir = facture([ligne(1, -100)], { doc_type: 'avoir', number: 'AV-2026-0001', acompte_deposit: 30, credit_applied: 10 });
    expect(montantsFacture(avoir, REEL)).toEqual({ ht: -100, tva: -20, ttc: -120, acompteHt: 0, acompteTtc: 0, avoirDeduit: 0, netAPayer: -120 });
    const demi = [ligne(1, -0.125)];
    expect(montantsFacture(facture(demi, { doc_type: 'avoir' }), FRANCHISE).ht).toBe(-0.13);
    expect(totauxDocument(demi, { collecte: false, tauxDefaut: 20 }).ht).toBe(-0.13);
  });

  it('no lines or unreadable lines give zero', () => {
    expect(montantsFacture(facture(null as unknown as LineRecord[]), REEL).ttc).toBe(0);
    expect(totauxDocument(undefined, collecte20)).toEqual({ ht: 0, parTaux: [], tva: 0, ttc: 0 });
  });
});

describe('deposits and credit deducted from the net to pay', () => {
  const mille = [ligne(1, 1000)];
  it.each<[string, Partial<InvoiceRecord>, number, number]>([
    ['deposit without stored TTC', { acompte_deposit: 300 }, 360, 840],
    ['and a credit note applied', { acompte_deposit: 300, credit_applied: 50 }, 360, 790],
    ['stored deposit TTC taken as it is', { acompte_deposit: 300, acompte_deposit_ttc: 355.5 }, 355.5, 844.5],
    ['a net below 0 is 0', { acompte_deposit: 300, credit_applied: 900 }, 360, 0],
    ['a zero deposit ignores its TTC', { acompte_deposit: 0, acompte_deposit_ttc: 50 }, 0, 1200],
  ])('%s', (_nom, extra, acompteTtc, net) => {
    const m = montantsFacture(facture(mille, extra), REEL);
    expect([m.acompteTtc, m.netAPayer]).toEqual([acompteTtc, net]);
    expect(m.avoirDeduit).toBe(extra.credit_applied ?? 0);
  });

  it('an invoice of zero HT deducts the deposit HT as TTC', () => {
    expect(montantsFacture(facture([], { acompte_deposit: 40 }), REEL)).toMatchObject({ acompteHt: 40, acompteTtc: 40, netAPayer: 0 });
  });
});

describe('nature of the operation', () => {
  it.each<[string, Partial<LineRecord>[], object | undefined, string]>([
    ['lines without category, goods seller', [{}, {}], VENTES, 'biens'],
    ['plus one service line', [{}, { category: 'prestation' }], VENTES, 'mixte'],
    ['no lines and no profile', [], undefined, 'services'],
    ['no lines, goods seller', [], VENTES, 'biens'],
    ['lines without category and no profile', [{}, { category: '' }], undefined, 'services'],
    ['goods only', [{ category: 'marchandise' }], FRANCHISE, 'biens'],
    ['goods and an uncategorised line of a service profile', [{ category: 'marchandise' }, {}], FRANCHISE, 'mixte'],
    ['goods and an uncategorised line without profile', [{ category: 'marchandise' }, {}], undefined, 'biens'],
    ['every category but goods is a service', [{ category: 'main-oeuvre' }, { category: 'sous-traitance' }, { category: 'autre' }], VENTES, 'services'],
  ])('%s: %s', (_nom, items, profil, attendu) => {
    expect(natureOperation(items as LineRecord[], profil)).toBe(attendu);
  });
});

const devis = (extra: Partial<QuoteRecord> = {}): QuoteRecord => ({
  id: 'q-1',
  profile_id: 'p-1',
  number: 'DEV-2026-0001',
  client: 'Client',
  subject: 'Chantier',
  items: [],
  total_ht: 1000,
  status: 'accepted',
  issued_at: '2026-01-10',
  ...extra,
});

describe('invoices of a quote', () => {
  const liee = (id: string, total_ht: number, extra: Partial<InvoiceRecord> = {}) => facture([ligne(1, total_ht)], { id, quote_id: 'q-1', total_ht, ...extra });

  it.each<[string, InvoiceRecord[], string[], string[], number]>([
    ['300 without flag is a deposit', [liee('a', 300)], ['a'], [], 300],
    ['1,000 without flag is final', [liee('a', 1000)], [], ['a'], 0],
    ['999.997 is the whole quote', [liee('a', 999.997)], [], ['a'], 0],
    ['a smaller invoice deducting deposits is final', [liee('a', 700, { acompte_deposit: 300 })], [], ['a'], 0],
    ['the flag decides', [liee('a', 300, { is_acompte: false }), liee('b', 1000, { is_acompte: true })], ['b'], ['a'], 1000],
    [
      'credit notes, cancelled invoices, other quotes and profiles left out; drafts kept',
      [
        liee('a', 100.005, { status: 'draft' }),
        liee('b', 200.004),
        liee('c', 300, { status: 'annulee' }),
        liee('d', -300, { doc_type: 'avoir' }),
        liee('e', 300, { quote_id: 'q-2' }),
        liee('f', 300, { profile_id: 'p-2' }),
      ],
      ['a', 'b'],
      [],
      300.01,
    ],
  ])('%s', (_nom, factures, acomptes, definitives, acompteHt) => {
    const r = facturesDuDevis(devis(), factures);
    expect(r.acomptes.map((f) => f.id)).toEqual(acomptes);
    expect(r.definitives.map((f) => f.id)).toEqual(definitives);
    expect(r.liees).toHaveLength(acomptes.length + definitives.length);
    expect(r.acompteHt).toBe(acompteHt);
  });
});

describe('deposit deducted by a final invoice', () => {
  const acompte = (id: string, number: string, ht: number, extra: Partial<InvoiceRecord> = {}) =>
    facture([ligne(1, ht)], { id, number, quote_id: 'q-1', is_acompte: true, total_ht: ht, ...extra });
  const deux = [acompte('a1', 'F-2026-0001', 100), acompte('a2', 'F-2026-0002', 200)];
  const solde = (extra: Partial<InvoiceRecord>) => facture([ligne(1, 1000)], { id: 'iv-s', number: 'F-2026-0003', quote_id: 'q-1', ...extra });

  it.each<[string, Partial<InvoiceRecord>, InvoiceRecord[], object, number, string[]]>([
    ['the deposit invoices sum to the deposit: their TTC', { acompte_deposit: 300 }, deux, REEL, 360, ['F-2026-0001', 'F-2026-0002']],
    ['half of it: in proportion', { acompte_deposit: 150 }, deux, REEL, 180, ['F-2026-0001', 'F-2026-0002']],
    ['a stored deposit TTC wins', { acompte_deposit: 300, acompte_deposit_ttc: 358.004 }, deux, REEL, 358, ['F-2026-0001', 'F-2026-0002']],
    ['each deposit at its own frozen regime', { acompte_deposit: 300 }, [deux[0], { ...deux[1], tva_emission: { collecte: false, taux_defaut: 0 } }], REEL, 320, ['F-2026-0001', 'F-2026-0002']],
    ['no deposit found: the older stored TTC', { acompte_deposit: 300, acompte_ttc: 361, acompte_refs: ['F-2025-0009'] }, [], REEL, 361, ['F-2025-0009']],
    ['no deposit found: the rate of the invoice itself', { acompte_deposit: 300, items: [ligne(1, 1000, { tva_rate: 10 })] }, [], REEL, 330, []],
    ['an invoice of zero HT: the default rate', { acompte_deposit: 300, items: [] }, [], REEL_10, 330, []],
    ['not collecting: the HT itself', { acompte_deposit: 300, acompte_deposit_ttc: 999 }, deux, FRANCHISE, 300, ['F-2026-0001', 'F-2026-0002']],
    [
      'cancelled, draft, other quote and credit notes are not deposits',
      { acompte_deposit: 300, acompte_refs: ['F-X'] },
      [
        acompte('c', 'F-C', 300, { status: 'annulee' }),
        acompte('d', 'F-D', 300, { status: 'draft' }),
        acompte('e', 'F-E', 300, { quote_id: 'q-2' }),
        acompte('f', 'AV-F', 300, { doc_type: 'avoir' }),
        acompte('g', 'F-G', 300, { is_acompte: undefined }),
        acompte('iv-s', 'F-S', 300),
      ],
      REEL,
      360,
      ['F-X'],
    ],
  ])('%s', (_nom, extra, factures, profil, aDeduire, numeros) => {
    expect(acompteDeduit(solde(extra), profil, undefined, factures)).toEqual({ ht: extra.acompte_deposit, aDeduire, numeros });
  });

  it('gives nothing without a positive deposit', () => {
    expect(acompteDeduit(solde({}), REEL, undefined, deux)).toBeUndefined();
    expect(acompteDeduit(solde({ acompte_deposit: -5 }), REEL, undefined, deux)).toBeUndefined();
  });

  it('a given regime replaces the invoice own one', () => {
    expect(acompteDeduit(solde({ acompte_deposit: 300 }), REEL, { collecte: false, tauxDefaut: 0 }, deux)?.aDeduire).toBe(300);
  });
});

describe('with the invoice store', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('reads the deposit invoices and the invoices of a quote from the store by default', async () => {
    vi.resetModules();
    const s = new StockageFactice();
    const a1 = { id: 'iv-a1', profile_id: 'p-1', number: 'F-2026-0001', status: 'paid', quote_id: 'q-1', is_acompte: true, total_ht: 300, items: [{ label: 'Acompte', qty: 1, unit_price: 300 }] };
    s.donnees.set('calvorin.local_invoices', JSON.stringify([a1]));
    vi.stubGlobal('localStorage', s);
    installerPont();
    const m = await import('./stores');
    const solde = facture([ligne(1, 1000)], { id: 'iv-s', quote_id: 'q-1', acompte_deposit: 300 });
    expect(m.acompteDeduit(solde, REEL)).toEqual({ ht: 300, aDeduire: 360, numeros: ['F-2026-0001'] });
    expect(m.facturesDuDevis(devis()).acomptes.map((f) => f.id)).toEqual(['iv-a1']);
  });
});
