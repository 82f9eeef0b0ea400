// The assistant screen in headless Chromium over a stand-in desktop bridge
// whose AI service answers a script, and dictation from Chromium's fake
// microphone once speech recognition fails for lack of service.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ARGUMENTS, attendreEnregistrement, ouvrirContexte, suivreEnregistreur } from './chromium.mjs';
import { servir } from './serveur.mjs';

const DIST = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'dist');

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-assistant-', {
    args: [...ARGUMENTS, '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
    permissions: ['microphone'],
  });
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

// The bridge: each `ai_credits_chat` answers the next message of
// `window.__pont.script` (a text is thrown as the command's failure).
function pont() {
  window.__pont = { appels: [], script: [] };
  window.__CALVORIN__ = {
    invoke: async (cmd, args) => {
      const p = window.__pont;
      p.appels.push([cmd, args]);
      switch (cmd) {
        case 'ai_credits_chat': {
          const suivant = p.script.shift() ?? { content: '' };
          if (typeof suivant === 'string') throw suivant;
          return { choices: [{ message: suivant }], credits: { spent: 2, balance: p.solde ?? 500 } };
        }
        case 'plugin:dialog|message':
          p.questions = [...(p.questions ?? []), args.message];
          return 'Confirmer';
        case 'settings_get':
          return null;
        case 'journal_write':
        case 'close_splash':
        case 'settings_set':
          return null;
        default:
          throw `Commande inconnue : ${cmd}`;
      }
    },
    listen: () => () => {},
  };
}

// A recogniser that fails for lack of service, as one without its cloud does.
function reconnaissanceSansService() {
  const Reconnaisseur = class {
    start() {
      setTimeout(() => {
        this.onerror?.({ error: 'network' });
        this.onend?.();
      }, 20);
    }
    stop() {}
  };
  window.SpeechRecognition = Reconnaisseur;
  window.webkitSpeechRecognition = Reconnaisseur;
}

async function ouvrir(stockage = {}, init = []) {
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.addInitScript(pont);
  for (const f of init) await page.addInitScript(f);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
  }, { 'calvorin.onboarded': '1', ...stockage });
  await page.goto(serveur.base + 'index.html#/assistant');
  await page.reload();
  await page.locator('[data-ecran="assistant"]').waitFor();
  return page;
}

const scripter = (page, script, solde) => page.evaluate(([s, b]) => {
  window.__pont.script.push(...s);
  if (b !== undefined) window.__pont.solde = b;
}, [script, solde]);
const appel = (id, name, args) => ({ id, type: 'function', function: { name, arguments: JSON.stringify(args) } });
const stockees = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.conversations') ?? '[]'));

describe('assistant screen', () => {
  it('validates or refuses proposed actions, with the composer locked meanwhile', async () => {
    const page = await ouvrir();
    assert.equal(await page.locator('h2').innerText(), 'Calvorin AI · mode agentique');
    assert.equal(await page.locator('[data-suggestion]').count(), 4);
    assert.equal(await page.getByText('Démarrez en posant une question.').count(), 1);

    await scripter(page, [
      { content: 'Je regarde vos clients.', tool_calls: [appel('t1', 'list_clients', {})] },
      { content: 'Je crée la fiche.', tool_calls: [appel('t2', 'create_client', { name: 'Atelier Nord' }), appel('t3', 'fetch_url', { url: 'https://exemple.fr/tarifs' })] },
      { content: 'Voulez-vous que je prépare aussi un devis ?' },
    ], 99);
    await page.locator('textarea').fill('Crée le client Atelier Nord, voir https://exemple.fr/tarifs');
    await page.locator('textarea').press('Enter');
    const carte = page.locator('[data-actions-en-attente]');
    await carte.waitFor();
    assert.match(await carte.innerText(), /L'IA propose 2 actions/);
    assert.match(await carte.innerText(), /L'IA veut consulter cette adresse sur Internet/);
    assert.match(await carte.innerText(), /"name": "Atelier Nord"/);
    // The read-only call ran at once: its result went with the second request.
    const requetes = await page.evaluate(() => window.__pont.appels.filter(([c]) => c === 'ai_credits_chat').map(([, a]) => a.input));
    assert.equal(requetes.length, 2);
    assert.deepEqual(requetes[1].messages.at(-1).role, 'tool');
    assert.equal(await page.locator('[data-appel="list_clients"]').innerText(), 'list_clients(—)');
    assert.equal(await page.locator('[data-appel="create_client"]').innerText(), 'create_client(name)');
    assert.equal(await page.locator('textarea').isDisabled(), true);
    assert.equal(await page.locator('textarea').getAttribute('placeholder'), "Validez ou refusez les actions ci-dessus avant d'envoyer un nouveau message.");
    for (const nom of ['Joindre un fichier', 'Dictée vocale']) assert.equal(await page.getByRole('button', { name: nom }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Envoyer' }).isDisabled(), true);
    // A balance of 99 is drawn in the pending tone.
    assert.equal(await page.locator('[data-credits]').getAttribute('data-ton'), 'pending');
    assert.equal(await page.locator('[data-credits]').innerText(), '99 crédits');

    await page.getByRole('button', { name: 'Valider et exécuter' }).click();
    await page.locator('[data-reponses-rapides]').waitFor();
    assert.equal(await page.locator('[data-resultat="create_client"]').innerText(), 'create_client: ok');
    assert.equal(await page.locator('[data-resultat="fetch_url"]').innerText(), 'fetch_url: refusé');
    const clients = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.local_clients') ?? '[]'));
    assert.deepEqual(clients.map((c) => c.name), ['Atelier Nord']);

    // A quick reply answers the question; a refusal runs nothing.
    await scripter(page, [
      { content: 'Je crée le devis.', tool_calls: [appel('t4', 'create_client', { name: 'Autre' })] },
      { content: 'Entendu.' },
    ]);
    await page.locator('[data-reponses-rapides]').getByRole('button', { name: 'Valider' }).click();
    await carte.waitFor();
    await page.getByRole('button', { name: 'Refuser' }).click();
    await page.getByText('Entendu.').waitFor();
    assert.equal(await page.locator('[data-reponses-rapides]').count(), 0);
    const [conv] = await stockees(page);
    assert.deepEqual(conv.history.filter((e) => e.role === 'user').map((e) => e.content).slice(-2), ['Oui, vas-y.', '(actions refusées)']);
    const clientsApres = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.local_clients') ?? '[]'));
    assert.equal(clientsApres.length, 1);
    assert.equal(conv.title, 'Crée le client Atelier Nord, voir https://exemple.fr/tarifs');
  });

  it('refuses large and foreign files, shows errors with their way out, and switching mode starts a new conversation', async () => {
    const page = await ouvrir({ 'calvorin.assistant.agentique': 'false' });
    assert.equal(await page.locator('h2').innerText(), 'Calvorin AI');
    assert.equal(await page.locator('[data-suggestion]').count(), 3);
    const fichier = page.locator('[data-fichier]');
    await fichier.setInputFiles({ name: 'gros.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(6_000_000, 1) });
    await page.getByText('Fichier trop volumineux. Maximum 5 Mo.').waitFor();
    await fichier.setInputFiles({ name: 'a.docx', mimeType: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', buffer: Buffer.from('x') });
    await page.getByText('Format non supporté. PDF / PNG / JPG / WebP / TXT / CSV / HTML uniquement.').waitFor();
    assert.equal(await page.locator('[data-piece-jointe]').count(), 0);

    await scripter(page, ['HTTP 401 Unauthorized']);
    await page.locator('[data-suggestion]').first().click();
    await page.locator('[data-erreur]').waitFor();
    assert.match(await page.locator('[data-erreur]').innerText(), /Reconnectez votre compte dans Paramètres → Abonnement/);
    // "Abonnement" is there: the way out is the account login.
    assert.equal(await page.locator('[data-erreur]').getByRole('button', { name: 'Se connecter' }).count(), 1);
    assert.equal((await stockees(page))[0].agentic, false);

    await page.getByRole('button', { name: /Mode agentique/ }).click();
    await page.locator('h2', { hasText: 'Calvorin AI · mode agentique' }).waitFor();
    const convs = await stockees(page);
    assert.deepEqual(convs.map((c) => c.agentic), [true, false]);
    assert.equal(await page.getByText('Conversations (2)').count(), 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.assistant.agentique')), 'true');

    // Rename: Escape keeps the title, Enter sets the trimmed text; the bin asks first.
    const ancienne = page.locator('[data-conversation]').nth(1);
    const titre = await ancienne.locator('[data-titre]').innerText();
    await ancienne.getByRole('button', { name: 'Renommer' }).click();
    await ancienne.locator('input').fill('Brouillon');
    await ancienne.locator('input').press('Escape');
    assert.equal(await ancienne.locator('[data-titre]').innerText(), titre);
    await ancienne.getByRole('button', { name: 'Renommer' }).click();
    await ancienne.locator('input').fill('  Questions URSSAF  ');
    await ancienne.locator('input').press('Enter');
    assert.equal(await ancienne.locator('[data-titre]').innerText(), 'Questions URSSAF');
    await ancienne.getByRole('button', { name: 'Supprimer' }).click();
    await page.getByText('Conversations (1)').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__pont.questions), ['Supprimer la conversation "Questions URSSAF" ?']);
  });

  it('dictation falls back on the recorder after a "network" error and sends a 16 kHz mono WAV', async () => {
    const page = await ouvrir({}, [reconnaissanceSansService, suivreEnregistreur]);
    await scripter(page, [{ content: 'Bonjour depuis le micro' }]);
    await page.locator('textarea').fill('Note :');
    await page.getByRole('button', { name: 'Dictée vocale' }).click();
    await page.getByText("Dictée en mode enregistrement : le texte s'affichera à l'arrêt du micro.").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.voix.mode')), 'serveur');
    await attendreEnregistrement(page);
    await page.getByRole('button', { name: 'Arrêter la dictée' }).click();
    await page.waitForFunction(() => document.querySelector('textarea')?.value === 'Note : Bonjour depuis le micro', null, { timeout: 20_000 });
    const entree = await page.evaluate(() => window.__pont.appels.find(([c, a]) => c === 'ai_credits_chat' && a.input.task === 'transcribe')[1].input);
    assert.equal(entree.tools, null);
    const audio = entree.messages[0].content[1];
    assert.equal(audio.input_audio.format, 'wav');
    const wav = Buffer.from(audio.input_audio.data, 'base64');
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
    assert.deepEqual([wav.readUInt16LE(22), wav.readUInt32LE(24), wav.readUInt16LE(34)], [1, 16000, 16]);
    assert.ok(wav.readUInt32LE(40) > 16000, 'au moins une demi-seconde enregistrée');
    assert.equal(await page.locator('[data-dictee]').getAttribute('data-dictee'), 'off');
  });
});
