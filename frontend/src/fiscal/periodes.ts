// Calendar of the turnover declarations: periods, due dates, French public
// holidays and the periods left undeclared. Dates are local midnights.
import { dateLocale, daysBetween, startOfToday } from '../core/format/dates';
import { NOMS_MOIS } from '../core/format/format';
import { indexRecettes } from '../domaine/gestion/totauxRecettes';

export type CadenceDeclaration = 'monthly' | 'quarterly';

export interface DeclarationPeriod {
  label: string;
  start: Date;
  end: Date;
  due: Date;
  daysLeft: number;
  status: 'overdue' | 'current' | 'upcoming';
}

export interface OverduePeriod {
  periode: DeclarationPeriod;
  cle: string;
  joursRetard: number;
}

interface ProfilDeclarant {
  id?: string;
  cadence?: unknown;
  date_debut_activite?: unknown;
}

interface DeclarationLue {
  profile_id?: string;
  period_key?: unknown;
}

interface RecetteLue {
  profile_id?: string;
  month?: unknown;
}

const deux = (n: number) => String(n).padStart(2, '0');
const trimestre = (mois0: number) => Math.floor(mois0 / 3) + 1;

export function urssafCadence(profil: { cadence?: unknown } | null | undefined): CadenceDeclaration {
  return profil?.cadence === 'monthly' ? 'monthly' : 'quarterly';
}

/** The period of the cadence that holds the date; any cadence but "monthly" is quarterly. */
export function declarationPeriod(cadence: string, date: Date, aujourdhui: Date = startOfToday()): DeclarationPeriod {
  const annee = date.getFullYear();
  const mensuelle = cadence === 'monthly';
  let start: Date;
  let end: Date;
  let label: string;
  if (mensuelle) {
    start = dateLocale(annee, date.getMonth() + 1, 1);
    end = dateLocale(annee, date.getMonth() + 2, 0);
    label = `${NOMS_MOIS[date.getMonth()]} ${annee}`;
  } else {
    const t = trimestre(date.getMonth());
    start = dateLocale(annee, (t - 1) * 3 + 1, 1);
    end = dateLocale(annee, t * 3 + 1, 0);
    label = `T${t} ${annee}`;
  }
  // Due on the last day of the month after the period.
  const due = dateLocale(end.getFullYear(), end.getMonth() + 3, 0);
  const daysLeft = daysBetween(aujourdhui, due);
  const fenetre = mensuelle ? 14 : 30;
  const status = daysLeft < 0 ? 'overdue' : daysLeft <= fenetre ? 'current' : 'upcoming';
  return { label, start, end, due, daysLeft, status };
}

export function periodKey(cadence: string, date: Date): string {
  if (cadence === 'monthly') return `monthly:${date.getFullYear()}-${deux(date.getMonth() + 1)}`;
  return `quarterly:${date.getFullYear()}-T${trimestre(date.getMonth())}`;
}

/** Easter Sunday by the anonymous Gregorian algorithm. */
export function easterSunday(annee: number): Date {
  const a = annee % 19;
  const b = Math.floor(annee / 100);
  const c = annee % 100;
  const d = Math.floor(b / 4);
  const e = b % 4;
  const f = Math.floor((b + 8) / 25);
  const g = Math.floor((b - f + 1) / 3);
  const h = (19 * a + b - d - g + 15) % 30;
  const i = Math.floor(c / 4);
  const k = c % 4;
  const l = (32 + 2 * e + 2 * i - h - k) % 7;
  const m = Math.floor((a + 11 * h + 22 * l) / 451);
  const n = h + l - 7 * m + 114;
  return dateLocale(annee, Math.floor(n / 31), (n % 31) + 1);
}

const FERIES_FIXES = new Set(['01-01', '05-01', '05-08', '07-14', '08-15', '11-01', '11-11', '12-25']);
// Easter Monday, Ascension Thursday, Whit Monday.
const ECARTS_PAQUES = [1, 39, 50];
const feriesMobiles = new Map<number, Set<string>>();

function joursApresPaques(annee: number): Set<string> {
  let jours = feriesMobiles.get(annee);
  if (!jours) {
    const p = easterSunday(annee);
    jours = new Set(ECARTS_PAQUES.map((n) => {
      const j = dateLocale(annee, p.getMonth() + 1, p.getDate() + n);
      return `${deux(j.getMonth() + 1)}-${deux(j.getDate())}`;
    }));
    feriesMobiles.set(annee, jours);
  }
  return jours;
}

export function isPublicHoliday(date: Date): boolean {
  const jour = `${deux(date.getMonth() + 1)}-${deux(date.getDate())}`;
  return FERIES_FIXES.has(jour) || joursApresPaques(date.getFullYear()).has(jour);
}

export function nextBusinessDay(date: Date): Date {
  const j = dateLocale(date.getFullYear(), date.getMonth() + 1, date.getDate());
  while (j.getDay() === 0 || j.getDay() === 6 || isPublicHoliday(j)) j.setDate(j.getDate() + 1);
  return j;
}

const JOUR_ISO = /^(\d{4})-(\d{2})-(\d{2})/;
const MOIS_ISO = /^(\d{4})-(0[1-9]|1[0-2])/;
const CLE_TRIMESTRE = /(\d{4})-T([1-4])$/;
const CLE_MOIS = /(\d{4})-(0[1-9]|1[0-2])$/;

/**
 * The smallest "YYYY-MM" that starts a month of the profile's records: read
 * from the distinct month values of their index (kept per list), not from
 * years of records.
 */
function premierMoisDesRecettes(idProfil: string | undefined, recettes: readonly RecetteLue[]): string | null {
  let premier: string | null = null;
  for (const v of indexRecettes(recettes as Parameters<typeof indexRecettes>[0], idProfil as string).compact.valeursMois) {
    if (typeof v !== 'string') continue;
    const m = MOIS_ISO.exec(v);
    if (m && (premier === null || `${m[1]}-${m[2]}` < premier)) premier = `${m[1]}-${m[2]}`;
  }
  return premier;
}

/** First day of the first period that can be overdue; earlier periods never are. */
export function firstDeclarablePeriodStart(
  profil: ProfilDeclarant,
  cadence: string,
  declarations: readonly DeclarationLue[],
  recettes: readonly RecetteLue[],
): Date | null {
  const debut = typeof profil.date_debut_activite === 'string' ? JOUR_ISO.exec(profil.date_debut_activite) : null;
  if (debut) {
    const annee = Number(debut[1]);
    const mois = Number(debut[2]);
    if (cadence === 'monthly') return dateLocale(annee, mois + 3, 1);
    return dateLocale(annee, trimestre(mois - 1) * 3 + 1, 1);
  }
  let premier: string | null = premierMoisDesRecettes(profil.id, recettes);
  const retenir = (mois: string) => {
    if (premier === null || mois < premier) premier = mois;
  };
  for (const d of declarations) {
    if (d.profile_id !== profil.id || typeof d.period_key !== 'string') continue;
    const t = CLE_TRIMESTRE.exec(d.period_key);
    const m = t ? null : CLE_MOIS.exec(d.period_key);
    if (t) retenir(`${t[1]}-${deux((Number(t[2]) - 1) * 3 + 1)}`);
    else if (m) retenir(`${m[1]}-${m[2]}`);
  }
  if (premier === null) return null;
  const [annee, mois] = (premier as string).split('-').map(Number);
  return dateLocale(annee, mois, 1);
}

/**
 * The first period the declaration views (menu card, home card, "/urssaf")
 * start from: the previous one, or the first declarable one when it comes
 * later, so that a newcomer is never told a period before their activity is late.
 */
export function premierePeriodeProposee(
  profil: ProfilDeclarant,
  cadence: string,
  declarations: readonly DeclarationLue[],
  recettes: readonly RecetteLue[],
  aujourdhui: Date = startOfToday(),
): DeclarationPeriod {
  const pas = cadence === 'monthly' ? 1 : 3;
  const precedente = declarationPeriod(cadence, dateLocale(aujourdhui.getFullYear(), aujourdhui.getMonth() + 1 - pas, 1), aujourdhui);
  const ancre = firstDeclarablePeriodStart(profil, cadence, declarations, recettes);
  return ancre && ancre > precedente.end ? declarationPeriod(cadence, ancre, aujourdhui) : precedente;
}

/** Past periods whose business-day due date has gone by with nothing declared, oldest first. */
export function overduePeriods(
  profil: ProfilDeclarant,
  declarations: readonly DeclarationLue[],
  recettes: readonly RecetteLue[],
  aujourdhui: Date = startOfToday(),
): OverduePeriod[] {
  const cadence = urssafCadence(profil);
  const ancre = firstDeclarablePeriodStart(profil, cadence, declarations, recettes);
  if (!ancre) return [];
  const declarees = new Set(declarations.filter((d) => d.profile_id === profil.id).map((d) => d.period_key));
  const pas = cadence === 'monthly' ? 1 : 3;
  const tours = cadence === 'monthly' ? 24 : 8;
  const jour = dateLocale(aujourdhui.getFullYear(), aujourdhui.getMonth() + 1, aujourdhui.getDate());
  const liste: OverduePeriod[] = [];
  for (let d = 1; d <= tours; d++) {
    const periode = declarationPeriod(cadence, dateLocale(jour.getFullYear(), jour.getMonth() + 1 - d * pas, 1), jour);
    if (periode.end < ancre) break;
    const echeance = nextBusinessDay(periode.due);
    if (echeance >= jour) continue;
    const cle = periodKey(cadence, periode.start);
    if (!declarees.has(cle)) liste.push({ periode, cle, joursRetard: daysBetween(echeance, jour) });
  }
  return liste.reverse();
}
