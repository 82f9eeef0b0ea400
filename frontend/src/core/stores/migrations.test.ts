import { afterEach, describe, expect, it, vi } from 'vitest';
import { attendreTour, installerPont, StockageFactice } from '../../test/support';
import { PROFIL_PAR_DEFAUT } from '../profiles/profil';
import { attribuerCodesClients, reparerDatePaiement, repairRawHistory } from './migrations';

let s: StockageFactice;

async function demarrer(donnees: Record<string, unknown>) {
  vi.resetModules();
  s = new StockageFactice();
  for (const [k, v] of Object.entries(donnees)) s.donnees.set(k, typeof v === 'string' ? v : JSON.stringify(v));
  vi.stubGlobal('localStorage', s);
  installerPont();
  const stores = await import('../../domaine/stores');
  await attendreTour();
  return stores;
}

const lu = (cle: string) => JSON.parse(s.donnees.get(cle) ?? 'null');
const profils = (current: string, ...ids: string[]) => ({
  current,
  all: ids.map((id) => ({ ...PROFIL_PAR_DEFAUT, id, name: 'Profil ' + id, ir_release: false })),
});

afterEach(() => vi.unstubAllGlobals());

describe('missing profile links', () => {
  it('a quote without profile_id belongs to the current profile in memory only', async () => {
    const brut = JSON.stringify([{ id: 'q-1', number: 'DEV-2026-0001' }, { id: 'q-2', profile_id: 'p-b' }]);
    const { useQuotesStore } = await demarrer({ 'calvorin.profiles': profils('p-a', 'p-a', 'p-b'), 'calvorin.local_quotes': brut });
    expect(useQuotesStore.getState().items.map((q) => q.profile_id)).toEqual(['p-a', 'p-b']);
    expect(s.donnees.get('calvorin.local_quotes')).toBe(brut);
    useQuotesStore.getState().update('q-2', { status: 'sent' });
    expect(lu('calvorin.local_quotes')[0].profile_id).toBe('p-a');
  });

  it('employees keep a missing profile_id as it is', async () => {
    const { useEmployeesStore } = await demarrer({ 'calvorin.employees': [{ id: 'emp-1' }] });
    expect(useEmployeesStore.getState().items[0].profile_id).toBeUndefined();
  });
});

describe('first activity of a profile', () => {
  it('a first start holds the seed in memory and stores it only with the next write', async () => {
    const { useActivitiesStore } = await demarrer({});
    expect(useActivitiesStore.getState().items).toEqual([
      { id: 'a-service-defaul', profile_id: 'default', name: 'Activité principale', kind: 'service', color: 'var(--g-accent)', archived: false },
    ]);
    useActivitiesStore.getState().ensureSeedForCurrent();
    expect(s.donnees.has('calvorin.activities')).toBe(false);
  });

  it('a goods profile gets an e-commerce seed; another profile’s list gains it at load', async () => {
    const base = profils('p-vente1', 'p-vente1');
    base.all[0] = { ...base.all[0], categorie_fiscale: 'bic_vente' } as (typeof base.all)[0];
    const autre = { id: 'a-x', profile_id: 'p-autre', name: 'Photo', kind: 'service', color: 'c', archived: false };
    const { useActivitiesStore } = await demarrer({ 'calvorin.profiles': base, 'calvorin.activities': [autre] });
    expect(useActivitiesStore.getState().items.map((a) => [a.id, a.kind])).toEqual([
      ['a-x', 'service'],
      ['a-ecommerce-p-vent', 'ecommerce'],
    ]);
  });

  it('switching to a profile without activity stores its seed', async () => {
    const { useActivitiesStore, useProfilesStore } = await demarrer({
      'calvorin.profiles': profils('p-a', 'p-a', 'p-b'),
      'calvorin.activities': [{ id: 'a-1', profile_id: 'p-a', name: 'Conseil', kind: 'service', color: 'c', archived: false }],
    });
    useProfilesStore.getState().setCurrent('p-b');
    useActivitiesStore.getState().ensureSeedForCurrent();
    expect(lu('calvorin.activities').map((a: { id: string; name: string }) => [a.id, a.name])).toEqual([
      ['a-1', 'Conseil'],
      ['a-service-p-b', 'Activité principale'],
    ]);
  });

  it('reset leaves the seed alone at the end; add keeps a given id and appends', async () => {
    const mine = (id: string) => ({ id, profile_id: 'p-a', name: id, kind: 'service', color: 'c', archived: false });
    const { useActivitiesStore } = await demarrer({
      'calvorin.profiles': profils('p-a', 'p-a', 'p-b'),
      'calvorin.activities': [mine('a-1'), { ...mine('a-o'), profile_id: 'p-b' }, mine('a-2'), mine('a-3')],
    });
    const ajout = useActivitiesStore.getState().add({ id: 'a-mien', name: 'Boutique', kind: 'ecommerce', archived: true });
    expect(ajout).toMatchObject({ id: 'a-mien', profile_id: 'p-a', archived: true });
    expect(useActivitiesStore.getState().items.at(-1)?.id).toBe('a-mien');
    expect(useActivitiesStore.getState().add({ name: 'x', kind: 'other' }).id).toMatch(/^a-[0-9a-z]{1,7}$/);
    useActivitiesStore.getState().reset();
    expect(lu('calvorin.activities').map((a: { id: string }) => a.id)).toEqual(['a-o', 'a-service-p-a']);
  });
});

describe('client codes', () => {
  it('clients without code get the next numbers of their profile, oldest first', () => {
    const clients = [
      { id: 'c-1', profile_id: 'p', code: 'CL0003' },
      { id: 'c-2', profile_id: 'p', created_at: '2026-01-02T10:00:00Z' },
      { id: 'c-3', profile_id: 'p', code: 'cl0007' },
      { id: 'c-4', profile_id: 'p', created_at: '2026-01-01T10:00:00Z', code: '' },
      { id: 'c-5', profile_id: 'q' },
      { id: 'c-6', profile_id: 'p', code: 'CL-12' },
    ];
    expect(attribuerCodesClients(clients, 'CLI').map((c) => c.code)).toEqual(['CL0003', 'CLI0009', 'cl0007', 'CLI0008', 'CLI0001', 'CL-12']);
    const complets = attribuerCodesClients(clients, 'CL');
    expect(attribuerCodesClients(complets, 'CL')).toBe(complets);
  });

  it('the loader uses the current profile’s prefix and stores nothing; add takes the next code', async () => {
    const base = profils('p-a', 'p-a');
    base.all[0] = { ...base.all[0], client_prefix: 'CLT' };
    const brut = JSON.stringify([{ id: 'c-1', name: 'Ancien', created_at: '2025-01-01' }]);
    const { useClientsStore } = await demarrer({ 'calvorin.profiles': base, 'calvorin.local_clients': brut });
    expect(useClientsStore.getState().items[0]).toMatchObject({ code: 'CLT0001', profile_id: 'p-a' });
    expect(s.donnees.get('calvorin.local_clients')).toBe(brut);
    const nouveau = useClientsStore.getState().add({ name: 'Nouveau', id: 'c-choisi', profile_id: 'p-z', created_at: 'hier' });
    expect(nouveau).toMatchObject({ code: 'CLT0002', profile_id: 'p-a' });
    expect(nouveau.id).not.toBe('c-choisi');
    expect(nouveau.created_at).not.toBe('hier');
    expect(useClientsStore.getState().items[0]).toBe(nouveau);
    expect(useClientsStore.getState().byId(nouveau.id)).toBe(nouveau);
  });
});

describe('payment dates of invoices', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown> | 'same']>([
    ['a payment month later than the date, issued inside it', { paid_at: '2026-03-15', paid_month: '2026-04', issued_at: '2026-04-10' },
      { paid_at: '2026-04-10', paid_month: '2026-04' }],
    ['a payment month later than the date, issued before it', { paid_at: '2026-03-15', paid_month: '2026-04', issued_at: '2026-03-01' },
      { paid_at: '2026-04-01', paid_month: '2026-04' }],
    ['not a date and no month', { paid_at: 'bientôt' }, 'same'],
    ['not a date but a month', { paid_at: 'bientôt', paid_month: '2026-02' }, { paid_at: '2026-02-01', paid_month: '2026-02' }],
    ['an instant becomes its local day', { paid_at: '2026-03-31T23:30:00Z' }, { paid_at: '2026-04-01', paid_month: '2026-04' }],
    ['a date with spaces and no month', { paid_at: ' 2026-05-02 ' }, { paid_at: '2026-05-02', paid_month: '2026-05' }],
    ['already in step', { paid_at: '2026-05-02', paid_month: '2026-05' }, 'same'],
    ['an invalid month is ignored', { paid_at: '2026-05-02', paid_month: '2026-13' }, { paid_at: '2026-05-02', paid_month: '2026-05' }],
    ['not paid', { paid_at: '' }, 'same'],
    ['a late-evening instant stored in UTC', { paid_at: '2025-03-31T22:30:00.000Z' }, { paid_at: '2025-04-01', paid_month: '2025-04' }],
    ['a day before its month', { paid_at: '2025-03-31', paid_month: '2025-04' }, { paid_at: '2025-04-01', paid_month: '2025-04' }],
    ['a day before its month, issued later in it', { paid_at: '2025-03-31', paid_month: '2025-04', issued_at: '2025-04-10T08:00' },
      { paid_at: '2025-04-10', paid_month: '2025-04' }],
  ])('%s', (_n, facture, attendu) => {
    const r = reparerDatePaiement(facture);
    if (attendu === 'same') expect(r).toBe(facture);
    else expect(r).toMatchObject(attendu);
  });

  it('the invoices are stored at once when one changed, not otherwise', async () => {
    const factures = [
      { id: 'iv-1', profile_id: 'default', paid_at: '2026-03-15', paid_month: '2026-04', issued_at: '2026-04-10' },
      { id: 'iv-2', profile_id: 'default', status: 'issued' },
    ];
    const { useInvoicesStore } = await demarrer({ 'calvorin.local_invoices': factures });
    // The list loads at its first use, and is stored at that load.
    expect(useInvoicesStore.getState().items[0].paid_month).toBe('2026-04');
    expect(lu('calvorin.local_invoices')[0].paid_at).toBe('2026-04-10');
    const suivant = await demarrer({ 'calvorin.local_invoices': lu('calvorin.local_invoices') });
    suivant.useInvoicesStore.getState();
    expect(s.ecritures).toBe(0);
  });
});

describe('assistant histories', () => {
  const appel = (...ids: string[]) => ({ role: 'assistant', content: '', tool_calls: ids.map((id) => ({ id, type: 'function' })) });
  const reponse = (id: string) => ({ role: 'tool', tool_call_id: id, content: '{}' });
  const synthese = (id: string) => ({
    role: 'tool', tool_call_id: id,
    content: '{"error":"Action interrompue : la conversation a été quittée avant validation. Aucune action n\'a été exécutée."}',
  });

  it('an unanswered call gets a synthetic answer before the next message', () => {
    const raw = [{ role: 'user', content: 'a' }, appel('t1', 't2'), reponse('t1'), { role: 'user', content: 'b' }];
    expect(repairRawHistory(raw)).toEqual([{ role: 'user', content: 'a' }, appel('t1', 't2'), reponse('t1'), synthese('t2'), { role: 'user', content: 'b' }]);
  });

  it('stray and repeated tool answers and non-objects are dropped; calls left at the end are answered', () => {
    const raw = [reponse('x'), 'bruit', appel('t1'), reponse('t1'), reponse('t1'), appel('t3')];
    expect(repairRawHistory(raw)).toEqual([appel('t1'), reponse('t1'), appel('t3'), synthese('t3')]);
  });

  it('tool calls without usable ids are removed from their message', () => {
    expect(repairRawHistory([{ role: 'assistant', content: 'x', tool_calls: [{ id: '' }, 'a'] }])).toEqual([{ role: 'assistant', content: 'x' }]);
  });

  it('a sound history is the same list; an empty or odd one does not change', () => {
    const raw = [{ role: 'user', content: 'a' }, appel('t1'), reponse('t1'), { role: 'assistant', content: 'ok' }];
    expect(repairRawHistory(raw)).toBe(raw);
    expect(repairRawHistory([])).toEqual([]);
    expect(repairRawHistory('texte')).toBe('texte');
  });

  it('the conversations are stored at once when one was repaired; select repairs again', async () => {
    const conv = (id: string, raw: unknown) => ({ id, profile_id: 'default', title: id, raw, history: [] });
    const { useConversationsStore } = await demarrer({ 'calvorin.conversations': [conv('c-1', [appel('t1')]), conv('c-2', [])] });
    useConversationsStore.getState();
    expect(lu('calvorin.conversations')[0].raw).toEqual([appel('t1'), synthese('t1')]);
    const e = s.ecritures;
    useConversationsStore.setState({ items: [conv('c-3', [reponse('z')]) as never] });
    useConversationsStore.getState().select('c-3');
    expect(s.ecritures).toBe(e + 1);
    expect(useConversationsStore.getState()).toMatchObject({ activeId: 'c-3', items: [{ raw: [] }] });
  });
});

describe('first-contact drafts', () => {
  it('move to the current profile unless it already has its own', async () => {
    const { migrerBrouillonsPremierContact } = await import('./migrations');
    await demarrer({
      'calvorin.premierContact.brief': '"ancien"',
      'calvorin.premierContact.brief.p-a': '"le mien"',
      'calvorin.premierContact.proposal': '{"titre":"x"}',
    });
    migrerBrouillonsPremierContact('p-a');
    expect(Object.fromEntries(s.donnees)).toEqual({
      'calvorin.premierContact.brief.p-a': '"le mien"',
      'calvorin.premierContact.proposal.p-a': '{"titre":"x"}',
    });
  });
});
