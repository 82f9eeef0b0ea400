// The quote editor's AI panels, the "Corriger" button, the AI settings and
// the Premier contact screen in headless Chromium, over a stand-in bridge
// whose AI answers are scripted per command.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attendreEnregistrement, ouvrirContexte, suivreEnregistreur } from './chromium.mjs';
import { servir } from './serveur.mjs';

const DIST = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'dist');

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  // A fake microphone, granted: dictation records a tone.
  navigateur = await ouvrirContexte('calvorin-e2e-ia-devis-', {
    args: ['--no-sandbox', '--disable-gpu', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
    permissions: ['microphone'],
  });
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

// `window.__pont.reponses[cmd]`: a list answered in turn (an entry
// {erreur} rejects with its text); every call is kept in `appels`.
function pont() {
  window.__pont = { appels: [], reponses: {}, fichiers: {}, confirmer: 'Confirmer' };
  window.__CALVORIN__ = {
    invoke: async (cmd, args) => {
      const p = window.__pont;
      p.appels.push([cmd, args]);
      const liste = p.reponses[cmd];
      if (Array.isArray(liste) && liste.length > 0) {
        const r = liste.shift();
        if (r && typeof r === 'object' && 'erreur' in r) throw r.erreur;
        return r;
      }
      switch (cmd) {
        case 'settings_get':
          return null;
        case 'default_download_dir':
          return '/home/essai/Téléchargements';
        case 'join_path':
          return args.dir + '/' + args.filename;
        case 'save_file':
          p.fichiers[args.path] = args.bytes;
          return null;
        case 'plugin:dialog|message':
          return p.confirmer;
        case 'settings_set':
        case 'open_path':
        case 'journal_write':
        case 'close_splash':
          return null;
        default:
          throw `Commande inconnue : ${cmd}`;
      }
    },
    listen: () => () => {},
  };
}

async function ouvrir(route, stockage = {}) {
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.addInitScript(pont);
  await page.addInitScript(suivreEnregistreur);
  // The values are set from a page of the same origin that is not the
  // interface: a screen mounted before a reload could already consume them
  // (the assistant's hand-over does).
  await page.route(serveur.base + 'vide', (r) => r.fulfill({ contentType: 'text/html', body: '<!doctype html><title>vide</title>' }));
  await page.goto(serveur.base + 'vide');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
  }, { 'calvorin.onboarded': '1', ...stockage });
  await page.goto(serveur.base + 'index.html#' + route);
  return page;
}

const repondre = (page, cmd, ...reponses) => page.evaluate(([c, r]) => { window.__pont.reponses[c] = r; }, [cmd, reponses]);
const appels = (page, cmd) => page.evaluate((c) => window.__pont.appels.filter(([x]) => x === c).map(([, a]) => a), cmd);
const toast = (page, texte) => page.getByText(texte, { exact: true }).first().waitFor({ timeout: 5000 });

const EXTRAIT = {
  client_name: 'Atelier Brun',
  subject: 'Formation prise de vue',
  items: [{ label: 'Journée de formation', qty: 1, unit_price: '750', category: 'prestation' }, 'pas une ligne'],
};

describe('quote editor AI panels', () => {
  it('voice: a recording transcribed after the typed text, then structured into the draft', async () => {
    const page = await ouvrir('/devis/nouveau', { 'calvorin.voix.mode': 'serveur' });
    await page.getByRole('radio', { name: 'Voix' }).click();
    const structurer = page.locator('[data-structurer]');
    assert.equal(await structurer.isDisabled(), true);
    await page.locator('[data-transcription]').fill('Devis pour Atelier Brun,  ');
    await repondre(page, 'ai_credits_chat', { choices: [{ message: { content: ' une journée de formation à 750 euros.\n' } }], credits: { spent: 2, balance: 40 } });
    await page.getByTitle('Démarrer la dictée').click();
    await page.locator('[data-etat-voix]').getByText('En écoute').waitFor();
    await attendreEnregistrement(page);
    await page.getByTitle('Arrêter').click();
    await page.waitForFunction(() => document.querySelector('[data-transcription]').value.endsWith('euros.'), null, { timeout: 20000 });
    assert.equal(await page.locator('[data-transcription]').inputValue(), 'Devis pour Atelier Brun, une journée de formation à 750 euros.');
    const [transcription] = await appels(page, 'ai_credits_chat');
    assert.equal(transcription.input.task, 'transcribe');
    assert.equal(transcription.input.messages[0].content[1].input_audio.format, 'wav');
    // A transcription refused for want of credits says so in a sentence.
    await repondre(page, 'ai_credits_chat', { erreur: 'Le service IA a renvoyé une erreur. __NO_CREDITS__' });
    await page.getByTitle('Démarrer la dictée').click();
    await page.locator('[data-etat-voix]').getByText('En écoute').waitFor();
    await attendreEnregistrement(page);
    await page.getByTitle('Arrêter').click();
    await page.locator('[data-erreur-voix]').getByText("Vous n'avez plus de crédits IA. Ils sont rechargés à chaque renouvellement de votre abonnement.").waitFor({ timeout: 20000 });
    await repondre(page, 'ai_quote_from_voice', EXTRAIT);
    await structurer.click();
    await page.locator('[data-resume-voix]').getByText('1 ligne extraites · total HT 750 €').waitFor();
    assert.deepEqual(await appels(page, 'ai_quote_from_voice'), [{ input: { transcript: 'Devis pour Atelier Brun, une journée de formation à 750 euros.' } }]);
    const brouillon = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.quoteDraft.default.new')));
    assert.equal(brouillon.client, 'Atelier Brun');
    assert.deepEqual(brouillon.items, [{ label: 'Journée de formation', qty: 1, unit_price: 750, total: 750, category: 'prestation' }]);
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.quoteDraft.default.new.dictee')), JSON.stringify('Devis pour Atelier Brun, une journée de formation à 750 euros.'));
    // A failure shows its sentence; the draft stays.
    await repondre(page, 'ai_quote_from_voice', { erreur: 'Le service IA a renvoyé une erreur. __NO_CREDITS__' });
    await structurer.click();
    await page.locator('[data-erreur-ia]').getByText("Vous n'avez plus de crédits IA.", { exact: false }).waitFor();
    await page.getByRole('radio', { name: 'Formulaire' }).click();
    assert.equal(await page.locator('[data-bloc-client]').getByLabel('Objet', { exact: true }).inputValue(), 'Formation prise de vue');
  });

  it('document: a GIF is refused, a PDF is read, a page is fetched and cleaned', async () => {
    const page = await ouvrir('/devis/nouveau');
    await page.getByRole('radio', { name: 'Document' }).click();
    const choix = page.locator('[data-choix-fichier]');
    await choix.setInputFiles({ name: 'logo.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') });
    await page.getByText('Format non supporté. Utilisez PDF, PNG, JPG ou WebP.').waitFor();
    await choix.setInputFiles({ name: 'ancien.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(3000, 65) });
    await page.getByText('ancien.pdf · 3 Ko').waitFor();
    await repondre(page, 'ai_quote_from_file', { ...EXTRAIT, total_ht: 750 });
    await page.locator('[data-analyser-fichier]').click();
    await page.getByText('Extrait : 1 ligne · total HT 750 € · Atelier Brun').waitFor();
    const [fichier] = await appels(page, 'ai_quote_from_file');
    assert.equal(fichier.input.media_type, 'application/pdf');
    assert.equal(fichier.input.file_b64, Buffer.alloc(3000, 65).toString('base64'));
    assert.equal(fichier.input.extra_context, null);

    await page.getByRole('radio', { name: 'URL' }).click();
    await page.locator('[data-adresse-page]').fill('  https://exemple.fr/projet  ');
    await repondre(page, 'fetch_url', '<html><head><title>x</title></head><body><script>a()</script><p>Refonte &amp; maintenance</p></body></html>');
    await repondre(page, 'ai_quote_from_voice', { client_name: '', items: [{ label: 'Refonte', qty: 1, unit_price: 100 }, { label: 'Maintenance', qty: 2, unit_price: 10 }] });
    await page.locator('[data-analyser-page]').click();
    await page.getByText('Extrait depuis URL : 2 lignes · total HT 0 €').waitFor();
    assert.deepEqual(await appels(page, 'fetch_url'), [{ url: 'https://exemple.fr/projet' }]);
    const [voix] = await appels(page, 'ai_quote_from_voice');
    assert.equal(voix.input.transcript, 'Source : https://exemple.fr/projet\n\nContenu de la page :\nRefonte & maintenance');
    await repondre(page, 'fetch_url', { erreur: 'Page introuvable : vérifiez l\'adresse.' });
    await page.locator('[data-analyser-page]').click();
    await page.locator('[data-erreur-document]').getByText("Erreur : Page introuvable : vérifiez l'adresse.").waitFor();
  });

  it('Corriger replaces the subject, keeps it when the correction is empty', async () => {
    const page = await ouvrir('/devis/nouveau');
    const objet = page.locator('[data-bloc-client]').getByLabel('Objet', { exact: true });
    const bouton = page.locator('[data-corriger-texte]').first();
    assert.equal(await bouton.isDisabled(), true);
    await objet.fill('formation a la prise de vu');
    await repondre(page, 'ai_credits_chat', { choices: [{ message: { content: ' «Formation à la prise de vue»\n' } }], credits: { spent: 1, balance: 9 } });
    await bouton.click();
    await toast(page, 'Texte corrigé.');
    assert.equal(await objet.inputValue(), 'Formation à la prise de vue');
    await repondre(page, 'ai_credits_chat', { choices: [{ message: { content: '' } }], credits: { spent: 1, balance: 8 } });
    await bouton.click();
    await toast(page, 'Erreur : Le service IA a renvoyé une réponse vide. Réessayez.');
    assert.equal(await objet.inputValue(), 'Formation à la prise de vue');
  });

  it('the AI settings section opens from the address', async () => {
    const page = await ouvrir('/parametres?section=ai');
    await page.getByText("L'assistant IA est actif").waitFor();
    await page.getByText('Le solde restant s\'affiche dans l\'écran Calvorin AI après chaque échange.').waitFor();
  });
});

const PROPOSITION = {
  title: 'Refonte du showroom — Été',
  client: 'Maison Verdier',
  hero_tagline: 'Un lieu qui donne envie',
  sections: [{ heading: 'Approche', text: 'Audit', items: ['un'] }],
  deliverables: ['Plans', 3],
  pricing: { total: 4500, breakdown: [{ label: 'Phase 1', amount: 1500 }] },
};

describe('Premier contact', () => {
  it('generates, refines, saves, exports and closes', async () => {
    const page = await ouvrir('/premier-contact', { 'calvorin.premierContact.brief': JSON.stringify('Ancien brief') });
    const brief = page.locator('[data-brief]');
    assert.equal(await brief.inputValue(), 'Ancien brief');
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.premierContact.brief')), null);
    await page.getByText("Aucune pour l'instant").waitFor();
    await page.getByRole('button', { name: 'Exemple' }).click();
    assert.match(await brief.inputValue(), /^Client : Maison Verdier/);
    await page.evaluate(() => localStorage.setItem('calvorin.voix.mode', 'serveur'));
    await repondre(page, 'ai_credits_chat', { choices: [{ message: { content: 'Délai serré.' } }], credits: { spent: 1, balance: 9 } });
    await page.locator('[data-dictee="brief"]').click();
    await page.getByTitle('Arrêter la dictée').waitFor();
    await attendreEnregistrement(page);
    await page.getByTitle('Arrêter la dictée').click({ force: true }); // it pulses
    await page.waitForFunction(() => document.querySelector('[data-brief]').value.endsWith('30 % à la livraison.\nDurée : 6 semaines à compter du démarrage du projet. Délai serré.'), null, { timeout: 20000 });

    await repondre(page, 'ai_proposal_from_brief', ['pas', 'un objet']);
    await page.locator('[data-generer]').click();
    await toast(page, "Erreur : L'IA n'a pas renvoyé un JSON exploitable. Réessayez, ou reformulez votre demande.");
    await repondre(page, 'ai_proposal_from_brief', PROPOSITION);
    await page.locator('[data-generer]').click();
    await toast(page, "Proposition générée. Affinez-la avec l'IA ou éditez à la main.");
    const stockee = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.premierContact.proposal.default')));
    assert.deepEqual(stockee.deliverables, ['Plans']);

    await page.getByRole('button', { name: 'Change le thème en plus sombre' }).click();
    await repondre(page, 'ai_proposal_edit', { ...PROPOSITION, theme: { background: '#0C0C0A' }, conclusion: 'À bientôt' });
    await page.locator('[data-affiner]').click();
    await toast(page, 'Proposition mise à jour.');
    const [edition] = await appels(page, 'ai_proposal_edit');
    assert.equal(edition.input.instruction, 'Change le thème en plus sombre');
    assert.equal(edition.input.current.title, PROPOSITION.title);
    assert.equal(await page.locator('[data-instruction]').inputValue(), '');
    await page.getByLabel('Total HT (€)').fill('5500,50');
    await page.getByRole('button', { name: 'Aperçu' }).click();
    await page.getByText('Aperçu — Refonte du showroom — Été').waitFor();
    await page.keyboard.press('Escape');

    await page.locator('[data-enregistrer-proposition]').click();
    await toast(page, 'Proposition « Refonte du showroom — Été » enregistrée dans l\'historique.');
    await page.locator('[data-enregistrer-proposition]').getByText('Enregistrée').waitFor();
    await page.locator('[data-enregistrer-proposition]').click();
    await toast(page, 'Proposition « Refonte du showroom — Été » mise à jour dans l\'historique.');
    const enregistrees = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.proposals')));
    assert.equal(enregistrees.length, 1);
    assert.equal(enregistrees[0].data.pricing.total, 5500.5);

    await page.locator('[data-exporter-proposition]').click();
    await toast(page, 'Proposition téléchargée.');
    const fichiers = await page.evaluate(() => window.__pont.fichiers);
    const [chemin] = Object.keys(fichiers);
    assert.match(chemin, /^\/home\/essai\/Téléchargements\/proposition-refonte-du-showroom-ete-\d{4}-\d\d-\d\d\.html$/);
    const html = Buffer.from(fichiers[chemin]).toString('utf8');
    assert.match(html, /<title>Refonte du showroom — Été — Maison Verdier<\/title>/);
    assert.match(html, /background:#0C0C0A/);

    await page.getByTitle('Fermer cette proposition', { exact: false }).click();
    await page.locator('[data-proposition]').waitFor();
    await page.getByText('1 suivie').waitFor();
    await page.getByLabel('Statut').selectOption('acceptee');
    assert.equal((await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.proposals'))))[0].status, 'acceptee');
  });

  it('an unsaved proposal asks before closing; the assistant hand-over opens or waits in the banner', async () => {
    const enAttente = { id: 'prop-attente01', profile_id: 'default', title: 'Site vitrine', client: 'Acme', status: 'brouillon', data: { title: 'Site vitrine', client: 'Acme' }, created_at: '2026-12-01T10:00:00Z', updated_at: '2026-12-01T10:00:00Z' };
    const page = await ouvrir('/premier-contact', {
      'calvorin.premierContact.proposal.default': { title: 'Ouverte', client: 'X' },
      'calvorin.proposals': [enAttente],
      'calvorin.proposals.pending': 'prop-attente01',
    });
    await page.getByText("L'assistant IA a généré la proposition « Site vitrine ». Elle est enregistrée dans l'historique ci-dessous.").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.proposals.pending')), null);
    assert.equal(await page.getByLabel('Titre', { exact: true }).inputValue(), 'Ouverte');
    await page.getByRole('button', { name: 'Ouvrir', exact: true }).click();
    assert.equal(await page.getByLabel('Titre', { exact: true }).inputValue(), 'Site vitrine');
    await page.locator('[data-enregistrer-proposition]').getByText('Enregistrée').waitFor();

    await page.getByLabel('Titre', { exact: true }).fill('Site vitrine v2');
    await page.evaluate(() => { window.__pont.confirmer = 'Annuler'; });
    await page.evaluate(() => localStorage.removeItem('calvorin.proposals'));
    await page.getByTitle('Fermer cette proposition', { exact: false }).click();
    // Linked to a record: closes without asking.
    await page.locator('[data-brief]').waitFor();

    const p2 = await ouvrir('/premier-contact', { 'calvorin.premierContact.proposal.default': { title: 'Jamais enregistrée' } });
    await p2.evaluate(() => { window.__pont.confirmer = 'Annuler'; });
    await p2.getByTitle('Fermer cette proposition', { exact: false }).click();
    await p2.waitForFunction(() => window.__pont.appels.some(([c]) => c === 'plugin:dialog|message'));
    assert.equal(await p2.getByLabel('Titre', { exact: true }).inputValue(), 'Jamais enregistrée');
    await p2.evaluate(() => { window.__pont.confirmer = 'Confirmer'; });
    await p2.getByTitle('Fermer cette proposition', { exact: false }).click();
    await p2.locator('[data-brief]').waitFor();

    const p3 = await ouvrir('/premier-contact', { 'calvorin.proposals': [enAttente], 'calvorin.proposals.pending': 'prop-attente01' });
    await toast(p3, "Proposition « Site vitrine » générée par l'assistant, chargée ici.");
    assert.equal(await p3.getByLabel('Titre', { exact: true }).inputValue(), 'Site vitrine');
  });
});
