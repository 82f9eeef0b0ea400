// Backups into the backup folder of the desktop: the settings, one write with
// its bookkeeping, the hourly check, the listing and the restore.
import { settingsGet, settingsSet } from '../lib/api/commands';
import { isDesktopShell, nativeInvoke } from '../lib/api/native';
import { logAvert, logErreur, logInfo } from '../core/journal/journal';
import { useOnboardingStore, useProfilesStore } from '../domaine/stores';
import { applyBackup, demoActive, SECTIONS, serialiserSauvegarde, type ResultatApplication } from './instantane';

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

/** The business records weighed before a day's file is replaced, as the core counts them in a file. */
export const SECTIONS_COMPTEES = ['profiles', 'clients', 'quotes', 'invoices', 'revenue', 'expenses'] as const;
export type ComptesEnregistrements = Record<(typeof SECTIONS_COMPTEES)[number], number>;
/** The day's file of a folder; `comptes` null when it cannot be read as a snapshot. */
export interface FichierDuJour {
  chemin: string;
  comptes: ComptesEnregistrements | null;
}
export const sauvegardeComptes = (dossier: string | null) =>
  nativeInvoke<FichierDuJour | null>('sauvegarde_comptes', { dossier });

export const totalEnregistrements = (c: Partial<Record<string, number>>): number =>
  SECTIONS_COMPTEES.reduce((total, s) => total + (c[s] ?? 0), 0);

/** The same records in the stores, as the snapshot about to be written holds them. */
export function comptesActuels(): ComptesEnregistrements {
  const comptes: ComptesEnregistrements = { profiles: useProfilesStore.getState().all.length, clients: 0, quotes: 0, invoices: 0, revenue: 0, expenses: 0 };
  for (const s of SECTIONS) {
    if ((SECTIONS_COMPTEES as readonly string[]).includes(s.section)) {
      comptes[s.section as keyof ComptesEnregistrements] = s.store().getState().items.length;
    }
  }
  return comptes;
}

/** A day's file that the current data would replace with less (`existant` null: unreadable). */
export interface FichierPlusComplet {
  chemin: string;
  nom: string;
  existant: number | null;
  actuel: number;
}

export function texteFichierPlusComplet(f: FichierPlusComplet): string {
  return f.existant === null
    ? `« ${f.nom} » n'a pas pu être lu comme une sauvegarde Calvorin : il n'a pas été remplacé.`
    : `« ${f.nom} » contient plus d'enregistrements (${f.existant}) que vos données actuelles (${f.actuel}) : il n'a pas été remplacé.`;
}

/** Thrown by a guarded write that found a fuller file of the day: nothing was written. */
export class RemplacementRefuse extends Error {
  constructor(readonly fichier: FichierPlusComplet) {
    super(texteFichierPlusComplet(fichier));
  }
}

/**
 * The day's file of the folder when it holds more business records than the
 * stores (or cannot be read), else null. A core that cannot say gives null:
 * the write then reports what is wrong with the folder.
 */
export async function fichierPlusComplet(dossier: string | null): Promise<FichierPlusComplet | null> {
  const fichier = await sauvegardeComptes(dossier).catch(() => null);
  if (!fichier || typeof fichier.chemin !== 'string') return null;
  const actuel = totalEnregistrements(comptesActuels());
  const existant = fichier.comptes ? totalEnregistrements(fichier.comptes) : null;
  if (existant !== null && existant <= actuel) return null;
  return { chemin: fichier.chemin, nom: fichier.chemin.split('/').pop() ?? fichier.chemin, existant, actuel };
}

/** Largest backup file the core reads back. */
export const TAILLE_MAX_SAUVEGARDE = 256 * 1024 * 1024;

/** A file too large to be a backup is refused on its size, before any of it is read; null otherwise. */
export function refusTailleImport(fichier: { name: string; size: number }): string | null {
  if (fichier.size <= TAILLE_MAX_SAUVEGARDE) return null;
  return `Le fichier « ${fichier.name} » dépasse 256 Mio : ce ne peut pas être une sauvegarde Calvorin, il n'a pas été lu.`;
}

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

/**
 * `garderPlusComplet`: the day's file is never replaced by a snapshot with
 * fewer records; RemplacementRefuse is thrown instead, and nothing recorded.
 */
export async function ecrireSauvegarde(options?: { avantRestauration?: boolean; garderPlusComplet?: boolean }): Promise<BackupWriteResult> {
  if (demoActive()) throw new Error(MESSAGE_DEMO_SAUVEGARDE);
  const avant = options?.avantRestauration === true;
  const dossier = await dossierChoisi();
  if (!avant && options?.garderPlusComplet === true) {
    const plein = await fichierPlusComplet(dossier);
    if (plein) throw new RemplacementRefuse(plein);
  }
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
    // A first start: the data is the empty set-up one, and the folder may
    // hold the backups the user brought from another computer.
    if (useOnboardingStore.getState().needed) {
      logInfo('sauvegarde', "Sauvegarde automatique reportée : l'assistant de premier démarrage est ouvert.");
      return;
    }
    const r = await ecrireSauvegarde({ garderPlusComplet: true });
    logInfo('sauvegarde', 'Sauvegarde automatique : ' + r.chemin);
  } catch (erreur) {
    if (erreur instanceof RemplacementRefuse) logAvert('sauvegarde', 'Sauvegarde automatique non écrite : ' + erreur.message);
    else logAvert('sauvegarde', 'Sauvegarde automatique impossible : ' + String(erreur));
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
  // The check put off by the first-run wizard comes soon after it closes.
  useOnboardingStore.subscribe((etat, avant) => {
    if (avant.needed && !etat.needed) setTimeout(() => void sauvegardeAutomatique(), PREMIERE_VERIFICATION_MS);
  });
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
