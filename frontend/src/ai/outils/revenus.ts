// Tools on manual revenue, activities, the record of URSSAF declarations and
// the VAT, income-tax and annual-statement figures, with the screens' engines.
// Nothing is ever sent to URSSAF or the tax administration.
import { LONGUEUR_NOM, validerMois, validerTexte } from '../../core/format/validation';
import { dateLocale, jourLocal, startOfToday, toIsoDate, todayIso } from '../../core/format/dates';
import { EXPENSE_CATEGORY_LABEL, useDeclarationsStore, useEmployeesStore, useExpensesStore, useRevenueStore, useAssetsStore } from '../../domaine/gestion/stores';
import type { RevenueRecord } from '../../domaine/gestion/stores';
import { useActivitiesStore, colorFor } from '../../domaine/gestion/useActivitiesStore';
import { TAX_ACTIVITIES, activityProfile, taxActivityOfProfile, vlActive } from '../../domaine/gestion/statut';
import { declarationPeriod, nextBusinessDay, overduePeriods, periodKey, urssafCadence, type DeclarationPeriod } from '../../fiscal/periodes';
import { annualRevenueByTaxActivity, microContributions, microContributionsOverPeriod } from '../../fiscal/micro';
import { incomeTaxOfExtraIncome, microIncomeTax } from '../../fiscal/impot';
import { annualStatement } from '../../fiscal/bilan';
import { tnsContributions } from '../../fiscal/independants';
import { vatPeriod, vatSummary } from '../../fiscal/tva';
import { useInvoicesStore } from '../../domaine/ventes/stores';
import { SITE_MICRO } from '../../fiscal/declarationUrssaf';
import { lignesMicro, ligneAbattue, partsDuProfil, autresRevenusDuProfil } from '../../fiscal/calculsImpots';
import {
  activitesActives,
  checkAmount,
  checkIsoDate,
  checkPaymentMode,
  duProfil,
  enTexte,
  estDonne,
  exigerChamps,
  findActivity,
  json,
  normaliseName,
  ok,
  optionalText,
  parseYear,
  profilActif,
  refus,
  RefusOutil,
  roundCents,
  type Entree,
} from './commun';

/** Host of the URSSAF micro-entrepreneur declaration site, as the URSSAF screen names it. */
export const URSSAF_MICRO_HOST = SITE_MICRO;

const estCategorieUrssaf = (v: unknown): boolean => typeof v === 'string' && (TAX_ACTIVITIES as readonly string[]).includes(v);

// ---- revenue and activities

export function createRevenue(e: Entree): string {
  exigerChamps(e, ['activity_name', 'amount', 'month']);
  const montant = checkAmount(e.amount, 'Le montant');
  const erreurMois = validerMois(e.month, 'Le mois');
  if (erreurMois) refus(erreurMois);
  const mois = String(e.month);
  const date = checkIsoDate(e.date, "La date d'encaissement");
  if (date !== undefined && date.slice(0, 7) !== mois) refus(`La date (${date}) ne tombe pas dans le mois indiqué (${mois}).`);
  if ((date ?? `${mois}-01`) > todayIso()) refus('Ce revenu est daté dans le futur : enregistrez-le une fois encaissé.');
  const mode = estDonne(e.payment_mode) ? checkPaymentMode(e.payment_mode) : undefined;
  let activite;
  try {
    activite = findActivity(e.activity_name);
  } catch (err) {
    if (!(err instanceof RefusOutil)) throw err;
    refus(`${err.message} Activités disponibles : ${activitesActives().map((a) => a.name).join(', ')}.`, err.extra);
  }
  if (e.allow_duplicate !== true) {
    const doublon = duProfil(useRevenueStore.getState().items).find(
      (r) =>
        typeof r.source_doc === 'string' &&
        r.source_doc !== '' &&
        Math.abs((Number(r.amount) || 0) - montant) <= 0.005 &&
        (date !== undefined && typeof r.date === 'string' && r.date !== '' ? r.date === date : r.month === mois),
    );
    if (doublon) {
      const quand = typeof doublon.date === 'string' && doublon.date !== '' ? `le ${doublon.date}` : `en ${doublon.month}`;
      refus(
        `Ce revenu est déjà enregistré : ${doublon.amount} € encaissés ${quand} par la facture ${doublon.source_doc}. L'ajouter compterait deux fois le même encaissement (chiffre d'affaires et cotisations). Ne réessayez avec allow_duplicate=true que si l'utilisateur confirme qu'il s'agit d'un second encaissement distinct.`,
      );
    }
  }
  const r = useRevenueStore.getState().add({
    activity_id: activite!.id,
    amount: montant,
    month: mois,
    ...(date !== undefined ? { date } : {}),
    ...(mode !== undefined ? { payment_mode: mode } : {}),
    notes: optionalText(e.notes),
  } as Partial<RevenueRecord>);
  return ok({ revenue_id: r.id, activity: activite!.name, amount: r.amount, month: r.month });
}

export function summarizeRevenue(e: Entree): string {
  const annee = parseYear(e.year);
  const entrees = duProfil(useRevenueStore.getState().items).filter((r) => typeof r.month === 'string' && r.month.startsWith(String(annee)));
  const parMois: Record<string, number> = {};
  for (const r of entrees) parMois[r.month] = (parMois[r.month] ?? 0) + (Number(r.amount) || 0);
  return json({
    year: annee,
    total: roundCents(entrees.reduce((s, r) => s + (Number(r.amount) || 0), 0)),
    by_month: parMois,
    count: entrees.length,
  });
}

export function listActivities(): string {
  const p = profilActif();
  const activites = duProfil(useActivitiesStore.getState().items);
  return json({
    count: activites.length,
    activities: activites.map((a) => ({
      name: a.name,
      kind: a.kind,
      archived: a.archived === true,
      categorie_urssaf: estCategorieUrssaf(a.tax_activity_override) ? a.tax_activity_override : taxActivityOfProfile(p),
    })),
  });
}

const TYPES_ACTIVITE = ['service', 'marketplace', 'ecommerce', 'other'];

export function createActivity(e: Entree): string {
  const nom = optionalText(e.name);
  const type = optionalText(e.kind);
  if (nom === undefined || type === undefined) refus('name et kind requis.');
  if (!TYPES_ACTIVITE.includes(type!)) refus(`Type inconnu (« ${type} »). Valeurs : service, marketplace, ecommerce, other.`);
  const override = estDonne(e.tax_activity_override) ? enTexte(e.tax_activity_override) : undefined;
  if (override !== undefined && !estCategorieUrssaf(override)) {
    refus(`Catégorie URSSAF inconnue (« ${override} »). Valeurs exactes : bnc-liberal, bic-services, bic-ventes, liberal-cipav.`);
  }
  const erreur = validerTexte(nom, "Le nom de l'activité", LONGUEUR_NOM, { required: true });
  if (erreur) refus(erreur);
  const existante = duProfil(useActivitiesStore.getState().items).find((a) => normaliseName(a.name) === normaliseName(nom));
  if (existante) refus(`Une activité « ${enTexte(existante.name)} » existe déjà${existante.archived === true ? ' (archivée)' : ''}.`);
  const a = useActivitiesStore.getState().add({
    name: nom,
    kind: type as 'service',
    color: colorFor(type!) ?? '',
    ...(override !== undefined ? { tax_activity_override: override } : {}),
  });
  return ok({ id: a.id, name: a.name, kind: a.kind, categorie_urssaf: override ?? taxActivityOfProfile(profilActif()) });
}

// ---- URSSAF declarations

const PAS_MICRO =
  'Ces outils ne concernent que la déclaration trimestrielle ou mensuelle du micro-entrepreneur. Pour ce statut (réel, société, MSA), les cotisations se calculent sur le bénéfice ou la rémunération : renvoyez l\'utilisateur à l\'écran URSSAF / Charges sociales (calculs indicatifs, bêta).';

function requireMicroUrssaf(): void {
  if (!activityProfile(profilActif()).hasUrssafMicroPage) refus(PAS_MICRO);
}

const CLE_MENSUELLE = /^monthly:(\d{4})-(0[1-9]|1[0-2])$/;
const CLE_TRIMESTRIELLE = /^quarterly:(\d{4})-T([1-4])$/;

/** The period a key names, or undefined. */
export function periodOfKey(cle: string): DeclarationPeriod | undefined {
  const m = CLE_MENSUELLE.exec(cle);
  if (m) return declarationPeriod('monthly', dateLocale(Number(m[1]), Number(m[2]), 1));
  const t = CLE_TRIMESTRIELLE.exec(cle);
  if (t) return declarationPeriod('quarterly', dateLocale(Number(t[1]), (Number(t[2]) - 1) * 3 + 1, 1));
  return undefined;
}

const recettes = () => useRevenueStore.getState().items;
const activites = () => useActivitiesStore.getState().items;
const declarationDe = (cle: string) => duProfil(useDeclarationsStore.getState().items).find((d) => d.period_key === cle);

const NON_EXIGIBLE =
  'Aucune déclaration séparée n\'est attendue pour cette période (antérieure au début d\'activité, ou couverte par la première déclaration).';

function periodSummary(p: DeclarationPeriod, cle: string, enRetard: ReadonlySet<string>, aujourdhui: Date): Record<string, unknown> {
  const profil = profilActif();
  const c = microContributionsOverPeriod(profil, recettes(), activites(), p);
  const d = declarationDe(cle);
  const echeance = nextBusinessDay(p.due);
  let etat: string;
  if (d && d.paid_at) etat = 'payee';
  else if (d) etat = 'declaree_non_payee';
  else if (p.end >= aujourdhui) etat = 'en_cours';
  else if (echeance >= aujourdhui) etat = 'a_declarer';
  else if (enRetard.has(cle)) etat = 'en_retard';
  else etat = 'non_exigible';
  return {
    key: cle,
    libelle: p.label,
    debut: toIsoDate(p.start),
    fin: toIsoDate(p.end),
    echeance: toIsoDate(echeance),
    etat,
    ca: roundCents(c.ca),
    cotisations_calculees: roundCents(c.total),
    detail_par_categorie: c.details.map((l) => ({ categorie: l.label, ca: roundCents(l.ca), cotisations: roundCents(l.total) })),
    acre_appliquee: c.acre_applique,
    ...(etat === 'non_exigible' ? { note: NON_EXIGIBLE } : {}),
    ...(d
      ? {
          ca_declare: d.ca_declared,
          montant_declare: roundCents(Number(d.amount_due) || 0),
          ref: d.ref_number,
          payee_le: typeof d.paid_at === 'string' ? jourLocal(d.paid_at) : d.paid_at,
        }
      : {}),
  };
}

export function listUrssafPeriods(): string {
  requireMicroUrssaf();
  const profil = profilActif();
  const cadence = urssafCadence(profil);
  const aujourdhui = startOfToday();
  const pas = cadence === 'monthly' ? 1 : 3;
  const retards = overduePeriods(profil, useDeclarationsStore.getState().items, recettes(), aujourdhui);
  const enRetard = new Set(retards.map((r) => r.cle));
  const departs: Date[] = retards.map((r) => r.periode.start);
  const base = cadence === 'monthly' ? aujourdhui.getMonth() : Math.floor(aujourdhui.getMonth() / 3) * 3;
  for (let k = cadence === 'monthly' ? -6 : -4; k <= 1; k++) departs.push(dateLocale(aujourdhui.getFullYear(), base + k * pas + 1, 1));
  const vues = new Set<string>();
  const periodes: Record<string, unknown>[] = [];
  for (const debut of departs) {
    const p = declarationPeriod(cadence, debut, aujourdhui);
    const cle = periodKey(cadence, debut);
    if (vues.has(cle)) continue;
    vues.add(cle);
    periodes.push(periodSummary(p, cle, enRetard, aujourdhui));
  }
  return json({
    cadence,
    en_retard: retards.map((r) => ({ key: r.cle, jours_de_retard: r.joursRetard })),
    periods: periodes,
    rappel: `Calvorin calcule ; la déclaration et le paiement se font sur ${URSSAF_MICRO_HOST}. declare_urssaf ne fait que l'enregistrer dans Calvorin.`,
  });
}

const cleDe = (e: Entree): string | undefined => optionalText(e.period) ?? optionalText(e.key);

export function declareUrssaf(e: Entree): string {
  requireMicroUrssaf();
  const cle = cleDe(e);
  if (cle === undefined) refus('Période manquante. Format attendu : « quarterly:2026-T2 » ou « monthly:2026-05 » (voir list_urssaf_periods).');
  const p = periodOfKey(cle!);
  if (!p) refus(`Période invalide : « ${cle} ». Format attendu : « quarterly:2026-T2 » ou « monthly:2026-05 ».`);
  const profil = profilActif();
  const cadence = urssafCadence(profil);
  if (!cle!.startsWith(cadence + ':')) {
    const mot = cadence === 'monthly' ? 'mensuelle' : 'trimestrielle';
    const format = cadence === 'monthly' ? 'monthly:AAAA-MM' : 'quarterly:AAAA-TN';
    refus(`Votre cadence de déclaration est ${mot} : la période doit être au format « ${format} ». Si la cadence a changé, mettez d'abord le profil à jour.`);
  }
  const aujourdhui = startOfToday();
  if (p!.end >= aujourdhui) {
    const lendemain = dateLocale(p!.end.getFullYear(), p!.end.getMonth() + 1, p!.end.getDate() + 1);
    refus(`La période ${p!.label} n'est pas terminée : elle pourra être déclarée à partir du ${toIsoDate(lendemain)}.`);
  }
  const existante = declarationDe(cle!);
  if (existante && existante.paid_at) {
    refus(
      `La période ${cle} est déjà déclarée ET payée${existante.ref_number ? ` (réf. ${existante.ref_number})` : ''}. Utilisez undo_urssaf pour l'annuler d'abord si c'est bien l'intention.`,
    );
  }
  const c = microContributionsOverPeriod(profil, recettes(), activites(), p!);
  let ca = c.ca;
  let du = c.total;
  if (e.ca_override !== undefined && e.ca_override !== null && e.ca_override !== '') {
    ca = checkAmount(e.ca_override, 'Le CA déclaré', { allowZero: true });
    du = ca * c.taux_effectif;
  }
  if (ca < 0) {
    refus(
      `Le CA calculé pour ${p!.label} est négatif (${roundCents(ca)} €) : des avoirs ou remboursements dépassent les encaissements. Vérifiez les revenus de la période ; un CA négatif ne se déclare pas.`,
    );
  }
  const ref = optionalText(e.ref_number);
  const d = useDeclarationsStore.getState().declare({
    period_key: cle,
    ca_declared: roundCents(ca),
    amount_due: roundCents(du),
    ...(ref !== undefined ? { ref_number: ref } : {}),
  });
  return ok({
    period: cle,
    libelle: p!.label,
    ca_declared: d.ca_declared,
    amount_due: d.amount_due,
    taux_effectif_pct: Math.round(c.taux_effectif * 10000) / 100,
    detail_par_categorie: c.details.map((l) => ({ categorie: l.label, ca: roundCents(l.ca), cotisations: roundCents(l.total) })),
    acre_appliquee: c.acre_applique,
    id: d.id,
    rappel: `Enregistré dans Calvorin uniquement : la déclaration se fait sur ${URSSAF_MICRO_HOST}.`,
  });
}

const PERIODE_MANQUANTE = 'Période manquante. Reprenez la valeur `key` renvoyée par list_urssaf_periods.';

export function markUrssafPaid(e: Entree): string {
  const cle = cleDe(e);
  if (cle === undefined) refus(PERIODE_MANQUANTE);
  const d = declarationDe(cle!);
  if (!d) refus(`Déclaration '${cle}' introuvable : enregistrez d'abord la déclaration (declare_urssaf).`);
  if (d!.paid_at) refus(`La période ${cle} est déjà marquée payée.`);
  useDeclarationsStore.getState().markPaid(d!.id);
  return ok({ period: cle, paid_at: todayIso() });
}

export function undoUrssaf(e: Entree): string {
  const cle = cleDe(e);
  if (cle === undefined) refus(PERIODE_MANQUANTE);
  const d = declarationDe(cle!);
  if (!d) refus(`Déclaration '${cle}' introuvable.`);
  useDeclarationsStore.getState().undo(d!.id);
  return ok({ undone: cle });
}

// ---- tax figures

const FRANCHISE =
  'Franchise en base de TVA (art. 293 B du CGI) : aucune TVA n\'est facturée ni reversée, et la TVA payée sur les achats n\'est pas récupérable. Le suivi des seuils de franchise se fait sur le tableau de bord.';

export function tvaSummary(e: Entree): string {
  const mode = optionalText(e.mode) ?? 'quarter';
  if (!['month', 'quarter', 'year'].includes(mode)) refus(`Mode inconnu (« ${mode} »). Valeurs : month, quarter, year.`);
  const annee = parseYear(e.year);
  const maintenant = new Date();
  let index = mode === 'month' ? maintenant.getMonth() : Math.floor(maintenant.getMonth() / 3);
  if (mode !== 'year' && estDonne(e.index)) {
    const n = typeof e.index === 'number' ? e.index : Number(enTexte(e.index).trim());
    const max = mode === 'month' ? 12 : 4;
    if (!Number.isInteger(n) || n < 1 || n > max) refus(mode === 'month' ? 'index doit être un mois de 1 à 12.' : 'index doit être un trimestre de 1 à 4.');
    index = n - 1;
  }
  const periode = vatPeriod(mode, annee, index);
  const profil = profilActif();
  if (!activityProfile(profil).collecteTva) {
    return json({ periode: periode.label, assujetti_tva: false, tva_collectee: 0, tva_nette: 0, message: FRANCHISE });
  }
  const taux = typeof profil.tva_rate_default === 'number' ? profil.tva_rate_default : 20;
  const s = vatSummary(useInvoicesStore.getState().items, useExpensesStore.getState().items, profil.id, periode.start, periode.end, taux, {
    profile: profil,
    revenue: useRevenueStore.getState().items,
  });
  return json({
    periode: periode.label,
    assujetti_tva: true,
    tva_collectee: roundCents(s.collected),
    tva_deductible: roundCents(s.deductible),
    tva_nette: roundCents(s.net),
    sens: s.net >= 0 ? 'à reverser' : 'crédit de TVA reportable',
    detail_par_taux: [...s.byRate].map(([t, b]) => ({ taux: Number(t), base_ht: roundCents(b.base), tva: roundCents(b.tva) })),
    ...(s.horsFactures !== 0 ? { recettes_hors_factures_non_incluses: roundCents(s.horsFactures) } : {}),
    ...(s.emisesEnFranchise !== 0 ? { factures_emises_en_franchise: s.emisesEnFranchise } : {}),
  });
}

const euros = (n: number) => String(roundCents(n)).replace('.', ',');

function hypotheses(parts: number, autres: number): string {
  return `${String(parts).replace('.', ',')} ${parts > 1 ? 'parts' : 'part'} de quotient familial, ${euros(autres)} € d'autres revenus du foyer (réglables dans Impôts).`;
}

const pourcent = (taux: number) => `${String(Math.round(taux * 10000) / 100).replace('.', ',')} %`;

export function impotsSummary(e: Entree): string {
  const annee = parseYear(e.year);
  const profil = profilActif();
  const a = activityProfile(profil, annee);
  const parts = partsDuProfil(profil);
  const autres = autresRevenusDuProfil(profil);
  const factures = useInvoicesStore.getState().items;
  if (a.regime === 'micro') {
    const ca = annualRevenueByTaxActivity(profil, recettes(), factures, activites(), annee);
    const vl = vlActive(profil);
    const cotisations = microContributions(profil, ca, { start: dateLocale(annee, 1, 1), end: dateLocale(annee, 12, 31) });
    const impot = microIncomeTax(profil, ca, { parts, autresRevenus: autres, versementLiberatoire: cotisations.ir_liberatoire, annee });
    const total = Object.values(ca).reduce<number>((s, v) => s + (Number(v) || 0), 0);
    const cases = lignesMicro(ca, vl).map((l) => ({
      case: l.code,
      libelle: l.label,
      montant_a_declarer: Math.round(l.montant),
      abattement_forfaitaire: `${Math.round(ligneAbattue(l.montant, l.id, annee).taux * 100)} % (minimum 305 €)`,
    }));
    return json({
      annee,
      regime: 'micro',
      chiffre_affaires: roundCents(total),
      cases_2042_c_pro: cases,
      versement_liberatoire: vl,
      ...(vl
        ? { ir_deja_paye_par_versement_liberatoire: roundCents(impot.ir) }
        : {
            revenu_imposable_apres_abattements: roundCents(impot.revenu_imposable),
            ir_estime_attribuable_a_l_activite: roundCents(impot.ir),
            tranche_marginale: pourcent(impot.tmi),
            hypotheses: hypotheses(parts, autres),
          }),
    });
  }
  const bilan = annualStatement(
    profil,
    factures,
    useExpensesStore.getState().items,
    recettes(),
    useAssetsStore.getState().items,
    useEmployeesStore.getState().items,
    annee,
  );
  const base = Math.max(0, Math.min(bilan.resultat, bilan.totalCA));
  const commun = {
    annee,
    regime: a.regime,
    avertissement:
      'Statut hors micro-entreprise : calculs indicatifs (bêta), à valider avec un expert-comptable. Le détail est sur l\'écran Impôts.',
    liasse: a.liasseFiscale,
    chiffre_affaires: roundCents(bilan.totalCA),
    resultat_du_bilan: roundCents(bilan.resultat),
  };
  if (a.hasIs) return json({ ...commun, impot_societes_estime: roundCents(bilan.isAmount) });
  const tns = tnsContributions(base, profil.caisse_liberale === 'cipav', profil.acre === true, annee);
  const impot = incomeTaxOfExtraIncome(Math.max(0, base - tns.total), parts, autres, annee);
  return json({
    ...commun,
    cotisations_sociales_estimees: roundCents(tns.total),
    revenu_imposable_estime: roundCents(impot.revenu_imposable),
    ir_estime_attribuable_a_l_activite: roundCents(impot.ir),
    tranche_marginale: pourcent(impot.tmi),
    hypotheses: hypotheses(parts, autres),
  });
}

export function bilanSummary(e: Entree): string {
  const annee = parseYear(e.year);
  const profil = profilActif();
  const b = annualStatement(
    profil,
    useInvoicesStore.getState().items,
    useExpensesStore.getState().items,
    recettes(),
    useAssetsStore.getState().items,
    useEmployeesStore.getState().items,
    annee,
  );
  const micro = activityProfile(profil, annee).regime === 'micro';
  const parCategorie: Record<string, number> = {};
  for (const [cle, v] of b.expensesByCategory) {
    const libelle = libelleDepense(cle);
    parCategorie[libelle] = roundCents((parCategorie[libelle] ?? 0) + v);
  }
  return json({
    annee,
    ...(micro
      ? {
          avertissement:
            "Micro-entreprise : pas de bilan comptable ni de charges déductibles ; l'impôt et les cotisations portent sur le CA (impots_summary, list_urssaf_periods). Ce récapitulatif n'est qu'un suivi de trésorerie.",
        }
      : {}),
    ca_encaisse: roundCents(b.totalCA),
    dont_factures: roundCents(b.ca),
    dont_revenus_saisis: roundCents(b.directRevenue),
    charges: roundCents(b.totalExpensesHT),
    ...(b.materielAImmobiliser > 0 ? { materiel_a_immobiliser: roundCents(b.materielAImmobiliser) } : {}),
    dotation_amortissements: roundCents(b.totalDotation),
    masse_salariale_chargee: roundCents(b.masseSalariale),
    resultat: roundCents(b.resultat),
    impot_societes: roundCents(b.isAmount),
    charges_par_categorie: parCategorie,
  });
}

const libelleDepense = (cle: string): string => (EXPENSE_CATEGORY_LABEL as Record<string, string>)[cle] ?? cle;
