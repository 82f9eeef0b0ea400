// SMTP settings of a business profile: defaults, readiness, the port/SSL
// coupling and the password, which goes to the secret store only.
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord, SmtpProfil } from '../core/profiles/profil';
import { toast } from '../core/notices/toast';
import { messageErreur, secretSet } from '../lib/api/commands';

export type SmtpSettings = SmtpProfil;

export const PORT_STARTTLS = 587;
export const PORT_SSL = 465;

/** The name under which the password of `user` is kept in the secret store. */
export const nomSecretSmtp = (user: string): string => 'smtp:' + user;

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The profile's settings as shown, with the defaults of a profile that has none. */
export function smtpDuProfil(profil: Pick<ProfileRecord, 'name' | 'smtp'>): SmtpSettings {
  const s = profil.smtp ?? {};
  const port = Number(s.port);
  return {
    host: texte(s.host),
    port: Number.isInteger(port) && port > 0 ? port : PORT_STARTTLS,
    user: texte(s.user),
    pass: texte(s.pass),
    from: texte(s.from),
    from_name: typeof s.from_name === 'string' ? s.from_name : texte(profil.name),
    secure: s.secure === true,
    pass_set: s.pass_set === true,
  };
}

/** Host, user and sender set, a port, and a password stored (or an older clear one). */
export function smtpPret(profil: Pick<ProfileRecord, 'name' | 'smtp'>): boolean {
  const s = profil.smtp;
  if (!s) return false;
  const port = Number(s.port);
  return (
    texte(s.host) !== '' &&
    texte(s.user) !== '' &&
    texte(s.from) !== '' &&
    Number.isFinite(port) &&
    port > 0 &&
    (texte(s.pass) !== '' || s.pass_set === true)
  );
}

/** The typed port as a whole number; 587 when unreadable, 0 or beyond the last port. */
export function lirePort(saisie: string): number {
  const t = saisie.trim();
  if (!/^\d+$/.test(t)) return PORT_STARTTLS;
  const n = Number(t);
  return n > 0 && n <= 65535 ? n : PORT_STARTTLS;
}

/** A typed port: 465 turns SSL on, 587 turns it off, any other port leaves it. */
export function apresPort(smtp: SmtpSettings, saisie: string): Partial<SmtpSettings> {
  const port = lirePort(saisie);
  if (port === PORT_SSL) return { port, secure: true };
  if (port === PORT_STARTTLS) return { port, secure: false };
  return { port };
}

/** The SSL switch: the mode flips, and a standard port follows it. */
export function apresBasculeSsl(smtp: SmtpSettings): Partial<SmtpSettings> {
  const secure = !smtp.secure;
  const standard = smtp.port === PORT_SSL || smtp.port === PORT_STARTTLS || !smtp.port;
  return standard ? { secure, port: secure ? PORT_SSL : PORT_STARTTLS } : { secure };
}

export function placeholderMotDePasse(smtp: SmtpSettings): string {
  return smtp.pass_set || smtp.pass !== '' ? '•••••••• (enregistré)' : '••••••••';
}

const CHAMPS_TRIMES = new Set<keyof SmtpSettings>(['host', 'user', 'from']);

/** Writes the whole record back into the current profile, the change merged over it. */
export function modifierSmtp(patch: Partial<SmtpSettings>): void {
  const etat = useProfilesStore.getState();
  const suivant: SmtpSettings = { ...smtpDuProfil(etat.current), ...patch };
  for (const champ of CHAMPS_TRIMES) (suivant as unknown as Record<string, unknown>)[champ] = String(suivant[champ]).trim();
  etat.update({ smtp: suivant });
}

/**
 * Stores a typed password under the current user's name; the profile keeps
 * only the fact that one is stored. True when stored (the field is then emptied).
 */
export async function enregistrerMotDePasse(saisie: string): Promise<boolean> {
  const valeur = saisie.trim();
  if (valeur === '') return false;
  const user = smtpDuProfil(useProfilesStore.getState().current).user;
  if (user === '') {
    toast.error('Renseignez d\'abord l\'utilisateur (login) SMTP.');
    return false;
  }
  try {
    await secretSet(nomSecretSmtp(user), valeur);
  } catch (erreur) {
    toast.error("Impossible d'enregistrer le mot de passe : " + messageErreur(erreur));
    return false;
  }
  modifierSmtp({ pass: '', pass_set: true });
  toast.ok('Mot de passe SMTP enregistré (chiffré).');
  return true;
}

/** Settings of three common providers, for the help box. */
export const FOURNISSEURS = {
  gmail: { hote: 'smtp.gmail.com', port: 587, motsDePasseApplication: 'https://myaccount.google.com/apppasswords' },
  outlook: { hote: 'smtp.office365.com', port: 587 },
  ovh: { hote: 'ssl0.ovh.net', port: 465 },
} as const;
