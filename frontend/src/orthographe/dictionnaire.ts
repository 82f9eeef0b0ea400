// The fixed dictionary of obvious faults: a missing accent, a known typo, an
// acronym typed in lower case. Keys are lower case.

/** Words whose only fault is a lost accent; the key is the word without it. */
export const MOTS_ACCENTUES: readonly string[] = [
  'très', 'après', 'auprès', 'accès', 'succès', 'procès', 'progrès', 'congrès', 'être', 'fenêtre', 'connaître',
  'paraître', 'français', 'française', 'françaises', 'numéro', 'numéros', 'échéance', 'échéances', 'règlement',
  'règlements', 'règles', 'développement', 'développer', 'développeur', 'développeuse', 'créer', 'création',
  'créations', 'réaliser', 'réalisation', 'réalisations', 'général', 'générale', 'générales', 'généraux', 'déjà',
  'voilà', 'délai', 'délais', 'dépôt', 'dépôts', 'contrôle', 'contrôler', 'contrôles', 'coût', 'coûts', 'intérêt',
  'intérêts', 'bénéfice', 'bénéfices', 'déductible', 'déductibles', 'déclaration', 'déclarations', 'déclarer',
  'référence', 'références', 'préalable', 'préalables', 'précédent', 'précédente', 'précédents', 'prévision',
  'prévisions', 'prévisionnel', 'prévu', 'prévue', 'prévus', 'prévues', 'reçu', 'reçue', 'reçus', 'reçues', 'ça',
  'état', 'états', 'été', 'même', 'mêmes', 'plutôt', 'bientôt', 'aussitôt', 'tôt', 'première', 'premières',
  'dernière', 'dernières', 'manière', 'manières', 'matière', 'entière', 'entièrement', 'régulier', 'régulière',
  'régulièrement', 'nécessaire', 'nécessaires', 'opération', 'opérations', 'téléphone', 'électronique',
  'électroniques', 'électricité', 'activité', 'activités', 'société', 'sociétés', 'quantité', 'quantités', 'qualité',
  'totalité', 'moitié', 'unité', 'unités', 'propriété', 'sécurité', 'responsabilité', 'disponibilité', 'fiscalité',
  'comptabilité', 'rédiger', 'rédaction', 'réunion', 'réunions', 'résultat', 'résultats', 'réponse', 'réponses',
  'répondre', 'résiliation', 'résilier', 'réduction', 'réductions', 'réduit', 'réduite', 'rémunération', 'période',
  'périodes', 'année', 'années', 'journée', 'journées', 'soirée', 'durée', 'durées', 'idée', 'idées', 'étude',
  'études', 'élément', 'éléments', 'également', 'équipe', 'équipes', 'équipement', 'équipements', 'étape', 'étapes',
  'événement', 'événements', 'événementiel', 'éventuel', 'éventuelle', 'éventuellement', 'économie', 'économique',
  'édition', 'éditeur', 'émission', 'étranger', 'étrangère', 'février', 'décembre', 'août', 'immédiat', 'immédiate',
  'immédiatement', 'précision', 'préciser', 'définitif', 'définitive', 'définition', 'différent', 'différente',
  'différents', 'différentes', 'différence', 'supplément', 'supplémentaire', 'supplémentaires', 'complément',
  'complémentaire', 'complète', 'compléter', 'modèle', 'modèles', 'système', 'systèmes', 'problème', 'problèmes',
  'caractère', 'caractères', 'critère', 'critères', 'congé', 'congés', 'bâtiment', 'bâtiments', 'budgétaire',
  'crédit', 'crédits', 'débit', 'début', 'médecin', 'spécifique', 'spécifiques', 'spécification', 'négociation',
  'négocier', 'vérification', 'vérifier', 'réception', 'récapitulatif', 'hôtel',
];

const SANS_ACCENT: Record<string, string> = { à: 'a', â: 'a', ç: 'c', é: 'e', è: 'e', ê: 'e', î: 'i', ô: 'o', û: 'u' };

export function sansAccents(mot: string): string {
  return mot.replace(/[àâçéèêîôû]/g, (c) => SANS_ACCENT[c]);
}

export const FAUTES_DE_FRAPPE: readonly (readonly [string, string])[] = [
  ['accompte', 'acompte'],
  ['accomptes', 'acomptes'],
  ['paiment', 'paiement'],
  ['paiments', 'paiements'],
  ['virment', 'virement'],
  ['remboursment', 'remboursement'],
  ['abonnment', 'abonnement'],
  ['developement', 'développement'],
  ['dévelopement', 'développement'],
  ['professionel', 'professionnel'],
  ['professionelle', 'professionnelle'],
  ['profesionnel', 'professionnel'],
  ['profesionnelle', 'professionnelle'],
  ['veuiller', 'veuillez'],
  ['cordialment', 'cordialement'],
];

export const SIGLES: readonly string[] = ['TVA', 'URSSAF', 'SIRET', 'SIREN', 'IBAN', 'HT', 'TTC', 'RIB'];

export const SPELLING_DICTIONARY: ReadonlyMap<string, string> = new Map<string, string>([
  ...MOTS_ACCENTUES.map((m) => [sansAccents(m), m] as [string, string]),
  ...FAUTES_DE_FRAPPE.map(([k, v]) => [k, v] as [string, string]),
  ...SIGLES.map((s) => [s.toLowerCase(), s] as [string, string]),
]);
