import { describe, expect, it } from 'vitest';
import { demarrerStores, dateFigeeEtGlobauxRendus } from '../../test/support';
import { PROFIL_PAR_DEFAUT } from '../../core/profiles/profil';

const profils = (...extra: Record<string, unknown>[]) => ({
  current: 'p-a',
  all: [{ ...PROFIL_PAR_DEFAUT, id: 'p-a', name: 'A', ...extra[0] }, { ...PROFIL_PAR_DEFAUT, id: 'p-b', name: 'B' }],
});

async function charger(donnees: Record<string, unknown> = {}) {
  const d = await demarrerStores({ 'calvorin.profiles': profils(), ...donnees });
  const n = await import('./numerotation');
  const f = await import('./stores');
  return { ...d, ...n, ...f };
}

const doc = (number: string, extra: Record<string, unknown> = {}) => ({ id: 'iv-' + number, profile_id: 'p-a', number, status: 'issued', ...extra });

dateFigeeEtGlobauxRendus();

describe('sequence numbers', () => {
  it.each<[unknown, number, number | null]>([
    ['F-2026-0007', 2026, 7],
    ['D2026-0009', 2026, 9],
    ['X-2025-2026-12345', 2026, 12345],
    ['F-2025-0007', 2026, null],
    ['F-2026-0003-bis', 2026, null],
    ['F-2026-', 2026, null],
    [undefined, 2026, null],
  ])('%j for %i gives %j', async (numero, annee, attendu) => {
    const { numeroDeSequence } = await charger();
    expect(numeroDeSequence(numero, annee)).toBe(attendu);
  });

  it.each<[unknown, number]>([
    ['2025-12-31', 2025],
    ['1990-01-01', 1990],
    ['2200-06-01T10:00', 2200],
    ['1980-01-01', 2026],
    ['2201-01-01', 2026],
    ['', 2026],
    [undefined, 2026],
  ])('the issue date %j numbers in %i', async (date, annee) => {
    const { anneeDeNumerotation } = await charger();
    expect(anneeDeNumerotation(date)).toBe(annee);
  });
});

describe('next numbers', () => {
  it('quotes: the profile prefix, the highest ending of the year, the counter', async () => {
    const quotes = [doc('DEV-2026-0003'), doc('D2026-0009'), doc('DEV-2026-0020', { profile_id: 'p-b' }), doc('DEV-2025-0044')];
    const d = await demarrerStores({ 'calvorin.profiles': profils({ quote_prefix: 'D' }), 'calvorin.local_quotes': quotes });
    const { prochainNumeroDevis } = await import('./numerotation');
    expect(prochainNumeroDevis(d.stores.useQuotesStore.getState().items, 'p-a')).toBe('D2026-0010');
    d.stockage.donnees.set('calvorin.quote_counters', JSON.stringify({ 'p-a:2026': 41 }));
    expect(d.stores.useQuotesStore.getState().nextNumber()).toBe('D2026-0042');
  });

  it('a deleted last quote does not give its number again', async () => {
    const { stores, lu } = await charger({ 'calvorin.local_quotes': [doc('DEV-2026-0004')] });
    const q = stores.useQuotesStore.getState().add({ number: 'choisi', subject: 'Site' });
    expect(q.number).toBe('DEV-2026-0005');
    expect(lu('calvorin.quote_counters')).toEqual({ 'p-a:2026': 5 });
    stores.useQuotesStore.getState().remove(q.id);
    expect(stores.useQuotesStore.getState().nextNumber()).toBe('DEV-2026-0006');
  });

  it('invoices and credit notes run apart; the counters only go up', async () => {
    const { stores, prochainNumeroFacture, noterCompteurFacture, lu } = await charger({
      'calvorin.local_invoices': [doc('F-2026-0004'), doc('AV-2026-0002', { doc_type: 'avoir' }), doc('F-2026-0030', { profile_id: 'p-b' })],
      'calvorin.invoice_counters': { 'p-a:facture:2025': 12 },
    });
    const items = stores.useInvoicesStore.getState().items;
    expect(prochainNumeroFacture(items, 'p-a')).toBe('F-2026-0005');
    expect(prochainNumeroFacture(items, 'p-a', 'avoir')).toBe('AV-2026-0003');
    expect(stores.useInvoicesStore.getState().nextNumber(2025)).toBe('F-2025-0013');
    noterCompteurFacture('p-a', 'facture', 'F-2026-0009');
    noterCompteurFacture('p-a', 'facture', 'F-2026-0002');
    noterCompteurFacture('p-a', 'avoir', 'sans numéro');
    expect(lu('calvorin.invoice_counters')).toEqual({ 'p-a:facture:2025': 12, 'p-a:facture:2026': 9 });
    expect(prochainNumeroFacture(items, 'p-a')).toBe('F-2026-0010');
  });

  it.each<[string, string]>([
    ['2025-12-20', 'F-2025-0004'],
    ['2026-01-05', 'F-2026-0001'],
    ['1980-01-01', 'F-2026-0001'],
  ])('an invoice dated %s created in 2026 is %s', async (issued_at, attendu) => {
    const { stores, lu } = await charger({ 'calvorin.local_invoices': [doc('F-2025-0003', { issued_at: '2025-11-02' })] });
    const f = stores.useInvoicesStore.getState().add({ number: 'F-2026-0099', issued_at, status: 'draft', items: [] });
    expect(f.number).toBe(attendu);
    expect(lu('calvorin.invoice_counters')).toEqual({ [`p-a:facture:${attendu.slice(2, 6)}`]: Number(attendu.slice(-4)) });
  });

  it('a sequence past 9999 takes a fifth digit', async () => {
    const { prochainNumeroFacture } = await charger({ 'calvorin.invoice_counters': { 'p-a:facture:2026': 9999 } });
    expect(prochainNumeroFacture([], 'p-a')).toBe('F-2026-10000');
  });

  it.each<[string[], string, string]>([
    [['CL0001', 'CL0003'], 'CL', 'CL0004'],
    [['CL0001', 'CL0003'], 'C-L', 'CL0004'],
    [['CL0001', 'CLX', 'cl0009'], 'CL', 'CL0002'],
    [[], 'CLT', 'CLT0001'],
  ])('client codes %j with prefix %j give %s', async (codes, prefixe, attendu) => {
    const { prochainCodeClient } = await charger();
    const clients = [...codes.map((code) => ({ profile_id: 'p-a', code })), { profile_id: 'p-b', code: 'CL0050' }];
    expect(prochainCodeClient(clients, 'p-a', prefixe)).toBe(attendu);
  });

  it('article and line references', async () => {
    const { prochaineRefArticle, prochaineRefLigne, stores } = await charger({
      'calvorin.articles': [
        { id: 'art-1', profile_id: 'p-a', ref: 'MO-0002' },
        { id: 'art-2', profile_id: 'p-a', ref: 'MO7' },
        { id: 'art-3', profile_id: 'p-a', ref: 'AR0004' },
        { id: 'art-4', profile_id: 'p-a', ref: 'MO-0040', archived: true },
        { id: 'art-5', profile_id: 'p-b', ref: 'AR0090' },
      ],
      'calvorin.local_quotes': [{ id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', items: [{ label: 'x', qty: 1, unit_price: 1, ref: 'ST-0011' }] }],
    });
    expect(prochaineRefArticle(stores.useArticlesStore.getState().items, 'p-a')).toBe('AR0005');
    expect(prochaineRefLigne('main-oeuvre')).toBe('MO-0008');
    expect(prochaineRefLigne(undefined)).toBe('AR-0005');
    expect(prochaineRefLigne('inconnue')).toBe('AR-0005');
    expect(prochaineRefLigne('sous-traitance')).toBe('ST-0012');
    expect(prochaineRefLigne('marchandise', [{ ref: 'MA-0003' }])).toBe('MA-0004');
    expect(stores.useArticlesStore.getState().add({ label: 'Pose' }).ref).toBe('AR0005');
  });
});

describe('chronology of issue dates', () => {
  const emises = [
    doc('F-2026-0007', { issued_at: '2026-03-05' }),
    doc('F-2026-0006', { issued_at: '2026-02-20' }),
    doc('F-2026-0008', { issued_at: '2026-03-09', status: 'draft' }),
    doc('F-2025-0120', { issued_at: '2025-12-30' }),
    doc('AV-2026-0001', { doc_type: 'avoir', issued_at: '2026-02-01' }),
    doc('F-2026-0500', { issued_at: '2026-12-01', profile_id: 'p-b' }),
  ];
  const message = (date: string, mot: string, numero: string, sa: string) =>
    `La date d'émission (${date}) précède celle de la dernière ${mot} ${numero} (${sa}). La numérotation doit suivre l'ordre chronologique : datez la facture du ${sa} ou plus tard.`;

  it.each<[string, string, 'facture' | 'avoir', string | undefined, string | undefined]>([
    ['before the last invoice', '2026-03-01', 'facture', undefined, message('01/03/2026', 'facture', 'F-2026-0007', '05/03/2026')],
    ['on its day', '2026-03-05', 'facture', undefined, undefined],
    ['a credit note compares with credit notes only', '2026-03-01', 'avoir', undefined, undefined],
    ['a credit note before the last credit note', '2026-01-15', 'avoir', undefined, message('15/01/2026', "facture d'avoir", 'AV-2026-0001', '01/02/2026')],
    ['the edited invoice is not compared with itself', '2026-03-01', 'facture', 'iv-F-2026-0007', undefined],
    ['but with the others', '2026-02-10', 'facture', 'iv-F-2026-0007', message('10/02/2026', 'facture', 'F-2026-0006', '20/02/2026')],
    ['another year is not compared', '2025-01-01', 'facture', undefined, message('01/01/2025', 'facture', 'F-2025-0120', '30/12/2025')],
    ['a year without issued document', '2024-06-01', 'facture', undefined, undefined],
  ])('%s', async (_n, date, genre, edite, attendu) => {
    const { controlerChronologie } = await charger({ 'calvorin.local_invoices': emises });
    expect(controlerChronologie(date, 'p-a', genre, edite)).toBe(attendu);
  });
});

describe('invoice prefixes e-invoices accept', () => {
  it.each([
    ['F-', undefined],
    ['FC', undefined],
    ['F_2/+', undefined],
    ['', undefined],
    ['F.', 'Le préfixe « F. » contient le caractère « . », interdit dans les numéros des factures électroniques : utilisez seulement des lettres, des chiffres et + - _ /.'],
    ['F A', 'Le préfixe « F A » contient une espace, interdit dans les numéros des factures électroniques : utilisez seulement des lettres, des chiffres et + - _ /.'],
    ['FÉ-', 'Le préfixe « FÉ- » contient le caractère « É », interdit dans les numéros des factures électroniques : utilisez seulement des lettres, des chiffres et + - _ /.'],
    ['F#', 'Le préfixe « F# » contient le caractère « # », interdit dans les numéros des factures électroniques : utilisez seulement des lettres, des chiffres et + - _ /.'],
  ])('%j: %s', async (prefixe, refus) => {
    const { refusPrefixeFacture } = await charger();
    expect(refusPrefixeFacture(prefixe)).toBe(refus);
  });
});
