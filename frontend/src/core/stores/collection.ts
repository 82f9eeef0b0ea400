// Shared mechanics of the persisted collections: one key holding the whole
// list, read once at load, rewritten whole after every change. Memory takes
// the change even when the write fails (the storage layer tells the user).
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { ecrireJson, lireEnFond, lireListeEnregistrements } from '../storage/stockage';
import { nouvelId } from '../ids/ids';
import {
  enregistrerChargementAvantPurge,
  enregistrerRafraichissementPurge,
  noterLiensCompletes,
  useProfilesStore,
} from '../profiles/useProfilesStore';
import type { ProfileRecord } from '../profiles/profil';

export interface Enregistrement {
  id: string;
  profile_id?: string;
  [champ: string]: unknown;
}

export function idProfilCourant(): string {
  return useProfilesStore.getState().current.id;
}

export const maintenantIso = (): string => new Date().toISOString();

/** Gives the current profile's id to every record without one, in memory. */
export function completerProfil<T extends Enregistrement>(items: T[], idProfil: string): T[] {
  let change = false;
  const sortie = items.map((r) => {
    if (r.profile_id !== undefined && r.profile_id !== null && r.profile_id !== '') return r;
    change = true;
    return { ...r, profile_id: idProfil };
  });
  return change ? sortie : items;
}


export interface OptionsCollection<T extends Enregistrement> {
  cle: string;
  prefixeId: string;
  longueurId?: number;
  /** Field set to the current instant by `add`, if any. */
  champCreation?: string | null;
  /** Gives records without `profile_id` the current profile at load. */
  completerProfil?: boolean;
  /** Further load-time migration; `stocker` writes the result at once. */
  migrer?: (items: T[], profil: ProfileRecord) => { items: T[]; stocker: boolean };
  /** What is written in place of the list kept in memory, when the two differ. */
  formeStockee?: (items: T[]) => unknown;
}

export interface EtatCollection<T extends Enregistrement> {
  items: T[];
  add: (champs: Partial<T>) => T;
  update: (id: string, patch: Partial<T>) => void;
  remove: (id: string) => void;
}

export interface OutilsCollection<T extends Enregistrement> {
  /** Replaces the list in memory and writes it whole. */
  ecrire: (items: T[]) => void;
  items: () => T[];
  nouveau: (champs: Partial<T>) => T;
}

/**
 * Reads and migrates a collection's stored list (exported for tests). `profil`
 * is the profile current when the interface started, whenever the list is read.
 */
export function chargerCollection<T extends Enregistrement>(
  options: OptionsCollection<T>,
  profil: ProfileRecord = useProfilesStore.getState().current,
): T[] {
  let items = lireListeEnregistrements<T>(options.cle);
  if (options.completerProfil) {
    const courant = profil.id;
    const completes = completerProfil(items, courant);
    if (completes !== items) noterLiensCompletes(options.cle, courant);
    items = completes;
  }
  if (options.migrer) {
    try {
      const resultat = options.migrer(items, profil);
      items = resultat.items;
      if (resultat.stocker) ecrireJson(options.cle, options.formeStockee ? options.formeStockee(items) : items);
    } catch (erreur) {
      console.error('[calvorin] migration de « ' + options.cle + ' » :', erreur);
    }
  }
  return items;
}

/** A collection's state: the base actions, with those a store redefines in its own way. */
export type EtatEtendu<T extends Enregistrement, X extends object> = { items: T[] } & Omit<EtatCollection<T>, keyof X> & X;

// Collections read on first use, in declaration order; the start-up reads the
// ones still unread once the first frame is drawn. A migration that writes
// does so at that first read: a list never read is never written.
const differees: { cle: string; charger: () => void }[] = [];

/** Reads every collection not read yet. */
export function chargerCollectionsDifferees(): void {
  for (const d of differees.splice(0)) d.charger();
}

/**
 * Reads the unread collections one per task, so the page stays responsive:
 * each one's text comes in the background first (see lireEnFond), then the
 * list is parsed in a task of its own.
 */
export function planifierChargementsDifferes(attendre: (suite: () => void) => void = (suite) => setTimeout(suite, 0)): void {
  const suivante = () => {
    const d = differees[0];
    if (!d) return;
    void lireEnFond(d.cle).then(() =>
      attendre(() => {
        d.charger();
        suivante();
      }),
    );
  };
  attendre(suivante);
}

enregistrerChargementAvantPurge(chargerCollectionsDifferees);

// Of each store built on first use: whether it is built, and who waits for it.
const lectures = new WeakMap<object, { cle: string; lue: () => boolean; attendent: Set<() => void>; lire: () => void }>();

/** Whether a collection's stored list has been read (always true for a store not read on first use). */
export function collectionLue(store: object): boolean {
  return lectures.get(store)?.lue() ?? true;
}

/**
 * Calls `f` once the collection's list has been read (at once if it is),
 * without reading it; returns what cancels the wait.
 */
export function quandCollectionLue(store: object, f: () => void): () => void {
  const l = lectures.get(store);
  if (!l || l.lue()) {
    f();
    return () => {};
  }
  const une = () => f();
  l.attendent.add(une);
  return () => void l.attendent.delete(une);
}

const lecturesEnFond = new WeakMap<object, Promise<void>>();

/**
 * Reads the collection's list without holding the page's thread while its
 * text comes (the parse takes a task of its own); settles once it is read,
 * by this or by any other reader.
 */
export function lireCollectionEnFond(store: object): Promise<void> {
  const l = lectures.get(store);
  if (!l || l.lue()) return Promise.resolve();
  let lecture = lecturesEnFond.get(store);
  if (!lecture) {
    lecture = new Promise<void>((fin) => {
      quandCollectionLue(store, fin);
      // Settled even when the read throws: the next reader meets the same error, as before.
      void lireEnFond(l.cle).then(() =>
        setTimeout(() => {
          try {
            l.lire();
          } finally {
            fin();
          }
        }, 0),
      );
    });
    lecturesEnFond.set(store, lecture);
  }
  return lecture;
}

/**
 * A store built on first use (hook, getState, setState or subscribe): until
 * then its stored list is not read.
 */
function differe<S>(cle: string, fabriquer: () => UseBoundStore<StoreApi<S>>): UseBoundStore<StoreApi<S>> {
  let store: UseBoundStore<StoreApi<S>> | undefined;
  const attendent = new Set<() => void>();
  const acces = (): UseBoundStore<StoreApi<S>> => {
    if (!store) {
      const i = differees.indexOf(entree);
      if (i >= 0) differees.splice(i, 1);
      store = fabriquer();
      const appels = [...attendent];
      attendent.clear();
      for (const f of appels) f();
    }
    return store;
  };
  const entree = { cle, charger: () => void acces() };
  differees.push(entree);
  const hook = ((selecteur?: (s: S) => unknown) => acces()(selecteur as (s: S) => S)) as UseBoundStore<StoreApi<S>>;
  hook.getState = () => acces().getState();
  hook.getInitialState = () => acces().getInitialState();
  hook.setState = ((...args: Parameters<StoreApi<S>['setState']>) => acces().setState(...args)) as StoreApi<S>['setState'];
  hook.subscribe = (ecouteur) => acces().subscribe(ecouteur);
  lectures.set(hook, { cle, lue: () => store !== undefined, attendent, lire: entree.charger });
  return hook;
}

export function creerCollection<T extends Enregistrement, X extends object = object>(
  options: OptionsCollection<T>,
  extensions?: (outils: OutilsCollection<T>, set: StoreApi<EtatEtendu<T, X>>['setState'], get: () => EtatEtendu<T, X>) => Partial<EtatCollection<T>> & X,
): UseBoundStore<StoreApi<EtatEtendu<T, X>>> {
  const profil = useProfilesStore.getState().current;
  return differe(options.cle, () => construireCollection(options, profil, extensions));
}

function construireCollection<T extends Enregistrement, X extends object>(
  options: OptionsCollection<T>,
  profil: ProfileRecord,
  extensions?: (outils: OutilsCollection<T>, set: StoreApi<EtatEtendu<T, X>>['setState'], get: () => EtatEtendu<T, X>) => Partial<EtatCollection<T>> & X,
): UseBoundStore<StoreApi<EtatEtendu<T, X>>> {
  const initial = chargerCollection(options, profil);
  const store = create<EtatEtendu<T, X>>()((set, get) => {
    const ecrire = (items: T[]) => {
      ecrireJson(options.cle, options.formeStockee ? options.formeStockee(items) : items);
      set({ items } as unknown as Partial<EtatEtendu<T, X>>);
    };
    const nouveau = (champs: Partial<T>): T => {
      const r = { ...champs, profile_id: idProfilCourant(), id: nouvelId(options.prefixeId, options.longueurId ?? 9) } as T;
      if (options.champCreation) (r as Record<string, unknown>)[options.champCreation] = maintenantIso();
      return r;
    };
    const outils: OutilsCollection<T> = { ecrire, items: () => get().items, nouveau };
    // Where each record of the list lies, kept from one change in place to
    // the next: a change of one record of years of them does not read every
    // record again to find it. Only for the very list it was made from.
    let places: { items: readonly T[]; index: Map<unknown, number | number[]> } | null = null;
    const placesDe = (items: readonly T[]): Map<unknown, number | number[]> => {
      if (places?.items === items) return places.index;
      const index = new Map<unknown, number | number[]>();
      for (let i = 0; i < items.length; i++) {
        const id = items[i].id;
        const deja = index.get(id);
        if (deja === undefined) index.set(id, i);
        else if (typeof deja === 'number') index.set(id, [deja, i]);
        else deja.push(i);
      }
      places = { items, index };
      return index;
    };
    const base: EtatCollection<T> = {
      items: initial,
      add: (champs) => {
        const r = nouveau(champs);
        ecrire([r, ...get().items]);
        return r;
      },
      update: (id, patch) => {
        // Every record with that id, the list copied as it is (no call per record).
        const items = get().items;
        let index = placesDe(items);
        let ou = index.get(id);
        if (ou !== undefined && [ou].flat().some((i) => items[i]?.id !== id)) {
          places = null;
          index = placesDe(items);
          ou = index.get(id);
        }
        if (ou === undefined) return;
        const copie = items.slice();
        for (const i of [ou].flat()) copie[i] = { ...items[i], ...patch } as T;
        // The same ids in the same places: the next change finds its record at once.
        places = !('id' in patch) || patch.id === id ? { items: copie, index } : null;
        ecrire(copie);
      },
      remove: (id) => {
        const items = get().items;
        if (!items.some((r) => r.id === id)) return;
        ecrire(items.filter((r) => r.id !== id));
      },
    };
    return { ...base, ...(extensions ? extensions(outils, set, get) : ({} as X)) } as unknown as EtatEtendu<T, X>;
  });
  // The profile's records are already gone from storage; drop them from memory.
  enregistrerRafraichissementPurge((idProfil) => {
    const items = store.getState().items;
    if (items.some((r) => r.profile_id === idProfil)) {
      store.setState({ items: items.filter((r) => r.profile_id !== idProfil) } as unknown as Partial<EtatEtendu<T, X>>);
    }
  });
  return store;
}
