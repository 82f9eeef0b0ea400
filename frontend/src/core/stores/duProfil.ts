// Store lists are replaced on every change, never changed in place: a list's
// records of one profile are picked once, and the same array comes back while
// the list is the same (so what is memoised on it is found again).
import { changementsDeListe } from './changements';

const parListe = new WeakMap<readonly object[], Map<unknown, readonly object[]>>();

// The last lists found to be one profile's only: the next version of one of
// them (a store's change) is looked at in the records that changed alone.
const entieres: { items: readonly { profile_id?: unknown }[]; idProfil: unknown }[] = [];
const ENTIERES_SUIVIES = 4;

function toutDuProfil(items: readonly { profile_id?: unknown }[], idProfil: unknown): boolean {
  for (const e of entieres) {
    if (e.idProfil !== idProfil) continue;
    const ch = changementsDeListe(e.items, items);
    if (ch) return ch.ajoutes.every((r) => r.profile_id === idProfil);
  }
  return items.every((r) => r.profile_id === idProfil);
}

/** The records of `items` whose `profile_id` is `idProfil`, in list order; shared, never to be changed. */
export function duProfilDeLaListe<T extends { profile_id?: unknown }>(items: readonly T[], idProfil: unknown): T[] {
  let parProfil = parListe.get(items);
  if (!parProfil) parListe.set(items, (parProfil = new Map()));
  let liste = parProfil.get(idProfil) as T[] | undefined;
  if (!liste) {
    // Books of one profile only, the usual case: the list itself, not a copy of years of records.
    if (toutDuProfil(items, idProfil)) {
      liste = items as T[];
      entieres.unshift({ items, idProfil });
      if (entieres.length > ENTIERES_SUIVIES) entieres.pop();
    } else liste = items.filter((r) => r.profile_id === idProfil);
    parProfil.set(idProfil, liste);
  }
  return liste;
}
