// What the employees screen derives from an employee record, and the checks
// of its two forms, each refusal one French sentence.
import { formatEuro, NOMS_MOIS } from '../core/format/format';
import { estDateIso, LONGUEUR_COURTE, validerDate, validerMontant, validerTexte } from '../core/format/validation';
import { sanitizeFileName } from '../documents/fichiers';
import { salaireBreakdown, SMIC_MONTHLY_GROSS, type PayrollBreakdown } from '../fiscal/paie';
import type { AbsenceRecord, EmployeeRecord, TypeAbsence, TypeContrat } from '../domaine/gestion/stores';

export const TEMPS_PLEIN = 35;
export const BRUT_MAX = 500_000;
export const HEURES_MAX = 60;

const nombre = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** "YYYY-MM-DD" of a local date. */
export function jourIso(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

export function contractEnded(e: Pick<EmployeeRecord, 'contract_end'>, today: Date = new Date()): boolean {
  return typeof e.contract_end === 'string' && e.contract_end !== '' && e.contract_end < jourIso(today);
}

const part = (heures: number) => (heures > 0 && heures < TEMPS_PLEIN ? heures / TEMPS_PLEIN : 1);

export function partTimeRatio(e: Pick<EmployeeRecord, 'weekly_hours'>): number {
  return part(nombre(e.weekly_hours));
}

export function smicForHours(heures: number): number {
  return SMIC_MONTHLY_GROSS * part(nombre(heures));
}

/** The full-time equivalent's breakdown, scaled down to the hours worked. */
export function employeeBreakdown(e: Pick<EmployeeRecord, 'gross_monthly' | 'weekly_hours' | 'cadre' | 'dfs_rate'>): PayrollBreakdown {
  const r = partTimeRatio(e);
  const plein = salaireBreakdown(nombre(e.gross_monthly) / r, e.cadre === true, nombre(e.dfs_rate));
  if (r >= 1) return plein;
  const reduit = { ...plein };
  for (const cle of Object.keys(reduit) as (keyof PayrollBreakdown)[]) {
    if (cle !== 'rate_salarial' && cle !== 'rate_patronal') reduit[cle] = plein[cle] * r;
  }
  return reduit;
}

/** Paid-leave days acquired since June 1 (or the hiring), 2.5 a month, 30 at most. */
export function paidLeaveAcquired(hiredAt: unknown, today: Date = new Date()): number {
  const m = typeof hiredAt === 'string' ? /^(\d{4})-(\d{2})-(\d{2})/.exec(hiredAt) : null;
  if (!m) return 0;
  const anneeDebut = today.getMonth() >= 5 ? today.getFullYear() : today.getFullYear() - 1;
  const embauche = { a: Number(m[1]), m: Number(m[2]) - 1, iso: `${m[1]}-${m[2]}-${m[3]}` };
  const periode = { a: anneeDebut, m: 5, iso: `${anneeDebut}-06-01` };
  const debut = embauche.iso > periode.iso ? embauche : periode;
  const mois = Math.max(0, (today.getFullYear() - debut.a) * 12 + today.getMonth() - debut.m);
  return Math.min(30, Math.round(mois * 2.5 * 10) / 10);
}

/** "mai 2026". */
export function libelleMois(today: Date = new Date()): string {
  return `${NOMS_MOIS[today.getMonth()].toLowerCase()} ${today.getFullYear()}`;
}

/** "pre-bulletin-{last name}-{month}-{year}", without the extension. */
export function baseBulletin(e: Pick<EmployeeRecord, 'last_name'>, mois: string): string {
  const nom = sanitizeFileName(String(e.last_name ?? '').replace(/[\u0000-\u001F\u007F]/g, ' '));
  return 'pre-bulletin-' + (nom === '' ? 'salarie' : nom) + '-' + mois.replace(/\s+/g, '-');
}

/** Whole euros; "−" or "+" in front, flipped for a negative value. */
export const euros = (n: number): string => formatEuro(nombre(n) === 0 ? 0 : nombre(n));
export function eurosSignes(n: number, signe: '−' | '+'): string {
  const v = nombre(n);
  const s = v < 0 ? (signe === '−' ? '+' : '−') : signe;
  return s + euros(Math.abs(v));
}

/** The ratio × 100 with one decimal after a point, e.g. "22.3". */
export const tauxPoint = (ratio: number): string => (nombre(ratio) * 100).toFixed(1);

/** The below-SMIC threshold is half a euro under the SMIC of the hours. */
export function sousLeSmic(brut: number, heures: number): boolean {
  return brut > 0 && brut < smicForHours(heures) - 0.5;
}

export interface ChampsSalarie {
  first_name: string;
  last_name: string;
  role: string;
  contract: TypeContrat;
  hired_at: string;
  contract_end: string;
  gross_monthly: string;
  weekly_hours: string;
  convention_collective: string;
  cadre: boolean;
  /** Percentage: "0", "10", "20" or "30". */
  dfs: string;
  ssn: string;
}

export function champsSalarieInitiaux(today: Date = new Date()): ChampsSalarie {
  return {
    first_name: '', last_name: '', role: '', contract: 'cdi', hired_at: jourIso(today), contract_end: '', gross_monthly: '',
    weekly_hours: '35', convention_collective: '', cadre: false, dfs: '0', ssn: '',
  };
}

/** Contracts that carry an end date. */
export const avecFinDeContrat = (c: TypeContrat): boolean => c !== 'cdi';

export type NouveauSalarie = Omit<EmployeeRecord, 'id' | 'profile_id' | 'absences' | 'cp_taken' | 'created_at'>;

/** The record handed to the store, or the first refusal. */
export function validerSalarie(c: ChampsSalarie): { erreur: string } | { fiche: NouveauSalarie } {
  const prenom = c.first_name.trim();
  const nom = c.last_name.trim();
  if (prenom === '' || nom === '') return { erreur: 'Renseignez au moins le prénom et le nom du salarié.' };
  const texte =
    validerTexte(prenom, 'Le prénom', LONGUEUR_COURTE) ??
    validerTexte(nom, 'Le nom', LONGUEUR_COURTE) ??
    validerTexte(c.role, 'Le poste', LONGUEUR_COURTE) ??
    validerTexte(c.convention_collective, 'La convention collective', LONGUEUR_COURTE);
  if (texte) return { erreur: texte };
  const brut = validerMontant(c.gross_monthly, 'Le salaire brut mensuel', { max: BRUT_MAX });
  if (!brut.ok) return { erreur: brut.error! };
  const heures = validerMontant(c.weekly_hours, 'Le temps de travail (h/semaine)', { max: HEURES_MAX, unit: 'h' });
  if (!heures.ok) return { erreur: heures.error! };
  const fin = avecFinDeContrat(c.contract) ? c.contract_end.trim() : '';
  const date =
    validerDate(c.hired_at, "La date d'embauche", { required: true }) ?? validerDate(fin, 'La date de fin de contrat');
  if (date) return { erreur: date };
  if (fin !== '' && estDateIso(fin) && fin < c.hired_at) return { erreur: "La fin de contrat ne peut pas précéder la date d'embauche." };
  const ssn = c.ssn.trim();
  // The pattern alone lets spaces stand for digits: the digits are counted too.
  const chiffres = ssn.replace(/ /g, '').length;
  if (ssn !== '' && (!/^\d[\d ]{12,20}$/.test(ssn) || chiffres < 13 || chiffres > 15)) {
    return { erreur: 'Le n° de Sécurité sociale doit comporter 13 à 15 chiffres.' };
  }
  const role = c.role.trim();
  const convention = c.convention_collective.trim();
  return {
    fiche: {
      first_name: prenom,
      last_name: nom,
      role: role === '' ? '—' : role,
      ...(c.ssn !== '' && ssn !== '' ? { ssn: c.ssn } : {}),
      contract: c.contract,
      hired_at: c.hired_at,
      ...(fin !== '' ? { contract_end: fin } : {}),
      gross_monthly: brut.value!,
      weekly_hours: heures.value!,
      cadre: c.cadre,
      ...(convention !== '' ? { convention_collective: convention } : {}),
      dfs_rate: Number(c.dfs) / 100,
    },
  };
}

export function validerAbsence(a: { type: TypeAbsence; start: string; end: string }): string | undefined {
  return (
    validerDate(a.start, "Le début de l'absence", { required: true }) ??
    validerDate(a.end, "La fin de l'absence", { required: true }) ??
    (a.end < a.start ? "La fin de l'absence ne peut pas précéder son début." : undefined)
  );
}

/** Newest start first; two absences starting the same day keep the order they were added in. */
export function absencesTriees(absences: readonly AbsenceRecord[]): AbsenceRecord[] {
  return absences
    .map((a, i) => ({ a, i }))
    .sort((x, y) => (x.a.start === y.a.start ? x.i - y.i : String(y.a.start) < String(x.a.start) ? -1 : 1))
    .map((x) => x.a);
}
