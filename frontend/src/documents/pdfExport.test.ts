import { afterEach, describe, expect, it, vi } from 'vitest';
import { installerPont, StockageFactice, type PontFactice } from '../test/support';

let stockage: StockageFactice;

interface Disque {
  fichiers: Map<string, number[]>;
  ouverts: string[];
}

/** A core with a download folder, a settings table and a PDF engine of the test's choosing. */
async function demarrer(options: {
  dossierChoisi?: string | null | Error;
  exporter?: (args: { html: string; out_path: string }) => unknown;
  ecrire?: (chemin: string) => void;
  lire?: (chemin: string) => number[];
} = {}) {
  vi.resetModules();
  stockage = new StockageFactice();
  vi.stubGlobal('localStorage', stockage);
  const pont = installerPont();
  const disque: Disque = { fichiers: new Map(), ouverts: [] };
  pont.reponses.set('settings_get', () => {
    if (options.dossierChoisi instanceof Error) throw options.dossierChoisi.message;
    return options.dossierChoisi ?? null;
  });
  pont.reponses.set('default_download_dir', () => '/home/moi/Téléchargements');
  pont.reponses.set('join_path', (a) => `${a.dir as string}/${a.filename as string}`);
  pont.reponses.set('save_file', (a) => {
    options.ecrire?.(a.path as string);
    disque.fichiers.set(a.path as string, a.bytes as number[]);
    return a.path;
  });
  pont.reponses.set('read_file', (a) => (options.lire ? options.lire(a.path as string) : new Array(2048).fill(37)));
  pont.reponses.set('open_path', (a) => {
    disque.ouverts.push(a.path as string);
    return null;
  });
  pont.reponses.set('pdf_export_via_chromium', (a) => {
    const input = a.input as { html: string; out_path: string };
    return options.exporter ? options.exporter(input) : input.out_path;
  });
  const module = await import('./pdfExport');
  const { useDownloadsStore } = await import('../core/stores/useDownloadsStore');
  return { ...module, pont, disque, telechargements: () => useDownloadsStore.getState().items };
}

const appels = (pont: PontFactice, cmd: string) => pont.appels.filter((a) => a.cmd === cmd).map((a) => a.args);

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('PDF export', () => {
  it.each<[string, string, string | null | Error, string]>([
    ['colon and slash, no extension', 'Facture: F/1', null, '/home/moi/Téléchargements/Facture_ F_1.pdf'],
    ['extension in capitals kept single', 'Devis DEV-1.PDF', null, '/home/moi/Téléchargements/Devis DEV-1.PDF'],
    ['a chosen folder is used as it is', 'a', '/data/Mes PDF ', '/data/Mes PDF /a.pdf'],
    ['a folder setting of blanks counts as none', 'a', '   ', '/home/moi/Téléchargements/a.pdf'],
    ['an unreadable setting counts as none', 'a', new Error('La base de données est occupée.'), '/home/moi/Téléchargements/a.pdf'],
  ])('%s', async (_cas, nom, dossier, chemin) => {
    const { exportHtmlToPdf, pont } = await demarrer({ dossierChoisi: dossier });
    await expect(exportHtmlToPdf('<title>t</title>', nom)).resolves.toBe(chemin);
    expect(appels(pont, 'pdf_export_via_chromium')).toEqual([{ input: { html: '<title>t</title>', out_path: chemin } }]);
  });

  it('records the produced file with its size, and a size it cannot read as 0', async () => {
    const { exportHtmlToPdf, telechargements } = await demarrer({
      exporter: (i) => i.out_path.replace('.pdf', ' (1).pdf'),
      lire: (chemin) => {
        if (chemin.includes('b')) throw 'Fichier introuvable';
        return new Array(3000).fill(1);
      },
    });
    await expect(exportHtmlToPdf('<p>', 'a')).resolves.toBe('/home/moi/Téléchargements/a (1).pdf');
    await expect(exportHtmlToPdf('<p>', 'b')).resolves.toBe('/home/moi/Téléchargements/b (1).pdf');
    expect(telechargements().map(({ filename, full_path, size_kb, mime }) => ({ filename, full_path, size_kb, mime }))).toEqual([
      { filename: 'b.pdf', full_path: '/home/moi/Téléchargements/b (1).pdf', size_kb: 0, mime: 'application/pdf' },
      { filename: 'a.pdf', full_path: '/home/moi/Téléchargements/a (1).pdf', size_kb: 3, mime: 'application/pdf' },
    ]);
  });

  it('rejects with the core sentence, and after 7 minutes with the time-out text', async () => {
    const refus = "Le PDF n'a pas pu être généré : aucun moteur disponible.";
    const { exportHtmlToPdf } = await demarrer({ exporter: () => { throw refus; } });
    await expect(exportHtmlToPdf('<p>', 'a')).rejects.toBe(refus);

    vi.useFakeTimers();
    const lent = await demarrer({ exporter: () => new Promise(() => {}) });
    const attente = lent.exportHtmlToPdf('<p>', 'a');
    const verdict = expect(attente).rejects.toThrow("Le PDF n'a pas été produit en 7 minutes.");
    await vi.advanceTimersByTimeAsync(419_999);
    expect(lent.telechargements()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await verdict;
  });

  it('falls back to a printable page in the Downloads folder, journals the cause and opens the page', async () => {
    const cause = 'Aucun navigateur compatible trouvé.';
    const html = '<!doctype html><title>Facture F-1 — Moi</title><p>Été</p>';
    const { exportPdfAvecRepli, pont, disque, telechargements } = await demarrer({
      dossierChoisi: '/data/choisi',
      exporter: () => { throw cause; },
    });
    await expect(exportPdfAvecRepli(html, 'Facture F-1 - Café.PDF')).resolves.toEqual({ chemin: null, repli: true, cause });
    const page = '/home/moi/Téléchargements/facture-f-1-caf--a-imprimer.html';
    expect(new TextDecoder().decode(new Uint8Array(disque.fichiers.get(page) ?? []))).toBe(html);
    expect(disque.ouverts).toEqual([page]);
    expect(pont.journal).toContainEqual({ level: 'ERREUR', source: 'export-pdf', message: cause });
    expect(telechargements()[0]).toMatchObject({ filename: 'facture-f-1-caf--a-imprimer.html', full_path: page, mime: 'text/html' });
  });

  it('a success gives the path and no fallback', async () => {
    const { exportPdfAvecRepli, disque } = await demarrer();
    await expect(exportPdfAvecRepli('<p>', 'x.pdf')).resolves.toEqual({ chemin: '/home/moi/Téléchargements/x.pdf', repli: false });
    expect(disque.ouverts).toEqual([]);
  });

  it('when the fallback fails too, rejects with the export error', async () => {
    const { exportPdfAvecRepli } = await demarrer({
      exporter: () => { throw 'export refusé'; },
      ecrire: () => { throw 'disque plein'; },
    });
    await expect(exportPdfAvecRepli('<p>', 'x')).rejects.toBe('export refusé');
  });

  it.each<[string, string]>([
    ['?!…', 'document-a-imprimer.html'],
    ['', 'document-a-imprimer.html'],
    ['Relevé 20 °C  été', 'relev-20-c-t--a-imprimer.html'],
    ['-Devis-', '-devis--a-imprimer.html'],
    ['a'.repeat(70), 'a'.repeat(60) + '-a-imprimer.html'],
  ])('printable page name of %j', async (nom, attendu) => {
    const { nomPageImprimable } = await demarrer();
    expect(nomPageImprimable(nom)).toBe(attendu);
  });

  const SUITE = " Le document vient de s'ouvrir dans votre navigateur : faites Ctrl+P puis « Enregistrer au format PDF ».";
  it.each<[string | undefined, string]>([
    [undefined, 'La génération automatique du PDF a échoué.' + SUITE],
    ['   ', 'La génération automatique du PDF a échoué.' + SUITE],
    ['Moteur absent.', 'La génération automatique du PDF a échoué — Moteur absent.' + SUITE],
    ['  deux\n\tlignes  ', 'La génération automatique du PDF a échoué — deux lignes.' + SUITE],
    ['x'.repeat(300), 'La génération automatique du PDF a échoué — ' + 'x'.repeat(259) + '….' + SUITE],
    ['y'.repeat(260), 'La génération automatique du PDF a échoué — ' + 'y'.repeat(260) + '.' + SUITE],
  ])('fallback notice for %j', async (cause, attendu) => {
    const { messageRepli } = await demarrer();
    expect(messageRepli(cause)).toBe(attendu);
  });
});
