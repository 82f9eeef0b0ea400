import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { definirStockage, reinitialiserEtatStockage } from '../core/storage/stockage';
import { StockageFactice } from '../test/support';
import { useActivitiesStore, useOnboardingStore, useProfilesStore } from '../domaine/stores';
import { chargerProfils } from '../core/profiles/useProfilesStore';
import { StockageBureau } from '../core/storage/bureau';
import { chargerActivites, graineActivite } from '../domaine/gestion/useActivitiesStore';
import { restaurationInterrompue } from './interrompue';
import type { ProfileRecord } from '../core/profiles/profil';
import {
  analyserSauvegarde,
  applyBackup,
  buildBackup,
  fusionnerCompteurs,
  marquesDesSecrets,
  nomExport,
  oublierApplication,
  resumeDonneesActuelles,
} from './instantane';
import {
  demarrerSauvegardeAuto,
  oublierDemarrage,
  restaurerSauvegarde,
  sauvegardeAutomatique,
} from './automatique';
import { CLES_DEMO, chargerDemo, dechargerDemo, motReinitialisationValide, effacerToutLeStockage } from './demo';
import { formaterDateHeure, formaterTaille } from './format';

// A storage that refuses its n-th write (counted from the moment it is armed).
class StockageCapricieux extends StockageFactice {
  refus = 0;
  compte = 0;
  override setItem(cle: string, valeur: string): void {
    this.compte += 1;
    if (this.refus > 0 && this.compte === this.refus) throw new DOMException('plein', 'QuotaExceededError');
    super.setItem(cle, valeur);
  }
}

let s: StockageCapricieux;
const mettre = (cle: string, v: unknown) => s.donnees.set(cle, typeof v === 'string' ? v : JSON.stringify(v));
const lu = (cle: string) => JSON.parse(s.donnees.get(cle) ?? 'null');

// The core as the page sees it: commands answered from a table.
type Reponse = (args: Record<string, unknown>) => unknown;
let appels: [string, Record<string, unknown>][];
function coeur(reponses: Record<string, Reponse>) {
  appels = [];
  vi.stubGlobal('window', {
    __CALVORIN__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        appels.push([cmd, args]);
        const r = reponses[cmd];
        if (!r) return null;
        return r(args);
      },
      listen: () => () => {},
    },
  });
}

const profil = (id: string, extra: Record<string, unknown> = {}) =>
  ({ id, name: 'Profil ' + id, regime: 'auto-entrepreneur', ...extra }) as unknown as ProfileRecord;

const instantane = (extra: Record<string, unknown> = {}) =>
  JSON.stringify({
    version: 4,
    app: 'calvorin',
    profiles: { current: 'p1', all: [profil('p1')] },
    quotes: [],
    clients: [],
    revenue: [],
    declarations: [],
    ...extra,
  });

beforeEach(() => {
  s = new StockageCapricieux();
  definirStockage(s);
  reinitialiserEtatStockage();
  oublierApplication();
  useProfilesStore.setState({ current: profil('default'), all: [profil('default')] });
  useOnboardingStore.setState({ needed: false });
});
afterEach(() => {
  definirStockage(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('analyse of a snapshot', () => {
  const sans = (cle: string) => {
    const v = JSON.parse(instantane()) as Record<string, unknown>;
    delete v[cle];
    return JSON.stringify(v);
  };
  it.each<[string, string, string]>([
    ['not JSON', '{', "Ce fichier n'est pas un JSON lisible : ce n'est pas une sauvegarde Calvorin."],
    ['a list', '[]', "Ce fichier n'est pas une sauvegarde Calvorin."],
    ['null', 'null', "Ce fichier n'est pas une sauvegarde Calvorin."],
    ['another app', instantane({ app: 'autre' }), "Ce fichier n'est pas une sauvegarde Calvorin."],
    ['no version', instantane({ version: '4' }), 'Sauvegarde sans numéro de version : fichier incomplet.'],
    ['a later version', instantane({ version: 5 }), 'Ce fichier a été exporté avec une version plus récente (5). Mettez à jour Calvorin.'],
    ['no profile', instantane({ profiles: { all: [] } }), "La sauvegarde ne contient aucun profil : fichier incomplet, rien n'a été importé."],
    ['a profile with an empty id', instantane({ profiles: { all: [profil('')] } }), "Un profil de la sauvegarde est incomplet ou illisible : rien n'a été importé."],
    ['a profile without regime', instantane({ profiles: { all: [{ id: 'p', name: 'x' }] } }), "Un profil de la sauvegarde est incomplet ou illisible : rien n'a été importé."],
    ['no clients', sans('clients'), "La sauvegarde ne contient pas de clients : fichier tronqué, rien n'a été importé."],
    ['revenue not a list', instantane({ revenue: {} }), "Contenu « revenus » illisible : rien n'a été importé."],
    ['an asset with a numeric id', instantane({ assets: [{ id: 3 }] }), "Un élément « immobilisations » est illisible : rien n'a été importé."],
    ['counters as a list', instantane({ invoice_counters: [] }), "Compteurs de numérotation illisibles : rien n'a été importé."],
    ['categories as text', instantane({ document_categories: 'x' }), "Catégories de documents illisibles : rien n'a été importé."],
  ])('refuses %s', (_cas, texte, erreur) => {
    expect(analyserSauvegarde(texte)).toEqual({ ok: false, error: erreur });
  });

  it.each<[string, string, Record<string, number>]>([
    ['version 1 with the five required sections', instantane({ version: 1 }), { profiles: 1, quotes: 0, clients: 0, revenue: 0, declarations: 0 }],
    ['version 4.0, no invoices, a regime_fiscal only', instantane({ version: 4.0, profiles: { all: [{ id: 'p', name: '', regime_fiscal: 'micro' }] }, assets: [{ id: '' }] }),
      { profiles: 1, quotes: 0, clients: 0, revenue: 0, declarations: 0, assets: 1 }],
    ['version 0 and a negative one', instantane({ version: -2, invoices: [{ id: 'f' }, { id: 'g' }] }), { profiles: 1, quotes: 0, invoices: 2, clients: 0, revenue: 0, declarations: 0 }],
  ])('accepts %s', (_cas, texte, comptes) => {
    const a = analyserSauvegarde(texte);
    expect(a.ok).toBe(true);
    if (a.ok) expect(a.counts).toEqual(comptes);
  });

  it('names the profiles, an empty name as "(sans nom)"', () => {
    const a = analyserSauvegarde(instantane({ exported_at: '2026-03-14T08:15:27.043Z', profiles: { all: [profil('a'), { ...profil('b'), name: '' }] } }));
    expect(a).toMatchObject({ ok: true, exported_at: '2026-03-14T08:15:27.043Z', profils: ['Profil a', '(sans nom)'] });
  });
});

// The secret store of this computer: what api_key_set stores, api_key_list names.
function coeurSecrets(noms: string[], autres: Record<string, Reponse> = {}) {
  const stockes = new Set(noms);
  coeur({
    api_key_set: (a) => {
      stockes.add(String(a.provider));
      return null;
    },
    api_key_list: () => [...stockes],
    ...autres,
  });
}

// The desktop's storage over `coeurTient`, what the core holds.
function bureauSur(coeurTient: Map<string, string>): StockageBureau {
  const envoi = (cle: string, valeur: () => string | null) => {
    const v = valeur();
    if (v === null) coeurTient.delete(cle);
    else coeurTient.set(cle, v);
    return Promise.resolve();
  };
  return new StockageBureau([...coeurTient.entries()], envoi, () => {});
}

describe('apply', () => {
  it('strips every secret, hands those of a new profile to the secret store, keeps a local profile\'s own', async () => {
    coeurSecrets(['smtp:moi@x.fr']);
    useProfilesStore.setState({
      current: profil('local'),
      all: [profil('local', { smtp: { user: 'moi@x.fr', pass: '', pass_set: true } }), profil('parti')],
    });
    const fichier = instantane({
      profiles: {
        current: 'absent',
        all: [
          profil('local', { pdp_refresh_token: 'rt-fichier-local', smtp: { user: 'moi@x.fr', pass: 'mdp-fichier' } }),
          profil('neuf', { pdp_refresh_token: 'rt-neuf', pdp_client_secret: 'cs-neuf', pdp_api_key: 'k', smtp: { user: 'neuf@x.fr', pass: 'mdp-neuf' } }),
        ],
      },
    });
    const r = await applyBackup(fichier);
    expect(r).toMatchObject({ ok: true, counts: { profiles: 2, quotes: 0, invoices: 0 } });
    const stocke = s.donnees.get('calvorin.profiles') ?? '';
    for (const secret of ['rt-fichier-local', 'mdp-fichier', 'rt-neuf', 'cs-neuf', 'mdp-neuf', 'pdp_api_key']) expect(stocke).not.toContain(secret);
    const profils = lu('calvorin.profiles');
    expect(profils.current).toBe('local');
    expect(profils.all.map((p: { id: string }) => p.id)).toEqual(['local', 'neuf']);
    expect(profils.all[0].smtp).toEqual({ user: 'moi@x.fr', pass: '', pass_set: true });
    expect(profils.all[1].smtp).toEqual({ user: 'neuf@x.fr', pass: '', pass_set: true });
    const secrets = appels.filter(([c]) => c === 'api_key_set').map(([, a]) => [a.provider, a.value]);
    expect(secrets).toEqual([
      ['pdp_refresh_token:neuf', 'rt-neuf'],
      ['pdp_client_secret:neuf', 'cs-neuf'],
      ['smtp:neuf@x.fr', 'mdp-neuf'],
    ]);
  });

  it('writes the sections present, leaves the others, and never lowers a counter', async () => {
    mettre('calvorin.expenses', [{ id: 'ex-local' }]);
    mettre('calvorin.invoice_counters', { 'p1:facture:2026': 12, 'p1:avoir:2026': 4 });
    const r = await applyBackup(
      instantane({
        quotes: [{ id: 'q1' }],
        invoice_counters: { 'p1:facture:2026': 7, 'p2:facture:2026': 3, a: -1, b: 2.5, c: 1_000_000, d: '9' },
        document_categories: ['Contrats'],
      }),
    );
    expect(r).toMatchObject({ ok: true, counts: { quotes: 1, expenses: 0 } });
    expect(lu('calvorin.local_quotes')).toEqual([{ id: 'q1' }]);
    expect(lu('calvorin.expenses')).toEqual([{ id: 'ex-local' }]);
    expect(lu('calvorin.invoice_counters')).toEqual({ 'p1:facture:2026': 12, 'p1:avoir:2026': 4, 'p2:facture:2026': 3 });
    expect(lu('calvorin.documents.customCategories')).toEqual(['Contrats']);
    expect(fusionnerCompteurs({}, { x: 0, y: 999_999 })).toEqual({ x: 0, y: 999_999 });
  });

  it('throws when storage refuses a write, and refuses during the demo', async () => {
    s.compte = 0;
    s.refus = 2;
    await expect(applyBackup(instantane({ quotes: [{ id: 'q1' }] }))).rejects.toThrow(/refusé une écriture/);
    mettre('calvorin.demo_active', '1');
    await expect(applyBackup(instantane())).resolves.toEqual({
      ok: false,
      error: "Le jeu de démo est actif. Déchargez-le (Paramètres → Sauvegarde & données) avant d'importer une sauvegarde.",
    });
  });

  it('marks a password or a platform connection as set only when this computer\'s secret store holds it', async () => {
    const smtp = { host: 'smtp.x.fr', user: 'moi@x.fr', pass: '', pass_set: true };
    const p = profil('p1', { smtp, pdp_connected_at: '2026-01-02T10:00:00.000Z', pdp_can_receive: true, pdp_client_id: 'cid' });
    {
      const cas: [string[], boolean, boolean][] = [
        [[], false, false],
        [['smtp:moi@x.fr'], true, false],
        [['smtp:autre@x.fr', 'pdp_refresh_token:p2'], false, false],
        [['pdp_refresh_token:p1'], false, true],
        [['pdp_client_secret:p1', 'smtp:moi@x.fr'], true, true],
      ];
      for (const [noms, motDePasse, connecte] of cas) {
        const [q] = marquesDesSecrets([p], new Set(noms));
        expect((q.smtp as { pass_set: boolean }).pass_set, noms.join()).toBe(motDePasse);
        expect(q.pdp_connected_at !== undefined && q.pdp_can_receive === true, noms.join()).toBe(connecte);
        expect(q.pdp_client_id).toBe('cid');
      }
    }
    // A file from another computer restored here, where the store is empty.
    coeurSecrets([]);
    expect((await applyBackup(instantane({ profiles: { current: 'p1', all: [p] } }))).ok).toBe(true);
    const stocke = lu('calvorin.profiles').all[0];
    expect(stocke.smtp).toEqual({ ...smtp, pass_set: false });
    expect(stocke.pdp_connected_at).toBeUndefined();
  });

  // A fresh install ("default", its seed in memory) restoring a file of
  // another profile, in a browser and on the desktop (one call to the core).
  it.each(['navigateur', 'bureau'])('keeps the file\'s activities: nothing held in memory is written over a restored key (%s)', async (ou) => {
    const coeurTient = new Map<string, string>();
    const groupes: unknown[] = [];
    coeurSecrets([], {
      sauvegarde_appliquer: (a) => {
        const ecritures = a.ecritures as { cle: string; valeur: string | null }[];
        groupes.push(ecritures.map((e) => e.cle));
        for (const { cle, valeur } of ecritures) {
          if (valeur === null) coeurTient.delete(cle);
          else coeurTient.set(cle, valeur);
        }
        return null;
      },
    });
    if (ou === 'bureau') definirStockage(bureauSur(coeurTient));
    const stocke = (cle: string) => (ou === 'bureau' ? coeurTient.get(cle) : s.donnees.get(cle));
    useActivitiesStore.setState({ items: [graineActivite('default')] });
    const activites = [
      { id: 'a-conseil', profile_id: 'p-atelier', name: 'Conseil', kind: 'service', color: 'x', archived: false },
      { id: 'a-boutique', profile_id: 'p-atelier', name: 'Boutique', kind: 'ecommerce', color: 'y', archived: false },
    ];
    const revenus = [{ id: 'r-1', profile_id: 'p-atelier', activity_id: 'a-boutique', amount: 120 }];
    const fichier = instantane({ profiles: { current: 'p-atelier', all: [profil('p-atelier')] }, activities: activites, revenue: revenus });

    const etapes: string[] = [];
    expect((await applyBackup(fichier, { progression: (e) => etapes.push(e) })).ok).toBe(true);
    expect(etapes).toEqual(['Vérification du fichier…', 'Préparation des données…', expect.stringMatching(/^Enregistrement des données \(\d+ Ko\)…$/)]);
    // What the root does when the current profile changes, and any later change.
    useProfilesStore.setState({ current: profil('p-atelier'), all: [profil('p-atelier')] });
    useActivitiesStore.getState().ensureSeedForCurrent();
    useActivitiesStore.getState().add({ name: 'Écrite de mémoire' });

    expect(JSON.parse(stocke('calvorin.activities') ?? 'null')).toEqual(activites);
    expect(JSON.parse(stocke('calvorin.local_revenue') ?? 'null')).toEqual(revenus);
    // Read again at the next start: the file's profile and its own activities, no seed.
    expect(chargerProfils().current.id).toBe('p-atelier');
    useProfilesStore.setState(chargerProfils());
    expect(chargerActivites()).toEqual(activites);
    if (ou === 'bureau') {
      expect(groupes).toHaveLength(1);
      expect(groupes[0]).toEqual(expect.arrayContaining(['calvorin.profiles', 'calvorin.activities', 'calvorin.local_revenue']));
      expect(stocke('calvorin.restauration_en_cours')).toBeUndefined();
    }
  });

  it('a restore the core refuses changes nothing, here or there, and the stores write again', async () => {
    const coeurTient = new Map<string, string>([['calvorin.local_quotes', '[{"id":"q-avant"}]']]);
    coeurSecrets([], { sauvegarde_appliquer: () => Promise.reject('Aucun espace disponible sur le disque.') });
    const bureau = bureauSur(coeurTient);
    definirStockage(bureau);
    await expect(applyBackup(instantane({ quotes: [{ id: 'q-fichier' }] }))).rejects.toThrow('Aucun espace disponible sur le disque.');
    expect(bureau.getItem('calvorin.local_quotes')).toBe('[{"id":"q-avant"}]');
    useActivitiesStore.getState().add({ name: 'Après' });
    await bureau.ecrituresTerminees();
    expect(JSON.parse(coeurTient.get('calvorin.activities') ?? '[]').some((a: { name: string }) => a.name === 'Après')).toBe(true);
    await bureau.ecrituresTerminees();
    expect(coeurTient.has('calvorin.restauration_en_cours')).toBe(false);
  });

  it('a restore cut short before the core stored it is told at the next start, with its safety copy', async () => {
    let finir: (v: unknown) => void = () => {};
    const coeurTient = new Map<string, string>();
    coeurSecrets([], { sauvegarde_appliquer: () => new Promise((r) => (finir = r)) });
    definirStockage(bureauSur(coeurTient));
    void applyBackup(instantane(), { copieSecurite: '/d/calvorin-avant-restauration-2026-03-14-091527.json' });
    await vi.waitFor(() => expect(appels.some(([c]) => c === 'sauvegarde_appliquer')).toBe(true));
    // The page closes here: the next one starts from what the core holds.
    reinitialiserEtatStockage();
    definirStockage(bureauSur(coeurTient));
    expect(restaurationInterrompue()).toBe(
      "La dernière restauration a été interrompue avant d'être enregistrée : vos données sont restées celles d'avant. " +
        'La copie de sécurité prise juste avant est « calvorin-avant-restauration-2026-03-14-091527.json », dans /d. ' +
        'Relancez la restauration depuis Paramètres → Sauvegarde & données.',
    );
    expect(restaurationInterrompue()).toBeNull();
    finir(null);
  });

  it('builds a snapshot that reads back with the same counts', async () => {
    mettre('calvorin.invoice_counters', { 'p1:facture:2026': 2 });
    useProfilesStore.setState({ current: profil('p1'), all: [profil('p1', { pdp_client_secret: 'x', smtp: { pass: 'y' } })] });
    const b = buildBackup() as Record<string, unknown>;
    expect(Object.keys(b).slice(0, 4)).toEqual(['version', 'exported_at', 'app', 'profiles']);
    expect(JSON.stringify(b.profiles)).not.toMatch(/"x"|"y"/);
    const a = analyserSauvegarde(JSON.stringify(b));
    expect(a.ok && a.counts.profiles).toBe(1);
    expect(resumeDonneesActuelles().profiles).toBe(1);
  });
});

describe('export name', () => {
  it.each<[unknown, string]>([
    ['Mon entreprise', 'calvorin-mon-entreprise-2026-03-14.json'],
    ['Atelier été 2026', 'calvorin-atelier-t-2026-2026-03-14.json'],
    ['!!!', 'calvorin--2026-03-14.json'],
    ['', 'calvorin-profil-2026-03-14.json'],
    [undefined, 'calvorin-profil-2026-03-14.json'],
  ])('%s', (nom, attendu) => {
    expect(nomExport({ profiles: { current: 'p', all: [{ id: 'p', name: nom }] } }, '2026-03-14')).toBe(attendu);
  });
});

describe('formats', () => {
  it.each<[number, string]>([[900, '1 Ko'], [10_240, '10 Ko'], [1_572_864, '1,5 Mo']])('%d bytes', (n, t) => {
    expect(formaterTaille(n)).toBe(t);
  });
  it('date and time', () => {
    expect(formaterDateHeure('')).toBe('—');
    expect(formaterDateHeure('pas une date')).toBe('—');
    expect(formaterDateHeure(new Date(2026, 2, 14, 9, 15).toISOString())).toBe('14 mars 2026 à 09:15');
  });
});

describe('automatic backups', () => {
  const HEURE = 3_600_000;
  function coeurSauvegarde(reglages: Record<string, string>) {
    const ecrits: unknown[] = [];
    coeur({
      settings_get: (a) => reglages[a.key as string] ?? null,
      settings_set: (a) => {
        reglages[a.key as string] = a.value as string;
        return null;
      },
      sauvegarde_dossier_defaut: () => '/maison/Documents/Calvorin/Sauvegardes',
      sauvegarde_ecrire: (a) => {
        ecrits.push(a);
        return { chemin: '/d/calvorin-2026-03-14.json', dossier: '/d', taille: 10, supprimees: [] };
      },
    });
    return ecrits;
  }

  it.each<[string, Record<string, string>, boolean]>([
    ['no backup yet', {}, true],
    ['23 h 59 ago', { 'sauvegarde.derniere': new Date(Date.now() - 24 * HEURE + 60_000).toISOString() }, false],
    ['24 h ago', { 'sauvegarde.derniere': new Date(Date.now() - 24 * HEURE).toISOString() }, true],
    ['an unreadable time', { 'sauvegarde.derniere': 'hier' }, true],
    ['a time in the future', { 'sauvegarde.derniere': new Date(Date.now() + HEURE).toISOString() }, false],
    ['switched off', { 'sauvegarde.auto_active': '0' }, false],
    ['"false" counts as on', { 'sauvegarde.auto_active': 'false' }, true],
  ])('%s', async (_cas, reglages, ecrit) => {
    const ecrits = coeurSauvegarde(reglages);
    await sauvegardeAutomatique();
    expect(ecrits.length).toBe(ecrit ? 1 : 0);
    if (ecrit) {
      expect(reglages['sauvegarde.dernier_chemin']).toBe('/d/calvorin-2026-03-14.json');
      expect(reglages['sauvegarde.derniere_erreur']).toBe('');
    }
  });

  it('a failure is recorded with its time and journalled, never thrown', async () => {
    const reglages: Record<string, string> = {};
    coeur({
      settings_get: (a) => reglages[a.key as string] ?? null,
      settings_set: (a) => {
        reglages[a.key as string] = a.value as string;
        return null;
      },
      sauvegarde_ecrire: () => Promise.reject('Impossible de créer le dossier de sauvegarde « /x » : refus.'),
    });
    await sauvegardeAutomatique();
    expect(reglages['sauvegarde.derniere_erreur']).toMatch(/^\d{4}-\d\d-\d\dT.+Z — Impossible de créer le dossier de sauvegarde « \/x » : refus\.$/);
    const journal = appels.filter(([c]) => c === 'journal_write').map(([, a]) => `${a.level} ${a.message}`);
    expect(journal).toContain('AVERT Sauvegarde automatique impossible : Error: Impossible de créer le dossier de sauvegarde « /x » : refus.');
  });

  it('the scheduler checks 15 s after start, then hourly, and starts once', async () => {
    vi.useFakeTimers();
    const ecrits = coeurSauvegarde({});
    oublierDemarrage();
    demarrerSauvegardeAuto();
    demarrerSauvegardeAuto();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(ecrits.length).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(ecrits.length).toBe(1);
    // The last backup is now recent: the hourly checks write again only 24 h later.
    await vi.advanceTimersByTimeAsync(23 * HEURE);
    expect(ecrits.length).toBe(1);
    await vi.advanceTimersByTimeAsync(HEURE);
    expect(ecrits.length).toBe(2);
  });

  it('a restore whose safety copy fails changes nothing', async () => {
    mettre('calvorin.local_quotes', [{ id: 'q-local' }]);
    coeur({
      sauvegarde_lire: () => instantane({ quotes: [{ id: 'q-fichier' }] }),
      sauvegarde_ecrire: () => Promise.reject('Écriture impossible : disque plein'),
    });
    expect(await restaurerSauvegarde('/d/calvorin-2026-03-14.json')).toEqual({
      ok: false,
      error: "Restauration annulée : la copie de sûreté de vos données actuelles a échoué (Écriture impossible : disque plein). Vos données n'ont pas été modifiées.",
    });
    expect(lu('calvorin.local_quotes')).toEqual([{ id: 'q-local' }]);
  });
});

describe('demo data set', () => {
  const donneesUtilisateur = () => {
    mettre('calvorin.profiles', { current: 'moi', all: [profil('moi')] });
    mettre('calvorin.local_clients', [{ id: 'c-moi', profile_id: 'moi' }]);
    mettre('calvorin.onboarded', '1');
  };
  const photo = () => Object.fromEntries(CLES_DEMO.map((k) => [k, s.donnees.get(k) ?? null]));

  it('load then unload gives the user\'s data back, absent keys absent', async () => {
    donneesUtilisateur();
    const avant = photo();
    await chargerDemo(new Date(2026, 5, 15));
    expect(s.donnees.get('calvorin.demo_active')).toBe('1');
    expect(lu('calvorin.local_clients')).toHaveLength(6);
    expect(lu('calvorin.local_quotes')).toHaveLength(5);
    expect(lu('calvorin.local_invoices')).toHaveLength(10);
    expect(lu('calvorin.local_revenue')).toHaveLength(7 + 6 + 1);
    expect(lu('calvorin.declarations').map((d: { amount_due: number }) => d.amount_due)).toEqual([1853, 1649, 1774]);
    await expect(chargerDemo()).rejects.toThrow(/existe déjà/);
    await dechargerDemo();
    expect(photo()).toEqual(avant);
    expect(s.donnees.has('calvorin.demo_backup')).toBe(false);
    expect(s.donnees.has('calvorin.demo_active')).toBe(false);
    expect(s.donnees.has('calvorin.local_quotes')).toBe(false);
  });

  it.each([1, 2, 3, 5, 8, 10])('a load refused at write %d leaves the user\'s data intact', async (n) => {
    donneesUtilisateur();
    const avant = photo();
    s.compte = 0;
    s.refus = n;
    await expect(chargerDemo()).rejects.toThrow(/n'a pas (pu être|été) chargé/);
    s.refus = 0;
    expect(photo()).toEqual(avant);
    expect(s.donnees.has('calvorin.demo_backup')).toBe(false);
    expect(s.donnees.has('calvorin.demo_active')).toBe(false);
    // And a later load works.
    await chargerDemo();
    expect(s.donnees.get('calvorin.demo_active')).toBe('1');
  });

  it('an unreadable copy at unloading removes the eight keys', async () => {
    await chargerDemo();
    mettre('calvorin.demo_backup', '{illisible');
    await dechargerDemo();
    for (const k of CLES_DEMO) expect(s.donnees.has(k)).toBe(false);
  });
});

describe('full reset', () => {
  it.each<[string, boolean]>([
    ['RÉINITIALISER', true],
    ['  réinitialiser ', true],
    ['REINITIALISER', false],
    ['RÉINITIALISE', false],
  ])('"%s"', (mot, ok) => {
    expect(motReinitialisationValide(mot)).toBe(ok);
  });

  it('erases every key of the interface', async () => {
    mettre('calvorin.local_quotes', [{ id: 'q' }]);
    mettre('calvorin.onboarded', '1');
    mettre('autre', 'x');
    await effacerToutLeStockage();
    expect(s.donnees.size).toBe(0);
  });
});
