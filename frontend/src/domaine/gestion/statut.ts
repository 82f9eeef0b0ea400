// Legal and tax view of a profile: pure rules over the profile record, for
// the year's thresholds. Nothing here is stored or cached.
import type { ProfileRecord } from '../../core/profiles/profil';

export type TaxActivity = 'bnc-liberal' | 'bic-services' | 'bic-ventes' | 'liberal-cipav';
export const TAX_ACTIVITIES: readonly TaxActivity[] = ['bnc-liberal', 'bic-services', 'bic-ventes', 'liberal-cipav'];

export type Forme = 'ei' | 'eurl' | 'sarl' | 'sasu' | 'sas' | 'sci' | 'autre';
export type RegimeFiscal = 'micro' | 'reel_simplifie' | 'reel_normal' | 'is';
export type Categorie = 'bic_vente' | 'bic_services' | 'bnc' | 'ba';
export type RegimeTva = 'franchise' | 'reel_simplifie' | 'reel_normal';
export type Organisme = 'urssaf_micro' | 'urssaf_tns' | 'urssaf_salarie' | 'msa' | 'cipav';
export type Cadence = 'annuelle' | 'trimestrielle' | 'mensuelle';

export const VAT_FRANCHISE_THRESHOLDS = {
  goods: { base: 85000, majore: 93500 },
  services: { base: 37500, majore: 41250 },
} as const;
export const MICRO_CEILINGS = { goods: 203100, services: 83600, agriculture: 120000 } as const;
export const VAT_SIMPLIFIED_LAST_YEAR = 2026;

export interface LegalFields {
  forme_juridique: string;
  regime_fiscal: string;
  categorie_fiscale: string;
  regime_tva: string;
}

export interface ActivityProfile {
  forme: string;
  regime: string;
  categorie: string;
  tva: string;
  organisme: Organisme;
  displayLabel: string;
  hasComptaComplete: boolean;
  livreRecettesOnly: boolean;
  hasBilanGreffe: boolean;
  liasseFiscale: '2042-C-PRO' | '2065' | '2031' | '2035' | null;
  depensesDeductibles: boolean;
  collecteTva: boolean;
  recupereTva: boolean;
  mentionTvaFranchise: boolean;
  cadenceTva: Cadence | null;
  hasUrssafMicroPage: boolean;
  hasSalariePage: boolean;
  tauxUrssafMicro: number | null;
  cadenceUrssaf: Cadence;
  hasIs: boolean;
  hasIrPersonnel: boolean;
  vlPossible: boolean;
  mentionsSociete: boolean;
  plafondCa: number | null;
  plafondTvaFranchise: number | null;
}

type ProfilLegal = Partial<ProfileRecord> | null | undefined;

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

export function legalFieldsOfLegacyRegime(regime: string | null | undefined): LegalFields {
  const champs = (f: string, r: string, c: string, t: string): LegalFields => ({
    forme_juridique: f,
    regime_fiscal: r,
    categorie_fiscale: c,
    regime_tva: t,
  });
  switch (regime) {
    case 'ei':
    case 'ei-bic-reel':
      return champs('ei', 'reel_simplifie', 'bic_services', 'franchise');
    case 'ei-bnc-reel':
    case 'liberal-bnc-reel':
      return champs('ei', 'reel_simplifie', 'bnc', 'franchise');
    case 'eurl':
    case 'sarl':
    case 'sasu':
    case 'sas':
      return champs(regime, 'is', 'bic_services', 'reel_simplifie');
    default:
      return champs('ei', 'micro', 'bnc', 'franchise');
  }
}

export function legalFieldsOfProfile(p: ProfilLegal): LegalFields & { is_agricole?: boolean } {
  const profil = p ?? {};
  const propres: LegalFields = {
    forme_juridique: texte(profil.forme_juridique),
    regime_fiscal: texte(profil.regime_fiscal),
    categorie_fiscale: texte(profil.categorie_fiscale),
    regime_tva: texte(profil.regime_tva),
  };
  const agricole = profil.is_agricole as boolean | undefined;
  if (propres.forme_juridique && propres.regime_fiscal && propres.categorie_fiscale && propres.regime_tva) {
    return agricole === undefined ? { ...propres } : { ...propres, is_agricole: agricole };
  }
  const regime = texte(profil.regime);
  const repli = legalFieldsOfLegacyRegime(regime !== '' ? regime : undefined);
  return {
    forme_juridique: propres.forme_juridique || repli.forme_juridique,
    regime_fiscal: propres.regime_fiscal || repli.regime_fiscal,
    categorie_fiscale: propres.categorie_fiscale || repli.categorie_fiscale,
    regime_tva: propres.regime_tva || repli.regime_tva,
    is_agricole: agricole !== undefined && agricole !== null ? agricole : profil.social_regime === 'msa',
  };
}

function organismeDe(champs: ReturnType<typeof legalFieldsOfProfile>, p: ProfilLegal): Organisme {
  const profil = p ?? {};
  const forme = champs.forme_juridique;
  if (champs.categorie_fiscale === 'ba' || champs.is_agricole === true) return 'msa';
  if (forme === 'sasu' || forme === 'sas') return 'urssaf_salarie';
  if (forme === 'eurl' || forme === 'sarl') {
    const gerant = profil.gerant_majoritaire;
    if (gerant === true) return 'urssaf_tns';
    if (gerant === false) return 'urssaf_salarie';
    return forme === 'eurl' ? 'urssaf_tns' : 'urssaf_salarie';
  }
  if (forme === 'ei' && champs.regime_fiscal === 'micro') return 'urssaf_micro';
  if (profil.caisse_liberale === 'cipav') return 'cipav';
  return 'urssaf_tns';
}

export function organismeOfProfile(p: ProfilLegal): Organisme {
  return organismeDe(legalFieldsOfProfile(p), p);
}

export function vatReturnCadence(regimeTva: string, annee: number, mensuelle: boolean): Cadence | null {
  if (regimeTva === 'reel_simplifie') {
    if (annee <= VAT_SIMPLIFIED_LAST_YEAR) return 'annuelle';
    return mensuelle ? 'mensuelle' : 'trimestrielle';
  }
  if (regimeTva === 'reel_normal') {
    return annee <= VAT_SIMPLIFIED_LAST_YEAR || mensuelle ? 'mensuelle' : 'trimestrielle';
  }
  return null;
}

const LIBELLES_FORME: Record<string, string> = {
  ei: 'EI', eurl: 'EURL', sarl: 'SARL', sasu: 'SASU', sas: 'SAS', sci: 'SCI', autre: 'Autre',
};
const LIBELLES_REGIME: Record<string, string> = {
  micro: 'Micro', reel_simplifie: 'Réel simplifié', reel_normal: 'Réel normal', is: 'IS',
};
const LIBELLES_CATEGORIE: Record<string, string> = {
  bic_vente: 'BIC vente', bic_services: 'BIC services', bnc: 'BNC', ba: 'BA',
};
const LIBELLES_ORGANISME: Record<Organisme, string> = {
  urssaf_micro: 'URSSAF micro',
  urssaf_tns: 'URSSAF TNS',
  urssaf_salarie: 'URSSAF salarié',
  msa: 'MSA',
  cipav: 'CIPAV',
};

export function organismeLabel(organisme: string): string {
  return LIBELLES_ORGANISME[organisme as Organisme] ?? organisme;
}

function libelleTva(tva: string, annee: number): string {
  if (tva === 'franchise') return 'Franchise TVA';
  if (tva === 'reel_simplifie') return annee <= VAT_SIMPLIFIED_LAST_YEAR ? 'TVA réel simplifié' : 'TVA réel (CA3 trimestrielle)';
  if (tva === 'reel_normal') return 'TVA réel normal';
  return tva;
}

/**
 * The derived view of a profile. `annee` is the current calendar year unless
 * given (the VAT label and cadence depend on it).
 */
export function activityProfile(p: ProfilLegal, annee: number = new Date().getFullYear()): ActivityProfile {
  const profil = p ?? {};
  const champs = legalFieldsOfProfile(profil);
  const forme = champs.forme_juridique;
  const regime = champs.regime_fiscal;
  const categorie = champs.categorie_fiscale;
  const tva = champs.regime_tva;
  const organisme = organismeDe(champs, profil);
  const micro = regime === 'micro';
  const reel = regime === 'reel_simplifie' || regime === 'reel_normal';
  const societe = forme === 'eurl' || forme === 'sarl' || forme === 'sasu' || forme === 'sas';
  const collecte = tva !== 'franchise';

  let liasse: ActivityProfile['liasseFiscale'] = null;
  if (micro) liasse = '2042-C-PRO';
  else if (regime === 'is') liasse = '2065';
  else if (reel && (categorie === 'bic_vente' || categorie === 'bic_services')) liasse = '2031';
  else if (reel && categorie === 'bnc') liasse = '2035';

  let taux: number | null = null;
  if (micro) {
    if (categorie === 'bic_vente') taux = 0.123;
    else if (categorie === 'bic_services') taux = 0.212;
    else if (categorie === 'bnc') taux = profil.caisse_liberale === 'cipav' ? 0.232 : 0.256;
  }

  let plafondCa: number | null = null;
  if (micro) {
    plafondCa = categorie === 'ba' ? MICRO_CEILINGS.agriculture : categorie === 'bic_vente' ? MICRO_CEILINGS.goods : MICRO_CEILINGS.services;
  }

  const plafondTva =
    !collecte && categorie !== 'ba'
      ? categorie === 'bic_vente'
        ? VAT_FRANCHISE_THRESHOLDS.goods.base
        : VAT_FRANCHISE_THRESHOLDS.services.base
      : null;

  const libelle = (table: Record<string, string>, cle: string) => (Object.hasOwn(table, cle) ? table[cle] : cle);
  const displayLabel =
    libelle(LIBELLES_FORME, forme) +
    ' · ' +
    libelle(LIBELLES_REGIME, regime) +
    ' ' +
    libelle(LIBELLES_CATEGORIE, categorie) +
    ' · ' +
    libelleTva(tva, annee) +
    ' · ' +
    organismeLabel(organisme);

  return {
    forme,
    regime,
    categorie,
    tva,
    organisme,
    displayLabel,
    hasComptaComplete: !micro,
    livreRecettesOnly: micro,
    hasBilanGreffe: societe,
    liasseFiscale: liasse,
    depensesDeductibles: !micro,
    collecteTva: collecte,
    recupereTva: collecte,
    mentionTvaFranchise: !collecte,
    cadenceTva: vatReturnCadence(tva, annee, profil.tva_ca3_mensuelle === true),
    hasUrssafMicroPage: organisme === 'urssaf_micro',
    hasSalariePage: organisme === 'urssaf_salarie',
    tauxUrssafMicro: taux,
    cadenceUrssaf:
      organisme === 'msa' || organisme === 'urssaf_tns' ? 'annuelle' : organisme === 'urssaf_salarie' ? 'mensuelle' : 'trimestrielle',
    hasIs: regime === 'is',
    hasIrPersonnel: regime !== 'is',
    vlPossible: micro,
    mentionsSociete: societe,
    plafondCa,
    plafondTvaFranchise: plafondTva,
  };
}

export function taxActivityOfProfile(p: ProfilLegal): TaxActivity {
  const profil = p ?? {};
  const cipav = profil.caisse_liberale === 'cipav';
  switch (profil.categorie_fiscale) {
    case 'bic_vente':
      return 'bic-ventes';
    case 'bic_services':
      return 'bic-services';
    case 'bnc':
      return cipav ? 'liberal-cipav' : 'bnc-liberal';
    default: {
      const propre = texte(profil.tax_activity);
      const resultat = (propre !== '' ? propre : 'bnc-liberal') as TaxActivity;
      return resultat === 'bnc-liberal' && cipav ? 'liberal-cipav' : resultat;
    }
  }
}

export function vlActive(p: ProfilLegal): boolean {
  return p?.ir_release === true;
}

export function vatThresholdsOfCategorie(categorie: string): { base: number; majore: number } {
  const s = categorie === 'bic_vente' ? VAT_FRANCHISE_THRESHOLDS.goods : VAT_FRANCHISE_THRESHOLDS.services;
  return { base: s.base, majore: s.majore };
}

// Status messages: whole euros, French grouping, then " €".
function euros(n: number): string {
  return new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 }).format(Math.round(n)) + ' €';
}

function jjmmaaaa(iso: string): string {
  const [a, m, j] = iso.slice(0, 10).split('-');
  return `${j}/${m}/${a}`;
}

export interface ChiffreAnnee {
  total: number;
  services: number;
}

export type EtatFranchise = 'perdue_n1' | 'majore_depasse' | 'base_depassee' | 'approche' | 'sous_seuil';

export interface StatutFranchise {
  controle: 'global' | 'services';
  ca: number;
  seuilBase: number;
  seuilMajore: number;
  etat: EtatFranchise;
  tvaDueDepuis: string | null;
  titre: string;
  message: string;
}

interface Controle {
  controle: 'global' | 'services';
  ca: number;
  seuilBase: number;
  seuilMajore: number;
}

export function vatFranchiseStatus(
  courant: ChiffreAnnee,
  precedent: ChiffreAnnee | null,
  annee: number,
  dateSeuilMajore: string | null,
): StatutFranchise {
  const controles: Controle[] = [
    { controle: 'global', ca: courant.total, seuilBase: VAT_FRANCHISE_THRESHOLDS.goods.base, seuilMajore: VAT_FRANCHISE_THRESHOLDS.goods.majore },
    {
      controle: 'services',
      ca: courant.services,
      seuilBase: VAT_FRANCHISE_THRESHOLDS.services.base,
      seuilMajore: VAT_FRANCHISE_THRESHOLDS.services.majore,
    },
  ];
  const ratio = (c: Controle) => (c.seuilBase > 0 ? c.ca / c.seuilBase : 0);
  const dominant = ratio(controles[1]) > ratio(controles[0]) ? controles[1] : controles[0];
  const quoi = (c: Controle) => (c.controle === 'services' ? 'CA de prestations de services' : "chiffre d'affaires");

  if (precedent && (precedent.total > VAT_FRANCHISE_THRESHOLDS.goods.base || precedent.services > VAT_FRANCHISE_THRESHOLDS.services.base)) {
    const parServices = precedent.services > VAT_FRANCHISE_THRESHOLDS.services.base;
    const chiffre = parServices ? precedent.services : precedent.total;
    const seuil = parServices ? VAT_FRANCHISE_THRESHOLDS.services.base : VAT_FRANCHISE_THRESHOLDS.goods.base;
    return {
      ...dominant,
      etat: 'perdue_n1',
      tvaDueDepuis: `${annee}-01-01`,
      titre: 'Franchise de TVA perdue depuis le 1er janvier',
      message:
        `Votre CA ${annee - 1} enregistré dans Calvorin (${euros(chiffre)}) dépasse le seuil de base (${euros(seuil)}) : ` +
        `la franchise ne s'applique plus depuis le 1er janvier ${annee}. Vérifiez auprès de votre service des impôts (SIE), ` +
        'puis passez au régime réel de TVA dans Paramètres.',
    };
  }

  const majore = controles.find((c) => c.ca > c.seuilMajore);
  if (majore) {
    const date = dateSeuilMajore ? dateSeuilMajore : null;
    return {
      ...majore,
      etat: 'majore_depasse',
      tvaDueDepuis: date,
      titre: 'Seuil majoré de TVA dépassé',
      message:
        `Votre ${quoi(majore)} ${annee} (${euros(majore.ca)}) dépasse le seuil majoré de ${euros(majore.seuilMajore)} : ` +
        `vous êtes redevable de la TVA dès le jour du dépassement${date ? ` (le ${jjmmaaaa(date)})` : ''}. ` +
        'Facturez la TVA à partir de cette date et passez au régime réel de TVA dans Paramètres.',
    };
  }

  const base = controles.find((c) => c.ca > c.seuilBase);
  if (base) {
    return {
      ...base,
      etat: 'base_depassee',
      tvaDueDepuis: `${annee + 1}-01-01`,
      titre: 'Seuil de base de TVA dépassé',
      message:
        `Votre ${quoi(base)} ${annee} (${euros(base.ca)}) dépasse le seuil de base de ${euros(base.seuilBase)}. ` +
        `La franchise est maintenue jusqu'au 31/12/${annee} tant que vous restez sous ${euros(base.seuilMajore)} ; ` +
        `vous serez redevable de la TVA à partir du 1er janvier ${annee + 1}.`,
    };
  }

  const r = ratio(dominant);
  const sujet = dominant.controle === 'services' ? 'Prestations de services' : "Chiffre d'affaires global";
  return {
    ...dominant,
    etat: r >= 0.8 ? 'approche' : 'sous_seuil',
    tvaDueDepuis: null,
    titre: r >= 0.8 ? 'Vous approchez du seuil de franchise de TVA' : 'Franchise en base de TVA',
    message:
      `${sujet} ${annee} : ${euros(dominant.ca)} sur ${euros(dominant.seuilBase)} (seuil de base). ` +
      `Au-delà de ${euros(dominant.seuilMajore)} (seuil majoré), la TVA serait due dès le jour du dépassement.`,
  };
}

export interface StatutPlafondMicro {
  controle: 'global' | 'services';
  ca: number;
  plafond: number;
  depasse: boolean;
  message: string;
}

export function microCeilingStatus(courant: ChiffreAnnee): StatutPlafondMicro {
  const global = { controle: 'global' as const, ca: courant.total, plafond: MICRO_CEILINGS.goods };
  const services = { controle: 'services' as const, ca: courant.services, plafond: MICRO_CEILINGS.services };
  const c = services.ca / services.plafond > global.ca / global.plafond ? services : global;
  const depasse = c.ca > c.plafond;
  const message = depasse
    ? `Plafond micro dépassé (${euros(c.ca)} pour ${euros(c.plafond)}). Une année de dépassement ne fait pas sortir du régime ; ` +
      'deux années consécutives entraînent le passage au réel au 1er janvier suivant.'
    : `${euros(c.ca)} sur ${euros(c.plafond)}${c.controle === 'services' ? ' (part prestations de services)' : ''}.`;
  return { ...c, depasse, message };
}
