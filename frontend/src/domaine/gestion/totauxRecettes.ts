// Year, quarter and month totals of a profile's revenue, and its months by
// activity, read in one pass over the list. Store lists are replaced, never
// changed in place, so a list and profile seen before give the same index;
// with ten years of records each total was a pass over all of them.
// Every sum adds the records in the order of the list, as a pass per total
// would: the figures are the same to the last bit.
import { changementsDeListe, type Changements } from '../../core/stores/changements';

// What is read of a revenue record (the store's records, without importing the store).
interface RecetteLue {
  profile_id?: string;
  activity_id: string;
  amount: unknown;
  month: string;
}

export interface IndexRecettes {
  yearTotal: (annee: number) => number;
  quarterTotal: (annee: number, trimestre: number) => number;
  monthTotal: (annee: number, mois: number) => number;
  /** Without a prototype: an id such as "__proto__" is an entry like any other. */
  monthlyByActivity: () => Record<string, Record<string, number>>;
  /** Sum of the records whose month is a text that `retenu` keeps, in list order. */
  sommeDesMois: (retenu: (mois: string) => boolean) => number;
  /** The profile's records in list order, as arrays. */
  compact: RecettesCompactes;
}

/**
 * Record `i` of the profile (in list order) has amount `montants[i]`
 * (`Number(amount) || 0`), month value `valeursMois[moisDe[i]]` and activity
 * id `valeursActivites[activiteDe[i]]`, values kept as stored.
 */
export interface RecettesCompactes {
  readonly n: number;
  readonly montants: Float64Array;
  readonly moisDe: Uint32Array;
  readonly valeursMois: readonly unknown[];
  readonly activiteDe: Uint32Array;
  readonly valeursActivites: readonly unknown[];
}

const somme = (items: readonly RecetteLue[]) => items.reduce((s, r) => s + (Number(r.amount) || 0), 0);
const QUATRE_CHIFFRES = /^\d{4}$/;

/** Each distinct value once, numbered in the order first seen. */
export class Slots<T = unknown> {
  readonly valeurs: T[] = [];
  private readonly numeros = new Map<T, number>();

  /** The value's slot, if it has one. */
  numero(valeur: T): number | undefined {
    return this.numeros.get(valeur);
  }

  de(valeur: T): number {
    let numero = this.numeros.get(valeur);
    if (numero === undefined) {
      numero = this.valeurs.length;
      this.numeros.set(valeur, numero);
      this.valeurs.push(valeur);
    }
    return numero;
  }
}

// The profile's records as arrays, with what lets a later version of the list
// follow its few changed records: each entry's place in the list counted from
// its end (a record added first moves none), and the entry where each month
// and activity value was first seen. Entry i is at `o + i` of the buffers.
// Allocating arrays of years of records costs the engine milliseconds: a
// record added first, a payment's, goes into the free room before `o`, which
// the older version never reads.
interface Tampons {
  montants: Float64Array;
  moisDe: Uint32Array;
  activiteDe: Uint32Array;
  depuisFin: Uint32Array;
  /** The room [0, libre) is free: below the first entry any version uses. */
  libre: number;
}

interface Compactees {
  t: Tampons;
  o: number;
  n: number;
  slotsMois: Slots;
  slotsActivites: Slots;
  premierMois: number[];
  premiereActivite: number[];
}

function tampons(n: number): { t: Tampons; o: number } {
  const o = Math.max(64, n >> 4);
  const taille = o + n;
  const t = {
    montants: new Float64Array(taille),
    moisDe: new Uint32Array(taille),
    activiteDe: new Uint32Array(taille),
    depuisFin: new Uint32Array(taille),
    libre: o,
  };
  return { t, o };
}

function compacter(items: readonly RecetteLue[], idProfil: string): Compactees {
  // One pass over the list: each record of the profile as its amount, the
  // slot of its month value and the slot of its activity key. Everything
  // else reads these arrays, one test per month rather than per record.
  const { t, o } = tampons(items.length);
  const { montants, moisDe, activiteDe, depuisFin } = t;
  const slotsMois = new Slots();
  const slotsActivites = new Slots();
  const premierMois: number[] = [];
  const premiereActivite: number[] = [];
  let n = 0;
  for (let j = 0; j < items.length; j++) {
    const r = items[j];
    if (r.profile_id !== idProfil) continue;
    montants[o + n] = Number(r.amount) || 0;
    const m = slotsMois.de(r.month);
    if (m === premierMois.length) premierMois.push(n);
    moisDe[o + n] = m;
    const a = slotsActivites.de(r.activity_id);
    if (a === premiereActivite.length) premiereActivite.push(n);
    activiteDe[o + n] = a;
    depuisFin[o + n] = items.length - 1 - j;
    n++;
  }
  return { t, o, n, slotsMois, slotsActivites, premierMois, premiereActivite };
}

// The first entry whose place from the list's end is at most `depuisFin`.
function entreeDe(c: Compactees, depuisFin: number): number {
  let bas = 0;
  let haut = c.n;
  while (bas < haut) {
    const milieu = (bas + haut) >> 1;
    if (c.t.depuisFin[c.o + milieu] > depuisFin) bas = milieu + 1;
    else haut = milieu;
  }
  return bas;
}

/**
 * The slots of the values `nouveaux` brings at entry k, in place of the
 * entries [k, k2), and the entries where each value is first seen then; null
 * when they would not be numbered as a pass over the new list numbers them
 * (a value not seen before, or one first seen among the entries replaced):
 * the arrays are then made again.
 */
function slotsSuivis(
  slots: Slots,
  premiers: readonly number[],
  nouveaux: readonly unknown[],
  k: number,
  k2: number,
): { de: number[]; premiers: number[] } | null {
  let avant = 0;
  for (const p of premiers) {
    if (p >= k && p < k2) return null;
    if (p < k) avant++;
  }
  // The values first seen among the new entries must be the slots that follow, in their order.
  let suivant = avant;
  const de: number[] = [];
  const suivis = premiers.slice();
  for (let i = 0; i < nouveaux.length; i++) {
    const s = slots.numero(nouveaux[i]);
    if (s === undefined) return null;
    de.push(s);
    if (premiers[s] < k || s < suivant) continue;
    if (s !== suivant) return null;
    suivis[s] = k + i;
    suivant++;
  }
  const decalage = nouveaux.length - (k2 - k);
  for (let s = suivant; s < suivis.length; s++) suivis[s] += decalage;
  return { de, premiers: suivis };
}

/** The arrays of `apres` from those of `avant`, when the change is few records (changementsDeListe). */
function compacterSuivi(
  avant: Compactees,
  longueurAvant: number,
  ch: Changements<RecetteLue>,
  idProfil: string,
): Compactees | null {
  const k = entreeDe(avant, longueurAvant - 1 - ch.debut);
  const k2 = entreeDe(avant, longueurAvant - 1 - (ch.debut + ch.retires.length));
  const longueur = longueurAvant - ch.retires.length + ch.ajoutes.length;
  const ajoutes: { r: RecetteLue; depuisFin: number }[] = [];
  ch.ajoutes.forEach((r, i) => r.profile_id === idProfil && ajoutes.push({ r, depuisFin: longueur - 1 - (ch.debut + i) }));
  const mois = slotsSuivis(avant.slotsMois, avant.premierMois, ajoutes.map((a) => a.r.month), k, k2);
  const acts = mois && slotsSuivis(avant.slotsActivites, avant.premiereActivite, ajoutes.map((a) => a.r.activity_id), k, k2);
  if (!mois || !acts) return null;
  const na = ajoutes.length;
  const n = avant.n - (k2 - k) + na;
  let t: Tampons;
  let o: number;
  if (k === 0 && k2 === 0 && avant.t.libre === avant.o && avant.o >= na) {
    // Records added before every entry: into the free room, the entries after unmoved.
    t = avant.t;
    o = avant.o - na;
    t.libre = o;
  } else {
    ({ t, o } = tampons(n));
    const a = avant.t;
    const decalage = ch.ajoutes.length - ch.retires.length;
    t.montants.set(a.montants.subarray(avant.o, avant.o + k), o);
    t.moisDe.set(a.moisDe.subarray(avant.o, avant.o + k), o);
    t.activiteDe.set(a.activiteDe.subarray(avant.o, avant.o + k), o);
    // Places from the end: those before the change move with it, those after do not.
    for (let i = 0; i < k; i++) t.depuisFin[o + i] = a.depuisFin[avant.o + i] + decalage;
    t.montants.set(a.montants.subarray(avant.o + k2, avant.o + avant.n), o + k + na);
    t.moisDe.set(a.moisDe.subarray(avant.o + k2, avant.o + avant.n), o + k + na);
    t.activiteDe.set(a.activiteDe.subarray(avant.o + k2, avant.o + avant.n), o + k + na);
    t.depuisFin.set(a.depuisFin.subarray(avant.o + k2, avant.o + avant.n), o + k + na);
  }
  ajoutes.forEach(({ r, depuisFin }, i) => {
    t.montants[o + k + i] = Number(r.amount) || 0;
    t.moisDe[o + k + i] = mois.de[i];
    t.activiteDe[o + k + i] = acts.de[i];
    t.depuisFin[o + k + i] = depuisFin;
  });
  return {
    t,
    o,
    n,
    slotsMois: avant.slotsMois,
    slotsActivites: avant.slotsActivites,
    premierMois: mois.premiers,
    premiereActivite: acts.premiers,
  };
}

function construire(items: readonly RecetteLue[], idProfil: string, c: Compactees): IndexRecettes {
  const { n, o, slotsMois, slotsActivites } = c;
  const montants = c.t.montants.subarray(o, o + n);
  const moisDe = c.t.moisDe.subarray(o, o + n);
  const activiteDe = c.t.activiteDe.subarray(o, o + n);
  const valeursMois = slotsMois.valeurs;
  const activites = slotsActivites.valeurs;

  // Year ("YYYY"), quarter ("YYYY-" and its quarter) and month of each month text, as slots of `sommes`.
  const parAnnee = new Map<string, number>();
  const parTrimestre = new Map<string, number>();
  const parMois = new Map<string, number>();
  const sommes: number[] = [];
  const place = (carte: Map<string, number>, cle: string) => {
    let i = carte.get(cle);
    if (i === undefined) {
      carte.set(cle, (i = sommes.length));
      sommes.push(0);
    }
    return i;
  };
  const caseAnnee = new Int32Array(valeursMois.length).fill(-1);
  const caseTrimestre = new Int32Array(valeursMois.length).fill(-1);
  const caseMois = new Int32Array(valeursMois.length).fill(-1);
  valeursMois.forEach((m, i) => {
    if (typeof m !== 'string') return;
    // `startsWith` of four digits reads the first four characters.
    if (m.length >= 4) caseAnnee[i] = place(parAnnee, m.slice(0, 4));
    const q = Math.floor((Number(m.slice(5, 7)) - 1) / 3);
    if (m.length >= 5 && m[4] === '-' && Number.isInteger(q)) caseTrimestre[i] = place(parTrimestre, m.slice(0, 5) + q);
    caseMois[i] = place(parMois, m);
  });
  for (let i = 0; i < n; i++) {
    const sm = moisDe[i];
    const v = montants[i];
    if (caseAnnee[sm] >= 0) sommes[caseAnnee[sm]] += v;
    if (caseTrimestre[sm] >= 0) sommes[caseTrimestre[sm]] += v;
    if (caseMois[sm] >= 0) sommes[caseMois[sm]] += v;
  }

  let mensuel: Record<string, Record<string, number>> | undefined;
  const lireMensuel = () => {
    if (mensuel) return mensuel;
    // Keys as the object writes them: the month value as text.
    const enCles = (valeurs: readonly unknown[]) => {
      const slots = new Slots<string>();
      const de = valeurs.map((v) => slots.de(String(v)));
      return { de, textes: slots.valeurs };
    };
    const mois = enCles(valeursMois);
    const acts = enCles(activites);
    const cleDe = mois.de;
    const textesCles = mois.textes;
    const nCles = textesCles.length;
    const paire = new Int32Array(acts.textes.length * nCles).fill(-1);
    const totaux: number[] = [];
    const ordre: [number, number][] = [];
    for (let i = 0; i < n; i++) {
      const a = acts.de[activiteDe[i]];
      const k = a * nCles + cleDe[moisDe[i]];
      let p = paire[k];
      if (p < 0) {
        paire[k] = p = totaux.length;
        totaux.push(0);
        ordre.push([a, cleDe[moisDe[i]]]);
      }
      totaux[p] += montants[i];
    }
    const carte: Record<string, Record<string, number>> = Object.create(null);
    ordre.forEach(([a, c], p) => {
      const parMoisActivite = (carte[acts.textes[a]] ??= Object.create(null) as Record<string, number>);
      parMoisActivite[textesCles[c]] = totaux[p];
    });
    return (mensuel = carte);
  };

  const lu = (carte: Map<string, number>, cle: string) => {
    const i = carte.get(cle);
    return i === undefined ? 0 : sommes[i];
  };
  const duProfil = () => items.filter((r) => r.profile_id === idProfil);
  return {
    compact: { n, montants, moisDe, valeursMois, activiteDe, valeursActivites: activites },
    yearTotal: (annee) => {
      const s = String(annee);
      if (QUATRE_CHIFFRES.test(s)) return lu(parAnnee, s);
      return somme(duProfil().filter((r) => typeof r.month === 'string' && r.month.startsWith(s)));
    },
    quarterTotal: (annee, trimestre) => {
      const s = String(annee);
      if (QUATRE_CHIFFRES.test(s) && Number.isInteger(trimestre)) return lu(parTrimestre, `${s}-${trimestre - 1}`);
      return somme(
        duProfil().filter((r) => {
          if (typeof r.month !== 'string' || !r.month.startsWith(annee + '-')) return false;
          return Math.floor((Number(r.month.slice(5, 7)) - 1) / 3) === trimestre - 1;
        }),
      );
    },
    monthTotal: (annee, mois) => lu(parMois, `${annee}-${String(mois + 1).padStart(2, '0')}`),
    monthlyByActivity: () => {
      // A copy: the caller may change what it gets.
      const m = lireMensuel();
      const copie: Record<string, Record<string, number>> = Object.create(null);
      for (const k of Object.keys(m)) copie[k] = Object.assign(Object.create(null) as Record<string, number>, m[k]);
      return copie;
    },
    sommeDesMois: (retenu) => {
      const oui = valeursMois.map((m) => typeof m === 'string' && retenu(m));
      let total = 0;
      for (let i = 0; i < n; i++) if (oui[moisDe[i]]) total += montants[i];
      return total;
    },
  };
}

/** A profile's records as `compact` gives them, values as arrays: what a stored summary holds. */
export interface RecettesResumees {
  readonly montants: readonly number[];
  readonly mois: readonly unknown[];
  readonly moisDe: readonly number[];
  readonly activites: readonly unknown[];
  readonly activiteDe: readonly number[];
}

/** The summary of the profile's records of a list, or null when its values cannot go through JSON unchanged. */
export function resumeDesRecettes(items: readonly RecetteLue[], idProfil: string): RecettesResumees | null {
  const c = indexRecettes(items, idProfil).compact;
  const textes = (valeurs: readonly unknown[]) => valeurs.every((v) => typeof v === 'string');
  if (!textes(c.valeursMois) || !textes(c.valeursActivites)) return null;
  const montants = Array.from(c.montants);
  if (!montants.every(Number.isFinite)) return null;
  return {
    montants,
    mois: c.valeursMois.slice(),
    moisDe: Array.from(c.moisDe),
    activites: c.valeursActivites.slice(),
    activiteDe: Array.from(c.activiteDe),
  };
}

// The slots of `valeurs` (distinct, in order) and the entry where each is first
// seen in `de`, or null unless a pass over the records would number them so.
function slotsDuResume(valeurs: readonly unknown[], de: readonly number[]): { slots: Slots; premiers: number[] } | null {
  const slots = new Slots();
  for (let i = 0; i < valeurs.length; i++) if (slots.de(valeurs[i]) !== i) return null;
  const premiers: number[] = [];
  for (let i = 0; i < de.length; i++) {
    const s = de[i];
    if (!Number.isInteger(s) || s < 0 || s > premiers.length) return null;
    if (s === premiers.length) premiers.push(i);
  }
  return premiers.length === valeurs.length ? { slots, premiers } : null;
}

/**
 * Makes `items`, a list that stands for records not read yet, give for the
 * profile the index of the records a summary holds: every total and array is
 * then the one a pass over those records gives. False, and nothing done,
 * when the summary is not what `resumeDesRecettes` makes.
 */
export function indexerResume(items: readonly RecetteLue[], idProfil: string, r: RecettesResumees): boolean {
  const n = r.montants.length;
  if (r.moisDe.length !== n || r.activiteDe.length !== n) return false;
  const mois = slotsDuResume(r.mois, r.moisDe);
  const acts = mois && slotsDuResume(r.activites, r.activiteDe);
  if (!mois || !acts) return false;
  const { t, o } = tampons(n);
  for (let i = 0; i < n; i++) {
    const m = r.montants[i];
    if (typeof m !== 'number' || !Number.isFinite(m)) return false;
    t.montants[o + i] = m;
    t.moisDe[o + i] = r.moisDe[i];
    t.activiteDe[o + i] = r.activiteDe[i];
  }
  const c: Compactees = {
    t,
    o,
    n,
    slotsMois: mois.slots,
    slotsActivites: acts.slots,
    premierMois: mois.premiers,
    premiereActivite: acts.premiers,
  };
  let parProfil = index.get(items);
  if (!parProfil) index.set(items, (parProfil = new Map()));
  parProfil.set(idProfil, construire(items, idProfil, c));
  return true;
}

const index = new WeakMap<readonly RecetteLue[], Map<string, IndexRecettes>>();
// The last list indexed for each profile: the next version (a payment's record
// added) follows its changed records instead of a pass over years of them.
const derniers = new Map<string, { items: readonly RecetteLue[]; compactees: Compactees }>();

export function indexRecettes(items: readonly RecetteLue[], idProfil: string): IndexRecettes {
  let parProfil = index.get(items);
  if (!parProfil) index.set(items, (parProfil = new Map()));
  let i = parProfil.get(idProfil);
  if (!i) {
    const dernier = derniers.get(idProfil);
    const ch = dernier ? changementsDeListe(dernier.items, items) : null;
    const compactees =
      (dernier && ch && compacterSuivi(dernier.compactees, dernier.items.length, ch, idProfil)) || compacter(items, idProfil);
    derniers.set(idProfil, { items, compactees });
    parProfil.set(idProfil, (i = construire(items, idProfil, compactees)));
  }
  return i;
}
