// The document preview in a real browser: shadow-root drawing, sanitising,
// and its two buttons over a fake core whose PDF export fails.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { lancerNavigateur } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));

let sortie;
let serveur;
let navigateur;
let page;
const requetesExterieures = [];

before(async () => {
  sortie = await mkdtemp(join(tmpdir(), 'calvorin-apercu-'));
  await build({
    configFile: resolve(ICI, '..', 'vite.config.ts'),
    root: resolve(ICI, '..'),
    logLevel: 'warn',
    build: { outDir: sortie, emptyOutDir: true, rollupOptions: { input: resolve(ICI, 'pages', 'apercu.html') } },
  });
  serveur = await servir(sortie);
  navigateur = await lancerNavigateur();
  page = await navigateur.newPage({ viewport: { width: 1280, height: 900 }, locale: 'fr-FR' });
  page.on('request', (r) => {
    if (!r.url().startsWith(serveur.base) && !r.url().startsWith('data:')) requetesExterieures.push(r.url());
  });
  await page.goto(serveur.base + 'e2e/pages/apercu.html');
});

after(async () => {
  await navigateur?.close();
  await serveur?.fermer();
  if (sortie) await rm(sortie, { recursive: true, force: true });
});

const appels = (cmd) => page.evaluate((c) => window.__appels.filter((a) => a.cmd === c).map((a) => a.args), cmd);

describe('aperçu d’un document', () => {
  it('s’ouvre avec son titre, ses boutons et le document dessiné dans sa racine fantôme', async () => {
    const dialogue = page.getByRole('dialog', { name: 'Aperçu — facture F-2026-0042' });
    await dialogue.waitFor();
    await dialogue.getByText('Échap pour fermer · Si l\'aperçu est blanc, cliquez « Ouvrir dans le navigateur ».').waitFor();
    for (const nom of ['Ouvrir dans le navigateur', 'Télécharger PDF', 'Fermer']) await dialogue.getByRole('button', { name: nom }).waitFor();
    await page.locator('[data-feuille-apercu] .page').getByText('<b>Boulangerie</b> Petit').waitFor();
    const rendu = await page.evaluate(() => {
      const racine = document.querySelector('[data-feuille-apercu]').shadowRoot;
      const feuilles = racine.adoptedStyleSheets;
      return {
        feuilles: feuilles.length,
        imports: feuilles.flatMap((f) => Array.from(f.cssRules)).filter((r) => r instanceof CSSImportRule).length,
        elementsStyle: racine.querySelectorAll('style').length,
        couleurGenre: getComputedStyle(racine.querySelector('.doc-kind')).color,
        police: getComputedStyle(racine.querySelector('.page')).fontFamily,
        horsRacine: document.querySelectorAll('.page').length,
      };
    });
    assert.deepEqual(rendu, {
      feuilles: 1,
      imports: 0,
      elementsStyle: 0,
      couleurGenre: 'rgb(42, 110, 88)',
      police: "Inter, \"Inter Variable\", -apple-system, system-ui, sans-serif",
      horsRacine: 0,
    });
  });

  it('n’exécute aucun script du document et garde ses styles en ligne', async () => {
    const feuille = page.locator('[data-feuille-apercu]');
    await feuille.locator('#survol').hover();
    await feuille.locator('#lien-piege').click();
    await page.waitForTimeout(300);
    const etat = await page.evaluate(() => {
      const racine = document.querySelector('[data-feuille-apercu]').shadowRoot;
      return {
        trace: window.__scriptDocument ?? null,
        scripts: racine.querySelectorAll('script, iframe').length,
        gestionnaires: Array.from(racine.querySelectorAll('*')).flatMap((el) => el.getAttributeNames().filter((n) => n.startsWith('on'))),
        lien: racine.querySelector('#lien-piege').getAttribute('href'),
        couleurSurvol: getComputedStyle(racine.querySelector('#survol')).color,
      };
    });
    assert.deepEqual(etat, { trace: null, scripts: 0, gestionnaires: [], lien: null, couleurSurvol: 'rgb(1, 2, 3)' });
  });

  it('« Ouvrir dans le navigateur » écrit le document tel quel dans les Téléchargements et l’ouvre', async () => {
    await page.getByRole('button', { name: 'Ouvrir dans le navigateur' }).click();
    await page.getByRole('status').filter({ hasText: 'Aperçu ouvert dans votre navigateur.' }).waitFor();
    const [ouvert] = await appels('open_path');
    assert.match(ouvert.path, /^\/home\/essai\/Téléchargements\/apercu-facture-f-2026-0042-\d{13}\.html$/);
    const ecrit = await page.evaluate((p) => window.__fichiers[p] === window.__html, ouvert.path);
    assert.equal(ecrit, true);
  });

  it('« Télécharger PDF » sans moteur ouvre la page imprimable et le dit', async () => {
    await page.getByRole('button', { name: 'Télécharger PDF' }).click();
    await page
      .getByRole('status')
      .filter({
        hasText:
          "La génération automatique du PDF a échoué — Aucun moteur PDF disponible sur ce poste. Le document vient de s'ouvrir dans votre navigateur : faites Ctrl+P puis « Enregistrer au format PDF ».",
      })
      .waitFor();
    const [exporte] = await appels('pdf_export_via_chromium');
    assert.equal(exporte.input.out_path, '/home/essai/Téléchargements/facture-f-2026-0042.pdf');
    const ouverts = (await appels('open_path')).map((a) => a.path);
    assert.equal(ouverts.at(-1), '/home/essai/Téléchargements/facture-f-2026-0042-a-imprimer.html');
    const journal = await appels('journal_write');
    assert.ok(journal.some((l) => l.level === 'ERREUR' && l.source === 'export-pdf' && l.message === 'Aucun moteur PDF disponible sur ce poste.'));
  });

  it('se ferme avec Échap et n’a rien demandé au dehors', async () => {
    await page.keyboard.press('Escape');
    await page.locator('[data-ferme]').waitFor();
    assert.deepEqual(requetesExterieures, []);
  });
});
