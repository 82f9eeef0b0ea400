// Hand-over from the splash window to the main window.
import { invokeShell } from '../../lib/api/native';
import { marquer } from './marques';

export const DELAI_MIN_PASSATION = 500;
export const RETRAIT_SPLASH = 400;

/** Delay of the hand-over once the first frame came `ecoule` ms after the reference. */
export function delaiPassation(ecoule: number): number {
  return Math.max(DELAI_MIN_PASSATION - ecoule, 0);
}

// Work that waits until the interface is on screen, uncovered: until then the
// page's thread is kept for the first frames of the main window.
let prevue = false;
let passee = false;
let commencee = false;
const apres: (() => void)[] = [];
const desLeDebut: (() => void)[] = [];

/** Whether a hand-over was planned and is not over yet. */
export function passationEnAttente(): boolean {
  return prevue && !passee;
}

function lancer(taches: (() => void)[]): void {
  for (const f of taches.splice(0)) {
    try {
      f();
    } catch {
      // each task reports its own errors
    }
  }
}

function passationTerminee(): void {
  passee = true;
  lancer(apres);
}

/**
 * Runs `f` as the hand-over begins (the splash window closed and the main
 * window's first frame drawn, the in-page splash fading), at once without a
 * hand-over still to come: what does not hold the page's thread for long can
 * start while the splash goes.
 */
export function desLeDebutDePassation(f: () => void): void {
  if (passationEnAttente() && !commencee) desLeDebut.push(f);
  else f();
}

/** Runs `f` once the hand-over is over (the in-page splash removed), at once if it is. */
export function apresPassation(f: () => void): void {
  if (passee) f();
  else apres.push(f);
}

/** Runs `f` after a hand-over still to come, else at once. */
export function desQueInterfaceAffichee(f: () => void): void {
  if (passationEnAttente()) apresPassation(f);
  else f();
}

function apresImage(f: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(f, 0));
  else setTimeout(f, 0);
}

/** Closes the splash window (ignoring any failure), then fades the in-page splash. */
export async function fermerSplash(): Promise<void> {
  marquer('passation');
  let fermeture: Promise<unknown>;
  try {
    fermeture = invokeShell('close_splash');
  } catch (erreur) {
    fermeture = Promise.reject(erreur);
  }
  try {
    await fermeture;
    marquer('splash-ferme');
  } catch {
    // no desktop shell, or the command was refused
  }
  // Once the main window has drawn its first frame uncovered: nothing may hold that frame back.
  commencee = true;
  apresImage(() => lancer(desLeDebut));
  const voile = typeof document !== 'undefined' ? document.getElementById('g-splash') : null;
  if (!voile) {
    passationTerminee();
    return;
  }
  voile.classList.add('hidden');
  setTimeout(() => {
    voile.remove();
    passationTerminee();
  }, RETRAIT_SPLASH);
}

export interface Horloge {
  maintenant: () => number;
  image: (rappel: () => void) => void;
  minuterie: (rappel: () => void, ms: number) => void;
}

const horlogePage: Horloge = {
  maintenant: () => performance.now(),
  image: (rappel) => requestAnimationFrame(() => rappel()),
  minuterie: (rappel, ms) => {
    setTimeout(rappel, ms);
  },
};

/**
 * Called right after the first render call: on the next frame, waits until
 * 500 ms have passed since `reference`, then hands over.
 */
export function planifierPassation(reference: number, passer: () => void = () => void fermerSplash(), horloge: Horloge = horlogePage): void {
  prevue = true;
  horloge.image(() => {
    horloge.minuterie(passer, delaiPassation(horloge.maintenant() - reference));
  });
}
