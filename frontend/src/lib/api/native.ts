// Call path from the page to the core.
//
// Desktop shell: the shell injects `window.__CALVORIN__` at document start:
//   invoke(cmd, args) -> Promise resolving with the JSON value of the reply,
//                        rejecting with the error value (the core's French
//                        sentence, as a string);
//   listen(event, callback) -> function that removes the listener; the
//                        callback receives {event, payload}.
// Mobile bridge: `window.CalvorinNative.invoke(cmd, argsJsonText)` gives the
// JSON text of the result (directly or as a promise), or empty/nothing.
// Plain browser: neither exists and every command call fails.

export interface PontBureau {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (message: { event: string; payload: unknown }) => void): () => void;
}

export interface PontMobile {
  invoke(cmd: string, argsJson: string): unknown;
}

declare global {
  interface Window {
    __CALVORIN__?: PontBureau;
    CalvorinNative?: PontMobile;
  }
}

/** Refusal of a plain browser, where no core answers. */
export const MESSAGE_SANS_BUREAU =
  "Cette action n'est possible que dans l'application de bureau Calvorin.";

let appelsEnCours = 0;

function fenetre(): Window | undefined {
  return typeof window === 'undefined' ? undefined : window;
}

export function isDesktopShell(): boolean {
  const w = fenetre();
  return w !== undefined && w.__CALVORIN__ != null;
}

export function isMobileBridge(): boolean {
  const w = fenetre();
  return w !== undefined && w.CalvorinNative != null;
}

/** Number of `nativeInvoke` calls not yet settled. */
export function appelsNatifsEnCours(): number {
  return appelsEnCours;
}

async function appelerHote(commande: string, args?: Record<string, unknown> | null): Promise<unknown> {
  const w = fenetre();
  if (w?.CalvorinNative != null) {
    const texte = await w.CalvorinNative.invoke(commande, JSON.stringify(args ?? {}));
    if (typeof texte === 'string' && texte.length > 0) return JSON.parse(texte);
    return undefined;
  }
  const pont = w?.__CALVORIN__;
  if (pont == null) throw MESSAGE_SANS_BUREAU;
  return pont.invoke(commande, args ?? {});
}

/** Calls a core command; counted while in flight. */
export async function nativeInvoke<T = unknown>(
  commande: string,
  args?: Record<string, unknown> | null,
): Promise<T> {
  appelsEnCours += 1;
  try {
    return (await appelerHote(commande, args)) as T;
  } finally {
    appelsEnCours -= 1;
  }
}

function attendre(ms: number): Promise<void> {
  return new Promise((fin) => setTimeout(fin, ms));
}

/** Waits until no call is in flight; false when `maximum` ms ran out first. */
export async function attendreAppelsNatifs(maximum = 10000): Promise<boolean> {
  const limite = Date.now() + maximum;
  while (appelsEnCours > 0 && Date.now() < limite) {
    await attendre(100);
  }
  return appelsEnCours === 0;
}

/**
 * Direct call on the shell's channel, not counted (facilities and
 * `close_splash`). Rejects outside the desktop shell.
 */
export function invokeShell(commande: string, args?: Record<string, unknown>): Promise<unknown> {
  const pont = fenetre()?.__CALVORIN__;
  if (pont == null) return Promise.reject(MESSAGE_SANS_BUREAU);
  try {
    return Promise.resolve(pont.invoke(commande, args ?? {}));
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Listens to an event sent by the core; the callback gets its payload. Returns the function that stops it. */
export function ecouterEvenement(evenement: string, rappel: (charge: unknown) => void): () => void {
  const pont = fenetre()?.__CALVORIN__;
  if (pont == null || typeof pont.listen !== 'function') return () => {};
  return pont.listen(evenement, (message) => rappel(message?.payload));
}

export type TypeGlisser = 'enter' | 'over' | 'drop' | 'leave';

export interface EvenementGlisser {
  type: TypeGlisser;
  /** The dropped files, on "drop" only. */
  paths?: string[];
}

const TYPES_GLISSER: TypeGlisser[] = ['enter', 'over', 'drop', 'leave'];

/** Files dragged over the web view and dropped on it; returns the function that stops listening. */
export function ecouterGlisserDeposer(rappel: (evenement: EvenementGlisser) => void): () => void {
  const arrets = TYPES_GLISSER.map((type) =>
    ecouterEvenement('calvorin://drag-' + type, (charge) => {
      if (type !== 'drop') {
        rappel({ type });
        return;
      }
      const chemins = (charge as { paths?: unknown } | null | undefined)?.paths;
      rappel({ type, paths: Array.isArray(chemins) ? chemins.filter((c): c is string => typeof c === 'string') : [] });
    }),
  );
  return () => arrets.forEach((arreter) => arreter());
}

export async function openExternal(adresse: string): Promise<void> {
  if (isMobileBridge()) {
    await nativeInvoke('open_external', { url: adresse });
    return;
  }
  await invokeShell('plugin:shell|open', { path: adresse });
}

export interface OptionsChoixFichiers {
  multiple?: boolean;
  extensions?: string[];
}

export async function pickFiles(options?: OptionsChoixFichiers): Promise<string[]> {
  if (isMobileBridge()) {
    return nativeInvoke<string[]>('pick_files', {
      multiple: options?.multiple ? true : false,
      extensions: options?.extensions ?? [],
    });
  }
  const args: Record<string, unknown> = {
    multiple: options?.multiple ? true : false,
    directory: false,
  };
  if (Array.isArray(options?.extensions) && options.extensions.length > 0) {
    args.filters = [{ name: 'Fichiers', extensions: options.extensions }];
  }
  const choix = await invokeShell('plugin:dialog|open', args);
  if (choix == null) return [];
  if (Array.isArray(choix)) return choix as string[];
  return [String(choix)];
}

export async function confirmer(question: string): Promise<boolean> {
  try {
    if (isDesktopShell()) {
      const reponse = await invokeShell('plugin:dialog|message', {
        message: question,
        title: 'Calvorin',
        kind: 'warning',
        buttons: { ok: 'Confirmer', cancel: 'Annuler' },
      });
      return reponse === 'Confirmer';
    }
    const w = fenetre();
    return w !== undefined && w.confirm(question) === true;
  } catch {
    return false;
  }
}
