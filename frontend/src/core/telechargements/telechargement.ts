// Every file the interface produces goes through here: written by the core
// into the download folder and remembered in the recent downloads, or offered
// as a browser download when the core cannot write it.
import { defaultDownloadDir, joinPath, messageErreur, openPath, saveFile, settingsGet } from '../../lib/api/commands';
import { invokeShell, isDesktopShell } from '../../lib/api/native';
import { toast } from '../notices/toast';
import { useDownloadsStore, type DownloadRecord } from '../stores/useDownloadsStore';

export const CLE_DOSSIER_TELECHARGEMENT = 'download_dir';

/**
 * The chosen folder, else the user's Downloads folder. A setting of blanks
 * counts as none: used as a folder it would name a path relative to the
 * program's working directory.
 */
export async function getDownloadDir(): Promise<string> {
  let choisi: unknown = null;
  try {
    choisi = await settingsGet(CLE_DOSSIER_TELECHARGEMENT);
  } catch {
    choisi = null;
  }
  if (typeof choisi === 'string' && choisi.trim() !== '') return choisi;
  return defaultDownloadDir();
}

const encodeur = new TextEncoder();

/** UTF-8 without a byte-order mark, or the buffer's own bytes. */
export function octetsDe(contenu: string | Uint8Array | ArrayBuffer): Uint8Array {
  if (typeof contenu === 'string') return encodeur.encode(contenu);
  return contenu instanceof Uint8Array ? contenu : new Uint8Array(contenu);
}

/** Path written, or null when the browser's own download took over. */
export async function saveAndTrack(
  filename: string,
  contenu: string | Uint8Array | ArrayBuffer,
  mime: string,
): Promise<string | null> {
  try {
    const dossier = await getDownloadDir();
    const chemin = await joinPath(dossier, filename);
    const octets = octetsDe(contenu);
    await saveFile(chemin, octets);
    useDownloadsStore.getState().add(filename, octets.length, mime, chemin);
    return chemin;
  } catch (erreur) {
    console.warn('Écriture par le cœur impossible, téléchargement par le navigateur :', erreur);
    await indiquerDossierAuShell();
    return telechargerParLeNavigateur(filename, contenu, mime);
  }
}

/**
 * The window shell puts the page's own downloads into the folder it is told,
 * so the file lands where the settings card says and where its entry is
 * looked for. Best effort: without it the shell uses the Downloads folder.
 */
async function indiquerDossierAuShell(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invokeShell('plugin:download|set_folder', { path: await getDownloadDir() });
  } catch {
    // the shell keeps its default folder
  }
}

function telechargerParLeNavigateur(filename: string, contenu: string | Uint8Array | ArrayBuffer, mime: string): null {
  const fichier = new Blob([contenu], { type: mime + ';charset=utf-8' });
  const adresse = URL.createObjectURL(fichier);
  const lien = document.createElement('a');
  lien.href = adresse;
  lien.download = filename;
  lien.style.display = 'none';
  document.body.appendChild(lien);
  lien.click();
  setTimeout(() => {
    lien.remove();
    URL.revokeObjectURL(adresse);
  }, 1000);
  useDownloadsStore.getState().add(filename, fichier.size, mime);
  return null;
}

// ---------------------------------------------------------------- the recent list

/** The core's sentence for a file that is not where its entry says. */
export const FICHIER_INTROUVABLE =
  'Ce fichier est introuvable — il a sans doute été déplacé ou supprimé depuis son téléchargement. Régénérez-le (Aperçu → PDF).';

/**
 * Where an entry's file is: its own path, else its name in the download
 * folder. The name comes from the stored history, so it goes through the
 * core's `join_path`: a name with a folder part ("../…") would point
 * anywhere, and is reported as a file not found.
 */
export async function cheminDeTelechargement(entree: DownloadRecord): Promise<string> {
  if (entree.full_path) return entree.full_path;
  const dossier = await getDownloadDir();
  try {
    return await joinPath(dossier, entree.filename);
  } catch {
    throw FICHIER_INTROUVABLE;
  }
}

/** The folder holding an entry's file: the part of its path before the last separator, else the download folder. */
export async function dossierDeTelechargement(entree?: DownloadRecord): Promise<string> {
  const chemin = entree?.full_path ?? '';
  const sep = Math.max(chemin.lastIndexOf('/'), chemin.lastIndexOf('\\'));
  if (sep > 0) return chemin.slice(0, sep);
  return getDownloadDir();
}

export function iconeDeTelechargement(mime: string): string {
  if (mime.startsWith('text/csv')) return 'trend';
  if (mime.startsWith('text/html')) return 'globe';
  if (mime.startsWith('application/json')) return 'folder';
  return 'file';
}

export async function ouvrirTelechargement(entree: DownloadRecord): Promise<void> {
  try {
    await openPath(await cheminDeTelechargement(entree));
  } catch (erreur) {
    toast.error("Impossible d'ouvrir : " + messageErreur(erreur));
  }
}

export async function ouvrirDossierDeTelechargement(entree?: DownloadRecord): Promise<void> {
  try {
    await openPath(await dossierDeTelechargement(entree));
  } catch (erreur) {
    toast.error("Impossible d'ouvrir le dossier : " + messageErreur(erreur));
  }
}
