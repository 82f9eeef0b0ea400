import { describe, expect, it, vi } from 'vitest';
import { attendreTour, demarrerStores, dateFigeeEtGlobauxRendus } from '../../test/support';
import { PROFIL_PAR_DEFAUT } from '../../core/profiles/profil';
import type { InvoiceRecord } from './records';

const profils = {
  current: 'p-a',
  all: [
    { ...PROFIL_PAR_DEFAUT, id: 'p-a', name: 'A', regime: 'auto-entrepreneur' },
    { ...PROFIL_PAR_DEFAUT, id: 'p-b', name: 'B' },
  ],
};

async function charger(donnees: Record<string, unknown> = {}) {
  const d = await demarrerStores({ 'calvorin.profiles': profils, ...donnees });
  const f = await import('./stores');
  const { useToastStore } = await import('../../core/notices/toast');
  return { ...d, ...f, useToastStore };
}

const ligne = { label: 'Audit', qty: 2, unit_price: 150, total: 300 };
const facture = (id: string, extra: Partial<InvoiceRecord> = {}) =>
  ({ id, profile_id: 'p-a', number: 'F-2026-0001', status: 'issued', client: 'Studio', subject: 'Audit', issued_at: '2026-03-01', items: [ligne], total_ht: 300, ...extra }) as InvoiceRecord;

/** The digest of the seal resolves a few turns later. */
async function scellementsFinis() {
  for (let i = 0; i < 5; i++) await attendreTour();
}

/** Waits for the sealing pass itself, however long a loaded machine makes it. */
const scelle = (lire: () => InvoiceRecord) =>
  vi.waitFor(() => expect(lire().empreinte_sha256).toMatch(/^[0-9a-f]{64}$/), { timeout: 20_000 });

dateFigeeEtGlobauxRendus();

describe('quotes', () => {
  it('duplicates into a draft dated today, keeping the validity length', async () => {
    const source = {
      id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'accepted', client: 'Studio', subject: 'Site',
      items: [ligne], total_ht: 300, issued_at: '2026-03-01', valid_until: '2026-03-31', acompte_pct: 30, acompte_received: 90,
    };
    const { stores } = await charger({ 'calvorin.local_quotes': [source, { ...source, id: 'q-2', valid_until: undefined }] });
    const st = () => stores.useQuotesStore.getState();
    const copie = st().dupliquer('q-1')!;
    expect(copie).toMatchObject({ number: 'DEV-2026-0002', status: 'draft', issued_at: '2026-03-10', valid_until: '2026-04-09', acompte_pct: 30, client: 'Studio' });
    expect('acompte_received' in copie).toBe(false);
    expect(copie.items).toEqual(source.items);
    expect(copie.items[0]).not.toBe(st().items.find((q) => q.id === 'q-1')!.items[0]);
    expect(st().dupliquer('q-2')!.valid_until).toBe('2026-04-09');
    expect(st().dupliquer('q-inconnu')).toBeUndefined();
    expect(st().items[0].number).toBe('DEV-2026-0003');
  });

  it('an accepted quote refuses a content change and stores nothing', async () => {
    const { stores, stockage } = await charger({ 'calvorin.local_quotes': [{ id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'accepted', items: [] }] });
    const avant = stockage.ecritures;
    expect(() => stores.useQuotesStore.getState().update('q-1', { items: [ligne] })).toThrow(/^Le devis DEV-2026-0001 est accepté ou converti/);
    expect(stockage.ecritures).toBe(avant);
    stores.useQuotesStore.getState().update('q-1', { items: [ligne], status: 'sent' });
    expect(stores.useQuotesStore.getState().items[0]).toMatchObject({ status: 'sent', items: [ligne] });
  });
});

describe('invoices', () => {
  it('add draws the number, freezes the VAT regime and nature, and seals an issued document', async () => {
    const { stores, lu } = await charger();
    const f = stores.useInvoicesStore.getState().add({ number: 'F-2026-0099', status: 'issued', client: 'Studio', subject: 'Audit', issued_at: '2026-03-10', items: [ligne], total_ht: 300 });
    expect(f).toMatchObject({
      number: 'F-2026-0001', profile_id: 'p-a', nature_op: 'services',
      tva_emission: { collecte: false, taux_defaut: 0, mention: 'TVA non applicable, art. 293 B du CGI' },
    });
    expect(f.id).toMatch(/^iv-[0-9a-z]{1,9}$/);
    expect(f.empreinte_sha256).toBeUndefined();
    await scelle(() => lu('calvorin.local_invoices')[0]);
    const stocke = lu('calvorin.local_invoices')[0];
    expect(stocke.empreinte_retroactive).toBeUndefined();
    const { verifierEmpreinte } = await import('./verrou');
    expect(await verifierEmpreinte(stocke)).toBe(true);
  });

  it('a draft is neither completed nor sealed until it leaves draft through update', async () => {
    const { stores } = await charger();
    const st = () => stores.useInvoicesStore.getState();
    const f = st().add({ status: 'draft', client: 'Studio', subject: 'x', issued_at: '2026-03-10', items: [{ ...ligne, category: 'marchandise' }], total_ht: 300 });
    await scellementsFinis();
    expect(st().items[0].nature_op).toBeUndefined();
    expect(st().items[0].empreinte_sha256).toBeUndefined();
    st().update(f.id, { status: 'issued', nature_op: 'mixte' });
    await scelle(() => st().items[0]);
    expect(st().items[0]).toMatchObject({ status: 'issued', nature_op: 'mixte', tva_emission: { collecte: false } });
  });

  it('a credit note takes the buyer and the VAT regime of the invoice it rectifies', async () => {
    const origine = facture('iv-1', { client_siren: '732829320', delivery_address: 'Quai 3', nature_op: 'biens', tva_emission: { collecte: true, taux_defaut: 10 } });
    const { stores } = await charger({ 'calvorin.local_invoices': [origine] });
    const avoir = stores.useInvoicesStore.getState().add({
      doc_type: 'avoir', rectifies: 'F-2026-0001', status: 'issued', client: 'Studio', subject: 'Avoir', issued_at: '2026-03-10',
      items: [{ ...ligne, unit_price: -150, total: -300 }], total_ht: -300,
    });
    expect(avoir).toMatchObject({
      number: 'AV-2026-0001', client_siren: '732829320', delivery_address: 'Quai 3', nature_op: 'biens', tva_emission: { collecte: true, taux_defaut: 10 },
    });
    expect(avoir.tva_emission).not.toBe(origine.tva_emission);
  });

  it.each<[string, Record<string, unknown>, string | undefined]>([
    ['the card SIREN', { siren: ' 732829320 ', siret: '73282932000074' }, '732829320'],
    ['else its SIRET', { siren: '', siret: '73282932000074' }, '73282932000074'],
    ['nothing from an empty card', { siren: ' ' }, undefined],
  ])('the client card of the same name gives %s', async (_n, fiche, attendu) => {
    const { stores } = await charger({
      'calvorin.local_clients': [{ id: 'c-1', profile_id: 'p-a', code: 'CL0001', name: ' studio ', ...fiche }, { id: 'c-2', profile_id: 'p-b', code: 'CL0001', name: 'Studio', siren: '111111111' }],
    });
    const f = stores.useInvoicesStore.getState().add({ status: 'draft', client: 'STUDIO', subject: 'x', issued_at: '2026-03-10', items: [], total_ht: 0 });
    expect(f.client_siren).toBe(attendu);
  });

  it('an issued invoice refuses a legal change, stores nothing, and accepts the others', async () => {
    const { stores, stockage, lu } = await charger({ 'calvorin.local_invoices': [facture('iv-1')] });
    const avant = stockage.donnees.get('calvorin.local_invoices');
    expect(() => stores.useInvoicesStore.getState().update('iv-1', { items: [], subject: 'autre' })).toThrow(
      "La facture F-2026-0001 est déjà émise : ses éléments légaux (lignes) ne peuvent plus être modifiés. Pour la corriger, émettez un avoir qui l'annule, puis un nouveau document.",
    );
    expect(stockage.donnees.get('calvorin.local_invoices')).toBe(avant);
    stores.useInvoicesStore.getState().update('iv-1', { subject: 'autre', due_at: '2026-04-01', conditions: 'À réception' });
    expect(lu('calvorin.local_invoices')[0]).toMatchObject({ subject: 'autre', due_at: '2026-04-01', conditions: 'À réception' });
  });

  it('an issued document is never deleted; a draft goes with its revenue and gives its quote back', async () => {
    const { stores, useToastStore, lu } = await charger({
      'calvorin.local_quotes': [{ id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'converted', acompte_received: 0, items: [] }],
      'calvorin.local_invoices': [facture('iv-1'), facture('iv-2', { number: 'F-2026-0002', status: 'draft', quote_id: 'q-1', total_ht: 500 })],
      'calvorin.local_revenue': [
        { id: 'r-1', profile_id: 'p-a', source_doc: 'F-2026-0002', amount: 500, month: '2026-03', activity_id: 'a' },
        { id: 'r-2', profile_id: 'p-b', source_doc: 'F-2026-0002', amount: 5, month: '2026-03', activity_id: 'a' },
      ],
    });
    const st = () => stores.useInvoicesStore.getState();
    expect(st().remove('iv-1')).toBe(false);
    expect(useToastStore.getState().items.at(-1)).toMatchObject({
      tone: 'warn', ttl: 8000, message: "La facture F-2026-0001 est émise : elle ne peut pas être supprimée. Pour l'annuler, créez un avoir.",
    });
    expect(st().remove('iv-inconnu')).toBe(false);
    expect(st().remove('iv-2')).toBe(true);
    expect(lu('calvorin.local_invoices').map((f: InvoiceRecord) => f.id)).toEqual(['iv-1']);
    expect(lu('calvorin.local_revenue').map((r: { id: string }) => r.id)).toEqual(['r-2']);
    expect(lu('calvorin.local_quotes')[0]).toMatchObject({ status: 'accepted', acompte_received: 0 });
  });

  it('a quote keeps the invoices that remain: deposits summed, a final one converts it', async () => {
    const { stores, lu } = await charger({
      'calvorin.local_quotes': [{ id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'converted', items: [] }],
      'calvorin.local_invoices': [
        facture('iv-1', { is_acompte: true, quote_id: 'q-1', total_ht: 100 }),
        facture('iv-2', { is_acompte: true, quote_id: 'q-1', total_ht: 50, status: 'annulee' }),
        facture('iv-3', { quote_id: 'q-1', total_ht: 900 }),
        facture('iv-4', { quote_id: 'q-1', status: 'draft', number: 'F-2026-0009' }),
      ],
    });
    stores.useInvoicesStore.getState().remove('iv-4');
    expect(lu('calvorin.local_quotes')[0]).toMatchObject({ status: 'converted', acompte_received: 100 });
  });

  it.each<[string, InvoiceRecord | null, { ok: boolean; message: string }]>([
    ['an unknown id', null, { ok: false, message: 'Facture introuvable.' }],
    ['an issued invoice', facture('iv-1'), { ok: false, message: "La facture F-2026-0001 est émise : elle ne peut pas être supprimée (numérotation continue, conservation 10 ans). Pour l'annuler, émettez un avoir." }],
    ['an issued credit note', facture('iv-1', { doc_type: 'avoir', number: 'AV-2026-0001' }), { ok: false, message: "L'avoir AV-2026-0001 est émis : il ne peut pas être supprimé (numérotation continue, conservation 10 ans). Pour l'annuler, émettez un avoir." }],
    ['a draft', facture('iv-1', { status: 'draft' }), { ok: true, message: 'Brouillon F-2026-0001 supprimé.' }],
  ])('deleting %s through the list', async (_n, stocke, attendu) => {
    const { supprimerBrouillonFacture, stores } = await charger({ 'calvorin.local_invoices': stocke ? [stocke] : [] });
    expect(supprimerBrouillonFacture('iv-1')).toEqual(attendu);
    expect(stores.useInvoicesStore.getState().items).toHaveLength(stocke && !attendu.ok ? 1 : 0);
  });

  it('the start-up pass seals stored issued documents after the fact', async () => {
    const { scellerFacturesEmises, lu, pont } = await charger({ 'calvorin.local_invoices': [facture('iv-1'), facture('iv-2', { status: 'draft' })] });
    expect(await scellerFacturesEmises()).toBe(1);
    expect(lu('calvorin.local_invoices').map((f: InvoiceRecord) => [f.id, f.empreinte_retroactive])).toEqual([['iv-1', true], ['iv-2', undefined]]);
    expect(pont.journal.map((l) => l.message)).toContain('1 facture(s) émise(s) scellée(s) a posteriori (empreinte SHA-256).');
  });
});

describe('clients', () => {
  it('codes given at load follow each profile’s highest code, oldest first; add takes the next one', async () => {
    const { stores } = await charger({
      'calvorin.local_clients': [
        { id: 'c-1', profile_id: 'p-a', name: 'Ancien', code: 'CL0007' },
        { id: 'c-2', profile_id: 'p-a', name: 'Deux', created_at: '2024-01-02T00:00:00Z' },
        { id: 'c-3', profile_id: 'p-a', name: 'Un', created_at: '2024-01-01T00:00:00Z' },
      ],
    });
    const st = () => stores.useClientsStore.getState();
    expect(Object.fromEntries(st().items.map((c) => [c.id, c.code]))).toEqual({ 'c-1': 'CL0007', 'c-2': 'CL0009', 'c-3': 'CL0008' });
    expect(st().add({ name: 'Nouveau' }).code).toBe('CL0010');
  });
});
