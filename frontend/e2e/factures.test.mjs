// The invoice list in headless Chromium, from stored fixtures, on a fixed day.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { attendreLignesJusqua, premiereTranche } from './tranches.mjs';
import { servir } from './serveur.mjs';
import { fermerAvis } from './avis.mjs';
import { taperJourInexistant } from './dates.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const JOUR = new Date('2026-03-10T10:00:00+01:00');

let serveur;
let navigateur;
let contexte;
let dossier;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-factures-', { acceptDownloads: true, viewport: { width: 1500, height: 900 } });
  ({ contexte, dossier } = navigateur);
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

const PROFIL = {
  id: 'p-a', name: 'Atelier Bois', initials: 'AB', owner: 'Alex Bois', sub: '', regime: 'auto-entrepreneur', ir_release: false,
  cadence: 'quarterly', client_prefix: 'CL', siren: '732829320', siret: '73282932000074', address: '1 rue des Lilas, 75011 Paris',
  invoice_prefix: 'F-', quote_prefix: 'DEV-', payment_method_default: 'virement', penalty_rate: 10, recovery_fee: 40,
  iban: 'FR7630006000011234567890189', bic: 'AGRIFRPPXXX', bank: 'Banque Test',
};
const ligne = (label, prix) => ({ label, qty: 1, unit_price: prix, total: prix, category: 'prestation' });
const facture = (n, extra = {}) => ({
  id: 'iv-' + n, profile_id: 'p-a', number: `F-2026-000${n}`, status: 'issued', client: 'Studio Nord', subject: 'Site vitrine',
  issued_at: '2026-02-01', due_at: '2026-04-01', items: [ligne('Conception', 500)], total_ht: 500, ...extra,
});
const FACTURES = [
  facture(5, { status: 'draft', number: 'F-2026-0005', subject: 'Brouillon', client: 'Boulangerie Martin' }),
  facture(4, { client: 'Boulangerie Martin', subject: 'Logo', items: [ligne('Logo', 1234.5)], total_ht: 1234.5 }),
  facture(3, { due_at: '2026-03-09', subject: 'Refonte' }),
  facture(2, { status: 'paid', paid_at: '2026-02-20', paid_month: '2026-02', payment_mode: 'cheque' }),
  facture(1, { client: 'Cabinet Sud', subject: 'Audit', due_at: '2026-03-01', items: [ligne('Audit', 800)], total_ht: 800 }),
];
const DEVIS = {
  id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'accepted', client: 'Cabinet Sud', subject: 'Formation', issued_at: '2026-02-15',
  items: [ligne('Formation', 1000)], total_ht: 1000, acompte_pct: 40,
};
const STOCK = {
  'calvorin.onboarded': '1',
  'calvorin.profiles': JSON.stringify({ current: 'p-a', all: [PROFIL] }),
  'calvorin.activities': JSON.stringify([{ id: 'a-1', profile_id: 'p-a', name: 'Conseil', kind: 'service', color: '#000', archived: false }]),
  'calvorin.local_invoices': JSON.stringify(FACTURES),
  'calvorin.local_quotes': JSON.stringify([DEVIS]),
  'calvorin.local_clients': JSON.stringify([
    { id: 'c-1', profile_id: 'p-a', name: 'Studio Nord', siren: '552100554', email: 'compta@studio-nord.fr', created_at: '2026-01-01' },
    { id: 'c-2', profile_id: 'p-a', name: 'Cabinet Sud', created_at: '2026-01-01' },
  ]),
  'calvorin.invoice_counters': JSON.stringify({ 'p-a:facture:2026': 5 }),
};

async function ouvrir(cles = STOCK, hash = '#/factures', pret = '[data-ecran="factures"]') {
  const page = await contexte.newPage();
  await page.clock.setFixedTime(JOUR);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, v);
  }, cles);
  await page.goto(serveur.base + 'index.html' + hash);
  await page.reload();
  await page.locator(pret).waitFor();
  return page;
}

const rangee = (page, numero) => page.locator(`tr[data-facture="${numero}"]`);
const factures = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.local_invoices')));
const notice = (page, texte) => page.locator('[data-tone]', { hasText: texte }).first().waitFor();
const numeros = (page) => page.locator('tbody tr[data-facture]').evaluateAll((rs) => rs.map((r) => r.dataset.facture));

describe('invoice list', () => {
  it('subtitle, tabs with their counts, search, badges and the CSV read back', async () => {
    const page = await ouvrir({ ...STOCK, 'calvorin.invoiceDraft.p-a.new': JSON.stringify({ client: 'Cabinet Sud' }) });
    await page.getByText('Une facture est en cours de rédaction pour Cabinet Sud.').waitFor();
    assert.equal(await page.locator('[data-sous-titre]').textContent(), '5 documents · 1 payée · 1 en attente · 2 en retard');
    assert.deepEqual(await page.getByRole('tab').allTextContents(), ['Toutes · 5', 'En attente · 3', 'Payées · 1', 'En retard · 2']);
    assert.match(await rangee(page, 'F-2026-0003').textContent(), /En retard/);
    assert.match(await rangee(page, 'F-2026-0002').textContent(), /Payée.*le/);
    assert.equal(await rangee(page, 'F-2026-0003').getByRole('button', { name: 'Générer une lettre de relance' }).count(), 1);
    assert.equal(await rangee(page, 'F-2026-0004').getByRole('button', { name: 'Générer une lettre de relance' }).count(), 0);

    await page.getByRole('tab', { name: /En retard/ }).click();
    assert.deepEqual(await numeros(page), ['F-2026-0003', 'F-2026-0001']);
    await page.getByRole('tab', { name: /Toutes/ }).click();
    await page.getByLabel('Rechercher une facture').fill('boulangerie');
    assert.deepEqual(await numeros(page), ['F-2026-0005', 'F-2026-0004']);
    await page.getByLabel('Rechercher une facture').fill('zzz');
    await page.getByText('Aucune facture ne correspond à ce filtre.').waitFor();
    assert.match(await page.locator('[data-devis-pret="DEV-2026-0001"]').textContent(), /Cabinet Sud · Formation/);

    const attente = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Exporter', exact: true }).click();
    await notice(page, '5 factures exportées en CSV.');
    const telechargement = await attente;
    assert.equal(telechargement.suggestedFilename(), 'calvorin-factures-2026-03-10.csv');
    const chemin = join(dossier, 'export.csv');
    await telechargement.saveAs(chemin);
    const octets = await readFile(chemin);
    assert.deepEqual([...octets.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.ok(octets.includes(Buffer.from('"\r\n"')));
    const lu = JSON.parse(
      execFileSync('python3', ['-c', 'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline=""), delimiter=";"))))', chemin]),
    );
    assert.equal(lu.length, 6);
    assert.deepEqual(lu[0].slice(0, 3), ['Numéro', 'Type', 'Client']);
    assert.deepEqual(lu[2], ['F-2026-0004', 'Facture', 'Boulangerie Martin', 'Logo', '2026-02-01', '2026-04-01', 'émise', '', '', '1234,50', '0,00', '1234,50']);
    assert.deepEqual(lu[4].slice(6, 9), ['payée', '2026-02-20', 'Chèque']);
    await page.close();
  });

  it('a long list is drawn by slices: the window first, the margin right after, the rest as it scrolls; a search starts again', async () => {
    const longue = Array.from({ length: 180 }, (_, i) =>
      facture(i + 1, { id: 'iv-l' + i, number: 'F-2026-' + String(i + 1).padStart(4, '0'), client: i % 2 ? 'Studio Nord' : 'Cabinet Sud' }),
    );
    // Under a window's worth of accepted quotes to invoice, the first slice
    // of invoices is smaller, and the window is still filled.
    const prets = Array.from({ length: 40 }, (_, i) => ({ ...DEVIS, id: 'q-p' + i, number: 'DEV-2026-' + String(i + 1).padStart(4, '0') }));
    const premieres = [];
    for (const devis of [[DEVIS], prets]) {
      const cles = { ...STOCK, 'calvorin.local_invoices': JSON.stringify(longue), 'calvorin.local_quotes': JSON.stringify(devis) };
      const page = await ouvrir(cles, '#/', 'aside[aria-label="Menu"]');
      const hauteur = await page.evaluate(() => window.innerHeight);
      const premiere = await premiereTranche(page, '#/factures', 'tbody tr[data-facture]');
      premieres.push(premiere.n);
      assert.ok(premiere.fond > hauteur && premiere.fond < hauteur + 800, JSON.stringify(premiere));
      // The margin under the window comes without a scroll, and no more.
      const lignes = page.locator('tbody tr[data-facture]');
      const suite = await attendreLignesJusqua(page, 'tbody tr[data-facture]', hauteur + 800);
      assert.ok(suite > premiere.n && suite <= 50, `${premiere.n} puis ${suite} lignes`);
      for (let n = suite; n < 180; n = await lignes.count()) {
        await lignes.last().scrollIntoViewIfNeeded();
        await page.waitForFunction((avant) => document.querySelectorAll('tbody tr[data-facture]').length > avant, n);
      }
      assert.equal(await lignes.count(), 180);
      assert.equal(await page.locator('[data-sous-titre]').textContent(), '180 documents · 0 payée · 180 en attente · 0 en retard');
      // Back to the top first: scrolled down, the shorter list would reach the
      // bottom of the window and rightly draw more.
      await page.evaluate(() => document.querySelectorAll('*').forEach((e) => e.scrollTop && (e.scrollTop = 0)));
      await page.getByLabel('Rechercher une facture').fill('cabinet');
      await page.waitForFunction((n) => {
        const k = document.querySelectorAll('tbody tr[data-facture]').length;
        return k > 0 && k <= n;
      }, suite);
      assert.ok((await numeros(page)).every((n) => Number(n.slice(-4)) % 2 === 1));
      await page.close();
    }
    assert.ok(premieres[1] < premieres[0], premieres.join(' / '));
  });

  it('a payment recorded, then a partial and a whole credit note', async () => {
    const page = await ouvrir();
    await rangee(page, 'F-2026-0004').getByRole('button', { name: 'Payée' }).click();
    const dialogue = page.getByRole('dialog', { name: 'Enregistrer le paiement' });
    assert.match(await dialogue.locator('[data-sous-titre]').textContent(), /F-2026-0004 · Boulangerie Martin · 1\u202f234,50 € à recevoir/);
    await dialogue.getByLabel("Date d'encaissement").fill('2026-03-08');
    await dialogue.getByLabel('Mode de règlement').selectOption('cb');
    await dialogue.getByRole('button', { name: 'Confirmer le paiement' }).click();
    await notice(page, 'Facture F-2026-0004 encaissée le 2026-03-08.');
    const payee = (await factures(page)).find((f) => f.id === 'iv-4');
    assert.deepEqual([payee.status, payee.paid_at, payee.payment_mode], ['paid', '2026-03-08', 'cb']);
    const recettes = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.local_revenue')));
    assert.deepEqual(recettes.map((r) => [r.source_doc, r.amount, r.activity_id]), [['F-2026-0004', 1234.5, 'a-1']]);

    // A partial credit note on an unpaid invoice leaves it awaiting the rest.
    await rangee(page, 'F-2026-0003').getByRole('button', { name: /Émettre un avoir/ }).click();
    let avoir = page.getByRole('dialog', { name: 'Avoir sur la facture F-2026-0003' });
    await avoir.getByLabel('Avoir partiel').check();
    await avoir.getByLabel("Montant HT de l'avoir").fill('-5');
    await avoir.getByText("Le montant de l'avoir ne peut pas être négatif.").waitFor();
    await avoir.getByLabel("Montant HT de l'avoir").fill('120,5');
    await avoir.getByRole('button', { name: /Émettre l'avoir de 120,50 € HT/ }).click();
    await page.locator('tr[data-facture^="AV-2026-"]').first().waitFor();
    assert.match(await rangee(page, 'F-2026-0003').textContent(), /reste 379,50 €/);

    // The whole rest cancels it.
    await rangee(page, 'F-2026-0003').getByRole('button', { name: /Émettre un avoir/ }).click();
    avoir = page.getByRole('dialog', { name: 'Avoir sur la facture F-2026-0003' });
    assert.match(await avoir.locator('[data-sous-titre]').textContent(), /379,50 € HT encore créditables/);
    await avoir.getByRole('button', { name: /Émettre l'avoir de 379,50 € HT/ }).click();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('calvorin.local_invoices')).find((f) => f.id === 'iv-3').status === 'annulee');
    const avoirs = (await factures(page)).filter((f) => f.doc_type === 'avoir');
    assert.deepEqual(avoirs.map((a) => a.total_ht).sort(), [-120.5, -379.5]);
    await page.close();
  });

  it('a quote invoiced as a deposit, then its balance', async () => {
    const page = await ouvrir();
    await page.locator('[data-devis-pret="DEV-2026-0001"]').getByRole('button', { name: 'Convertir en facture' }).click();
    let dialogue = page.getByRole('dialog', { name: 'Convertir en facture' });
    await dialogue.getByLabel('Acompte', { exact: true }).check();
    assert.equal(await dialogue.getByLabel("Montant HT de l'acompte").inputValue(), '400');
    await dialogue.getByRole('button', { name: '30 %' }).click();
    await dialogue.getByRole('button', { name: 'Émettre la facture' }).click();
    await notice(page, 'Facture F-2026-0006 émise (acompte).');
    assert.match(await page.locator('[data-devis-pret="DEV-2026-0001"]').textContent(), /Acompte facturé 300,00 € · reste 700,00 €/);

    await page.locator('[data-devis-pret="DEV-2026-0001"]').getByRole('button', { name: 'Facturer le solde' }).click();
    dialogue = page.getByRole('dialog', { name: 'Convertir en facture' });
    assert.equal(await dialogue.getByLabel('Facture totale').isDisabled(), true);
    assert.equal(await dialogue.getByLabel('Solde (acompte déjà facturé)').isChecked(), true);
    await dialogue.getByText('Reste à facturer : 700,00 € HT').waitFor();
    await dialogue.getByLabel("Le client a déjà payé cette facture — enregistrer l'encaissement maintenant").check();
    await dialogue.getByRole('button', { name: 'Émettre la facture et enregistrer le paiement' }).click();
    await notice(page, 'Facture F-2026-0007 émise (solde) et encaissée.');
    assert.equal(await page.locator('[data-devis-pret]').count(), 0);
    const solde = (await factures(page)).find((f) => f.number === 'F-2026-0007');
    assert.deepEqual([solde.status, solde.acompte_deposit, solde.quote_id], ['paid', 300, 'q-1']);
    await page.close();
  });

  it('reminders climb from the first letter to the formal notice', async () => {
    const page = await ouvrir();
    for (const [titre, apercu, statut] of [
      ['Générer une lettre de relance', 'Relance 1 · F-2026-0001', 'relance-1'],
      ['Générer la 2ᵉ relance', 'Relance 2 · F-2026-0001', 'relance-2'],
      ['Générer la mise en demeure', 'Relance (mise en demeure) · F-2026-0001', 'recouvrement'],
    ]) {
      await rangee(page, 'F-2026-0001').getByRole('button', { name: titre }).click();
      await page.locator('[data-apercu-document]', { hasText: apercu }).waitFor();
      assert.equal((await factures(page)).find((f) => f.id === 'iv-1').status, statut);
      await page.keyboard.press('Escape');
      await page.locator('[data-apercu-document]').waitFor({ state: 'detached' });
    }
    await page.close();
  });

  it('deleting a draft, the refusal for an issued invoice, and Factur-X without a SIREN or without a PDF engine', async () => {
    const page = await ouvrir();
    await rangee(page, 'F-2026-0002').getByRole('button', { name: /Un document émis ne se supprime pas/ }).click();
    const refus = page.getByRole('dialog', { name: 'La facture F-2026-0002 ne peut pas être supprimée' });
    await refus.getByText(/ouvrez la facture \(crayon\) et choisissez « Annuler l'encaissement »/).waitFor();
    await refus.getByRole('button', { name: 'Fermer' }).last().click();

    await rangee(page, 'F-2026-0005').getByRole('button', { name: 'Supprimer ce brouillon' }).click();
    await page.getByRole('button', { name: 'Supprimer le brouillon' }).click();
    await notice(page, 'Brouillon F-2026-0005 supprimé.');
    assert.equal((await factures(page)).some((f) => f.id === 'iv-5'), false);

    // Cabinet Sud has a card without SIREN: the question offers to open it.
    await rangee(page, 'F-2026-0001').getByRole('button', { name: /Factur-X embarqué/ }).click();
    await page.getByText(/Factur-X impossible : « Cabinet Sud » n'a pas de SIREN/).waitFor();
    await page.getByRole('button', { name: 'Oui' }).click();
    await page.waitForFunction(() => location.hash === '#/clients');
    await page.goBack();
    await page.locator('[data-ecran="factures"]').waitFor();

    // No core here to print the PDF: the XML comes alone.
    const attente = page.waitForEvent('download');
    await rangee(page, 'F-2026-0003').getByRole('button', { name: /Factur-X embarqué/ }).click();
    const xml = await attente;
    assert.equal(xml.suggestedFilename(), 'factur-x-F-2026-0003.xml');
    await notice(page, 'PDF Factur-X indisponible — XML CII téléchargé séparément.');
    await page.close();
  });

  it('an issued invoice opened for consultation: its fingerprint, its four fields, the payment cancelled, an altered total', async () => {
    const page = await ouvrir();
    const scellee = (id) => page.waitForFunction((x) => JSON.parse(localStorage.getItem('calvorin.local_invoices')).find((f) => f.id === x).empreinte_sha256, id);
    await scellee('iv-2');
    await rangee(page, 'F-2026-0002').getByRole('button', { name: /Consulter — facture émise/ }).click();
    await page.locator('[data-ecran="facture-emise"]').waitFor();
    await page.locator('[data-empreinte]', { hasText: /calculée a posteriori le .* · contenu intact$/ }).waitFor();
    // Everything it holds is shown; what the lock keeps cannot be typed in.
    const vue = page.locator('[data-ecran="facture-emise"]').locator('..');
    const figes = [
      ['Client', 'Studio Nord'], ['Adresse du client (optionnel)', ''], ['SIREN du client (professionnel)', ''],
      ["Adresse de livraison (si différente de l'adresse du client)", ''], ["Date d'émission", '2026-02-01'], ['Prestation / livraison', ''],
    ];
    for (const [libelle, valeur] of figes) {
      const champ = vue.getByLabel(libelle, { exact: true });
      assert.equal(await champ.isDisabled(), true, libelle);
      assert.equal(await champ.inputValue(), valeur, libelle);
    }
    assert.equal(await vue.getByLabel("Nature de l'opération", { exact: true }).isDisabled(), true);
    const ligneFigee = vue.locator('[data-ligne="0"]');
    assert.equal(await ligneFigee.getByRole('textbox').first().inputValue(), 'Conception');
    assert.equal(await ligneFigee.getByLabel('Qté').isDisabled(), true);
    assert.equal(await ligneFigee.getByLabel('P.U. HT').isDisabled(), true);
    assert.equal(await vue.getByRole('button', { name: 'Ajouter une ligne' }).isDisabled(), true);
    for (const libre of ['Objet', 'Contact (optionnel)', 'Échéance']) assert.equal(await vue.getByLabel(libre, { exact: true }).isDisabled(), false, libre);

    await page.getByLabel('Échéance').fill('2026-01-15');
    await page.getByRole('button', { name: 'Enregistrer les modifications' }).click();
    await notice(page, "L'échéance ne peut pas précéder la date d'émission.");
    await page.getByLabel('Échéance').fill('2026-04-15');
    await page.getByLabel('Objet').fill('Site vitrine et blog');
    await page.getByRole('button', { name: 'Enregistrer les modifications' }).click();
    await notice(page, 'Facture F-2026-0002 mise à jour (objet, contact, conditions, échéance).');
    await page.locator('[data-ecran="factures"]').waitFor();
    let f = (await factures(page)).find((x) => x.id === 'iv-2');
    assert.deepEqual([f.due_at, f.subject, f.status], ['2026-04-15', 'Site vitrine et blog', 'paid']);

    await rangee(page, 'F-2026-0002').getByRole('button', { name: /Consulter/ }).click();
    await page.getByRole('button', { name: "Annuler l'encaissement" }).click();
    await page.getByRole('button', { name: 'Oui' }).click();
    await notice(page, 'Encaissement de F-2026-0002 annulé.');
    f = (await factures(page)).find((x) => x.id === 'iv-2');
    assert.equal(f.status, 'issued');
    await page.locator('[data-empreinte]', { hasText: 'contenu intact' }).waitFor();

    // A total changed in the storage behind the program's back no longer matches.
    await scellee('iv-3');
    await page.evaluate(() => {
      const docs = JSON.parse(localStorage.getItem('calvorin.local_invoices'));
      const d = docs.find((x) => x.id === 'iv-3');
      d.total_ht = 50;
      d.items[0].total = 50;
      localStorage.setItem('calvorin.local_invoices', JSON.stringify(docs));
    });
    await page.goto(serveur.base + 'index.html#/factures/edition/iv-3');
    await page.reload();
    await page.locator('[data-empreinte]', { hasText: "le contenu ne correspond plus à l'empreinte (modifié hors de l'application ?)" }).waitFor();
    await page.close();
  });
});

describe('invoice editor', () => {
  const editeur = async (page) => {
    await page.getByRole('button', { name: 'Nouvelle facture' }).click();
    await page.locator('[data-ecran="editeur-facture"]').waitFor();
  };
  const creer = (page) => page.getByRole('button', { name: 'Créer la facture' }).click();
  const ligne0 = (page) => page.locator('[data-ligne="0"]');
  const compteur = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.invoice_counters'))['p-a:facture:2026']);

  it('a new invoice: each refusal in its order, the two questions, a payment in the future, then created and cashed', async () => {
    const page = await ouvrir();
    await editeur(page);
    await ligne0(page).getByLabel('P.U. HT').fill('300');
    await page.getByLabel('SIREN du client (professionnel)').fill('12345');
    await page.getByLabel("Date d'émission").fill('2026-01-20');
    // Each click shows the first fault still there; fixing it brings the next.
    for (const [refus, corriger] of [
      ['Indiquez le client.', () => page.getByLabel('Client', { exact: true }).fill('Atelier Mésange')],
      ['Ligne 1 : indiquez sa description (elle a un prix mais pas de libellé).', () => ligne0(page).getByLabel('P.U. HT').fill('0')],
      [
        'Le SIREN du client « 12345 » doit compter 9 chiffres (ou 14 pour un SIRET). Laissez le champ vide pour un particulier.',
        () => page.getByLabel('SIREN du client (professionnel)').fill(' 732 829 320 '),
      ],
      ['Ajoutez au moins une ligne.', () => ligne0(page).getByLabel('Libellé de la ligne').fill('Charpente du préau')],
      ["La date d'émission (20/01/2026) précède celle de la dernière facture", () => page.getByLabel("Date d'émission").fill('2026-03-02')],
    ]) {
      await creer(page);
      await notice(page, refus);
      await corriger();
    }
    assert.equal(await page.getByLabel('Échéance').inputValue(), '2026-04-01');

    // A total of 0 € and a missing address are each asked; "Non" creates nothing.
    await creer(page);
    await page.getByText('Le total de cette facture est de 0 €. L\'émettre quand même ?').waitFor();
    await page.getByRole('button', { name: 'Non' }).click();
    await ligne0(page).getByLabel('P.U. HT').fill('750');
    await ligne0(page).getByLabel('Qté').fill('2');
    await page.locator('[data-total-facture]', { hasText: 'Total : 1\u202f500,00 € HT' }).waitFor();
    await creer(page);
    await page.getByText("L'adresse de « Atelier Mésange » n'est pas renseignée. C'est une mention obligatoire de la facture. Émettre quand même ?").waitFor();
    await page.getByRole('button', { name: 'Non' }).click();
    assert.equal((await factures(page)).length, 5);

    await page.getByLabel('Adresse du client (optionnel)').fill('3 chemin des Vignes, 49000 Angers');
    await page.getByLabel("Déjà payée — enregistrer l'encaissement maintenant").check();
    await page.getByLabel("Date d'encaissement").fill('2026-03-11');
    await creer(page);
    await notice(page, "La date d'encaissement (11/03/2026) est dans le futur : enregistrez le paiement une fois reçu.");
    assert.equal((await factures(page)).length, 5);
    assert.equal(await compteur(page), 5);

    await page.getByLabel("Date d'encaissement").fill('2026-03-09');
    await creer(page);
    await notice(page, 'Facture F-2026-0006 créée et encaissée.');
    await page.locator('[data-ecran="factures"]').waitFor();
    await rangee(page, 'F-2026-0006').waitFor();
    const f = (await factures(page)).find((x) => x.number === 'F-2026-0006');
    assert.deepEqual(
      [f.status, f.client, f.client_siren, f.total_ht, f.issued_at, f.due_at, f.paid_at, f.client_address],
      ['paid', 'Atelier Mésange', '732 829 320', 1500, '2026-03-02', '2026-04-01', '2026-03-09', '3 chemin des Vignes, 49000 Angers'],
    );
    assert.ok(f.conditions.length > 0);
    assert.equal(await compteur(page), 6);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('calvorin.local_invoices')).find((x) => x.number === 'F-2026-0006').empreinte_sha256);
    const fiche = (await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.local_clients')))).find((c) => c.name === 'Atelier Mésange');
    assert.deepEqual([fiche.siren, fiche.tag, fiche.address], ['732829320', 'actif', '3 chemin des Vignes, 49000 Angers']);
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.invoiceDraft.p-a.new')), null);
    await page.close();
  });

  it('an impossible day is refused as invalid, and neither the draft nor the invoice holds it', async () => {
    const page = await ouvrir();
    await editeur(page);
    await page.getByLabel('Client', { exact: true }).fill('Atelier Mésange');
    await ligne0(page).getByLabel('Libellé de la ligne').fill('Charpente');
    await ligne0(page).getByLabel('P.U. HT').fill('300');
    for (const [libelle, nom] of [["Date d'émission", "La date d'émission"], ['Échéance', "L'échéance"]]) {
      assert.ok(await taperJourInexistant(page, page.getByLabel(libelle, { exact: true }), '2026-03-10'));
      await creer(page);
      await notice(page, nom + ' : date invalide (format attendu JJ/MM/AAAA).');
      await fermerAvis(page);
      const brouillon = await page.evaluate(() => localStorage.getItem('calvorin.invoiceDraft.p-a.new'));
      assert.ok(brouillon !== null && !brouillon.includes('inexistante'), brouillon);
      await page.getByLabel(libelle, { exact: true }).fill('2026-03-10');
    }
    assert.equal((await factures(page)).length, 5);
    // Emptied, the issue date is missing again, not invalid.
    await page.getByLabel("Date d'émission").fill('');
    await creer(page);
    await notice(page, "La date d'émission est obligatoire.");

    // The due date of an issued invoice.
    await page.goto(serveur.base + 'index.html#/factures/edition/iv-4');
    await page.locator('[data-ecran="facture-emise"]').waitFor();
    assert.ok(await taperJourInexistant(page, page.getByLabel('Échéance'), '2026-04-01'));
    await page.getByRole('button', { name: 'Enregistrer les modifications' }).click();
    await notice(page, "L'échéance : date invalide (format attendu JJ/MM/AAAA).");
    assert.equal((await factures(page)).find((x) => x.id === 'iv-4').due_at, '2026-04-01');
    await page.close();
  });

  it('a profile charging VAT: its missing VAT number, then a credit note set against the TTC of the new invoice', async () => {
    const TVA = { ...PROFIL, forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie' };
    const AVOIR = {
      id: 'av-1', profile_id: 'p-a', number: 'AV-2026-0001', doc_type: 'avoir', status: 'issued', client: 'Cabinet Sud', subject: 'Geste',
      issued_at: '2026-02-05', items: [{ label: 'Remise', qty: 1, unit_price: -100, total: -100, tva_rate: 10 }], total_ht: -100,
    };
    const stock = (profil) => ({
      ...STOCK,
      'calvorin.profiles': JSON.stringify({ current: 'p-a', all: [profil] }),
      'calvorin.local_invoices': JSON.stringify([...FACTURES, AVOIR]),
    });
    const remplir = async (page, prix) => {
      await page.getByLabel('Client', { exact: true }).fill('Cabinet Sud');
      await page.getByLabel('Adresse du client (optionnel)').fill('8 quai Sud, 13002 Marseille');
      await ligne0(page).getByLabel('Libellé de la ligne').fill('Audit');
      await ligne0(page).getByLabel('P.U. HT').fill(prix);
    };

    let page = await ouvrir(stock(TVA));
    await editeur(page);
    await remplir(page, '100');
    await creer(page);
    await notice(page, "Votre profil collecte la TVA mais votre numéro de TVA intracommunautaire n'est pas renseigné");
    await page.close();

    page = await ouvrir(stock({ ...TVA, tva_intracom: 'FR44732829320' }));
    await editeur(page);
    await remplir(page, '90');
    await page.getByLabel('Avoir à déduire').selectOption({ label: 'AV-2026-0001 · 100,00 €' });
    await page.getByText("L'avoir (110,00 € TTC) est retiré du net à payer.", { exact: false }).waitFor();
    // 110 € TTC of credit against 90 € HT, 108 € TTC: too much.
    await creer(page);
    await notice(page, "L'avoir AV-2026-0001 (110,00 €) dépasse le total de la facture (108,00 €). Déduisez-le d'une facture plus élevée, ou remboursez-le au client.");
    // Against 100 € HT, 120 € TTC, it fits although it exceeds the HT total.
    await ligne0(page).getByLabel('P.U. HT').fill('100');
    await page.locator('[data-total-facture]', { hasText: 'Total : 100,00 € HT · 120,00 € TTC − avoir 110,00 € TTC = 10,00 € à payer' }).waitFor();
    await creer(page);
    await notice(page, 'Facture F-2026-0006 créée.');
    const f = (await factures(page)).find((x) => x.number === 'F-2026-0006');
    assert.deepEqual([f.status, f.credit_ref, f.credit_applied, f.total_ht], ['issued', 'AV-2026-0001', 110, 100]);
    assert.match(await rangee(page, 'F-2026-0006').textContent(), /net à payer 10,00 €/);
    await page.close();
  });

  it('leaving with changes keeps the draft without a number; a draft invoice is modified; an unknown id returns to the list', async () => {
    const page = await ouvrir({
      ...STOCK,
      'calvorin.articles': JSON.stringify([{ id: 'ar-1', profile_id: 'p-a', label: 'Logo', unit_price: 450, unit: 'forfait', category: 'prestation' }]),
    });
    await page.evaluate(() => (location.hash = '#/factures/edition/inconnue'));
    await page.locator('[data-ecran="factures"]').waitFor();

    await editeur(page);
    await page.getByLabel('Client', { exact: true }).fill('Studio Nord');
    // The card fills what was left empty.
    assert.equal(await page.getByLabel('SIREN du client (professionnel)').inputValue(), '552100554');
    // A label typed as an article's takes the article's price and unit.
    await ligne0(page).getByLabel('Libellé de la ligne').fill('Logo');
    await page.locator('[data-total-facture]', { hasText: 'Total : 450,00 € HT' }).waitFor();
    assert.equal(await ligne0(page).getByPlaceholder('h, j, ml…').inputValue(), 'forfait');
    await page.getByRole('button', { name: 'Fermer' }).first().click();
    const dialogue = page.getByRole('dialog', { name: 'Quitter ce document ?' });
    await dialogue.getByText("Cette facture n'est pas encore créée. En gardant le brouillon, vous retrouverez votre saisie en cliquant sur Nouvelle facture.", { exact: false }).waitFor();
    await dialogue.getByRole('button', { name: 'Garder le brouillon et quitter' }).click();
    await page.getByText('Une facture est en cours de rédaction pour Studio Nord.').waitFor();
    assert.equal(await compteur(page), 5);
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.onglet.p-a.factures')), null);

    await page.getByRole('button', { name: 'Reprendre' }).click();
    await page.getByText('Brouillon retrouvé : vous reprenez là où vous vous étiez arrêté.').waitFor();
    assert.equal(await page.getByLabel('Client', { exact: true }).inputValue(), 'Studio Nord');
    await page.getByRole('button', { name: 'Repartir de zéro' }).click();
    assert.equal(await page.getByLabel('Client', { exact: true }).inputValue(), '');
    await page.waitForFunction(() => localStorage.getItem('calvorin.invoiceDraft.p-a.new') === null);
    await page.getByLabel('Client', { exact: true }).fill('Cabinet Sud');
    await page.getByRole('button', { name: 'Retour aux factures' }).click();
    await page.getByRole('dialog', { name: 'Quitter ce document ?' }).getByRole('button', { name: 'Quitter sans enregistrer' }).click();
    await page.locator('[data-ecran="factures"]').waitFor();
    assert.equal(await page.locator('[data-bandeau-brouillon]').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.invoiceDraft.p-a.new')), null);

    await page.evaluate(() => (location.hash = '#/factures/edition/iv-5'));
    await page.getByRole('heading', { name: 'Modifier la facture F-2026-0005' }).waitFor();
    await page.getByLabel('Objet').fill('Brouillon repris');
    await page.getByRole('button', { name: 'Enregistrer les modifications' }).click();
    await notice(page, 'Facture F-2026-0005 modifiée.');
    const f = (await factures(page)).find((x) => x.id === 'iv-5');
    assert.deepEqual([f.status, f.subject, f.total_ht], ['draft', 'Brouillon repris', 500]);

    // An issued invoice left with a changed subject asks too, and saves from the question.
    await page.evaluate(() => (location.hash = '#/factures/edition/iv-4'));
    await page.locator('[data-ecran="facture-emise"]').waitFor();
    await page.getByLabel('Objet').fill('Logo et charte');
    await page.getByRole('button', { name: 'Retour aux factures' }).click();
    const question = page.getByRole('dialog', { name: 'Quitter ce document ?' });
    await question.getByText('Les modifications apportées à la facture F-2026-0004 ne sont pas encore enregistrées.').waitFor();
    await question.getByRole('button', { name: 'Enregistrer et quitter' }).click();
    await notice(page, 'Facture F-2026-0004 mise à jour (objet, contact, conditions, échéance).');
    await page.locator('[data-ecran="factures"]').waitFor();
    assert.equal((await factures(page)).find((x) => x.id === 'iv-4').subject, 'Logo et charte');
    await page.close();
  });
});
