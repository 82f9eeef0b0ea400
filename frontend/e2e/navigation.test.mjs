// Navigation shell, theme and start-up of the built interface in headless Chromium.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-nav-');
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

const PROFIL = { initials: 'AB', owner: '', sub: '', regime: 'auto-entrepreneur', ir_release: false, cadence: 'quarterly', client_prefix: 'CL' };

async function ouvrir(cles = {}, hash = '#/') {
  const page = await contexte.newPage();
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries({ 'calvorin.onboarded': '1', ...valeurs })) localStorage.setItem(k, v);
  }, cles);
  await page.goto(serveur.base + 'index.html' + hash);
  await page.reload();
  await page.locator('aside[aria-label="Menu"], [data-ecran="premier-demarrage"]').first().waitFor();
  return page;
}

const profils = (current, ...all) => JSON.stringify({ current, all: all.map((p) => ({ ...PROFIL, ...p })) });
const entrees = (page) => page.locator('aside [data-entree]').evaluateAll((els) => els.map((e) => e.textContent));
const chemin = (page) => page.evaluate(() => location.hash);

describe('navigation', () => {
  it('the sidebar of the default profile and of a company, switched from the profile list', async () => {
    const page = await ouvrir({
      'calvorin.profiles': profils('p-a', { id: 'p-a', name: 'Atelier Bois' }, { id: 'p-s', name: 'Studio SAS', regime: 'sasu', has_employees: true }),
    });
    assert.deepEqual(await entrees(page), [
      'Tableau de bord', 'Calvorin AI',
      'Premier contact', 'Devis', 'Factures', 'Facture électronique2026', 'Clients', 'Documents',
      'Hub revenus', 'Dépenses', 'URSSAF', 'Impôts annuels', 'Calendrier',
      'Lecteur CSV', 'Aide & docs', 'Paramètres',
    ]);
    assert.equal(await page.locator('.g-nav-group-label').allTextContents().then((t) => t.join('|')), 'Documents|Revenus & fiscalité|Outils');
    await page.getByText('Micro-entrepreneur · BNC').first().waitFor();
    assert.equal(await page.locator('aside .g-nav-item.active').textContent(), 'Tableau de bord');

    await page.getByRole('button', { name: 'Changer de profil' }).click();
    await page.getByRole('menuitem', { name: /Studio SAS/ }).click();
    await page.getByText('SASU · IS').first().waitFor();
    assert.deepEqual(await entrees(page), [
      'Tableau de bord', 'Calvorin AI',
      'Premier contact', 'Devis', 'Factures', 'Facture électronique2026', 'Clients', 'Documents', 'Salariés',
      'Hub revenus', 'Dépenses', 'TVA', 'Charges sociales', 'Impôts annuels', 'Bilan', 'Calendrier',
      'Lecteur CSV', 'Aide & docs', 'Paramètres',
    ]);
    // The new current profile got its first activity stored.
    const activites = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.activities')).map((a) => a.id));
    assert.ok(activites.includes('a-service-p-s'));

    await page.locator('[data-entree="tva"]').click();
    await page.getByRole('heading', { name: 'Déclaration de TVA' }).waitFor();
    assert.equal(await chemin(page), '#/tva');
    await page.close();
  });

  it('unknown routes and /tva without VAT land on / and leave no history entry', async () => {
    const page = await ouvrir({}, '#/inconnu');
    await page.waitForFunction(() => location.hash === '#/');
    await page.evaluate(() => { location.hash = '#/devis'; });
    await page.getByRole('heading', { name: 'Devis', exact: true }).waitFor();
    await page.evaluate(() => { location.hash = '#/tva'; });
    await page.waitForFunction(() => location.hash === '#/');
    await page.goBack();
    await page.waitForFunction(() => location.hash === '#/devis');
    await page.locator('aside:visible .g-nav-item.active', { hasText: 'Devis' }).waitFor();

    await page.evaluate(() => { location.hash = '#/devis/edition/q-123'; });
    await page.locator('aside:visible .g-nav-item.active', { hasText: 'Devis' }).waitFor();
    await page.evaluate(() => { location.hash = '#/factures/edition/iv-absente'; });
    await page.waitForFunction(() => location.hash === '#/factures');
    await page.close();
  });

  it('editor tabs left open at the last exit do not come back', async () => {
    const page = await ouvrir({ 'calvorin.onglet.default.factures': '/factures/nouvelle', 'calvorin.onglet.default.devis': '/devis/nouveau' });
    assert.equal(await page.locator('[data-entree="invoices"]').getAttribute('href'), '#/factures');
    assert.equal(await page.locator('[data-entree="quotes"]').getAttribute('href'), '#/devis');
    assert.equal(await page.locator('[title="Un document est en cours de rédaction"]').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.onglet.default.factures')), null);
    await page.close();
  });

  it('a narrow window hides the menu in a drawer', async () => {
    const page = await ouvrir();
    await page.setViewportSize({ width: 700, height: 800 });
    const menu = page.locator('aside[aria-label="Menu"]');
    const gauche = () => menu.evaluate((e) => Math.round(e.getBoundingClientRect().right));
    await page.waitForFunction(() => document.querySelector('aside').getBoundingClientRect().right <= 0);
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.waitForFunction(() => Math.round(document.querySelector('aside').getBoundingClientRect().left) === 0);
    assert.equal(await gauche(), 268);
    assert.equal(await page.getByTestId('voile-menu').evaluate((e) => getComputedStyle(e).pointerEvents), 'auto');
    await page.locator('[data-entree="clients"]').click();
    await page.getByRole('heading', { name: 'Clients' }).waitFor();
    await page.waitForFunction(() => document.querySelector('aside').getBoundingClientRect().right <= 0);
    assert.equal(await page.getByTestId('voile-menu').evaluate((e) => getComputedStyle(e).pointerEvents), 'none');

    await page.getByRole('button', { name: 'Menu' }).click();
    await page.waitForFunction(() => Math.round(document.querySelector('aside').getBoundingClientRect().left) === 0);
    await page.getByTestId('voile-menu').click({ position: { x: 650, y: 400 } });
    await page.waitForFunction(() => document.querySelector('aside').getBoundingClientRect().right <= 0);
    await page.close();
  });

  it('the theme: dark by default, light on request, auto follows the system', async () => {
    const page = await ouvrir({}, '#/parametres?section=theme');
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    assert.equal(await theme(), 'dark');
    assert.equal(await page.locator('.g-seg button.active').textContent(), 'Sombre');
    await page.getByRole('button', { name: 'Clair' }).click();
    assert.equal(await theme(), 'light');
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.theme')), 'light');

    await page.emulateMedia({ colorScheme: 'dark' });
    await page.getByRole('button', { name: 'Auto' }).click();
    assert.equal(await theme(), 'dark');
    await page.getByText('Suit le système — actuellement sombre').waitFor();
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');

    await page.getByRole('button', { name: 'Sombre' }).click();
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    assert.equal(await theme(), 'dark');
    await page.reload();
    await page.locator('aside').waitFor();
    assert.equal(await theme(), 'dark');
    await page.close();
  });

  it('the in-page splash waits 500 ms, asks the shell to close its window, fades and goes', async () => {
    const page = await contexte.newPage();
    await page.addInitScript(() => {
      localStorage.setItem('calvorin.onboarded', '1');
      window.__passation = { appels: [] };
      window.__CALVORIN__ = {
        invoke: async (cmd) => {
          if (cmd === 'close_splash') {
            window.__passation.splashAvant = document.getElementById('g-splash')?.className;
            window.__passation.t = performance.now();
          }
          window.__passation.appels.push(cmd);
          if (cmd === 'close_splash' || cmd === 'journal_write') return null;
          throw `Commande inconnue : ${cmd}`;
        },
        listen: () => () => {},
      };
    });
    await page.goto(serveur.base + 'index.html');
    await page.waitForFunction(() => window.__passation.t !== undefined);
    const { t, splashAvant, appels, rendu } = await page.evaluate(() => ({
      ...window.__passation,
      rendu: performance.getEntriesByType('navigation')[0].domInteractive,
    }));
    assert.equal(splashAvant, '');
    assert.ok(t - rendu >= 500, `close_splash after ${t - rendu} ms`);
    assert.equal(appels.filter((c) => c === 'close_splash').length, 1);
    await page.waitForFunction(() => document.getElementById('g-splash') === null);
    await page.close();
  });

  it('in a plain browser the splash still goes, and a first run shows the wizard tree', async () => {
    const page = await contexte.newPage();
    await page.addInitScript(() => {
      const suivi = (window.__splash = {});
      document.addEventListener('DOMContentLoaded', () => {
        const voile = document.getElementById('g-splash');
        new MutationObserver(() => {
          if (voile.classList.contains('hidden') && suivi.cache === undefined) suivi.cache = performance.now();
          if (!voile.isConnected && suivi.retire === undefined) suivi.retire = performance.now();
        }).observe(document.body, { attributes: true, childList: true, subtree: true });
      });
    });
    await page.goto(serveur.base + 'index.html');
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.waitForFunction(() => window.__splash.retire !== undefined);
    const { cache, retire } = await page.evaluate(() => window.__splash);
    assert.ok(cache >= 500 && cache < 10000, `hidden at ${cache} ms`);
    assert.ok(retire - cache >= 390, `removed ${retire - cache} ms after`);
    await page.locator('[data-ecran="premier-demarrage"]').waitFor();
    assert.equal(await page.locator('aside').count(), 0);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    await page.getByRole('button', { name: 'Ignorer' }).click();
    await page.locator('[data-ecran="tableau-de-bord"]').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.onboarded')), '1');
    await page.close();
  });
});
