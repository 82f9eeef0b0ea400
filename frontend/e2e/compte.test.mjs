// The account section of the settings ("Abonnement") in the built interface,
// over a fake core whose account answers each test scripts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { lancerNavigateur } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');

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

const PROFIL = {
  id: 'p-e2e', initials: 'AB', owner: 'Jeanne Martin', name: 'Atelier Bois', sub: '', regime: 'auto-entrepreneur',
  ir_release: false, cadence: 'quarterly', client_prefix: 'CL', quote_prefix: 'DEV-', invoice_prefix: 'F-',
};
const VIDE = {
  connected: false, email: null, subscription: null, credits_balance: null, device_label: null, offline: false,
  error: null, from_cache: false, cached_at: null,
};
const CONNECTE = { ...VIDE, connected: true, email: 'lea@exemple.fr', device_label: 'Poste de Léa', credits_balance: 12500 };

// The fake core: every call recorded; account_status answers window.__statut
// (held while window.__retenirStatut), account_login waits for
// window.__finirLogin(status) or window.__refuserLogin(text).
function coeurFactice(statut) {
  window.__appels = [];
  window.__statut = statut;
  window.__CALVORIN__ = {
    invoke: (cmd, args = {}) => {
      window.__appels.push({ cmd, args });
      if (cmd === 'account_status') {
        if (window.__retenirStatut) return new Promise(() => {});
        return Promise.resolve(window.__statut);
      }
      if (cmd === 'account_login')
        return new Promise((ok, ko) => {
          window.__finirLogin = ok;
          window.__refuserLogin = ko;
        });
      if (cmd === 'account_cancel_login') {
        window.__refuserLogin?.('Connexion annulée.');
        return Promise.resolve(null);
      }
      if (cmd === 'account_logout') return Promise.resolve({ ...window.__statut, connected: false, email: null, credits_balance: null });
      if (cmd === 'plugin:dialog|message') {
        window.__questions = [...(window.__questions ?? []), args.message];
        return Promise.resolve(window.__reponse ?? 'Confirmer');
      }
      return Promise.resolve(null);
    },
    listen: () => () => {},
  };
}

async function section(statut, avant = '') {
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 900 }, locale: 'fr-FR' });
  await contexte.addInitScript(coeurFactice, statut);
  if (avant) await contexte.addInitScript(avant);
  const page = await contexte.newPage();
  await page.goto(appli.base + 'index.html');
  await page.evaluate((p) => {
    localStorage.clear();
    localStorage.setItem('calvorin.onboarded', '1');
    localStorage.setItem('calvorin.profiles', JSON.stringify({ current: p.id, all: [p] }));
  }, PROFIL);
  await page.goto(appli.base + 'index.html#/parametres?section=abonnement');
  await page.reload();
  page.fermerTout = () => contexte.close();
  return page;
}

const titre = (page) => page.locator('[data-compte="titre"]');
const appareil = (page) => page.locator('[data-compte="appareil"]');
const notice = (page, texte) => page.getByRole('status').or(page.getByRole('alert')).filter({ hasText: texte }).first().waitFor();

describe('carte « Compte » des paramètres', () => {
  it('montre la lecture en cours, puis le compte connecté et ses crédits groupés à la française', async () => {
    const page = await section(CONNECTE, () => { window.__retenirStatut = true; });
    await page.getByText('Lecture de votre compte…').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Se connecter' }).count(), 0);
    await page.fermerTout();

    const p2 = await section(CONNECTE);
    assert.equal(await titre(p2).textContent(), 'lea@exemple.fr');
    assert.equal(await appareil(p2).textContent(), 'Cet appareil : Poste de Léa');
    assert.equal(await p2.locator('[data-credits]').textContent(), '12\u202f500');
    await p2.getByText('crédits restants · rechargés à chaque renouvellement').waitFor();
    await p2.getByRole('button', { name: 'Se déconnecter' }).waitFor();
    assert.equal(await p2.locator('[data-bandeau]').count(), 0);
    await p2.fermerTout();
  });

  it('sans e-mail ni nom d’appareil, un solde de 0 ; sans solde, pas de carte des crédits', async () => {
    const page = await section({ ...CONNECTE, email: null, device_label: null, credits_balance: 0 });
    assert.equal(await titre(page).textContent(), 'Compte connecté');
    assert.equal(await appareil(page).textContent(), 'Cet appareil est autorisé');
    assert.equal(await page.locator('[data-credits]').textContent(), '0');
    await page.evaluate((s) => { window.__statut = s; }, { ...CONNECTE, credits_balance: null });
    await page.getByRole('button', { name: 'Actualiser' }).click();
    await page.getByText('Cet appareil : Poste de Léa').waitFor();
    assert.equal(await page.getByText('Crédits IA').count(), 0);
    await page.fermerTout();
  });

  it('hors ligne : bandeau par défaut ; appareil révoqué : « Non connecté » et bandeau rouge', async () => {
    const page = await section({ ...CONNECTE, offline: true, from_cache: true });
    await page.locator('[data-bandeau="attente"]').filter({ hasText: 'Le service de compte est momentanément injoignable.' }).waitFor();
    assert.equal(await titre(page).textContent(), 'lea@exemple.fr');
    const revoque = "Cet appareil n'est plus autorisé (déconnecté depuis votre compte). Reconnectez-vous.";
    await page.evaluate((s) => { window.__statut = s; }, { ...VIDE, error: revoque });
    await page.getByRole('button', { name: 'Actualiser' }).click();
    await page.locator('[data-bandeau="erreur"]').filter({ hasText: revoque }).waitFor();
    assert.equal(await titre(page).textContent(), 'Non connecté');
    assert.equal(await page.locator('[data-bandeau="attente"]').count(), 0);
    await page.getByRole('button', { name: 'Se connecter' }).waitFor();
    await page.fermerTout();
  });

  it('une connexion en attente survit au départ de l’écran ; l’annuler l’affiche en erreur', async () => {
    const page = await section(VIDE);
    // Two clicks before the card redraws: one login only.
    await page.getByRole('button', { name: 'Se connecter' }).evaluate((b) => { b.click(); b.click(); });
    await page.getByText('Terminez dans le navigateur…').waitFor();
    await page.evaluate(() => { location.hash = '#/factures'; });
    await page.getByText('Terminez dans le navigateur…').waitFor({ state: 'detached' });
    await page.evaluate(() => { location.hash = '#/parametres?section=abonnement'; });
    await page.getByText('Terminez dans le navigateur…').waitFor();
    assert.equal((await page.evaluate(() => window.__appels.filter((a) => a.cmd === 'account_login').length)), 1);
    await page.getByRole('button', { name: 'Annuler' }).click();
    await page.locator('[data-bandeau="erreur"]').filter({ hasText: 'Connexion annulée.' }).waitFor();
    await notice(page, 'Connexion annulée.');

    await page.getByRole('button', { name: 'Se connecter' }).click();
    await page.evaluate((s) => window.__finirLogin(s), CONNECTE);
    await notice(page, 'Appareil connecté à votre compte Calvorin.');
    assert.equal(await titre(page).textContent(), 'lea@exemple.fr');
    assert.equal(await page.locator('[data-bandeau="erreur"]').count(), 0);
    await page.fermerTout();
  });

  it('la déconnexion demande confirmation', async () => {
    const page = await section(CONNECTE, () => { window.__reponse = 'Annuler'; });
    await page.getByRole('button', { name: 'Se déconnecter' }).click();
    await page.waitForFunction(() => (window.__questions ?? []).length === 1);
    assert.deepEqual(await page.evaluate(() => window.__questions), ['Déconnecter cet appareil ?\n\nVos données restent intactes.']);
    assert.equal(await page.evaluate(() => window.__appels.filter((a) => a.cmd === 'account_logout').length), 0);
    await page.evaluate(() => { window.__reponse = 'Confirmer'; });
    await page.getByRole('button', { name: 'Se déconnecter' }).click();
    await notice(page, 'Appareil déconnecté.');
    assert.equal(await titre(page).textContent(), 'Non connecté');
    assert.equal(await page.getByText('Crédits IA').count(), 0);
    await page.getByRole('button', { name: 'Mon compte' }).click();
    await page.waitForFunction(() => window.__appels.some((a) => a.cmd === 'open_path'));
    const [ouvert] = await page.evaluate(() => window.__appels.filter((a) => a.cmd === 'open_path').map((a) => a.args.path));
    assert.equal(ouvert, 'https://www.calvorin.fr/compte.html');
    await page.fermerTout();
  });
});
