// Browser-mode checks of the built interface: no desktop core behind it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');

let serveur;
let navigateur;
let contexte;
const requetesExterieures = [];

before(async () => {
  assert.ok(existsSync(join(DIST, 'index.html')), 'dist/index.html manquant : lancez « npm run build »');
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-');
  contexte = navigateur.contexte;
  contexte.on('request', (r) => {
    if (!r.url().startsWith(serveur.base)) requetesExterieures.push(r.url());
  });
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

/** Opens the interface with the given local-storage keys already in place. */
async function ouvrir(cles, preparer) {
  const page = await contexte.newPage();
  await page.goto(serveur.base + 'index.html');
  await page.evaluate(
    ([valeurs, code]) => {
      localStorage.clear();
      for (const [k, v] of Object.entries({ 'calvorin.onboarded': '1', ...valeurs })) localStorage.setItem(k, v);
      if (code) new Function(code)();
    },
    [cles, preparer ? `(${preparer.toString()})()` : null],
  );
  await page.reload();
  return page;
}

const PROFIL = {
  id: 'p-e2e', initials: 'AB', owner: '', name: 'Atelier Bois', sub: 'Auto-entrepreneur · BNC', siret: '', siren: '',
  ape: '', address: '', iban: '', bic: '', bank: '', regime: 'auto-entrepreneur',
  activityType: 'Prestations de services (BNC)', tax_activity: 'bnc-liberal', ir_release: false, cadence: 'quarterly',
  penalty_rate: 10, recovery_fee: 40, discount_rate: 0, payment_method_default: 'virement', social_regime: 'urssaf',
  client_prefix: 'CL', quote_prefix: 'DEV-', invoice_prefix: 'F-',
};

describe('navigateur', () => {
  it('met à l’abri des profils illisibles et le dit', async () => {
    const page = await ouvrir({ 'calvorin.profiles': '{pas du json' });
    await page.getByRole('alert').filter({ hasText: 'Une partie de vos données (profils) était illisible au démarrage.' }).waitFor();
    await page.locator('.g-crumb', { hasText: 'Mon entreprise' }).waitFor();
    const cles = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
    assert.equal(cles['calvorin.profiles'], undefined);
    const copies = Object.entries(cles).filter(([k]) => /^calvorin\.profiles\.corrompu\.\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}$/.test(k));
    assert.deepEqual(copies.map(([, v]) => v), ['{pas du json']);
    await page.close();
  });

  it('signale un stockage plein sans perdre les données', async () => {
    const { ir_release: _x, ...ancien } = PROFIL;
    const texte = JSON.stringify({ current: 'p-e2e', all: [ancien] });
    const page = await ouvrir({ 'calvorin.profiles': texte }, () => {
      // Fill the storage to the last few characters.
      let i = 0;
      for (let taille = 1 << 22; taille >= 1; taille = Math.floor(taille / 4)) {
        const bloc = 'x'.repeat(taille);
        for (;;) {
          try {
            localStorage.setItem('r' + i++, bloc);
          } catch {
            break;
          }
        }
      }
    });
    await page.getByRole('alert').filter({ hasText: "Espace de stockage plein : votre dernière modification n'a PAS été enregistrée." }).waitFor();
    await page.locator('.g-crumb', { hasText: 'Atelier Bois' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.profiles')), texte);
    await page.evaluate(() => localStorage.clear());
    await page.close();
  });

  it('remplace un écran qui ne se dessine pas par la page de secours', async () => {
    const profil = { ...PROFIL, name: { texte: 'pas un texte' } };
    const page = await ouvrir({ 'calvorin.profiles': JSON.stringify({ current: 'p-e2e', all: [profil] }) });
    await page.getByRole('heading', { name: "Une erreur a interrompu l'affichage" }).waitFor();
    assert.match(await page.locator('pre').innerText(), /React error #31/);

    // The whole data set can still leave as a file from this page.
    const telechargement = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Exporter mes données' }).click();
    assert.match((await telechargement).suggestedFilename(), /^calvorin-profil-\d{4}-\d\d-\d\d\.json$/);

    await page.evaluate(() => { location.hash = '#/parametres?section=diagnostic'; });
    await page.getByRole('button', { name: 'Revenir au tableau de bord' }).click();
    await page.waitForLoadState('load');
    await page.getByRole('heading', { name: "Une erreur a interrompu l'affichage" }).waitFor();
    assert.equal(await page.evaluate(() => location.hash), '#/');
    await page.close();
  });

  it('le journal est indisponible hors de l’application de bureau', async () => {
    const page = await ouvrir({});
    await page.evaluate(() => { location.hash = '#/parametres?section=diagnostic'; });
    await page.getByText("Journal indisponible : Cette action n'est possible que dans l'application de bureau Calvorin.").waitFor();
    assert.equal(await page.getByRole('button', { name: 'Ouvrir le fichier' }).isDisabled(), true);
    await page.close();
  });

  it('affiche et vide le journal à travers le pont de bureau', async () => {
    const page = await contexte.newPage();
    await page.addInitScript(() => {
      localStorage.setItem('calvorin.onboarded', '1');
      const etat = { journal: 'a [INFO] x\n\nb [ERREUR] y\r\nc [AVERT] z\n', reponses: ['Annuler', 'Confirmer'], appels: [] };
      window.__etat = etat;
      window.__CALVORIN__ = {
        invoke: async (cmd, args) => {
          etat.appels.push(cmd);
          switch (cmd) {
            case 'journal_read': return etat.journal;
            case 'journal_path': return '/home/moi/.local/share/calvorin/calvorin.log';
            case 'journal_clear': etat.journal = ''; return null;
            case 'plugin:dialog|message': return etat.reponses.shift();
            case 'journal_write': case 'close_splash': return null;
            default: throw `Commande inconnue : ${cmd}`;
          }
        },
        listen: () => () => {},
      };
    });
    await page.goto(serveur.base + 'index.html#/parametres?section=diagnostic');
    await page.getByText('3 lignes · 1 erreur').waitFor();
    await page.getByText('/home/moi/.local/share/calvorin/calvorin.log').waitFor();

    await page.getByRole('button', { name: 'Vider' }).click();
    await page.waitForFunction(() => window.__etat.reponses.length === 1);
    await page.getByText('3 lignes · 1 erreur').waitFor();

    await page.getByRole('button', { name: 'Vider' }).click();
    await page.getByRole('status').filter({ hasText: 'Journal vidé.' }).waitFor();
    await page.getByText('Aucun événement enregistré pour le moment.').waitFor();
    await page.getByText('0 ligne · aucune erreur').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Copier' }).isDisabled(), true);
    await page.waitForFunction(() => window.__etat.appels.includes('close_splash'));
    await page.close();
  });

  it('replie les grilles en ligne sous 721 px, malgré le style en ligne', async () => {
    const page = await ouvrir({});
    const colonnes = async (largeur) => {
      await page.setViewportSize({ width: largeur, height: 800 });
      return page.evaluate(() => {
        const grille = (modele) => {
          const d = document.createElement('div');
          d.style.cssText = `display:grid;grid-template-columns:${modele};width:600px`;
          d.innerHTML = '<span></span><span></span>';
          document.body.appendChild(d);
          const n = getComputedStyle(d).gridTemplateColumns.split(' ').length;
          d.remove();
          return n;
        };
        return [grille('1fr 1fr'), grille('1fr 2fr'), grille('repeat(3, 1fr)')];
      });
    };
    assert.deepEqual(await colonnes(720), [1, 2, 1]);
    assert.deepEqual(await colonnes(721), [2, 2, 3]);
    await page.close();
  });

  it('scelle une facture émise stockée 1,5 s après le démarrage, et la garde telle quelle au rechargement', async () => {
    const fixtures = resolve(ICI, '..', 'src', 'domaine', 'ventes', 'fixtures');
    const facture = JSON.parse(readFileSync(join(fixtures, 'scellement.json'), 'utf8'))['facture-simple'];
    const attendue = readFileSync(join(fixtures, 'empreintes.sha256'), 'utf8').split('\n').find((l) => l.endsWith('facture-simple.txt')).split(/\s+/)[0];
    const page = await contexte.newPage();
    await page.addInitScript(() => {
      window.__ecritures = [];
      const ecrire = Storage.prototype.setItem;
      Storage.prototype.setItem = function (cle, valeur) {
        if (cle === 'calvorin.local_invoices') window.__ecritures.push({ t: performance.now(), valeur });
        return ecrire.call(this, cle, valeur);
      };
    });
    await page.goto(serveur.base + 'index.html');
    await page.evaluate((texte) => {
      localStorage.clear();
      localStorage.setItem('calvorin.onboarded', '1');
      localStorage.setItem('calvorin.local_invoices', texte);
    }, JSON.stringify([facture]));
    await page.reload();
    await page.waitForFunction(() => window.__ecritures.length > 0);
    const [ecriture, ...autres] = await page.evaluate(() => window.__ecritures);
    assert.deepEqual(autres, []);
    assert.ok(ecriture.t >= 1500, `scellée à ${Math.round(ecriture.t)} ms`);
    const [scellee] = JSON.parse(ecriture.valeur);
    assert.equal(scellee.empreinte_sha256, attendue);
    assert.equal(scellee.empreinte_retroactive, true);
    assert.deepEqual({ ...scellee, empreinte_sha256: undefined, empreinte_at: undefined, empreinte_retroactive: undefined }, { ...facture, empreinte_sha256: undefined, empreinte_at: undefined, empreinte_retroactive: undefined });

    const stockee = await page.evaluate(() => localStorage.getItem('calvorin.local_invoices'));
    await page.reload();
    await page.waitForTimeout(2500);
    assert.deepEqual(await page.evaluate(() => window.__ecritures), []);
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.local_invoices')), stockee);
    await page.close();
  });

  it('applique le thème stocké avant le premier rendu de l’interface', async () => {
    for (const [stocke, attendu] of [[null, 'dark'], ['light', 'light'], ['dark', 'dark']]) {
      const page = await contexte.newPage();
      // Notes the root's theme when the interface first puts anything in #root.
      await page.addInitScript(() => {
        new MutationObserver((_m, obs) => {
          const racine = document.getElementById('root');
          if (racine && racine.childElementCount > 0) {
            window.__themeAuPremierRendu = document.documentElement.getAttribute('data-theme');
            obs.disconnect();
          }
        }).observe(document, { childList: true, subtree: true });
      });
      await page.goto(serveur.base + 'index.html');
      await page.evaluate((theme) => {
        localStorage.clear();
        localStorage.setItem('calvorin.onboarded', '1');
        if (theme !== null) localStorage.setItem('calvorin.theme', theme);
      }, stocke);
      await page.reload();
      await page.waitForFunction(() => window.__themeAuPremierRendu !== undefined);
      assert.equal(await page.evaluate(() => window.__themeAuPremierRendu), attendu, `thème stocké ${stocke}`);
      await page.close();
    }
  });

  it('ne contacte aucun serveur extérieur (polices comprises)', async () => {
    const page = await ouvrir({});
    const polices = await page.evaluate(() =>
      Promise.all(
        ['Inter Variable', 'Inter Tight', 'JetBrains Mono'].map((f) =>
          document.fonts.load(`500 16px "${f}"`, 'Récapitulatif 1 234,56 €').then((faces) => faces.length > 0),
        ),
      ),
    );
    assert.deepEqual(polices, [true, true, true]);
    assert.deepEqual(requetesExterieures, []);
    await page.close();
  });
});
