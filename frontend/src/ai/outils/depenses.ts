// Tools on expenses, employees, fixed assets and personal calendar events.
import { LONGUEUR_NOM, parseMontant, validerTexte } from '../../core/format/validation';
import { todayIso } from '../../core/format/dates';
import { EXPENSE_CATEGORY_LABEL, useAssetsStore, useCalendarEventsStore, useEmployeesStore, useExpensesStore } from '../../domaine/gestion/stores';
import type { CalendarEventRecord, EmployeeRecord, ExpenseRecord } from '../../domaine/gestion/stores';
import { expenseCost } from '../../fiscal/depenses';
import { estimateEmployerCost, estimateNet } from '../../fiscal/paie';
import { ASSET_CATEGORY_LABEL, DEFAULT_DURATION, dotationForYear, vncAtYear } from '../../fiscal/immobilisations';
import { activityProfile } from '../../domaine/gestion/statut';
import {
  checkAmount,
  checkIsoDate,
  duProfil,
  enTexte,
  estDonne,
  exigerChamps,
  findUnique,
  json,
  normaliseName,
  ok,
  optionalText,
  parseLooseNumber,
  parseYear,
  profilActif,
  refus,
  roundCents,
  type Entree,
} from './commun';

const recupereTva = (): boolean => activityProfile(profilActif()).recupereTva;
const CLES_DEPENSES = Object.keys(EXPENSE_CATEGORY_LABEL);
const libelleDepense = (cle: unknown): string => (EXPENSE_CATEGORY_LABEL as Record<string, string>)[String(cle)] ?? String(cle);

// ---- expenses

interface Montants {
  ht?: number;
  ttc?: number;
  tva?: number;
}

function expenseAmounts(e: Entree, existante?: ExpenseRecord): Montants {
  const lire = (cle: string, libelle: string, allowZero: boolean): number | undefined =>
    estDonne(e[cle]) ? checkAmount(e[cle], libelle, { allowZero }) : undefined;
  const htDonne = lire('amount_ht', 'Le montant HT', false);
  const ttcDonne = lire('amount_ttc', 'Le montant TTC', false);
  const tvaDonnee = lire('vat_amount', 'La TVA', true);
  const ht = htDonne ?? (existante ? numeroOuAbsent(existante.amount_ht) : undefined);
  let ttc = htDonne !== undefined ? ttcDonne : ttcDonne ?? (existante ? numeroOuAbsent(existante.amount_ttc) : undefined);
  let tva = htDonne !== undefined ? tvaDonnee : tvaDonnee ?? (existante ? numeroOuAbsent(existante.vat_amount) : undefined);
  if (ht !== undefined) {
    if (ttc !== undefined && tva === undefined) tva = roundCents(ttc - ht);
    else if (tva !== undefined && ttc === undefined) ttc = roundCents(ht + tva);
    else if (ttc !== undefined && tva !== undefined && Math.abs(ht + tva - ttc) > 0.01) {
      refus(`Montants incohérents : HT (${ht}) + TVA (${tva}) ≠ TTC (${ttc}).`);
    }
    if (tva !== undefined && tva < 0) refus('Le TTC ne peut pas être inférieur au HT.');
  }
  return { ht, ttc, tva };
}

const numeroOuAbsent = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

const depensesDuProfil = (): ExpenseRecord[] => duProfil(useExpensesStore.getState().items);

function filtrerPeriode<T extends { date?: unknown }>(items: T[], de: unknown, a: unknown): T[] {
  const debut = optionalText(de);
  const fin = optionalText(a);
  return items.filter((x) => {
    const d = String(x.date ?? '');
    return (debut === undefined || d >= debut) && (fin === undefined || d <= fin);
  });
}

export function listExpenses(e: Entree): string {
  const recup = recupereTva();
  let depenses = filtrerPeriode(depensesDuProfil(), e.from, e.to);
  const categorie = optionalText(e.category);
  if (categorie !== undefined) depenses = depenses.filter((d) => d.category === categorie);
  const fournisseur = normaliseName(e.vendor);
  if (fournisseur !== '') depenses = depenses.filter((d) => normaliseName(d.vendor).includes(fournisseur));
  const affichees = depenses.slice(0, 50);
  return json({
    count: depenses.length,
    affichees: affichees.length,
    total_ht: roundCents(depenses.reduce((s, d) => s + (Number(d.amount_ht) || 0), 0)),
    cout_total_retenu: roundCents(depenses.reduce((s, d) => s + expenseCost(d, recup), 0)),
    tva_recuperable: recup,
    expenses: affichees.map((d) => ({
      date: d.date,
      vendor: d.vendor,
      category: d.category,
      amount_ht: d.amount_ht,
      amount_ttc: d.amount_ttc,
      cout_retenu: roundCents(expenseCost(d, recup)),
      notes: d.notes,
    })),
  });
}

function categorieDepense(v: unknown): string {
  const c = enTexte(v);
  if (!CLES_DEPENSES.includes(c)) refus(`Catégorie invalide : « ${c} ». Valeurs : ${CLES_DEPENSES.join(', ')}.`);
  return c;
}

function dateDepense(v: unknown): string {
  const d = checkIsoDate(v, 'La date de la dépense', { required: true }) as string;
  if (d > todayIso()) refus(`La date de la dépense (${d}) est dans le futur.`);
  return d;
}

const MOYENS = ['cb', 'virement', 'espèces', 'cheque', 'prélèvement'];

export function createExpense(e: Entree): string {
  exigerChamps(e, ['vendor', 'amount_ht', 'date']);
  const m = expenseAmounts(e);
  const date = dateDepense(e.date);
  const categorie = categorieDepense(e.category);
  const moyen = optionalText(e.payment_method) ?? 'cb';
  if (!MOYENS.includes(moyen)) refus(`Moyen de paiement inconnu (« ${moyen} »).`);
  const recup = recupereTva();
  const montants: Partial<ExpenseRecord> = recup
    ? { amount_ht: m.ht, ...(m.ttc !== undefined ? { amount_ttc: m.ttc } : {}), ...(m.tva !== undefined ? { vat_amount: m.tva } : {}) }
    : { amount_ht: m.ttc ?? m.ht, amount_ttc: m.ttc ?? m.ht };
  const d = useExpensesStore.getState().add({
    date,
    vendor: optionalText(e.vendor),
    category: categorie,
    ...montants,
    notes: optionalText(e.notes),
    payment_method: moyen,
  });
  return ok({
    id: d.id,
    category: libelleDepense(categorie),
    amount_ht: d.amount_ht,
    cout_retenu: roundCents(expenseCost(d, recup)),
    ...(recup ? {} : { note: 'Franchise de TVA : la TVA payée n\'est pas récupérable, le coût retenu est le TTC.' }),
  });
}

function trouverDepense(e: Entree): ExpenseRecord {
  exigerChamps(e, ['vendor']);
  const q = normaliseName(e.vendor);
  const date = optionalText(e.date);
  const candidates = depensesDuProfil().filter((d) => normaliseName(d.vendor).includes(q) && (date === undefined || d.date === date));
  if (candidates.length === 0) refus(`Dépense '${enTexte(e.vendor)}' introuvable.`);
  if (candidates.length > 1) {
    refus(`Plusieurs dépenses correspondent (${candidates.length}). Précisez la date ou le fournisseur exact.`, {
      candidates: candidates.map((d) => ({ date: d.date, vendor: d.vendor, amount_ht: d.amount_ht })),
    });
  }
  return candidates[0];
}

export function updateExpense(e: Entree): string {
  const d = trouverDepense(e);
  const m = expenseAmounts(e, d);
  const patch: Record<string, unknown> = {};
  const fournisseur = optionalText(e.new_vendor);
  if (fournisseur !== undefined) patch.vendor = fournisseur;
  if (estDonne(e.new_date)) patch.date = dateDepense(e.new_date);
  const montantDonne = ['amount_ht', 'amount_ttc', 'vat_amount'].some((k) => e[k] !== undefined);
  if (montantDonne) {
    if (!recupereTva()) {
      const paye = estDonne(e.amount_ttc) ? m.ttc : m.ht;
      patch.amount_ht = paye;
      patch.amount_ttc = paye;
      patch.vat_amount = undefined;
    } else {
      if (estDonne(e.amount_ht)) patch.amount_ht = m.ht;
      if (m.ttc !== d.amount_ttc) patch.amount_ttc = m.ttc;
      if (m.tva !== d.vat_amount) patch.vat_amount = m.tva;
    }
  }
  if (estDonne(e.category)) patch.category = categorieDepense(e.category);
  const notes = optionalText(e.notes);
  if (notes !== undefined) patch.notes = notes;
  if (Object.keys(patch).length === 0) refus('Aucune modification fournie.');
  useExpensesStore.getState().update(d.id, patch as Partial<ExpenseRecord>);
  return ok({ id: d.id, changes: Object.keys(patch) });
}

export function deleteExpense(e: Entree): string {
  const d = trouverDepense(e);
  useExpensesStore.getState().remove(d.id);
  return ok({ deleted_vendor: d.vendor, deleted_date: d.date });
}

export function summarizeExpenses(e: Entree): string {
  const recup = recupereTva();
  const depenses = filtrerPeriode(depensesDuProfil(), e.from, e.to);
  const parCategorie = new Map<string, number>();
  for (const d of depenses) parCategorie.set(String(d.category), (parCategorie.get(String(d.category)) ?? 0) + expenseCost(d, recup));
  return json({
    count: depenses.length,
    total_ht: roundCents(depenses.reduce((s, d) => s + (Number(d.amount_ht) || 0), 0)),
    cout_total_retenu: roundCents(depenses.reduce((s, d) => s + expenseCost(d, recup), 0)),
    tva_recuperable: recup,
    by_category: [...parCategorie].map(([category, cout]) => ({ category, label: libelleDepense(category), cout_retenu: roundCents(cout) })),
  });
}

// ---- employees

const HEURES = 'La durée hebdomadaire doit être comprise entre 1 et 48 heures (durée maximale légale).';

function heures(v: unknown): number | undefined {
  if (v === undefined || v === null || v === '') return undefined;
  const n = parseMontant(v);
  if (n === undefined || n < 1 || n > 48) refus(HEURES);
  return n;
}

const cout = (s: Pick<EmployeeRecord, 'gross_monthly' | 'cadre' | 'dfs_rate'>) =>
  roundCents(estimateEmployerCost(Number(s.gross_monthly) || 0, s.cadre === true, Number(s.dfs_rate) || 0));

export function listEmployees(e: Entree): string {
  const salaries = duProfil(useEmployeesStore.getState().items).filter((s) => e.include_archived === true || s.archived !== true);
  return json({
    count: salaries.length,
    employees: salaries.map((s) => ({
      id: s.id,
      nom: `${s.first_name} ${s.last_name}`,
      poste: s.role,
      contrat: s.contract,
      embauche_le: s.hired_at,
      brut_mensuel: s.gross_monthly,
      net_estime: roundCents(estimateNet(Number(s.gross_monthly) || 0, s.cadre === true)),
      cout_employeur_mensuel: cout(s),
      cadre: s.cadre === true,
      archive: s.archived === true,
    })),
  });
}

const CONTRATS = ['cdi', 'cdd', 'alternance', 'stage', 'interim'];

export function createEmployee(e: Entree): string {
  exigerChamps(e, ['first_name', 'last_name', 'role', 'gross_monthly']);
  const brut = parseLooseNumber(e.gross_monthly);
  if (brut === undefined || brut <= 0 || brut > 1_000_000) {
    refus(`Salaire brut mensuel invalide : « ${enTexte(e.gross_monthly)} ». Attendu un nombre supérieur à 0.`);
  }
  const contrat = optionalText(e.contract) ?? 'cdi';
  if (!CONTRATS.includes(contrat)) refus(`Contrat inconnu (« ${contrat} »). Valeurs : cdi, cdd, alternance, stage, interim.`);
  const embauche = checkIsoDate(e.hired_at, "La date d'embauche") ?? todayIso();
  const fin = checkIsoDate(e.contract_end, 'La fin de contrat');
  if (fin !== undefined && fin < embauche) refus("La fin de contrat précède la date d'embauche.");
  const h = heures(e.weekly_hours) ?? 35;
  const s = useEmployeesStore.getState().add({
    first_name: optionalText(e.first_name),
    last_name: optionalText(e.last_name),
    role: optionalText(e.role),
    contract: contrat as EmployeeRecord['contract'],
    hired_at: embauche,
    contract_end: fin,
    gross_monthly: brut,
    weekly_hours: h,
    cadre: e.cadre === true,
    convention_collective: optionalText(e.convention_collective),
    notes: optionalText(e.notes),
  });
  return ok({ employee_id: s.id, nom: `${s.first_name} ${s.last_name}`, cout_employeur_mensuel: cout(s) });
}

export function updateEmployee(e: Entree): string {
  const id = enTexte(e.employee_id);
  const s = duProfil(useEmployeesStore.getState().items).find((x) => x.id === id);
  if (!s) refus(`Salarié ${id} introuvable.`);
  const patch: Record<string, unknown> = {};
  if (e.gross_monthly !== undefined && e.gross_monthly !== null) patch.gross_monthly = checkAmount(e.gross_monthly, 'Le salaire brut mensuel');
  const h = heures(e.weekly_hours);
  if (h !== undefined) patch.weekly_hours = h;
  if (estDonne(e.contract_end)) {
    const fin = checkIsoDate(e.contract_end, 'La fin de contrat', { required: true }) as string;
    if (typeof s!.hired_at === 'string' && fin < s!.hired_at) refus("La fin de contrat précède la date d'embauche.");
    patch.contract_end = fin;
  }
  for (const k of ['role', 'notes'] as const) {
    const v = optionalText(e[k]);
    if (v !== undefined) patch[k] = v;
  }
  for (const k of ['cadre', 'archived'] as const) if (typeof e[k] === 'boolean') patch[k] = e[k];
  if (Object.keys(patch).length === 0) refus('Aucune modification fournie.');
  useEmployeesStore.getState().update(s!.id, patch as Partial<EmployeeRecord>);
  return ok({ employee_id: s!.id, champs_modifies: Object.keys(patch) });
}

// ---- fixed assets

const libelleImmo = (cle: unknown): string => (ASSET_CATEGORY_LABEL as Record<string, string>)[String(cle)] ?? String(cle);

export function listAssets(e: Entree): string {
  const annee = parseYear(e.year);
  const biens = duProfil(useAssetsStore.getState().items);
  return json({
    count: biens.length,
    annee,
    dotation_totale: roundCents(biens.reduce((s, b) => s + dotationForYear(b, annee), 0)),
    assets: biens.map((b) => ({
      id: b.id,
      libelle: b.label,
      categorie: libelleImmo(b.category),
      montant_ht: b.amount_ht,
      acquis_le: b.acquired_at,
      duree_ans: b.duration_years,
      dotation_annee: roundCents(dotationForYear(b, annee)),
      valeur_nette_comptable: roundCents(vncAtYear(b, annee)),
    })),
  });
}

export function createAsset(e: Entree): string {
  exigerChamps(e, ['label', 'amount_ht', 'acquired_at']);
  const montant = parseLooseNumber(e.amount_ht);
  if (montant === undefined || montant <= 0) refus(`Montant HT invalide : « ${enTexte(e.amount_ht)} ». Attendu un nombre supérieur à 0.`);
  const date = checkIsoDate(e.acquired_at, "La date d'acquisition", { required: true }) as string;
  if (date > todayIso()) refus("La date d'acquisition est dans le futur.");
  const categorie = optionalText(e.category) ?? 'autre';
  if (!Object.prototype.hasOwnProperty.call(DEFAULT_DURATION, categorie)) {
    refus(`Catégorie inconnue : « ${categorie} ». Valeurs possibles : materiel_info, materiel_outillage, mobilier, vehicule, agencement, logiciel, autre.`);
  }
  let duree = DEFAULT_DURATION[categorie as keyof typeof DEFAULT_DURATION];
  if (e.duration_years !== undefined && e.duration_years !== null && e.duration_years !== '') {
    const n = parseMontant(e.duration_years);
    if (n === undefined || !Number.isInteger(n) || n < 1 || n > 50) {
      refus("La durée d'amortissement doit être un nombre entier d'années, entre 1 et 50.");
    }
    duree = n as number;
  }
  const b = useAssetsStore.getState().add({ label: optionalText(e.label), category: categorie, amount_ht: montant, acquired_at: date, duration_years: duree });
  const micro = activityProfile(profilActif()).regime === 'micro';
  return ok({
    asset_id: b.id,
    libelle: b.label,
    duree_ans: duree,
    dotation_annee_en_cours: roundCents(dotationForYear(b, new Date().getFullYear())),
    ...(micro ? { note: "Micro-entreprise : l'amortissement n'a aucun effet fiscal (abattement forfaitaire) ; ce suivi est indicatif." } : {}),
  });
}

export function deleteAsset(e: Entree): string {
  const id = enTexte(e.asset_id);
  const b = duProfil(useAssetsStore.getState().items).find((x) => x.id === id);
  if (!b) refus(`Immobilisation ${id} introuvable.`);
  useAssetsStore.getState().remove(b!.id);
  return ok({ asset_id: b!.id });
}

// ---- calendar

const evenementsDuProfil = (): CalendarEventRecord[] => duProfil(useCalendarEventsStore.getState().items);

export function createCalendarEvent(e: Entree): string {
  exigerChamps(e, ['date', 'label']);
  let date: string;
  try {
    date = checkIsoDate(e.date, "La date de l'événement", { required: true }) as string;
  } catch (err) {
    const m = (err as { message?: string }).message ?? '';
    return refus(m + ' Convertissez la date relative (« demain »…) en AAAA-MM-JJ à partir de la date du jour.');
  }
  const erreur = validerTexte(e.label, 'Le titre', LONGUEUR_NOM, { required: true });
  if (erreur) refus(erreur);
  const notes = optionalText(e.notes);
  const ev = useCalendarEventsStore.getState().add({ date, label: optionalText(e.label), ...(notes ? { notes } : {}) });
  return ok({ id: ev.id, date: ev.date, label: ev.label });
}

export function listCalendarEvents(e: Entree): string {
  const evenements = filtrerPeriode(evenementsDuProfil(), e.from, e.to);
  return json({ count: evenements.length, events: evenements.map((v) => ({ id: v.id, date: v.date, label: v.label, notes: v.notes })) });
}

function trouverEvenement(e: Entree): CalendarEventRecord {
  exigerChamps(e, ['match_label']);
  const date = optionalText(e.match_date);
  const reserve = evenementsDuProfil().filter((v) => date === undefined || v.date === date);
  const q = normaliseName(e.match_label);
  const candidats = () => {
    const proches = reserve.filter((v) => normaliseName(v.label).includes(q));
    return proches.length > 1 ? { candidats: proches.map((v) => ({ date: v.date, label: v.label })) } : undefined;
  };
  return findUnique(reserve, (v) => v.label, e.match_label, "l'événement", candidats);
}

export function deleteCalendarEvent(e: Entree): string {
  const ev = trouverEvenement(e);
  useCalendarEventsStore.getState().remove(ev.id);
  return ok({ deleted: ev.label, date: ev.date });
}

export function updateCalendarEvent(e: Entree): string {
  const ev = trouverEvenement(e);
  const patch: Record<string, unknown> = {};
  if (estDonne(e.new_date)) patch.date = checkIsoDate(e.new_date, 'La nouvelle date', { required: true });
  const titre = optionalText(e.new_label);
  if (titre !== undefined) {
    const erreur = validerTexte(titre, 'Le titre', LONGUEUR_NOM);
    if (erreur) refus(erreur);
    patch.label = titre;
  }
  const notes = optionalText(e.new_notes);
  if (notes !== undefined) patch.notes = notes;
  if (Object.keys(patch).length === 0) refus('Aucune modification fournie.');
  useCalendarEventsStore.getState().update(ev.id, patch as Partial<CalendarEventRecord>);
  return ok({ id: ev.id, label: ev.label, changes: Object.keys(patch) });
}
