// The "Sauvegarde & données" section of the built interface in a plain
// browser: export, import with its confirmation, the demo card and the reset.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';
import { vuAvantRecharge } from './avis.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');

let serveur;
let navigateur;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-sauvegarde-', { acceptDownloads: true });
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

const PROFIL = { id: 'p-moi', name: 'Mon entreprise', regime: 'auto-entrepreneur', regime_fiscal: 'micro', smtp: { user: 'moi@x.fr', pass: '' } };
const DONNEES = {
  'calvorin.onboarded': '1',
  'calvorin.profiles': JSON.stringify({ current: 'p-moi', all: [PROFIL] }),
  'calvorin.local_clients': JSON.stringify([{ id: 'c-1', profile_id: 'p-moi', name: 'Client A' }, { id: 'c-2', profile_id: 'p-moi', name: 'Client B' }]),
  'calvorin.local_quotes': JSON.stringify([{ id: 'q-1', profile_id: 'p-moi', number: 'DEV-2026-0001', client: 'Client A', items: [], total_ht: 0, status: 'draft', issued_at: '2026-01-05' }]),
  'calvorin.local_invoices': JSON.stringify([1, 2, 3].map((n) => ({ id: 'iv-' + n, profile_id: 'p-moi', number: 'F-2026-000' + n, client: 'Client A', items: [], total_ht: 0, status: 'draft', issued_at: '2026-01-05' }))),
};

async function ouvrir(cles) {
  const page = await navigateur.contexte.newPage();
  page.on('dialog', (d) => void d.accept());
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, v);
  }, cles);
  await page.goto(serveur.base + 'index.html#/parametres?section=data');
  await page.reload();
  await page.locator('[data-carte="export"]').waitFor();
  return page;
}

const stocke = (page, cle) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), cle);
const jour = () => new Date().toLocaleDateString('sv-SE', { timeZone: 'Europe/Paris' });

describe('backup section in a browser', () => {
  it('export, then import of another file after a confirmation that compares counts and a safety download', async () => {
    const page = await ouvrir(DONNEES);
    await page.getByText("Disponible dans l'application installée (pas dans l'aperçu navigateur).").waitFor();
    assert.match(await page.locator('[data-carte="export"]').innerText(), /clients \(2\), devis \(1\), factures, revenus \(0\), déclarations \(0\)/);
    // No demo card outside developer mode.
    assert.equal(await page.locator('[data-carte="demo"]').count(), 0);

    let attente = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Télécharger la sauvegarde' }).click();
    const exporte = await attente;
    assert.equal(exporte.suggestedFilename(), `calvorin-mon-entreprise-${jour()}.json`);
    const chemin = join(navigateur.dossier, 'export.json');
    await exporte.saveAs(chemin);
    const instantane = JSON.parse(await readFile(chemin, 'utf8'));
    assert.equal(instantane.app, 'calvorin');
    assert.equal(instantane.version, 4);
    assert.equal(instantane.clients.length, 2);
    assert.equal(instantane.invoices.length, 3);

    // A smaller file from an older version: five rows in the table.
    const ancien = {
      version: 2,
      exported_at: '2026-03-14T08:15:27.043Z',
      app: 'calvorin',
      profiles: { current: 'p-moi', all: [{ ...PROFIL, smtp: { user: 'moi@x.fr', pass: 'secret-en-clair' } }] },
      quotes: [],
      clients: [1, 2, 3, 4, 5].map((n) => ({ id: 'c-f' + n, profile_id: 'p-moi', name: 'Fichier ' + n })),
      revenue: [],
      declarations: [],
    };
    await page.locator('[data-choix-import]').setInputFiles({ name: 'ancien.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(ancien)) });
    const confirmation = page.locator('[data-confirmation-import]');
    await confirmation.waitFor();
    assert.match(await confirmation.innerText(), /ancien\.json — exportée le 14 mars 2026 à 09:15 — profil : Mon entreprise/);
    assert.match(await confirmation.innerText(), /Une copie de vos données actuelles est d'abord téléchargée\./);
    const lignes = await confirmation.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent)));
    assert.deepEqual(lignes, [
      ['profils', '1', '1'],
      ['devis', '1', '0'],
      ['clients', '2', '5'],
      ['revenus', '0', '0'],
      ['déclarations URSSAF', '0', '0'],
    ]);
    attente = page.waitForEvent('download');
    assert.ok(await vuAvantRecharge(page, () => page.getByRole('button', { name: 'Remplacer mes données' }).click(), 'Import réussi : profils : 1, clients : 5.', '[data-resultat-import="ok"]'));
    const copie = await attente;
    assert.match(copie.suggestedFilename(), /^calvorin-mon-entreprise-\d{4}-\d\d-\d\d\.json$/);
    await page.locator('[data-carte="export"]').waitFor();
    assert.equal((await stocke(page, 'calvorin.local_clients')).length, 5);
    assert.equal((await stocke(page, 'calvorin.local_invoices')).length, 3, 'a section absent from the file stays');
    assert.ok(!(await page.evaluate(() => localStorage.getItem('calvorin.profiles'))).includes('secret-en-clair'));

    // A file that is not a backup goes no further than the result box.
    await page.locator('[data-choix-import]').setInputFiles({ name: 'x.json', mimeType: 'application/json', buffer: Buffer.from('[1]') });
    await page.locator('[data-resultat-import="echec"]', { hasText: "Ce fichier n'est pas une sauvegarde Calvorin." }).waitFor();
    await page.close();
  });

  it('demo card: load, import refused, unload gives the data back', async () => {
    const page = await ouvrir({ ...DONNEES, 'calvorin.mode_developpeur': '1' });
    const carte = page.locator('[data-carte="demo"]');
    assert.ok(await vuAvantRecharge(page, () => carte.getByRole('button', { name: 'Charger le jeu de démo' }).click(), "Jeu de démo chargé. L'application va se recharger."));
    await page.locator('[data-carte="demo"]', { hasText: 'Démo active.' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.demo_active')), '1');
    assert.equal((await stocke(page, 'calvorin.local_clients')).length, 6);

    await page.locator('[data-choix-import]').setInputFiles({ name: 'a.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify({ version: 4, app: 'calvorin', profiles: { all: [PROFIL] }, quotes: [], clients: [], revenue: [], declarations: [] })) });
    await page.locator('[data-resultat-import="echec"]', { hasText: "Le jeu de démo est actif. Déchargez-le avant d'importer une sauvegarde." }).waitFor();
    await page.getByRole('button', { name: 'Télécharger la sauvegarde' }).click();
    await page.locator('.g-toast', { hasText: 'Échec du téléchargement : Le jeu de démo est actif' }).first().waitFor();

    assert.ok(await vuAvantRecharge(page, () => page.getByRole('button', { name: 'Décharger la démo' }).click(), 'Démo déchargée. Vos données ont été restaurées.'));
    await page.locator('[data-carte="demo"]', { hasText: 'Charger le jeu de démo' }).waitFor();
    assert.deepEqual((await stocke(page, 'calvorin.local_clients')).map((c) => c.id), ['c-1', 'c-2']);
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.demo_backup')), null);
    await page.close();
  });

  it('reset dialog: the typed word, the invoice warning, then everything erased', async () => {
    const page = await ouvrir(DONNEES);
    await page.getByRole('button', { name: 'Tout réinitialiser' }).click();
    const dialogue = page.getByRole('dialog', { name: 'Réinitialisation complète' });
    await dialogue.waitFor();
    assert.match(await dialogue.innerText(), /Vous avez 3 factures\. Une facture émise doit être conservée 10 ans/);
    assert.match(await dialogue.innerText(), /clients : 2/);
    const bouton = dialogue.getByRole('button', { name: 'Confirmer la réinitialisation' });
    assert.equal(await bouton.isDisabled(), true);
    await dialogue.getByPlaceholder('RÉINITIALISER').fill('REINITIALISER');
    assert.equal(await bouton.isDisabled(), true);
    await dialogue.getByPlaceholder('RÉINITIALISER').fill('  réinitialiser ');
    assert.equal(await bouton.isDisabled(), false);
    await bouton.click();
    await page.locator('[data-ecran="premier-demarrage"]').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.local_clients')), null);
    await page.close();
  });
});
