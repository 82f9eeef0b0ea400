// Conventions and checks shared by every tool: one compact JSON text per
// call, refusals as a French sentence under `error`, checks before writes.
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../../core/profiles/profil';
import { validerDate, validerMontant } from '../../core/format/validation';
import { LIBELLE_MODE_REGLEMENT } from '../../domaine/ventes/records';
import { useActivitiesStore, type ActivityRecord } from '../../domaine/gestion/useActivitiesStore';
import { ASSISTANT_TOOLS, CLIENT_TAGS } from './catalogue';

export type Entree = Record<string, unknown>;

/** A refusal: carried through the tool as an exception-free value. */
export class RefusOutil {
  constructor(
    public message: string,
    public extra: Record<string, unknown> = {},
  ) {}
}

export const json = (valeur: unknown): string => JSON.stringify(valeur);
export const toolError = (message: string, extra: Record<string, unknown> = {}): string => json({ error: message, ...extra });
export const ok = (champs: Record<string, unknown>): string => json({ ok: true, ...champs });
export const refus = (message: string, extra?: Record<string, unknown>): never => {
  throw new RefusOutil(message, extra);
};

export const roundCents = (x: number): number => Math.round(x * 100) / 100;

export const profilActif = (): ProfileRecord => useProfilesStore.getState().current;
export const idProfil = (): string => profilActif().id;
export const duProfil = <T extends { profile_id?: unknown }>(items: readonly T[]): T[] => {
  const p = idProfil();
  return items.filter((r) => r.profile_id === p);
};

export const estObjet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The trimmed text, or undefined for anything else (numbers and booleans included). */
export function optionalText(v: unknown): string | undefined {
  if (typeof v !== 'string') return undefined;
  const t = v.trim();
  return t === '' ? undefined : t;
}

/** Absent, null or blank text. */
export const estAbsent = (v: unknown): boolean => v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
export const estDonne = (v: unknown): boolean => !estAbsent(v);

/**
 * The input as the tool reads it: a member the catalogue gives as a required
 * text, sent as anything else (a number, an object), counts as missing, so
 * that the tool refuses it with its own sentence.
 */
export function sansTextesRequisInvalides(outil: string, entree: Entree): Entree {
  const schema = ASSISTANT_TOOLS.find((t) => t.name === outil)?.input_schema;
  let sortie = entree;
  for (const cle of schema?.required ?? []) {
    const v = entree[cle];
    if (schema?.properties[cle]?.type !== 'string' || v === undefined || v === null || typeof v === 'string') continue;
    if (sortie === entree) sortie = { ...entree };
    delete sortie[cle];
  }
  return sortie;
}

export function missingFieldsError(entree: Entree, cles: readonly string[]): string | undefined {
  const manquants = cles.filter((k) => estAbsent(entree[k]));
  if (manquants.length === 0) return undefined;
  return `Informations manquantes : ${manquants.join(', ')}. Demandez-les à l'utilisateur avant de réessayer.`;
}

export function exigerChamps(entree: Entree, cles: readonly string[]): void {
  const e = missingFieldsError(entree, cles);
  if (e) refus(e);
}

export function checkAmount(
  valeur: unknown,
  libelle: string,
  options: { allowZero?: boolean; min?: number; max?: number } = {},
): number {
  const r = validerMontant(valeur, libelle, { min: options.min ?? 0, max: options.max ?? 100_000_000, allowZero: options.allowZero });
  if (!r.ok) refus(r.error ?? `${libelle} est invalide.`);
  return r.value as number;
}

/** The checked date, or undefined when an optional date is absent. */
export function checkIsoDate(valeur: unknown, libelle: string, options: { required?: boolean } = {}): string | undefined {
  const texte = optionalText(valeur);
  const e = validerDate(texte, libelle, { required: options.required });
  if (e) refus(e.replace('JJ/MM/AAAA', 'AAAA-MM-JJ'));
  return texte;
}

export function checkPaymentMode(valeur: unknown, repli?: unknown): string {
  const mode = optionalText(valeur) ?? optionalText(repli) ?? 'virement';
  if (!Object.prototype.hasOwnProperty.call(LIBELLE_MODE_REGLEMENT, mode)) {
    refus(`Mode de règlement inconnu (« ${mode} »). Valeurs : virement, cheque, espèces, cb, lcr, prelevement, plateforme, autre.`);
  }
  return mode;
}

export function normaliseName(v: unknown): string {
  const t = typeof v === 'string' ? v : v == null ? '' : String(v);
  return t.normalize('NFD').replace(/[\u0300-\u036f]/g, '').trim().toLowerCase();
}

const majuscule = (t: string): string => t.charAt(0).toUpperCase() + t.slice(1);

/** Matches among several records, for callers that list candidates on a refusal. */
export function correspondances<T>(records: readonly T[], nom: (r: T) => unknown, requete: unknown): T[] {
  const q = normaliseName(requete);
  if (q === '') return [];
  const exacts = records.filter((r) => normaliseName(nom(r)) === q);
  return exacts.length > 0 ? exacts : records.filter((r) => normaliseName(nom(r)).includes(q));
}

export function findUnique<T>(
  records: readonly T[],
  nom: (r: T) => unknown,
  requete: unknown,
  nomme: string,
  extra?: (trouves: T[]) => Record<string, unknown> | undefined,
): T {
  const q = normaliseName(requete);
  if (q === '') refus(`Précisez ${nomme}.`);
  const trouves = correspondances(records, nom, requete);
  if (trouves.length === 1) return trouves[0];
  const affiche = typeof requete === 'string' ? requete : String(requete);
  if (trouves.length === 0) refus(`${majuscule(nomme)} « ${affiche} » introuvable.`, extra?.(trouves));
  const noms = trouves.slice(0, 10).map((r) => `« ${enTexte(nom(r))} »`).join(', ');
  return refus(
    `Plusieurs correspondances pour « ${affiche} » : ${noms}. Demandez à l'utilisateur lequel, puis réessayez avec le nom exact.`,
    extra?.(trouves),
  );
}

export const activitesActives = (): ActivityRecord[] =>
  duProfil(useActivitiesStore.getState().items).filter((a) => a.archived !== true);

export const findActivity = (requete: unknown): ActivityRecord =>
  findUnique(activitesActives(), (a) => a.name, requete, "l'activité");

export function clientTag(v: unknown): string {
  return typeof v === 'string' && (CLIENT_TAGS as readonly string[]).includes(v) ? v : 'actif';
}

export function parseYear(v: unknown): number {
  const courante = new Date().getFullYear();
  if (v === undefined || v === null || (typeof v === 'string' && v.trim() === '')) return courante;
  const n = typeof v === 'number' ? v : typeof v === 'string' ? Number(v.trim()) : NaN;
  if (!Number.isInteger(n) || n < 1990 || n > courante + 10) refus(`Année invalide : « ${String(v)} ».`);
  return n;
}

export function parseLooseNumber(v: unknown): number | undefined {
  if (v === undefined || v === null || v === '') return undefined;
  const n = typeof v === 'number' ? v : typeof v === 'string' ? Number(v.replace(',', '.')) : NaN;
  return Number.isFinite(n) ? n : undefined;
}

/** A value given as text for a message: what the model sent. */
export const enTexte = (v: unknown): string => {
  if (v === undefined) return '';
  if (typeof v === 'string') return v;
  try {
    return typeof v === 'object' ? JSON.stringify(v) : String(v);
  } catch {
    return String(v);
  }
};
