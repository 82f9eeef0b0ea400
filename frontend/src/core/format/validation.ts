// Reading of typed numbers and the checks of user input, each refusal one
// French sentence whose subject is the caller's label.
import { formatNombre } from './format';
import { dateLocale } from './dates';

export const DEFAULT_TERM_DAYS = 30;
export const MONTANT_MAX = 100_000_000;
export const ANNEE_MIN = 1990;
export const ANNEE_MAX = new Date().getFullYear() + 10;
export const LONGUEUR_NOM = 120;
export const LONGUEUR_COURTE = 80;
export const LONGUEUR_ADRESSE = 400;
export const LONGUEUR_LIBELLE = 50_000;
export const TAUX_TVA_VALIDES = [0, 0.9, 1.05, 2.1, 5.5, 8.5, 10, 13, 20] as const;

export function parseMontant(valeur: unknown): number | undefined {
  if (typeof valeur === 'number') return Number.isFinite(valeur) ? valeur : undefined;
  if (valeur === null || valeur === undefined) return undefined;
  let t = String(valeur).replace(/[\s\u00A0\u202F€]/g, '');
  if (t === '') return undefined;
  const virgule = t.lastIndexOf(',');
  const point = t.lastIndexOf('.');
  if (virgule >= 0 && point >= 0) {
    if (virgule > point) t = t.replace(/\./g, '').replace(',', '.');
    else t = t.replace(/,/g, '');
  } else if (virgule >= 0) {
    t = t.indexOf(',') !== virgule ? t.replace(/,/g, '') : t.replace(',', '.');
  } else if (point >= 0 && t.indexOf('.') !== point) {
    t = t.replace(/\./g, '');
  }
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

export interface ResultatMontant {
  ok: boolean;
  value?: number;
  error?: string;
}

export interface OptionsMontant {
  min?: number;
  max?: number;
  unit?: string;
  allowZero?: boolean;
}

function suffixeUnite(unit: string | undefined): string {
  if (unit === undefined) return ' €';
  return unit === '' ? '' : ' ' + unit;
}

export function validerMontant(valeur: unknown, libelle: string, options: OptionsMontant = {}): ResultatMontant {
  const min = options.min ?? 0;
  const max = options.max ?? MONTANT_MAX;
  const n = parseMontant(valeur);
  if (n === undefined) return { ok: false, error: `${libelle} : saisissez un nombre (ex. 1 200 ou 1200,50).` };
  if (n < min) {
    if (min === 0) return { ok: false, error: `${libelle} ne peut pas être négatif. Corrigez la valeur (${formatNombre(n)}).` };
    return { ok: false, error: `${libelle} doit être au moins ${formatNombre(min)}.` };
  }
  if (n === 0 && min === 0 && !options.allowZero) return { ok: false, error: `${libelle} doit être supérieur à 0.` };
  if (n > max) {
    return {
      ok: false,
      error: `${libelle} dépasse la limite de vraisemblance (${formatNombre(max)}${suffixeUnite(options.unit)}). Vérifiez la saisie.`,
    };
  }
  return { ok: true, value: n };
}

export function estDateIso(texte: unknown): boolean {
  if (typeof texte !== 'string') return false;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(texte);
  if (!m) return false;
  const [a, mo, j] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (a < 100) return false;
  const d = dateLocale(a, mo, j);
  return d.getFullYear() === a && d.getMonth() === mo - 1 && d.getDate() === j;
}

function estVide(v: unknown): boolean {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
}

// Years are written as plain digits: "1990", not "1 990".
function phraseAnnee(libelle: string, annee: number, minYear: number, maxYear: number): string {
  return `${libelle} : l'année ${annee} n'est pas plausible (attendu entre ${minYear} et ${maxYear}).`;
}

export interface OptionsDate {
  required?: boolean;
  minYear?: number;
  maxYear?: number;
}

/**
 * What a date field holds when the day typed does not exist (31/02/2026): the
 * field's value is then empty, but it is not a missing date.
 */
export const DATE_INEXISTANTE = 'date-inexistante';

export function validerDate(texte: unknown, libelle: string, options: OptionsDate = {}): string | undefined {
  const minYear = options.minYear ?? ANNEE_MIN;
  const maxYear = options.maxYear ?? ANNEE_MAX;
  if (estVide(texte)) return options.required ? `${libelle} est obligatoire.` : undefined;
  if (!estDateIso(texte)) return `${libelle} : date invalide (format attendu JJ/MM/AAAA).`;
  const annee = Number((texte as string).slice(0, 4));
  if (annee < minYear || annee > maxYear) return phraseAnnee(libelle, annee, minYear, maxYear);
  return undefined;
}

export function validerMois(texte: unknown, libelle = 'Le mois'): string | undefined {
  if (estVide(texte)) return `${libelle} est obligatoire.`;
  if (typeof texte !== 'string' || !/^\d{4}-(0[1-9]|1[0-2])$/.test(texte)) return `${libelle} : format attendu AAAA-MM.`;
  const annee = Number(texte.slice(0, 4));
  if (annee < ANNEE_MIN || annee > ANNEE_MAX) return phraseAnnee(libelle, annee, ANNEE_MIN, ANNEE_MAX);
  return undefined;
}

export function validerOrdreDates(debut: unknown, fin: unknown, message: string): string | undefined {
  if (!estDateIso(debut) || !estDateIso(fin)) return undefined;
  return (fin as string) < (debut as string) ? message : undefined;
}

export function validerPourcentage(
  valeur: unknown,
  libelle: string,
  options: { min?: number; max?: number } = {},
): string | undefined {
  const min = options.min ?? 0;
  const max = options.max ?? 100;
  const n = parseMontant(valeur);
  if (n === undefined) return `${libelle} : saisissez un pourcentage (ex. 1,5).`;
  if (n < min || n > max) {
    return `${libelle} doit être compris entre ${formatNombre(min)} % et ${formatNombre(max)} % (saisi : ${formatNombre(n)} %).`;
  }
  return undefined;
}

export function validerTauxTva(valeur: unknown, libelle = 'Le taux de TVA'): string | undefined {
  const n = parseMontant(valeur);
  if (n !== undefined && (TAUX_TVA_VALIDES as readonly number[]).includes(n)) return undefined;
  const taux = TAUX_TVA_VALIDES.map((t) => formatNombre(t) + ' %').join(', ');
  return `${libelle} doit être un taux français en vigueur (${taux}).`;
}

export function validerTexte(
  texte: unknown,
  libelle: string,
  max: number,
  options: { required?: boolean } = {},
): string | undefined {
  const t = typeof texte === 'string' ? texte.trim() : texte == null ? '' : String(texte).trim();
  if (options.required && t === '') return `${libelle} est obligatoire.`;
  if (t.length > max) return `${libelle} est trop long (${formatNombre(t.length)} caractères, maximum ${formatNombre(max)}).`;
  return undefined;
}

export interface LigneAValider {
  qty: unknown;
  unit_price: unknown;
  label?: unknown;
  tva_rate?: unknown;
}

export function validerLignes(
  lignes: readonly LigneAValider[] | null | undefined,
  options: { maxUnit?: number; allowNegative?: boolean } = {},
): string | undefined {
  const maxUnit = options.maxUnit ?? MONTANT_MAX;
  if (!lignes || lignes.length === 0) return 'Ajoutez au moins une ligne de prestation.';
  for (let i = 0; i < lignes.length; i++) {
    const n = i + 1;
    const ligne = lignes[i];
    const qty = ligne.qty;
    const prix = ligne.unit_price;
    if (typeof qty !== 'number' || !Number.isFinite(qty)) return `Ligne ${n} : la quantité doit être un nombre.`;
    if (typeof prix !== 'number' || !Number.isFinite(prix)) return `Ligne ${n} : le prix unitaire doit être un nombre.`;
    if (options.allowNegative) {
      if (qty < 0) return `Ligne ${n} : sur un avoir, la quantité reste positive (c'est le prix qui est négatif).`;
    } else {
      if (qty < 0) return `Ligne ${n} : la quantité ne peut pas être négative (${String(qty)}).`;
      if (prix < 0) return `Ligne ${n} : le prix unitaire ne peut pas être négatif (${String(prix)} €).`;
    }
    if (qty === 0) return `Ligne ${n} : la quantité doit être supérieure à 0.`;
    if (Math.abs(prix) > maxUnit) return `Ligne ${n} : le prix unitaire dépasse la limite de vraisemblance (${formatNombre(maxUnit)} €).`;
    if (ligne.tva_rate !== undefined && ligne.tva_rate !== null) {
      const e = validerTauxTva(ligne.tva_rate, `Ligne ${n} — le taux de TVA`);
      if (e) return e;
    }
    const e = validerTexte(ligne.label ?? '', `Ligne ${n} — le libellé`, LONGUEUR_LIBELLE);
    if (e) return e;
  }
  return undefined;
}

export function estEmailValide(texte: unknown): boolean {
  if (typeof texte !== 'string') return false;
  return /^[^\s@,;]+@[^\s@,;]+\.[A-Za-z]{2,}$/.test(texte.trim());
}

export function estTelephoneValide(texte: unknown): boolean {
  if (typeof texte !== 'string') return false;
  const t = texte.trim();
  if (!/^[\d\s+().\-/]+$/.test(t)) return false;
  const chiffres = t.replace(/\D/g, '').length;
  return chiffres >= 6 && chiffres <= 20;
}
