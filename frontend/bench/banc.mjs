// Shared setup of the interface benchmarks: the bench build (first frame
// marked, stores exposed), served on loopback, in headless Chromium.
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { servir } from '../e2e/serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const RACINE = resolve(ICI, '..');
const SORTIE = join(RACINE, 'bench-dist');
const CHROMIUM = process.env.CALVORIN_CHROMIUM ?? '/usr/bin/chromium';

export const mediane = (v) => {
  const t = [...v].sort((a, b) => a - b);
  return t.length % 2 ? t[(t.length - 1) / 2] : (t[t.length / 2 - 1] + t[t.length / 2]) / 2;
};
export const ms = (n) => n.toFixed(1) + ' ms';

/** Builds, serves and opens the browser; `fermer` undoes all three. */
export async function ouvrirBanc() {
  execFileSync(join(RACINE, 'node_modules', '.bin', 'vite'), ['build', '--mode', 'bench', '--outDir', SORTIE, '--logLevel', 'warn'], {
    cwd: RACINE,
    stdio: 'inherit',
  });
  const serveur = await servir(SORTIE);
  const profil = await mkdtemp(join(tmpdir(), 'calvorin-bench-'));
  const contexte = await chromium.launchPersistentContext(profil, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-gpu'],
    viewport: { width: 1380, height: 880 },
    locale: 'fr-FR',
    timezoneId: 'Europe/Paris',
  });
  return {
    serveur,
    contexte,
    fermer: async () => {
      await contexte.close();
      await serveur.fermer();
      await rm(profil, { recursive: true, force: true });
    },
  };
}
