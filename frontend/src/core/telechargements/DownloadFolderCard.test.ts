import { afterEach, describe, expect, it, vi } from 'vitest';
import { installerPont } from '../../test/support';

afterEach(() => vi.unstubAllGlobals());

async function demarrer(reglage: () => unknown, defaut: () => unknown = () => '/home/moi/Téléchargements') {
  vi.resetModules();
  const pont = installerPont();
  pont.reponses.set('settings_get', reglage);
  pont.reponses.set('default_download_dir', defaut);
  return { pont, ...(await import('./DownloadFolderCard')) };
}

describe('the download folder card', () => {
  it.each<[string, () => unknown, () => unknown, { chemin: string; personnalise: boolean }]>([
    ['a chosen folder', () => '/data/exports', () => '/x', { chemin: '/data/exports', personnalise: true }],
    ['no setting', () => null, () => '/home/moi/Téléchargements', { chemin: '/home/moi/Téléchargements', personnalise: false }],
    ['the empty text', () => '', () => '/home/moi/Téléchargements', { chemin: '/home/moi/Téléchargements', personnalise: false }],
    ['a failing setting', () => { throw 'base fermée'; }, () => '/x', { chemin: '', personnalise: false }],
    ['no default folder', () => null, () => { throw 'HOME inconnu'; }, { chemin: '', personnalise: false }],
  ])('shows %s', async (_cas, reglage, defaut, attendu) => {
    const { lireDossierAffiche } = await demarrer(reglage, defaut);
    await expect(lireDossierAffiche()).resolves.toEqual(attendu);
  });

  it.each<[string, unknown, string | null]>([
    ['a folder', '/data/exports', '/data/exports'],
    ['a list of one', ['/data/a'], '/data/a'],
    ['a cancel', null, null],
  ])('asks the shell for a folder only: %s', async (_cas, reponse, attendu) => {
    const { pont, choisirDossier } = await demarrer(() => null);
    pont.reponses.set('plugin:dialog|open', () => reponse);
    await expect(choisirDossier()).resolves.toBe(attendu);
    expect(pont.appels.find((a) => a.cmd === 'plugin:dialog|open')?.args).toEqual({
      directory: true, multiple: false, title: 'Choisir le dossier de destination des téléchargements',
    });
  });
});
