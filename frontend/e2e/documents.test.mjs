// Documents archive of the built interface in headless Chromium, with a stand-in
// for the desktop bridge that records the file commands.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';

const DIST = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'dist');

const DOCS = 'calvorin.documents';
const DOSSIER = '/donnees/Documents';

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-documents-');
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

// The bridge: copies succeed except for names holding "verrou", every call is kept.
function pont(dossier) {
  const ecouteurs = {};
  window.__pont = { appels: [], choix: [], ecouteurs };
  window.__emettre = (evenement, charge) => (ecouteurs[evenement] ?? []).forEach((f) => f({ event: evenement, payload: charge }));
  window.__CALVORIN__ = {
    invoke: async (cmd, args) => {
      window.__pont.appels.push([cmd, args]);
      switch (cmd) {
        case 'app_documents_dir':
          return dossier;
        case 'copy_into_documents': {
          const name = args.srcPath.split('/').pop();
          if (name.includes('verrou')) throw 'Permission refusée';
          return { path: dossier + '/1700000000-' + name, name, size: 2048 };
        }
        case 'plugin:dialog|open':
          return window.__pont.choix;
        case 'delete_file':
        case 'open_path':
        case 'reveal_in_folder':
        case 'journal_write':
        case 'close_splash':
          return null;
        default:
          throw `Commande inconnue : ${cmd}`;
      }
    },
    listen: (evenement, f) => {
      (ecouteurs[evenement] ??= []).push(f);
      return () => ecouteurs[evenement].splice(ecouteurs[evenement].indexOf(f), 1);
    },
  };
}

const entree = (id, name, category, extra = {}) => ({
  id, profile_id: 'default', name, category, path: DOSSIER + '/1-' + name, size: 1536, added_at: '2026-03-05T10:00:00.000Z', ...extra,
});

async function ouvrir(documents = [], extra = {}) {
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.addInitScript(pont, DOSSIER);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
  }, { 'calvorin.onboarded': '1', [DOCS]: documents, ...extra });
  await page.goto(serveur.base + 'index.html?fixtures#/documents');
  await page.locator('[data-ecran="documents"]').waitFor();
  return page;
}

const lire = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '[]'), DOCS);
const appels = (page, cmd) => page.evaluate((c) => window.__pont.appels.filter(([n]) => n === c).map(([, a]) => a), cmd);
const titres = (page) => page.locator('[data-groupe] h2').allInnerTexts();
const lignes = (page) => page.locator('[data-document] [data-titre]').allInnerTexts();
const puces = (page) => page.locator('[data-puce]').evaluateAll((l) => l.map((e) => e.getAttribute('data-puce')));

describe('documents archive', () => {
  it('drops three files of which one cannot be copied, then adds from the picker', async () => {
    const page = await ouvrir();
    await page.getByText("Aucun document pour l'instant. Glissez votre RIB, votre avis SIRENE, vos attestations…").waitFor();
    assert.equal(await page.getByLabel('Rechercher un document').count(), 0);
    await page.evaluate(() => window.__emettre('calvorin://drag-enter', { paths: [] }));
    await page.getByText('Déposez vos fichiers ici').waitFor();
    await page.evaluate(() => window.__emettre('calvorin://drag-leave', {}));
    await page.getByText('Glissez vos documents ici').waitFor();
    await page.evaluate(() => window.__emettre('calvorin://drag-drop', { paths: ['/tmp/RIB_Banque.pdf', '/tmp/verrou.pdf', '/tmp/Kbis 2026.pdf'] }));
    await page.getByText('Échec « verrou.pdf » : Permission refusée').waitFor();
    await page.getByText('2 documents ajoutés.').waitFor();
    const stock = await lire(page);
    assert.deepEqual(stock.map((d) => [d.name, d.category, d.path, d.size, d.profile_id]), [
      ['Kbis 2026.pdf', 'kbis', DOSSIER + '/1700000000-Kbis 2026.pdf', 2048, 'default'],
      ['RIB_Banque.pdf', 'rib', DOSSIER + '/1700000000-RIB_Banque.pdf', 2048, 'default'],
    ]);
    assert.ok(stock.every((d) => /^doc-[0-9a-z]{1,9}$/.test(d.id) && /^\d{4}-\d\d-\d\dT/.test(d.added_at)));
    assert.deepEqual(await titres(page), ['RIB · 1', 'KBIS / RNE · 1']);
    assert.deepEqual(await puces(page), ['Tous (2)', 'RIB (1)', 'KBIS / RNE (1)']);
    assert.equal(await page.locator('[data-document] [data-details]').first().innerText(), '2 Ko · ajouté le ' + new Date().toLocaleDateString('fr-FR'));

    await page.evaluate(() => (window.__pont.choix = ['/tmp/attestation_vigilance.pdf']));
    await page.getByText('ou cliquez pour parcourir · PDF, images, etc.').click();
    await page.getByText('1 document ajouté.').waitFor();
    assert.deepEqual((await appels(page, 'plugin:dialog|open'))[0], { multiple: true, directory: false });
    assert.deepEqual(await titres(page), ['RIB · 1', 'KBIS / RNE · 1', 'Attestation URSSAF · 1']);
  });
  it('filters by chips, creates and removes categories, searches, renames and changes a category', async () => {
    const page = await ouvrir(
      [
        entree('doc-1', 'RIB_Banque.pdf', 'rib'),
        entree('doc-2', 'scan-004.pdf', 'autre', { label: 'Attestation RC Pro' }),
        entree('doc-3', 'releve.pdf', 'Banque'),
        entree('doc-9', 'autre-profil.pdf', 'rib', { profile_id: 'p-autre' }),
      ],
      { 'calvorin.documents.customCategories': ['Banque', 'Vide'] },
    );
    assert.deepEqual(await puces(page), ['Tous (3)', 'RIB (1)', 'Autre (1)', 'Banque (1)', 'Vide (0)']);
    assert.deepEqual(await lignes(page), ['RIB_Banque.pdf', 'Attestation RC Pro', 'releve.pdf']);
    assert.equal(await page.locator('[data-document="doc-2"] [data-titre]').getAttribute('title'), 'Attestation RC Pro — fichier : scan-004.pdf');
    assert.equal(await page.locator('[data-document="doc-2"] [data-details]').innerText(), 'scan-004.pdf · 2 Ko · ajouté le 05/03/2026');

    await page.getByRole('button', { name: 'RIB (1)' }).click();
    assert.deepEqual(await lignes(page), ['RIB_Banque.pdf']);
    await page.getByRole('button', { name: 'RIB (1)' }).click();
    assert.equal((await lignes(page)).length, 3);
    await page.getByRole('button', { name: 'Vide (0)' }).click();
    await page.getByText("Aucun document dans la catégorie « Vide ». Changez la catégorie d'un document (menu de sa ligne) pour le ranger ici.").waitFor();
    await page.getByLabel('Rechercher un document').fill('zz');
    await page.getByText('Aucun document ne correspond à votre recherche.').waitFor();
    await page.getByLabel('Rechercher un document').fill('');

    const saisie = page.getByLabel('Nouvelle catégorie');
    assert.equal(await page.getByRole('button', { name: 'Ajouter', exact: true }).isDisabled(), true);
    await saisie.fill('assurance ');
    await saisie.press('Enter');
    await page.getByText('La catégorie « Assurance » existe déjà.').waitFor();
    assert.equal(await saisie.inputValue(), '');
    await page.getByText('Aucun document dans la catégorie « Assurance ».', { exact: false }).waitFor();
    await saisie.fill('Impôts');
    await page.getByRole('button', { name: 'Ajouter', exact: true }).click();
    await page.getByText('Catégorie « Impôts » créée. Rangez-y un document avec le menu de sa ligne.').waitFor();
    await saisie.fill('IMPOTS');
    await saisie.press('Enter');
    await page.getByText('La catégorie « Impôts » existe déjà.').waitFor();
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.documents.customCategories'))), ['Banque', 'Vide', 'Impôts']);

    await page.getByRole('button', { name: 'Tous (3)' }).click();
    await page.locator('[data-document="doc-1"]').getByLabel('Catégorie').selectOption('Impôts');
    assert.deepEqual(await puces(page), ['Tous (3)', 'Autre (1)', 'Banque (1)', 'Vide (0)', 'Impôts (1)']);
    await page.getByRole('button', { name: 'Impôts (1)' }).click();
    await page.locator('[data-puce="Impôts (1)"]').getByRole('button', { name: 'Supprimer cette catégorie' }).click();
    assert.deepEqual(await puces(page), ['Tous (3)', 'Autre (2)', 'Banque (1)', 'Vide (0)']);
    assert.equal((await lignes(page)).length, 3);
    assert.equal((await lire(page)).find((d) => d.id === 'doc-1').category, 'autre');

    await page.getByLabel('Rechercher un document').fill('  BANQUE ');
    assert.deepEqual(await lignes(page), ['RIB_Banque.pdf', 'releve.pdf']);
    await page.getByLabel('Rechercher un document').fill('rc pro');
    assert.deepEqual(await lignes(page), ['Attestation RC Pro']);
    await page.getByLabel('Rechercher un document').fill('');

    const ligne = page.locator('[data-document="doc-3"]');
    await ligne.getByRole('button', { name: 'Renommer (mémo)' }).click();
    await ligne.getByLabel('Nom mémo').fill('  Relevé mars  ');
    await ligne.getByLabel('Nom mémo').press('Enter');
    await ligne.getByText('Relevé mars').waitFor();
    await ligne.getByRole('button', { name: 'Renommer (mémo)' }).click();
    await ligne.getByLabel('Nom mémo').fill('Autre chose');
    await ligne.getByLabel('Nom mémo').press('Escape');
    assert.equal(await ligne.locator('[data-titre]').innerText(), 'Relevé mars');
    await ligne.getByRole('button', { name: 'Renommer (mémo)' }).click();
    await ligne.getByLabel('Nom mémo').fill('   ');
    await ligne.getByLabel('Nom mémo').blur();
    assert.equal(await ligne.locator('[data-titre]').innerText(), 'releve.pdf');
    assert.equal('label' in (await lire(page)).find((d) => d.id === 'doc-3'), false);

    await ligne.getByRole('button', { name: 'Ouvrir le document' }).click();
    await ligne.getByRole('button', { name: 'Localiser le fichier (ouvrir son dossier)' }).click();
    await page.getByRole('button', { name: 'Ouvrir le dossier' }).click();
    await page.waitForFunction(() => window.__pont.appels.filter(([c]) => c === 'open_path').length === 2);
    assert.deepEqual(await appels(page, 'open_path'), [{ path: DOSSIER + '/1-releve.pdf' }, { path: DOSSIER }]);
    assert.deepEqual(await appels(page, 'reveal_in_folder'), [{ path: DOSSIER + '/1-releve.pdf' }]);
  });

  it('removes from the list, erases a file of the documents folder, keeps one from elsewhere', async () => {
    const page = await ouvrir([
      entree('doc-1', 'rib.pdf', 'rib', { label: 'Mon RIB' }),
      entree('doc-2', 'cni.jpg', 'identite'),
      entree('doc-3', 'id_ed25519', 'autre', { path: '/home/u/.ssh/id_ed25519' }),
    ]);
    await page.locator('[data-document="doc-1"]').getByRole('button', { name: 'Retirer ce document…' }).click();
    const d = page.getByRole('dialog', { name: 'Retirer « Mon RIB » ?' });
    await d.getByText('Que faire du fichier ?').waitFor();
    assert.equal(await d.getByRole('button', { name: 'Annuler' }).evaluate((b) => b === document.activeElement), true);
    await page.mouse.click(10, 10);
    assert.equal(await d.count(), 0);
    await page.locator('[data-document="doc-1"]').getByRole('button', { name: 'Retirer ce document…' }).click();
    await d.getByRole('button', { name: 'Retirer de Calvorin' }).click();
    await page.getByText('« Mon RIB » retiré de Calvorin (le fichier reste sur le disque).').waitFor();

    await page.locator('[data-document="doc-2"]').getByRole('button', { name: 'Retirer ce document…' }).click();
    await page.getByRole('dialog', { name: 'Retirer « cni.jpg » ?' }).getByRole('button', { name: 'Supprimer aussi le fichier' }).click();
    await page.getByText('« cni.jpg » retiré et supprimé du disque.').waitFor();

    await page.locator('[data-document="doc-3"]').getByRole('button', { name: 'Retirer ce document…' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Supprimer aussi le fichier' }).click();
    await page.getByText('« id_ed25519 » retiré de Calvorin ; son fichier, rangé hors du dossier des documents de Calvorin, est resté sur le disque.').waitFor();
    assert.deepEqual(await lire(page), []);
    assert.deepEqual(await appels(page, 'delete_file'), [{ path: DOSSIER + '/1-cni.jpg' }]);
  });
});
