// Updates: when to look for a new version, the download with its progress,
// the closing of the page and the install. The shell's updater facility does
// the network work and checks the package's signature; its calls go straight
// through the shell's channel so that `preparerFermeture` does not wait for them.
import { estOccupe, useUpdaterStore } from '../stores/useUpdaterStore';
import { APP_VERSION } from '../navigation/menu';
import { logAvert, logErreur, logInfo } from '../journal/journal';
import { attendreAppelsNatifs, ecouterEvenement, invokeShell, isDesktopShell, isMobileBridge } from '../../lib/api/native';

export const SOURCE_MISE_A_JOUR = 'mise-a-jour';
export const PREMIERE_VERIFICATION_MS = 8_000;
export const PERIODE_VERIFICATION_MS = 21_600_000;
export const DELAI_VERIFICATION_MS = 30_000;
export const PAUSE_ANNONCE_MS = 600;
export const ATTENTE_APPELS_MS = 10_000;
export const PAUSE_FINALE_MS = 300;

export const MESSAGE_SIGNATURE =
  'La signature de la mise à jour est invalide : installation refusée par sécurité. Téléchargez Calvorin depuis le site.';
export const MESSAGE_RESEAU =
  'Impossible de joindre le serveur de mises à jour. Vérifiez votre connexion internet.';
/** Shown instead of the download when the system's package manager owns the program. */
export const MESSAGE_PAQUET_SYSTEME = 'Cette installation se met à jour avec le gestionnaire de paquets du système.';

/** What the facility's check answers when a newer version exists. */
interface MiseAJourTrouvee {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  /** The system's package manager installs it: nothing to download. */
  systemInstall: boolean;
}

let detenue: MiseAJourTrouvee | null = null;
let canal = 0;

/** Desktop shell, no mobile bridge, not a development build. */
export function misesAJourActives(): boolean {
  return isDesktopShell() && !isMobileBridge() && !import.meta.env.DEV;
}

/** The running program's version: the core's word once it answered, the interface's own until then. */
export function versionInstallee(versionCourante: string | null): string {
  return versionCourante ?? APP_VERSION;
}

function texteErreur(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e !== null && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message;
  }
  try {
    return String(e);
  } catch {
    return '';
  }
}

export function messageErreurMiseAJour(e: unknown): string {
  const message = texteErreur(e);
  if (/signature/i.test(message)) return MESSAGE_SIGNATURE;
  if (/network|dns|connect|request|sending|timed? ?out/i.test(message)) return MESSAGE_RESEAU;
  return message;
}

function attendre(ms: number): Promise<void> {
  return new Promise((fin) => setTimeout(fin, ms));
}

/** Forgets the held update and releases its handle; a failure to release is ignored. */
export async function fermerAncienneMiseAJour(): Promise<void> {
  const ancienne = detenue;
  detenue = null;
  if (ancienne === null) return;
  try {
    await invokeShell('plugin:resources|close', { rid: ancienne.rid });
  } catch {
    // the core drops it at the end anyway
  }
}

function lireMiseAJour(r: unknown): MiseAJourTrouvee | null {
  if (r === null || typeof r !== 'object') return null;
  const m = r as Record<string, unknown>;
  if (typeof m.rid !== 'number' || typeof m.version !== 'string') return null;
  return {
    rid: m.rid,
    version: m.version,
    currentVersion: typeof m.currentVersion === 'string' ? m.currentVersion : '',
    date: typeof m.date === 'string' ? m.date : null,
    body: typeof m.body === 'string' ? m.body : null,
    systemInstall: m.systemInstall === true,
  };
}

export async function verifierMiseAJour(manuel: boolean): Promise<string | null> {
  if (!misesAJourActives()) return null;
  const avant = useUpdaterStore.getState();
  if (avant.etat === 'recherche' || estOccupe(avant.etat)) return avant.version;
  useUpdaterStore.setState({ etat: 'recherche', erreur: null });
  let reponse: unknown;
  try {
    reponse = await invokeShell('plugin:updater|check', { timeout: DELAI_VERIFICATION_MS });
  } catch (e) {
    if (manuel) logErreur(SOURCE_MISE_A_JOUR, e);
    else logAvert(SOURCE_MISE_A_JOUR, 'Vérification impossible : ' + texteErreur(e));
    if (detenue !== null) {
      useUpdaterStore.setState({ etat: 'disponible' });
      return useUpdaterStore.getState().version;
    }
    useUpdaterStore.setState({ etat: 'erreur', erreur: messageErreurMiseAJour(e), version: null });
    return null;
  }
  await fermerAncienneMiseAJour();
  const trouvee = lireMiseAJour(reponse);
  if (trouvee === null) {
    useUpdaterStore.setState({
      etat: 'a-jour',
      version: null,
      notes: null,
      date: null,
      derniereVerif: Date.now(),
      parLeSysteme: false,
    });
    return null;
  }
  detenue = trouvee;
  const notes = (trouvee.body ?? '').trim();
  useUpdaterStore.setState({
    etat: 'disponible',
    version: trouvee.version,
    notes: notes === '' ? null : notes,
    date: trouvee.date ?? null,
    recu: 0,
    total: null,
    derniereVerif: Date.now(),
    ...(trouvee.currentVersion !== '' ? { versionCourante: trouvee.currentVersion } : {}),
    parLeSysteme: trouvee.systemInstall,
    ...(manuel ? { repoussee: null } : {}),
  });
  logInfo(SOURCE_MISE_A_JOUR, 'Version ' + trouvee.version + ' disponible (actuelle ' + trouvee.currentVersion + ').');
  return trouvee.version;
}

export function repousserMiseAJour(): void {
  const { version } = useUpdaterStore.getState();
  if (version !== null) useUpdaterStore.setState({ repoussee: version });
}

/**
 * What the facility says of itself: the running version, and whether the
 * program was started with its checks off. Checks stay allowed when it does
 * not answer.
 */
export async function lireFaciliteMiseAJour(): Promise<boolean> {
  let r: unknown;
  try {
    r = await invokeShell('plugin:updater|info');
  } catch {
    return true;
  }
  if (r === null || typeof r !== 'object') return true;
  const m = r as Record<string, unknown>;
  const coupees = m.checks === false;
  useUpdaterStore.setState({
    verificationsCoupees: coupees,
    ...(typeof m.currentVersion === 'string' && m.currentVersion !== '' ? { versionCourante: m.currentVersion } : {}),
  });
  return !coupees;
}

/** The automatic checks: 8 s after the start, then every 6 h. Returns the function that stops them. */
export function planifierVerifications(): () => void {
  if (!misesAJourActives()) return () => {};
  let arrete = false;
  const permises = lireFaciliteMiseAJour();
  const automatique = () =>
    void permises.then((oui) => {
      if (oui && !arrete) void verifierMiseAJour(false);
    });
  const premiere = setTimeout(automatique, PREMIERE_VERIFICATION_MS);
  const periode = setInterval(automatique, PERIODE_VERIFICATION_MS);
  return () => {
    arrete = true;
    clearTimeout(premiere);
    clearInterval(periode);
  };
}

/** Lets fields commit, announces the closing and waits for the core calls in flight. */
export async function preparerFermeture(): Promise<void> {
  try {
    const actif = document.activeElement as HTMLElement | null;
    actif?.blur?.();
  } catch {
    // nothing focused that can lose it
  }
  window.dispatchEvent(new Event('calvorin:avant-fermeture'));
  await attendre(PAUSE_ANNONCE_MS);
  if (!(await attendreAppelsNatifs(ATTENTE_APPELS_MS))) {
    logAvert(SOURCE_MISE_A_JOUR, 'Appels natifs encore en cours après 10 s — installation quand même.');
  }
  await attendre(PAUSE_FINALE_MS);
}

function telecharger(maj: MiseAJourTrouvee): Promise<unknown> {
  canal += 1;
  const nom = 'calvorin://mise-a-jour-' + canal;
  const arreter = ecouterEvenement(nom, (charge) => {
    const m = charge as { event?: unknown; data?: Record<string, unknown> | null } | null;
    if (m?.event === 'Started') {
      const n = m.data?.contentLength;
      useUpdaterStore.setState({ total: typeof n === 'number' ? n : null, recu: 0 });
    } else if (m?.event === 'Progress') {
      const n = m.data?.chunkLength;
      if (typeof n === 'number') useUpdaterStore.setState((s) => ({ recu: s.recu + n }));
    }
  });
  return invokeShell('plugin:updater|download', { onEvent: nom, rid: maj.rid }).finally(arreter);
}

/** Downloads, verifies and installs the version on offer, then restarts; never rejects. */
export async function installerMiseAJour(): Promise<void> {
  if (!misesAJourActives()) return;
  if (detenue === null) {
    const v = await verifierMiseAJour(true);
    if (v === null || detenue === null) return;
  }
  const maj: MiseAJourTrouvee = detenue;
  // The package manager installs this version: nothing is downloaded here.
  if (maj.systemInstall) return;
  useUpdaterStore.setState({ etat: 'telechargement', recu: 0, total: null, erreur: null });
  let paquet: unknown = null;
  try {
    paquet = await telecharger(maj);
    useUpdaterStore.setState({ etat: 'installation' });
    logInfo(SOURCE_MISE_A_JOUR, 'Installation de la version ' + maj.version + '.');
    await preparerFermeture();
    await invokeShell('plugin:updater|install', { updateRid: maj.rid, bytesRid: paquet });
    await invokeShell('plugin:process|restart');
  } catch (e) {
    logErreur(SOURCE_MISE_A_JOUR, e);
    useUpdaterStore.setState({ etat: 'erreur', erreur: messageErreurMiseAJour(e) });
    // a package left from a failed install is downloaded afresh next time
    if (typeof paquet === 'number') invokeShell('plugin:resources|close', { rid: paquet }).catch(() => {});
  }
}

/** For tests: forgets the held handle without the facility. */
export function oublierMiseAJourPourTests(): void {
  detenue = null;
}
