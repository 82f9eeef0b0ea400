// What the e-mail dialog does: its first texts, the PDF it always produces
// first, and its three ways out (automatic send, webmail, mail program).
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { toast } from '../core/notices/toast';
import { useClientsStore } from '../domaine/ventes/stores';
import { openExternal } from '../lib/api/native';
import { defaultDownloadDir, joinPath, messageErreur, openPath, pdfExportViaChromium, sendEmail } from '../lib/api/commands';
import { texteErreur } from '../lib/api/erreurs';
import { smtpDuProfil } from './smtp';

export type GenreEnvoi = 'Devis' | 'Facture' | 'Avoir';

export const WEBMAIL_COMPOSITION = 'https://mail.google.com/mail/?view=cm&fs=1';

const nomDuProfil = (p: Pick<ProfileRecord, 'name'>): string => (typeof p.name === 'string' ? p.name : '');

export function sujetInitial(kindLabel: string, docNumber: string, profil: Pick<ProfileRecord, 'name'>): string {
  return kindLabel + ' ' + docNumber + ' — ' + nomDuProfil(profil);
}

export function messageInitial(
  kindLabel: string,
  docNumber: string,
  clientName: string | undefined,
  profil: Pick<ProfileRecord, 'name' | 'owner'>,
): string {
  const signature = typeof profil.owner === 'string' && profil.owner.trim() !== '' ? profil.owner : nomDuProfil(profil);
  return (
    'Bonjour' + (clientName ? ' ' + clientName : '') + ',\n\n' +
    'Veuillez trouver ci-joint ' + kindLabel.toLowerCase() + ' ' + docNumber + '.\n\n' +
    'Je reste à votre disposition pour toute question.\n\n' +
    'Cordialement,\n' + signature
  );
}

/** The file name of the PDF: the base with ".pdf" added once. */
export const nomPdf = (filename: string): string => (/\.pdf$/i.test(filename) ? filename : filename + '.pdf');

export function adresseWebmail(to: string, subject: string, message: string, nom: string): string {
  const corps = message + '\n\n(Pièce jointe à glisser depuis vos Téléchargements : ' + nom + ')';
  const e = encodeURIComponent;
  return WEBMAIL_COMPOSITION + '&to=' + e(to) + '&su=' + e(subject) + '&body=' + e(corps);
}

export function adresseMailto(to: string, subject: string, message: string, nom: string): string {
  const corps = message + '\n\n(Pièce jointe à attacher manuellement : ' + nom + ')';
  const e = encodeURIComponent;
  return 'mailto:' + e(to) + '?subject=' + e(subject) + '&body=' + e(corps);
}

/** A usable recipient: not blank, with an at sign. */
export const destinataireValide = (to: string): boolean => to.trim() !== '' && to.includes('@');

/**
 * The address goes onto the client card of that exact name in the current
 * profile, only when the card has none yet.
 */
export function memoriserDestinataire(clientName: string | undefined, to: string): void {
  const adresse = to.trim();
  if (!clientName || !adresse.includes('@')) return;
  const idProfil = useProfilesStore.getState().current.id;
  const clients = useClientsStore.getState();
  const fiche = clients.items.find((c) => c.profile_id === idProfil && c.name === clientName);
  if (fiche && (typeof fiche.email !== 'string' || fiche.email.trim() === '')) clients.update(fiche.id, { email: adresse });
}

/**
 * Mail servers' refusals in words about mail: the shared error wording
 * would speak of the AI service for a refused login or a 5xx reply.
 */
export function messageErreurEnvoi(erreur: unknown): string {
  const t = texteErreur(erreur);
  if (/login denied|authentication|\b535\b|\b534\b/i.test(t))
    return "Le serveur SMTP a refusé l'identifiant ou le mot de passe. Vérifiez-les dans Paramètres → Email.";
  if (/STARTTLS/i.test(t))
    return 'Ce serveur SMTP ne propose pas de chiffrement STARTTLS sur ce port. Activez « Connexion SSL (port 465) » ou vérifiez le port.';
  if (/certificate|SSL peer/i.test(t))
    return "Le certificat du serveur SMTP n'a pas pu être vérifié (" + t.replace(/\.$/, '') + ').';
  if (/failed: 5\d\d\b/i.test(t)) return 'Le serveur SMTP a refusé le message (' + t.replace(/\.$/, '') + ').';
  // Before the shared rules, which would read the port (587, 465) as a server error.
  if (/failed to connect|could ?n.t (connect|resolve)|timed out|timeout/i.test(t))
    return "Impossible de joindre le serveur SMTP (" + t.replace(/\.$/, '') + '). Vérifiez l\'hôte, le port et votre connexion internet.';
  return messageErreur(erreur);
}

export interface Composition {
  html: string;
  filename: string;
  clientName?: string;
  to: string;
  subject: string;
  message: string;
}

export interface PdfPrepare {
  dossier: string;
  nom: string;
  chemin: string;
}

/** The PDF in the Downloads folder, produced by the core without a time limit of ours. */
export async function preparerPdf(html: string, filename: string): Promise<PdfPrepare> {
  const dossier = await defaultDownloadDir();
  const nom = nomPdf(filename);
  const demande = await joinPath(dossier, nom);
  const produit = await pdfExportViaChromium(html, demande);
  return { dossier, nom, chemin: typeof produit === 'string' && produit !== '' ? produit : demande };
}

export type Voie = 'auto' | 'webmail' | 'logiciel';

/** Opens a mail address in the page when the system would not take it. */
function activerLien(adresse: string): void {
  const lien = document.createElement('a');
  lien.href = adresse;
  lien.rel = 'noopener';
  document.body.appendChild(lien);
  lien.click();
  lien.remove();
}

const ouvrirDossier = (dossier: string) => openPath(dossier).catch(() => undefined);

/**
 * Runs one of the three ways. Resolves true when done (the dialog closes),
 * false when refused or failed (a notice says why; the dialog stays).
 * `debut` is called once the recipient is accepted, before any work.
 */
export async function executerVoie(voie: Voie, c: Composition, debut: () => void = () => {}): Promise<boolean> {
  const to = c.to.trim();
  if (!destinataireValide(to)) {
    toast.error('Adresse destinataire invalide.');
    return false;
  }
  debut();
  const profil = useProfilesStore.getState().current;
  try {
    const pdf = await preparerPdf(c.html, c.filename);
    if (voie === 'auto') {
      const smtp = smtpDuProfil(profil);
      await sendEmail({
        host: smtp.host,
        port: smtp.port,
        user: smtp.user,
        pass: smtp.pass,
        from: smtp.from,
        from_name: smtp.from_name !== '' ? smtp.from_name : nomDuProfil(profil),
        secure: Boolean(smtp.secure),
        to,
        subject: c.subject,
        body_text: c.message,
        body_html: null,
        attachment_path: pdf.chemin,
        attachment_name: pdf.nom,
      });
      memoriserDestinataire(c.clientName, to);
      toast.ok('Email envoyé à ' + to + '.');
      return true;
    }
    if (voie === 'webmail') {
      await openExternal(adresseWebmail(to, c.subject, c.message, pdf.nom));
      memoriserDestinataire(c.clientName, to);
      await ouvrirDossier(pdf.dossier);
      toast.ok('Gmail ouvert. Glissez le PDF (dans Téléchargements) dans le brouillon.');
      return true;
    }
    const adresse = adresseMailto(to, c.subject, c.message, pdf.nom);
    try {
      await openPath(adresse);
    } catch {
      activerLien(adresse);
    }
    memoriserDestinataire(c.clientName, to);
    toast.ok('PDF prêt dans Téléchargements. Glissez-le dans votre brouillon email.');
    await ouvrirDossier(pdf.dossier);
    return true;
  } catch (erreur) {
    toast.error(voie === 'auto' ? "Échec de l'envoi : " + messageErreurEnvoi(erreur) : 'Échec : ' + messageErreur(erreur));
    return false;
  }
}
