// Start-up benchmark in headless Chromium with a large stored data set:
// navigation to first render, one store write, stored size.
//   npm run bench            (CALVORIN_BENCH_RUNS to change the number of runs)
import { jeuDeDonnees } from './fixtures.mjs';
import { mediane, ms, ouvrirBanc } from './banc.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 7);
const LIMITE_ORIGINE = 5_180_000;

const { serveur, contexte, fermer } = await ouvrirBanc();

try {
  const donnees = jeuDeDonnees();
  const page = await contexte.newPage();
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, v);
  }, donnees);

  const premiers = [];
  for (let i = 0; i < PASSES + 1; i++) {
    await page.reload();
    await page.waitForFunction(() => performance.getEntriesByName('calvorin:premier-rendu').length > 0 && document.querySelector('aside'));
    const t = await page.evaluate(() => performance.getEntriesByName('calvorin:premier-rendu')[0].startTime);
    if (i > 0) premiers.push(t); // the first load warms the caches
  }

  const ecritures = await page.evaluate(() => {
    const { useInvoicesStore } = window.__calvorinStores;
    const items = useInvoicesStore.getState().items;
    const temps = [];
    for (let i = 0; i < 30; i++) {
      const cible = items[(i * 37) % items.length].id;
      const debut = performance.now();
      useInvoicesStore.getState().update(cible, { notes: 'Relance ' + i });
      temps.push(performance.now() - debut);
    }
    return temps;
  });

  // Where a write's time goes: the text of the list, then the storage call.
  const phases = await page.evaluate(() => {
    const items = window.__calvorinStores.useInvoicesStore.getState().items;
    const texte = [];
    const ecrire = [];
    for (let i = 0; i < 10; i++) {
      let t = performance.now();
      const json = JSON.stringify(items);
      texte.push(performance.now() - t);
      t = performance.now();
      localStorage.setItem('calvorin.local_invoices', json);
      ecrire.push(performance.now() - t);
    }
    return { texte, ecrire };
  });

  const taille = await page.evaluate(() => {
    let total = 0;
    const parCle = {};
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      const n = k.length + localStorage.getItem(k).length;
      parCle[k] = n;
      total += n;
    }
    return { total, parCle };
  });

  const factures = taille.parCle['calvorin.local_invoices'];
  const parFacture = factures / 2000;
  console.log(`Premier rendu (navigation → première image), médiane de ${PASSES} : ${ms(mediane(premiers))} (min ${ms(Math.min(...premiers))}, max ${ms(Math.max(...premiers))})`);
  console.log(`Une écriture du store des factures (2 000 factures), médiane de 30 : ${ms(mediane(ecritures))} (max ${ms(Math.max(...ecritures))})`);
  console.log(`  dont JSON.stringify ${ms(mediane(phases.texte))}, localStorage.setItem ${ms(mediane(phases.ecrire))} (médianes de 10)`);
  console.log(`Taille stockée : ${taille.total.toLocaleString('fr-FR')} caractères, ${(taille.total / LIMITE_ORIGINE * 100).toFixed(1)} % de ${LIMITE_ORIGINE.toLocaleString('fr-FR')}`);
  for (const [k, n] of Object.entries(taille.parCle).sort((a, b) => b[1] - a[1])) console.log(`  ${k} : ${n.toLocaleString('fr-FR')}`);
  console.log(`Par facture : ${Math.round(parFacture)} caractères ; la place entière tiendrait environ ${Math.floor(LIMITE_ORIGINE / parFacture).toLocaleString('fr-FR')} factures seules`);
  const horsFactures = taille.total - factures;
  const reste = LIMITE_ORIGINE - taille.total;
  console.log(`Reste ${reste.toLocaleString('fr-FR')} caractères, soit environ ${Math.floor(reste / parFacture).toLocaleString('fr-FR')} factures de plus à ce rythme (le reste du jeu occupe ${horsFactures.toLocaleString('fr-FR')})`);
  await page.close();
} finally {
  await fermer();
}
