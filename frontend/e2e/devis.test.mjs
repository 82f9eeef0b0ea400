// Quote list and quote editor of the built interface in headless Chromium.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';
import { taperJourInexistant } from './dates.mjs';
import { attendreLignesJusqua, premiereTranche } from './tranches.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-devis-');
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

const CLE = 'calvorin.quoteDraft.default.new';
const annee = new Date().getFullYear();
const auj = new Date().toISOString().slice(0, 10);
const ligne = { label: 'Audit', qty: 1, unit_price: 1200, total: 1200 };
const devis = (id, number, status, extra = {}) => ({
  id, profile_id: 'default', number, status, client: 'Studio Nord', subject: 'Site', items: [ligne], total_ht: 1200, issued_at: auj, ...extra,
});

async function ouvrir(cles = {}, hash = '#/devis') {
  // A page left by a failed test must not write into the next one's storage.
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    sessionStorage.clear();
    for (const [k, v] of Object.entries({ 'calvorin.onboarded': '1', ...valeurs })) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
  }, cles);
  // A full load (not a hash change of the running page, whose stores were read before the keys).
  await page.goto(serveur.base + 'index.html?fixtures' + hash);
  await page.locator('aside[aria-label="Menu"]').waitFor();
  return page;
}

const lire = (page, cle) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), cle);
const avis = (page, texte) => page.getByText(texte, { exact: false }).first().waitFor();
const lignes = (page) => page.locator('tr[data-devis]').evaluateAll((trs) => trs.map((tr) => tr.getAttribute('data-devis')));

describe('quotes', () => {
  it('writes a quote for a new client, saves it as draft, then sends, accepts and converts it', async () => {
    const page = await ouvrir();
    await page.getByText("Aucun devis pour l'instant — créez le premier.").waitFor();
    await page.getByRole('button', { name: 'Créer le premier' }).click();
    await page.getByRole('heading', { name: 'Nouveau devis' }).waitFor();
    await page.getByPlaceholder("Nom de l'entreprise (tapez pour suggérer)").fill('Studio Nord');
    await page.getByText("Nouveau client — une fiche sera créée à l'enregistrement").waitFor();
    await page.locator('[data-bloc-client] input').nth(2).fill('12 rue des Lilas, 45000 Orléans');
    await page.getByLabel('Libellé de la ligne').first().fill('Maquettes');
    await page.locator('[data-ligne="0"] input[type=number]').nth(1).fill('450');
    // Every keystroke is kept in the draft.
    await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k) ?? 'null')?.items?.[0]?.unit_price === 450, CLE);
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.onglet.default.devis')), '/devis/nouveau');
    await page.getByRole('button', { name: 'Brouillon', exact: true }).click();
    await avis(page, `Devis DEV-${annee}-0001 enregistré (brouillon).`);
    await page.waitForFunction(() => location.hash === '#/devis');
    assert.equal(await lire(page, CLE), null);
    const clients = await lire(page, 'calvorin.local_clients');
    assert.deepEqual(clients.map((c) => [c.name, c.postal, c.city, c.code]), [['Studio Nord', '45000', 'Orléans', 'CL0001']]);
    await page.getByText('1 devis · 0 accepté · taux de conversion 0 %').waitFor();

    await page.getByLabel(`Statut du devis DEV-${annee}-0001`).selectOption('sent');
    await page.getByLabel(`Statut du devis DEV-${annee}-0001`).selectOption('accepted');
    await avis(page, `DEV-${annee}-0001 accepté. Vous pouvez maintenant le convertir en facture.`);
    await page.getByText('1 devis · 1 accepté · taux de conversion 100 %').waitFor();
    await page.getByRole('button', { name: 'Convertir en facture' }).click();
    await page.waitForFunction(() => location.hash === '#/factures');
    // The invoice list opens the conversion of that quote, then forgets the request.
    await page.getByRole('dialog', { name: 'Convertir en facture' }).getByText(`DEV-${annee}-0001 ·`).waitFor();
    assert.equal(await page.evaluate(() => history.state?.usr?.convertQuoteId), undefined);
    await page.getByRole('dialog', { name: 'Convertir en facture' }).getByRole('button', { name: 'Émettre la facture', exact: true }).click();
    await avis(page, `Facture F-${annee}-0001 émise.`);
    const [q] = await lire(page, 'calvorin.local_quotes');
    assert.equal(q.status, 'converted');
    assert.deepEqual((await lire(page, 'calvorin.local_invoices')).map((f) => [f.quote_id, f.status, f.total_ht]), [[q.id, 'issued', 450]]);
    await page.close();
  });

  it('an impossible day is refused as invalid and never reaches the draft', async () => {
    const page = await ouvrir({}, '#/devis/nouveau');
    await page.getByRole('heading', { name: 'Nouveau devis' }).waitFor();
    await page.getByPlaceholder("Nom de l'entreprise (tapez pour suggérer)").fill('Studio Nord');
    await page.getByLabel('Libellé de la ligne').first().fill('Maquettes');
    for (const [libelle, nom] of [["Date d'émission", "La date d'émission"], ["Valide jusqu'au", 'La date de validité']]) {
      const champ = page.locator("[data-bloc-client]").getByLabel(libelle);
      const avant = await champ.inputValue();
      assert.ok(await taperJourInexistant(page, champ, avant));
      await page.getByRole('button', { name: 'Brouillon', exact: true }).click();
      await avis(page, nom + ' : date invalide (format attendu JJ/MM/AAAA).');
      const brouillon = await page.evaluate((k) => localStorage.getItem(k), CLE);
      assert.ok(brouillon !== null && !brouillon.includes('inexistante'), brouillon);
      await champ.fill(avant);
    }
    assert.equal(await lire(page, 'calvorin.local_quotes'), null);
    await page.close();
  });

  it('asks before converting a sent quote, duplicates, searches and filters', async () => {
    const page = await ouvrir({
      'calvorin.local_quotes': [
        devis('q-1', `DEV-${annee}-0001`, 'sent'),
        devis('q-2', `DEV-${annee}-0002`, 'refused', { client: 'Atelier Sud', total_ht: 80, items: [{ ...ligne, unit_price: 80, total: 80 }] }),
        devis('q-3', `DEV-${annee}-0003`, 'converted', { client: 'Café Lune' }),
        devis('q-4', `DEV-${annee}-0004`, 'accepted', { client: 'Café Lune' }),
      ],
      'calvorin.local_clients': [{ id: 'c-1', profile_id: 'default', code: 'CL0001', name: 'Café Lune', email: 'lune@example.fr', tag: 'actif', created_at: '2026-01-01' }],
    });
    await page.getByText('4 devis · 2 acceptés · taux de conversion 50 %').waitFor();
    // No conversion offered for a refused or converted quote.
    assert.equal(await page.locator(`tr[data-devis="DEV-${annee}-0002"] [title="Convertir en facture"]`).count(), 0);
    assert.equal(await page.locator(`tr[data-devis="DEV-${annee}-0003"] [title="Convertir en facture"]`).count(), 0);

    const recherche = page.getByPlaceholder('Numéro, client, montant…');
    for (const [texte, attendu] of [
      ['1200', [`DEV-${annee}-0001`, `DEV-${annee}-0003`, `DEV-${annee}-0004`]],
      ['ATELIER', [`DEV-${annee}-0002`]],
      ['rien de tel', []],
    ]) {
      await recherche.fill(texte);
      await page.waitForFunction((n) => document.querySelectorAll('tr[data-devis]').length === n, attendu.length);
      assert.deepEqual(await lignes(page), attendu);
    }
    await page.getByText('Aucun devis ne correspond à ce filtre.').waitFor();
    await recherche.fill('');
    await page.getByRole('tab', { name: 'À relancer' }).click();
    assert.deepEqual(await lignes(page), [`DEV-${annee}-0001`]);
    await page.getByRole('tab', { name: 'Archivés' }).click();
    assert.deepEqual(await lignes(page), [`DEV-${annee}-0002`, `DEV-${annee}-0003`]);
    await page.getByRole('tab', { name: 'Tous' }).click();

    await page.locator(`tr[data-devis="DEV-${annee}-0001"] [title="Convertir en facture"]`).click();
    await page.getByText(`Convertir le devis DEV-${annee}-0001 en facture ?`).waitFor();
    await page.getByRole('button', { name: 'Le client a accepté — facturer' }).click();
    await page.waitForFunction(() => location.hash === '#/factures');
    assert.equal((await lire(page, 'calvorin.local_quotes')).find((q) => q.id === 'q-1').status, 'accepted');

    await page.goto(serveur.base + 'index.html#/devis');
    // The composer gets the card's address as recipient.
    await page.locator(`tr[data-devis="DEV-${annee}-0004"] [title="Envoyer par email"]`).click();
    assert.equal(await page.getByRole('dialog', { name: 'Envoyer par email' }).getByPlaceholder('client@exemple.fr').inputValue(), 'lune@example.fr');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Envoyer par email' }).waitFor({ state: 'detached' });
    await page.locator(`tr[data-devis="DEV-${annee}-0004"] [title="Dupliquer (nouveau devis, nouveau numéro)"]`).click();
    await avis(page, `Copie créée : DEV-${annee}-0005 (brouillon).`);
    await page.getByRole('heading', { name: `Modifier le devis DEV-${annee}-0005` }).waitFor();
    await page.close();
  });

  it('a long list is drawn by slices: the window first, the margin under it right after, the rest as it scrolls', async () => {
    const longue = Array.from({ length: 150 }, (_, i) => devis('q-l' + i, `DEV-${annee}-` + String(i + 1).padStart(4, '0'), 'sent'));
    const page = await ouvrir({ 'calvorin.local_quotes': longue }, '#/');
    const premiere = await premiereTranche(page, '#/devis', 'tbody tr[data-devis]');
    const hauteur = await page.evaluate(() => window.innerHeight);
    assert.ok(premiere.fond > hauteur && premiere.fond < hauteur + 800 && premiere.n < 50, JSON.stringify(premiere));
    const lignes = page.locator('tbody tr[data-devis]');
    const suite = await attendreLignesJusqua(page, 'tbody tr[data-devis]', hauteur + 800);
    assert.ok(suite > premiere.n && suite < 50, `${premiere.n} puis ${suite} lignes`);
    for (let n = suite; n < 150; n = await lignes.count()) {
      await lignes.last().scrollIntoViewIfNeeded();
      await page.waitForFunction((avant) => document.querySelectorAll('tbody tr[data-devis]').length > avant, n);
    }
    assert.equal(await lignes.count(), 150);
    await page.close();
  });

  it('deletes a quote with its draft invoice, and refuses one that was invoiced', async () => {
    const facture = (id, number, status, quote_id) => ({ id, profile_id: 'default', number, status, quote_id, client: 'Studio Nord', subject: 'Site', items: [ligne], total_ht: 1200, issued_at: auj });
    const page = await ouvrir({
      'calvorin.local_quotes': [devis('q-1', `DEV-${annee}-0001`, 'accepted'), devis('q-2', `DEV-${annee}-0002`, 'accepted')],
      'calvorin.local_invoices': [facture('iv-1', `F-${annee}-0001`, 'draft', 'q-1'), facture('iv-2', `F-${annee}-0002`, 'issued', 'q-2')],
    });
    await page.locator(`tr[data-devis="DEV-${annee}-0002"] [title="Supprimer"]`).click();
    await page.getByText(`Le devis DEV-${annee}-0002 ne peut pas être supprimé`).waitFor();
    await page.getByText(`Il a été facturé (F-${annee}-0002).`, { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Compris' }).click();

    await page.locator(`tr[data-devis="DEV-${annee}-0001"] [title="Supprimer"]`).click();
    await page.getByText(`La facture brouillon liée sera aussi supprimée : F-${annee}-0001.`).waitFor();
    await page.getByRole('button', { name: 'Supprimer définitivement' }).click();
    await avis(page, `Devis DEV-${annee}-0001 supprimé.`);
    assert.deepEqual((await lire(page, 'calvorin.local_quotes')).map((q) => q.id), ['q-2']);
    assert.deepEqual((await lire(page, 'calvorin.local_invoices')).map((f) => f.id), ['iv-2']);
    await page.close();
  });

  it('an unfinished new quote is stored at the next start; an invalid one waits in the banner', async () => {
    const page = await ouvrir({}, '#/devis/nouveau');
    await page.getByPlaceholder("Nom de l'entreprise (tapez pour suggérer)").fill('Café Lune');
    await page.getByLabel('Libellé de la ligne').first().fill('Logo');
    await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k) ?? 'null')?.items?.[0]?.label === 'Logo', CLE);
    await page.reload();
    await avis(page, `Le devis en cours à la fermeture de Calvorin est enregistré en brouillon (DEV-${annee}-0001).`);
    assert.equal(await lire(page, CLE), null);

    // No client: the draft stays and the list offers it.
    await page.evaluate(() => { location.hash = '#/devis/nouveau'; });
    await page.getByLabel('Libellé de la ligne').first().fill('Affiche');
    await page.waitForFunction((k) => localStorage.getItem(k) !== null, CLE);
    await page.reload();
    await page.getByRole('heading', { name: 'Nouveau devis' }).waitFor();
    await page.getByText('Brouillon retrouvé : vous reprenez là où vous vous étiez arrêté.').waitFor();
    assert.equal(await page.getByLabel('Libellé de la ligne').first().inputValue(), 'Affiche');
    await page.getByRole('button', { name: 'Fermer', exact: true }).click();
    await page.getByText('Ce devis n\'est pas encore enregistré.', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Rester', exact: true }).click();
    await page.evaluate(() => { location.hash = '#/devis'; });
    await page.getByText('Un devis est en cours de rédaction. Il n\'est pas encore enregistré.').waitFor();
    // The sidebar leads back to the editor left with unsaved work.
    assert.equal(await page.locator('[data-entree="quotes"]').getAttribute('href'), '#/devis/nouveau');
    await page.close();
  });

  it('an edited existing quote keeps its draft across a reload', async () => {
    const page = await ouvrir({ 'calvorin.local_quotes': [devis('q-1', `DEV-${annee}-0001`, 'sent')] }, '#/devis/edition/q-1');
    await page.getByRole('heading', { name: `Modifier le devis DEV-${annee}-0001` }).waitFor();
    await page.getByPlaceholder('Ex. Prestation de services — direction artistique').fill('Site refait');
    await page.waitForFunction(() => localStorage.getItem('calvorin.quoteDraft.default.q-1') !== null);
    await page.reload();
    await page.getByText('Brouillon retrouvé : vous reprenez là où vous vous étiez arrêté.').waitFor();
    assert.equal(await page.getByPlaceholder('Ex. Prestation de services — direction artistique').inputValue(), 'Site refait');
    await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await avis(page, `Devis DEV-${annee}-0001 mis à jour.`);
    const q = (await lire(page, 'calvorin.local_quotes'))[0];
    assert.deepEqual([q.subject, q.status], ['Site refait', 'sent']);
    assert.equal(await lire(page, 'calvorin.quoteDraft.default.q-1'), null);
    await page.close();
  });

  it('an accepted quote opens read-only and can be duplicated', async () => {
    const page = await ouvrir({ 'calvorin.local_quotes': [devis('q-1', `DEV-${annee}-0001`, 'accepted', { issued_at: '2025-01-10' })] }, '#/devis/edition/q-1');
    await page.getByRole('heading', { name: `Devis DEV-${annee}-0001` }).waitFor();
    await page.getByText('Devis accepté par le client : il n\'est plus modifiable.').waitFor();
    assert.equal(await page.getByPlaceholder('Ex. Prestation de services — direction artistique').isDisabled(), true);
    await page.getByRole('button', { name: 'Dupliquer pour modifier' }).click();
    await avis(page, `Copie créée : DEV-${annee}-0002 (brouillon modifiable).`);
    await page.getByRole('heading', { name: `Modifier le devis DEV-${annee}-0002` }).waitFor();
    assert.equal(await page.locator('[data-bloc-client] input[type=date]').first().inputValue(), auj);
    await page.close();
  });

  it('mends: abandoning the banner forgets the stored quote; a deleted stored quote is added again', async () => {
    const brouillon = { client: 'Café Lune', contact: '', client_address: '', subject: 'Carte', delivery: '', items: [ligne], conditions: '', notes: '', issued_at: auj, valid_until: '' };
    const page = await ouvrir({ [CLE]: { ...brouillon, client: '' }, [CLE + '.cree']: 'q-1', [CLE + '.dictee']: 'texte', 'calvorin.local_quotes': [devis('q-1', `DEV-${annee}-0001`, 'draft')] });
    await page.getByText('Un devis est en cours de rédaction. Il n\'est pas encore enregistré.').waitFor();
    await page.getByRole('button', { name: 'Abandonner' }).click();
    await page.getByText('Le brouillon de devis sera définitivement effacé.').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: 'Abandonner' }).click();
    await page.locator('[data-bandeau-brouillon]').waitFor({ state: 'detached' });
    assert.deepEqual(await page.evaluate((k) => [k, k + '.cree', k + '.dictee'].map((c) => localStorage.getItem(c)), CLE), [null, null, null]);
    // The next new quote is a quote of its own.
    await page.evaluate(() => { location.hash = '#/devis/nouveau'; });
    await page.getByPlaceholder("Nom de l'entreprise (tapez pour suggérer)").fill('Café Lune');
    await page.getByLabel('Libellé de la ligne').first().fill('Menu');
    await page.getByRole('button', { name: 'Enregistrer & marquer envoyé' }).click();
    await avis(page, `Devis DEV-${annee}-0002 enregistré (envoyé).`);
    assert.deepEqual((await lire(page, 'calvorin.local_quotes')).map((q) => q.id === 'q-1' ? q.subject : q.status), ['sent', 'Site']);

    // ".cree" names a quote deleted since: saving adds the quote.
    await page.evaluate(([k, b]) => {
      localStorage.setItem(k, JSON.stringify(b));
      localStorage.setItem(k + '.cree', JSON.stringify('q-absent'));
    }, [CLE, brouillon]);
    await page.evaluate(() => { location.hash = '#/devis/nouveau'; });
    await page.getByRole('button', { name: 'Brouillon', exact: true }).click();
    await avis(page, `Devis DEV-${annee}-0003 enregistré (brouillon).`);
    assert.equal((await lire(page, 'calvorin.local_quotes')).length, 3);
    await page.close();
  });
});
