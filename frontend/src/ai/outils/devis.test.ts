import { describe, expect, it } from 'vitest';
import { dateFigeeEtGlobauxRendus } from '../../test/support';
import { MICRO, MICRO_TVA, demarrerOutils } from '../../test/outils';

dateFigeeEtGlobauxRendus();

const client = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id, profile_id: 'p-a', code: 'CL000' + id.slice(-1), name, tag: 'actif', created_at: '2026-01-01T00:00:00Z', ...extra,
});
const devis = (extra: Record<string, unknown> = {}) => ({
  id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'draft', client: 'Studio Lumen', subject: 'Site',
  issued_at: '2026-03-01', valid_until: '2026-03-31', total_ht: 1300,
  items: [
    { label: 'Conception', qty: 2, unit_price: 400, total: 800, tva_rate: 10, category: 'prestation', unit: 'j', ref: 'PR-001' },
    { label: 'Pose', qty: 1, unit_price: 300, total: 300, tva_rate: 20, category: 'main-oeuvre', ref: 'MO-001' },
    { label: 'Déplacement', qty: 1, unit_price: 200, total: 200, tva_rate: 20 },
  ],
  ...extra,
});
const MANQUE = (k: string) => `Informations manquantes : ${k}. Demandez-les à l'utilisateur avant de réessayer.`;

describe('clients', () => {
  it.each([
    ['a name differing by case, accents and spaces', { name: '  studio lumèn ' }, "Un client « Studio Lumen » existe déjà (CL0001). Utilisez update_client pour le compléter."],
    ['no name', { name: '   ' }, MANQUE('name')],
    ['a name that is a number', { name: 12345 }, MANQUE('name')],
    ['a name that is an object', { name: { text: 'Neuf' } }, MANQUE('name')],
    ['a name over 120 characters', { name: 'x'.repeat(121) }, 'Le nom du client est trop long (121 caractères, maximum 120).'],
    ['a bad e-mail', { name: 'Neuf', email: 'neuf@' }, 'Adresse e-mail invalide : « neuf@ ».'],
    ['a bad SIRET', { name: 'Neuf', siret: '1234' }, 'Le SIRET doit faire 14 chiffres (vous en avez 4).'],
  ])('create_client refuses %s and stores nothing', async (_cas, entree, message) => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_clients': [client('c-1', 'Studio Lumen')] });
    expect(await appel('create_client', entree)).toEqual({ error: message });
    expect(s.useClientsStore.getState().items).toHaveLength(1);
  });

  it('create_client stores the texts, an unknown tag as "actif", and the next code', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_clients': [client('c-1', 'Studio Lumen')] });
    const r = await appel('create_client', { name: ' Atelier Nord ', city: 'Lille', tag: 'vip', notes: 12 });
    const c = s.useClientsStore.getState().items.find((x) => x.id === r.client_id)!;
    expect(r).toEqual({ ok: true, client_id: c.id, name: 'Atelier Nord' });
    expect(c).toMatchObject({ name: 'Atelier Nord', city: 'Lille', tag: 'actif', code: 'CL0002', profile_id: 'p-a' });
    expect(c.notes).toBeUndefined();
  });

  it('sees only the clients of the active profile', async () => {
    const { appel } = await demarrerOutils({
      'calvorin.local_clients': [client('c-1', 'Studio Lumen'), client('c-2', 'Autre Lumen', { profile_id: 'p-b' })],
    });
    expect((await appel('list_clients', { query: 'LUMEN' })).clients.map((c: { name: string }) => c.name)).toEqual(['Studio Lumen']);
  });

  it('update_client refuses an ambiguous name, a taken new name and an empty patch', async () => {
    const { appel } = await demarrerOutils({
      'calvorin.local_clients': [client('c-1', 'Studio Lumen'), client('c-2', 'Studio Nova'), client('c-3', 'Atelier')],
    });
    expect(await appel('update_client', { client_name: 'studio', city: 'Paris' })).toEqual({
      error: "Plusieurs correspondances pour « studio » : « Studio Lumen », « Studio Nova ». Demandez à l'utilisateur lequel, puis réessayez avec le nom exact.",
    });
    expect(await appel('update_client', { client_name: 'Atelier', new_name: 'studio nova' })).toEqual({
      error: "Un autre client s'appelle déjà « studio nova ».",
    });
    expect(await appel('update_client', { client_name: 'Atelier', city: '  ' })).toEqual({ error: 'Aucune modification fournie.' });
    expect(await appel('update_client', { client_name: 'Inconnu', city: 'Paris' })).toEqual({ error: 'Le client « Inconnu » introuvable.' });
    expect(await appel('update_client', { client_name: 'lumen', city: 'Paris', tag: 'pause' })).toEqual({
      ok: true, client: 'Studio Lumen', changes: ['city', 'tag'],
    });
  });

  it('create_clients_bulk creates the first of two equal names and lists the skipped ones', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_clients': [client('c-1', 'Studio Lumen')] });
    const r = await appel('create_clients_bulk', {
      clients: [{ name: 'Alpha' }, { name: 'ALPHA ' }, { name: 'Studio Lumen' }, {}, 'Bêta', { name: 'y'.repeat(130) }, { name: 'Gamma', email: 'x' }, { name: 'Delta' }],
    });
    expect(r).toEqual({
      ok: true,
      created_count: 2,
      clients: [{ code: 'CL0002', name: 'Alpha' }, { code: 'CL0003', name: 'Delta' }],
      ignores: [
        { name: 'ALPHA', raison: 'existe déjà' },
        { name: 'Studio Lumen', raison: 'existe déjà' },
        { name: '', raison: 'nom manquant' },
        { name: '', raison: 'nom manquant' },
        { name: 'y'.repeat(40), raison: 'nom trop long' },
        { name: 'Gamma', raison: 'e-mail invalide' },
      ],
    });
    expect(s.useClientsStore.getState().items).toHaveLength(3);
    expect(await appel('create_clients_bulk', { clients: [{ name: 'Alpha' }] })).toEqual({
      ok: false, created_count: 0, clients: [], ignores: [{ name: 'Alpha', raison: 'existe déjà' }],
    });
    expect(await appel('create_clients_bulk', { clients: [] })).toEqual({ error: 'Aucun client fourni.' });
  });
});

describe('catalogue', () => {
  it('add_catalog_item stores a category of the wrong type as the default and refuses a bad price', async () => {
    const { appel, s } = await demarrerOutils();
    expect(await appel('add_catalog_item', { label: ' ' })).toEqual({ error: 'Libellé requis.' });
    expect(await appel('add_catalog_item', { label: 'Audit', unit_price: -3 })).toEqual({
      error: 'Le prix unitaire ne peut pas être négatif. Corrigez la valeur (-3).',
    });
    expect(await appel('add_catalog_item', { label: 'Audit', category: { x: 1 } })).toEqual({ ok: true, ref: 'AR0001', label: 'Audit', unit_price: null });
    expect(await appel('add_catalog_item', { label: 'Pose', unit_price: '120,5', unit: 'h', category: 'libre' })).toMatchObject({ unit_price: 120.5 });
    const [pose, audit] = s.useArticlesStore.getState().items;
    expect(audit).toMatchObject({ label: 'Audit', unit_price: 0, category: 'prestation' });
    expect(pose).toMatchObject({ label: 'Pose', unit: 'h', category: 'libre' });
    expect((await appel('list_catalog')).catalog[0]).toEqual({ label: 'Pose', ref: pose.ref, unit_price: 120.5, unit: 'h', category: 'libre' });
  });
});

describe('quotes', () => {
  it('create_quote sets the defaults: draft, today, 30 days, profile conditions, subject "Prestation"', async () => {
    const { appel, s } = await demarrerOutils();
    const r = await appel('create_quote', { client: 'Client Jamais Vu', items: [{ label: 'Audit', qty: 24, unit_price: 125 }] });
    const q = s.useQuotesStore.getState().items[0];
    expect(r).toEqual({ ok: true, quote_number: q.number, quote_id: q.id, total_ht: 3000 });
    expect(q).toMatchObject({
      status: 'draft', issued_at: '2026-03-10', valid_until: '2026-04-09', subject: 'Prestation', client: 'Client Jamais Vu',
      conditions: expect.stringContaining('293 B'),
    });
    expect(s.useClientsStore.getState().items).toHaveLength(0);
  });

  it.each([
    ['a VAT rate under the franchise', MICRO, { items: [{ label: 'A', qty: 1, unit_price: 1, tva_rate: 20 }] },
      "L'entreprise est en franchise de TVA (art. 293 B du CGI) : n'indiquez pas de taux de TVA sur les lignes."],
    ['a past validity', MICRO, { valid_until: '2026-03-09' }, 'La date de validité (2026-03-09) est déjà passée.'],
    ['an impossible date', MICRO, { valid_until: '2026-02-30' }, 'La date de validité : date invalide (format attendu AAAA-MM-JJ).'],
    ['the 293 B mention when VAT is collected', MICRO_TVA, { conditions: 'TVA non applicable, art. 293b du CGI' },
      "L'entreprise collecte la TVA : la mention « TVA non applicable, art. 293 B » ne peut pas figurer sur ce devis."],
    ['missing lines', MICRO, { items: null }, MANQUE('items')],
  ])('create_quote refuses %s and stores nothing', async (_cas, profil, extra, message) => {
    const { appel, s } = await demarrerOutils({}, [profil]);
    expect(await appel('create_quote', { client: 'X', items: [{ label: 'A', qty: 1, unit_price: 1 }], ...extra })).toEqual({ error: message });
    expect(s.useQuotesStore.getState().items).toHaveLength(0);
  });

  it('update_quote keeps what unchanged labels carry and finds a number typed in lower case', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_quotes': [devis()] }, [MICRO_TVA]);
    const r = await appel('update_quote', {
      quote_number: 'dev-2026-0001',
      items: [{ label: 'Pose', qty: 2, unit_price: 300 }, { label: 'Conception', qty: 2, unit_price: 400 }, { label: 'Trajet', qty: 1, unit_price: 200 }],
    });
    expect(r).toEqual({ ok: true, quote_number: 'DEV-2026-0001', changes: ['items', 'total_ht'], status: 'draft', new_total_ht: 1600 });
    expect(s.useQuotesStore.getState().items[0].items).toEqual([
      { label: 'Pose', qty: 2, unit_price: 300, total: 600, tva_rate: 20, category: 'main-oeuvre', ref: 'MO-001' },
      { label: 'Conception', qty: 2, unit_price: 400, total: 800, tva_rate: 10, category: 'prestation', unit: 'j', ref: 'PR-001' },
      { label: 'Trajet', qty: 1, unit_price: 200, total: 200 },
    ]);
  });

  it.each([
    ['converted', {}, 'Un devis passe « converti » en émettant sa facture : utilisez convert_quote_to_invoice.'],
    ['signé', {}, 'Statut inconnu (« signé »). Valeurs : draft, sent, accepted, refused.'],
    ['draft', { status: 'converted' }, 'Le devis DEV-2026-0001 est facturé (facture émise) : son statut ne change plus. Pour annuler la facture, create_avoir.'],
  ])('update_quote refuses the status %s', async (statut, extra, message) => {
    const { appel } = await demarrerOutils({ 'calvorin.local_quotes': [devis(extra)] });
    expect(await appel('update_quote', { quote_number: 'DEV-2026-0001', status: statut })).toEqual({ error: message });
  });

  it('update_quote returns the store lock of an accepted quote as the error', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_quotes': [devis({ status: 'accepted' })] });
    expect(await appel('update_quote', { quote_number: 'DEV-2026-0001', subject: 'Autre' })).toEqual({
      error: 'Le devis DEV-2026-0001 est accepté ou converti : son contenu ne peut plus être modifié. Dupliquez-le pour en faire une nouvelle version.',
    });
    expect(s.useQuotesStore.getState().items[0].subject).toBe('Site');
    expect(await appel('update_quote', { quote_number: 'DEV-2026-0009' })).toEqual({ error: "Devis 'DEV-2026-0009' introuvable." });
  });

  it('update_quote_line takes the index as text and names the valid indexes', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_quotes': [devis()] }, [MICRO_TVA]);
    expect(await appel('update_quote_line', { quote_number: 'DEV-2026-0001', line_index: 3, qty: 2 })).toEqual({
      error: 'Index 3 hors bornes (le devis a 3 ligne(s), index 0 à 2).',
    });
    expect(await appel('update_quote_line', { quote_number: 'DEV-2026-0001', line_index: '2', unit_price: '250' })).toEqual({
      ok: true,
      quote_number: 'DEV-2026-0001',
      line_index: 2,
      new_line: { index: 2, label: 'Déplacement', qty: 1, unit_price: 250, total_ht: 250, tva_rate: 20 },
      new_total_ht: 1350,
    });
    expect(s.useQuotesStore.getState().items[0].total_ht).toBe(1350);
  });

  it('duplicate, validity and deletion follow the quote rules', async () => {
    const facture = { id: 'iv-1', profile_id: 'p-a', number: 'F-2026-0001', quote_id: 'q-2', status: 'issued', items: [], total_ht: 1, issued_at: '2026-03-02' };
    const { appel, s } = await demarrerOutils({
      'calvorin.local_quotes': [devis(), devis({ id: 'q-2', number: 'DEV-2026-0002', status: 'converted' })],
      'calvorin.local_invoices': [facture],
    });
    expect(await appel('set_quote_valid_until', { quote_number: 'DEV-2026-0001', valid_until: '2026-02-28' })).toEqual({
      error: 'La date de validité ne peut pas précéder la date du devis.',
    });
    expect(await appel('set_quote_valid_until', { quote_number: 'DEV-2026-0001' })).toEqual({ error: 'La date de validité est obligatoire.' });
    expect(await appel('delete_quote', { quote_number: 'DEV-2026-0002' })).toEqual({
      error: 'Le devis DEV-2026-0002 a des factures (F-2026-0001) : il ne peut pas être supprimé.',
    });
    const copie = await appel('duplicate_quote', { quote_number: 'DEV-2026-0002' });
    expect(copie).toEqual({ ok: true, from: 'DEV-2026-0002', quote_number: 'DEV-2026-0003', status: 'draft', total_ht: 1300 });
    expect(s.useQuotesStore.getState().items[0]).toMatchObject({ issued_at: '2026-03-10', valid_until: '2026-04-09' });
    expect(await appel('delete_quote', { quote_number: 'DEV-2026-0001' })).toEqual({ ok: true, deleted: 'DEV-2026-0001' });
    expect(s.useQuotesStore.getState().items.map((q) => q.number)).toEqual(['DEV-2026-0003', 'DEV-2026-0002']);
  });

  it('list_quotes gives the lines with their index and the linked invoices', async () => {
    const { appel } = await demarrerOutils({ 'calvorin.local_quotes': [devis({ status: 'sent' })] });
    const r = await appel('list_quotes', { status: 'sent', client: 'lumen' });
    expect(r.count).toBe(1);
    expect(r.quotes[0]).toMatchObject({ number: 'DEV-2026-0001', line_count: 3, factures: [], acompte_facture_ht: 0 });
    expect(r.quotes[0].items[1]).toEqual({ index: 1, label: 'Pose', qty: 1, unit_price: 300, total_ht: 300, tva_rate: 20, category: 'main-oeuvre' });
    expect((await appel('list_quotes', { status: 'draft' })).count).toBe(0);
  });
});
