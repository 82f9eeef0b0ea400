// Rules of the settings forms, apart from their drawing.
import type { ProfileRecord } from '../../core/profiles/profil';
import { sousTitreProfil } from '../../core/navigation/menu';
import { activityProfile } from '../gestion/statut';
import { parseMontant } from '../../core/format/validation';
import { auCentime } from '../ventes/montants';

/**
 * A change of the legal status with the fields that follow from it, so that
 * the derived view stays coherent: merge first, then derive.
 */
export function changementDependant(profil: Partial<ProfileRecord>, change: Partial<ProfileRecord>): Partial<ProfileRecord> {
  const fusion = { ...profil, ...change } as Partial<ProfileRecord>;
  const a = activityProfile(fusion);
  const ajouts: Partial<ProfileRecord> = {};
  if (a.categorie === 'bic_vente') ajouts.tax_activity = 'bic-ventes';
  else if (a.categorie === 'bic_services') ajouts.tax_activity = 'bic-services';
  else if (a.categorie === 'bnc') ajouts.tax_activity = fusion.caisse_liberale === 'cipav' ? 'liberal-cipav' : 'bnc-liberal';
  const micro = a.regime === 'micro';
  if (a.forme === 'ei') ajouts.regime = micro ? 'auto-entrepreneur' : a.categorie === 'bnc' ? 'ei-bnc-reel' : 'ei-bic-reel';
  if (!micro) ajouts.ir_release = false;
  else if (fusion.cadence === 'annual') ajouts.cadence = 'quarterly';
  ajouts.sub = sousTitreProfil({ ...fusion, ...ajouts });
  return { ...change, ...ajouts };
}

/** Change of the activity category, with the pension fund and farm flags it carries. */
export function changementCategorie(profil: Partial<ProfileRecord>, categorie: string): Partial<ProfileRecord> {
  const change: Partial<ProfileRecord> = { categorie_fiscale: categorie };
  if (categorie !== 'bnc') change.caisse_liberale = null;
  if (categorie === 'ba') {
    change.is_agricole = true;
    change.social_regime = 'msa';
  } else if (activityProfile(profil).categorie === 'ba') {
    change.is_agricole = false;
    change.social_regime = 'urssaf';
  }
  return changementDependant(profil, change);
}

export const LONGUEURS_PREFIXE = { client_prefix: 4, quote_prefix: 6, invoice_prefix: 6 } as const;

/** Number prefixes are upper-cased and cut to their length on every keystroke. */
export function normaliserPrefixe(texte: string, longueur: number): string {
  return Array.from(texte.toUpperCase()).slice(0, longueur).join('');
}

/** Price of a new catalogue article: empty means 0; undefined when refused. */
export function prixArticle(texte: string): number | undefined {
  const t = texte.replace(/€/g, '').trim();
  if (t === '') return 0;
  const n = parseMontant(t);
  if (n === undefined || n < 0) return undefined;
  return auCentime(n);
}

/** The form a catalogue label is compared under: lower case, without accents. */
export function cleLibelle(texte: string): string {
  return texte.trim().toLocaleLowerCase('fr-FR').normalize('NFD').replace(/[\u0300-\u036f]/g, '');
}

export const LIMITE_LOGO = 512_000;
export const LIMITE_FILIGRANE = 1_572_864;

export const MODES_PAIEMENT_DEFAUT: readonly [string, string][] = [
  ['virement', 'Virement bancaire'],
  ['cheque', 'Chèque'],
  ['espèces', 'Espèces'],
  ['cb', 'Carte bancaire'],
  ['lcr', 'LCR / traite'],
];

const HOTES_LOCAUX = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * Refusal of a platform address typed in the advanced settings: it receives
 * the platform's secrets, so only https (or http on this machine, for tests).
 */
export function refusEndpoint(texte: string): string | undefined {
  const t = texte.trim();
  if (t === '') return undefined;
  let adresse: URL;
  try {
    adresse = new URL(t);
  } catch {
    return "L'endpoint API doit être une adresse complète commençant par https:// (ex. https://api.exemple.fr).";
  }
  if (adresse.protocol === 'https:' && adresse.hostname !== '') return undefined;
  if (adresse.protocol === 'http:' && HOTES_LOCAUX.has(adresse.hostname)) return undefined;
  return "L'endpoint API doit commencer par https:// : vos identifiants de la plateforme ne doivent jamais circuler sans chiffrement.";
}
