// Store lists are replaced on every change, never changed in place: a list's
// records of one profile are picked once, and the same array comes back while
// the list is the same (so what is memoised on it is found again).
const parListe = new WeakMap<readonly object[], Map<unknown, readonly object[]>>();

/** The records of `items` whose `profile_id` is `idProfil`, in list order; shared, never to be changed. */
export function duProfilDeLaListe<T extends { profile_id?: unknown }>(items: readonly T[], idProfil: unknown): T[] {
  let parProfil = parListe.get(items);
  if (!parProfil) parListe.set(items, (parProfil = new Map()));
  let liste = parProfil.get(idProfil) as T[] | undefined;
  if (!liste) {
    // Books of one profile only, the usual case: the list itself, not a copy of years of records.
    liste = (items.every((r) => r.profile_id === idProfil) ? items : items.filter((r) => r.profile_id === idProfil)) as T[];
    parProfil.set(idProfil, liste);
  }
  return liste;
}
