// The home screen in headless Chromium over the large data set with 1,000
// quotes: its first render (figures computed and drawn) and a tab switch,
// and one keystroke in the Ctrl+K palette until its list is drawn again, as
// main-thread time (the tasks Chromium ran, layout and paint included).
//   npm run bench:tableau      (CALVORIN_BENCH_RUNS to change the number of runs)
import { jeuDeDonnees } from './fixtures.mjs';
import { ouvrirBanc, pageAvecDonnees, resume } from './banc.mjs';
import { allerA } from './scenarios.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 15);

const { serveur, contexte, fermer } = await ouvrirBanc();

try {
  const page = await pageAvecDonnees(contexte, serveur, jeuDeDonnees({ devis: 1000 }));
  const cdp = await contexte.newCDPSession(page);
  await cdp.send('Performance.enable');
  // Time the page's main thread spent running tasks, in ms.
  const tachesMs = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value * 1000;

  /** Main-thread time of `etape` (run in the page, resolving at the frame after its change). */
  async function mesurer(etape, arg) {
    const avant = await tachesMs();
    const mur = await page.evaluate(etape, arg);
    return { fil: (await tachesMs()) - avant, mur };
  }

  // From leaving another screen to the frame after the dashboard is drawn.
  const rendu = [];
  for (let i = 0; i < PASSES + 1; i++) {
    await page.evaluate(allerA, { route: '#/aide', selecteur: 'h1.g-h1' });
    await page.waitForTimeout(50);
    const m = await mesurer(() => new Promise((fin) => {
      const debut = performance.now();
      location.hash = '#/';
      const attendre = () => {
        if (document.querySelector('[data-bloc="prochaine-declaration"], [data-bloc="cotisations-sociales"]')) requestAnimationFrame(() => fin(performance.now() - debut));
        else requestAnimationFrame(attendre);
      };
      attendre();
    }));
    if (i > 0) rendu.push(m);
  }

  // A click on the next tab, to the frame after.
  const onglets = [];
  for (let i = 0; i < PASSES * 2 + 1; i++) {
    const nom = ['Mois', 'Année', 'Trimestre'][i % 3];
    await page.waitForTimeout(30);
    const m = await mesurer((n) => new Promise((fin) => {
      const bouton = Array.from(document.querySelectorAll('.g-tab')).find((b) => b.textContent === n);
      const debut = performance.now();
      bouton.click();
      requestAnimationFrame(() => fin(performance.now() - debut));
    }), nom);
    if (i > 0) onglets.push(m);
  }

  // One character typed in the palette, to the frame that shows the new list.
  await page.keyboard.press('Control+k');
  await page.waitForFunction(() => document.activeElement?.placeholder?.startsWith('Rechercher un client'));
  // The same two frames with nothing typed: what the measure itself costs.
  const vide = [];
  for (let i = 0; i < PASSES; i++) {
    await page.waitForTimeout(20);
    vide.push(await mesurer(() => new Promise((fin) => {
      const debut = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => fin(performance.now() - debut)));
    })));
  }
  // Typed one character at a time, then taken back one at a time.
  const mot = 'société lyon 4';
  const textes = [...Array.from(mot, (_, i) => mot.slice(0, i + 1)), ...Array.from(mot, (_, i) => mot.slice(0, mot.length - 1 - i))];
  const frappes = [];
  for (let i = 0; i < PASSES * 4; i++) {
    await page.waitForTimeout(20);
    frappes.push(await mesurer((t) => new Promise((fin) => {
      const champ = document.activeElement;
      const debut = performance.now();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(champ, t);
      champ.dispatchEvent(new Event('input', { bubbles: true }));
      // The frame that draws the new list, then the one after it.
      requestAnimationFrame(() => requestAnimationFrame(() => fin(performance.now() - debut)));
    }), textes[i % textes.length]));
  }

  console.log(`Tableau de bord (gros jeu de données, 1 000 devis), premier rendu jusqu'à l'image suivante, médiane de ${PASSES} :`);
  console.log(`  temps du fil principal ${resume(rendu.map((m) => m.fil))} · durée ${resume(rendu.map((m) => m.mur))}`);
  console.log(`Changement d'onglet, médiane de ${PASSES * 2} : fil principal ${resume(onglets.map((m) => m.fil))} · durée ${resume(onglets.map((m) => m.mur))}`);
  console.log(`Une frappe dans la palette jusqu'à la liste redessinée, médiane de ${PASSES * 4} : fil principal ${resume(frappes.map((m) => m.fil))} · durée jusqu'à l'image d'après ${resume(frappes.map((m) => m.mur))}`);
  console.log(`  à vide (deux images sans frappe) : fil principal ${resume(vide.map((m) => m.fil))}`);
  await page.close();
} finally {
  await fermer();
}
