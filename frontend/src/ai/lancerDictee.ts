// The one entry to dictation for the editors' panels: the controller of the
// dictation module when the build holds it, else one that is unsupported.
export interface ControleurDictee {
  isSupported: boolean;
  start: () => void | Promise<void>;
  stop: () => void;
}

type Demarrer = (onText: (texte: string, final: boolean) => void, onError: (message: string) => void, onEnd: () => void) => ControleurDictee;

const modules = import.meta.glob<{ startDictation?: Demarrer }>(['./dictee.ts', './dictee/index.ts'], { eager: true });

const INDISPONIBLE: ControleurDictee = { isSupported: false, start: () => undefined, stop: () => undefined };

export function lancerDictee(...args: Parameters<Demarrer>): ControleurDictee {
  for (const m of Object.values(modules)) if (typeof m.startDictation === 'function') return m.startDictation(...args);
  return INDISPONIBLE;
}

/** A dictation message as shown: the no-credits marker becomes its sentence. */
export { messageDictee } from './messageDictee';
