// The one way the browser tests and benchmarks start headless Chromium:
// Debian's binary (or CALVORIN_CHROMIUM), nothing fetched in the background.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const EXECUTABLE = process.env.CALVORIN_CHROMIUM ?? '/usr/bin/chromium';
export const ARGUMENTS = ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-gpu'];

/**
 * A browser with its own profile in a fresh temporary folder (`dossier`, free
 * for the caller's files too), French and in Paris time; `options` adds to or
 * overrides the context options. `fermer` closes it and removes the folder.
 */
export async function ouvrirContexte(prefixe, options = {}) {
  const dossier = await mkdtemp(join(tmpdir(), prefixe));
  try {
    const contexte = await chromium.launchPersistentContext(join(dossier, 'profil'), {
      executablePath: EXECUTABLE,
      headless: true,
      args: ARGUMENTS,
      viewport: { width: 1380, height: 880 },
      locale: 'fr-FR',
      timezoneId: 'Europe/Paris',
      ...options,
    });
    return {
      contexte,
      dossier,
      fermer: async () => {
        await contexte.close();
        await rm(dossier, { recursive: true, force: true });
      },
    };
  } catch (e) {
    await rm(dossier, { recursive: true, force: true });
    throw e;
  }
}

/** A browser without a kept profile, for pages that open their own contexts. */
export function lancerNavigateur() {
  return chromium.launch({ executablePath: EXECUTABLE, headless: true, args: ARGUMENTS });
}

/**
 * Init script: notes when a page's MediaRecorder really starts recording
 * (after the microphone was granted), until it is stopped, for
 * `attendreEnregistrement`.
 */
export function suivreEnregistreur() {
  const { start, stop } = MediaRecorder.prototype;
  MediaRecorder.prototype.start = function (...args) {
    this.addEventListener('start', () => (window.__enregistrementDebut = performance.now()), { once: true });
    return start.apply(this, args);
  };
  MediaRecorder.prototype.stop = function (...args) {
    window.__enregistrementDebut = undefined;
    return stop.apply(this, args);
  };
}

/**
 * Waits until the page's recorder has been recording for `duree` ms of its
 * own clock: a click counted from, on a loaded machine, could come before the
 * microphone was even granted and leave nothing recorded.
 */
export async function attendreEnregistrement(page, duree = 1000) {
  await page.waitForFunction(
    (d) => window.__enregistrementDebut !== undefined && performance.now() - window.__enregistrementDebut >= d,
    duree,
    { timeout: 30_000 },
  );
}
