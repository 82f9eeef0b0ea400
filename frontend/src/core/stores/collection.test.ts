import { afterEach, describe, expect, it, vi } from 'vitest';
import { attendreTour, installerPont, StockageFactice } from '../../test/support';
import { PROFIL_PAR_DEFAUT } from '../profiles/profil';

// Collections the first screen does not show: read on first use only.
const DIFFEREES = [
  'calvorin.declarations',
  'calvorin.local_revenue',
  'calvorin.local_quotes',
  'calvorin.local_clients',
  'calvorin.expenses',
  'calvorin.employees',
  'calvorin.articles',
  'calvorin.assets',
  'calvorin.calendar_events',
  'calvorin.documents',
  'calvorin.proposals',
];

class StockageEspion extends StockageFactice {
  readonly lues: string[] = [];
  override getItem(cle: string): string | null {
    this.lues.push(cle);
    return super.getItem(cle);
  }
}

let s: StockageEspion;

async function demarrer(donnees: Record<string, unknown>) {
  vi.resetModules();
  s = new StockageEspion();
  for (const [k, v] of Object.entries(donnees)) s.donnees.set(k, typeof v === 'string' ? v : JSON.stringify(v));
  vi.stubGlobal('localStorage', s);
  installerPont();
  const stores = await import('../../stores');
  const collection = await import('./collection');
  const profils = await import('../profiles/useProfilesStore');
  const notices = await import('../notices/toast');
  await attendreTour();
  return { ...stores, ...collection, ...profils, ...notices };
}

const instantane = () => new Map(s.donnees);

const profils = {
  current: 'p-a',
  all: [
    { ...PROFIL_PAR_DEFAUT, id: 'p-a', name: 'Atelier', client_prefix: 'AT' },
    { ...PROFIL_PAR_DEFAUT, id: 'p-b', name: 'Bureau', client_prefix: 'BU' },
  ],
};

// Every deferred collection holds one record without profile link.
const donneesCompletes = () => {
  const d: Record<string, unknown> = { 'calvorin.profiles': profils, 'calvorin.onboarded': '1' };
  for (const cle of DIFFEREES) d[cle] = [{ id: 'x-' + cle.slice(9), created_at: '2026-01-01T00:00:00.000Z' }];
  d['calvorin.local_invoices'] = [{ id: 'iv-1', profile_id: 'p-a', number: 'F-2026-0001', status: 'draft' }];
  return d;
};

afterEach(() => vi.unstubAllGlobals());

describe('collections read on first use', () => {
  it('the start reads the first screen’s keys and the write-at-load ones, not the others', async () => {
    await demarrer(donneesCompletes());
    for (const cle of ['calvorin.profiles', 'calvorin.onboarded', 'calvorin.activities', 'calvorin.local_invoices', 'calvorin.conversations']) {
      expect(s.lues, cle).toContain(cle);
    }
    for (const cle of DIFFEREES) expect(s.lues, cle).not.toContain(cle);
  });

  it('first use reads the key once, with the profile current at start, and stores nothing', async () => {
    const st = await demarrer(donneesCompletes());
    const avant = instantane();
    // The user switches profile before the clients are ever shown.
    st.useProfilesStore.getState().setCurrent('p-b');
    const apresBascule = instantane();
    const clients = st.useClientsStore.getState().items;
    expect(clients.map((c) => [c.profile_id, c.code])).toEqual([['p-a', 'AT0001']]);
    st.useClientsStore.getState();
    expect(s.lues.filter((c) => c === 'calvorin.local_clients')).toHaveLength(1);
    expect(instantane()).toEqual(apresBascule);
    expect(apresBascule.get('calvorin.local_clients')).toBe(avant.get('calvorin.local_clients'));
  });

  it.each([
    ['hook selection outside React', (st: Awaited<ReturnType<typeof demarrer>>) => st.useRevenueStore.getState().yearTotal(2026)],
    ['subscription', (st: Awaited<ReturnType<typeof demarrer>>) => st.useRevenueStore.subscribe(() => undefined)()],
    ['setState', (st: Awaited<ReturnType<typeof demarrer>>) => st.useRevenueStore.setState({})],
  ])('any access reads the list first: %s', async (_nom, acceder) => {
    const st = await demarrer(donneesCompletes());
    acceder(st);
    expect(s.lues).toContain('calvorin.local_revenue');
    expect(st.useRevenueStore.getState().items.map((r) => r.profile_id)).toEqual(['p-a']);
  });

  it('the start-up pass reads the remaining ones one per task and changes nothing stored', async () => {
    const st = await demarrer(donneesCompletes());
    const avant = instantane();
    st.useQuotesStore.getState();
    const taches: (() => void)[] = [];
    st.planifierChargementsDifferes((suite) => taches.push(suite));
    let etapes = 0;
    while (taches.length > 0) {
      taches.shift()!();
      etapes += 1;
    }
    for (const cle of DIFFEREES) expect(s.lues.filter((c) => c === cle), cle).toHaveLength(1);
    expect(etapes).toBe(DIFFEREES.length);
    expect(instantane()).toEqual(avant);
  });

  it('an unreadable collection is put aside with its notice at first use', async () => {
    const st = await demarrer({ ...donneesCompletes(), 'calvorin.expenses': '{pas du json' });
    expect(st.useToastStore.getState().items).toHaveLength(0);
    expect(st.useExpensesStore.getState().items).toEqual([]);
    expect([...s.donnees.keys()].some((k) => k.startsWith('calvorin.expenses.corrompu.'))).toBe(true);
    expect(st.useToastStore.getState().items.map((n) => n.message).join()).toContain('(dépenses) était illisible');
  });

  it('counting a profile’s records first reads the unread collections that give it their unlinked records', async () => {
    const st = await demarrer(donneesCompletes());
    // Seven of them give the start profile to records without link (employees,
    // assets, documents and proposals do not), plus the stored invoice.
    expect(st.compterEnregistrementsProfil('p-a')).toBe(7 + 1);
    expect(st.compterEnregistrementsProfil('p-b')).toBe(0);
  });
});
