import { afterEach, describe, expect, it, vi } from 'vitest';
import { attendreTour, installerPont, StockageFactice, type PontFactice } from '../../test/support';
import { initialesDe, PROFIL_PAR_DEFAUT, type ProfileRecord } from './profil';

let s: StockageFactice;
let pont: PontFactice;

async function demarrer(donnees: Record<string, unknown>, secretAccepte = true) {
  vi.resetModules();
  s = new StockageFactice();
  for (const [k, v] of Object.entries(donnees)) s.donnees.set(k, typeof v === 'string' ? v : JSON.stringify(v));
  vi.stubGlobal('localStorage', s);
  pont = installerPont();
  pont.reponses.set('api_key_set', () => {
    if (!secretAccepte) throw 'Coffre indisponible.';
    return null;
  });
  const module = await import('./useProfilesStore');
  await attendreTour();
  return module;
}

const stocke = () => JSON.parse(s.donnees.get('calvorin.profiles') ?? 'null') as { current: string; all: ProfileRecord[] } | null;
const profil = (id: string, champs: Partial<ProfileRecord> = {}): ProfileRecord =>
  ({ ...PROFIL_PAR_DEFAUT, id, name: 'Profil ' + id, ...champs }) as ProfileRecord;

afterEach(() => vi.unstubAllGlobals());

describe('loading', () => {
  it('empty storage runs on the default profile and stores nothing', async () => {
    const { useProfilesStore } = await demarrer({});
    const { current, all } = useProfilesStore.getState();
    expect(current).toMatchObject({ id: 'default', name: 'Mon entreprise', initials: 'ME' });
    expect(all).toEqual([current]);
    expect(s.donnees.has('calvorin.profiles')).toBe(false);
  });

  it('a stored current that names no profile starts on the first', async () => {
    const { useProfilesStore } = await demarrer({ 'calvorin.profiles': { current: 'p-zzz', all: [profil('p-a'), profil('p-b')] } });
    expect(useProfilesStore.getState().current.id).toBe('p-a');
    expect(s.ecritures).toBe(0);
  });

  it('a profile without ir_release is written back once; the next start writes nothing', async () => {
    const { ir_release: _x, ...ancien } = profil('p-a');
    const premier = await demarrer({ 'calvorin.profiles': { current: 'p-a', all: [ancien, profil('p-b')] } });
    expect(premier.useProfilesStore.getState().current.ir_release).toBe(false);
    expect(s.ecritures).toBe(1);
    const ecrit = s.donnees.get('calvorin.profiles')!;
    expect(JSON.parse(ecrit).all[0].ir_release).toBe(false);

    await demarrer({ 'calvorin.profiles': ecrit });
    expect(s.ecritures).toBe(0);
  });

  it.each<[Partial<ProfileRecord>, string]>([
    [{ regime: 'auto-entrepreneur', cadence: 'annual' }, 'quarterly'],
    [{ regime: 'sasu', regime_fiscal: 'micro', cadence: 'annual' }, 'quarterly'],
    [{ regime: 'ei-bnc-reel', cadence: 'annual' }, 'annual'],
    [{ regime: 'auto-entrepreneur', regime_fiscal: 'reel_simplifie', cadence: 'annual' }, 'annual'],
    [{ regime: 'auto-entrepreneur', cadence: 'monthly' }, 'monthly'],
  ])('cadence of %j loads as %s', async (champs, cadence) => {
    const { useProfilesStore } = await demarrer({ 'calvorin.profiles': { current: 'p-a', all: [profil('p-a', champs)] } });
    expect(useProfilesStore.getState().current.cadence).toBe(cadence);
  });

  it('the old pdp_api_key is dropped at load', async () => {
    const { useProfilesStore } = await demarrer({ 'calvorin.profiles': { current: 'p-a', all: [profil('p-a', { pdp_api_key: 'vieux' })] } });
    expect('pdp_api_key' in useProfilesStore.getState().current).toBe(false);
    expect(stocke()!.all[0]).not.toHaveProperty('pdp_api_key');
  });

  it.each<[string, string]>([
    ['pas du json', 'JSON invalide'],
    ['{"current":"p-a","all":{}}', 'forme inattendue'],
    ['{"current":"p-a","all":[null]}', 'forme inattendue'],
    ['{"current":"x","all":[{"name":"A"}]}', 'forme inattendue'],
    ['{"current":5,"all":[{"id":5,"name":"A"}]}', 'forme inattendue'],
  ])('unreadable profiles %j are put aside and the default profile is used', async (brut, raison) => {
    const { useProfilesStore } = await demarrer({ 'calvorin.profiles': brut });
    expect(useProfilesStore.getState().current.id).toBe('default');
    const copies = Array.from(s.donnees.entries()).filter(([k]) => k.startsWith('calvorin.profiles.corrompu.'));
    expect(copies.map(([, v]) => v)).toEqual([brut]);
    expect(pont.journal.some((l) => l.source === 'stockage' && l.message.includes(raison))).toBe(true);
  });
});

describe('secrets of earlier versions', () => {
  const avecSecrets = () =>
    profil('p-a', {
      pdp_client_secret: 'cs',
      pdp_refresh_token: 'rt',
      smtp: { host: 'smtp.exemple.fr', port: 587, user: 'moi@exemple.fr', pass: 'mdp', pass_set: false, from: '', from_name: '', secure: false },
    });

  it('move to the secret store and leave the stored record once accepted', async () => {
    const { useProfilesStore } = await demarrer({ 'calvorin.profiles': { current: 'p-a', all: [avecSecrets()] } });
    const appels = pont.appels.filter((a) => a.cmd === 'api_key_set').map((a) => a.args);
    expect(appels).toEqual([
      { provider: 'pdp_client_secret:p-a', value: 'cs' },
      { provider: 'pdp_refresh_token:p-a', value: 'rt' },
      { provider: 'smtp:moi@exemple.fr', value: 'mdp' },
    ]);
    const texte = s.donnees.get('calvorin.profiles')!;
    expect(texte).not.toMatch(/"cs"|"rt"|"mdp"/);
    const p = useProfilesStore.getState().current;
    expect(p.pdp_client_secret).toBeUndefined();
    expect(p.smtp).toMatchObject({ pass: '', pass_set: true, user: 'moi@exemple.fr' });
  });

  it('stay where they are when the secret store refuses them', async () => {
    const { useProfilesStore } = await demarrer({ 'calvorin.profiles': { current: 'p-a', all: [avecSecrets()] } }, false);
    expect(stocke()!.all[0]).toMatchObject({ pdp_client_secret: 'cs', pdp_refresh_token: 'rt' });
    useProfilesStore.getState().update({ owner: 'Jeanne' });
    expect(stocke()!.all[0]).toMatchObject({ pdp_client_secret: 'cs', owner: 'Jeanne', smtp: { pass: 'mdp' } });
    expect(pont.journal.filter((l) => l.level === 'ERREUR').map((l) => l.message)).toContain('Coffre indisponible.');
  });
});

describe('actions', () => {
  it.each<[Partial<ProfileRecord>, string]>([
    [{ name: 'Atelier Bois Durand' }, 'AB'],
    [{ name: 'Atelier Bois Durand', initials: 'QQ' }, 'QQ'],
    [{ name: '' }, 'ME'],
    [{ owner: 'Jeanne' }, 'ME'],
  ])('update(%j) gives the initials %s', async (patch, initiales) => {
    const { useProfilesStore } = await demarrer({});
    useProfilesStore.getState().update(patch);
    const { current, all } = useProfilesStore.getState();
    expect(current.initials).toBe(initiales);
    expect(all).toEqual([current]);
    expect(stocke()).toEqual({ current: 'default', all: [current] });
  });

  it.each<[string | undefined, string]>([
    ['ei', 'Entreprise individuelle'],
    ['sasu', 'SASU'],
    ['other', 'Autre'],
    [undefined, 'Auto-entrepreneur · BNC'],
  ])('add with regime %s', async (regime, sousTitre) => {
    const { useProfilesStore } = await demarrer({});
    const p = useProfilesStore.getState().add({ name: 'Studio Lumière', regime, siret: null, bank: 'Banque Ouest' });
    expect(p.id).toMatch(/^p-[0-9a-z]{1,9}$/);
    expect(p).toMatchObject({ sub: sousTitre, initials: 'SL', siret: '', bank: 'Banque Ouest', regime: regime ?? 'auto-entrepreneur' });
    expect(useProfilesStore.getState().current).toBe(p);
    expect(stocke()).toEqual({ current: p.id, all: [PROFIL_PAR_DEFAUT, p] });
  });

  it('setCurrent ignores an unknown id; rename keeps the current profile', async () => {
    const { useProfilesStore } = await demarrer({ 'calvorin.profiles': { current: 'p-a', all: [profil('p-a'), profil('p-b')] } });
    useProfilesStore.getState().setCurrent('p-zzz');
    expect(s.ecritures).toBe(0);
    useProfilesStore.getState().setCurrent('p-b');
    expect(stocke()!.current).toBe('p-b');
    useProfilesStore.getState().rename('p-a', 'nouvelle ère');
    expect(useProfilesStore.getState().current.id).toBe('p-b');
    expect(useProfilesStore.getState().all[0]).toMatchObject({ name: 'nouvelle ère', initials: 'NÈ' });
  });

  it('setAll replaces the profiles', async () => {
    const { useProfilesStore } = await demarrer({});
    useProfilesStore.getState().setAll([profil('p-x'), profil('p-y')], 'p-y');
    expect(useProfilesStore.getState().current.id).toBe('p-y');
    useProfilesStore.getState().setAll([profil('p-x')], 'inconnu');
    expect(stocke()).toMatchObject({ current: 'p-x' });
  });
});

describe('removal and purge', () => {
  const donnees = () => ({
    'calvorin.profiles': { current: 'p-a', all: [profil('p-a'), profil('p-b')] },
    'calvorin.local_clients': [
      { id: 'c-1', profile_id: 'p-a' },
      { id: 'c-2', profile_id: 'p-a' },
      { id: 'c-3', profile_id: 'p-a' },
      { id: 'c-4', profile_id: 'p-b' },
    ],
    'calvorin.local_invoices': [
      { id: 'iv-1', profile_id: 'p-a' },
      { id: 'iv-2', profile_id: 'p-a' },
    ],
    'calvorin.proposals': [{ id: 'prop-1', profile_id: 'p-a' }],
    'calvorin.proposals.pending': 'prop-1',
    'calvorin.invoice_counters': { 'p-a:facture:2026': 4, 'p-a:avoir:2025': 1, 'p-b:facture:2026': 9 },
    'calvorin.quote_counters': { 'p-a:2026': 3 },
    'calvorin.expenses': '{illisible',
  });

  it('purges every record of the profile', async () => {
    const m = await demarrer(donnees());
    expect(m.compterEnregistrementsProfil('p-a')).toBe(6);
    expect(m.purgerProfil('p-a')).toBe(6);
    expect(JSON.parse(s.donnees.get('calvorin.local_clients')!)).toEqual([{ id: 'c-4', profile_id: 'p-b' }]);
    expect(JSON.parse(s.donnees.get('calvorin.local_invoices')!)).toEqual([]);
    expect(s.donnees.has('calvorin.proposals.pending')).toBe(false);
    expect(JSON.parse(s.donnees.get('calvorin.invoice_counters')!)).toEqual({ 'p-b:facture:2026': 9 });
    expect(JSON.parse(s.donnees.get('calvorin.quote_counters')!)).toEqual({ 'p-a:2026': 3 });
    expect(s.donnees.get('calvorin.expenses')).toBe('{illisible');
    expect(m.compterEnregistrementsProfil('p-a')).toBe(0);
  });

  it('removing the current profile makes the first remaining one current', async () => {
    const m = await demarrer(donnees());
    const rafraichi = vi.fn();
    m.enregistrerRafraichissementPurge(rafraichi);
    vi.spyOn(console, 'info').mockImplementation(() => {});
    m.useProfilesStore.getState().remove('p-a');
    expect(m.useProfilesStore.getState().current.id).toBe('p-b');
    expect(stocke()).toMatchObject({ current: 'p-b', all: [{ id: 'p-b' }] });
    await attendreTour();
    expect(rafraichi).toHaveBeenCalledWith('p-a');
  });

  it('refuses to remove the only profile or an unknown id', async () => {
    const m = await demarrer({ 'calvorin.profiles': { current: 'p-a', all: [profil('p-a')] }, 'calvorin.local_clients': [{ id: 'c', profile_id: 'p-a' }] });
    m.useProfilesStore.getState().remove('p-a');
    m.useProfilesStore.getState().remove('p-zzz');
    expect(m.useProfilesStore.getState().all).toHaveLength(1);
    expect(s.ecritures).toBe(0);
  });
});

it.each<[string, string]>([
  ['Mon entreprise', 'ME'],
  ['  atelier   bois durand ', 'AB'],
  ['Élodie', 'É'],
  ['', '??'],
  ['   ', '??'],
])('initialesDe(%j)', (nom, attendu) => {
  expect(initialesDe(nom)).toBe(attendu);
});
