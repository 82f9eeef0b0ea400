import { afterEach, describe, expect, it, vi } from 'vitest';
import { attendreTour, installerPont, StockageFactice } from '../../test/support';

let s: StockageFactice;

async function demarrer(donnees: Record<string, string> = {}) {
  vi.resetModules();
  s = new StockageFactice();
  for (const [k, v] of Object.entries(donnees)) s.donnees.set(k, v);
  vi.stubGlobal('localStorage', s);
  installerPont();
  const stores = await import('../stores');
  await attendreTour();
  return stores.useProposalsStore;
}

afterEach(() => vi.unstubAllGlobals());

describe('useProposalsStore', () => {
  it('save puts a draft record first with defaults for title and client', async () => {
    const store = await demarrer();
    const a = store.getState().save({ title: 'Site', client: 'Acme' });
    const b = store.getState().save({ title: '  ' });
    expect(b).toMatchObject({ title: 'Proposition sans titre', client: '—', status: 'brouillon', profile_id: 'default' });
    expect(a.id).toMatch(/^prop-[0-9a-z]{9}$/);
    expect(store.getState().items.map((p) => p.id)).toEqual([b.id, a.id]);
    expect(JSON.parse(s.donnees.get('calvorin.proposals') ?? '[]')).toHaveLength(2);
    expect(store.getState().pendingId).toBeNull();
  });

  it('the agent hand-over: pending id stored, consumed once, in memory too', async () => {
    const store = await demarrer();
    const p = store.getState().saveFromAgent({ title: 'T', client: 'C' });
    expect(store.getState().pendingId).toBe(p.id);
    expect(s.donnees.get('calvorin.proposals.pending')).toBe(p.id);
    expect(store.getState().consumePending()?.id).toBe(p.id);
    expect(store.getState().pendingId).toBeNull();
    expect(s.donnees.has('calvorin.proposals.pending')).toBe(false);
    expect(store.getState().consumePending()).toBeUndefined();
  });

  it('the pending id is read at load; one naming a deleted record yields none and clears the key', async () => {
    const store = await demarrer({ 'calvorin.proposals': '[]', 'calvorin.proposals.pending': 'prop-disparue' });
    expect(store.getState().pendingId).toBe('prop-disparue');
    expect(store.getState().consumePending()).toBeUndefined();
    expect(s.donnees.has('calvorin.proposals.pending')).toBe(false);
  });

  it('removing the pending record clears the pending id; update and setStatus stamp updated_at', async () => {
    const store = await demarrer();
    const p = store.getState().saveFromAgent({ title: 'T' });
    vi.useFakeTimers({ now: new Date('2030-01-01T10:00:00Z') });
    store.getState().setStatus(p.id, 'envoyee');
    vi.useRealTimers();
    expect(store.getState().items[0]).toMatchObject({ status: 'envoyee', updated_at: '2030-01-01T10:00:00.000Z', created_at: p.created_at });
    store.getState().remove(p.id);
    expect(store.getState().pendingId).toBeNull();
    expect(s.donnees.has('calvorin.proposals.pending')).toBe(false);
    expect(store.getState().items).toEqual([]);
  });
});
