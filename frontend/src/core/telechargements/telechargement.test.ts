import { afterEach, describe, expect, it, vi } from 'vitest';
import { attendreTour, installerPont, StockageFactice } from '../../test/support';
import type { DownloadRecord } from '../stores/useDownloadsStore';

/** A core with a download folder; `ecrire` and `ouvrir` may refuse. */
async function demarrer(options: { dossierChoisi?: string | null; ecrire?: () => void; ouvrir?: (chemin: string) => void } = {}) {
  vi.resetModules();
  vi.stubGlobal('localStorage', new StockageFactice());
  const pont = installerPont();
  const fichiers = new Map<string, number[]>();
  const ouverts: string[] = [];
  pont.reponses.set('settings_get', () => options.dossierChoisi ?? null);
  pont.reponses.set('default_download_dir', () => '/home/moi/Téléchargements');
  pont.reponses.set('join_path', (a) => {
    const nom = a.filename as string;
    if (/[/\\:]/.test(nom) || nom === '..' || nom === '.' || nom.trim() === '') throw `Nom de fichier invalide : « ${nom} ».`;
    return `${a.dir as string}/${nom}`;
  });
  pont.reponses.set('save_file', (a) => {
    options.ecrire?.();
    fichiers.set(a.path as string, a.bytes as number[]);
    return a.path;
  });
  pont.reponses.set('plugin:download|set_folder', () => null);
  pont.reponses.set('open_path', (a) => {
    options.ouvrir?.(a.path as string);
    ouverts.push(a.path as string);
    return null;
  });
  const module = await import('./telechargement');
  const { useDownloadsStore } = await import('../stores/useDownloadsStore');
  const { useToastStore } = await import('../notices/toast');
  return {
    ...module,
    pont,
    fichiers,
    ouverts,
    entrees: () => useDownloadsStore.getState().items,
    notices: () => useToastStore.getState().items.map((n) => `${n.tone}: ${n.message}`),
  };
}

afterEach(() => vi.unstubAllGlobals());

const entree = (champs: Partial<DownloadRecord>): DownloadRecord => ({
  id: 'dl-1', filename: 'f.pdf', size_kb: 1, mime: 'application/pdf', at: '2026-01-01T00:00:00.000Z', ...champs,
});

describe('saving a text into the download folder', () => {
  it('writes UTF-8 without a mark, records it and returns the path', async () => {
    const { pont, fichiers } = await demarrer({ dossierChoisi: '/data/dl' });
    const { saveAndTrack } = await import('./telechargement');
    const { useDownloadsStore } = await import('../stores/useDownloadsStore');
    await expect(saveAndTrack('é.html', 'é', 'text/html')).resolves.toBe('/data/dl/é.html');
    expect(fichiers.get('/data/dl/é.html')).toEqual([0xc3, 0xa9]);
    expect(useDownloadsStore.getState().items[0]).toMatchObject({ filename: 'é.html', full_path: '/data/dl/é.html', mime: 'text/html' });
    expect(pont.appels.filter((a) => a.cmd === 'save_file')).toHaveLength(1);
  });

  it('hands the file to the browser when the core cannot write it, and records it without a path', async () => {
    const { pont } = await demarrer({ ecrire: () => { throw 'Disque plein'; } });
    const cliques: { href: string; download: string }[] = [];
    const retires: string[] = [];
    const lien = { href: '', download: '', style: {} as Record<string, string>, click() { cliques.push({ href: this.href, download: this.download }); }, remove() { retires.push(this.href); } };
    vi.stubGlobal('document', { createElement: () => lien, body: { appendChild: () => lien } });
    vi.stubGlobal('console', { ...console, warn: () => {} });
    const revoques: string[] = [];
    const URLOriginale = URL;
    vi.stubGlobal('URL', Object.assign(URLOriginale, { createObjectURL: () => 'blob:1', revokeObjectURL: (u: string) => revoques.push(u) }));
    const { saveAndTrack } = await import('./telechargement');
    const { useDownloadsStore } = await import('../stores/useDownloadsStore');
    await expect(saveAndTrack('export.csv', 'a;b', 'text/csv')).resolves.toBeNull();
    // the shell's own download goes where the card says
    expect(pont.appels.find((a) => a.cmd === 'plugin:download|set_folder')?.args).toEqual({ path: '/home/moi/Téléchargements' });
    expect(cliques).toEqual([{ href: 'blob:1', download: 'export.csv' }]);
    const entree = useDownloadsStore.getState().items[0];
    expect(entree).toMatchObject({ filename: 'export.csv', mime: 'text/csv' });
    expect('full_path' in entree).toBe(false);
    expect(retires).toEqual([]);
    await new Promise((fin) => setTimeout(fin, 1050));
    expect(retires).toEqual(['blob:1']);
    expect(revoques).toEqual(['blob:1']);
    await attendreTour();
  });
});

describe('recent downloads', () => {
  it.each<[string, Partial<DownloadRecord>, string, string]>([
    ['a file with its path', { full_path: '/data/exports/f.pdf' }, '/data/exports/f.pdf', '/data/exports'],
    ['a Windows path of an older history', { full_path: 'C:\\Users\\moi\\f.pdf' }, 'C:\\Users\\moi\\f.pdf', 'C:\\Users\\moi'],
    ['a path whose only separator comes first', { full_path: '/f.pdf' }, '/f.pdf', '/home/moi/Téléchargements'],
    ['a browser download, without a path', { filename: 'export.csv' }, '/home/moi/Téléchargements/export.csv', '/home/moi/Téléchargements'],
  ])('%s', async (_cas, champs, fichier, dossier) => {
    const { cheminDeTelechargement, dossierDeTelechargement } = await demarrer();
    await expect(cheminDeTelechargement(entree(champs))).resolves.toBe(fichier);
    await expect(dossierDeTelechargement(entree(champs))).resolves.toBe(dossier);
  });

  it('the header folder is the chosen one', async () => {
    const { dossierDeTelechargement } = await demarrer({ dossierChoisi: '/data/dl' });
    await expect(dossierDeTelechargement()).resolves.toBe('/data/dl');
  });

  it.each<[string, string]>([
    ['text/csv', 'trend'],
    ['text/html', 'globe'],
    ['application/json', 'folder'],
    ['application/pdf', 'file'],
    ['text/plain', 'file'],
  ])('icon of %s', async (mime, icone) => {
    const { iconeDeTelechargement } = await demarrer();
    expect(iconeDeTelechargement(mime)).toBe(icone);
  });

  it.each<[string, string]>([
    ['a parent folder', '../../etc/passwd'],
    ['an absolute path', '/etc/passwd'],
    ['a drive letter', 'C:f.pdf'],
    ['the parent itself', '..'],
  ])('a browser entry whose name holds %s is never opened, and reads as not found', async (_cas, nom) => {
    const { ouvrirTelechargement, ouvrirDossierDeTelechargement, ouverts, notices, cheminDeTelechargement } = await demarrer();
    await expect(cheminDeTelechargement(entree({ filename: nom }))).rejects.toBe(
      'Ce fichier est introuvable — il a sans doute été déplacé ou supprimé depuis son téléchargement. Régénérez-le (Aperçu → PDF).',
    );
    await ouvrirTelechargement(entree({ filename: nom }));
    expect(ouverts).toEqual([]);
    expect(notices()).toEqual([
      "error: Impossible d'ouvrir : Ce fichier est introuvable — il a sans doute été déplacé ou supprimé depuis son téléchargement. Régénérez-le (Aperçu → PDF).",
    ]);
    await ouvrirDossierDeTelechargement(entree({ filename: nom }));
    expect(ouverts).toEqual(['/home/moi/Téléchargements']);
  });

  it('a file that cannot be opened says so with the core sentence', async () => {
    const absent = 'Ce fichier est introuvable — il a sans doute été déplacé ou supprimé depuis son téléchargement. Régénérez-le (Aperçu → PDF).';
    const { ouvrirTelechargement, ouvrirDossierDeTelechargement, notices } = await demarrer({ ouvrir: () => { throw absent; } });
    await ouvrirTelechargement(entree({ full_path: '/x/f.pdf' }));
    await ouvrirDossierDeTelechargement(entree({ full_path: '/x/f.pdf' }));
    expect(notices()).toEqual([`error: Impossible d'ouvrir : ${absent}`, `error: Impossible d'ouvrir le dossier : ${absent}`]);
  });

  it.each<[number, number]>([
    [1000, 1],
    [500, 0],
    [1536, 2],
  ])('%i bytes are recorded as %i Ko', async (octets, ko) => {
    const { saveAndTrack, entrees } = await demarrer();
    await saveAndTrack('a.txt', 'x'.repeat(octets), 'text/plain');
    expect(entrees()[0].size_kb).toBe(ko);
  });
});

describe('HTML download of a document', () => {
  it('goes into the download folder as text/html without the caller waiting', async () => {
    const { fichiers, entrees } = await demarrer({ dossierChoisi: '/data/dl' });
    const { downloadHtml } = await import('../../documents/fichiers');
    expect(downloadHtml('Devis DEV-1.html', '<p>é</p>')).toBeUndefined();
    await vi.waitFor(() => expect(entrees()).toHaveLength(1));
    expect(new TextDecoder().decode(new Uint8Array(fichiers.get('/data/dl/Devis DEV-1.html') ?? []))).toBe('<p>é</p>');
    expect(entrees()[0]).toMatchObject({ filename: 'Devis DEV-1.html', full_path: '/data/dl/Devis DEV-1.html', mime: 'text/html' });
  });
});
