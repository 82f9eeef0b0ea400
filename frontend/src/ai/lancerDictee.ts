// The one entry to dictation for the editors' panels (a seam the tests mock).
import { startDictation, type DictationController } from './dictee';

export type ControleurDictee = DictationController;

export const lancerDictee = startDictation;

/** A dictation message as shown: the no-credits marker becomes its sentence. */
export { messageDictee } from './messageDictee';
