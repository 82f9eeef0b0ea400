// Expenses screen and revenue hub in the real program (the built `calvorin`
// under Xvfb, driven by WebKitWebDriver) over the large data set, its
// expenses in the screen's own shape: first image of "/depenses" and
// "/revenus", one search keystroke on "/depenses", the year's cash receipts
// and franchise tracking, and each CSV export from the click to the file
// written in the download folder.
//   npm run bench:hub   (after ./scripts/build.sh)
//   CALVORIN_BENCH_RUNS (10), CALVORIN_EXE (build/calvorin)
import { jeuDeDonnees } from './fixtures.mjs';
import { resume } from './banc.mjs';
import { allerA, frappesRecherche, premiereImageListe } from './scenarios.mjs';
import { ouvrirProgramme, planter } from './programme.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 10);

/** The year's cash receipts and franchise tracking of the current profile, timed in the page. */
function recettesEtSeuils(annee) {
  const s = window.__calvorinStores;
  const hub = window.__calvorinHub;
  const profil = s.useProfilesStore.getState().current;
  const factures = s.useInvoicesStore.getState().items;
  const revenus = s.useRevenueStore.getState().items;
  const activites = s.useActivitiesStore.getState().items;
  const debut = performance.now();
  const recus = hub.cashReceipts(profil, factures, revenus, activites, `${annee}-01-01`, `${annee}-12-31`);
  const suivi = hub.franchiseTracking(profil, factures, revenus, activites, annee, { global: 93500, services: 41250 });
  const duree = performance.now() - debut;
  if (!(recus.length > 0) || !suivi.caN) throw new Error('aucune recette calculée');
  return duree;
}

/** Clicks the page button `libelle` and waits for the downloads list to hold the written file (its full path). */
function exporter({ libelle, prefixe }) {
  const s = window.__calvorinStores.useDownloadsStore;
  const avant = s.getState().items[0]?.id;
  const bouton = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === libelle);
  if (!bouton) throw new Error('pas de bouton ' + libelle);
  const debut = performance.now();
  bouton.click();
  return new Promise((fin, echec) => {
    const attendre = () => {
      const d = s.getState().items[0];
      if (d && d.id !== avant && d.filename.startsWith(prefixe)) {
        if (!d.full_path) echec(new Error(d.filename + ' non écrit dans le dossier de téléchargement'));
        else fin(performance.now() - debut);
      } else if (performance.now() - debut > 60000) echec(new Error('pas de fichier ' + prefixe));
      else setTimeout(attendre, 1);
    };
    attendre();
  });
}

async function premieresImages(programme, route, ligne) {
  const v = [];
  for (let i = 0; i < PASSES + 1; i++) {
    await programme.evaluer(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
    const t = await programme.evaluer(premiereImageListe, { route, ligne });
    if (i > 0) v.push(t); // the first pass warms the caches
  }
  return v;
}

const programme = await ouvrirProgramme();
try {
  await planter(programme, jeuDeDonnees({ depensesEcran: true }));
  const annee = await programme.executer('return new Date().getFullYear();');
  console.log('Programme réel, jeu de données : 2 000 factures, 500 clients, 5 000 recettes, 1 000 dépenses (forme de l\'écran)');

  const depenses = await premieresImages(programme, '#/depenses', 'tr[data-depense]');
  console.log(`« /depenses », changement de route → première image avec les lignes, médiane de ${PASSES} : ${resume(depenses)}`);
  await programme.evaluer(allerA, { route: '#/depenses', selecteur: 'tr[data-depense]' });
  await programme.executer("Array.from(document.querySelectorAll('[role=tab]')).find((b) => b.textContent === 'Tout').click(); return true;");
  const frappes = await programme.evaluer(frappesRecherche, PASSES * 2);
  console.log(`Une frappe dans la recherche des dépenses (toutes périodes) → image suivante, médiane de ${PASSES * 2} : ${resume(frappes)}`);

  const revenus = await premieresImages(programme, '#/revenus', 'tr[data-revenu]');
  console.log(`« /revenus », changement de route → première image avec les mouvements, médiane de ${PASSES} : ${resume(revenus)}`);

  const calculs = [];
  for (let i = 0; i < PASSES + 1; i++) {
    const t = await programme.evaluer(recettesEtSeuils, annee);
    if (i > 0) calculs.push(t);
  }
  console.log(`cashReceipts + franchiseTracking de ${annee}, médiane de ${PASSES} : ${resume(calculs)}`);

  const mesurer = async (route, selecteur, libelle, prefixe, onglet) => {
    await programme.evaluer(allerA, { route, selecteur });
    if (onglet) await programme.executer("Array.from(document.querySelectorAll('[role=tab]')).find((b) => b.textContent === arguments[0]).click(); return true;", [onglet]);
    const v = [];
    for (let i = 0; i < Math.max(3, Math.round(PASSES / 2)); i++) v.push(await programme.evaluer(exporter, { libelle, prefixe }));
    return v;
  };
  await programme.evaluer(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
  const csvDepenses = await mesurer('#/depenses', 'tr[data-depense]', 'Exporter', 'calvorin-depenses-', 'Tout');
  console.log(`Export CSV des 1 000 dépenses (toutes périodes), clic → fichier écrit : ${resume(csvDepenses)}`);
  const csvRevenus = await mesurer('#/revenus', 'tr[data-revenu]', 'Exporter CSV', 'calvorin-revenus-');
  console.log(`Export CSV des 5 000 revenus, clic → fichier écrit : ${resume(csvRevenus)}`);
  const livre = await mesurer('#/revenus', 'tr[data-revenu]', 'Livre des recettes', 'livre-recettes-');
  console.log(`Livre des recettes de l'année, clic → fichier écrit : ${resume(livre)}`);
} finally {
  await programme.fermer();
}
