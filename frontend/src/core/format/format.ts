// French presentation of amounts, percentages and dates.
import { dateDepuisIso } from './dates';
export { messageErreur } from '../../lib/api/erreurs';

export const NOMS_MOIS = [
  'Janvier', 'Février', 'Mars', 'Avril', 'Mai', 'Juin',
  'Juillet', 'Août', 'Septembre', 'Octobre', 'Novembre', 'Décembre',
] as const;

// Built once, at first use: every amount of every screen goes through them,
// and building them takes the page's start the locale data's loading.
const unSeul = <T>(faire: () => T): (() => T) => {
  let fait: T | undefined;
  return () => (fait ??= faire());
};
const EURO = unSeul(() => new Intl.NumberFormat('fr-FR', { style: 'currency', currency: 'EUR', minimumFractionDigits: 0, maximumFractionDigits: 0 }));
const EURO_CENTIMES = unSeul(() => new Intl.NumberFormat('fr-FR', { style: 'currency', currency: 'EUR', minimumFractionDigits: 2, maximumFractionDigits: 2 }));
const NOMBRE = unSeul(() => new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 2 }));
const DATE_COURTE = unSeul(() => new Intl.DateTimeFormat('fr-FR', { day: '2-digit', month: 'short', year: 'numeric' }));
const JOUR_SEMAINE = unSeul(() => new Intl.DateTimeFormat('fr-FR', { weekday: 'long' }));

// The locale data writes a hyphen before a negative number; every amount
// shown is written with the minus sign (U+2212) instead.
const MOINS = '\u2212';
export const avecSigneMoins = (texte: string): string => texte.replace('-', MOINS);

export function formatEuro(montant: number, centimes = false): string {
  return avecSigneMoins((centimes ? EURO_CENTIMES : EURO)().format(montant));
}

const DECIMALES = new Map<number, Intl.NumberFormat>();

/** A number with exactly that many decimals (two by default), without a unit: "−1 234,50". */
export function formatDecimales(n: number, decimales = 2): string {
  let f = DECIMALES.get(decimales);
  if (!f) {
    f = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: decimales, maximumFractionDigits: decimales });
    DECIMALES.set(decimales, f);
  }
  return avecSigneMoins(f.format(n));
}

export function formatPercent(fraction: number, decimales = 1): string {
  return formatDecimales(fraction * 100, decimales) + ' %';
}

/** Inside messages, where a typed value is quoted back as it was typed ("-5"). */
export function formatNombre(n: number): string {
  return NOMBRE().format(n);
}

export function zeroSiNegligeable(n: number, decimales = 2): number {
  if (!Number.isFinite(n)) return 0;
  if (Math.abs(n) < 0.5 * Math.pow(10, -decimales)) return 0;
  return n;
}

function lireDate(valeur: string | Date | null | undefined): Date | null {
  if (valeur == null || valeur === '') return null;
  const d = valeur instanceof Date ? valeur : dateDepuisIso(String(valeur));
  // An impossible day ("2026-02-30") is unreadable, not the day it rolls to.
  const jour = typeof valeur === 'string' ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(valeur) : null;
  if (jour && (d.getFullYear() !== Number(jour[1]) || d.getMonth() !== Number(jour[2]) - 1 || d.getDate() !== Number(jour[3])))
    return null;
  return Number.isNaN(d.getTime()) ? null : d;
}

// From the date's local fields, not through a formatter that keeps the time
// zone it was built in.
const deuxChiffres = (n: number) => String(n).padStart(2, '0');

export function formatDate(valeur: string | Date | null | undefined): string {
  const d = lireDate(valeur);
  return d ? `${deuxChiffres(d.getDate())}/${deuxChiffres(d.getMonth() + 1)}/${d.getFullYear()}` : '—';
}

export function formatDateCourte(valeur: string | Date | null | undefined): string {
  const d = lireDate(valeur);
  return d ? DATE_COURTE().format(d) : '—';
}

export function formatLongDate(date: Date): string {
  return `${JOUR_SEMAINE().format(date).toLowerCase()} ${date.getDate()} ${NOMS_MOIS[date.getMonth()].toLowerCase()} ${date.getFullYear()}`;
}

export function greeting(date: Date = new Date()): string {
  const h = date.getHours();
  if (h < 6) return 'Bonsoir';
  if (h < 12) return 'Bonjour';
  if (h < 18) return 'Bon après-midi';
  return 'Bonsoir';
}

/** A word already ending in s, x or z ("mois", "prix") does not change. */
export function pluriel(nombre: number, mot: string): string {
  return `${nombre} ${mot}${nombre > 1 && !/[sxz]$/i.test(mot) ? 's' : ''}`;
}

export function formatRelatif(instant: Date | string | number, maintenant: number = Date.now()): string {
  const t = instant instanceof Date ? instant.getTime() : new Date(instant).getTime();
  const m = Math.floor((maintenant - t) / 60000);
  if (!(m >= 1)) return "à l'instant";
  if (m < 60) return `il y a ${m} min`;
  const h = Math.floor(m / 60);
  if (h < 24) return `il y a ${h} h`;
  return `il y a ${Math.floor(h / 24)} j`;
}

/**
 * Large figures are set in the display face, which has no narrow no-break
 * space (U+202F) and would run the digits together ("1950 €"): its no-break
 * space, which it draws, stands in.
 */
export const pourGrandsChiffres = (texte: string): string => texte.replace(/\u202F/g, '\u00A0');

/** "1 234,56 €". */
export const montantHt = (n: unknown): string => formatEuro(Number(n) || 0, true);
