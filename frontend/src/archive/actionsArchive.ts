// Adding files to the archive and removing entries, with the notices they give.
// The core's commands come in as arguments so that the rules are tested alone.
import { messageErreur } from '../lib/api/erreurs';
import type { StoredFile } from '../lib/api/commands';
import { categorieExistante, categoryLabel, dansDossierDocuments, dernierComposant, guessCategory, titreDocument } from '../domaine/archive/archive';

export type TonAvis = 'ok' | 'warn' | 'error';

export interface Avis {
  ton: TonAvis;
  message: string;
  ttl?: number;
}

export interface NouvelleEntree {
  name: string;
  path: string;
  size: number;
  category: string;
}

/**
 * Copies each path in order and stores an entry for each copy; a failed copy
 * gives its own notice and the next path is tried.
 */
export async function ajouterFichiers(
  chemins: readonly string[],
  copier: (chemin: string) => Promise<StoredFile>,
  ajouter: (entree: NouvelleEntree) => void,
  avis: (a: Avis) => void,
): Promise<number> {
  let n = 0;
  for (const chemin of chemins) {
    try {
      const copie = await copier(chemin);
      ajouter({ name: copie.name, path: copie.path, size: copie.size, category: guessCategory(copie.name) });
      n += 1;
    } catch (erreur) {
      avis({ ton: 'error', message: 'Échec « ' + dernierComposant(chemin) + ' » : ' + messageErreur(erreur) });
    }
  }
  if (n > 0) {
    const s = n > 1 ? 's' : '';
    avis({ ton: 'ok', message: `${n} document${s} ajouté${s}.` });
  }
  return n;
}

export interface OutilsSuppression {
  dossierDocuments: () => Promise<string>;
  supprimerFichier: (chemin: string) => Promise<unknown>;
}

/**
 * The notice after an entry is taken out of the list. Its file is erased only
 * when asked and only when it lies in the documents folder: an entry read from
 * a backup may name any file of the disk.
 */
export async function retirerDocument(
  entree: { name?: string; label?: string; path?: unknown },
  supprimerAussi: boolean,
  outils: OutilsSuppression,
): Promise<Avis> {
  const titre = titreDocument(entree);
  if (!supprimerAussi) return { ton: 'ok', message: '« ' + titre + ' » retiré de Calvorin (le fichier reste sur le disque).' };
  const echec = (erreur: unknown): Avis => ({
    ton: 'warn',
    message: '« ' + titre + " » retiré de Calvorin, mais le fichier n'a PAS pu être supprimé du disque. " + messageErreur(erreur),
    ttl: 9000,
  });
  let dossier: string;
  try {
    dossier = await outils.dossierDocuments();
  } catch (erreur) {
    return echec(erreur);
  }
  if (!dansDossierDocuments(entree.path, dossier)) {
    return {
      ton: 'warn',
      message: '« ' + titre + ' » retiré de Calvorin ; son fichier, rangé hors du dossier des documents de Calvorin, est resté sur le disque.',
      ttl: 9000,
    };
  }
  try {
    await outils.supprimerFichier(entree.path as string);
  } catch (erreur) {
    return echec(erreur);
  }
  return { ton: 'ok', message: '« ' + titre + ' » retiré et supprimé du disque.' };
}

/**
 * A category typed on the screen: an existing one (accents, spaces and letter
 * case aside) is selected with a warning, a new one created and selected.
 */
export function creerCategorie(
  saisie: string,
  personnalisees: readonly string[],
  ajouterCategorie: (nom: string) => void,
): { filtre: string; avis: Avis } | null {
  const nom = saisie.trim();
  if (nom === '') return null;
  const existante = categorieExistante(nom, personnalisees);
  if (existante !== undefined) {
    return { filtre: existante, avis: { ton: 'warn', message: 'La catégorie « ' + categoryLabel(existante) + ' » existe déjà.' } };
  }
  ajouterCategorie(nom);
  return { filtre: nom, avis: { ton: 'ok', message: 'Catégorie « ' + nom + ' » créée. Rangez-y un document avec le menu de sa ligne.' } };
}
