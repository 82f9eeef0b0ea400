// Clients screen of the built interface in headless Chromium.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const CLIENTS = 'calvorin.local_clients';

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-clients-', { acceptDownloads: true });
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

const fiche = (id, code, name, extra = {}) => ({ id, profile_id: 'default', code, name, tag: 'actif', created_at: '2026-01-01T00:00:00.000Z', ...extra });
const piece = (id, number, client) => ({ id, profile_id: 'default', number, status: 'draft', client, items: [], total_ht: 100, issued_at: '2026-02-01' });

async function ouvrir(cles = {}) {
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries({ 'calvorin.onboarded': '1', ...valeurs })) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
  }, cles);
  await page.goto(serveur.base + 'index.html?fixtures#/');
  await page.locator('aside[aria-label="Menu"]').waitFor();
  return page;
}

/** Navigation inside the running page with a state, as other screens do. */
async function naviguer(page, etat) {
  await page.evaluate((usr) => {
    history.pushState({ usr, key: 'k' + Date.now(), idx: history.length }, '', '#/clients');
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
  }, etat);
  await page.locator('[data-ecran="clients"]').waitFor();
}

const lire = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '[]'), CLIENTS);
const cartes = (page) => page.locator('[data-client] [data-nom]').allInnerTexts();

describe('clients screen', () => {
  it('creates with checks, edits live, archives and searches', async () => {
    const page = await ouvrir({ [CLIENTS]: [fiche('c-1', 'CL0001', 'Studio Sud', { city: 'Nice' })] });
    await naviguer(page, {});
    await page.getByRole('button', { name: 'Nouveau client' }).click();
    const d = page.getByRole('dialog', { name: 'Nouveau client' });
    await d.getByLabel('Nom *').fill('Atelier Nord');
    await d.getByLabel('Email').fill('pas-une-adresse');
    await d.getByRole('button', { name: 'Ajouter' }).click();
    await page.getByRole('alert').getByText("L'adresse e-mail n'est pas valide").waitFor();
    assert.equal((await lire(page)).length, 1);
    await d.getByLabel('Email').fill('bonjour@nord.fr');
    await d.getByLabel('Ville').fill('Cannes');
    await d.getByRole('button', { name: 'Ajouter' }).click();
    await page.getByText('Client « Atelier Nord » ajouté.').waitFor();
    assert.deepEqual(await cartes(page), ['Atelier Nord', 'Studio Sud']);
    const cree = (await lire(page))[0];
    assert.equal(cree.code, 'CL0002');
    assert.equal(cree.tag, 'actif');

    await page.locator(`[data-client="${cree.id}"]`).click();
    const panneau = page.locator(`[data-panneau-client="${cree.id}"]`);
    await panneau.getByLabel('Contact').pressSequentially('Lou');
    await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k))[0].contact === 'Lou', CLIENTS);
    await panneau.getByLabel('Nom').fill('');
    await panneau.getByLabel('Contact').focus();
    await page.getByText('Le nom du client est obligatoire : il apparaît sur les devis et factures.').waitFor();
    await panneau.getByLabel('Nom').fill('Atelier Nord');
    await panneau.getByLabel('Statut').selectOption('archivé');
    await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k))[0].tag === 'archivé', CLIENTS);
    await panneau.getByRole('button', { name: 'Fermer' }).click();

    await page.getByRole('tab', { name: 'Archivés' }).click();
    assert.deepEqual(await cartes(page), ['Atelier Nord']);
    await page.getByRole('tab', { name: 'Tous' }).click();
    await page.getByLabel('Rechercher un client').fill('ca');
    assert.deepEqual(await cartes(page), ['Atelier Nord']);
    await page.getByLabel('Rechercher un client').fill('zz');
    await page.getByText('Aucun client ne correspond.').waitFor();
  });

  it('imports a pasted table', async () => {
    const page = await ouvrir();
    await naviguer(page, {});
    await page.getByText("Aucun client pour l'instant.").waitFor();
    await page.getByRole('button', { name: 'Importer en lot' }).click();
    const d = page.getByRole('dialog', { name: 'Importer des clients en lot' });
    await d.getByLabel('Tableau à importer').fill('Contact\tNom\tVille\n\tAtelier Nord\tCannes\nMarc\tAtelier Nord\tNice\n');
    await d.getByText('Colonnes : contact, name, city').waitFor();
    await d.getByRole('button', { name: 'Importer 2 clients' }).click();
    await page.getByText('2 clients importés.').waitFor();
    const stock = await lire(page);
    assert.deepEqual(stock.map((c) => [c.code, c.name, c.city, c.contact]), [['CL0002', 'Atelier Nord', 'Nice', 'Marc'], ['CL0001', 'Atelier Nord', 'Cannes', undefined]]);
  });

  it('deletes a card named by documents and keeps the documents', async () => {
    const devis = [piece('q-1', 'D-2026-0001', 'atelier nord '), piece('q-2', 'D-2026-0002', 'Atelier Nord')];
    const factures = [{ ...piece('f-1', 'F-2026-0001', 'ATELIER NORD'), status: 'issued' }];
    const page = await ouvrir({
      [CLIENTS]: [fiche('c-1', 'CL0001', 'Atelier Nord', { city: 'Cannes' })],
      'calvorin.local_quotes': devis,
      'calvorin.local_invoices': factures,
    });
    await naviguer(page, {});
    assert.equal(await page.locator('[data-nombre-documents]').innerText(), '3 documents');
    await page.locator('[data-client="c-1"]').click();
    await page.getByText('Documents liés (3)').waitFor();
    await page.getByRole('button', { name: 'Supprimer ce client' }).click();
    const d = page.getByRole('dialog', { name: 'Supprimer Atelier Nord ?' });
    assert.equal(
      (await d.getByText(/^Fiche client/).innerText()).replace(/\s+/g, ' '),
      'Fiche client Atelier Nord (Cannes). 3 documents référencent ce client (devis et factures) mais ne seront PAS supprimés.',
    );
    await d.getByRole('button', { name: 'Supprimer le client' }).click();
    await page.getByText('Client Atelier Nord supprimé.').waitFor();
    assert.deepEqual(await lire(page), []);
    assert.equal(await page.locator('[data-panneau-client]').count(), 0);
    const restes = await page.evaluate(() => [localStorage.getItem('calvorin.local_quotes'), localStorage.getItem('calvorin.local_invoices')].map((t) => JSON.parse(t).length));
    assert.deepEqual(restes, [2, 1]);
  });

  it('exports every card of the profile as CSV that a standard reader reads back', async () => {
    const page = await ouvrir({
      [CLIENTS]: [
        fiche('c-2', 'CL0002', 'Le "Bon" Coin, SARL', { city: 'Nice', tag: 'archivé' }),
        fiche('c-1', 'CL0001', 'Atelier Nord', { email: 'a@nord.fr', phone: '06 12 34 56 78' }),
        { ...fiche('c-9', 'CL0001', 'Autre profil'), profile_id: 'autre' },
      ],
    });
    await naviguer(page, {});
    await page.getByRole('tab', { name: 'Archivés' }).click();
    const attente = page.waitForEvent('download', { timeout: 90_000 });
    // The notice goes after a few seconds: watched from the click on.
    const avis = page.getByText('2 clients exportés en CSV.').waitFor({ timeout: 90_000 });
    await page.getByRole('button', { name: 'Exporter' }).click();
    const telechargement = await attente;
    await avis;
    assert.match(telechargement.suggestedFilename(), /^calvorin-clients-\d{4}-\d{2}-\d{2}\.csv$/);
    const chemin = await telechargement.path();
    const lu = execFileSync('python3', ['-c', 'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8", newline="")))))', chemin], { encoding: 'utf8' });
    assert.deepEqual(JSON.parse(lu), [
      ['Nom', 'Contact', 'Email', 'Téléphone', 'Adresse', 'Ville', 'CP', 'Pays', 'SIRET', 'Tag'],
      ['Le "Bon" Coin, SARL', '', '', '', '', 'Nice', '', '', '', 'archivé'],
      ['Atelier Nord', '', 'a@nord.fr', '06 12 34 56 78', '', '', '', '', '', 'actif'],
    ]);
  });

  it('opens on the state other screens navigate with', async () => {
    const page = await ouvrir({
      [CLIENTS]: [fiche('c-1', 'CL0001', 'Atelier Nord', { city: 'Cannes' }), fiche('c-2', 'CL0002', 'Studio Sud')],
    });
    await naviguer(page, { recherche: 'Studio Sud', ouvrir: 'c-2' });
    assert.deepEqual(await cartes(page), ['Studio Sud']);
    await page.locator('[data-panneau-client="c-2"]').waitFor();
    await page.getByRole('button', { name: 'Fermer' }).click();
    // The palette brings a search only; a new navigation replaces the search.
    await naviguer(page, { recherche: 'atelier' });
    assert.deepEqual(await cartes(page), ['Atelier Nord']);
    assert.equal(await page.getByLabel('Rechercher un client').inputValue(), 'atelier');
    assert.equal(await page.locator('[data-panneau-client]').count(), 0);
  });
});
