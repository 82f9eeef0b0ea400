// Shared setup of the interface benchmarks: the bench build (first frame
// marked, stores exposed), served on loopback, in headless Chromium.
import { execFileSync } from 'node:child_process';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from '../e2e/chromium.mjs';
import { servir } from '../e2e/serveur.mjs';
import { mediane } from './statistiques.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const RACINE = resolve(ICI, '..');
const SORTIE = join(RACINE, 'bench-dist');

export { mediane };
export const ms = (n) => n.toFixed(1) + ' ms';
export const resume = (v) => `${ms(mediane(v))} (min ${ms(Math.min(...v))}, max ${ms(Math.max(...v))})`;

/** A page of the bench build started over `valeurs` as its whole local storage. */
export async function pageAvecDonnees(contexte, serveur, valeurs) {
  const page = await contexte.newPage();
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((v) => {
    localStorage.clear();
    for (const [k, t] of Object.entries(v)) localStorage.setItem(k, t);
  }, valeurs);
  await page.goto(serveur.base + 'index.html?bench#/');
  await page.locator('aside').waitFor();
  return page;
}

/** Builds, serves and opens the browser; `fermer` undoes all three. */
export async function ouvrirBanc() {
  execFileSync(join(RACINE, 'node_modules', '.bin', 'vite'), ['build', '--mode', 'bench', '--outDir', SORTIE, '--logLevel', 'warn'], {
    cwd: RACINE,
    stdio: 'inherit',
  });
  const serveur = await servir(SORTIE);
  const { contexte, fermer } = await ouvrirContexte('calvorin-bench-');
  return {
    serveur,
    contexte,
    fermer: async () => {
      await fermer();
      await serveur.fermer();
    },
  };
}
