// First render of two bench builds of the interface (say main and a branch),
// their loads alternated in one browser so that the machine's load weighs on
// both alike; with a profile and no records, then with the large data set.
//   node bench/premier-rendu.mjs DOSSIER_A DOSSIER_B     (CALVORIN_BENCH_RUNS, 31 by default)
// Each folder is a build made by `vite build --mode bench --outDir DOSSIER`.
import { resolve } from 'node:path';
import { ouvrirContexte } from '../e2e/chromium.mjs';
import { servir } from '../e2e/serveur.mjs';
import { jeuDeDonnees } from './fixtures.mjs';
import { mediane, resume } from './banc.mjs';

const dossiers = process.argv.slice(2, 4).map((d) => resolve(d));
if (dossiers.length !== 2) {
  console.error('usage : node bench/premier-rendu.mjs DOSSIER_A DOSSIER_B');
  process.exit(2);
}
const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 31);

const serveurs = await Promise.all(dossiers.map((d) => servir(d)));
const { contexte, fermer } = await ouvrirContexte('calvorin-premier-rendu-');
try {
  const complet = jeuDeDonnees();
  const profilSeul = { 'calvorin.profiles': complet['calvorin.profiles'], 'calvorin.onboarded': complet['calvorin.onboarded'] };
  for (const [titre, donnees] of [['profil sans enregistrement', profilSeul], ['gros jeu de données', complet]]) {
    // Each build has its own origin, so its own storage.
    const pages = [];
    for (const s of serveurs) {
      const page = await contexte.newPage();
      await page.goto(s.base + 'index.html');
      await page.evaluate((v) => {
        localStorage.clear();
        for (const [k, t] of Object.entries(v)) localStorage.setItem(k, t);
      }, donnees);
      pages.push(page);
    }
    const temps = [[], []];
    for (let i = 0; i < PASSES + 1; i++) {
      for (const [n, page] of pages.entries()) {
        await page.reload();
        await page.waitForFunction(() => performance.getEntriesByName('calvorin:premier-rendu').length > 0 && document.querySelector('aside'));
        const t = await page.evaluate(() => performance.getEntriesByName('calvorin:premier-rendu')[0].startTime);
        if (i > 0) temps[n].push(t); // the first load warms the caches
      }
    }
    console.log(`Premier rendu (navigation → première image), ${titre}, médianes de ${PASSES} :`);
    for (const [n, d] of dossiers.entries()) console.log(`  ${d} : ${resume(temps[n])}`);
    const ecarts = temps[0].map((t, i) => temps[1][i] - t);
    console.log(`  écart B − A, médiane des paires : ${mediane(ecarts).toFixed(1)} ms`);
    for (const p of pages) await p.close();
  }
} finally {
  await fermer();
  for (const s of serveurs) await s.fermer();
}
