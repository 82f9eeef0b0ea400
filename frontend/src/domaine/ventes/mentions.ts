// Legal mentions and conditions of quotes, invoices and credit notes: the
// texts are the law's wording and are used exactly as written here.
import { formatDate } from '../../core/format/format';
import { toast } from '../../core/notices/toast';
import type { ProfileRecord } from '../../core/profiles/profil';
import { activityProfile } from '../gestion/statut';
import { MENTION_FRANCHISE_TVA, regimeTvaDocument, type RegimeTvaDocument } from './montants';
import type { InvoiceRecord, QuoteRecord, TypeClient } from './records';
import { useClientsStore, useQuotesStore } from './stores';

type Profil = Partial<ProfileRecord> | null | undefined;
export type TypeClientDocument = TypeClient | 'inconnu';

export const PHRASE_MODE_PAIEMENT: Readonly<Record<string, string>> = {
  virement: 'par virement',
  cheque: 'par chèque',
  'espèces': 'en espèces',
  cb: 'par carte bancaire',
  lcr: 'par LCR',
};

const texte = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const chiffres = (v: unknown): number => (typeof v === 'string' ? v.replace(/\D/g, '').length : 0);

/** The franchise mention no longer depends on the document's date. */
export function mentionFranchiseTva(_dateEmission?: string): string {
  return MENTION_FRANCHISE_TVA;
}

export function contientMentionFranchise(t: string): boolean {
  return /293\s*B/i.test(t);
}

const MENTION_FRANCHISE =
  /\s*TVA non applicable,?\s*(?:selon l'|l')?\s*art(?:icle|\.)?\s*293\s*B\s*(?:du\s+)?(?:CGI|code général des impôts)\.?/giu;

export function retirerMentionFranchise(t: string): string {
  return t.replace(MENTION_FRANCHISE, ' ').replace(/\s{2,}/g, ' ').trim();
}

export function conditionsParDefaut(profil: Profil): string {
  const phrases = ['Règlement à réception de facture.', "Délai d'acceptation : 30 jours."];
  if (!activityProfile(profil).collecteTva) phrases.unshift('TVA non applicable, art. 293 B du CGI.');
  return phrases.join(' ');
}

export function mentionConditionsPaiement(profil: Profil, echeance?: string | null): string {
  const mode = texte(profil?.payment_method_default) || 'virement';
  const phrase = PHRASE_MODE_PAIEMENT[mode];
  const debut = 'Paiement ' + (phrase ? phrase + ' ' : '');
  const date = echeance ? formatDate(echeance) : '—';
  return date === '—' ? debut + 'à réception de la facture.' : `${debut}au plus tard le ${date}.`;
}

/** The owner's name as a sole trader must write it, with "EI". */
export function identiteEI(profil: Profil): string | undefined {
  const nom = texte(profil?.owner);
  if (nom === '') return undefined;
  if (/\bEI$/i.test(nom) || /entrepreneur individuel/i.test(nom)) return nom;
  return nom + ' EI';
}

export function alerteAssuranceBtp(profil: Profil): string | undefined {
  if (!profil?.is_btp || texte(profil.assurance_nom) !== '') return undefined;
  return 'Profil BTP : assurance décennale non renseignée — la mention légale manque sur vos devis et factures. Paramètres → Facturation & légal.';
}

const profilsAvertis = new Set<string>();

/** Shows the building-trade warning once per profile while the application runs. */
export function signalerAssuranceBtpManquante(profil: Profil): void {
  const alerte = alerteAssuranceBtp(profil);
  const id = String(profil?.id ?? '');
  if (!alerte || profilsAvertis.has(id)) return;
  profilsAvertis.add(id);
  try {
    toast.warn(alerte, 9000);
  } catch {
    // a warning that cannot show changes nothing to the document
  }
}

export interface OptionsMentions {
  tva?: RegimeTvaDocument;
  client_address?: string | null;
  type_client?: string;
}

export function mentionsManquantes(profil: Profil, options: OptionsMentions = {}): string[] {
  const manquantes: string[] = [];
  if (activityProfile(profil).forme === 'ei' && identiteEI(profil) === undefined) {
    manquantes.push('vos nom et prénom suivis de « EI » (Paramètres)');
  }
  if (texte(profil?.siren) === '' && texte(profil?.siret) === '') manquantes.push('votre numéro SIREN (Paramètres)');
  if (texte(profil?.address) === '') manquantes.push('votre adresse (Paramètres)');
  if ((options.tva ?? regimeTvaDocument(profil)).collecte && texte(profil?.tva_intracom) === '') {
    manquantes.push('votre n° de TVA intracommunautaire, obligatoire dès que vous facturez la TVA (Paramètres)');
  }
  if (options.client_address !== undefined && texte(options.client_address) === '') manquantes.push("l'adresse du client");
  if (alerteAssuranceBtp(profil)) manquantes.push('votre assurance décennale (Paramètres → Facturation & légal)');
  if (options.type_client === 'particulier' && texte(profil?.mediateur_nom) === '') {
    manquantes.push('votre médiateur de la consommation, à communiquer à un client particulier (Paramètres → Facturation & légal)');
  }
  return manquantes;
}

const typeConnu = (v: unknown): TypeClient | undefined => (v === 'pro' || v === 'particulier' ? v : undefined);

/** Whether a document is addressed to a professional or a private client. */
export function typeClientDocument(document: Partial<InvoiceRecord> | Partial<QuoteRecord>): TypeClientDocument {
  const propre = typeConnu(document.client_type);
  if (propre) return propre;
  if (typeof document.quote_id === 'string' && document.quote_id !== '') {
    try {
      const devis = useQuotesStore.getState().items.find((q) => q.id === document.quote_id);
      const duDevis = typeConnu(devis?.client_type);
      if (duDevis) return duDevis;
    } catch {
      // the quotes cannot be read: the other clues decide
    }
  }
  if (chiffres(document.client_siren) >= 9) return 'pro';
  const nom = texte(document.client).toLowerCase();
  if (nom !== '') {
    const fiche = useClientsStore
      .getState()
      .items.find((c) => (!document.profile_id || c.profile_id === document.profile_id) && texte(c.name).toLowerCase() === nom);
    if (fiche) {
      const type = typeConnu(fiche.client_type) ?? typeConnu(fiche.type);
      if (type) return type;
      if (chiffres(texte(fiche.siren) || fiche.siret) >= 9) return 'pro';
    }
  }
  return 'inconnu';
}
