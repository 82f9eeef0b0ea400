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

// Collections whose migration may write: read on first use as well.
const MIGREES = ['calvorin.local_invoices', 'calvorin.conversations'];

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
  const stores = await import('../../domaine/stores');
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
  it('the start reads the profiles and settings, no record list', async () => {
    await demarrer(donneesCompletes());
    for (const cle of ['calvorin.profiles', 'calvorin.onboarded', 'calvorin.activities']) {
      expect(s.lues, cle).toContain(cle);
    }
    for (const cle of [...DIFFEREES, ...MIGREES]) expect(s.lues, cle).not.toContain(cle);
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
    // Each list's text is asked for in the background between two tasks.
    for (let vides = 0; vides < 3; ) {
      if (taches.length > 0) {
        taches.shift()!();
        etapes += 1;
        vides = 0;
      } else {
        await attendreTour();
        vides += 1;
      }
    }
    for (const cle of [...DIFFEREES, ...MIGREES]) expect(s.lues.filter((c) => c === cle), cle).toHaveLength(1);
    expect(etapes).toBe(DIFFEREES.length + MIGREES.length);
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

// A list longer than what the start-up script carries: the core gives it on request.
describe('a change of one record', () => {
  it('finds it again after changes in place, a list replaced from outside, an id changed and duplicates', async () => {
    const c = (id: string, n = 0) => ({ id, profile_id: 'p-a', name: id, n });
    const st = await demarrer({ 'calvorin.profiles': profils, 'calvorin.onboarded': '1', 'calvorin.local_clients': [c('a'), c('b'), c('a'), c('d')] });
    const store = st.useClientsStore;
    const lu = () => store.getState().items.map((r) => `${r.id}:${(r as unknown as { n: number }).n}`).join(' ');
    store.getState().update('a', { n: 1 } as never);
    expect(lu()).toBe('a:1 b:0 a:1 d:0');
    store.getState().update('d', { n: 2 } as never);
    store.getState().update('b', { n: 3 } as never);
    expect(lu()).toBe('a:1 b:3 a:1 d:2');
    // Replaced by another list (a rollback, a restore): its own places.
    store.setState({ items: [c('d'), c('b'), c('e'), c('b')] as never[] });
    store.getState().update('b', { n: 4 } as never);
    store.getState().update('a', { n: 5 } as never);
    expect(lu()).toBe('d:0 b:4 e:0 b:4');
    store.getState().update('e', { id: 'f' } as never);
    store.getState().update('f', { n: 6 } as never);
    store.getState().update('e', { n: 7 } as never);
    expect(lu()).toBe('d:0 b:4 f:6 b:4');
    store.getState().add({ name: 'g' } as never);
    store.getState().update('b', { n: 8 } as never);
    expect(lu().split(' ').slice(1).join(' ')).toBe('d:0 b:8 f:6 b:8');
    expect(JSON.parse(s.donnees.get('calvorin.local_clients') ?? '[]').map((r: { id: string }) => r.id).slice(1)).toEqual(['d', 'b', 'f', 'b']);
  });
});

describe('a long list read from the core on first use', () => {
  const CLE = 'calvorin.local_invoices';
  const factures = Array.from({ length: 400 }, (_, i) => ({
    id: 'iv-' + i,
    profile_id: 'p-a',
    number: 'F-2026-' + String(i + 1).padStart(4, '0'),
    status: 'paid',
    client: 'Émilie « L’atelier » 🎨',
    subject: 'Prestation n° ' + i + ' — accents, guillemets " et barres \\',
    total_ht: 100.5 + i,
    paid_at: '2026-03-15',
    paid_month: '2026-03',
  }));

  async function demarrerBureau(valeur: string, enFond?: (cle: string) => Promise<string>) {
    vi.resetModules();
    const { StockageBureau } = await import('../storage/bureau');
    const lectures: string[] = [];
    const envois: { cle: string; valeur: string | null }[] = [];
    const bureau = new StockageBureau(
      [
        ['calvorin.profiles', JSON.stringify(profils)],
        ['calvorin.onboarded', '1'],
      ],
      (cle, texte) => {
        envois.push({ cle, valeur: texte() });
        return Promise.resolve(null);
      },
      () => undefined,
      undefined,
      [CLE],
      (cle) => {
        lectures.push(cle);
        return valeur;
      },
      [],
      () => Promise.resolve(null),
      enFond,
    );
    vi.stubGlobal('localStorage', bureau);
    installerPont();
    const stores = await import('../../domaine/stores');
    const { buildBackup } = await import('../../sauvegarde/instantane');
    await attendreTour();
    const envoisDe = () => envois.filter((e) => e.cle === CLE);
    const collection = await import('./collection');
    return { ...stores, ...collection, buildBackup, bureau, lectures, envoisDe };
  }

  it('is not read at start, then gives byte for byte what was stored, read once', async () => {
    const texte = JSON.stringify(factures);
    expect(texte.length).toBeGreaterThan(65536);
    const st = await demarrerBureau(texte);
    expect(st.lectures).toEqual([]);
    expect(JSON.stringify(st.useInvoicesStore.getState().items)).toBe(texte);
    st.useInvoicesStore.getState();
    expect(st.bureau.getItem(CLE)).toBe(texte);
    expect(st.lectures).toEqual([CLE]);
    expect(st.envoisDe()).toEqual([]);
  });

  it('a store never read writes nothing; its first change keeps every stored record', async () => {
    // One payment date to bring in line with its month: the migration writes at the first read only.
    const a = [{ ...factures[0], paid_at: '2026-03-15', paid_month: '2026-04', issued_at: '2026-04-10' }, ...factures.slice(1)];
    const st = await demarrerBureau(JSON.stringify(a));
    st.useProfilesStore.getState().setCurrent('p-b');
    await attendreTour();
    expect(st.envoisDe()).toEqual([]);
    st.useInvoicesStore.getState().update('iv-7', { subject: 'Changée' });
    const ecrites = st.envoisDe().map((e) => JSON.parse(e.valeur ?? 'null') as { id: string; paid_at?: string; subject?: string }[]);
    expect(ecrites.at(-1)).toHaveLength(factures.length);
    expect(ecrites.at(-1)![0].paid_at).toBe('2026-04-10');
    expect(ecrites.at(-1)!.find((f) => f.id === 'iv-7')!.subject).toBe('Changée');
  });

  it('read in the background: its first reader finds it as stored, with no synchronous read; a change sent meanwhile wins', async () => {
    const texte = JSON.stringify(factures);
    let donner: (t: string) => void = () => {};
    const demandes: string[] = [];
    const st = await demarrerBureau(texte, (cle) => {
      demandes.push(cle);
      return new Promise((r) => (donner = r));
    });
    let lue = false;
    void st.lireCollectionEnFond(st.useInvoicesStore).then(() => (lue = true));
    void st.lireCollectionEnFond(st.useInvoicesStore);
    await attendreTour();
    expect([demandes, lue, st.collectionLue(st.useInvoicesStore)]).toEqual([[CLE], false, false]);
    donner(texte);
    await vi.waitFor(() => expect(lue).toBe(true));
    expect(JSON.stringify(st.useInvoicesStore.getState().items)).toBe(texte);
    expect(st.lectures).toEqual([]);
    expect(st.envoisDe()).toEqual([]);

    // The page's own change of a key whose text is still coming is kept.
    const st2 = await demarrerBureau(texte, () => new Promise((r) => (donner = r)));
    void st2.bureau.lireEnFond(CLE);
    void st2.bureau.setItem(CLE, '[]');
    donner(texte);
    await attendreTour();
    expect(st2.bureau.getItem(CLE)).toBe('[]');
  });

  it('a background read the core does not answer leaves the list to its first reader', async () => {
    const texte = JSON.stringify(factures);
    const st = await demarrerBureau(texte, () => Promise.reject(new Error('pas de réponse')));
    await st.lireCollectionEnFond(st.useInvoicesStore);
    expect(st.lectures).toEqual([CLE]);
    expect(JSON.stringify(st.useInvoicesStore.getState().items)).toBe(texte);
  });

  it('a backup taken before its first use holds it whole', async () => {
    const texte = JSON.stringify(factures);
    const st = await demarrerBureau(texte);
    expect(JSON.stringify(st.buildBackup().invoices)).toBe(texte);
    expect(st.envoisDe()).toEqual([]);
  });
});
