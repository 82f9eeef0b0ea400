// Shared fakes: a local storage with a size limit and a desktop bridge that
// records every command.
import { afterEach, beforeEach, vi } from 'vitest';
import type { StockageWeb } from '../core/storage/stockage';

export class StockageFactice implements StockageWeb {
  readonly donnees = new Map<string, string>();
  /** Keys whose reading throws. */
  readonly illisibles = new Set<string>();
  /** Error thrown by every write, when set. */
  erreurEcriture: unknown = null;
  /** Number of successful writes. */
  ecritures = 0;

  constructor(public capacite = Infinity) {}

  get length(): number {
    return this.donnees.size;
  }
  key(i: number): string | null {
    return Array.from(this.donnees.keys())[i] ?? null;
  }
  getItem(cle: string): string | null {
    if (this.illisibles.has(cle)) throw new DOMException('lecture refusée', 'SecurityError');
    return this.donnees.get(cle) ?? null;
  }
  utilise(): number {
    let n = 0;
    for (const [k, v] of this.donnees) n += k.length + v.length;
    return n;
  }
  setItem(cle: string, valeur: string): void {
    if (this.erreurEcriture) throw this.erreurEcriture;
    const avant = this.donnees.get(cle);
    const apres = this.utilise() - (avant === undefined ? 0 : cle.length + avant.length) + cle.length + valeur.length;
    if (apres > this.capacite) throw new DOMException('plein', 'QuotaExceededError');
    this.donnees.set(cle, String(valeur));
    this.ecritures += 1;
  }
  removeItem(cle: string): void {
    this.donnees.delete(cle);
  }
}

/** Refuses the write number `rang` (1-based) to `cle`, as a full storage would. */
export class StockageQuiCede extends StockageFactice {
  constructor(
    public cle: string,
    public rang: number,
  ) {
    super();
  }
  vues = 0;
  override setItem(cle: string, valeur: string): void {
    if (cle === this.cle && ++this.vues === this.rang) throw new DOMException('plein', 'QuotaExceededError');
    super.setItem(cle, valeur);
  }
}

export interface LigneJournal {
  level: string;
  source: string;
  message: string;
}

export interface PontFactice {
  appels: { cmd: string; args: Record<string, unknown> }[];
  journal: LigneJournal[];
  /** Answer of a command; a thrown value becomes the rejection. */
  reponses: Map<string, (args: Record<string, unknown>) => unknown>;
}

export function installerPont(): PontFactice {
  const pont: PontFactice = { appels: [], journal: [], reponses: new Map() };
  const invoke = async (cmd: string, args: Record<string, unknown>) => {
    pont.appels.push({ cmd, args });
    if (cmd === 'journal_write') {
      pont.journal.push(args as unknown as LigneJournal);
      return null;
    }
    const reponse = pont.reponses.get(cmd);
    if (!reponse) throw `Commande inconnue : ${cmd}`;
    return reponse(args);
  };
  vi.stubGlobal('window', { __CALVORIN__: { invoke, listen: () => () => {} } });
  return pont;
}

export const attendreTour = () => new Promise<void>((r) => setTimeout(r, 0));

/**
 * Loads every store afresh over a fake storage filled with `donnees`
 * (values other than text are stored as JSON).
 */
export async function demarrerStores<S extends StockageFactice = StockageFactice>(
  donnees: Record<string, unknown> = {},
  stockage: S = new StockageFactice() as S,
) {
  vi.resetModules();
  for (const [k, v] of Object.entries(donnees)) stockage.donnees.set(k, typeof v === 'string' ? v : JSON.stringify(v));
  vi.stubGlobal('localStorage', stockage);
  const pont = installerPont();
  const stores = await import('../domaine/stores');
  // Work these stores leave running (a seal being computed) keeps writing into
  // this storage, not into the next test's.
  (await import('../core/storage/stockage')).definirStockage(stockage);
  await attendreTour();
  const lu = (cle: string) => JSON.parse(stockage.donnees.get(cle) ?? 'null');
  return { stockage, pont, stores, lu };
}

/**
 * Every test of the file runs on 10 March 2026 at 9:00 local time (only the
 * clock is faked: promises and timers run as usual), and leaves no global stubbed.
 */
export function dateFigeeEtGlobauxRendus(instant: Date = new Date(2026, 2, 10, 9, 0, 0)): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(instant);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
}
