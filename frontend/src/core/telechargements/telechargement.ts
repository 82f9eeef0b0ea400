// Every file the interface produces goes through here: written by the core
// into the download folder and remembered in the recent downloads, or offered
// as a browser download when the core cannot write it.
import { defaultDownloadDir, joinPath, saveFile, settingsGet } from '../../lib/api/commands';
import { useDownloadsStore } from '../stores/useDownloadsStore';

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
    return telechargerParLeNavigateur(filename, contenu, mime);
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
