// VAT and annual statement screens in the real program (the built `calvorin`
// under Xvfb, driven by WebKitWebDriver) over the large data set under the
// real VAT regime, every date moved into the current year: first image of
// "/tva" and "/bilan", and each year-end file from the click to the file
// written in the download folder.
//   npm run bench:bilan-programme   (after ./scripts/build.sh)
//   CALVORIN_BENCH_RUNS (10), CALVORIN_EXE (build/calvorin)
import { jeuDeDonnees } from './fixtures.mjs';
import { resume } from './banc.mjs';
import { allerA, premiereImageListe } from './scenarios.mjs';
import { ouvrirProgramme, planter } from './programme.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 10);

/** Clicks the page button `libelle` and waits for the downloads list to hold the written file. */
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

const annee = new Date().getFullYear();
const dansLAnnee = (t) => (typeof t === 'string' && /^\d{4}/.test(t) ? annee + t.slice(4) : t);
const jeu = jeuDeDonnees({ reelTva: true, depensesEcran: true });
const factures = JSON.parse(jeu['calvorin.local_invoices']).map((f, i) => ({
  ...f,
  issued_at: dansLAnnee(f.issued_at),
  paid_at: dansLAnnee(f.paid_at),
  items: f.items.map((l, j) => ({ ...l, tva_rate: [20, 10, 5.5][(i + j) % 3], category: ['prestation', 'marchandise', 'main-oeuvre'][(i + j) % 3] })),
}));
jeu['calvorin.local_invoices'] = JSON.stringify(factures);
jeu['calvorin.local_revenue'] = JSON.stringify(JSON.parse(jeu['calvorin.local_revenue']).map((r) => ({ ...r, month: dansLAnnee(r.month) })));
jeu['calvorin.expenses'] = JSON.stringify(JSON.parse(jeu['calvorin.expenses']).map((d) => ({ ...d, date: dansLAnnee(d.date) })));

const programme = await ouvrirProgramme();
try {
  await planter(programme, jeu);
  console.log(`Programme réel, jeu de données au réel avec TVA, tout en ${annee} : 2 000 factures, 500 clients, 5 000 recettes, 1 000 dépenses`);
  const premieres = async (route, ligne) => {
    const v = [];
    for (let i = 0; i < PASSES + 1; i++) {
      await programme.evaluer(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
      const t = await programme.evaluer(premiereImageListe, { route, ligne });
      if (i > 0) v.push(t); // the first pass warms the caches
    }
    return v;
  };
  console.log(`« /tva », changement de route → première image avec le récapitulatif, médiane de ${PASSES} : ${resume(await premieres('#/tva', '[data-recap]'))} (objectif 200 ms)`);
  console.log(`« /bilan », changement de route → première image avec les registres, médiane de ${PASSES} : ${resume(await premieres('#/bilan', '[data-carte="registres"]'))} (objectif 200 ms)`);

  await programme.evaluer(allerA, { route: '#/bilan', selecteur: '[data-carte="registres"]' });
  for (const [nom, libelle, prefixe] of [
    ['FEC', 'Export FEC (contrôle fiscal)', '123456789FEC'],
    ['Registre des achats', 'Registre des achats (CSV)', 'registre-achats-'],
    ['Livre des recettes', 'Livre des recettes (CSV)', 'livre-recettes-'],
    ['CSV consolidé', 'Exporter le bilan ' + annee, 'calvorin-bilan-'],
  ]) {
    const v = [];
    for (let i = 0; i < Math.max(3, Math.round(PASSES / 2)); i++) v.push(await programme.evaluer(exporter, { libelle, prefixe }));
    console.log(`${nom} de l'année, clic → fichier écrit : ${resume(v)} (objectif 1 s)`);
  }
} finally {
  await programme.fermer();
}
