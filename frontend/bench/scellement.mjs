// Start-up sealing pass over 2,000 stored issued invoices of which 200 have
// no seal: time from the pass's start until it has written, and the longest
// stretch the page's main thread stays busy meanwhile.
//   npm run bench:scellement      (CALVORIN_BENCH_RUNS to change the number of runs)
import { jeuDeDonnees } from './fixtures.mjs';
import { mediane, ms, ouvrirBanc } from './banc.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 3);
const NON_SCELLEES = 200;
const DEPART = 1500;

const { serveur, contexte, fermer } = await ouvrirBanc();

try {
  const donnees = jeuDeDonnees({ nonScellees: NON_SCELLEES });
  const page = await contexte.newPage();
  await page.addInitScript(() => {
    // Writes of the invoice list, the text of large lists, and every task
    // of 50 ms or more (the browser's long tasks).
    const banc = { ecritures: [], textes: [], longues: [] };
    const ecrire = Storage.prototype.setItem;
    Storage.prototype.setItem = function (cle, valeur) {
      const t = performance.now();
      ecrire.call(this, cle, valeur);
      if (cle === 'calvorin.local_invoices') banc.ecritures.push([t, performance.now() - t]);
    };
    const texte = JSON.stringify;
    JSON.stringify = function (...args) {
      const t = performance.now();
      const r = texte.apply(this, args);
      if (typeof r === 'string' && r.length > 1_000_000) banc.textes.push([t, performance.now() - t]);
      return r;
    };
    new PerformanceObserver((liste) => {
      for (const e of liste.getEntries()) banc.longues.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
    window.__banc = banc;
  });
  await page.goto(serveur.base + 'index.html');

  const durees = [];
  const taches = [];
  const ecrituresPasse = [];
  let nbEcritures = 0;
  for (let i = 0; i < PASSES; i++) {
    await page.evaluate(() => localStorage.clear());
    // One key at a time: a single call carrying the whole set is slow to hand over.
    for (const [k, v] of Object.entries(donnees)) await page.evaluate(([k, v]) => localStorage.setItem(k, v), [k, v]);
    await page.reload();
    await page.waitForFunction(
      () => window.__calvorinStores && window.__calvorinStores.useInvoicesStore.getState().items.every((f) => f.empreinte_sha256),
      null,
      { timeout: 300000, polling: 100 },
    );
    const { ecritures, textes, longues } = await page.evaluate(() => window.__banc);
    const fin = Math.max(...ecritures.map(([t, d]) => t + d));
    nbEcritures = ecritures.length;
    durees.push(fin - DEPART);
    // Tasks overlapping the pass, from its timer to the end of its write.
    const pendant = longues.filter(([t, d]) => t + d >= DEPART && t <= fin).map(([, d]) => d);
    taches.push(pendant.length ? Math.max(...pendant) : 0);
    const texte = textes.filter(([t]) => t >= DEPART).map(([, d]) => d);
    ecrituresPasse.push((texte.length ? Math.max(...texte) : 0) + Math.max(...ecritures.map(([, d]) => d)));
  }
  const tache = (n) => (n === 0 ? 'aucune tâche de 50 ms ou plus' : ms(n));
  console.log(`Passe de scellement au démarrage (2 000 factures émises, ${NON_SCELLEES} sans empreinte), ${PASSES} passes, ${nbEcritures} écriture(s) de la liste :`);
  console.log(`  départ (${DEPART} ms après le chargement) → liste écrite : médiane ${ms(mediane(durees))} (max ${ms(Math.max(...durees))})`);
  console.log(`  plus longue tâche du fil principal pendant la passe : médiane ${tache(mediane(taches))} (max ${tache(Math.max(...taches))}) — objectif ≤ 50 ms`);
  console.log(`  dont l'écriture de la liste (JSON.stringify + localStorage.setItem) : médiane ${ms(mediane(ecrituresPasse))}`);
  await page.close();
} finally {
  await fermer();
}
