// Store lists are replaced on every change, never changed in place, and a
// change replaces only the records it touches: between two versions of a list
// the records that did not change are the same objects in the same order.
// What is derived from years of records can then follow the few that changed.

export interface Changements<T> {
  /** Records of the former list no longer in the new one, in list order. */
  retires: T[];
  /** Records of the new list not in the former one, in list order. */
  ajoutes: T[];
  /** Where they stand in each list: the records before are the same in both. */
  debut: number;
}

/**
 * The records that differ between `avant` and `apres` outside their common
 * start and end (compared as objects), when they are at most `max`; else null.
 */
export function changementsDeListe<T>(avant: readonly T[], apres: readonly T[], max = 8): Changements<T> | null {
  const n = Math.min(avant.length, apres.length);
  let debut = 0;
  while (debut < n && avant[debut] === apres[debut]) debut++;
  let fin = 0;
  while (fin < n - debut && avant[avant.length - 1 - fin] === apres[apres.length - 1 - fin]) fin++;
  const nRetires = avant.length - fin - debut;
  const nAjoutes = apres.length - fin - debut;
  if (nRetires + nAjoutes > max) return null;
  return { retires: avant.slice(debut, debut + nRetires), ajoutes: apres.slice(debut, debut + nAjoutes), debut };
}

/** True when the change only replaces records in place, one for one. */
export const enPlace = <T>(c: Changements<T>): boolean => c.retires.length === c.ajoutes.length;

/**
 * `calculer` over a list, kept for the last list (and `cle`) it was asked for:
 * the next version's value comes from `suivre` over the records that changed,
 * or, when it cannot tell (null) or too much changed, from `calculer` again.
 */
export function suiviDeListe<T, R, K = undefined>(
  calculer: (liste: readonly T[], cle: K) => R,
  suivre: (avant: R, changements: Changements<T>, cle: K) => R | null,
): (liste: readonly T[], cle: K) => R {
  let dernier: { liste: readonly T[]; cle: K; valeur: R } | null = null;
  return (liste, cle) => {
    if (dernier && dernier.liste === liste && Object.is(dernier.cle, cle)) return dernier.valeur;
    const ch = dernier && Object.is(dernier.cle, cle) ? changementsDeListe(dernier.liste, liste) : null;
    const suivie = dernier && ch ? suivre(dernier.valeur, ch, cle) : null;
    const valeur = suivie ?? calculer(liste, cle);
    dernier = { liste, cle, valeur };
    return valeur;
  };
}
