// What the platform says about a deposited invoice: the code tables, the one
// status shown for an invoice, and the read side of the tracking store.

export type TonStatut = 'ok' | 'info' | 'attention' | 'erreur';

export interface DefinitionStatut {
  libelle: string;
  aide: string;
  ton: TonStatut;
}

export interface EvenementSuivi {
  id: number;
  code: string;
  date: string;
  motif?: string;
  motif_code?: string;
  libelle?: string;
}

export interface SuiviFacture {
  profile_id: string;
  pa_id: number;
  evenements: EvenementSuivi[];
}

export interface MontantEncaisse {
  taux: string;
  montant: string;
}

export type EtatEncaissement = 'attente' | 'envoi' | 'bloque' | 'ignore';

export interface EncaissementEnFile {
  profile_id: string;
  invoice_id: string;
  invoice_number: string;
  pa_id: number;
  date: string;
  montants: MontantEncaisse[];
  prevu_le: string;
  tentatives: number;
  etat: EtatEncaissement;
  confirmation_requise: boolean;
  cree_le: string;
  prochain_essai?: string;
  derniere_erreur?: string;
}

const d = (libelle: string, aide: string, ton: TonStatut): DefinitionStatut => ({ libelle, aide, ton });

export const STATUTS_CYCLE_DE_VIE: Readonly<Record<string, DefinitionStatut>> = Object.freeze({
  'fr:200': d('Déposée', 'Déposée sur votre plateforme, en cours de transmission.', 'info'),
  'fr:201': d('Émise', 'Émise par votre plateforme vers celle de votre client.', 'info'),
  'fr:202': d('Reçue par la plateforme du client', "La plateforme de votre client l'a reçue.", 'info'),
  'fr:203': d('Mise à disposition', 'Votre client peut la consulter : elle est arrivée.', 'ok'),
  'fr:204': d('Prise en charge', 'Votre client a commencé à la traiter.', 'ok'),
  'fr:205': d('Approuvée', "Votre client l'a approuvée.", 'ok'),
  'fr:206': d('Approuvée partiellement', "Votre client n'en approuve qu'une partie — voir le motif.", 'attention'),
  'fr:207': d('En litige', 'Votre client la conteste — voir le motif.', 'attention'),
  'fr:208': d('Suspendue', 'Votre client attend un complément (pièce, information) — voir le motif.', 'attention'),
  'fr:209': d('Complétée', 'Le complément demandé a été apporté.', 'info'),
  'fr:210': d(
    'Refusée par le client',
    "Votre client l'a refusée. Elle n'est pas due en l'état : émettez une facture corrigée (et un avoir si besoin).",
    'erreur',
  ),
  'fr:211': d('Paiement transmis', 'Votre client indique avoir payé.', 'ok'),
  'fr:212': d('Encaissée', "Encaissement déclaré : la date et le montant ont été transmis à l'administration.", 'ok'),
  'fr:213': d(
    'Rejetée par la plateforme',
    "Rejetée avant d'atteindre votre client (contrôle de conformité). Elle n'a PAS été reçue : corrigez puis renvoyez.",
    'erreur',
  ),
  'fr:220': d('Annulée', 'Facture annulée.', 'attention'),
  'fr:501': d('Irrecevable', "Fichier irrecevable par la plateforme (format, taille, antivirus). Elle n'a PAS été transmise.", 'erreur'),
});

export const STATUTS_API: Readonly<Record<string, DefinitionStatut>> = Object.freeze({
  'api:uploaded': d('Déposée', 'Reçue par la plateforme, contrôles en cours.', 'info'),
  'api:invalid': d('Rejetée par la plateforme', "Erreur avant transmission : la facture n'a PAS quitté la plateforme. Voir le motif.", 'erreur'),
  'api:validated': d('Contrôlée', 'Contrôles de conformité réussis, transmission en cours.', 'info'),
  'api:sent': d('Transmise', 'Transmise à la plateforme de votre client.', 'info'),
  'api:rejected': d('Rejetée par la plateforme du client', "La plateforme de votre client l'a refusée. Voir le motif.", 'erreur'),
  'api:received': d('Reçue', 'Reçue par la plateforme.', 'info'),
  'api:acknowledged': d('Accusé de réception', 'La plateforme de votre client en a accusé réception.', 'ok'),
  'api:accepted': d('Acceptée', "La plateforme de votre client l'a acceptée sans erreur.", 'ok'),
});

export const MOTIFS_REJET: Readonly<Record<string, string>> = Object.freeze({
  DOUBLON: 'facture en double',
  DEST_INC: 'destinataire inconnu',
  DEST_ERR: 'erreur de destinataire',
  EMMET_INC: 'émetteur inconnu',
  NON_CONFORME: 'facture non conforme',
  JUSTIF_ABS: 'justificatif absent',
  ROUTAGE_ERR: "erreur d'acheminement",
  COORD_BANC_ERR: 'coordonnées bancaires erronées',
  TX_TVA_ERR: 'taux de TVA erroné',
  MONTANTTOTAL_ERR: 'montant total erroné',
  CALCUL_ERR: 'erreur de calcul',
  CMD_ERR: 'référence de commande erronée',
  ADR_ERR: 'adresse erronée',
  SIRET_ERR: 'SIRET erroné',
  REF_ERR: 'référence erronée',
  REF_CT_ABSENT: 'référence de contrat absente',
  PU_ERR: 'prix unitaire erroné',
  REM_ERR: 'remise erronée',
  QTE_ERR: 'quantité erronée',
  ART_ERR: 'article erroné',
  MODPAI_ERR: 'mode de paiement erroné',
  LIVR_INCOMP: 'livraison incomplète',
  REJ_SEMAN: 'erreur sémantique (contrôle de conformité)',
  REJ_UNI: "contrôle d'unicité échoué",
  REJ_COH: 'incohérence dans la facture',
  REJ_ADR: 'adresse électronique invalide',
  IRR_SYNTAX: 'fichier illisible (syntaxe)',
  IRR_TYPE_F: 'type de fichier non accepté',
  IRR_VIDE_F: 'fichier vide',
  IRR_TAILLE_F: 'fichier trop volumineux',
  IRR_ANTIVIRUS: "fichier bloqué par l'antivirus",
  AUTRE: 'autre motif',
});

const possede = (table: object, cle: string) => Object.prototype.hasOwnProperty.call(table, cle);
const texteNonVide = (v: unknown): v is string => typeof v === 'string' && v !== '';

export const cleSuivi = (profileId: string, paId: number | string): string => `${profileId}:${paId}`;

/** One platform event as kept: only the known fields, of the right kind. */
export function versEvenementSuivi(e: Record<string, unknown>): EvenementSuivi {
  const sortie: EvenementSuivi = {
    id: Number(e.id),
    code: typeof e.code === 'string' ? e.code : String(e.code ?? ''),
    date: typeof e.date === 'string' ? e.date : '',
  };
  if (texteNonVide(e.motif)) sortie.motif = e.motif;
  if (texteNonVide(e.motif_code)) sortie.motif_code = e.motif_code;
  if (texteNonVide(e.libelle)) sortie.libelle = e.libelle;
  return sortie;
}

export function evenementsFacture(
  factures: Record<string, SuiviFacture | unknown>,
  profileId: string,
  paId: number | string | null | undefined,
): EvenementSuivi[] {
  if (paId === null || paId === undefined || paId === '') return [];
  const entree = factures[cleSuivi(profileId, paId)] as SuiviFacture | undefined;
  return entree && Array.isArray(entree.evenements) ? entree.evenements : [];
}

export function definitionStatut(code: string): DefinitionStatut {
  if (possede(STATUTS_CYCLE_DE_VIE, code)) return STATUTS_CYCLE_DE_VIE[code];
  if (possede(STATUTS_API, code)) return STATUTS_API[code];
  return { libelle: code, aide: 'Statut transmis par la plateforme.', ton: 'info' };
}

export function estAlerteAdministration(code: string): boolean {
  return code.startsWith('ppf:') && (code.endsWith('-ack-error') || code.endsWith('-rejected'));
}

export function texteMotif(e: Pick<EvenementSuivi, 'motif' | 'motif_code'>): string | undefined {
  const parts: string[] = [];
  if (texteNonVide(e.motif_code)) {
    parts.push(possede(MOTIFS_REJET, e.motif_code) ? `${MOTIFS_REJET[e.motif_code]} (${e.motif_code})` : e.motif_code);
  }
  if (texteNonVide(e.motif)) parts.push(e.motif);
  return parts.length > 0 ? parts.join(' — ') : undefined;
}

export interface ResumeStatut {
  code: string;
  def: DefinitionStatut;
  date: string;
  motif?: string;
  alerteAdministration: boolean;
}

const aUnMotif = (e: EvenementSuivi) => texteNonVide(e.motif) || texteNonVide(e.motif_code);

export function resumeStatutFacture(evenements: readonly EvenementSuivi[]): ResumeStatut | undefined {
  if (evenements.length === 0) return undefined;
  const tries = [...evenements].sort((a, b) => a.id - b.id);
  const dernier = (test: (e: EvenementSuivi) => boolean) => {
    for (let i = tries.length - 1; i >= 0; i--) if (test(tries[i])) return tries[i];
    return undefined;
  };
  const fr = dernier((e) => e.code.startsWith('fr:'));
  const api = dernier((e) => e.code.startsWith('api:'));
  const rejet = dernier((e) => e.code === 'api:invalid' || e.code === 'api:rejected');
  let montre = fr ?? api;
  if (rejet && (!fr || rejet.id > fr.id)) montre = rejet;
  if (!montre) montre = tries[tries.length - 1];
  const def = definitionStatut(montre.code);
  const source = aUnMotif(montre) ? montre : def.ton !== 'ok' ? dernier(aUnMotif) : undefined;
  const resume: ResumeStatut = {
    code: montre.code,
    def,
    date: montre.date,
    alerteAdministration: tries.some((e) => estAlerteAdministration(e.code)),
  };
  const motif = source ? texteMotif(source) : undefined;
  if (motif !== undefined) resume.motif = motif;
  return resume;
}
