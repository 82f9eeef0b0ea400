// The desktop's local storage: the values live in the core's database. The
// shell gives the page every value before its first script runs; reads are
// answered from memory, and each change is sent to the core in order, which
// answers once the database holds it (or refused it).
import { nativeInvoke } from '../../lib/api/native';
import type { StockageWeb } from './stockage';

/** What the shell's document-start script defines in our top frame only. */
export interface VueStockageBureau {
  readonly entries: ReadonlyArray<readonly [string, string]>;
}

declare global {
  interface Window {
    __CALVORIN_STOCKAGE__?: VueStockageBureau;
  }
}

export const stockageEcrire = (cle: string, valeur: string) => nativeInvoke<null>('stockage_ecrire', { cle, valeur });
export const stockageEffacer = (cle: string) => nativeInvoke<null>('stockage_effacer', { cle });

/** Sends one change to the core; `null` removes the key. */
export type Envoi = (cle: string, valeur: string | null) => Promise<unknown>;

const envoiCoeur: Envoi = (cle, valeur) => (valeur === null ? stockageEffacer(cle) : stockageEcrire(cle, valeur));

export class StockageBureau implements StockageWeb {
  private readonly valeurs: Map<string, string>;
  private cles: string[] | null = null;
  // The core answers in the order it was sent: the last answer follows all others.
  private dernier: Promise<boolean> = Promise.resolve(true);

  constructor(
    entrees: Iterable<readonly [string, string]>,
    private readonly envoyer: Envoi,
    private readonly surEchec: (cle: string, erreur: unknown) => void,
  ) {
    this.valeurs = new Map(entrees);
  }

  get length(): number {
    return this.valeurs.size;
  }

  key(index: number): string | null {
    this.cles ??= [...this.valeurs.keys()];
    return this.cles[index] ?? null;
  }

  getItem(cle: string): string | null {
    return this.valeurs.get(String(cle)) ?? null;
  }

  contient(cle: string): boolean {
    return this.valeurs.has(cle);
  }

  /** The value is kept in memory whatever the core answers later. */
  setItem(cle: string, valeur: string): Promise<boolean> {
    const k = String(cle);
    const v = String(valeur);
    if (!this.valeurs.has(k)) this.cles = null;
    this.valeurs.set(k, v);
    return this.envoi(k, v);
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

  // Resolves true once stored, false when the core refused it (already reported).
  private envoi(cle: string, valeur: string | null): Promise<boolean> {
    let envoi: Promise<unknown>;
    try {
      envoi = this.envoyer(cle, valeur);
    } catch (erreur) {
      envoi = Promise.reject(erreur);
    }
    this.dernier = envoi.then(
      () => true,
      (erreur) => {
        this.surEchec(cle, erreur);
        return false;
      },
    );
    return this.dernier;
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
): StockageBureau | null {
  const w = typeof window === 'undefined' ? undefined : window;
  const vue = w?.__CALVORIN_STOCKAGE__;
  if (!vue || !Array.isArray(vue.entries)) return null;
  const bureau = new StockageBureau(vue.entries, envoyer, surEchec);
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
