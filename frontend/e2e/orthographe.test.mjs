// Spelling aids, the CSV reader and the download folder card in headless
// Chromium, over a stand-in desktop bridge.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';

const DIST = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'dist');

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-orthographe-');
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

// The bridge: settings in memory, a chosen file's bytes, and an AI pass that
// answers `window.__pont.ia` or fails when it is null.
function pont() {
  window.__pont = { appels: [], reglages: {}, ia: null, fichier: null, octets: [], dossier: null };
  window.__CALVORIN__ = {
    invoke: async (cmd, args) => {
      const p = window.__pont;
      p.appels.push([cmd, args]);
      switch (cmd) {
        case 'settings_get':
          return p.reglages[args.key] ?? null;
        case 'settings_set':
          p.reglages[args.key] = args.value;
          return null;
        case 'default_download_dir':
          return '/home/essai/Téléchargements';
        case 'ai_credits_chat':
          if (p.ia === null) throw 'Crédits épuisés';
          return { choices: [{ message: { content: p.ia } }] };
        case 'plugin:dialog|open':
          return args.directory ? p.dossier : p.fichier;
        case 'read_file':
          return p.octets;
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
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
  }, { 'calvorin.onboarded': '1', ...stockage });
  await page.goto(serveur.base + 'index.html#' + route);
  await page.reload();
  return page;
}

const PILULE = '[data-pastille-orthographe]';

describe('spelling aids', () => {
  it('corrects a finished word as keys are pressed, never a paste or a deletion', async () => {
    const page = await ouvrir('/devis/nouveau');
    const objet = page.getByPlaceholder('Ex. Prestation de services — direction artistique');
    await objet.click();
    await page.keyboard.type('Tres bien, la tva ');
    assert.equal(await objet.inputValue(), 'Très bien, la TVA ');
    await page.keyboard.type('tres');
    assert.equal(await objet.inputValue(), 'Très bien, la TVA tres');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('s');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    assert.equal(await objet.inputValue(), 'Très bien, la TVA tr');
    await contexte.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: serveur.base });
    await page.evaluate(() => navigator.clipboard.writeText('es '));
    await page.keyboard.press('Control+V');
    assert.equal(await objet.inputValue(), 'Très bien, la TVA tres ');
    await page.keyboard.type('x@tres.fr ');
    assert.equal(await objet.inputValue(), 'Très bien, la TVA tres x@tres.fr ');
    await page.locator(PILULE).waitFor();
    // The screen goes away with its focused field: a technical field then gets no pill.
    await page.evaluate(() => (location.hash = '#/parametres?section=email'));
    const hote = page.getByPlaceholder('smtp.exemple.fr');
    await hote.click();
    await page.keyboard.type('tres.fr ');
    assert.equal(await page.locator(PILULE).count(), 0);
  });

  it('the pill corrects a field, undoes it, and says when the AI is away', async () => {
    const page = await ouvrir('/devis/nouveau');
    const objet = page.getByPlaceholder('Ex. Prestation de services — direction artistique');
    await objet.click();
    await objet.fill('les  paiments  ht');
    const pilule = page.locator(PILULE);
    await pilule.waitFor();
    const [boite, champ] = [await pilule.boundingBox(), await objet.boundingBox()];
    assert.ok(Math.abs(boite.y - Math.max(4, champ.y - 9)) < 1.5, 'au-dessus du coin du champ');
    assert.equal((await pilule.textContent()).trim(), 'Corriger');
    await pilule.click();
    await page.getByText('3 corrections (dictionnaire — IA indisponible).').waitFor();
    assert.equal(await objet.inputValue(), 'les paiements HT');
    assert.equal((await pilule.textContent()).trim(), 'Rétablir');
    await pilule.click();
    await page.getByText('Texte rétabli.').waitFor();
    assert.equal(await objet.inputValue(), 'les  paiments  ht');

    await page.evaluate(() => (window.__pont.ia = 'Les paiements HT.'));
    await pilule.click();
    await page.getByText("Texte corrigé par l'IA. Cliquez « Rétablir » pour revenir en arrière.").waitFor();
    assert.equal(await objet.inputValue(), 'Les paiements HT.');
    const envoye = await page.evaluate(() => JSON.stringify(window.__pont.appels.filter(([c]) => c === 'ai_credits_chat')));
    assert.match(envoye, /les paiements HT/);
  });

  it('the switches turn each aid off', async () => {
    const page = await ouvrir('/parametres?section=orthographe', { 'calvorin.orthographe': { frappe: false } });
    await page.getByRole('heading', { name: 'Orthographe' }).waitFor();
    await page.goto(serveur.base + 'index.html#/devis/nouveau');
    const objet = page.getByPlaceholder('Ex. Prestation de services — direction artistique');
    await objet.click();
    await page.keyboard.type('tres ');
    assert.equal(await objet.inputValue(), 'tres ');
    await page.locator(PILULE).waitFor();
    await page.goto(serveur.base + 'index.html#/parametres?section=orthographe');
    await page.getByRole('group', { name: 'Bouton « Corriger » sur les champs texte' }).getByRole('button', { name: 'Désactivée' }).click();
    await page.getByRole('group', { name: 'Correction pendant la frappe' }).getByRole('button', { name: 'Activée', exact: true }).click();
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('calvorin.orthographe'))), { frappe: true, pastille: false });
    await page.goto(serveur.base + 'index.html#/devis/nouveau');
    await objet.fill('');
    await page.keyboard.type('tres ');
    assert.equal(await objet.inputValue(), 'très ');
    assert.equal(await page.locator(PILULE).count(), 0);
  });

  it('no technical field of any screen or settings section is eligible', async () => {
    const TECHNIQUE = /siret|siren|iban|\bbic\b|hôte|host|port|utilisateur|login|adresse expéditeur|e-?mail|préfixe|https?:|référence|réf\.|n°|numéro|tva intra|\bape\b|\bnaf\b|client_id|clé|secret|dossier|fichier|chiffres|fr76|cmcifr|smtp|montant|prix|0,00|%|taux|url|sécurité sociale|ssn/i;
    const routes = ['/devis/nouveau', '/factures/nouvelle', '/clients', '/depenses', '/revenus', '/bilan', '/salaries', '/documents', '/csv'];
    const sections = ['profiles', 'activities', 'legal', 'invoicing', 'articles', 'email', 'orthographe', 'theme', 'data', 'diagnostic', 'abonnement'];
    const page = await ouvrir('/');
    const fautes = [];
    let vus = 0;
    for (const route of [...routes, ...sections.map((s) => '/parametres?section=' + s)]) {
      await page.goto(serveur.base + 'index.html#' + route);
      await page.waitForTimeout(400);
      const eligibles = await page.evaluate(() =>
        [...document.querySelectorAll('input, textarea')]
          .filter((el) => (el.tagName === 'TEXTAREA' || el.type === 'text') && !el.readOnly && !el.disabled && !el.hasAttribute('data-sans-correction')
            && !el.closest('.g-search') && !(el.placeholder ?? '').toLowerCase().includes('recherch'))
          .map((el) => {
            const label = el.closest('label')?.textContent ?? el.closest('.g-field, div')?.querySelector('.g-field-label')?.textContent ?? '';
            return [el.getAttribute('aria-label') ?? '', el.getAttribute('name') ?? '', el.placeholder ?? '', label].join(' | ');
          }),
      );
      vus += eligibles.length;
      for (const e of eligibles) if (TECHNIQUE.test(e)) fautes.push(route + ' → ' + e);
    }
    assert.ok(vus > 10, 'des champs de prose sont bien vus');
    assert.deepEqual(fautes, []);
  });
});

describe('CSV reader', () => {
  it('opens fixture bytes, sorts, filters and draws a bounded window', async () => {
    const page = await ouvrir('/csv');
    const lignes = ['Date;Client;Montant'];
    for (let i = 0; i < 5000; i++) lignes.push(`${String((i % 28) + 1).padStart(2, '0')}/01/2026;Client ${i};${i % 7 === 0 ? '' : (i * 3) % 1000 + ',50 €'}`);
    lignes.push('02/02/2026;École du Nord;"1 234,56 €"');
    const octets = [0xef, 0xbb, 0xbf, ...new TextEncoder().encode(lignes.join('\r\n'))];
    await page.evaluate((o) => Object.assign(window.__pont, { fichier: '/home/essai/export.csv', octets: o }), octets);
    await page.getByText('Aucun fichier ouvert').waitFor();
    await page.getByRole('button', { name: 'Ouvrir un fichier CSV' }).click();
    await page.getByText('5001 lignes chargées.').waitFor();
    await page.getByText(/3 colonnes · 5\s001 lignes · UTF-8/).waitFor();
    const dessinees = () => page.locator('[data-ligne-csv]').count();
    assert.ok((await dessinees()) <= Math.ceil(600 / 31) + 1 + 24);
    await page.locator('.csv-wrap').evaluate((el) => (el.scrollTop = 60000));
    await page.waitForTimeout(100);
    assert.ok((await dessinees()) <= Math.ceil(600 / 31) + 1 + 24);
    await page.getByText('Montant', { exact: true }).click();
    await page.getByText('Montant', { exact: true }).click();
    const premiere = page.locator('[data-ligne-csv]').first();
    await page.locator('.csv-wrap').evaluate((el) => (el.scrollTop = 0));
    await page.waitForTimeout(100);
    assert.match(await premiere.textContent(), /École du Nord/);
    const filtre = page.getByPlaceholder('Filtrer les lignes…');
    await filtre.fill('ecole');
    await page.getByText(/1 ligne \(filtrées sur 5\s001\)/).waitFor();
    await filtre.fill('Nord;1');
    await page.getByText('Aucune ligne ne correspond à « Nord;1 ».').waitFor();
  });

  it('reads Windows-1252 and names the empty cases', async () => {
    const page = await ouvrir('/csv');
    await page.evaluate(() => Object.assign(window.__pont, { fichier: '/x/v.csv', octets: [0x4e, 0x6f, 0x6d, 0x0a, 0x43, 0x61, 0x66, 0xe9] }));
    await page.getByRole('button', { name: 'Ouvrir un fichier CSV' }).click();
    await page.getByText(/1 colonne · 1 ligne · Windows-1252/).waitFor();
    await page.getByText('Café').waitFor();
    await page.evaluate(() => Object.assign(window.__pont, { fichier: '/x/t.csv', octets: [0x61, 0x3b, 0x62, 0x0a] }));
    await page.getByRole('button', { name: 'Ouvrir un fichier CSV' }).click();
    await page.getByText("Le fichier ne contient qu'une ligne d'en-têtes, sans données.").waitFor();
    await page.getByText('Ce fichier ne contient que ses en-têtes (a, b), sans ligne de données.').waitFor();
  });
});

describe('download folder card', () => {
  it('changes the folder, returns to the default one', async () => {
    const page = await ouvrir('/parametres?section=data');
    const carte = page.locator('[data-dossier-telechargement]');
    await carte.getByText('Dossier Téléchargements (par défaut)').waitFor();
    await carte.getByText('/home/essai/Téléchargements').waitFor();
    assert.equal(await carte.getByRole('button', { name: 'Par défaut' }).count(), 0);
    await page.evaluate(() => (window.__pont.dossier = '/data/exports'));
    await carte.getByRole('button', { name: 'Changer' }).click();
    await page.getByText('Dossier de téléchargement mis à jour.').waitFor();
    await carte.getByText('Dossier personnalisé').waitFor();
    await carte.getByText('/data/exports').waitFor();
    await carte.getByRole('button', { name: 'Par défaut' }).click();
    await page.getByText('Retour au dossier Téléchargements par défaut.').waitFor();
    await carte.getByText('Dossier Téléchargements (par défaut)').waitFor();
    assert.equal(await page.evaluate(() => window.__pont.reglages.download_dir), '');
  });
});

describe('help centre', () => {
  it('opens from the top bar with the sections of the legal form, and filters them', async () => {
    const page = await ouvrir('/');
    await page.getByRole('button', { name: "Ouvrir l'aide" }).first().click();
    await page.getByRole('heading', { name: "L'auto-entrepreneur en 3 minutes" }).waitFor();
    assert.equal(await page.locator('[data-section-aide]').count(), 12);
    await page.locator('[data-section-aide="declarations"]').click();
    await page.getByRole('heading', { name: 'Déclarations URSSAF' }).waitFor();
    const recherche = page.getByPlaceholder("Rechercher dans l'aide…");
    await recherche.fill('impot');
    assert.deepEqual(await page.locator('[data-section-aide]').allTextContents(), ['Impôt sur le revenu']);
    await recherche.fill('xyz');
    await page.getByText('Aucune section ne correspond à « xyz ».').waitFor();
    await page.getByRole('heading', { name: 'Déclarations URSSAF' }).waitFor();
    assert.equal(await page.locator(PILULE).count(), 0);
  });
});
