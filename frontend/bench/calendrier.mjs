// The calendar in the real program (the built `calvorin` under Xvfb, driven
// by WebKitWebDriver) over the large data set with 1,000 quotes and 200
// personal events: first image of "/calendrier", then "Mois suivant" inside
// the range of years and when it moves the range.
//   npm run bench:calendrier   (after ./scripts/build.sh)
//   CALVORIN_BENCH_RUNS (10), CALVORIN_EXE (build/calvorin)
import { jeuDeDonnees } from './fixtures.mjs';
import { resume } from './banc.mjs';
import { allerA, premiereImageListe } from './scenarios.mjs';
import { ouvrirProgramme, planter } from './programme.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 10);

function evenements(annee) {
  return Array.from({ length: 200 }, (_, i) => ({
    id: 'ev-bench' + String(i).padStart(5, '0'),
    profile_id: 'p-bench0001',
    date: `${annee - 1 + Math.floor(i / 100)}-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + ((i * 7) % 28)).padStart(2, '0')}`,
    label: 'Rendez-vous ' + (i + 1),
    ...(i % 3 === 0 ? { notes: 'Préparer les pièces.' } : {}),
    created_at: '2026-01-01T09:00:00.000Z',
  }));
}

/**
 * Clicks a header button of the month card and times it to the next frame
 * with the new title; with `rendu`, up to React's commit instead (seen by
 * a mutation observer, before any frame).
 */
function changerMois({ libelle, rendu = false }) {
  const titre = document.querySelector('[data-titre-mois]');
  const avant = titre.textContent;
  const bouton = document.querySelector(`button[aria-label="${libelle}"]`) ?? Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === libelle);
  let commit;
  const observateur = new MutationObserver(() => {
    if (commit === undefined && document.querySelector('[data-titre-mois]').textContent !== avant) commit = performance.now() - debut;
  });
  observateur.observe(document.querySelector('[data-grille-mois]').closest('section'), { subtree: true, childList: true, characterData: true });
  const debut = performance.now();
  bouton.click();
  return new Promise((fin, echec) => {
    const attendre = () => {
      if (document.querySelector('[data-titre-mois]').textContent !== avant) requestAnimationFrame(() => {
        observateur.disconnect();
        fin(rendu ? commit : performance.now() - debut);
      });
      else if (performance.now() - debut > 10000) echec(new Error('mois inchangé'));
      else requestAnimationFrame(attendre);
    };
    attendre();
  });
}

/** Two frames with nothing changed: what the wait for a frame costs on its own. */
function deuxImages() {
  const debut = performance.now();
  return new Promise((fin) => requestAnimationFrame(() => requestAnimationFrame(() => fin(performance.now() - debut))));
}

const programme = await ouvrirProgramme();
try {
  const annee = await programme.executer('return new Date().getFullYear();');
  const mois = await programme.executer('return new Date().getMonth();');
  await planter(programme, { ...jeuDeDonnees({ devis: 1000 }), 'calvorin.calendar_events': JSON.stringify(evenements(annee)) });
  console.log('Programme réel, jeu de données : 2 000 factures, 500 clients, 5 000 recettes, 1 000 dépenses, 1 000 devis, 200 événements');

  const premieres = [];
  for (let i = 0; i < PASSES + 1; i++) {
    await programme.evaluer(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
    const t = await programme.evaluer(premiereImageListe, { route: '#/calendrier', ligne: '[data-grille-mois] [data-jour]' });
    if (i > 0) premieres.push(t); // the first pass warms the caches
  }
  console.log(`« /calendrier », changement de route → première image, médiane de ${PASSES} : ${resume(premieres)}`);

  // Back to January of this year: the months up to December stay in the range.
  for (let i = 0; i < mois; i++) await programme.evaluer(changerMois, { libelle: 'Mois précédent' });
  const dans = [];
  const dansRendu = [];
  for (let tour = 0; dans.length < PASSES * 2; tour++) {
    for (let i = 0; i < 11; i++) {
      if (i % 2 === 0) dans.push(await programme.evaluer(changerMois, { libelle: 'Mois suivant' }));
      else dansRendu.push(await programme.evaluer(changerMois, { libelle: 'Mois suivant', rendu: true }));
    }
    for (let i = 0; i < 11; i++) await programme.evaluer(changerMois, { libelle: 'Mois précédent' });
  }
  console.log(`« Mois suivant » dans la plage d'années, clic → image suivante, médiane de ${dans.length} : ${resume(dans)}`);
  console.log(`  dont le clic → rendu React appliqué à la page, médiane de ${dansRendu.length} : ${resume(dansRendu)}`);

  // December to January of next year moves the range; « Aujourd'hui » brings it back.
  const plage = [];
  const plageRendu = [];
  for (let i = 0; i < PASSES * 2; i++) {
    await programme.evaluer(allerA, { route: '#/calendrier', selecteur: '[data-grille-mois]' });
    await programme.executer("Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === \"Aujourd'hui\").click(); return true;");
    for (let m = mois; m < 11; m++) await programme.evaluer(changerMois, { libelle: 'Mois suivant' });
    (i % 2 === 0 ? plage : plageRendu).push(await programme.evaluer(changerMois, { libelle: 'Mois suivant', rendu: i % 2 === 1 }));
    await programme.evaluer(changerMois, { libelle: "Aujourd'hui" }).catch(() => undefined);
  }
  const vide = [];
  for (let i = 0; i < PASSES * 2; i++) vide.push(await programme.evaluer(deuxImages));
  console.log(`Repère : deux images de la page sans changement, médiane de ${vide.length} : ${resume(vide)}`);
  console.log(`« Mois suivant » de décembre à janvier (plage d'années déplacée), clic → image suivante, médiane de ${PASSES} : ${resume(plage)}`);
  console.log(`  dont le clic → entrées recalculées et rendu React appliqué à la page, médiane de ${PASSES} : ${resume(plageRendu)}`);
} finally {
  await programme.fermer();
}
