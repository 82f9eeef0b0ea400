// Local-calendar dates. A "YYYY-MM-DD" text is a day of the local calendar and
// is never read or written through UTC.

const deux = (n: number) => String(n).padStart(2, '0');

/** Local date for year, month (1-12) and day; years below 100 stay as given. */
export function dateLocale(annee: number, mois: number, jour: number): Date {
  const d = new Date(2000, 0, 1, 0, 0, 0, 0);
  d.setFullYear(annee, mois - 1, jour);
  return d;
}

export function startOfToday(): Date {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  return d;
}

export function toIsoDate(date: Date): string {
  const annee = String(date.getFullYear()).padStart(4, '0');
  return `${annee}-${deux(date.getMonth() + 1)}-${deux(date.getDate())}`;
}

export function todayIso(): string {
  return toIsoDate(new Date());
}

export function addDaysIso(texte: string, jours: number): string {
  if (typeof texte !== 'string') return texte;
  const morceaux = texte.split('-');
  const [a, m, j] = morceaux.map((x) => (x === '' ? NaN : Number(x)));
  if (!a || !m || !j) return texte;
  return toIsoDate(dateLocale(a, m, j + jours));
}

export function firstDayOfMonth(date: Date): Date {
  return dateLocale(date.getFullYear(), date.getMonth() + 1, 1);
}

export function lastDayOfMonth(date: Date): Date {
  return dateLocale(date.getFullYear(), date.getMonth() + 2, 0);
}

const ISO_JOUR = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The date a text names: "YYYY-MM-DD" is local midnight, other texts go to the platform parser. */
export function dateDepuisIso(texte: string): Date {
  const m = ISO_JOUR.exec(texte);
  if (m) return dateLocale(Number(m[1]), Number(m[2]), Number(m[3]));
  return new Date(texte);
}

/**
 * The local day a stored date or instant names, as "YYYY-MM-DD" ("" when
 * unreadable). An instant with a zone ("…Z", "…+01:00") is moved to the local
 * calendar: 00:36 in Paris on the 17th is the 17th, not the UTC 16th.
 */
export function jourLocal(valeur: unknown): string {
  const t = typeof valeur === 'string' ? valeur.trim() : '';
  if (ISO_JOUR.test(t)) return t;
  if (t === '') return '';
  if (/^\d{4}-\d\d-\d\d[T ]/.test(t) && !/(Z|[+-]\d\d:?\d\d)$/i.test(t)) return t.slice(0, 10);
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? '' : toIsoDate(d);
}

function enDate(valeur: Date | string | number): Date {
  if (valeur instanceof Date) return valeur;
  if (typeof valeur === 'string') return dateDepuisIso(valeur);
  return new Date(valeur);
}

/** Whole days from `de` to `a`; a daylight-saving hour does not count. */
export function daysBetween(de: Date | string, a: Date | string): number {
  return Math.round((enDate(a).getTime() - enDate(de).getTime()) / 86400000);
}

export { enDate as versDate };
