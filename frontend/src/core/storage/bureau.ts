// The desktop's local storage: the values live in the core's database. The
// shell gives the page every value before its first script runs; reads are
// answered from memory, and each change is sent to the core in order, which
// answers once the database holds it (or refused it).
import { nativeInvoke } from '../../lib/api/native';
import type { StockageWeb } from './stockageWeb';
import { joindreMorceaux, texteElement, texteStable } from './serialisation';

/** What the shell's document-start script defines in our top frame only. */
export interface VueStockageBureau {
  readonly entries: ReadonlyArray<readonly [string, string]>;
  /** Keys of the long values, read from the core on first use. */
  readonly differees?: ReadonlyArray<string>;
  /** The fingerprint of each of those values, in the same order. */
  readonly empreintes?: ReadonlyArray<string>;
}

declare global {
  interface Window {
    __CALVORIN_STOCKAGE__?: VueStockageBureau;
  }
}

export const stockageEcrire = (cle: string, valeur: string) => nativeInvoke<null>('stockage_ecrire', { cle, valeur });
export const stockageEffacer = (cle: string) => nativeInvoke<null>('stockage_effacer', { cle });
/**
 * A long value, read from the core when first needed: synchronously, as every
 * read of local storage is. Throws when the core does not give it, so that
 * the key is handled as unreadable, never as empty.
 */
export function lireValeurDifferee(cle: string): ValeurLue {
  const requete = new XMLHttpRequest();
  // Our own origin; a development build's page asks it from the development server's.
  requete.open('GET', baseCoeur() + '/__stockage/' + encodeURIComponent(cle), false);
  requete.overrideMimeType('text/plain; charset=utf-8');
  requete.send();
  if (requete.status !== 200) throw new Error(`La valeur enregistrée de ${cle} n'a pas pu être lue.`);
  return { texte: requete.responseText, decoupe: requete.getResponseHeader(ENTETE_DECOUPE) ?? undefined };
}

const baseCoeur = () => (location.protocol === 'calvorin:' ? '' : 'calvorin://localhost');

// The number the core gives with a long list's text when it has found where
// each of its elements ends (see lireFins).
const ENTETE_DECOUPE = 'X-Calvorin-Decoupe';
// Said by the core when it gives a long value's text in gzip form.
const ENTETE_COMPRESSION = 'X-Calvorin-Compression';

/**
 * A long value as read, the number under which the core holds its elements'
 * ends, and those ends when they were read with it.
 */
export interface ValeurLue {
  texte: string;
  decoupe?: string;
  fins?: ArrayLike<number>;
}

/** Reads a long value the shell named without giving it. */
export type LectureDifferee = (cle: string) => string | ValeurLue;

/**
 * Where each element of a long list ends in the text the core gave under
 * `numero` (UTF-16 units; found by the core as it started, off the page's
 * thread). Rejects once that text is no longer the core's.
 */
export async function lireFins(cle: string, numero: string): Promise<Uint32Array> {
  const r = await fetch(`${baseCoeur()}/__stockage-fins/${encodeURIComponent(numero)}/${encodeURIComponent(cle)}`, {
    cache: 'no-store',
  });
  if (!r.ok) throw new Error(`Les éléments de ${cle} n'ont pas pu être situés.`);
  return new Uint32Array(await r.arrayBuffer());
}

/** Asks the core where a list's elements end. */
export type LectureFins = (cle: string, numero: string) => Promise<ArrayLike<number>>;

/**
 * The same read without holding the page's thread: the bytes are decoded as
 * they come, a piece per task, and joined at the end (megabytes decoded in
 * one task would hold it for a tenth of a second). The decoder keeps every
 * character, a leading byte order mark included.
 */
export async function lireValeurEnFond(cle: string): Promise<ValeurLue> {
  // Compressed when the core has it so: the engine takes an answer a few
  // kilobytes at a time, and tens of megabytes came in thousands of pieces.
  const compresse = typeof DecompressionStream === 'function';
  const chemin = compresse ? '/__stockage-gz/' : '/__stockage/';
  const r = await fetch(baseCoeur() + chemin + encodeURIComponent(cle), { cache: 'no-store' });
  if (!r.ok) throw new Error(`La valeur enregistrée de ${cle} n'a pas pu être lue.`);
  const decoupe = r.headers.get(ENTETE_DECOUPE) ?? undefined;
  // Asked while the text streams in: both are there together.
  const fins = decoupe ? lireFins(cle, decoupe).catch(() => undefined) : undefined;
  const decodeur = new TextDecoder('utf-8', { ignoreBOM: true });
  const gzip = compresse && r.headers.get(ENTETE_COMPRESSION) === 'gzip';
  const corps = gzip ? r.body?.pipeThrough(new DecompressionStream('gzip')) : r.body;
  const lecteur = corps?.getReader();
  let texte: string;
  if (!lecteur) {
    if (gzip) throw new Error(`La valeur enregistrée de ${cle} n'a pas pu être lue.`);
    texte = decodeur.decode(await r.arrayBuffer());
  } else {
    const morceaux: string[] = [];
    for (;;) {
      const { done, value } = await lecteur.read();
      if (done) break;
      morceaux.push(decodeur.decode(value, { stream: true }));
    }
    morceaux.push(decodeur.decode());
    texte = morceaux.join('');
  }
  return { texte, decoupe, fins: await fins };
}

/** Reads a long value in the background. */
export type LectureEnFond = (cle: string) => Promise<string | ValeurLue>;

/**
 * The fingerprint of the key's value as the core holds it after the changes
 * sent before this call; null without a value, or when its last change was
 * refused.
 */
export const stockageEmpreinte = (cle: string) => nativeInvoke<string | null>('stockage_empreinte', { cle });

/** Asks the core for a key's fingerprint. */
export type DemandeEmpreinte = (cle: string) => Promise<string | null>;

export const stockageModifier = (cle: string, debut: number, fin: number, texte: string, longueur: number) =>
  nativeInvoke<null>('stockage_modifier', { cle, debut, fin, texte, longueur });

/** One key of a write of many: its new text, or null to remove it. */
export interface EcritureCle {
  cle: string;
  valeur: string | null;
}

/** Many keys in one transaction of the core (a restore): all stored, or none. */
export const sauvegardeAppliquer = (ecritures: EcritureCle[]) =>
  nativeInvoke<null>('sauvegarde_appliquer', { ecritures });

/** Sends such a write to the core. */
export type EnvoiGroupe = (ecritures: EcritureCle[]) => Promise<unknown>;

/**
 * The units [debut, fin) of the value last sent replaced by `texte`, in
 * UTF-16 units; `longueur` is the new value's length, checked by the core.
 */
export interface Partie {
  debut: number;
  fin: number;
  texte: string;
  longueur: number;
}

/**
 * Sends one change to the core; a value of `null` removes the key. With
 * `partie`, only that span goes, and the whole value is never asked for.
 */
export type Envoi = (cle: string, valeur: () => string | null, partie?: Partie) => Promise<unknown>;

const envoiCoeur: Envoi = (cle, valeur, partie) => {
  if (partie) return stockageModifier(cle, partie.debut, partie.fin, partie.texte, partie.longueur);
  const v = valeur();
  return v === null ? stockageEffacer(cle) : stockageEcrire(cle, v);
};

/** Below this length a value always goes whole. */
export const LONGUEUR_PARTIELLE = 65536;
const BLOC = 1024;

const estHaut = (u: number) => u >= 0xd800 && u <= 0xdbff;
const estBas = (u: number) => u >= 0xdc00 && u <= 0xdfff;

// By blocks first: the engine compares them natively, far faster than unit by unit.
function prefixeCommun(a: string, b: string, max: number): number {
  let i = 0;
  while (i + BLOC <= max && a.substring(i, i + BLOC) === b.substring(i, i + BLOC)) i += BLOC;
  while (i < max && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  return i;
}

function suffixeCommun(a: string, b: string, max: number): number {
  const na = a.length;
  const nb = b.length;
  let i = 0;
  while (i + BLOC <= max && a.substring(na - i - BLOC, na - i) === b.substring(nb - i - BLOC, nb - i)) i += BLOC;
  while (i < max && a.charCodeAt(na - i - 1) === b.charCodeAt(nb - i - 1)) i++;
  return i;
}

/**
 * The changed span of a long value against the one last sent, when most of
 * it is unchanged; else null and the value goes whole. No boundary falls
 * between the two halves of a surrogate pair.
 */
export function partieChangee(ancien: string | undefined, nouveau: string): Partie | null {
  if (ancien === undefined || nouveau.length < LONGUEUR_PARTIELLE) return null;
  const max = Math.min(ancien.length, nouveau.length);
  let debut = prefixeCommun(ancien, nouveau, max);
  if (debut > 0 && estHaut(ancien.charCodeAt(debut - 1))) debut--;
  let fin = suffixeCommun(ancien, nouveau, max - debut);
  if (fin > 0 && estBas(ancien.charCodeAt(ancien.length - fin))) fin--;
  if ((debut + fin) * 2 < nouveau.length) return null;
  return {
    debut,
    fin: ancien.length - fin,
    texte: nouveau.substring(debut, nouveau.length - fin),
    longueur: nouveau.length,
  };
}

/**
 * A list's JSON text kept as the texts of its elements: `[`, the elements
 * joined by `,`, `]` (see morceauxJson). Joined only when read whole.
 */
export class TexteEnMorceaux {
  readonly longueur: number;
  private joint: string | undefined;

  /**
   * `texte`, when given, is already their joined text; `elements`, the values
   * they are the texts of, when each text holds while it is the same value.
   */
  constructor(
    readonly morceaux: readonly string[],
    texte?: string,
    readonly elements?: readonly unknown[],
  ) {
    let n = morceaux.length + 1;
    for (let i = 0; i < morceaux.length; i++) n += morceaux[i].length;
    this.longueur = morceaux.length === 0 ? 2 : n;
    this.joint = texte;
  }

  texte(): string {
    return (this.joint ??= joindreMorceaux(this.morceaux.slice()));
  }
}

// The text of the list's elements [i, e) with the separators on both sides,
// as it stands in the list's text from the separator before element i.
function zone(m: readonly string[], i: number, e: number): string {
  const n = m.length;
  if (i === e) return i === 0 ? '[' : i === n ? ']' : ',';
  return (i === 0 ? '[' : ',') + m.slice(i, e).join(',') + (e === n ? ']' : ',');
}

/**
 * The changed span of a list's text, found from its elements: those that are
 * the same strings as at the last write are unchanged, so only the texts of
 * the others are compared (never the whole text). Null as for partieChangee.
 */
export function partieDesMorceaux(ancien: TexteEnMorceaux, nouveau: TexteEnMorceaux): Partie | null {
  const a = ancien.morceaux;
  const b = nouveau.morceaux;
  const na = a.length;
  const nb = b.length;
  if (nouveau.longueur < LONGUEUR_PARTIELLE || na === 0 || nb === 0) return null;
  const max = Math.min(na, nb);
  let i = 0;
  while (i < max && a[i] === b[i]) i++;
  let j = 0;
  while (j < max - i && a[na - 1 - j] === b[nb - 1 - j]) j++;
  // Where the separator before element i stands, in both texts.
  let depart = 0;
  for (let k = 0; k < i; k++) depart += a[k].length + 1;
  const za = zone(a, i, na - j);
  const zb = zone(b, i, nb - j);
  const plus = Math.min(za.length, zb.length);
  let p = prefixeCommun(za, zb, plus);
  if (p > 0 && estHaut(za.charCodeAt(p - 1))) p--;
  let q = suffixeCommun(za, zb, plus - p);
  if (q > 0 && estBas(za.charCodeAt(za.length - q))) q--;
  const debut = depart + p;
  const fin = depart + za.length - q;
  if ((debut + ancien.longueur - fin) * 2 < nouveau.longueur) return null;
  return { debut, fin, texte: zb.substring(p, zb.length - q), longueur: nouveau.longueur };
}

const estBlanc = (u: number) => u === 0x20 || u === 0x0a || u === 0x0d || u === 0x09;

/**
 * Where each element of a JSON list's text ends (its `,` or the final `]`),
 * found by a walk that can stop and go on: strings are jumped over, brackets
 * counted. Only for the text JSON.parse read as a list.
 */
export class Decoupe {
  private i = 1;
  private profondeur = 0;
  private readonly fins: number[] = [];
  private fini: number[] | null | undefined;

  constructor(private readonly texte: string) {
    if (texte.charCodeAt(0) !== 0x5b || estBlanc(texte.charCodeAt(1))) this.fini = null;
  }

  /**
   * Takes the ends the core found in this same text, once checked against
   * it (each at a bare comma, the last at the closing bracket): the walk is
   * then not needed. False, the walk going on, when they do not fit.
   */
  connaitre(fins: ArrayLike<number>): boolean {
    if (this.fini !== undefined) return this.fini !== null;
    const t = this.texte;
    const n = fins.length;
    if (n === 0 || fins[n - 1] !== t.length - 1 || t.charCodeAt(t.length - 1) !== 0x5d) return false;
    let avant = 0;
    for (let k = 0; k < n; k++) {
      const f = fins[k];
      if (!(f >= avant + 2) || estBlanc(t.charCodeAt(f - 1))) return false;
      if (k < n - 1 && (t.charCodeAt(f) !== 0x2c || estBlanc(t.charCodeAt(f + 1)))) return false;
      avant = f;
    }
    this.fini = Array.from(fins);
    return true;
  }

  /**
   * Walks until `jusqua` (performance.now()): the ends once found, undefined
   * while still walking, null when the text is not the elements joined by bare
   * commas between its brackets (spaces around them, or an empty list).
   */
  avancer(jusqua = Infinity): number[] | null | undefined {
    if (this.fini !== undefined) return this.fini;
    const t = this.texte;
    const n = t.length;
    let i = this.i;
    let profondeur = this.profondeur;
    let pas = 0;
    while (i < n) {
      const c = t.charCodeAt(i);
      if (c === 0x22) {
        // The closing quote: the first one not escaped by an odd run of backslashes.
        let j = i;
        for (;;) {
          j = t.indexOf('"', j + 1);
          if (j < 0) return (this.fini = null);
          let b = 0;
          while (t.charCodeAt(j - 1 - b) === 0x5c) b++;
          if ((b & 1) === 0) break;
        }
        i = j;
      } else if (c === 0x7b || c === 0x5b) profondeur++;
      else if (c === 0x7d || c === 0x5d) {
        if (profondeur === 0) {
          // The list's own bracket: the last character, right after an element.
          if (c !== 0x5d || i !== n - 1 || i === 1 || estBlanc(t.charCodeAt(i - 1))) return (this.fini = null);
          this.fins.push(i);
          return (this.fini = this.fins);
        }
        profondeur--;
      } else if (c === 0x2c && profondeur === 0) {
        if (estBlanc(t.charCodeAt(i - 1)) || estBlanc(t.charCodeAt(i + 1))) return (this.fini = null);
        this.fins.push(i);
      }
      i++;
      if (++pas === 65536) {
        pas = 0;
        if (performance.now() >= jusqua) {
          this.i = i;
          this.profondeur = profondeur;
          return undefined;
        }
      }
    }
    return (this.fini = null);
  }
}

// Beyond this many changed elements, a list's texts are all looked up again.
const MAX_SUIVIS = 64;
// A list this long is worth rehearsing a write of (see roder).
const RODAGE_MIN = 1000;

// The place of a long value not read yet.
const DIFFEREE: unique symbol = Symbol('valeur à lire');

export class StockageBureau implements StockageWeb {
  private readonly valeurs: Map<string, string | TexteEnMorceaux | typeof DIFFEREE>;
  private cles: string[] | null = null;
  // The number of the last change sent for each key.
  private readonly numeros = new Map<string, number>();
  // Keys whose value the core may not hold: a change of them was refused,
  // and no whole value sent since was stored. Each is sent again whole.
  private readonly refusees = new Set<string>();
  private relance: Promise<void> | null = null;
  // The core answers in the order it was sent: the last answer follows all others.
  private dernier: Promise<boolean> = Promise.resolve(true);

  constructor(
    entrees: Iterable<readonly [string, string]>,
    private readonly envoyer: Envoi,
    private readonly surEchec: (cle: string, erreur: unknown) => void,
    // Called when every refused key has been stored again.
    private readonly surRattrape: () => void = () => {},
    differees: Iterable<string> = [],
    private readonly lireDifferee: LectureDifferee = lireValeurDifferee,
    // The fingerprints of long values the shell gave with their keys.
    empreintes: Iterable<readonly [string, string]> = [],
    private readonly demanderEmpreinte: DemandeEmpreinte = stockageEmpreinte,
    private readonly lectureEnFond: LectureEnFond = lireValeurEnFond,
    private readonly lectureFins: LectureFins = lireFins,
  ) {
    this.valeurs = new Map<string, string | TexteEnMorceaux | typeof DIFFEREE>(entrees);
    for (const cle of differees) if (!this.valeurs.has(cle)) this.valeurs.set(cle, DIFFEREE);
    for (const [cle, empreinte] of empreintes) if (this.valeurs.get(cle) === DIFFEREE) this.empreintesDepart.set(cle, empreinte);
  }

  // The fingerprints given at start, of the keys not changed since.
  private readonly empreintesDepart = new Map<string, string>();

  /** The fingerprint the shell gave of the key's value, while the page has not changed it since. */
  empreinteDeDepart(cle: string): string | undefined {
    return this.empreintesDepart.get(String(cle));
  }

  /**
   * The fingerprint of the key's value as the page holds it now, asked of the
   * core in the order of the changes: null when a change of the key was sent
   * meanwhile, when the core may not hold the page's value (a change refused
   * and not yet stored again), or when it cannot tell.
   */
  empreinte(cle: string): Promise<string | null> {
    const k = String(cle);
    const numero = this.numeros.get(k) ?? 0;
    if (this.refusees.has(k)) return Promise.resolve(null);
    let demande: Promise<string | null>;
    try {
      demande = this.demanderEmpreinte(k);
    } catch {
      return Promise.resolve(null);
    }
    return demande.then(
      (e) => (typeof e === 'string' && (this.numeros.get(k) ?? 0) === numero && !this.refusees.has(k) ? e : null),
      () => null,
    );
  }

  /**
   * A value derived from others (kept to be read faster, never the only copy
   * of anything): held here and sent whole; when the core refuses it, the
   * user is not told and it is not sent again, the next one replacing it.
   */
  ecrireDerivee(cle: string, texte: string): Promise<boolean> {
    const k = String(cle);
    if (!this.valeurs.has(k)) this.cles = null;
    this.valeurs.set(k, texte);
    this.empreintesDepart.delete(k);
    this.numeros.set(k, (this.numeros.get(k) ?? 0) + 1);
    const envoi = this.appel(k, texte).then(
      () => true,
      () => false,
    );
    this.dernier = envoi;
    return envoi;
  }

  get length(): number {
    return this.valeurs.size;
  }

  // Long lists read from the text held, whose records' texts are still to
  // be found in it (see prendreMorceaux).
  private readonly aPrendre = new Map<string, { texte: string; liste: readonly unknown[]; decoupe: Decoupe }>();
  private prise = false;

  /** `liste` is what JSON.parse gave of the key's value `texte`, its records as the stores hold them. */
  noterListeLue(cle: string, texte: string, liste: readonly unknown[]): void {
    if (texte.length < LONGUEUR_PARTIELLE || this.valeurs.get(cle) !== texte) return;
    const en = { texte, liste, decoupe: new Decoupe(texte) };
    this.aPrendre.set(cle, en);
    // The core found the elements' ends of the text it gave (read with it,
    // or asked now): a first write needs no walk on the page's thread.
    const lu = this.decoupes.get(cle);
    this.decoupes.delete(cle);
    const memeTexte = lu !== undefined && lu.change === (this.numeros.get(cle) ?? 0);
    // Ends that fit take the list at once (a copy of each record's text,
    // no walk): a write just after the hand-over finds it taken.
    if (memeTexte && lu.fins) {
      if (en.decoupe.connaitre(lu.fins)) this.prendre(cle);
    } else if (memeTexte) {
      let fins: Promise<ArrayLike<number>>;
      try {
        fins = this.lectureFins(cle, lu.numero);
      } catch (erreur) {
        fins = Promise.reject(erreur);
      }
      fins.then(
        (f) => {
          if (this.aPrendre.get(cle) === en && en.decoupe.connaitre(f)) this.prendre(cle);
        },
        () => undefined, // walked on the page, as without them
      );
    }
    if (this.attendrePrise) this.prendreMorceaux(this.attendrePrise);
  }
  // The number of the ends the core holds for the text read of a key, and
  // the key's change then: any change since makes them another text's.
  private readonly decoupes = new Map<string, { numero: string; change: number; fins?: ArrayLike<number> }>();

  // Holds a long value read from the core.
  private tenirLue(cle: string, lue: string | ValeurLue): string {
    const texte = typeof lue === 'string' ? lue : lue.texte;
    this.valeurs.set(cle, texte);
    if (typeof lue !== 'string' && lue.decoupe)
      this.decoupes.set(cle, { numero: lue.decoupe, change: this.numeros.get(cle) ?? 0, fins: lue.fins });
    return texte;
  }
  // Set once the start-up asked for it: a list read later is taken too.
  private attendrePrise: ((suite: () => void) => void) | null = null;

  /**
   * Finds each noted list's records in the text held, a slice of `budget` ms
   * per task, and holds the value as their texts (pieces of that very text):
   * a write of the list then finds its span from the records that changed
   * instead of writing every record's text and comparing the whole texts. A
   * text that is not a list of records joined by bare commas (written spaced
   * by an older version), or a list written meanwhile, is left as it is. A
   * write of a list still to be taken takes it first (see morceauxSuivis).
   */
  prendreMorceaux(attendre: (suite: () => void) => void = (suite) => setTimeout(suite, 0), budget = 8): void {
    this.attendrePrise = attendre;
    this.planifierRodage();
    if (this.prise) return;
    this.prise = true;
    const tranche = () => {
      const fin = performance.now() + budget;
      // At least one step a task, however short the budget.
      do {
        const suivante = this.aPrendre.keys().next();
        if (suivante.done) {
          this.prise = false;
          return;
        }
        this.prendre(suivante.value, fin);
      } while (performance.now() < fin);
      attendre(tranche);
    };
    attendre(tranche);
  }

  // Goes on finding the list's records until `jusqua` (performance.now()); holds it once they are all found.
  private prendre(cle: string, jusqua = Infinity): void {
    const en = this.aPrendre.get(cle);
    if (!en) return;
    if (this.valeurs.get(cle) !== en.texte) {
      this.aPrendre.delete(cle);
      return;
    }
    const fins = en.decoupe.avancer(jusqua);
    if (fins === undefined) return;
    this.aPrendre.delete(cle);
    const { texte, liste } = en;
    if (fins === null || fins.length !== liste.length || !liste.every(texteStable)) return;
    const morceaux = new Array<string>(fins.length);
    let debut = 1;
    for (let i = 0; i < fins.length; i++) {
      morceaux[i] = texte.substring(debut, fins[i]);
      debut = fins[i] + 1;
    }
    this.valeurs.set(cle, new TexteEnMorceaux(morceaux, texte, liste));
    if (!this.rode && liste.length >= RODAGE_MIN) {
      this.aRoder ??= cle;
      this.planifierRodage();
    }
  }

  // Whether a write of a long list was rehearsed, else the list to rehearse it on (see roder).
  private rode = false;
  private aRoder: string | null = null;

  // In a task of its own, once the start-up let the lists be taken.
  private planifierRodage(): void {
    const cle = this.aRoder;
    if (cle === null || this.rode || !this.attendrePrise) return;
    this.rode = true;
    this.aRoder = null;
    this.attendrePrise(() => this.roder(cle));
  }

  /**
   * Goes once through what a write of a long list does, on a copy of the
   * list taken with one record copied, and keeps nothing of it: the user's
   * first change then runs that code compiled instead of on its first pass
   * over tens of thousands of records.
   */
  private roder(cle: string): void {
    const tenu = this.valeurs.get(cle);
    if (!(tenu instanceof TexteEnMorceaux) || !tenu.elements || tenu.elements.length === 0) return;
    const liste = tenu.elements.slice();
    const i = liste.length >> 1;
    const element = liste[i];
    if (element === null || typeof element !== 'object' || Array.isArray(element)) return;
    liste[i] = { ...element };
    const morceaux = this.morceauxSuivis(cle, liste);
    if (morceaux) partieDesMorceaux(tenu, new TexteEnMorceaux(morceaux, undefined, liste));
  }

  key(index: number): string | null {
    this.cles ??= [...this.valeurs.keys()];
    return this.cles[index] ?? null;
  }

  getItem(cle: string): string | null {
    const k = String(cle);
    const valeur = this.valeurs.get(k);
    if (valeur instanceof TexteEnMorceaux) return valeur.texte();
    if (valeur !== DIFFEREE) return valeur ?? null;
    // Kept unread when the core does not answer: the next read asks again.
    return this.tenirLue(k, this.lireDifferee(k));
  }

  // The background reads under way, one per key.
  private readonly enFond = new Map<string, Promise<void>>();

  /**
   * Reads a long value not read yet without holding the page's thread; a
   * later getItem finds it. A change of the key sent meanwhile wins over the
   * text read; when the core does not answer, the key stays unread and the
   * next getItem asks again. Settles once the key is held or left unread.
   */
  lireEnFond(cle: string): Promise<void> {
    const k = String(cle);
    if (this.valeurs.get(k) !== DIFFEREE) return Promise.resolve();
    let lecture = this.enFond.get(k);
    if (!lecture) {
      let demande: Promise<string | ValeurLue>;
      try {
        demande = this.lectureEnFond(k);
      } catch (erreur) {
        demande = Promise.reject(erreur);
      }
      lecture = demande
        .then(
          (lue) => {
            const texte = typeof lue === 'string' ? lue : lue?.texte;
            if (typeof texte === 'string' && this.valeurs.get(k) === DIFFEREE) this.tenirLue(k, lue);
          },
          () => undefined,
        )
        .finally(() => this.enFond.delete(k));
      this.enFond.set(k, lecture);
    }
    return lecture;
  }

  /** The key's value as held: a list stays in its records' texts, unjoined. */
  valeurTenue(cle: string): string | TexteEnMorceaux | null {
    const v = this.valeurs.get(String(cle));
    return v instanceof TexteEnMorceaux ? v : this.getItem(cle);
  }

  contient(cle: string): boolean {
    return this.valeurs.has(cle);
  }

  /** Keys whose last change the core refused, still to be sent again. */
  enAttente(): string[] {
    return [...this.refusees];
  }

  /** The value is kept in memory whatever the core answers later. */
  setItem(cle: string, valeur: string): Promise<boolean> {
    const k = String(cle);
    const v = String(valeur);
    const ancien = this.valeurs.get(k);
    if (ancien === undefined) this.cles = null;
    this.valeurs.set(k, v);
    // A span applies to the core's copy, which a refused change left behind;
    // one not read here goes whole.
    const partie =
      this.refusees.has(k) || ancien === DIFFEREE
        ? null
        : partieChangee(ancien instanceof TexteEnMorceaux ? ancien.texte() : ancien, v);
    return this.envoi(k, v, partie ?? undefined);
  }

  /**
   * The texts of the elements of `liste`, from those held for the key when
   * most of its elements are the values they were made from (a store's list
   * replaces only the records it changes): the unchanged ones are not looked
   * at. Undefined when that cannot be told.
   */
  morceauxSuivis(cle: string, liste: readonly unknown[]): string[] | undefined {
    this.prendre(String(cle));
    const tenu = this.valeurs.get(String(cle));
    const avant = tenu instanceof TexteEnMorceaux ? tenu.elements : undefined;
    if (!avant) return undefined;
    const n = Math.min(avant.length, liste.length);
    let debut = 0;
    while (debut < n && avant[debut] === liste[debut]) debut++;
    let fin = 0;
    while (fin < n - debut && avant[avant.length - 1 - fin] === liste[liste.length - 1 - fin]) fin++;
    if (liste.length - debut - fin > MAX_SUIVIS) return undefined;
    const milieu: string[] = [];
    for (let i = debut; i < liste.length - fin; i++) {
      if (!texteStable(liste[i])) return undefined;
      milieu.push(texteElement(liste[i]));
    }
    const m = (tenu as TexteEnMorceaux).morceaux as string[];
    return m.slice(0, debut).concat(milieu, m.slice(m.length - fin));
  }

  /**
   * Writes a list given as the texts of its elements (morceauxJson): the
   * value is their JSON text, the span sent is found from the elements that
   * changed since the last such write. `elements`, when given, are the
   * values they are the texts of (see morceauxSuivis).
   */
  setListe(cle: string, morceaux: readonly string[], elements?: readonly unknown[]): Promise<boolean> {
    const k = String(cle);
    const ancien = this.valeurs.get(k);
    if (ancien === undefined) this.cles = null;
    const nouveau = new TexteEnMorceaux(morceaux, undefined, elements);
    this.valeurs.set(k, nouveau);
    let partie: Partie | null = null;
    if (!this.refusees.has(k) && ancien !== DIFFEREE) {
      partie =
        ancien instanceof TexteEnMorceaux ? partieDesMorceaux(ancien, nouveau) : partieChangee(ancien, nouveau.texte());
    }
    return this.envoi(k, nouveau, partie ?? undefined);
  }

  removeItem(cle: string): void {
    const k = String(cle);
    if (!this.valeurs.delete(k)) return;
    this.cles = null;
    void this.envoi(k, null);
  }

  // The page's localStorage is this object: it answers every call of the web's own.
  clear(): void {
    for (const cle of [...this.valeurs.keys()]) this.removeItem(cle);
  }

  /**
   * Sends again, whole, each key whose last change was refused (a removal as
   * a removal). Called when space comes back, and after any stored change.
   */
  renvoyerRefusees(): Promise<void> {
    if (this.relance) return this.relance;
    const cles = [...this.refusees];
    if (cles.length === 0) return Promise.resolve();
    const envois = cles.map((cle) => {
      const v = this.valeurs.get(cle);
      return this.envoi(cle, v instanceof TexteEnMorceaux ? v : this.getItem(cle));
    });
    const relance = Promise.all(envois).then(() => {
      if (this.relance === relance) this.relance = null;
    });
    this.relance = relance;
    return relance;
  }

  // Resolves true once stored, false when the core refused it (already reported).
  private envoi(cle: string, valeur: string | TexteEnMorceaux | null, partie?: Partie): Promise<boolean> {
    this.empreintesDepart.delete(cle);
    const numero = (this.numeros.get(cle) ?? 0) + 1;
    this.numeros.set(cle, numero);
    let entiere = !partie;
    let envoi = this.appel(cle, valeur, partie);
    // A span refused (the core's copy not the one we think, or not stored):
    // the whole value goes, unless a later change of the key already settles it.
    if (partie)
      envoi = envoi.catch(() => {
        if (this.numeros.get(cle) !== numero) return null;
        entiere = true;
        return this.appel(cle, valeur);
      });
    this.dernier = envoi.then(
      () => {
        // Only the key's latest change, stored whole, settles what the core holds.
        if (entiere && this.numeros.get(cle) === numero && this.refusees.delete(cle) && this.refusees.size === 0)
          this.surRattrape();
        if (this.refusees.size > 0) void this.renvoyerRefusees();
        return true;
      },
      (erreur) => {
        this.refusees.add(cle);
        this.surEchec(cle, erreur);
        return false;
      },
    );
    return this.dernier;
  }

  private appel(cle: string, valeur: string | TexteEnMorceaux | null, partie?: Partie): Promise<unknown> {
    try {
      return this.envoyer(cle, () => (valeur instanceof TexteEnMorceaux ? valeur.texte() : valeur), partie);
    } catch (erreur) {
      return Promise.reject(erreur);
    }
  }

  /**
   * Every key at once, in one transaction of the core, in order with the
   * other changes. The values held here change only once the core stored
   * them all; when it refused, nothing changed, here or there. Rejects with
   * the core's refusal.
   */
  ecrireGroupe(ecritures: readonly EcritureCle[], envoyer: EnvoiGroupe = sauvegardeAppliquer): Promise<void> {
    // A span of an earlier change still refused and sent again whole would
    // land after the group: the later number settles it.
    for (const { cle } of ecritures) {
      this.numeros.set(cle, (this.numeros.get(cle) ?? 0) + 1);
      this.empreintesDepart.delete(cle);
    }
    // Nor may an earlier value refused be sent again meanwhile: the group
    // replaces it. It is owed again if the group is refused.
    const refuseesAvant = ecritures.map((e) => e.cle).filter((cle) => this.refusees.delete(cle));
    let envoi: Promise<unknown>;
    try {
      envoi = envoyer([...ecritures]);
    } catch (erreur) {
      envoi = Promise.reject(erreur);
    }
    const fin = envoi.then(
      () => {
        for (const { cle, valeur } of ecritures) {
          if (!this.valeurs.has(cle) || valeur === null) this.cles = null;
          if (valeur === null) this.valeurs.delete(cle);
          else this.valeurs.set(cle, valeur);
        }
        if (refuseesAvant.length > 0 && this.refusees.size === 0) this.surRattrape();
      },
      (erreur: unknown) => {
        for (const cle of refuseesAvant) this.refusees.add(cle);
        throw erreur;
      },
    );
    this.dernier = fin.then(
      () => true,
      () => false,
    );
    return fin;
  }

  /** Settles once every change sent so far has been answered. */
  async ecrituresTerminees(): Promise<void> {
    await this.dernier;
  }
}

/**
 * The desktop storage when the shell gave the page its values, else null.
 * Keys still in the web view's own storage (from before this layer) are moved
 * in once: each is removed there only after the database holds it.
 */
export function ouvrirStockageBureau(
  surEchec: (cle: string, erreur: unknown) => void,
  envoyer: Envoi = envoiCoeur,
  surRattrape?: () => void,
): StockageBureau | null {
  const w = typeof window === 'undefined' ? undefined : window;
  const vue = w?.__CALVORIN_STOCKAGE__;
  if (!vue || !Array.isArray(vue.entries)) return null;
  const differees = Array.isArray(vue.differees) ? vue.differees : [];
  const empreintes = Array.isArray(vue.empreintes) && vue.empreintes.length === differees.length ? vue.empreintes : [];
  const bureau = new StockageBureau(
    vue.entries,
    envoyer,
    surEchec,
    surRattrape,
    differees,
    undefined,
    empreintes.map((e, i) => [differees[i], e] as const),
  );
  deplacerStockageWeb(bureau, stockageWebDuNavigateur());
  // The page's own `localStorage` is this one from now on, for every reader.
  try {
    Object.defineProperty(w, 'localStorage', { get: () => bureau, configurable: true, enumerable: true });
  } catch {
    // the layer's readers use it anyway
  }
  return bureau;
}

function stockageWebDuNavigateur(): StockageWeb | null {
  try {
    return (globalThis as { localStorage?: StockageWeb }).localStorage ?? null;
  } catch {
    return null;
  }
}

export function deplacerStockageWeb(bureau: StockageBureau, ancien: StockageWeb | null): void {
  if (!ancien || ancien instanceof StockageBureau) return;
  let cles: string[];
  try {
    cles = [];
    for (let i = 0; i < ancien.length; i++) {
      const cle = ancien.key(i);
      if (cle !== null && cle !== undefined) cles.push(cle);
    }
  } catch {
    return;
  }
  for (const cle of cles) {
    let valeur: string | null;
    try {
      valeur = ancien.getItem(cle);
    } catch {
      continue;
    }
    if (valeur === null) continue;
    const retirer = () => {
      try {
        if (ancien.getItem(cle) === valeur) ancien.removeItem(cle);
      } catch {
        // left there: moved again at the next start, where the database's value wins
      }
    };
    // Already in the database: its value is the one in use since the move began.
    if (bureau.contient(cle)) retirer();
    else void bureau.setItem(cle, valeur).then((stocke) => stocke && retirer());
  }
}
