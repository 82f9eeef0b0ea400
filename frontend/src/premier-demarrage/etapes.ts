// Checks and writes of the first-run wizard's steps, apart from their drawing.
import type { ProfileRecord } from '../core/profiles/profil';
import { sousTitreProfil } from '../core/navigation/menu';
import { activityProfile } from '../domaine/gestion/statut';
import { LONGUEUR_ADRESSE, LONGUEUR_NOM, estDateIso, validerMontant, validerTexte } from '../core/format/validation';
import { coherenceSirenSiret, validerIban, validerSiren, validerSiret } from '../core/format/identifiants';
import { colorFor, type ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import { LIMITE_LOGO } from '../domaine/profil/regles';

export type CategorieAssistant = 'bic_vente' | 'bic_services' | 'bnc';

export interface EtatAssistant {
  name: string;
  owner: string;
  mode: 'micro' | 'reel';
  categorie: CategorieAssistant | null;
  caisse: '' | 'cipav';
  dateDebut: string;
  acre: boolean;
  irRelease: boolean;
  cadence: 'monthly' | 'quarterly';
  siret: string;
  siren: string;
  address: string;
  iban: string;
  bic: string;
  bank: string;
  penaltyRate: number;
  recoveryFee: number;
  logo: string | null;
}

export const CATEGORIES_ASSISTANT: { key: CategorieAssistant; title: string; detail: string; badge: string }[] = [
  {
    key: 'bic_vente',
    title: 'Vente de marchandises',
    detail: 'Commerce, e-commerce, revente, restauration, hébergement.',
    badge: 'BIC vente · 12,3 %',
  },
  {
    key: 'bic_services',
    title: 'Prestations commerciales ou artisanales',
    detail: 'Artisans (plombier, coiffeur…), réparation, transport, location meublée…',
    badge: 'BIC services · 21,2 %',
  },
  {
    key: 'bnc',
    title: 'Profession libérale',
    detail: 'Consultant, formateur, développeur, designer, rédacteur, coach, architecte…',
    badge: 'BNC · 25,6 % (Cipav 23,2 %)',
  },
];

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const nombre = (v: unknown, defaut: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : defaut);
const sansBlancs = (t: string): string => t.replace(/\s+/g, '');

export function etatInitial(profil: Partial<ProfileRecord>): EtatAssistant {
  const categorie = texte(profil.categorie_fiscale);
  const logo = texte(profil.logo_url);
  return {
    name: profil.name === 'Mon entreprise' ? '' : texte(profil.name),
    owner: texte(profil.owner),
    mode: activityProfile(profil).regime === 'micro' ? 'micro' : 'reel',
    categorie: categorie !== '' && categorie !== 'ba' && CATEGORIES_ASSISTANT.some((c) => c.key === categorie) ? (categorie as CategorieAssistant) : null,
    caisse: profil.caisse_liberale === 'cipav' ? 'cipav' : '',
    dateDebut: texte(profil.date_debut_activite),
    acre: profil.acre === true,
    irRelease: profil.ir_release === true,
    cadence: profil.cadence === 'monthly' ? 'monthly' : 'quarterly',
    siret: texte(profil.siret),
    siren: texte(profil.siren),
    address: texte(profil.address),
    iban: texte(profil.iban),
    bic: texte(profil.bic),
    bank: texte(profil.bank),
    penaltyRate: nombre(profil.penalty_rate, 10),
    recoveryFee: nombre(profil.recovery_fee, 40),
    logo: logo !== '' ? logo : null,
  };
}

/** The outcome of "Continuer": the refusal sentence, or the fields to write. */
export type Issue = { erreur: string } | { champs: Partial<ProfileRecord> };

export function etapeProfil(e: EtatAssistant): Issue {
  const nom = validerTexte(e.name, "Le nom de l'activité", LONGUEUR_NOM, { required: true });
  if (nom) return { erreur: nom };
  const owner = validerTexte(e.owner, 'Vos prénom et nom', LONGUEUR_NOM, { required: true });
  if (owner) return { erreur: owner + " Ils figurent obligatoirement sur vos factures d'entrepreneur individuel." };
  return { champs: { name: e.name.trim(), owner: e.owner.trim() } };
}

export function etapeActivite(e: EtatAssistant, profil: Partial<ProfileRecord>): Issue {
  if (e.categorie === null) {
    return { erreur: 'Choisissez la nature de votre activité : elle fixe vos taux de cotisations, vos plafonds et vos seuils de TVA.' };
  }
  if (e.dateDebut !== '' && !estDateIso(e.dateDebut)) return { erreur: "La date de début d'activité n'est pas valide." };
  if (e.acre && e.dateDebut === '') {
    return { erreur: "Indiquez votre date de début d'activité : le taux et la durée de l'ACRE en dépendent." };
  }
  const micro = e.mode === 'micro';
  const cipav = e.categorie === 'bnc' && e.caisse === 'cipav';
  const champs: Partial<ProfileRecord> = {
    regime: micro ? 'auto-entrepreneur' : e.categorie === 'bnc' ? 'ei-bnc-reel' : 'ei-bic-reel',
    forme_juridique: 'ei',
    regime_fiscal: micro ? 'micro' : 'reel_simplifie',
    categorie_fiscale: e.categorie,
    regime_tva: texte(profil.regime_tva) !== '' ? texte(profil.regime_tva) : 'franchise',
    caisse_liberale: cipav ? 'cipav' : null,
    is_agricole: false,
    social_regime: 'urssaf',
    tax_activity:
      e.categorie === 'bic_vente' ? 'bic-ventes' : e.categorie === 'bic_services' ? 'bic-services' : cipav ? 'liberal-cipav' : 'bnc-liberal',
    activityType: CATEGORIES_ASSISTANT.find((c) => c.key === e.categorie)?.title ?? '',
    acre: e.acre,
    date_debut_activite: e.dateDebut === '' ? undefined : e.dateDebut,
    ir_release: micro ? e.irRelease : false,
    cadence: micro ? e.cadence : texte(profil.cadence) !== '' ? texte(profil.cadence) : 'quarterly',
  };
  champs.sub = sousTitreProfil({ ...profil, ...champs });
  return { champs };
}

/** Step 4; also gives the SIREN used, shown back in its field. */
export function etapeLegale(e: EtatAssistant): Issue & { siren?: string } {
  const siret = sansBlancs(e.siret);
  const rSiret = validerSiret(siret);
  if (!rSiret.ok) return { erreur: rSiret.reason ?? 'SIRET invalide.' };
  let siren = sansBlancs(e.siren);
  if (siren === '' && /^\d{14}$/.test(siret)) siren = siret.slice(0, 9);
  const rSiren = validerSiren(siren);
  if (!rSiren.ok) return { erreur: rSiren.reason ?? 'SIREN invalide.' };
  const coherence = coherenceSirenSiret(siren, siret);
  if (coherence) return { erreur: coherence };
  const iban = sansBlancs(e.iban).toUpperCase();
  const rIban = validerIban(iban);
  if (!rIban.ok) return { erreur: rIban.reason ?? 'IBAN invalide.' };
  const adresse = validerTexte(e.address, "L'adresse", LONGUEUR_ADRESSE);
  if (adresse) return { erreur: adresse };
  return { champs: { siret, siren, address: e.address, iban }, siren };
}

export function etapeFacturation(e: EtatAssistant): Issue {
  const taux = validerMontant(e.penaltyRate, 'Le taux de pénalités', { max: 100, allowZero: true, unit: '%' });
  if (!taux.ok) return { erreur: taux.error as string };
  const frais = validerMontant(e.recoveryFee, "L'indemnité de recouvrement", { min: 40, max: 10000 });
  if (!frais.ok) return { erreur: frais.error + ' Le montant légal est de 40 € (art. D441-5 du code de commerce).' };
  return {
    champs: { bic: e.bic, bank: e.bank, penalty_rate: taux.value, recovery_fee: frais.value, logo_url: e.logo ?? '' },
  };
}

/** Refusal of a chosen logo file, or undefined when it may be read. */
export function refusLogo(fichier: { size: number; type: string }): string | undefined {
  if (fichier.size > LIMITE_LOGO) {
    return 'Logo trop lourd : ' + Math.round(fichier.size / 1024) + ' Ko (maximum 500 Ko). Réduisez l\'image puis réessayez.';
  }
  if (!fichier.type.startsWith('image/')) return 'Le logo doit être une image (PNG, JPG ou SVG).';
  return undefined;
}

const GRAINE = /^a-(service|services|marketplace|ecom|ecommerce)-/;
const GRAINE_RENOMMEE = /^a-(services|marketplace|ecom)-/;

/**
 * The activities after the seed is aligned with the chosen category, or null
 * when the profile's activities are not all untouched seeds.
 */
export function alignerGraines(
  activites: readonly ActivityRecord[],
  revenus: readonly { activity_id?: unknown }[],
  idProfil: string,
  categorie: CategorieAssistant,
): ActivityRecord[] | null {
  const siennes = activites.filter((a) => a.profile_id === idProfil);
  const utilisees = new Set(revenus.map((r) => r.activity_id));
  const intacte = (a: ActivityRecord) =>
    GRAINE.test(a.id) && !utilisees.has(a.id) && (a.tax_activity_override === undefined || a.tax_activity_override === null);
  if (siennes.length === 0 || !siennes.every(intacte)) return null;
  const premiere = siennes[0];
  const kind = categorie === 'bic_vente' ? 'ecommerce' : 'service';
  const gardee: ActivityRecord = { ...premiere, kind, color: colorFor(kind) as string };
  if (GRAINE_RENOMMEE.test(premiere.id)) gardee.name = 'Activité principale';
  return activites.filter((a) => a.profile_id !== idProfil || a.id === premiere.id).map((a) => (a.id === premiere.id ? gardee : a));
}
