// The update banner and the card "Version et mises à jour" in the built
// interface, over a fake shell whose updater facility each test scripts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { lancerNavigateur } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const SIGNATURE = 'La signature de la mise à jour est invalide : installation refusée par sécurité. Téléchargez Calvorin depuis le site.';
const RESEAU = 'Impossible de joindre le serveur de mises à jour. Vérifiez votre connexion internet.';
const PAQUET_SYSTEME = 'Cette installation se met à jour avec le gestionnaire de paquets du système.';

let appli;
let navigateur;

before(async () => {
  assert.ok(existsSync(join(DIST, 'index.html')), 'dist/index.html manquant : lancez « npm run build »');
  appli = await servir(DIST);
  navigateur = await lancerNavigateur();
});

after(async () => {
  await navigateur?.close();
  await appli?.fermer();
});

// The fake shell: "plugin:updater|check" answers window.__maj (an update,
// null, or {echec: text}); the download emits what window.__evenements holds
// then waits for window.__finir(rid) or window.__refuser(text); install and
// restart are recorded.
function shellFactice() {
  window.__appels = [];
  window.__maj = null;
  window.__evenements = [];
  const ecouteurs = new Map();
  window.__CALVORIN__ = {
    invoke: (cmd, args = {}) => {
      window.__appels.push({ cmd, args });
      if (cmd === 'plugin:updater|check') {
        const m = window.__maj;
        if (m && m.echec) return Promise.reject(m.echec);
        return Promise.resolve(m);
      }
      if (cmd === 'plugin:updater|download')
        return new Promise((ok, ko) => {
          for (const e of window.__evenements) ecouteurs.get(args.onEvent)?.({ event: args.onEvent, payload: e });
          window.__finir = ok;
          window.__refuser = ko;
        });
      if (cmd === 'journal_read') return Promise.resolve('');
      if (cmd === 'journal_path') return Promise.resolve('/tmp/calvorin.log');
      return Promise.resolve(null);
    },
    listen: (event, cb) => {
      ecouteurs.set(event, cb);
      return () => ecouteurs.delete(event);
    },
  };
}

const MAJ = { rid: 4, currentVersion: '0.9.78', version: '1.2.0', date: '2026-12-01', body: '• Relances plus claires\n• Corrections', rawJson: {} };

async function ouvrir({ shell = true, hash = '#/' } = {}) {
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 900 }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  if (shell) await contexte.addInitScript(shellFactice);
  await contexte.addInitScript(() => localStorage.setItem('calvorin.onboarded', '1'));
  const page = await contexte.newPage();
  await page.clock.install();
  await page.goto(appli.base + 'index.html' + hash);
  // The banner plans its checks when the interface is drawn; on a busy
  // machine that comes after the page's load.
  if (shell) await page.locator('[data-ecran]').first().waitFor();
  page.fermerTout = () => contexte.close();
  return page;
}

const banniere = (page) => page.locator('.g-card[role="status"]');
const appels = (page, cmd) => page.evaluate((c) => window.__appels.filter((a) => a.cmd === c), cmd);

describe('bannière de mise à jour', () => {
  it('paraît 8 s après le démarrage, se repousse, revient pour une version plus récente', async () => {
    const page = await ouvrir();
    // The page's clock runs on while a busy machine draws the interface:
    // stop it, then count from its start, which comes before the banner's.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1_000));
    await page.evaluate((m) => { window.__maj = m; }, MAJ);
    const ecoule = await page.evaluate(() => performance.now());
    if (ecoule < 7_000) {
      await page.clock.runFor(7_000 - ecoule);
      assert.equal(await banniere(page).count(), 0);
    }
    await page.clock.runFor(9_000);
    await banniere(page).getByText('Calvorin 1.2.0 est disponible').waitFor();
    await banniere(page).getByText('Vous utilisez la version 0.9.78. Vos données et vos brouillons sont conservés').waitFor();
    await banniere(page).getByText('• Relances plus claires').waitFor();
    const boite = await banniere(page).boundingBox();
    assert.equal(Math.round(boite.width), 380);
    assert.equal(Math.round(boite.x), 252);

    await banniere(page).getByRole('button', { name: 'Plus tard' }).last().click();
    await banniere(page).waitFor({ state: 'detached' });
    // the next automatic check finds the same version: still put off
    await page.clock.runFor(21_600_000);
    await page.waitForFunction(() => window.__appels.filter((a) => a.cmd === 'plugin:updater|check').length === 2);
    assert.equal(await banniere(page).count(), 0);
    await page.evaluate((m) => { window.__maj = { ...m, rid: 9, version: '1.3.0' }; }, MAJ);
    await page.clock.runFor(21_600_000);
    await banniere(page).getByText('Calvorin 1.3.0 est disponible').waitFor();
    // an automatic check that fails leaves the offer as it was
    await page.evaluate(() => { window.__maj = { echec: 'network error: Could not connect' }; });
    await page.clock.runFor(21_600_000);
    await page.waitForFunction(() => window.__appels.filter((a) => a.cmd === 'plugin:updater|check').length === 4);
    await banniere(page).getByText('Calvorin 1.3.0 est disponible').waitFor();
    assert.equal(await page.getByText(RESEAU).count(), 0);
    await page.fermerTout();
  });

  it('télécharge avec sa progression ; une signature refusée donne la phrase et « Réessayer »', async () => {
    const page = await ouvrir();
    await page.evaluate((m) => {
      window.__maj = m;
      window.__evenements = [
        { event: 'Started', data: { contentLength: 3145728 } },
        { event: 'Progress', data: { chunkLength: 1572864 } },
      ];
    }, MAJ);
    await page.clock.runFor(8_000);
    await banniere(page).getByRole('button', { name: 'Installer et redémarrer' }).click();
    await banniere(page).getByText('Téléchargement… 50 % (1,5 Mo / 3,0 Mo)').waitFor();
    assert.equal(await banniere(page).getByRole('button').count(), 0);
    assert.equal(await banniere(page).locator('[data-progression]').evaluate((e) => e.style.width), '50%');
    await page.evaluate(() => window.__refuser('Signature du paquet invalide.'));
    await banniere(page).getByText(SIGNATURE).waitFor();
    await banniere(page).getByRole('button', { name: 'Réessayer' }).waitFor();
    assert.equal((await appels(page, 'plugin:updater|install')).length, 0);

    // the retry goes through: closing, install, restart
    await page.evaluate(() => { window.__evenements = [{ event: 'Started', data: { contentLength: null } }]; });
    await banniere(page).getByRole('button', { name: 'Réessayer' }).click();
    await banniere(page).getByText('Téléchargement… 0,0 Mo').waitFor();
    assert.equal(await banniere(page).locator('[data-progression]').evaluate((e) => e.style.width), '30%');
    await page.evaluate(() => window.__finir(11));
    await banniere(page).getByText('Fermeture de Calvorin et installation…').waitFor();
    await page.clock.runFor(1_000);
    await page.waitForFunction(() => window.__appels.some((a) => a.cmd === 'plugin:process|restart'));
    assert.deepEqual((await appels(page, 'plugin:updater|install')).map((a) => a.args), [{ updateRid: 4, bytesRid: 11 }]);
    await page.fermerTout();
  });
});

describe('carte « Version et mises à jour »', () => {
  it('à jour, avec l’heure de la vérification ; puis une offre, puis une erreur de réseau', async () => {
    const page = await ouvrir({ hash: '#/parametres?section=diagnostic' });
    await page.clock.setFixedTime(new Date('2026-12-16T09:05:00+01:00'));
    const carte = page.locator('section').filter({ hasText: 'Version et mises à jour' });
    await carte.getByText('Calvorin vérifie automatiquement au démarrage puis toutes les 6 heures.').waitFor();
    await carte.getByRole('button', { name: 'Rechercher des mises à jour' }).click();
    await carte.getByText('Calvorin est à jour.').waitFor();
    await carte.getByText('Version installée : 0.9.78 · dernière vérification à 09:05').waitFor();
    assert.equal(await banniere(page).count(), 0);

    await page.evaluate((m) => { window.__maj = m; }, MAJ);
    await carte.getByRole('button', { name: 'Rechercher des mises à jour' }).click();
    await carte.getByText('La version 1.2.0 est disponible.').waitFor();
    await carte.getByText('• Corrections').waitFor();
    await carte.getByRole('button', { name: 'Installer et redémarrer' }).waitFor();
    await banniere(page).waitFor();
    // put off in the banner, still offered by the card
    await banniere(page).getByRole('button', { name: 'Plus tard' }).last().click();
    await banniere(page).waitFor({ state: 'detached' });
    await carte.getByRole('button', { name: 'Installer et redémarrer' }).waitFor();
    await page.fermerTout();

    const p2 = await ouvrir({ hash: '#/parametres?section=diagnostic' });
    await p2.evaluate(() => { window.__maj = { echec: 'network error: Could not resolve host' }; });
    const c2 = p2.locator('section').filter({ hasText: 'Version et mises à jour' });
    await c2.getByRole('button', { name: 'Rechercher des mises à jour' }).click();
    await c2.getByText(RESEAU).waitFor();
    assert.equal(await c2.getByText(RESEAU).evaluate((e) => e.style.color), 'var(--g-expense)');
    assert.equal(await banniere(p2).count(), 0);
    await p2.fermerTout();
  });

  it('installée par le gestionnaire de paquets : la version est annoncée avec sa phrase, sans téléchargement', async () => {
    const page = await ouvrir({ hash: '#/parametres?section=diagnostic' });
    await page.evaluate((m) => { window.__maj = { ...m, systemInstall: true }; }, MAJ);
    const carte = page.locator('section').filter({ hasText: 'Version et mises à jour' });
    await carte.getByRole('button', { name: 'Rechercher des mises à jour' }).click();
    await carte.getByText('La version 1.2.0 est disponible.').waitFor();
    await carte.getByText(PAQUET_SYSTEME).waitFor();
    await banniere(page).getByText('Calvorin 1.2.0 est disponible').waitFor();
    await banniere(page).getByText('Vous utilisez la version 0.9.78. ' + PAQUET_SYSTEME).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Installer et redémarrer' }).count(), 0);
    assert.equal(await page.getByText('se relance tout seul').count(), 0);
    // "Plus tard" still puts it off
    await banniere(page).getByRole('button', { name: 'Plus tard' }).last().click();
    await banniere(page).waitFor({ state: 'detached' });
    assert.equal((await appels(page, 'plugin:updater|download')).length, 0);
    await page.fermerTout();
  });

  it('en mode navigateur : indisponible, bouton désactivé, jamais de bannière', async () => {
    const page = await ouvrir({ shell: false, hash: '#/parametres?section=diagnostic' });
    const carte = page.locator('section').filter({ hasText: 'Version et mises à jour' });
    await carte.getByText('Mises à jour automatiques indisponibles dans ce mode (navigateur ou développement).').waitFor();
    assert.equal(await carte.getByRole('button', { name: 'Rechercher des mises à jour' }).isDisabled(), true);
    await page.clock.runFor(30_000);
    assert.equal(await banniere(page).count(), 0);
    await page.fermerTout();
  });
});
