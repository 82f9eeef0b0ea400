// Unfinished screen state kept as JSON in local storage, so that a form
// survives navigation and a restart. Session storage is read as a second
// source and cleared with local storage. No failure here is ever reported.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { stockageLocal } from '../storage/stockage';

function lireTexte(cle: string): string | null {
  try {
    const local = stockageLocal().getItem(cle);
    if (local !== null) return local;
  } catch {
    // try the session copy
  }
  try {
    return sessionStorage.getItem(cle);
  } catch {
    return null;
  }
}

/** The transcript kept beside a draft, and the mark of a quote already stored from it. */
export const cleDictee = (cle: string): string => cle + '.dictee';
export const cleCree = (cle: string): string => cle + '.cree';

export function lireBrouillon<T>(cle: string, repli: T): T {
  const texte = lireTexte(cle);
  if (texte === null || texte === '') return repli;
  try {
    return JSON.parse(texte) as T;
  } catch {
    return repli;
  }
}

export function ecrireBrouillon(cle: string, valeur: unknown): void {
  try {
    stockageLocal().setItem(cle, JSON.stringify(valeur));
  } catch {
    // the screen keeps working in memory
  }
}

export function effacerBrouillon(cle: string): void {
  for (const s of [stockageLocal, () => sessionStorage]) {
    try {
      s().removeItem(cle);
    } catch {
      // nothing to do
    }
  }
}

/** A screen's state written under `cle` after every change, read again when the key changes. */
export function usePersistedState<T>(cle: string, initial: T): [T, Dispatch<SetStateAction<T>>] {
  const [etat, setEtat] = useState<{ cle: string; valeur: T }>(() => ({ cle, valeur: lireBrouillon(cle, initial) }));
  const initialRef = useRef(initial);
  initialRef.current = initial;
  // A new key is read at once: the previous key's value is never written under it.
  const courant = etat.cle === cle ? etat : { cle, valeur: lireBrouillon(cle, initialRef.current) };
  if (courant !== etat) setEtat(courant);
  useEffect(() => {
    ecrireBrouillon(courant.cle, courant.valeur);
  }, [courant.cle, courant.valeur]);
  const cleRef = useRef(cle);
  cleRef.current = cle;
  const [setter] = useState<Dispatch<SetStateAction<T>>>(() => (action: SetStateAction<T>) => {
    setEtat((e) => {
      const base = e.cle === cleRef.current ? e.valeur : lireBrouillon(cleRef.current, initialRef.current);
      const valeur = typeof action === 'function' ? (action as (v: T) => T)(base) : action;
      return { cle: cleRef.current, valeur };
    });
  });
  return [courant.valeur, setter];
}

/**
 * An editor's draft: its starting value, the stored draft when there is one,
 * whether it differs from the start (dirty, and then "found" when it came from
 * storage), and a way back to the start. The key exists only while dirty.
 */
export function useBrouillonEditeur<T>(cle: string, creerInitial: () => T, effacerCles: (cle: string) => void = effacerBrouillon) {
  const [initial] = useState<T>(creerInitial);
  const [retrouve, setRetrouve] = useState(() => {
    const stocke = lireBrouillon<unknown>(cle, null);
    return stocke !== null && JSON.stringify(stocke) !== JSON.stringify(initial);
  });
  const [draft, setDraft] = usePersistedState<T>(cle, initial);
  const dirty = JSON.stringify(draft) !== JSON.stringify(initial);
  // Runs after the persisted state's own write.
  useEffect(() => {
    if (!dirty) effacerBrouillon(cle);
  }, [dirty, draft, cle]);
  const repartir = () => {
    effacerCles(cle);
    setDraft(initial);
    setRetrouve(false);
  };
  return { initial, draft, setDraft, dirty, retrouve: retrouve && dirty, repartir };
}
