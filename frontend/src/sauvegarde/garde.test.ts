// The day's backup is never replaced by a snapshot with fewer records
// (automatic and folder-change writes), nor written while the first-run
// wizard is open; a file too large to be a backup is refused on its size.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { definirStockage, reinitialiserEtatStockage } from '../core/storage/stockage';
import { StockageFactice } from '../test/support';
import { useClientsStore, useInvoicesStore, useOnboardingStore, useProfilesStore } from '../domaine/stores';
import type { ProfileRecord } from '../core/profiles/profil';
import {
  demarrerSauvegardeAuto,
  ecrireSauvegarde,
  oublierDemarrage,
  refusTailleImport,
  RemplacementRefuse,
  sauvegardeAutomatique,
  type FichierDuJour,
} from './automatique';

const CHEMIN = '/d/calvorin-2026-03-14.json';
const profil = (id: string) => ({ id, name: 'Profil ' + id, regime: 'auto-entrepreneur' }) as unknown as ProfileRecord;
const comptes = (n: Partial<Record<string, number>>) =>
  ({ profiles: 0, clients: 0, quotes: 0, invoices: 0, revenue: 0, expenses: 0, ...n }) as FichierDuJour['comptes'];

let appels: [string, Record<string, unknown>][];
let reglages: Record<string, string>;

/** The core as the page sees it; `jour` answers sauvegarde_comptes. */
function coeur(jour: () => unknown) {
  appels = [];
  reglages = {};
  vi.stubGlobal('window', {
    __CALVORIN__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        appels.push([cmd, args]);
        switch (cmd) {
          case 'settings_get':
            return reglages[args.key as string] ?? null;
          case 'settings_set':
            reglages[args.key as string] = args.value as string;
            return null;
          case 'sauvegarde_comptes':
            return jour();
          case 'sauvegarde_ecrire':
            return { chemin: CHEMIN, dossier: '/d', taille: 10, supprimees: [] };
          default:
            return null;
        }
      },
      listen: () => () => {},
    },
  });
}
const ecrits = () => appels.filter(([c]) => c === 'sauvegarde_ecrire').length;
const journal = () => appels.filter(([c]) => c === 'journal_write').map(([, a]) => `${a.level} ${a.message}`);

beforeEach(() => {
  definirStockage(new StockageFactice());
  reinitialiserEtatStockage();
  // The current data: one profile, two clients, one invoice (4 records).
  useProfilesStore.setState({ current: profil('p1'), all: [profil('p1')] });
  useClientsStore.setState({ items: [{ id: 'c1' }, { id: 'c2' }] } as never);
  useInvoicesStore.setState({ items: [{ id: 'f1' }] } as never);
  useOnboardingStore.setState({ needed: false });
});
afterEach(() => {
  definirStockage(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('automatic backup and the day\'s file', () => {
  const fuller = "AVERT Sauvegarde automatique non écrite : « calvorin-2026-03-14.json » contient plus d'enregistrements (5) que vos données actuelles (4) : il n'a pas été remplacé.";
  it.each<[string, () => unknown, boolean, string | null]>([
    ['no file of the day', () => null, true, null],
    ['a file with fewer records', () => ({ chemin: CHEMIN, comptes: comptes({ profiles: 1, quotes: 2 }) }), true, null],
    ['a file with as many records', () => ({ chemin: CHEMIN, comptes: comptes({ profiles: 1, expenses: 3 }) }), true, null],
    ['a file with one record more', () => ({ chemin: CHEMIN, comptes: comptes({ profiles: 1, revenue: 4 }) }), false, fuller],
    ['a file that cannot be read as a backup', () => ({ chemin: CHEMIN, comptes: null }), false,
      "AVERT Sauvegarde automatique non écrite : « calvorin-2026-03-14.json » n'a pas pu être lu comme une sauvegarde Calvorin : il n'a pas été remplacé."],
    ['a core that cannot count: the write says what is wrong', () => Promise.reject('Dossier Documents introuvable : x'), true, null],
  ])('%s', async (_cas, jour, ecrit, ligne) => {
    coeur(jour);
    await sauvegardeAutomatique();
    expect(ecrits()).toBe(ecrit ? 1 : 0);
    if (ligne) expect(journal()).toContain(ligne);
    // A file kept is no failure, and no backup either.
    expect(reglages['sauvegarde.derniere'] === undefined).toBe(!ecrit);
    expect(reglages['sauvegarde.derniere_erreur']).toBe(ecrit ? '' : undefined);
  });

  it('the first-run wizard puts the backup off, and its closing brings the check 15 s later', async () => {
    vi.useFakeTimers();
    coeur(() => null);
    useOnboardingStore.setState({ needed: true });
    oublierDemarrage();
    demarrerSauvegardeAuto();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(appels.map(([c]) => c)).not.toContain('sauvegarde_comptes');
    expect(ecrits()).toBe(0);
    expect(journal()).toContain("INFO Sauvegarde automatique reportée : l'assistant de premier démarrage est ouvert.");
    useOnboardingStore.setState({ needed: false });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(ecrits()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(ecrits()).toBe(1);
  });
});

describe('guarded and plain writes', () => {
  it('a guarded write throws the fuller file and writes nothing; a plain one and a safety copy write', async () => {
    coeur(() => ({ chemin: CHEMIN, comptes: comptes({ profiles: 2, invoices: 40 }) }));
    const refus = await ecrireSauvegarde({ garderPlusComplet: true }).catch((e: unknown) => e);
    expect(refus).toBeInstanceOf(RemplacementRefuse);
    expect((refus as RemplacementRefuse).fichier).toEqual({ chemin: CHEMIN, nom: 'calvorin-2026-03-14.json', existant: 42, actuel: 4 });
    expect(ecrits()).toBe(0);
    await ecrireSauvegarde();
    await ecrireSauvegarde({ avantRestauration: true, garderPlusComplet: true });
    expect(ecrits()).toBe(2);
    expect(appels.filter(([c]) => c === 'sauvegarde_comptes').length).toBe(1);
  });
});

describe('size of an imported file', () => {
  it.each<[number, boolean]>([
    [256 * 1024 * 1024, false],
    [256 * 1024 * 1024 + 1, true],
  ])('%i bytes refused: %s', (size, refuse) => {
    expect(refusTailleImport({ name: 'gros.json', size })).toBe(
      refuse ? "Le fichier « gros.json » dépasse 256 Mio : ce ne peut pas être une sauvegarde Calvorin, il n'a pas été lu." : null,
    );
  });
});
