// All-or-nothing writes over several persisted collections. The stores take a
// change in memory even when storage refuses it; an operation that writes
// several records must instead stop at the first refused write and put every
// key it touched back as it was, in memory and in storage.
import { etatCle, nombreEchecsEcriture, remettreCle } from '../../core/storage/stockage';

export const MESSAGE_STOCKAGE_REFUSE =
  "Enregistrement impossible : le stockage local est plein ou indisponible. Rien n'a été modifié.";

/** Storage refused a write of the operation; everything it wrote was undone. */
export class ErreurStockage extends Error {
  constructor() {
    super(MESSAGE_STOCKAGE_REFUSE);
    this.name = 'ErreurStockage';
  }
}

interface StoreDeListe {
  getState(): { items: unknown[] };
  setState(etat: { items: never[] }): void;
}

/** A key the operation may write, with the store that holds it in memory, if any. */
export interface Participant {
  cle: string;
  store?: StoreDeListe;
}

export function participant(cle: string, store?: unknown): Participant {
  return store === undefined ? { cle } : { cle, store: store as StoreDeListe };
}

/** Runs one write and raises `ErreurStockage` when storage refused any part of it. */
export type Etape = <R>(ecriture: () => R) => R;

/**
 * Runs `corps`; when it raises, every participant goes back, last first, to
 * the list and the stored text it had before, and the error is raised again.
 * Failures while undoing are ignored: the memory is restored regardless.
 */
export function toutOuRien<T>(participants: readonly Participant[], corps: (etape: Etape) => T): T {
  // A list's stored state is kept as held (its records' texts), never joined: years of invoices stay cheap.
  const avant = participants.map((p) => ({ p, etat: etatCle(p.cle), items: p.store?.getState().items }));
  const etape: Etape = (ecriture) => {
    const echecs = nombreEchecsEcriture();
    const r = ecriture();
    if (nombreEchecsEcriture() !== echecs) throw new ErreurStockage();
    return r;
  };
  try {
    return corps(etape);
  } catch (erreur) {
    for (const { p, etat, items } of [...avant].reverse()) {
      try {
        if (p.store && items !== undefined && p.store.getState().items !== items) p.store.setState({ items: items as never[] });
        remettreCle(p.cle, etat);
      } catch {
        // the next key is still put back
      }
    }
    throw erreur;
  }
}
