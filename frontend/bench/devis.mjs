// Quote screens in headless Chromium over the large data set with 1,000
// quotes: first render of the "/devis" list, and one keystroke in the editor
// (draft written, live preview redrawn).
//   npm run bench:devis      (CALVORIN_BENCH_RUNS to change the number of runs)
import { jeuDeDonnees } from './fixtures.mjs';
import { ouvrirBanc, pageAvecDonnees, resume } from './banc.mjs';
import { allerA, premiereImageListe } from './scenarios.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 15);

const { serveur, contexte, fermer } = await ouvrirBanc();

try {
  const page = await pageAvecDonnees(contexte, serveur, jeuDeDonnees({ devis: 1000 }));

  // From the route change to the first frame holding the list's rows.
  const liste = [];
  for (let i = 0; i < PASSES + 1; i++) {
    await page.evaluate(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
    const t = await page.evaluate(premiereImageListe, { route: '#/devis', ligne: 'tr[data-devis]' });
    if (i > 0) liste.push(t);
  }

  // One typed character: the input event's own work (state, draft write),
  // then the preview's page redrawn with it.
  await page.evaluate(() => { location.hash = '#/devis/nouveau'; });
  await page.locator('[data-ecran="editeur-devis"]').waitFor();
  await page.locator('[data-apercu-direct] > div').waitFor();
  const frappes = await page.evaluate(async (n) => {
    const champ = document.querySelector('[data-bloc-client] input');
    const feuille = document.querySelector('[data-apercu-direct] > div');
    const regler = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const sortie = { saisie: [], apercu: [] };
    let texte = 'Société Lyon';
    for (let i = 0; i < n; i++) {
      texte += String.fromCharCode(97 + (i % 26));
      const attendu = texte;
      const redessine = new Promise((fin) => {
        const obs = new MutationObserver(() => {
          if ((feuille.shadowRoot?.textContent ?? '').includes(attendu)) {
            obs.disconnect();
            fin(performance.now());
          }
        });
        obs.observe(feuille.shadowRoot ?? feuille, { childList: true, subtree: true, characterData: true });
      });
      const debut = performance.now();
      regler.call(champ, texte);
      champ.dispatchEvent(new Event('input', { bubbles: true }));
      sortie.saisie.push(performance.now() - debut);
      sortie.apercu.push((await redessine) - debut);
      await new Promise((r) => setTimeout(r, 30));
    }
    return sortie;
  }, PASSES * 2);

  console.log(`Liste des devis (1 000 devis), changement de route → première image avec les lignes, médiane de ${PASSES} : ${resume(liste)}`);
  console.log(`Une frappe dans l'éditeur, médiane de ${PASSES * 2} : ${resume(frappes.apercu)} jusqu'à l'aperçu redessiné`);
  console.log(`  dont l'événement de saisie (état et brouillon écrit) : ${resume(frappes.saisie)}`);
  await page.close();
} finally {
  await fermer();
}
