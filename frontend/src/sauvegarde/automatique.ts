// Backups into the backup folder of the desktop: the settings, one write with
// its bookkeeping, the hourly check, the listing and the restore.
import { settingsGet, settingsSet } from '../lib/api/commands';
import { isDesktopShell, nativeInvoke } from '../lib/api/native';
import { logAvert, logErreur, logInfo } from '../core/journal/journal';
import { applyBackup, demoActive, serialiserSauvegarde, type ResultatApplication } from './instantane';

export interface BackupWriteResult {
  chemin: string;
  dossier: string;
  taille: number;
  supprimees: string[];
}

export interface BackupEntry {
  nom: string;
  chemin: string;
  taille: number;
  modifie: string;
}

export interface EtatSauvegarde {
  actif: boolean;
  dossier: string;
  dossierDefaut: string;
  derniere: string | null;
  dernierChemin: string | null;
  derniereErreur: string | null;
}

export const CLE_AUTO = 'sauvegarde.auto_active';
export const CLE_DOSSIER = 'sauvegarde.dossier';
export const CLE_DERNIERE = 'sauvegarde.derniere';
export const CLE_DERNIER_CHEMIN = 'sauvegarde.dernier_chemin';
export const CLE_DERNIERE_ERREUR = 'sauvegarde.derniere_erreur';

export const PREMIERE_VERIFICATION_MS = 15_000;
export const INTERVALLE_VERIFICATION_MS = 3_600_000;
export const ECHEANCE_MS = 86_400_000;

export const MESSAGE_DEMO_SAUVEGARDE =
  'Le jeu de démo est actif : la sauvegarde automatique est suspendue pour ne pas enregistrer de données fictives.';

export const sauvegardeEcrire = (dossier: string | null, contenu: string, avantRestauration: boolean) =>
  nativeInvoke<BackupWriteResult>('sauvegarde_ecrire', { dossier, contenu, avantRestauration });
export const sauvegardeLister = (dossier: string | null) => nativeInvoke<BackupEntry[]>('sauvegarde_lister', { dossier });
export const sauvegardeLire = (chemin: string) => nativeInvoke<string>('sauvegarde_lire', { chemin });
export const sauvegardeDossierDefaut = () => nativeInvoke<string>('sauvegarde_dossier_defaut');

const lireReglage = (cle: string): Promise<string | null> => settingsGet(cle).catch(() => null);
const nonVide = (v: string | null): string | null => (v === null || v === '' ? null : v);

/** The error's text without a leading "Error:". */
export function texteSans(erreur: unknown): string {
  const t = erreur instanceof Error ? erreur.message : String(erreur);
  return t.replace(/^Error:\s*/, '');
}

export async function lireReglagesSauvegarde(): Promise<EtatSauvegarde> {
  const [auto, dossier, derniere, dernierChemin, derniereErreur, dossierDefaut] = await Promise.all([
    lireReglage(CLE_AUTO),
    lireReglage(CLE_DOSSIER),
    lireReglage(CLE_DERNIERE),
    lireReglage(CLE_DERNIER_CHEMIN),
    lireReglage(CLE_DERNIERE_ERREUR),
    sauvegardeDossierDefaut().catch(() => ''),
  ]);
  return {
    actif: auto !== '0',
    dossier: dossier ?? '',
    dossierDefaut: typeof dossierDefaut === 'string' ? dossierDefaut : '',
    derniere: nonVide(derniere),
    dernierChemin: nonVide(dernierChemin),
    derniereErreur: nonVide(derniereErreur),
  };
}

export const activerSauvegardeAuto = (actif: boolean) => settingsSet(CLE_AUTO, actif ? '1' : '0');
export const choisirDossierSauvegarde = (dossier: string) => settingsSet(CLE_DOSSIER, dossier);

async function dossierChoisi(): Promise<string | null> {
  const d = await lireReglage(CLE_DOSSIER);
  return d === null || d === '' ? null : d;
}

export async function ecrireSauvegarde(options?: { avantRestauration?: boolean }): Promise<BackupWriteResult> {
  if (demoActive()) throw new Error(MESSAGE_DEMO_SAUVEGARDE);
  const avant = options?.avantRestauration === true;
  const dossier = await dossierChoisi();
  try {
    const r = await sauvegardeEcrire(dossier, serialiserSauvegarde(), avant);
    if (!avant) {
      await settingsSet(CLE_DERNIERE, new Date().toISOString());
      await settingsSet(CLE_DERNIER_CHEMIN, r.chemin);
      await settingsSet(CLE_DERNIERE_ERREUR, '');
    }
    return r;
  } catch (erreur) {
    const texte = texteSans(erreur);
    await settingsSet(CLE_DERNIERE_ERREUR, new Date().toISOString() + ' — ' + texte).catch(() => undefined);
    throw new Error(texte);
  }
}

export async function listerSauvegardes(): Promise<BackupEntry[]> {
  return sauvegardeLister(await dossierChoisi());
}

export async function sauvegardeAutomatique(): Promise<void> {
  try {
    const etat = await lireReglagesSauvegarde();
    if (!etat.actif || demoActive()) return;
    const ecoule = etat.derniere === null ? Infinity : Date.now() - Date.parse(etat.derniere);
    // An unreadable time (NaN) writes; a time in the future waits for it.
    if (ecoule < ECHEANCE_MS) return;
    const r = await ecrireSauvegarde();
    logInfo('sauvegarde', 'Sauvegarde automatique : ' + r.chemin);
  } catch (erreur) {
    logAvert('sauvegarde', 'Sauvegarde automatique impossible : ' + String(erreur));
  }
}

let demarree = false;

export function demarrerSauvegardeAuto(): void {
  if (demarree || !isDesktopShell()) return;
  demarree = true;
  setTimeout(() => {
    void sauvegardeAutomatique();
    setInterval(() => void sauvegardeAutomatique(), INTERVALLE_VERIFICATION_MS);
  }, PREMIERE_VERIFICATION_MS);
}

/** Forgets that the scheduler started (tests). */
export function oublierDemarrage(): void {
  demarree = false;
}

export async function restaurerSauvegarde(chemin: string, progression?: (etape: string) => void): Promise<ResultatApplication> {
  // The file is read while the safety copy is built: both end before
  // anything is replaced.
  progression?.('Lecture du fichier et copie de sécurité de vos données…');
  let copieSecurite: string | undefined;
  const copie = demoActive()
    ? Promise.resolve(null)
    : ecrireSauvegarde({ avantRestauration: true }).then(
        (r) => {
          copieSecurite = r.chemin;
          return null;
        },
        (erreur: unknown) => ({ erreur }),
      );
  const lecture = sauvegardeLire(chemin).then(
    (texte) => ({ texte }),
    (erreur: unknown) => ({ erreur }),
  );
  const [lu, echecCopie] = await Promise.all([lecture, copie]);
  if ('erreur' in lu) return { ok: false, error: texteSans(lu.erreur) };
  if (echecCopie) {
    return {
      ok: false,
      error: `Restauration annulée : la copie de sûreté de vos données actuelles a échoué (${texteSans(echecCopie.erreur)}). Vos données n'ont pas été modifiées.`,
    };
  }
  const texte = lu.texte;
  try {
    const r = await applyBackup(texte, { copieSecurite, progression });
    if (r.ok) logInfo('sauvegarde', 'Restauration depuis ' + chemin);
    return r;
  } catch (erreur) {
    logErreur('sauvegarde', erreur);
    return {
      ok: false,
      error: `La restauration a échoué en cours d'écriture : ${String(erreur)}. Une copie de vos données d'avant restauration est dans le dossier de sauvegarde.`,
    };
  }
}
