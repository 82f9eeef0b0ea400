// The e-invoicing screen in the real program (the built `calvorin` under
// Xvfb, driven by WebKitWebDriver) over the large data set with 500 invoices
// deposited on the platform, the platform being the HTTPS stand-in of the
// tests on 127.0.0.1 (its CA trusted for the run):
//   - one sync of 1,000 new events ("Actualiser"), from the click to the
//     tracking store written by the storage layer;
//   - first image of "/facturation-electronique", from the route change.
//   npm run bench:facturation-electronique   (after ./scripts/build.sh)
//   CALVORIN_BENCH_RUNS (10), CALVORIN_EXE (build/calvorin)
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { jeuDeDonnees } from './fixtures.mjs';
import { resume } from './banc.mjs';
import { allerA, premiereImageListe } from './scenarios.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const STANDIN = resolve(ICI, '..', '..', 'tests', 'support', 'https_standin.py');
const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 10);
const DEPOSEES = 500;
const EVENEMENTS = 1000;
const PREMIER_SUIVI = 700001;
const CODES = ['api:uploaded', 'fr:200', 'fr:201', 'fr:202', 'fr:203', 'fr:204', 'fr:205'];

async function demarrerStandin() {
  const dossier = await mkdtemp(join(tmpdir(), 'calvorin-pa-bench-'));
  const routes = (r) => writeFile(join(dossier, 'routes.json'), JSON.stringify(r));
  const enfant = spawn('/usr/bin/python3', [STANDIN, dossier], { stdio: 'ignore' });
  for (let i = 0; ; i++) {
    try {
      const pret = JSON.parse(await readFile(join(dossier, 'ready.json'), 'utf8'));
      return {
        ...pret,
        base: `https://127.0.0.1:${pret.port}`,
        routes,
        fermer: async () => {
          enfant.kill('SIGTERM');
          await rm(dossier, { recursive: true, force: true });
        },
      };
    } catch (e) {
      if (i > 200) throw new Error('le stand-in de la plateforme ne démarre pas : ' + e.message);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
}

/** `n` events from `premier` on, two for each deposited invoice in turn. */
const evenements = (premier, n) =>
  Array.from({ length: n }, (_, i) => ({
    id: premier + i,
    invoice_id: PREMIER_SUIVI + (i % DEPOSEES),
    status_code: CODES[Math.floor(i / DEPOSEES + premier / n) % CODES.length],
    created_at: new Date(Date.UTC(2026, 2, 1, 8) + (premier + i) * 1000).toISOString(),
  }));

const routesPlateforme = (donnees) => ({
  'POST /oauth2/token': { json: { access_token: 'AT-bench', expires_in: 3600 } },
  'GET /v1.beta/companies/me': { json: { id: 1, name: 'Atelier Bernard', number: '732829320', vat_regime: 'vat_exemption' } },
  'GET /v1.beta/directory_entries': { json: { data: [{ identifier: '0225:732829320', status: 'active' }] } },
  'GET /v1.beta/invoices': { json: { data: [], has_after: false } },
  'GET /v1.beta/invoice_events': { json: { data: donnees, has_after: false } },
});

/** Clicks "Actualiser" and waits until the sync is over and its store written. */
function releveAuStockage({ profil, dernier }) {
  return new Promise((fin, echec) => {
    const { usePaStatutsStore } = window.__calvorinStores;
    const bouton = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Actualiser');
    if (!bouton) return echec(new Error('pas de bouton « Actualiser »'));
    const avant = usePaStatutsStore.getState().releves[profil];
    const debut = performance.now();
    const fini = usePaStatutsStore.subscribe((e) => {
      if (e.releves[profil] === avant) return;
      fini();
      const curseur = e.curseurs[profil];
      void window.__calvorinStockage.ecrituresTerminees().then(() => {
        if (curseur !== dernier) echec(new Error(`curseur ${curseur} au lieu de ${dernier}`));
        else fin(performance.now() - debut);
      });
    });
    bouton.click();
  });
}

const standin = await demarrerStandin();
await standin.routes(routesPlateforme([]));
process.env.SSL_CERT_FILE = standin.ca;
process.env.CALVORIN_DEV_LOOPBACK = '1';
const { ouvrirProgramme, planter } = await import('./programme.mjs');
const programme = await ouvrirProgramme();
try {
  const jeu = jeuDeDonnees({});
  const profils = JSON.parse(jeu['calvorin.profiles']);
  const profil = profils.all[0];
  Object.assign(profil, {
    siren: '732829320', siret: '73282932000074', pdp_provider: 'superpdp', pdp_client_id: 'cid-bench', pdp_endpoint: standin.base,
    pdp_connected_at: '2026-01-05T09:00:00.000Z', pdp_can_receive: true, pdp_directory_entries: ['0225:732829320'],
  });
  jeu['calvorin.profiles'] = JSON.stringify(profils);
  const factures = JSON.parse(jeu['calvorin.local_invoices']);
  factures.slice(0, DEPOSEES).forEach((f, i) => {
    f.pa_sent_id = PREMIER_SUIVI + i;
    f.pa_sent_at = '2026-01-06T09:00:00.000Z';
  });
  jeu['calvorin.local_invoices'] = JSON.stringify(factures);

  // The typed credentials, kept by the core in its secret store for this profile.
  await programme.evaluer(
    (a) => window.__CALVORIN__.invoke('pa_test_connection', { clientId: 'cid-bench', clientSecret: 'secret-bench', apiBaseUrl: a.base, profileId: a.profil }),
    { base: standin.base, profil: profil.id },
  );
  await planter(programme, jeu);
  console.log(`Programme réel, ${await programme.executer('return navigator.userAgent;')}`);
  console.log(`Jeu de données : 2 000 factures (dont ${DEPOSEES} déposées), 500 clients, 5 000 recettes, 1 000 dépenses ; plateforme : stand-in HTTPS local`);

  // The first visit's own sync reads nothing; every measured one gets 1,000 new events.
  await programme.evaluer(allerA, { route: '#/facturation-electronique', selecteur: '[data-suivi]' });
  await new Promise((r) => setTimeout(r, 1500));
  const releves = [];
  let premier = 1;
  for (let i = 0; i < PASSES + 1; i++) {
    await standin.routes(routesPlateforme(evenements(premier, EVENEMENTS)));
    const t = await programme.evaluer(releveAuStockage, { profil: profil.id, dernier: premier + EVENEMENTS - 1 });
    if (i > 0) releves.push(t); // the first one also fetches the access token
    premier += EVENEMENTS;
    // The notices of the run go before the next one.
    await new Promise((r) => setTimeout(r, 300));
  }
  const taille = await programme.executer('return (window.__calvorinStockage.lireBrut("calvorin.pa_statuts") ?? "").length;');
  console.log(
    `Relève de ${EVENEMENTS.toLocaleString('fr-FR')} nouveaux événements (« Actualiser » → magasin de suivi écrit), médiane de ${PASSES} : ${resume(releves)} (objectif 500 ms) ` +
      `[suivi stocké : ${taille.toLocaleString('fr-FR')} caractères à la fin]`,
  );

  const images = [];
  for (let i = 0; i < PASSES + 1; i++) {
    await programme.evaluer(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
    const t = await programme.evaluer(premiereImageListe, { route: '#/facturation-electronique', ligne: '[data-ecran="facturation-electronique"] [data-suivi]' });
    if (i > 0) images.push(t); // the first pass warms the caches
  }
  console.log(`« /facturation-electronique », changement de route → première image, médiane de ${PASSES} : ${resume(images)} (objectif 200 ms)`);
} finally {
  await programme.fermer();
  await standin.fermer();
}
