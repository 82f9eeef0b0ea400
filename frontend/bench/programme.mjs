// The interface benchmarks in the real program (the built `calvorin` under
// Xvfb, driven by WebKitWebDriver over HTTP), with a temporary data folder:
// first image of "/factures" and "/devis", one search keystroke, one payment
// recorded, and the start-up sealing pass. The data set is the whole large
// one (the interface's storage lives in the core's database); given a quota,
// it is cut to as many invoices as fit beside the rest, as a bounded storage
// would hold, unless CALVORIN_BENCH_FACTURES says how many. With 50 employees
// beside the same set: first image of "/salaries", one employee selected, and
// the payslip PDF from the click to the file written.
//   npm run bench:programme   (after ./scripts/build.sh)
//   npm run bench:programme -- --salaries   (the employees part alone)
//   npm run bench:programme -- --dix-ans   (the ten-year set: 20,000 invoices, 5,000 clients,
//     50,000 revenue records, 10,000 expenses, 2,000 quotes; reload to first image, one store
//     write, first image of "/factures", "/devis", "/clients", a search keystroke, first image of
//     the dashboard, "/revenus", "/depenses" and "/tva", one payment recorded)
//   CALVORIN_BENCH_RUNS (10), CALVORIN_BENCH_FACTURES, CALVORIN_BENCH_DEVIS (1000),
//   CALVORIN_BENCH_QUOTA (octets, sans limite), CALVORIN_EXE (build/calvorin)
import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DIX_ANS, jeuDeDonnees } from './fixtures.mjs';
import { mediane, ms, resume } from './banc.mjs';
import { allerA, confirmerPaiement, frappesRecherche, ouvrirPaiement, pdfBulletin, premiereImageListe, selectionSalarie, suivreScellement } from './scenarios.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const EXE = process.env.CALVORIN_EXE ?? resolve(ICI, '..', '..', 'build', 'calvorin');
const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 10);
const PASSES_SCELLEMENT = Math.max(1, Math.round(PASSES / 3));
const DEVIS = Number(process.env.CALVORIN_BENCH_DEVIS ?? 1000);
const QUOTA = Number(process.env.CALVORIN_BENCH_QUOTA ?? Infinity);
// Room left for what the program and the measured steps write (journal marks, counters, payments).
const MARGE = 64 * 1024;

/** Bytes a key takes in the engine's quota: a value with a character above U+00FF counts two per character. */
export function octetsStockes(valeurs) {
  let total = 0;
  for (const [k, v] of Object.entries(valeurs)) total += k.length + v.length * (/[^\u0000-\u00ff]/.test(v) ? 2 : 1);
  return total;
}

/**
 * The most invoices (at most 2,000) whose data set fits the quota with every
 * value counted at two bytes a character: the measured steps write records
 * whose text has such characters (a payment's revenue line), and the first
 * one doubles the cost of the whole list it lands in.
 */
export function facturesQuiTiennent(options, quota = QUOTA) {
  const pire = (valeurs) => Object.entries(valeurs).reduce((n, [k, v]) => n + k.length + 2 * v.length, 0);
  const tient = (n) => pire(jeuDeDonnees({ ...options, factures: n })) <= quota - MARGE;
  if (tient(2000)) return 2000;
  let bas = 1;
  let haut = 2000;
  while (haut - bas > 1) {
    const milieu = (bas + haut) >> 1;
    if (tient(milieu)) bas = milieu;
    else haut = milieu;
  }
  return bas;
}

function attendreProcessus(enfant, nom) {
  return new Promise((ok, ko) => {
    enfant.once('error', (e) => ko(new Error(`${nom} n'a pas pu démarrer : ${e.message}`)));
    enfant.once('spawn', ok);
  });
}

async function demarrerXvfb() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  await attendreProcessus(x, 'Xvfb');
  const numero = await new Promise((ok, ko) => {
    let lu = '';
    const delai = setTimeout(() => ko(new Error('Xvfb ne donne pas son écran')), 10000);
    x.stdio[3].on('data', (d) => {
      lu += d;
      if (lu.includes('\n')) {
        clearTimeout(delai);
        ok(lu.trim());
      }
    });
  });
  return { affichage: ':' + numero, fermer: () => x.kill('SIGTERM') };
}

const portLibre = () =>
  new Promise((ok) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });

async function http(methode, url, corps) {
  const r = await fetch(url, {
    method: methode,
    headers: { 'Content-Type': 'application/json' },
    body: corps === undefined ? undefined : JSON.stringify(corps),
  });
  const json = await r.json();
  if (!r.ok) throw new Error(`${methode} ${url} : ${JSON.stringify(json.value ?? json).slice(0, 400)}`);
  return json.value;
}

/**
 * The program started by the driver in a fresh home; `evaluer(fn, arg)` runs
 * one of the page functions like Playwright's page.evaluate.
 */
export async function ouvrirProgramme() {
  const maison = await mkdtemp(join(tmpdir(), 'calvorin-programme-'));
  const x = await demarrerXvfb();
  // Opened files go to an opener that does nothing: no viewer starts under the measures.
  const outils = join(maison, 'bin');
  await mkdir(outils);
  await writeFile(join(outils, 'xdg-open'), '#!/bin/sh\nexit 0\n');
  await chmod(join(outils, 'xdg-open'), 0o755);
  // The program measured never looks for updates on the maker's server. It
  // draws as outside automation (which forces compositing, done here by a
  // software renderer): CALVORIN_COMPOSITING=always measures that mode.
  const env = {
    ...process.env,
    DISPLAY: x.affichage,
    HOME: maison,
    PATH: outils + ':' + (process.env.PATH ?? ''),
    CALVORIN_NO_UPDATE_CHECK: '1',
    CALVORIN_COMPOSITING: process.env.CALVORIN_COMPOSITING || 'never',
  };
  for (const [k, sous] of [['XDG_DATA_HOME', 'data'], ['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_RUNTIME_DIR', 'runtime']]) {
    env[k] = join(maison, sous);
  }
  for (const k of ['WAYLAND_DISPLAY', 'XDG_DOWNLOAD_DIR', 'DBUS_SESSION_BUS_ADDRESS']) delete env[k];
  const port = await portLibre();
  const pilote = spawn('WebKitWebDriver', ['--port=' + port], { env, stdio: 'ignore' });
  const fermer = async () => {
    pilote.kill('SIGTERM');
    x.fermer();
    await rm(maison, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  try {
    await attendreProcessus(pilote, 'WebKitWebDriver');
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        await http('GET', base + '/status');
        break;
      } catch (e) {
        if (i > 100) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    const { sessionId } = await http('POST', base + '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: EXE, args: ['--automation'] } } },
    });
    const session = `${base}/session/${sessionId}`;
    await http('POST', session + '/timeouts', { script: 600000 });
    const executer = (script, args = []) => http('POST', session + '/execute/sync', { script, args });
    const evaluer = async (fn, arg = null) => {
      const r = await http('POST', session + '/execute/async', {
        script: `const fin = arguments[arguments.length - 1];
          Promise.resolve().then(() => (${fn.toString()})(arguments[0]))
            .then((ok) => fin({ ok }), (e) => fin({ erreur: e && e.message ? e.message + ' — ' + e.stack : String(e) }));`,
        args: [arg],
      });
      if (r && 'erreur' in r) throw new Error(r.erreur);
      return r?.ok;
    };
    const attendre = async (script, delai = 120000, pas = 100) => {
      const fin = Date.now() + delai;
      while (!(await executer(script))) {
        if (Date.now() > fin) throw new Error('délai dépassé : ' + script);
        await new Promise((r) => setTimeout(r, pas));
      }
    };
    await attendre('return !!window.__calvorinStores;');
    return {
      evaluer,
      executer,
      attendre,
      fermer: async () => {
        await http('DELETE', session).catch(() => undefined);
        await fermer();
      },
    };
  } catch (e) {
    await fermer();
    throw e;
  }
}

/**
 * Stores `valeurs` through the interface's storage layer where the page
 * offers it (else the web view's own storage), one key per call, then
 * reloads and waits for `pret`.
 */
export async function planter(programme, valeurs, pret = 'document.querySelector("aside")') {
  await programme.executer('localStorage.clear(); return true;');
  for (const [k, v] of Object.entries(valeurs)) {
    const ok = await programme.executer(
      `const s = window.__calvorinStockage;
       if (s) return s.ecrireBrut(arguments[0], arguments[1]);
       try { localStorage.setItem(arguments[0], arguments[1]); return true; } catch { return false; }`,
      [k, v],
    );
    if (!ok) throw new Error(`« ${k} » refusée par le stockage (${v.length.toLocaleString('fr-FR')} caractères) : baissez CALVORIN_BENCH_FACTURES`);
  }
  await programme.executer('window.__avantRechargement = true; location.hash = "#/"; location.reload(); return true;');
  await programme.attendre(`return !window.__avantRechargement && !!window.__calvorinStores && !!(${pret});`, 120000, 20);
}

/** Throws unless the stores read back the planted counts. */
async function verifierRelu(programme, attendus) {
  const lus = await programme.executer(
    'const s = window.__calvorinStores; return [s.useInvoicesStore.getState().items.length, s.useQuotesStore.getState().items.length];',
  );
  if (lus[0] !== attendus.factures || lus[1] !== attendus.devis) {
    throw new Error(`relu ${lus[0]} factures et ${lus[1]} devis au lieu de ${attendus.factures} et ${attendus.devis}`);
  }
}

const TABLEAU_DE_BORD = { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' };

async function premieresImages(programme, route, ligne, depuis = TABLEAU_DE_BORD) {
  const v = [];
  for (let i = 0; i < PASSES + 1; i++) {
    await programme.evaluer(allerA, depuis);
    const t = await programme.evaluer(premiereImageListe, { route, ligne });
    if (i > 0) v.push(t); // the first pass warms the caches
  }
  return v;
}

const nombre = (n) => n.toLocaleString('fr-FR');
const SALARIES = 50;

async function mesuresSalaries(programme, factures) {
  await planter(programme, jeuDeDonnees({ factures, salaries: SALARIES }));
  const lus = await programme.executer('return window.__calvorinStores.useEmployeesStore.getState().items.map((e) => e.id);');
  if (lus.length !== SALARIES) throw new Error(`relu ${lus.length} salariés au lieu de ${SALARIES}`);
  const liste = await premieresImages(programme, '#/salaries', 'tr[data-salarie]');
  console.log(`Salariés (${SALARIES}, avec leurs absences, ${nombre(factures)} factures), changement de route → première image, médiane de ${PASSES} : ${resume(liste)}`);
  const selections = [];
  for (let i = 0; i < PASSES * 2 + 1; i++) {
    const t = await programme.evaluer(selectionSalarie, lus[i % lus.length]);
    if (i > 0) selections.push(t);
  }
  console.log(`Un salarié choisi → fiche redessinée, médiane de ${PASSES * 2} : ${resume(selections)}`);
  const pdf = [];
  for (let i = 0; i < Math.max(3, Math.round(PASSES / 2)) + 1; i++) pdf.push(await programme.evaluer(pdfBulletin));
  const [premier, ...chauds] = pdf;
  console.log(`Pré-bulletin PDF, clic → fichier écrit : premier ${ms(premier)}, puis vue chaude, médiane de ${chauds.length} : ${resume(chauds)}`);
}

/** One invoice replaced by a changed copy and the list written, as a store does: page time, then stored. */
function ecritureFactures({ k, n }) {
  const s = window.__calvorinStockage;
  const store = window.__calvorinStores.useInvoicesStore;
  const t0 = performance.now();
  const items = store.getState().items.map((r, j) => (j === k ? { ...r, notes: 'Note ' + n } : r));
  const ok = s.ecrireJson('calvorin.local_invoices', items);
  const t1 = performance.now();
  return s.ecrituresTerminees().then(() => {
    store.setState({ items });
    if (!ok) throw new Error('écriture refusée');
    return { page: t1 - t0, enregistre: performance.now() - t0 };
  });
}

/** Scrolls the invoice list by slices until an unpaid invoice shows (most of ten years are paid). */
function uneFactureAPayer() {
  const limite = performance.now() + 60000;
  return new Promise((fin, echec) => {
    const voir = () => {
      if (document.querySelector('tr[data-facture] button[title="Payée"]')) fin(true);
      else if (performance.now() > limite) echec(new Error('aucune facture à payer dans la liste'));
      else {
        const lignes = document.querySelectorAll('tr[data-facture]');
        lignes[lignes.length - 1]?.scrollIntoView();
        requestAnimationFrame(voir);
      }
    };
    voir();
  });
}

/** After a reload: navigation start → each start-up mark of the page, and the end of its script. */
function marquesDuChargement() {
  const sortie = {};
  for (const m of performance.getEntriesByType('mark')) if (m.name.startsWith('calvorin:')) sortie[m.name.slice(9)] = m.startTime;
  const n = performance.getEntriesByType('navigation')[0];
  if (n) sortie.reponse = n.responseEnd;
  return sortie;
}

async function mesuresDixAns(programme) {
  const jeu = jeuDeDonnees(DIX_ANS);
  console.log(
    `Jeu de dix ans : ${nombre(DIX_ANS.factures)} factures, ${nombre(DIX_ANS.clients)} clients, ${nombre(DIX_ANS.recettes)} recettes, ` +
      `${nombre(DIX_ANS.depenses)} dépenses, ${nombre(DIX_ANS.devis)} devis — ${nombre(Object.values(jeu).reduce((n, v) => n + v.length, 0))} caractères`,
  );
  await planter(programme, jeu);
  await verifierRelu(programme, { factures: DIX_ANS.factures, devis: DIX_ANS.devis });
  // Reloads: navigation start → the page's marks (values taken in, stores, render call, first frame).
  const chargements = [];
  for (let i = 0; i < Math.max(3, Math.round(PASSES / 2)); i++) {
    await programme.executer('window.__avantRechargement = true; location.hash = "#/"; location.reload(); return true;');
    await programme.attendre('return !window.__avantRechargement && performance.getEntriesByName("calvorin:premiere-image").length > 0;', 120000, 20);
    chargements.push(await programme.evaluer(marquesDuChargement));
  }
  for (const etape of ['reponse', 'script', 'valeurs-prises', 'stores', 'rendu', 'premiere-image']) {
    const v = chargements.map((c) => c[etape]).filter((x) => typeof x === 'number');
    if (v.length) console.log(`  rechargement → ${etape}, médiane de ${v.length} : ${resume(v)}`);
  }
  const ecritures = [];
  for (let i = 0; i < PASSES + 1; i++) ecritures.push(await programme.evaluer(ecritureFactures, { k: (i * 37) % DIX_ANS.factures, n: i }));
  const [premiere, ...suivantes] = ecritures;
  console.log(`Une écriture de la liste des factures : première ${ms(premiere.page)} de page, enregistrée en ${ms(premiere.enregistre)}`);
  console.log(`  puis, médiane de ${suivantes.length} : page ${resume(suivantes.map((e) => e.page))}, enregistrée ${resume(suivantes.map((e) => e.enregistre))}`);
  for (const [route, ligne, nom] of [['#/factures', 'tr[data-facture]', 'factures'], ['#/devis', 'tr[data-devis]', 'devis'], ['#/clients', '[data-client]', 'clients']]) {
    const v = await premieresImages(programme, route, ligne);
    console.log(`Liste des ${nom}, changement de route → première image, médiane de ${PASSES} : ${resume(v)}`);
    if (nom !== 'devis') {
      const frappes = await programme.evaluer(frappesRecherche, PASSES * 2);
      console.log(`  une frappe dans la recherche des ${nom} → image suivante, médiane de ${PASSES * 2} : ${resume(frappes)}`);
    }
  }
  // The screens drawn from the whole revenue list, and the dashboard reached from another screen.
  const clients = { route: '#/clients', selecteur: '[data-ecran="clients"]' };
  for (const [route, selecteur, nom, depuis] of [
    ['#/', '[data-cartes-chiffres]', 'du tableau de bord (depuis « /clients »)', clients],
    ['#/revenus', 'tr[data-revenu]', 'du hub revenus', TABLEAU_DE_BORD],
    // The month shown first may hold no expense: the screen itself is awaited.
    ['#/depenses', '[data-ecran="depenses"]', 'des dépenses', TABLEAU_DE_BORD],
  ]) {
    const v = await premieresImages(programme, route, selecteur, depuis);
    console.log(`Écran ${nom}, changement de route → première image, médiane de ${PASSES} : ${resume(v)}`);
  }
  await programme.evaluer(allerA, TABLEAU_DE_BORD);
  await programme.evaluer(allerA, { route: '#/factures', selecteur: 'tr[data-facture]' });
  const paiements = [];
  for (let i = 0; i < PASSES; i++) {
    await programme.evaluer(uneFactureAPayer);
    const numero = await programme.evaluer(ouvrirPaiement);
    paiements.push(await programme.evaluer(confirmerPaiement, numero));
  }
  console.log(`Un paiement enregistré, clic → liste redessinée, médiane de ${PASSES} : ${resume(paiements)}`);
  // "/tva" is shown to a profile that collects VAT: the same books under the real regime.
  await planter(programme, jeuDeDonnees({ ...DIX_ANS, reelTva: true }));
  const tva = await premieresImages(programme, '#/tva', '[data-ecran="tva"]');
  console.log(`Écran de la TVA (profil au réel), changement de route → première image, médiane de ${PASSES} : ${resume(tva)}`);
}

async function principal() {
  const programme = await ouvrirProgramme();
  try {
    if (process.argv.includes('--dix-ans')) {
      console.log(`Programme réel (${EXE}), ${await programme.executer('return navigator.userAgent;')}`);
      await mesuresDixAns(programme);
      return;
    }
    if (process.argv.includes('--salaries')) {
      console.log(`Programme réel (${EXE}), ${await programme.executer('return navigator.userAgent;')}`);
      await mesuresSalaries(programme, Number(process.env.CALVORIN_BENCH_FACTURES ?? facturesQuiTiennent({ salaries: SALARIES })));
      return;
    }
    const version = await programme.executer('return navigator.userAgent;');
    const factures = Number(process.env.CALVORIN_BENCH_FACTURES ?? facturesQuiTiennent({}));
    const jeu = jeuDeDonnees({ factures });
    console.log(`Programme réel (${EXE}), ${version}`);
    console.log(
      `Jeu de données : ${nombre(factures)} factures, 500 clients, 5 000 recettes, 1 000 dépenses — ` +
        `${nombre(octetsStockes(jeu))} octets comptés` + (Number.isFinite(QUOTA) ? ` sur ${nombre(QUOTA)}` : ', sans limite de stockage'),
    );
    await planter(programme, jeu);
    await verifierRelu(programme, { factures, devis: 0 });

    const liste = await premieresImages(programme, '#/factures', 'tr[data-facture]');
    console.log(`Liste des factures, changement de route → première image avec les lignes, médiane de ${PASSES} : ${resume(liste)}`);
    const frappes = await programme.evaluer(frappesRecherche, PASSES * 2);
    console.log(`Une frappe dans la recherche → image suivante, médiane de ${PASSES * 2} : ${resume(frappes)}`);
    await programme.evaluer(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
    await programme.evaluer(allerA, { route: '#/factures', selecteur: 'tr[data-facture]' });
    const paiements = [];
    for (let i = 0; i < PASSES; i++) {
      const numero = await programme.evaluer(ouvrirPaiement);
      paiements.push(await programme.evaluer(confirmerPaiement, numero));
    }
    console.log(`Un paiement enregistré, clic → liste redessinée, médiane de ${PASSES} : ${resume(paiements)}`);

    // Quotes: the same set with 1,000 quotes, invoices cut again to fit.
    const facturesDevis = Number(process.env.CALVORIN_BENCH_FACTURES ?? facturesQuiTiennent({ devis: DEVIS }));
    await planter(programme, jeuDeDonnees({ factures: facturesDevis, devis: DEVIS }));
    await verifierRelu(programme, { factures: facturesDevis, devis: DEVIS });
    const devis = await premieresImages(programme, '#/devis', 'tr[data-devis]');
    console.log(
      `Liste des devis (${nombre(DEVIS)} devis, ${nombre(facturesDevis)} factures), changement de route → première image, médiane de ${PASSES} : ${resume(devis)}`,
    );

    await mesuresSalaries(programme, Number(process.env.CALVORIN_BENCH_FACTURES ?? facturesQuiTiennent({ salaries: SALARIES })));

    // Sealing: a tenth of the issued invoices without a seal, the pass followed from the load on.
    const nonScellees = Math.round(factures / 10);
    const jeuScellement = jeuDeDonnees({ factures, nonScellees });
    const durees = [];
    const intervalles = [];
    const suivis = [];
    for (let i = 0; i < PASSES_SCELLEMENT; i++) {
      // Followed as soon as the stores exist, without waiting for the first screen.
      await planter(programme, jeuScellement, 'true');
      const r = await programme.evaluer(suivreScellement, { depart: 1500 });
      if (r.dejaFaite) throw new Error(`la passe de scellement était finie ${ms(r.suiviDes)} après le chargement, avant d'être suivie`);
      await verifierRelu(programme, { factures, devis: 0 });
      durees.push(r.duree);
      intervalles.push(r.intervalle);
      suivis.push(r.suiviDes);
    }
    console.log(`Passe de scellement au démarrage (${nombre(factures)} factures, ${nombre(nonScellees)} sans empreinte), ${PASSES_SCELLEMENT} passes :`);
    console.log(`  départ (1 500 ms après le chargement) → toutes scellées et la liste écrite : médiane ${ms(mediane(durees))} (max ${ms(Math.max(...durees))})`);
    console.log(`  plus long intervalle entre deux images pendant la passe : médiane ${ms(mediane(intervalles))} (max ${ms(Math.max(...intervalles))})`);
    console.log(`  (suivie à partir de ${ms(mediane(suivis))} après le chargement, médiane : ce qui précède n'est pas vu)`);
  } finally {
    await programme.fermer();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await principal();
