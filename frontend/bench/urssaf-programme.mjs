// Contribution and income-tax screens in the real program (the built
// `calvorin` under Xvfb, driven by WebKitWebDriver) over the large data set,
// every date moved into the current year: first image of "/urssaf" and
// "/impots" for the micro profile, then with the profile switched to a real
// regime (both screens then compute the annual statement), and the redraw
// after "Période suivante".
//   npm run bench:urssaf-programme   (after ./scripts/build.sh)
//   CALVORIN_BENCH_RUNS (10), CALVORIN_EXE (build/calvorin)
import { jeuDeDonnees } from './fixtures.mjs';
import { resume } from './banc.mjs';
import { allerA, premiereImageListe } from './scenarios.mjs';
import { ouvrirProgramme, planter } from './programme.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 10);

/** Clicks "Période suivante" and waits for the frame showing another period. */
function periodeSuivante() {
  return new Promise((fin) => {
    const avant = document.querySelector('[data-periode]').textContent;
    const debut = performance.now();
    document.querySelector('button[aria-label="Période suivante"]').click();
    const attendre = () => {
      if (document.querySelector('[data-periode]').textContent !== avant) requestAnimationFrame(() => fin(performance.now() - debut));
      else requestAnimationFrame(attendre);
    };
    attendre();
  });
}

const annee = new Date().getFullYear();
const dansLAnnee = (t) => (typeof t === 'string' && /^\d{4}/.test(t) ? annee + t.slice(4) : t);
const deplacer = (jeu) => {
  jeu['calvorin.local_invoices'] = JSON.stringify(JSON.parse(jeu['calvorin.local_invoices']).map((f) => ({ ...f, issued_at: dansLAnnee(f.issued_at), paid_at: dansLAnnee(f.paid_at) })));
  jeu['calvorin.local_revenue'] = JSON.stringify(JSON.parse(jeu['calvorin.local_revenue']).map((r) => ({ ...r, month: dansLAnnee(r.month) })));
  jeu['calvorin.expenses'] = JSON.stringify(JSON.parse(jeu['calvorin.expenses']).map((d) => ({ ...d, date: dansLAnnee(d.date) })));
  return jeu;
};

const programme = await ouvrirProgramme();
try {
  const premieres = async (route, ligne) => {
    const v = [];
    for (let i = 0; i < PASSES + 1; i++) {
      await programme.evaluer(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
      const t = await programme.evaluer(premiereImageListe, { route, ligne });
      if (i > 0) v.push(t); // the first pass warms the caches
    }
    return v;
  };
  await planter(programme, deplacer(jeuDeDonnees({})));
  console.log(`Programme réel, micro-entrepreneur, tout en ${annee} : 2 000 factures, 500 clients, 5 000 recettes, 1 000 dépenses`);
  console.log(`« /urssaf » (déclaration), changement de route → première image, médiane de ${PASSES} : ${resume(await premieres('#/urssaf', '[data-periode]'))} (objectif 200 ms)`);
  console.log(`« /impots » (2042-C-PRO), changement de route → première image, médiane de ${PASSES} : ${resume(await premieres('#/impots', '[data-ecran="impots"] ~ div .g-card'))} (objectif 200 ms)`);
  await programme.evaluer(allerA, { route: '#/urssaf', selecteur: '[data-periode]' });
  const suivantes = [];
  for (let i = 0; i < PASSES + 1; i++) {
    const t = await programme.evaluer(periodeSuivante);
    if (i > 0) suivantes.push(t);
  }
  console.log(`« Période suivante » → période redessinée, médiane de ${PASSES} : ${resume(suivantes)} (objectif 50 ms)`);

  await planter(programme, deplacer(jeuDeDonnees({ reelTva: true })));
  console.log('Le même jeu, profil au réel :');
  console.log(`« /urssaf » (cotisations TNS), changement de route → première image, médiane de ${PASSES} : ${resume(await premieres('#/urssaf', '[data-estimation]'))} (objectif 200 ms)`);
  console.log(`« /impots » (régime réel), changement de route → première image, médiane de ${PASSES} : ${resume(await premieres('#/impots', '[data-calcul]'))} (objectif 200 ms)`);
} finally {
  await programme.fermer();
}
