// Connecting a profile to the approved platform, checking that it can receive
// invoices and enrolling it in the directory. Secrets never pass through here:
// the core keeps them per profile; a result lands on the profile its action
// started on, even after a profile switch.
import { openPath, paCreateDirectoryEntry, paDisconnect, paEnrollCompany, paOauthCancel, paOauthConnect, paStatus, paTestConnection } from '../lib/api/commands';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { toast } from '../core/notices/toast';
import { argumentsPlateforme, CLIENT_ID_INTEGRE, messagePlateforme, NOM_PLATEFORME } from './envoi';
import { noterRegimePlateforme } from './regimeTva';

export const PLATEFORME = {
  nom: NOM_PLATEFORME,
  prix: "gratuit jusqu'à 1 000 factures par mois",
  site: (import.meta.env.VITE_PLATEFORME_SITE as string | undefined) ?? 'https://www.superpdp.tech',
  support: (import.meta.env.VITE_PLATEFORME_SUPPORT as string | undefined) ?? 'support@superpdp.tech',
};

export const DATE_RECEPTION_OBLIGATOIRE = new Date(2026, 8, 1);
export const DATE_EMISSION_OBLIGATOIRE = new Date(2027, 8, 1);

export const joursRestants = (date: Date, maintenant = Date.now()): number => Math.ceil((date.getTime() - maintenant) / 86_400_000);

const LONGUE = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'long', year: 'numeric' });
export const dateLongue = (date: Date | string): string => {
  const d = typeof date === 'string' ? new Date(date) : date;
  if (Number.isNaN(d.getTime())) return '';
  return LONGUE.format(d).replace(/^1 /, '1er ');
};

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

export function sirenEntreprise(profil: Partial<ProfileRecord>): string | null {
  const brut = texte(profil.siren).trim() !== '' ? texte(profil.siren) : texte(profil.siret);
  const chiffres = brut.replace(/\D/g, '');
  if (chiffres.length === 9) return chiffres;
  if (chiffres.length === 14) return chiffres.slice(0, 9);
  return null;
}

const RESEAU = /impossible de joindre|network|time\s?d?\s?out|timed?\s?out|dns|error sending request/i;

export function messageEcranPlateforme(erreur: unknown): string {
  const brut = erreur instanceof Error ? erreur.message : typeof erreur === 'string' ? erreur : String(erreur ?? '');
  const t = brut.replace(/^Error:\s*/, '');
  if (RESEAU.test(t)) return `Impossible de joindre ${NOM_PLATEFORME}. Vérifiez votre connexion internet, puis réessayez.`;
  if (/\b(401|403)\b|unauthorized|forbidden/i.test(t)) {
    return `${NOM_PLATEFORME} a refusé l'autorisation. Votre connexion a probablement expiré ou été révoquée : déconnectez-vous puis reconnectez-vous.`;
  }
  if (/\b404\b/.test(t)) return `${NOM_PLATEFORME} ne retrouve pas votre compte. Vérifiez que l'autorisation a bien été menée jusqu'au bout dans le navigateur.`;
  if (/\b429\b/.test(t)) return `Trop de demandes envoyées à ${NOM_PLATEFORME} en peu de temps. Patientez une minute, puis réessayez.`;
  if (/\b400\b/.test(t)) return messagePlateforme(erreur);
  if (/\b5\d\d\b/.test(t)) {
    return `${NOM_PLATEFORME} rencontre une panne temporaire de son côté. Réessayez dans quelques minutes : rien n'est perdu, vos factures sont intactes.`;
  }
  return t;
}

export function motifAnnuaire(message: string): string {
  let sortie: string | undefined;
  const m = /"detail"\s*:\s*("(?:[^"\\]|\\.)*")/.exec(message);
  if (m) {
    try {
      sortie = JSON.parse(m[1]) as string;
    } catch {
      sortie = undefined;
    }
  }
  if (sortie === undefined) {
    sortie = message.replace(/https?:\/\/\S*/g, '').trim();
    if (sortie.length > 180) sortie = `${sortie.slice(0, 180)}…`;
  }
  return sortie === '' ? message.slice(0, 120) : sortie;
}

export interface EntreeAnnuaire {
  identifier: string;
  directory?: string;
  status: string;
  status_message?: string | null;
  is_replyto?: boolean;
}

export interface PaStatus {
  company?: { name?: string | null; directory_entries?: string[]; raw?: unknown };
  entries: EntreeAnnuaire[];
  can_receive: boolean;
}

const profilDe = (id: string) => useProfilesStore.getState().all.find((p) => p.id === id);
const maj = (id: string, patch: Partial<ProfileRecord>) => useProfilesStore.getState().updateById(id, patch);

interface Connexion {
  company?: { name?: string | null; directory_entries?: unknown; raw?: unknown } | null;
}

function noterConnexion(profileId: string, r: Connexion, patch: Partial<ProfileRecord>): string {
  const nom = texte(r.company?.name).trim();
  const entrees = Array.isArray(r.company?.directory_entries) ? (r.company!.directory_entries as unknown[]).filter((e): e is string => typeof e === 'string') : [];
  maj(profileId, {
    pdp_provider: 'superpdp',
    pdp_company_name: nom === '' ? undefined : nom,
    pdp_directory_entries: entrees,
    pdp_connected_at: new Date().toISOString(),
    ...patch,
  });
  toast.ok(nom === '' ? 'Connecté.' : `Connecté — ${nom}.`);
  noterRegimePlateforme(profileId, r.company?.raw);
  return nom;
}

export interface Surcharge {
  clientId?: string;
}

/** Status check; the answer is kept by the caller and written on the profile it started for. */
export async function verifierJoignabilite(profileId: string, surcharge?: Surcharge): Promise<PaStatus | null> {
  const profil = profilDe(profileId);
  if (!profil) return null;
  const { clientId, apiBaseUrl } = argumentsPlateforme(profil);
  try {
    const r = (await paStatus(surcharge?.clientId || clientId, null, null, apiBaseUrl, profileId)) as PaStatus;
    const statut: PaStatus = { company: r?.company ?? undefined, entries: Array.isArray(r?.entries) ? r.entries : [], can_receive: r?.can_receive === true };
    maj(profileId, { pdp_can_receive: statut.can_receive, pdp_status_checked_at: new Date().toISOString() });
    if (statut.can_receive) toast.ok('Vous êtes bien joignable pour recevoir vos factures.');
    else toast.warn("Connexion établie, mais vous n'êtes pas encore joignable. Voir le détail.");
    return statut;
  } catch (e) {
    toast.error(messageEcranPlateforme(e), 8000);
    return null;
  }
}

export async function connecterPlateforme(profileId: string): Promise<PaStatus | null> {
  const profil = profilDe(profileId);
  if (!profil) return null;
  const smtp = profil.smtp as { from?: unknown } | undefined;
  try {
    const r = (await paOauthConnect(
      CLIENT_ID_INTEGRE,
      argumentsPlateforme(profil).apiBaseUrl,
      sirenEntreprise(profil),
      texte(smtp?.from).trim() || null,
      profileId,
    )) as Connexion;
    // The browser authorisation uses the built-in application: a typed identifier would not fit its tokens.
    noterConnexion(profileId, r ?? {}, { pdp_client_id: undefined });
    return await verifierJoignabilite(profileId);
  } catch (e) {
    const t = e instanceof Error ? e.message : String(e ?? '');
    // A state that does not match is a security failure, never a cancel.
    if (!/state invalide/i.test(t) && /access_denied|annul/i.test(t)) {
      toast.info('Connexion annulée. Vous pourrez la relancer quand vous voudrez.');
    } else {
      toast.error(messageEcranPlateforme(e), 8000);
    }
    return null;
  }
}

export const URL_ANNULATION =
  'http://127.0.0.1:53682/callback?error=access_denied&error_description=' + encodeURIComponent('Connexion annulée depuis Calvorin.');

export async function annulerConnexion(): Promise<void> {
  try {
    await paOauthCancel();
    return;
  } catch {
    // An older core: the waiting listener is told through its own address.
  }
  try {
    await fetch(URL_ANNULATION, { mode: 'no-cors', cache: 'no-store' });
  } catch {
    try {
      await openPath(URL_ANNULATION);
    } catch {
      // nothing more to try
    }
  }
}

export async function connecterManuellement(profileId: string, identifiant: string, secret: string): Promise<PaStatus | null> {
  const profil = profilDe(profileId);
  if (!profil) return null;
  const id = identifiant.trim();
  const cle = secret.trim();
  try {
    // The check answers the company itself (name, entries, raw reply), not a
    // connection holding it as the browser authorisation does.
    const r = await paTestConnection(id, cle, argumentsPlateforme(profil).apiBaseUrl, profileId);
    const company = r !== null && typeof r === 'object' && !Array.isArray(r) ? (r as Connexion['company']) : null;
    noterConnexion(profileId, { company }, { pdp_client_id: id === '' ? undefined : id });
    return await verifierJoignabilite(profileId, { clientId: id });
  } catch (e) {
    toast.error(messageEcranPlateforme(e), 8000);
    return null;
  }
}

export async function inscrireAnnuaire(profileId: string): Promise<PaStatus | null> {
  const profil = profilDe(profileId);
  if (!profil) return null;
  const siren = sirenEntreprise(profil);
  if (!siren) {
    toast.error("Renseignez d'abord votre SIRET (Paramètres → Configuration de l'entreprise) : l'annuaire est indexé par SIREN.");
    return null;
  }
  try {
    const a = argumentsPlateforme(profil);
    try {
      await paEnrollCompany(a.clientId, siren, null, null, null, a.apiBaseUrl, profileId);
    } catch (e) {
      // Already enrolled is fine; an unreachable platform is not.
      if (RESEAU.test(e instanceof Error ? e.message : String(e ?? ''))) throw e;
    }
    const b = argumentsPlateforme(profilDe(profileId) ?? profil);
    await paCreateDirectoryEntry(b.clientId, siren, { apiBaseUrl: b.apiBaseUrl, profileId });
  } catch (e) {
    toast.error(messageEcranPlateforme(e), 9000);
    return null;
  }
  toast.ok("Demande envoyée à l'annuaire. Vérification du résultat…");
  return verifierJoignabilite(profileId);
}

export function lienPortabilite(profil: Partial<ProfileRecord>, message: string): string {
  const siren = sirenEntreprise(profil);
  const sujet = `Portabilité de ligne d'annuaire — SIREN ${siren ?? '?'}`;
  const corps = [
    'Bonjour,',
    '',
    `Je souhaite recevoir mes factures électroniques via ${NOM_PLATEFORME}. L'inscription de mon SIREN à l'annuaire échoue avec le motif suivant :`,
    '',
    `« ${motifAnnuaire(message)} »`,
    '',
    `Entreprise : ${texte(profil.pdp_company_name) || texte(profil.name)}`,
    `SIREN : ${siren ?? '(à compléter)'}`,
    '',
    `Mon SIREN semble déjà rattaché à une autre plateforme agréée (ou à une inscription antérieure). Pouvez-vous m'indiquer laquelle, et engager la portabilité de mon adresse vers ${NOM_PLATEFORME} ?`,
    '',
    "Merci d'avance,",
    texte(profil.owner) || texte(profil.name),
  ].join('\n');
  return `mailto:${PLATEFORME.support}?subject=${encodeURIComponent(sujet)}&body=${encodeURIComponent(corps)}`;
}

export async function ouvrirAdresse(adresse: string): Promise<void> {
  try {
    await openPath(adresse);
  } catch {
    window.open(adresse, '_blank', 'noopener');
  }
}

/** Removes the profile's platform secrets in the core, then the connection from the profile. */
export async function deconnecterPlateforme(profileId: string): Promise<boolean> {
  try {
    await paDisconnect(profileId);
  } catch (e) {
    toast.error(`Déconnexion impossible : ${e instanceof Error ? e.message : String(e)}`, 9000);
    return false;
  }
  maj(profileId, {
    pdp_client_id: undefined,
    pdp_client_secret: undefined,
    pdp_refresh_token: undefined,
    pdp_company_name: undefined,
    pdp_directory_entries: undefined,
    pdp_connected_at: undefined,
    pdp_can_receive: undefined,
    pdp_status_checked_at: undefined,
  });
  toast.info('Plateforme déconnectée. Vos factures restent intactes.');
  return true;
}
