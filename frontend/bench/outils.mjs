// CSV reader, typing correction and help centre in headless Chromium over the
// large data set:
//   - the invoices export of the large set (2,000 invoices) and a 100,000-row
//     file made from it: click to first rows drawn (read, decode, parse, draw);
//     one filter keystroke and one sort, each to the next frame; rows in the page;
//   - one key typed in the quote editor's subject, with and without the typing
//     correction, to the next frame;
//   - "/aide": route change to the first frame with its page.
//   npm run bench:outils      (CALVORIN_BENCH_RUNS to change the number of runs)
// Run through vite-node, which builds the export with the interface's own code.
import { jeuDeDonnees } from './fixtures.mjs';
import { ouvrirBanc, resume } from './banc.mjs';
import { allerA } from './scenarios.mjs';
import { csvFactures } from '../src/factures/liste.ts';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 11);
const donnees = jeuDeDonnees();
const factures = JSON.parse(donnees['calvorin.local_invoices']);
const [profil] = JSON.parse(donnees['calvorin.profiles']).all;
const exportFactures = csvFactures(factures, profil);
const nbLignes = exportFactures.split(/\r?\n/).filter((l) => l !== '').length - 1;

// The 100,000-row file is made in the page from the export, once.
function pont(texte) {
  const fichier = (nom) => {
    window.__octetsCsv ??= {};
    if (!window.__octetsCsv[nom]) {
      let t = texte;
      if (nom === 'grand') {
        const [tete, ...lignes] = texte.replace(/^\uFEFF/, '').split(/\r?\n/).filter((l) => l !== '');
        const grand = [tete];
        for (let i = 0; grand.length <= 100_000; i++) grand.push(lignes[i % lignes.length]);
        t = grand.join('\r\n');
      }
      window.__octetsCsv[nom] = Array.from(new TextEncoder().encode(t));
    }
    return window.__octetsCsv[nom];
  };
  window.__CALVORIN__ = {
    invoke: async (cmd) => {
      if (cmd === 'plugin:dialog|open') return '/bench/export.csv';
      if (cmd === 'read_file') return fichier(window.__fichierCsv);
      if (cmd === 'settings_get') return null;
      if (cmd === 'journal_write' || cmd === 'close_splash') return null;
      throw `Commande inconnue : ${cmd}`;
    },
    listen: () => () => {},
  };
}

/** From the click on "Ouvrir un fichier CSV" to the first frame with the rows (drawn with its notice). */
function ouvrirCsv(nom) {
  return new Promise((fin) => {
    window.__fichierCsv = nom;
    const avant = document.body.innerText.split('chargées.').length;
    const bouton = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Ouvrir un fichier CSV');
    const debut = performance.now();
    bouton.click();
    const attendre = () =>
      document.querySelector('[data-ligne-csv]') && document.body.innerText.split('chargées.').length > avant
        ? requestAnimationFrame(() => fin(performance.now() - debut))
        : requestAnimationFrame(attendre);
    attendre();
  });
}

async function frappesFiltre(n) {
  const champ = document.querySelector('input[placeholder="Filtrer les lignes…"]');
  const regler = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const sortie = [];
  for (let i = 0; i < n; i++) {
    const debut = performance.now();
    regler.call(champ, i % 2 === 0 ? 'lyon' : '');
    champ.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => requestAnimationFrame(() => r()));
    sortie.push(performance.now() - debut);
  }
  return sortie;
}

async function tris(n) {
  const sortie = [];
  for (let i = 0; i < n; i++) {
    const entete = [...document.querySelectorAll('.csv-wrap thead th')][1 + (i % 4)];
    const debut = performance.now();
    entete.click();
    await new Promise((r) => requestAnimationFrame(() => r()));
    sortie.push(performance.now() - debut);
  }
  return sortie;
}

function lignesDansLaPage() {
  const conteneur = document.querySelector('.csv-wrap');
  conteneur.scrollTop = conteneur.scrollHeight / 2;
  conteneur.dispatchEvent(new Event('scroll'));
  return new Promise((fin) =>
    requestAnimationFrame(() => requestAnimationFrame(() => fin({ lignes: document.querySelectorAll('[data-ligne-csv]').length, visibles: Math.ceil(((conteneur.scrollTop % 31) + conteneur.clientHeight) / 31) }))),
  );
}

/** Keys into the focused field as the browser would send them, each to the next frame. */
async function touches(n) {
  const champ = document.querySelector('input[placeholder^="Ex. Prestation"]');
  champ.focus();
  const regler = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const sortie = [];
  const evenements = [];
  const mot = 'tres ';
  for (let i = 0; i < n; i++) {
    const c = mot[i % mot.length];
    const debut = performance.now();
    regler.call(champ, champ.value + c);
    champ.setSelectionRange(champ.value.length, champ.value.length);
    champ.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: c }));
    evenements.push(performance.now() - debut);
    await new Promise((r) => requestAnimationFrame(() => r()));
    sortie.push(performance.now() - debut);
  }
  return { sortie, evenements };
}

function premiereImageAide() {
  return new Promise((fin) => {
    const debut = performance.now();
    location.hash = '#/aide';
    const attendre = () => (document.querySelector('[data-page-aide]') ? requestAnimationFrame(() => fin(performance.now() - debut)) : requestAnimationFrame(attendre));
    attendre();
  });
}

const { serveur, contexte, fermer } = await ouvrirBanc();
try {
  const page = await contexte.newPage();
  await page.addInitScript(pont, exportFactures);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((v) => {
    localStorage.clear();
    for (const [k, t] of Object.entries(v)) localStorage.setItem(k, t);
  }, donnees);
  await page.goto(serveur.base + 'index.html?bench#/');
  await page.reload();
  await page.locator('aside').waitFor();

  await page.evaluate(allerA, { route: '#/csv', selecteur: '.g-page-head' });
  await page.getByRole('button', { name: 'Ouvrir un fichier CSV' }).waitFor();
  const petit = [];
  const grandes = [];
  for (let i = 0; i < PASSES; i++) petit.push(await page.evaluate(ouvrirCsv, 'petit'));
  for (let i = 0; i < Math.max(3, Math.ceil(PASSES / 2)); i++) grandes.push(await page.evaluate(ouvrirCsv, 'grand'));
  const filtre = await page.evaluate(frappesFiltre, PASSES * 2);
  await page.getByPlaceholder('Filtrer les lignes…').fill('');
  const tri = await page.evaluate(tris, PASSES);
  const { lignes: dansLaPage, visibles } = await page.evaluate(lignesDansLaPage);

  await page.evaluate(allerA, { route: '#/devis/nouveau', selecteur: 'input[placeholder^="Ex. Prestation"]' });
  const avec = await page.evaluate(touches, PASSES * 10);
  await page.evaluate(() => localStorage.setItem('calvorin.orthographe', JSON.stringify({ frappe: false, pastille: true })));
  await page.reload();
  await page.evaluate(allerA, { route: '#/devis/nouveau', selecteur: 'input[placeholder^="Ex. Prestation"]' });
  const sans = await page.evaluate(touches, PASSES * 10);

  const aide = [];
  for (let i = 0; i < PASSES; i++) {
    await page.evaluate(allerA, { route: '#/', selecteur: 'aside' });
    aide.push(await page.evaluate(premiereImageAide));
  }

  console.log(`CSV, export des factures (${nbLignes} lignes), clic → premières lignes, médiane de ${PASSES} : ${resume(petit)}`);
  console.log(`CSV, 100 000 lignes, clic → premières lignes, médiane de ${grandes.length} : ${resume(grandes)}`);
  console.log(`CSV 100 000 lignes, une frappe du filtre → image suivante, médiane de ${PASSES * 2} : ${resume(filtre)}`);
  console.log(`CSV 100 000 lignes, un tri → image suivante, médiane de ${PASSES} : ${resume(tri)}`);
  console.log(`CSV 100 000 lignes, lignes dans la page : ${dansLaPage} (au plus ${visibles} lignes visibles, même partiellement, + 24 = ${visibles + 24})`);
  console.log(`Éditeur de devis, une touche avec correction → image suivante, médiane de ${PASSES * 10} : ${resume(avec.sortie)}`);
  console.log(`Éditeur de devis, une touche sans correction → image suivante, médiane de ${PASSES * 10} : ${resume(sans.sortie)}`);
  console.log(`Éditeur de devis, traitement de l'événement (écouteurs et rendu de l'écran compris), avec : ${resume(avec.evenements)} ; sans : ${resume(sans.evenements)}`);
  console.log(`"/aide", changement de route → première image, médiane de ${PASSES} : ${resume(aide)}`);
  await page.close();
} finally {
  await fermer();
}
