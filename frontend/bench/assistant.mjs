// The assistant in the real program (the built `calvorin` under Xvfb, driven
// by WebKitWebDriver) over the large data set, the AI service being the HTTPS
// stand-in of tests/support answering whole replies:
// - a reply received → its bubble painted, in a 40-turn conversation;
// - "/assistant" with 100 conversations, route change → first image;
// - read-only tool round trips, reply received → next request sent
//   (`list_clients`, `list_invoices` over 2,000 invoices);
// - "Valider et exécuter" on a client and a quote → next request sent.
// Times are taken in the page around the bridge's `ai_credits_chat` calls.
//   npm run bench:assistant   (after ./scripts/build.sh)
//   CALVORIN_BENCH_RUNS (10), CALVORIN_EXE (build/calvorin)
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { jeuDeDonnees } from './fixtures.mjs';
import { resume } from './banc.mjs';
import { allerA, premiereImageListe } from './scenarios.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 10);
const CHEMIN_PROXY = '/api/ai-proxy.php';

async function demarrerRelais() {
  const dossier = await mkdtemp(join(tmpdir(), 'calvorin-bench-ia-'));
  const p = spawn('python3', [resolve(ICI, '..', '..', 'tests', 'support', 'https_standin.py'), dossier], { stdio: 'ignore' });
  let pret;
  for (let i = 0; i < 200 && !pret; i++) {
    await new Promise((r) => setTimeout(r, 50));
    pret = await readFile(join(dossier, 'ready.json'), 'utf8').then(JSON.parse, () => undefined);
  }
  if (!pret) throw new Error("le relais HTTPS n'a pas démarré");
  let tour = 0;
  return {
    base: `https://127.0.0.1:${pret.port}`,
    ca: pret.ca,
    /** The answers of the next requests, in order (a new script starts from its first). */
    scripter: async (reponses) => {
      const routes = { ['POST ' + CHEMIN_PROXY]: reponses.map((message) => ({ json: { choices: [{ message }], credits: { spent: 1, balance: 900 } } })), ['GET /tour-' + ++tour]: {} };
      await writeFile(join(dossier, 'routes.tmp'), JSON.stringify(routes));
      await rename(join(dossier, 'routes.tmp'), join(dossier, 'routes.json'));
    },
    fermer: async () => {
      p.kill('SIGTERM');
      await rm(dossier, { recursive: true, force: true });
    },
  };
}

const appel = (id, name, args) => ({ id, type: 'function', function: { name, arguments: JSON.stringify(args) } });

/** A conversation of `tours` exchanges (user question, assistant answer, some with a read-only call). */
function conversation(id, tours, profil = 'p-bench0001', agentic = true) {
  const history = [];
  const raw = [];
  for (let i = 0; i < tours; i++) {
    const question = `Question ${i + 1} : combien ai-je facturé au client numéro ${i} sur l'année en cours, hors taxes et avoirs compris ?`;
    const reponse = `Réponse ${i + 1} : vous avez facturé ${(1000 + i * 37).toLocaleString('fr-FR')} € HT à ce client, répartis sur ${1 + (i % 5)} factures.\nLe détail est dans l'écran Factures.`;
    history.push({ role: 'user', content: question, ts: '10:00' });
    raw.push({ role: 'user', content: question });
    if (i % 4 === 0) {
      history.push({ role: 'assistant', content: '(propose des outils)', ts: '10:00', tool_calls: [{ id: `${id}-${i}`, name: 'list_invoices', input: { client: 'C' } }] });
      raw.push({ role: 'assistant', content: '', tool_calls: [appel(`${id}-${i}`, 'list_invoices', { client: 'C' })] }, { role: 'tool', tool_call_id: `${id}-${i}`, content: '[]' });
    }
    history.push({ role: 'assistant', content: reponse, ts: '10:01' });
    raw.push({ role: 'assistant', content: reponse });
  }
  const t = new Date(Date.UTC(2026, 0, 1) + Number(id.replace(/\D/g, '')) * 60000).toISOString();
  return { id, profile_id: profil, title: `Conversation ${id}`, created_at: t, updated_at: t, history, raw, agentic };
}

// In the page: the bridge's AI calls timed (start and end of each).
function instrumenter() {
  if (window.__iaTemps) return true;
  window.__iaTemps = [];
  const pont = window.__CALVORIN__;
  const invoke = pont.invoke.bind(pont);
  pont.invoke = (cmd, args) => {
    if (cmd !== 'ai_credits_chat') return invoke(cmd, args);
    const entree = { debut: performance.now(), fin: null };
    window.__iaTemps.push(entree);
    const p = invoke(cmd, args);
    p.then(() => (entree.fin = performance.now()), () => (entree.fin = performance.now()));
    return p;
  };
  return true;
}

/** Types and sends `texte`, then waits for `n` answers and for the assistant bubble holding `attendu`: (reply received → painted). */
function envoyerEtPeindre({ texte, attendu }) {
  return new Promise((fin, echec) => {
    const zone = document.querySelector('textarea[aria-label="Message"]');
    const poser = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
    poser.call(zone, texte);
    zone.dispatchEvent(new Event('input', { bubbles: true }));
    const avant = window.__iaTemps.length;
    const limite = performance.now() + 60000;
    setTimeout(() => {
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Envoyer').click();
      const attendre = () => {
        const bulles = document.querySelectorAll('[data-entree="assistant"] [data-texte]');
        const derniere = bulles[bulles.length - 1];
        if (derniere && derniere.textContent === attendu && window.__iaTemps.length > avant) {
          requestAnimationFrame(() => fin(performance.now() - window.__iaTemps[window.__iaTemps.length - 1].fin));
        } else if (performance.now() > limite) echec(new Error('bulle non peinte'));
        else requestAnimationFrame(attendre);
      };
      attendre();
    }, 0);
  });
}

/** Sends `texte`, waits for `requetes` AI requests in all and for the screen to be idle; the gaps between each reply and the next request. */
function allerRetours({ texte, requetes, cliquer }) {
  return new Promise((fin, echec) => {
    const avant = window.__iaTemps.length;
    const limite = performance.now() + 120000;
    if (texte) {
      const zone = document.querySelector('textarea[aria-label="Message"]');
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(zone, texte);
      zone.dispatchEvent(new Event('input', { bubbles: true }));
    }
    let debutClic = null;
    setTimeout(() => {
      const bouton = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === (cliquer ?? 'Envoyer'));
      debutClic = performance.now();
      bouton.click();
      const attendre = () => {
        const t = window.__iaTemps.slice(avant);
        if (t.length >= requetes && t.every((e) => e.fin !== null)) {
          const ecarts = [];
          if (cliquer) ecarts.push(t[0].debut - debutClic);
          for (let i = 1; i < t.length; i++) ecarts.push(t[i].debut - t[i - 1].fin);
          fin(ecarts);
        } else if (performance.now() > limite) echec(new Error('requêtes manquantes : ' + t.length));
        else setTimeout(attendre, 5);
      };
      attendre();
    }, 0);
  });
}

const relais = await demarrerRelais();
process.env.SSL_CERT_FILE = relais.ca;
process.env.CALVORIN_DEV_LOOPBACK = '1';
process.env.CALVORIN_AI_PROXY_URL = relais.base + CHEMIN_PROXY;
const { ouvrirProgramme, planter } = await import('./programme.mjs');
const programme = await ouvrirProgramme();
try {
  const jeu = jeuDeDonnees({});
  const conversations = [conversation('c-000000040', 40), ...Array.from({ length: 99 }, (_, i) => conversation(`c-${String(i).padStart(9, '0')}`, 3))];
  jeu['calvorin.conversations'] = JSON.stringify(conversations);
  jeu['calvorin.assistant.agentique'] = 'true';
  await planter(programme, jeu);
  const lus = await programme.executer('const s = window.__calvorinStores; return [s.useInvoicesStore.getState().items.length, s.useConversationsStore.getState().items.length];');
  console.log(`Programme réel, ${lus[0].toLocaleString('fr-FR')} factures, 500 clients, 5 000 recettes, 1 000 dépenses, ${lus[1]} conversations (dont une de 40 tours)`);

  const premieres = [];
  for (let i = 0; i < PASSES + 1; i++) {
    await programme.evaluer(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
    const t = await programme.evaluer(premiereImageListe, { route: '#/assistant', ligne: '[data-conversation]' });
    if (i > 0) premieres.push(t);
  }
  console.log(`« /assistant » avec 100 conversations, changement de route → première image, médiane de ${PASSES} : ${resume(premieres)} (objectif 200 ms)`);

  await programme.evaluer(instrumenter);
  await programme.executer('window.__calvorinStores.useConversationsStore.getState().select("c-000000040"); return true;');
  await programme.attendre('return document.querySelectorAll("[data-entree]").length >= 90;');
  const bulles = [];
  for (let i = 0; i < PASSES + 1; i++) {
    const attendu = `Réponse du banc numéro ${i}.`;
    await relais.scripter([{ content: attendu }]);
    const t = await programme.evaluer(envoyerEtPeindre, { texte: `Message du banc ${i}`, attendu });
    if (i > 0) bulles.push(t);
  }
  console.log(`Réponse reçue → bulle peinte (conversation de 40 tours), médiane de ${PASSES} : ${resume(bulles)} (objectif 100 ms)`);

  const allerRetour = async (outil, args) => {
    const v = [];
    for (let i = 0; i < PASSES + 1; i++) {
      await relais.scripter([{ content: '', tool_calls: [appel(`b${i}`, outil, args)] }, { content: `Fin ${outil} ${i}.` }]);
      const [ecart] = await programme.evaluer(allerRetours, { texte: `Banc ${outil} ${i}`, requetes: 2 });
      if (i > 0) v.push(ecart);
    }
    return v;
  };
  console.log(`« list_clients » (500 clients), réponse reçue → requête suivante, médiane de ${PASSES} : ${resume(await allerRetour('list_clients', {}))} (objectif 50 ms)`);
  console.log(`« list_invoices » (2 000 factures), réponse reçue → requête suivante, médiane de ${PASSES} : ${resume(await allerRetour('list_invoices', {}))} (objectif 250 ms)`);

  const validations = [];
  for (let i = 0; i < PASSES + 1; i++) {
    const client = `Client du banc ${i}`;
    await relais.scripter([
      {
        content: 'Je crée le client et le devis.',
        tool_calls: [appel(`v${i}a`, 'create_client', { name: client }), appel(`v${i}b`, 'create_quote', { client, subject: 'Banc', items: [{ label: 'Journée', qty: 1, unit_price: 600 }] })],
      },
      { content: `Créés ${i}.` },
    ]);
    await programme.evaluer(allerRetours, { texte: `Crée ${client} et un devis`, requetes: 1 });
    await programme.attendre('return !!document.querySelector("[data-actions-en-attente]");');
    const [t] = await programme.evaluer(allerRetours, { cliquer: 'Valider et exécuter', requetes: 1 });
    if (i > 0) validations.push(t);
  }
  console.log(`« Valider et exécuter » (create_client + create_quote) → requête suivante, médiane de ${PASSES} : ${resume(validations)} (objectif 150 ms)`);
} finally {
  await programme.fermer();
  await relais.fermer();
}
