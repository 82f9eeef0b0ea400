import { afterEach, describe, expect, it, vi } from 'vitest';
import { attendreTour, installerPont, StockageFactice } from '../../test/support';

let s: StockageFactice;

async function demarrer(donnees: Record<string, unknown> = {}) {
  vi.resetModules();
  s = new StockageFactice();
  for (const [k, v] of Object.entries(donnees)) s.donnees.set(k, typeof v === 'string' ? v : JSON.stringify(v));
  vi.stubGlobal('localStorage', s);
  const pont = installerPont();
  const stores = await import('../../domaine/stores');
  await attendreTour();
  return { ...stores, pont };
}

const lu = (cle: string) => JSON.parse(s.donnees.get(cle) ?? 'null');

afterEach(() => vi.unstubAllGlobals());

describe('collection conventions', () => {
  it('add replaces id, profile_id and created_at, puts the record first and rewrites the key', async () => {
    const { useExpensesStore } = await demarrer({ 'calvorin.expenses': [{ id: 'ex-old', profile_id: 'default', date: '2026-01-01', amount_ht: 5 }] });
    const r = useExpensesStore.getState().add({ id: 'ex-moi', profile_id: 'p-x', created_at: 'hier', date: '2026-02-01', amount_ht: 12 });
    expect(r.id).toMatch(/^ex-[0-9a-z]{1,9}$/);
    expect(r.id).not.toBe('ex-moi');
    expect(r.profile_id).toBe('default');
    expect(r.created_at).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect(lu('calvorin.expenses').map((e: { id: string }) => e.id)).toEqual([r.id, 'ex-old']);
  });

  it('quotes and invoices get no creation time; update merges, remove drops, an unknown id changes nothing', async () => {
    const { useQuotesStore } = await demarrer();
    const q = useQuotesStore.getState().add({ subject: 'Site' });
    expect(q.id).toMatch(/^q-/);
    expect('created_at' in q).toBe(false);
    const ecrites = s.ecritures;
    useQuotesStore.getState().update('q-inconnu', { subject: 'x' });
    useQuotesStore.getState().remove('q-inconnu');
    expect(s.ecritures).toBe(ecrites);
    useQuotesStore.getState().update(q.id, { status: 'sent' });
    expect(lu('calvorin.local_quotes')).toEqual([{ ...q, status: 'sent' }]);
    useQuotesStore.getState().remove(q.id);
    expect(lu('calvorin.local_quotes')).toEqual([]);
  });

  it('memory keeps a change whose write failed, and the user is told', async () => {
    const { useRevenueStore } = await demarrer();
    s.erreurEcriture = new DOMException('plein', 'QuotaExceededError');
    useRevenueStore.getState().add({ activity_id: 'a', month: '2026-03', amount: 100 });
    expect(useRevenueStore.getState().items).toHaveLength(1);
    expect(s.donnees.has('calvorin.local_revenue')).toBe(false);
    const { useToastStore } = await import('../notices/toast');
    expect(useToastStore.getState().items.map((n) => n.message)[0]).toMatch(/^Espace de stockage plein/);
  });

  it('an unreadable collection is put aside and the store starts empty', async () => {
    const { useInvoicesStore } = await demarrer({ 'calvorin.local_invoices': '{"pas":"une liste"}' });
    expect(useInvoicesStore.getState().items).toEqual([]);
    expect([...s.donnees.keys()].some((k) => k.startsWith('calvorin.local_invoices.corrompu.'))).toBe(true);
  });

  it('entries that are not records are put aside with the whole value, and the records are kept', async () => {
    const brut = JSON.stringify(['ancienne facture', { id: 'f-1', profile_id: 'p-a', number: 'F-2026-0001' }]);
    const { useInvoicesStore } = await demarrer({ 'calvorin.local_invoices': brut });
    expect(useInvoicesStore.getState().items.map((f) => f.id)).toEqual(['f-1']);
    const copies = [...s.donnees.entries()].filter(([k]) => k.startsWith('calvorin.local_invoices.corrompu.'));
    expect(copies.map(([, v]) => v)).toEqual([brut]);
    expect((lu('calvorin.local_invoices') as { id: string }[]).map((f) => f.id)).toEqual(['f-1']);
  });

  it('records stored without a profile link leave with the profile they were shown under', async () => {
    const { useProfilesStore, useQuotesStore } = await demarrer({
      'calvorin.profiles': { current: 'p-a', all: [{ id: 'p-a', name: 'A', ir_release: false }, { id: 'p-b', name: 'B', ir_release: false }] },
      'calvorin.local_quotes': [{ id: 'q-1' }, { id: 'q-2', profile_id: 'p-b' }],
    });
    expect(useQuotesStore.getState().items.find((q) => q.id === 'q-1')?.profile_id).toBe('p-a');
    useProfilesStore.getState().remove('p-a');
    await attendreTour();
    expect((lu('calvorin.local_quotes') as { id: string }[]).map((q) => q.id)).toEqual(['q-2']);
  });

  it('a removed profile’s records leave every store', async () => {
    const { useProfilesStore, useQuotesStore, useActivitiesStore } = await demarrer({
      'calvorin.profiles': { current: 'p-a', all: [{ id: 'p-a', name: 'A', ir_release: false }, { id: 'p-b', name: 'B', ir_release: false }] },
      'calvorin.local_quotes': [{ id: 'q-1', profile_id: 'p-b' }, { id: 'q-2', profile_id: 'p-a' }],
    });
    useProfilesStore.getState().remove('p-b');
    await attendreTour();
    expect(useQuotesStore.getState().items.map((q) => q.id)).toEqual(['q-2']);
    expect(useActivitiesStore.getState().items.every((a) => a.profile_id !== 'p-b')).toBe(true);
  });
});

describe('store exceptions', () => {
  it('revenue totals cover the current profile only', async () => {
    const r = (profile_id: string, month: string, amount: number, activity_id = 'a1') => ({ id: 'r-' + month + profile_id, profile_id, month, amount, activity_id });
    const { useRevenueStore } = await demarrer({
      'calvorin.local_revenue': [r('default', '2026-01', 100), r('default', '2026-03', 50, 'a2'), r('default', '2026-04', 10), r('autre', '2026-01', 999), r('default', '2025-12', 7)],
    });
    const st = useRevenueStore.getState();
    expect([st.yearTotal(2026), st.quarterTotal(2026, 1), st.quarterTotal(2026, 2), st.monthTotal(2026, 0), st.monthTotal(2026, 5)]).toEqual([160, 150, 10, 100, 0]);
    expect(st.monthlyByActivity()).toEqual({ a1: { '2026-01': 100, '2026-04': 10, '2025-12': 7 }, a2: { '2026-03': 50 } });
  });

  it('declare replaces the same period of the current profile; markPaid and byPeriod', async () => {
    const { useDeclarationsStore } = await demarrer({
      'calvorin.declarations': [{ id: 'd-1', profile_id: 'default', period_key: 'quarterly:2026-T1' }, { id: 'd-2', profile_id: 'autre', period_key: 'quarterly:2026-T1' }],
    });
    const d = useDeclarationsStore.getState().declare({ period_key: 'quarterly:2026-T1', ca_declared: 1000, amount_due: 256 });
    expect(d.declared_at).toMatch(/T/);
    expect(useDeclarationsStore.getState().items.map((x) => x.id)).toEqual([d.id, 'd-2']);
    useDeclarationsStore.getState().markPaid(d.id);
    expect(useDeclarationsStore.getState().byPeriod('quarterly:2026-T1')?.paid_at).toMatch(/T/);
  });

  it('employees start with no absence; absences are added and removed', async () => {
    const { useEmployeesStore } = await demarrer();
    const donne = { first_name: 'Léa', id: 'emp-x', profile_id: 'autre', created_at: 'hier', cp_taken: 4, absences: [{ id: 'abs-1', type: 'rtt', start: '2026-01-01', end: '2026-01-01' }] };
    const e = useEmployeesStore.getState().add(donne as never);
    expect(e).toMatchObject({ first_name: 'Léa', absences: [], cp_taken: 0, profile_id: 'default' });
    expect(e.id).toMatch(/^emp-[0-9a-z]{1,9}$/);
    expect(e.created_at).toMatch(/T/);
    const a = useEmployeesStore.getState().addAbsence(e.id, { type: 'rtt', start: '2026-02-01', end: '2026-02-01' })!;
    const b = useEmployeesStore.getState().addAbsence(e.id, { type: 'maladie', start: '2026-02-01', end: '2026-02-03' })!;
    expect(a.id).toMatch(/^abs-[0-9a-z]{1,7}$/);
    expect(lu('calvorin.employees')[0].absences.map((x: { id: string }) => x.id)).toEqual([a.id, b.id]);
    useEmployeesStore.getState().removeAbsence(e.id, b.id);
    useEmployeesStore.getState().removeAbsence(e.id, a.id);
    expect(lu('calvorin.employees')[0].absences).toEqual([]);
  });

  it('articles take the next AR reference unless one is given', async () => {
    const { useArticlesStore } = await demarrer({ 'calvorin.articles': [{ id: 'art-1', profile_id: 'default', ref: 'AR0004', archived: true }] });
    expect(useArticlesStore.getState().add({ label: 'x' }).ref).toBe('AR0005');
    expect(useArticlesStore.getState().add({ label: 'y', ref: 'MAISON' }).ref).toBe('MAISON');
    expect(useArticlesStore.getState().forCurrentProfile().map((a) => a.ref)).toEqual(['MAISON', 'AR0005']);
  });

  it('a 31st download pushes the oldest out', async () => {
    const { useDownloadsStore } = await demarrer();
    for (let i = 0; i < 31; i++) useDownloadsStore.getState().add('f' + i + '.pdf', 2048 + i, 'application/pdf', '/tmp/f' + i);
    const liste = lu('calvorin.downloads');
    expect(liste).toHaveLength(30);
    expect(liste[0]).toMatchObject({ filename: 'f30.pdf', size_kb: 2, mime: 'application/pdf', full_path: '/tmp/f30' });
    expect(liste.at(-1).filename).toBe('f1.pdf');
    expect(liste[0].id).toMatch(/^dl-[0-9a-z]{1,7}$/);
  });

  it('custom document categories are trimmed and unique without regard to case', async () => {
    const { useDocumentsStore } = await demarrer({ 'calvorin.documents': [{ id: 'doc-1', profile_id: 'default', category: 'Banque' }] });
    const st = () => useDocumentsStore.getState();
    st().addCategory('  Banque ');
    st().addCategory('BANQUE');
    st().addCategory('autre');
    st().addCategory('   ');
    expect(lu('calvorin.documents.customCategories')).toEqual(['Banque']);
    st().removeCategory('Banque');
    expect(lu('calvorin.documents')[0].category).toBe('autre');
  });

  it('the pending proposal is the bare id, consumed once', async () => {
    const { useProposalsStore } = await demarrer();
    const p = useProposalsStore.getState().saveFromAgent({ client: 'Acme' });
    expect(p).toMatchObject({ title: 'Proposition sans titre', client: 'Acme', status: 'brouillon' });
    expect(s.donnees.get('calvorin.proposals.pending')).toBe(p.id);
    expect(useProposalsStore.getState().consumePending()?.id).toBe(p.id);
    expect(useProposalsStore.getState().consumePending()).toBeUndefined();
  });

  it.each<[string | null, { frappe: boolean; pastille: boolean }]>([
    [null, { frappe: true, pastille: true }],
    ['{"frappe":0}', { frappe: true, pastille: true }],
    ['{"frappe":false}', { frappe: false, pastille: true }],
    ['pas du json', { frappe: true, pastille: true }],
  ])('spelling options read %j', async (brut, attendu) => {
    const { useOrthographeStore } = await demarrer(brut === null ? {} : { 'calvorin.orthographe': brut });
    const { frappe, pastille } = useOrthographeStore.getState();
    expect({ frappe, pastille }).toEqual(attendu);
  });

  it('e-invoicing state parts of the wrong type read empty', async () => {
    const { usePaStatutsStore } = await demarrer({ 'calvorin.pa_statuts': { factures: [], curseurs: { a: 1 }, file: {} } });
    const { factures, curseurs, releves, file } = usePaStatutsStore.getState();
    expect({ factures, curseurs, releves, file }).toEqual({ factures: {}, curseurs: { a: 1 }, releves: {}, file: [] });
  });

  it('AI providers: openai first, claude when alone, loaded even on failure', async () => {
    const { useAiProvidersStore, pont } = await demarrer();
    pont.reponses.set('api_key_list', () => [{ provider: 'claude' }, { provider: 'smtp:moi' }]);
    await useAiProvidersStore.getState().refresh();
    expect(useAiProvidersStore.getState()).toMatchObject({ available: ['claude'], provider: 'claude', loaded: true });
    pont.reponses.set('api_key_list', () => ['claude', 'openai']);
    await useAiProvidersStore.getState().refresh();
    expect(useAiProvidersStore.getState().provider).toBe('openai');
    pont.reponses.set('api_key_list', () => {
      throw 'Base indisponible.';
    });
    useAiProvidersStore.setState({ loaded: false });
    await useAiProvidersStore.getState().refresh();
    expect(useAiProvidersStore.getState()).toMatchObject({ loaded: true, provider: 'openai' });
  });

  it('editor tabs are per profile and closed tabs leave storage', async () => {
    const { useEditorTabsStore, useProfilesStore, fermerOnglet } = await demarrer({
      'calvorin.profiles': { current: 'p-a', all: [{ id: 'p-a', name: 'A', ir_release: false }, { id: 'p-b', name: 'B', ir_release: false }] },
      'calvorin.onglet.p-a.factures': '/factures/edition/iv-1',
      'calvorin.onglet.p-b.devis': '/devis/nouveau',
    });
    expect(useEditorTabsStore.getState()).toMatchObject({ devis: null, factures: '/factures/edition/iv-1' });
    useProfilesStore.getState().setCurrent('p-b');
    expect(useEditorTabsStore.getState()).toMatchObject({ devis: '/devis/nouveau', factures: null });
    fermerOnglet('devis');
    expect(s.donnees.has('calvorin.onglet.p-b.devis')).toBe(false);
  });
});

describe('theme', () => {
  function systeme(sombre: boolean) {
    const ecouteurs: (() => void)[] = [];
    const requete = { matches: sombre, addEventListener: (_t: string, f: () => void) => ecouteurs.push(f) };
    const racine = { attrs: {} as Record<string, string>, setAttribute(k: string, v: string) { this.attrs[k] = v; } };
    vi.stubGlobal('window', { ...(globalThis.window ?? {}), matchMedia: () => requete });
    vi.stubGlobal('document', { documentElement: racine });
    return {
      racine,
      basculer: (v: boolean) => {
        requete.matches = v;
        ecouteurs.forEach((f) => f());
      },
    };
  }

  it('starts dark without a stored value; auto follows the system only while chosen', async () => {
    const { useThemeStore } = await demarrer();
    const sys = systeme(true);
    useThemeStore.getState().init();
    expect(useThemeStore.getState()).toMatchObject({ mode: 'dark', effective: 'dark' });
    expect(sys.racine.attrs['data-theme']).toBe('dark');
    useThemeStore.getState().setMode('auto');
    expect(s.donnees.get('calvorin.theme')).toBe('auto');
    sys.basculer(false);
    expect(useThemeStore.getState().effective).toBe('light');
    expect(sys.racine.attrs['data-theme']).toBe('light');
    useThemeStore.getState().setMode('dark');
    sys.basculer(true);
    sys.basculer(false);
    expect(sys.racine.attrs['data-theme']).toBe('dark');
  });

  it('a stored value other than the three modes is applied unchanged', async () => {
    const { useThemeStore } = await demarrer({ 'calvorin.theme': 'sepia' });
    const sys = systeme(true);
    useThemeStore.getState().init();
    expect(useThemeStore.getState()).toMatchObject({ mode: 'sepia', effective: 'sepia' });
    expect(sys.racine.attrs['data-theme']).toBe('sepia');
  });
});
