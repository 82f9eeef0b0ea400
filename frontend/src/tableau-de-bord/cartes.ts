// Figures of the declaration and threshold blocks of the home screen and of
// the sidebar's contribution card. Every rate, period, due date and threshold
// comes from the fiscal engines; only the comparisons and texts live here.
import { dateLocale, daysBetween } from '../core/format/dates';
import { NOMS_MOIS, formatEuro, formatNombre, formatPercent, formatDecimales } from '../core/format/format';
import type { ProfileRecord } from '../core/profiles/profil';
import { anneeDuBareme } from '../fiscal/baremes';
import { incomeTaxOfExtraIncome, microIncomeTax } from '../fiscal/impot';
import { tnsContributions } from '../fiscal/independants';
import {
  microContributionsOverPeriod,
  monthInPeriod,
  revenueByTaxActivity,
  sumByTaxActivity,
  type CaParCategorie,
  type MicroContributions,
} from '../fiscal/micro';
import {
  declarationPeriod,
  nextBusinessDay,
  overduePeriods,
  periodKey,
  premierePeriodeProposee,
  urssafCadence,
  type DeclarationPeriod,
  type OverduePeriod,
} from '../fiscal/periodes';
import { indexRecettes } from '../domaine/gestion/totauxRecettes';
import { activityProfile, vatThresholdsOfCategorie, type ActivityProfile } from '../domaine/gestion/statut';
import type { DeclarationRecord, ExpenseRecord, RevenueRecord } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';

type Profil = Partial<ProfileRecord> & { id: string };
type DeclarationLue = Pick<DeclarationRecord, 'profile_id' | 'period_key'> & { paid_at?: string | null };

/** A piece of a sentence, drawn in bold when `gras`. */
export interface Morceau {
  t: string;
  gras?: boolean;
}

export const texteDe = (morceaux: readonly Morceau[]) => morceaux.map((m) => m.t).join('');

export const nombreEntier = (n: number) => formatDecimales(Math.round(n), 0);

const moisSuivant = (d: Date, pas: number) => dateLocale(d.getFullYear(), d.getMonth() + 1 + pas, 1);
const pasDe = (cadence: string) => (cadence === 'monthly' ? 1 : 3);

// ——— Sidebar card ———

export interface LigneCotisation {
  titre: string;
  texte: string;
  /** Check on the revenue tint rather than a calendar. */
  coche: boolean;
}

const TEXTE_ORGANISME: Record<string, string> = {
  msa: 'Acomptes trimestriels mar/jun/sep · régul. déc.',
  urssaf_salarie: "DSN mensuelle via paie · pas d'acompte",
  urssaf_tns: 'Acomptes provisionnels · revenus déclarés au printemps (2042-C-PRO)',
  cipav: 'Acomptes provisionnels · revenus déclarés au printemps (2042-C-PRO)',
};

export function ligneCotisation(
  profil: Profil,
  declarations: readonly DeclarationLue[],
  recettes: readonly RevenueRecord[],
  aujourdhui: Date,
  a: ActivityProfile = activityProfile(profil, aujourdhui.getFullYear()),
): LigneCotisation {
  if (a.organisme !== 'urssaf_micro') {
    const titre = a.organisme === 'msa' ? 'MSA' : a.organisme === 'urssaf_salarie' ? 'Charges sociales' : 'URSSAF (TNS)';
    return { titre, texte: TEXTE_ORGANISME[a.organisme] ?? 'Voir vos cotisations sociales', coche: false };
  }
  const decl = declarations.filter((d) => d.profile_id === profil.id);
  const cadence = urssafCadence(profil);
  const pas = pasDe(cadence);
  const parCle = new Map(decl.map((d) => [d.period_key, d]));

  let periode = premierePeriodeProposee(profil, cadence, decl, recettes, aujourdhui);
  for (let i = 0; i < 8; i++) {
    const d = parCle.get(periodKey(cadence, periode.start));
    if (!d || !d.paid_at) break;
    periode = declarationPeriod(cadence, moisSuivant(periode.start, pas), aujourdhui);
  }
  const declaration = parCle.get(periodKey(cadence, periode.start));
  // One test per month, not per record: years of records hold few months.
  const ca = indexRecettes(recettes, profil.id).sommeDesMois((mois) => monthInPeriod(mois, periode));
  const joursRestants = daysBetween(aujourdhui, nextBusinessDay(periode.due));
  // The whole list: the periods only read the profile's records, and its first month is kept per list.
  const retard = overduePeriods(profil, decl, recettes, aujourdhui);
  const l = periode.label;

  let texte: string;
  if (retard.length > 0) {
    const autres = retard.length - 1;
    texte = `${retard[0].periode.label} non déclarée — en retard (J+${retard[0].joursRetard})`;
    if (autres > 0) texte += ` · ${autres} autre${autres > 1 ? 's' : ''}`;
    texte += '.';
  } else if (declaration && declaration.paid_at) texte = `${l} payée — prochaine échéance bientôt.`;
  else if (declaration) texte = `${l} déclarée, en attente de prélèvement.`;
  else if (joursRestants < 0) texte = `${l} en retard (J+${-joursRestants}).`;
  else if (joursRestants <= 30)
    texte = `${l} à déclarer dans ${joursRestants}j` + (ca > 0 ? ` (CA ${formatDecimales(ca)} €).` : '.');
  else texte = `${l} dans ${joursRestants} jours.`;
  return { titre: 'URSSAF', texte, coche: declaration !== undefined };
}

// ——— Next declaration ———

export interface ProchaineDeclaration {
  retard: OverduePeriod[];
  periode: DeclarationPeriod;
  declaree: boolean;
  contributions: MicroContributions;
  echeance: Date;
  /** Days left; negative when late. */
  jours: number;
  titre: string;
  autres: string | null;
}

/** The period the card shows: the oldest overdue one, else the first not declared after at most five steps. */
export function periodeAffichee(
  profil: Profil,
  declarations: readonly DeclarationLue[],
  recettes: readonly RevenueRecord[],
  aujourdhui: Date,
): { retard: OverduePeriod[]; periode: DeclarationPeriod; declaree: boolean } {
  const decl = declarations.filter((d) => d.profile_id === profil.id);
  const retard = overduePeriods(profil, decl, recettes, aujourdhui);
  const cadence = urssafCadence(profil);
  if (retard.length > 0) return { retard, periode: retard[0].periode, declaree: false };
  const pas = pasDe(cadence);
  const cles = new Set(decl.map((d) => d.period_key));
  let periode = premierePeriodeProposee(profil, cadence, decl, recettes, aujourdhui);
  for (let i = 0; i < 5 && cles.has(periodKey(cadence, periode.start)); i++)
    periode = declarationPeriod(cadence, moisSuivant(periode.start, pas), aujourdhui);
  return { retard, periode, declaree: cles.has(periodKey(cadence, periode.start)) };
}

/** Title, extra line, due date and days of the period chosen. */
export function presentationDeclaration(
  choix: { retard: OverduePeriod[]; periode: DeclarationPeriod; declaree: boolean },
  aujourdhui: Date,
): Pick<ProchaineDeclaration, 'echeance' | 'jours' | 'titre' | 'autres'> {
  const { retard, periode, declaree } = choix;
  const echeance = nextBusinessDay(periode.due);
  const jours = retard.length > 0 ? -retard[0].joursRetard : daysBetween(aujourdhui, echeance);
  const titre =
    retard.length > 0
      ? `Déclaration en retard · ${periode.label}`
      : declaree
        ? `Période ${periode.label} (à venir)`
        : `Prochaine déclaration · ${periode.label}`;
  let autres: string | null = null;
  if (retard.length > 1) {
    const n = retard.length - 1;
    const s = n > 1 ? 's' : '';
    autres = `+ ${n} autre${s} période${s} échue${s} non déclarée${s} (${retard.slice(1).map((r) => r.periode.label).join(', ')})`;
  }
  return { echeance, jours, titre, autres };
}

export function prochaineDeclaration(
  profil: Profil,
  declarations: readonly DeclarationLue[],
  recettes: readonly RevenueRecord[],
  activites: readonly ActivityRecord[],
  aujourdhui: Date,
): ProchaineDeclaration {
  const choix = periodeAffichee(profil, declarations, recettes, aujourdhui);
  const contributions = microContributionsOverPeriod(profil, recettes, activites, { start: choix.periode.start, end: choix.periode.end });
  return { ...choix, contributions, ...presentationDeclaration(choix, aujourdhui) };
}

export function ligneEstimation(c: MicroContributions): Morceau[] {
  if (!(c.ca > 0)) return [{ t: 'Aucun CA sur la période : la déclaration à 0 € reste obligatoire.' }];
  let apres = 'CFP';
  if (c.ir_liberatoire > 0) apres += ' + versement libératoire';
  if (c.acre_applique) apres += ', ACRE';
  return [
    { t: 'Prélèvement estimé : ≈ ' },
    { t: formatEuro(c.total), gras: true },
    { t: ` (${formatPercent(c.taux_effectif)}${c.details.length > 1 ? ' mixte' : ''} : cotisations + ${apres})` },
  ];
}

export const jourEtMois = (d: Date) => `${d.getDate()} ${NOMS_MOIS[d.getMonth()].toLowerCase()}`;

export const pastilleJours = (jours: number) => (jours < 0 ? `J+${-jours}` : `J-${jours}`);

// ——— Social contributions of the other statuses ———

export function texteCotisationsSociales(a: Pick<ActivityProfile, 'hasIs' | 'organisme'>): { titre: string; texte: string } {
  const genre = a.organisme === 'urssaf_salarie' ? 'charges sur salaire' : a.organisme === 'msa' ? 'MSA' : 'TNS';
  let texte: string;
  if (a.hasIs && a.organisme === 'urssaf_salarie')
    texte = "Société à l'IS, dirigeant assimilé salarié : cotisations sur votre rémunération (fiches de paie, DSN mensuelle). Dividendes soumis au PFU de 31,4 %.";
  else if (a.hasIs)
    texte = "Société à l'IS, gérant majoritaire (TNS) : cotisations calculées sur votre rémunération, acomptes provisionnels puis régularisation annuelle.";
  else if (a.organisme === 'urssaf_salarie')
    texte = "Assimilé salarié : les cotisations suivent vos fiches de paie (DSN mensuelle). Pas de déclaration de chiffre d'affaires.";
  else if (a.organisme === 'msa')
    texte = 'Exploitant agricole : cotisations MSA calculées sur le bénéfice, appels trimestriels et régularisation annuelle.';
  else
    texte =
      'Travailleur non salarié au réel : acomptes provisionnels mensuels ou trimestriels, régularisés après votre déclaration de revenus (volet social de la 2042-C-PRO).';
  return { titre: `Cotisations sociales · ${genre}`, texte };
}

// ——— VAT franchise ———

export type NiveauTva = 'alerte' | 'attention' | 'ok';

export interface BandeauTva {
  niveau: NiveauTva;
  message: Morceau[];
}

const annee = (z: number) => ({ start: dateLocale(z, 1, 1), end: dateLocale(z, 12, 31) });

export function partServices(carte: CaParCategorie): number {
  return (Number(carte['bic-services']) || 0) + (Number(carte['bnc-liberal']) || 0) + (Number(carte['liberal-cipav']) || 0);
}

export function bandeauTva(
  profil: Profil,
  recettes: readonly RevenueRecord[],
  activites: readonly ActivityRecord[],
  Y: number,
  totalAnnee: number,
  totalAnneePrecedente: number,
  a: ActivityProfile = activityProfile(profil, Y),
): BandeauTva | null {
  if (a.collecteTva || a.categorie === 'ba') return null;
  const cette = revenueByTaxActivity(profil, recettes, activites, annee(Y));
  const derniere = revenueByTaxActivity(profil, recettes, activites, annee(Y - 1));
  const ventes = a.categorie === 'bic_vente';
  const T = vatThresholdsOfCategorie(a.categorie);
  const Ts = vatThresholdsOfCategorie('bnc');
  const F = ventes ? sumByTaxActivity(cette) : Math.max(partServices(cette), totalAnnee);
  const G = ventes ? sumByTaxActivity(derniere) : Math.max(partServices(derniere), totalAnneePrecedente);
  const Sv = ventes ? partServices(cette) : 0;
  const majore = F > T.majore || Sv > Ts.majore;
  const base = F > T.base || Sv > Ts.base;
  const anneeDerniere = G > T.base;
  const ratio = (F / T.base) * 100;
  const approche = !base && ratio >= 80;
  const reste = Math.max(0, T.base - F);
  const niveau: NiveauTva = majore || anneeDerniere ? 'alerte' : base || approche ? 'attention' : 'ok';
  const e = (n: number) => formatEuro(n);

  let message: Morceau[];
  if (majore) {
    const services = ventes && Sv > Ts.majore;
    const A = services ? Sv : F;
    const L = services ? Ts.majore : T.majore;
    message = [
      { t: 'Seuil majoré de franchise TVA dépassé.', gras: true },
      { t: ` Votre CA ${Y} (${e(A)} HT${services ? ' de services' : ''}) dépasse ` },
      { t: e(L), gras: true },
      { t: ' : la TVA est due ' },
      { t: 'dès le jour du dépassement', gras: true },
      { t: '. Facturez désormais la TVA et passez votre régime de TVA au réel dans Paramètres → Statut.' },
    ];
  } else if (anneeDerniere) {
    message = [
      { t: 'Franchise de TVA à vérifier.', gras: true },
      { t: ` Votre CA ${Y - 1} (${e(G)} HT) dépassait le seuil de base de ` },
      { t: e(T.base), gras: true },
      {
        t: ` : la franchise est en principe perdue depuis le 1ᵉʳ janvier ${Y}. Vérifiez votre situation et, si besoin, passez votre régime de TVA au réel dans Paramètres → Statut.`,
      },
    ];
  } else if (base) {
    const services = ventes && Sv > Ts.base;
    const A = services ? Sv : F;
    const B = services ? Ts : T;
    message = [
      { t: `Seuil de base de franchise TVA dépassé en ${Y}.`, gras: true },
      { t: ` CA ${e(A)} HT${services ? ' de services' : ''} pour un seuil de ${e(B.base)}. La franchise est ` },
      { t: `maintenue jusqu'au 31 décembre ${Y}`, gras: true },
      { t: ` tant que vous restez sous ${e(B.majore)} ; vous facturerez la TVA à partir du ` },
      { t: `1ᵉʳ janvier ${Y + 1}`, gras: true },
      { t: '.' },
    ];
  } else if (approche) {
    message = [
      { t: 'Vous approchez du seuil de franchise TVA.', gras: true },
      { t: ` Encore ${e(reste)} avant le seuil de base de ` },
      { t: e(T.base), gras: true },
      { t: ` (TVA au 1ᵉʳ janvier suivant), et ${e(Math.max(0, T.majore - F))} avant le seuil majoré de ${e(T.majore)} (TVA immédiate).` },
    ];
  } else {
    message = [
      { t: "Vous n'avez pas à facturer la TVA", gras: true },
      { t: ` (franchise en base, art. 293 B du CGI). Seuil ${Y} : ` },
      { t: e(T.base), gras: true },
      { t: ` HT (majoré ${e(T.majore)}). Vous en êtes à ${e(F)} (${Math.round(ratio)} %).` },
    ];
  }
  return { niveau, message };
}

// ——— Net estimate ———

export interface EstimationNet {
  annee: number;
  ca: number;
  cotisations: number;
  impot: number;
  depenses: number;
  net: number;
  part: number;
  indication: string;
}

export function depensesDeLAnnee(
  profil: Profil,
  depenses: readonly (Partial<ExpenseRecord> & { profile_id?: string })[],
  Y: number,
  recupereTva: boolean,
): number {
  let total = 0;
  for (const d of depenses) {
    if (d.profile_id !== profil.id || typeof d.date !== 'string' || !d.date.startsWith(String(Y))) continue;
    if (recupereTva) total += Number(d.amount_ht) || 0;
    else if (d.amount_ttc !== undefined && d.amount_ttc !== null) total += Number(d.amount_ttc) || 0;
    else total += (Number(d.amount_ht) || 0) + (Number(d.vat_amount) || 0);
  }
  return total;
}

/** Which household the scale assumes, and where it is set. */
export function motsFoyer(profil: Partial<ProfileRecord>): string {
  const p = Number(profil.ir_parts) > 0 ? Number(profil.ir_parts) : 1;
  const autres = Math.max(0, Number(profil.ir_autres_revenus) || 0);
  const parts = `${formatNombre(p)} part${p > 1 ? 's' : ''}`;
  const foyer = autres > 0 ? `avec ${formatEuro(autres)} d'autres revenus du foyer` : "sans autre revenu du foyer";
  return `, foyer de ${parts} ${foyer} (à ajuster dans Impôts annuels)`;
}

export function estimationNet(
  profil: Profil,
  recettes: readonly RevenueRecord[],
  activites: readonly ActivityRecord[],
  depensesStockees: readonly (Partial<ExpenseRecord> & { profile_id?: string })[],
  Y: number,
  a: ActivityProfile = activityProfile(profil, Y),
): EstimationNet | null {
  if (a.hasIs || a.organisme === 'urssaf_salarie' || a.organisme === 'msa') return null;
  const periode = annee(Y);
  const repartition = revenueByTaxActivity(profil, recettes, activites, periode);
  const ca = sumByTaxActivity(repartition);
  if (!(ca > 0)) return null;
  const depenses = depensesDeLAnnee(profil, depensesStockees, Y, a.recupereTva);
  let cotisations: number;
  let impot: number;
  let indication: string;
  if (a.regime === 'micro') {
    const c = microContributionsOverPeriod(profil, recettes, activites, periode);
    const ir = microIncomeTax(profil, repartition, {
      versementLiberatoire: c.ir_liberatoire,
      parts: Number(profil.ir_parts),
      autresRevenus: Number(profil.ir_autres_revenus) || 0,
      annee: Y,
    });
    cotisations = c.total - c.ir_liberatoire;
    impot = ir.ir;
    const ouverture = '(' + (c.acre_applique ? 'ACRE incluse, ' : '');
    const bareme = anneeDuBareme(Y);
    const anneeBareme = bareme === Y ? String(Y) : `${bareme} (dernier publié)`;
    indication =
      ir.mode === 'versement_liberatoire'
        ? `Cotisations + CFP ${ouverture}même calcul que l'écran URSSAF) · IR = versement libératoire`
        : `Cotisations + CFP ${ouverture}même calcul que l'écran URSSAF) · IR au barème ${anneeBareme} après abattement` + motsFoyer(profil);
  } else {
    const benefice = Math.max(0, ca - depenses);
    const c = tnsContributions(benefice, profil.caisse_liberale === 'cipav', profil.acre === true, Y);
    cotisations = c.total;
    impot = incomeTaxOfExtraIncome(Math.max(0, benefice - c.total), 1, 0, Y).ir;
    indication = 'EI au réel (bêta) · cotisations TNS par tranches sur le bénéfice · IR au barème pour 1 part — indicatif';
  }
  const net = ca - cotisations - impot - depenses;
  return { annee: Y, ca, cotisations, impot, depenses, net, part: Math.round((net / ca) * 100), indication };
}

// ——— Micro ceiling ———

export interface Plafond {
  libelle: string;
  plafond: number;
  rythme: number;
  projection: number;
  reste: number;
  pourcent: number;
  depasse: boolean;
  /** Services part of a sales profile, else null. */
  services: number | null;
}

const LIBELLE_PLAFOND: Record<string, string> = {
  bic_vente: 'Vente / restauration / hébergement',
  bic_services: 'Prestations de services BIC',
  ba: 'Micro-BA',
};

export const SOUS_PLAFOND_SERVICES = 83600;

export function plafondMicro(
  profil: Profil,
  recettes: readonly RevenueRecord[],
  activites: readonly ActivityRecord[],
  Y: number,
  totalAnnee: number,
  moisEcoules: number,
  a: ActivityProfile = activityProfile(profil, Y),
): Plafond | null {
  const plafond = a.plafondCa;
  if (!plafond) return null;
  const rythme = moisEcoules > 0 ? totalAnnee / moisEcoules : 0;
  const projection = Math.round(rythme * 12);
  return {
    libelle: LIBELLE_PLAFOND[a.categorie] ?? 'Services BNC (libéral)',
    plafond,
    rythme,
    projection,
    reste: Math.max(0, plafond - totalAnnee),
    pourcent: Math.min(100, Math.round((totalAnnee / plafond) * 100)),
    depasse: projection > plafond,
    services: a.categorie === 'bic_vente' ? partServices(revenueByTaxActivity(profil, recettes, activites, annee(Y))) : null,
  };
}
