// The home screen, the sidebar's contribution card and the Ctrl+K palette in
// headless Chromium, on 5 May 2026 from stored records.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const JOUR = new Date('2026-05-05T10:00:00+02:00');

let serveur;
let navigateur;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-tableau-');
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

const BASE = { initials: 'AB', sub: '', ir_release: false, cadence: 'quarterly', client_prefix: 'CL' };
const MICRO = { ...BASE, id: 'p-a', name: 'Atelier Bois', owner: 'Léa Roy', regime: 'auto-entrepreneur' };
const SASU = { ...BASE, id: 'p-s', name: 'Studio SAS', owner: '', regime: 'sasu' };
const recette = (id, month, amount, profile_id = 'p-a') => ({ id, profile_id, activity_id: 'a-1', amount, month, created_at: '2026-01-01' });
const ligne = { label: 'Audit', qty: 1, unit_price: 2000, total: 2000 };

const STOCK = {
  'calvorin.onboarded': '1',
  'calvorin.profiles': JSON.stringify({ current: 'p-a', all: [MICRO, SASU] }),
  'calvorin.activities': JSON.stringify([
    { id: 'a-1', profile_id: 'p-a', name: 'Conseil', kind: 'service', color: '#2a9', archived: false },
    { id: 'a-s', profile_id: 'p-s', name: 'Studio', kind: 'service', color: '#29a', archived: false },
  ]),
  'calvorin.local_revenue': JSON.stringify([
    recette('r1', '2026-01', 12000), recette('r2', '2026-04', 8000), recette('r3', '2026-05', 3000), recette('r9', '2026-05', 99999, 'p-s'),
  ]),
  'calvorin.local_clients': JSON.stringify([
    { id: 'c-1', profile_id: 'p-a', name: 'Studio Sud', contact: 'Lou Martin', city: 'Lyon', created_at: '2026-01-01' },
    { id: 'c-2', profile_id: 'p-a', name: 'Cabinet Nord', created_at: '2026-01-01' },
    { id: 'c-9', profile_id: 'p-s', name: 'Studio Voisin', created_at: '2026-01-01' },
  ]),
  'calvorin.local_quotes': JSON.stringify([
    { id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'sent', client: 'Studio Sud', subject: 'Échéance du site', total_ht: 1500, issued_at: '2026-05-04', items: [ligne] },
  ]),
  'calvorin.local_invoices': JSON.stringify([
    { id: 'f-1', profile_id: 'p-a', number: 'F-2026-0001', doc_type: 'facture', status: 'issued', client: 'Cabinet Nord', subject: 'Audit', total_ht: 2000, issued_at: '2026-03-20', due_at: '2026-04-19', items: [ligne] },
  ]),
};

const espaces = (t) => t.replace(/[\u202f\u00a0]/g, ' ').replace(/\s+/g, ' ').trim();
const texte = async (loc) => espaces(await loc.first().innerText());
const chemin = (page) => page.evaluate(() => location.hash);

async function ouvrir(options = {}) {
  const page = await navigateur.contexte.newPage();
  if (options.viewport) await page.setViewportSize(options.viewport);
  await page.clock.setFixedTime(options.jour ?? JOUR);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, v);
  }, options.stock ?? STOCK);
  await page.goto(serveur.base + 'index.html#/');
  await page.reload();
  await page.locator('[data-ecran="tableau-de-bord"]').waitFor();
  return page;
}

const accueil = async (page) => {
  await page.evaluate(() => (location.hash = '#/'));
  await page.locator('[data-ecran="tableau-de-bord"]').waitFor();
};
const palette = (page) => page.locator('[data-palette-ouverte]');
const lignesPalette = (page) => page.locator('[data-resultat]').evaluateAll((els) => els.map((e) => e.dataset.resultat));
const champPret = (page) => page.waitForFunction(() => document.activeElement?.placeholder?.startsWith('Rechercher un client'));
const choisie = (page) => page.locator('[data-resultat][aria-selected="true"]').getAttribute('data-resultat');

describe('dashboard', () => {
  it('figures of the three tabs, the declaration, VAT and net blocks, the feed and the links', async () => {
    const page = await ouvrir();
    assert.equal(await texte(page.locator('[data-salutation]')), 'Bonjour Léa — mardi 5 mai 2026');
    assert.equal(await texte(page.locator('h1.g-h1')), 'T2 2026 en cours · 11 000 € encaissés.');
    const cartes = () => page.locator('[data-cartes-chiffres] > .g-card').evaluateAll((els) => els.map((e) => e.textContent.replace(/[\u202f\u00a0]/g, ' ')));
    assert.deepEqual(await cartes(), ['Trimestre T211 000€-8%vs. 2 premiers mois de T1', 'Mois — Mai3 000€mois en cours', 'Année 202623 000€cumulé']);
    await page.getByRole('tab', { name: 'Mois' }).click();
    assert.equal(await texte(page.locator('h1.g-h1')), 'Mai en cours · 3 000 € encaissés.');
    assert.deepEqual(await cartes(), ['Revenu — Mai3 000€mois en cours · Avr : 8 000 €', 'Trimestre T211 000€cumul du trimestre', 'Année 202623 000€depuis le 1er janvier']);
    await page.getByRole('tab', { name: 'Année' }).click();
    assert.equal(await texte(page.locator('h1.g-h1')), '2026 — 23 000 € sur 5 mois.');
    assert.deepEqual(await cartes(), ['Année 202623 000€depuis le 1er janvier', 'Moyenne mensuelle4 600€sur 5 mois', 'Projection 202655 200€extrapolation']);

    const declaration = page.locator('[data-bloc="prochaine-declaration"]');
    assert.match(await texte(declaration), /^Déclaration en retard · T1 2026 12 000 € de CA à déclarer Prélèvement estimé : ≈ [\d ]+ € \(\d+,\d % : cotisations \+ CFP\) Échéance le 30 avril · J\+5/i);
    assert.equal(await page.locator('[data-bloc="franchise-tva"]').getAttribute('data-niveau'), 'ok');
    assert.match(await texte(page.locator('[data-bloc="franchise-tva"]')), /Vous en êtes à 23 000 € \(61 %\)\.$/);
    assert.match(await texte(page.locator('[data-detail-net]')), /^soit \d+ % du CA · cotisations [\d ]+ € · IR [\d ]+ € · aucune dépense saisie$/);
    assert.match(await texte(page.locator('[data-bloc="plafond"]')), /^28% 23 000 € \/ 83 600 € Reste avant plafond 60 600 € Rythme actuel 4 600 € \/ mois Projection fin 2026 55 200 €$/);
    assert.deepEqual(
      (await page.locator('[data-evenement]').allTextContents()).map(espaces),
      ['Devis envoyé — Studio Sud1 500,00 € HT · DEV-2026-0001hier', 'Facture émise — Cabinet Nord2 000,00 € HT · F-2026-000120 Mar'],
    );
    assert.equal(await texte(page.locator('[data-bloc="factures-en-retard"]')), '1 facture impayée en retard · 2 000 € restant dû. Relancer →');

    assert.equal(await texte(page.locator('[data-carte-cotisations]')), 'URSSAF T1 2026 non déclarée — en retard (J+5). Voir →');
    await page.locator('[data-carte-cotisations]').click();
    assert.equal(await chemin(page), '#/urssaf');
    await accueil(page);
    await page.getByRole('button', { name: 'Préparer la déclaration' }).click();
    assert.equal(await chemin(page), '#/urssaf');
    for (const [bouton, cible] of [['[data-bloc="factures-en-retard"]', '#/factures'], ['[data-action-rapide="/devis/nouveau"]', '#/devis/nouveau'], ['[data-action-rapide="/revenus"]', '#/revenus']]) {
      await accueil(page);
      await page.locator(bouton).click();
      assert.equal(await chemin(page), cible);
    }
    await page.close();
  });

  it('a newcomer whose first receipt is in December: the sidebar, the home card and "/urssaf" name the same period', async () => {
    const stock = (declarations) => ({
      ...STOCK,
      'calvorin.profiles': JSON.stringify({ current: 'p-a', all: [MICRO] }),
      'calvorin.local_revenue': JSON.stringify([recette('r1', '2026-12', 1950)]),
      'calvorin.local_invoices': '[]',
      'calvorin.local_quotes': '[]',
      'calvorin.declarations': JSON.stringify(declarations),
    });
    const T4_PAYE = { id: 'd-1', profile_id: 'p-a', period_key: 'quarterly:2026-T4', ca_declared: 1950, amount_due: 500, declared_at: '2026-12-16T09:00:00Z', paid_at: '2026-12-16T09:05:00Z' };
    for (const [declarations, periode, carte, pastille] of [
      [[], 'T4 2026', 'URSSAF T4 2026 dans 47 jours. Voir →', 'J-47'],
      [[T4_PAYE], 'T1 2027', 'URSSAF T1 2027 dans 135 jours. Voir →', 'J-135'],
    ]) {
      const page = await ouvrir({ stock: stock(declarations), jour: new Date('2026-12-16T10:00:00+01:00') });
      // The heading's figure keeps a separator the display face draws.
      const titre = await page.locator('h1.g-h1').innerText();
      assert.equal(titre, 'T4 2026 en cours · 1\u00a0950\u00a0€ encaissés.');
      const bloc = await texte(page.locator('[data-bloc="prochaine-declaration"]'));
      assert.match(bloc, new RegExp(`^Prochaine déclaration · ${periode} .* · ${pastille} Préparer la déclaration$`, 'i'));
      assert.doesNotMatch(bloc, /retard|J\+/);
      assert.equal(await texte(page.locator('[data-carte-cotisations]')), carte);
      await page.locator('[data-carte-cotisations]').click();
      await page.locator('[data-ecran="urssaf"]').waitFor();
      assert.equal(await texte(page.locator('[data-periode]')), periode);
      assert.equal(await page.locator('[data-retards]').count(), 0);
      await page.close();
    }
  });

  it("another profile's view: the social card, no net estimate, no ceiling, nothing of the first profile", async () => {
    const page = await ouvrir();
    await page.getByRole('button', { name: 'Changer de profil' }).click();
    await page.getByRole('menuitem', { name: /Studio SAS/ }).click();
    await page.locator('[data-bloc="cotisations-sociales"]').waitFor();
    assert.equal(await texte(page.locator('[data-salutation]')), 'Bonjour Studio SAS — mardi 5 mai 2026');
    assert.equal(await texte(page.locator('h1.g-h1')), 'T2 2026 en cours · 99 999 € encaissés.');
    assert.equal(await page.locator('[data-bloc="net-estime"], [data-bloc="plafond"], [data-bloc="franchise-tva"], [data-bloc="factures-en-retard"]').count(), 0);
    assert.equal(await texte(page.locator('[data-carte-cotisations]')), "Charges sociales DSN mensuelle via paie · pas d'acompte Voir →");
    await page.getByText('Aucune activité encore.').waitFor();
    await page.getByRole('button', { name: "Voir l'estimation" }).click();
    assert.equal(await chemin(page), '#/urssaf');
    await page.close();
  });

  it('an empty profile: the welcome heading and the empty hints', async () => {
    const page = await ouvrir({ stock: { 'calvorin.onboarded': '1', 'calvorin.profiles': JSON.stringify({ current: 'p-a', all: [MICRO] }) } });
    assert.equal(await texte(page.locator('h1.g-h1')), 'Bienvenue. Créez votre premier devis pour démarrer.');
    await page.getByText("Aucune donnée pour l'instant.", { exact: false }).waitFor();
    assert.match(await texte(page.locator('[data-estimation]')), /^Aucun CA sur la période : la déclaration à 0 € reste obligatoire\.$/);
    assert.equal(await texte(page.locator('[data-carte-cotisations]')), 'URSSAF T1 2026 en retard (J+5). Voir →');
    await page.close();
  });

  it('a narrow window puts every grid on one column', async () => {
    const page = await ouvrir({ viewport: { width: 600, height: 900 } });
    const colonnes = await page.locator('.g-scroll [style*="grid-template-columns"]').evaluateAll((els) =>
      els.map((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length),
    );
    assert.ok(colonnes.length >= 4, String(colonnes));
    assert.deepEqual([...new Set(colonnes)], [1]);
    await page.close();
  });
});

describe('command palette', () => {
  it('Ctrl+K toggles, Escape closes, arrows and hover move the selection, the backdrop closes', async () => {
    const page = await ouvrir();
    await page.keyboard.press('Control+k');
    await palette(page).waitFor();
    const champ = page.getByPlaceholder('Rechercher un client, un devis, une facture, une page…');
    await champPret(page);
    assert.equal(await choisie(page), 'route:/');
    await page.keyboard.press('ArrowUp');
    assert.equal(await choisie(page), 'route:/');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await choisie(page), 'route:/premier-contact');
    await page.locator('[data-resultat="client:c-1"]').hover();
    assert.equal(await choisie(page), 'client:c-1');
    await champ.fill('stu');
    assert.deepEqual(await lignesPalette(page), ['client:c-1', 'quote:q-1']);
    assert.equal(await choisie(page), 'client:c-1');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await choisie(page), 'quote:q-1');
    await champ.fill('zzz');
    assert.equal(espaces(await page.locator('[data-liste-palette]').textContent()), 'Aucun résultat pour « zzz ».');
    await page.keyboard.press('Control+k');
    assert.equal(await palette(page).count(), 0);

    await page.keyboard.press('Control+K');
    await palette(page).waitFor();
    // Closing emptied the text.
    assert.equal(await champ.inputValue(), '');
    await page.locator('[role="dialog"][aria-label="Recherche"]').click({ position: { x: 10, y: 10 } });
    assert.equal(await palette(page).count(), 1);
    await page.mouse.click(20, 860);
    assert.equal(await palette(page).count(), 0);
    await page.keyboard.press('Control+k');
    await palette(page).waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await palette(page).count(), 0);
    await page.close();
  });

  it('a key typed in the sidebar box opens it with that key; Tab moves on; a click opens it', async () => {
    const page = await ouvrir();
    await page.getByRole('searchbox', { name: 'Rechercher' }).focus();
    await page.keyboard.press('Tab');
    assert.equal(await palette(page).count(), 0);
    assert.notEqual(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Rechercher');
    await page.getByRole('searchbox', { name: 'Rechercher' }).focus();
    await page.keyboard.press('d');
    await palette(page).waitFor();
    const champ = page.getByPlaceholder('Rechercher un client, un devis, une facture, une page…');
    assert.equal(await champ.inputValue(), 'd');
    await page.keyboard.press('Escape');
    await page.locator('.g-search[data-palette]').click();
    await palette(page).waitFor();
    assert.equal(await champ.inputValue(), '');
    await page.keyboard.press('Escape');
    // Ctrl+K typed in the box itself opens the palette and leaves it open.
    await page.getByRole('searchbox', { name: 'Rechercher' }).focus();
    await page.keyboard.press('Control+k');
    await palette(page).waitFor();
    await page.waitForTimeout(50);
    assert.equal(await palette(page).count(), 1);
    await page.close();
  });

  it('each kind of result opens its route; the other profile is never offered', async () => {
    const page = await ouvrir();
    const chercher = async (q) => {
      await page.keyboard.press('Control+k');
      await champPret(page);
      await page.keyboard.type(q);
    };
    await chercher('voisin');
    assert.deepEqual(await lignesPalette(page), []);
    await page.keyboard.press('Escape');

    await chercher('2042');
    assert.deepEqual(await lignesPalette(page), ['route:/impots']);
    await page.keyboard.press('Enter');
    assert.equal(await chemin(page), '#/impots');
    assert.equal(await palette(page).count(), 0);

    await chercher('lyon');
    await page.keyboard.press('Enter');
    assert.equal(await chemin(page), '#/clients');
    assert.equal(await page.getByLabel('Rechercher un client').inputValue(), 'Studio Sud');

    await chercher('echeance');
    await page.keyboard.press('Enter');
    assert.equal(await chemin(page), '#/devis/edition/q-1');

    await chercher('cabinet');
    await page.locator('[data-resultat="invoice:f-1"]').click();
    assert.equal(await chemin(page), '#/factures/edition/f-1');

    await chercher('nouvelle fac');
    await page.keyboard.press('Enter');
    assert.equal(await chemin(page), '#/factures/nouvelle');
    await page.close();
  });
});
