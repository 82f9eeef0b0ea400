// A document's HTML turned into a PDF in the download folder by the core,
// with a printable page opened in the browser when the PDF cannot be made.
import { defaultDownloadDir, joinPath, openPath, pdfExportViaChromium, readFile, saveFile } from '../lib/api/commands';
import { texteErreur } from '../lib/api/erreurs';
import { logErreur } from '../core/journal/journal';
import { useDownloadsStore } from '../core/stores/useDownloadsStore';
import { getDownloadDir, octetsDe } from '../core/telechargements/telechargement';
import { sanitizeFileName } from './fichiers';

export { sanitizeFileName } from './fichiers';

export const DELAI_EXPORT_MS = 420_000;
export const MESSAGE_DELAI_DEPASSE = "Le PDF n'a pas été produit en 7 minutes.";

export interface ResultatExport {
  chemin: string | null;
  repli: boolean;
  cause?: string;
}

/** Records a written file; a failure here never fails the export. */
function noterTelechargement(nom: string, taille: number, mime: string, chemin: string): void {
  try {
    useDownloadsStore.getState().add(nom, taille, mime, chemin);
  } catch {
    // the file is written; only its line in the recent list is missing
  }
}

/** Resolves with the path of the produced PDF. */
export async function exportHtmlToPdf(html: string, fileName: string): Promise<string> {
  const nom = sanitizeFileName(/\.pdf$/i.test(fileName) ? fileName : fileName + '.pdf');
  const chemin = await joinPath(await getDownloadDir(), nom);
  // The core's export goes on when the time limit wins: the file still lands.
  const delai = new Promise<never>((_, rejeter) => setTimeout(() => rejeter(new Error(MESSAGE_DELAI_DEPASSE)), DELAI_EXPORT_MS));
  const produit = await Promise.race([pdfExportViaChromium(html, chemin), delai]);
  let taille = 0;
  try {
    taille = (await readFile(produit)).length;
  } catch {
    taille = 0;
  }
  noterTelechargement(nom, taille, 'application/pdf', produit);
  return produit;
}

function messageDe(erreur: unknown): string {
  return erreur instanceof Error ? erreur.message : texteErreur(erreur);
}

/** The PDF, else the printable page; rejects only when both failed, with the export's error. */
export async function exportPdfAvecRepli(html: string, fileName: string): Promise<ResultatExport> {
  try {
    return { chemin: await exportHtmlToPdf(html, fileName), repli: false };
  } catch (erreur) {
    const cause = messageDe(erreur);
    logErreur('export-pdf', cause);
    try {
      await ouvrirPourImpression(html, fileName.replace(/\.pdf$/i, ''));
    } catch {
      throw erreur;
    }
    return { chemin: null, repli: true, cause };
  }
}

const LONGUEUR_CAUSE = 260;

export function messageRepli(cause?: string | null): string {
  let c = String(cause ?? '').trim().replace(/\s+/g, ' ');
  if (c.length > LONGUEUR_CAUSE) c = c.slice(0, LONGUEUR_CAUSE - 1) + '…';
  const detail = c === '' ? '.' : ' — ' + c.replace(/\.$/, '') + '.';
  return (
    'La génération automatique du PDF a échoué' +
    detail +
    " Le document vient de s'ouvrir dans votre navigateur : faites Ctrl+P puis « Enregistrer au format PDF »."
  );
}

/** Technical name of the printable page; a name without letters or digits gives "document". */
export function nomPageImprimable(nom: string): string {
  const slug = sanitizeFileName(nom)
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .slice(0, 60);
  return (/[a-z0-9]/.test(slug) ? slug : 'document') + '-a-imprimer.html';
}

/** Writes the page into the Downloads folder and opens it in the system browser. */
export async function ouvrirPourImpression(html: string, nom: string): Promise<void> {
  const fichier = nomPageImprimable(nom);
  const chemin = await joinPath(await defaultDownloadDir(), fichier);
  const octets = octetsDe(html);
  await saveFile(chemin, octets);
  noterTelechargement(fichier, octets.length, 'text/html', chemin);
  await openPath(chemin);
}
