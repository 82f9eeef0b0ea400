// The interface's business profile.

export interface SmtpProfil {
  host: string;
  port: number;
  user: string;
  pass: string;
  pass_set: boolean;
  from: string;
  from_name: string;
  secure: boolean;
}

export interface ProfileRecord {
  id: string;
  initials: string;
  owner: string;
  name: string;
  sub: string;
  siret: string;
  siren: string;
  ape: string;
  address: string;
  iban: string;
  bic: string;
  bank: string;
  regime: string;
  activityType: string;
  tax_activity: string;
  ir_release: boolean;
  cadence: string;
  penalty_rate: number;
  recovery_fee: number;
  discount_rate: number;
  payment_method_default: string;
  social_regime: string;
  client_prefix: string;
  quote_prefix: string;
  invoice_prefix: string;
  forme_juridique?: string;
  regime_fiscal?: string;
  categorie_fiscale?: string;
  regime_tva?: string;
  smtp?: Partial<SmtpProfil>;
  pdp_client_secret?: string;
  pdp_refresh_token?: string;
  pdp_api_key?: unknown;
  // Fields owned by the other areas (legal, tax, documents, e-invoicing).
  [champ: string]: unknown;
}

export const PROFIL_PAR_DEFAUT: ProfileRecord = Object.freeze({
  id: 'default',
  initials: 'ME',
  owner: '',
  name: 'Mon entreprise',
  sub: 'Auto-entrepreneur · BNC',
  siret: '',
  siren: '',
  ape: '',
  address: '',
  iban: '',
  bic: '',
  bank: '',
  regime: 'auto-entrepreneur',
  activityType: 'Prestations de services (BNC)',
  tax_activity: 'bnc-liberal',
  ir_release: false,
  cadence: 'quarterly',
  penalty_rate: 10,
  recovery_fee: 40,
  discount_rate: 0,
  payment_method_default: 'virement',
  social_regime: 'urssaf',
  client_prefix: 'CL',
  quote_prefix: 'DEV-',
  invoice_prefix: 'F-',
}) as ProfileRecord;

/** The 14 collections whose records carry `profile_id`. */
export const CLES_PAR_PROFIL = [
  'calvorin.local_clients',
  'calvorin.local_quotes',
  'calvorin.local_invoices',
  'calvorin.local_revenue',
  'calvorin.activities',
  'calvorin.articles',
  'calvorin.expenses',
  'calvorin.assets',
  'calvorin.employees',
  'calvorin.documents',
  'calvorin.declarations',
  'calvorin.calendar_events',
  'calvorin.proposals',
  'calvorin.conversations',
] as const;

export function initialesDe(nom: string): string {
  const mots = String(nom ?? '').split(/\s+/).filter((m) => m.length > 0);
  const initiales = mots.map((m) => Array.from(m)[0]).slice(0, 2).join('').toUpperCase();
  return initiales === '' ? '??' : initiales;
}

/**
 * Tax regime of a profile: its own `regime_fiscal`, else the one its short
 * legal status implies.
 */
export function regimeFiscalDe(profil: Partial<ProfileRecord>): string {
  if (typeof profil.regime_fiscal === 'string' && profil.regime_fiscal !== '') return profil.regime_fiscal;
  switch (profil.regime) {
    case 'ei':
    case 'ei-bic-reel':
    case 'ei-bnc-reel':
    case 'liberal-bnc-reel':
      return 'reel_simplifie';
    case 'eurl':
    case 'sarl':
    case 'sasu':
    case 'sas':
      return 'is';
    default:
      return 'micro';
  }
}

export function sousTitreParRegime(regime: string | undefined): string {
  switch (regime) {
    case 'sasu':
      return 'SASU';
    case 'ei':
      return 'Entreprise individuelle';
    case 'other':
      return 'Autre';
    default:
      return 'Auto-entrepreneur · BNC';
  }
}
