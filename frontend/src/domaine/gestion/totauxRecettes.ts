// Year, quarter and month totals of a profile's revenue, and its months by
// activity, read in one pass over the list. Store lists are replaced, never
// changed in place, so a list and profile seen before give the same index;
// with ten years of records each total was a pass over all of them.
// Every sum adds the records in the order of the list, as a pass per total
// would: the figures are the same to the last bit.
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

function construire(items: readonly RecetteLue[], idProfil: string): IndexRecettes {
  // One pass over the list: each record of the profile as its amount, the
  // slot of its month value and the slot of its activity key. Everything
  // else reads these arrays, one test per month rather than per record.
  const montants = new Float64Array(items.length);
  const moisDe = new Uint32Array(items.length);
  const activiteDe = new Uint32Array(items.length);
  const slotsMois = new Slots();
  const slotsActivites = new Slots();
  let n = 0;
  for (const r of items) {
    if (r.profile_id !== idProfil) continue;
    montants[n] = Number(r.amount) || 0;
    moisDe[n] = slotsMois.de(r.month);
    activiteDe[n] = slotsActivites.de(r.activity_id);
    n++;
  }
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

const index = new WeakMap<readonly RecetteLue[], Map<string, IndexRecettes>>();

export function indexRecettes(items: readonly RecetteLue[], idProfil: string): IndexRecettes {
  let parProfil = index.get(items);
  if (!parProfil) index.set(items, (parProfil = new Map()));
  let i = parProfil.get(idProfil);
  if (!i) parProfil.set(idProfil, (i = construire(items, idProfil)));
  return i;
}
