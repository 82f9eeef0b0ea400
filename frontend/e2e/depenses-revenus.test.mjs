// Expenses screen, revenue hub and fixed-assets card in headless Chromium, on a fixed day.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';
import { attendreLignesJusqua, premiereTranche } from './tranches.mjs';
import { fermerAvis } from './avis.mjs';
import { taperJourInexistant } from './dates.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const JOUR = new Date('2026-05-20T10:00:00+02:00');

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-depenses-', { acceptDownloads: true, viewport: { width: 1500, height: 900 } });
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

// A sole trader under a real regime collecting VAT, and a micro one under the franchise.
const REEL = { id: 'p-r', name: 'Atelier Bois', initials: 'AB', regime: 'ei-reel', forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie', tax_activity: 'bic-services' };
const MICRO = { id: 'p-m', name: 'Studio Lune', initials: 'SL', regime: 'auto-entrepreneur', forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', tax_activity: 'bnc-liberal' };

const depense = (id, date, vendor, category, ht, extra = {}) => ({ id, profile_id: 'p-r', date, vendor, category, amount_ht: ht, payment_method: 'cb', created_at: '2026-01-01T00:00:00Z', ...extra });

async function ouvrir(profil, cles, route) {
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.clock.setFixedTime(JOUR);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, JSON.stringify(v));
    localStorage.setItem('calvorin.onboarded', '1');
  }, { 'calvorin.profiles': { current: profil.id, all: [profil] }, ...cles });
  await page.goto(serveur.base + 'index.html#' + route);
  await page.reload();
  return page;
}

const lire = (page, cle) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '[]'), cle);
const notice = (page, texte) => page.locator('[data-tone]', { hasText: texte }).first().waitFor();
const sansEspaces = (t) => t.replace(/[\u202F\u00A0]/g, ' ');

/** Reads a downloaded CSV back with Python's csv module. */
function lireCsv(chemin) {
  return JSON.parse(
    execFileSync('python3', ['-c', 'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline=""), delimiter=";"))))', chemin], { encoding: 'utf8' }),
  );
}

async function telecharger(page, bouton, texteNotice) {
  const attente = page.waitForEvent('download', { timeout: 90_000 });
  const avis = notice(page, texteNotice);
  await bouton.click();
  const t = await attente;
  await avis;
  return { nom: t.suggestedFilename(), lignes: lireCsv(await t.path()) };
}

describe('expenses screen', () => {
  it('enters, checks, edits with the close guard, deletes, filters, searches and exports', async () => {
    const page = await ouvrir(REEL, {
      'calvorin.expenses': [
        depense('ex-1', '2026-05-02', 'EDF Pro', 'energie', 100, { vat_amount: 20, amount_ttc: 120 }),
        depense('ex-2', '2025-11-03', 'Café Élysée', 'repas', 50, { notes: 'Déjeuner client' }),
        { ...depense('ex-9', '2026-05-01', 'Autre profil', 'autre', 9), profile_id: 'p-m' },
      ],
    }, '/depenses');
    await page.locator('[data-ecran="depenses"]').waitFor();
    const questions = [];
    page.on('dialog', (d) => {
      questions.push(d.message());
      void d.accept();
    });
    await page.getByText('Liste des dépenses (1)').waitFor();
    assert.equal(sansEspaces(await page.getByText(/^Total .* € HT/).innerText()), 'Total 100,00 € HT · 20,00 € de TVA déductible · 120,00 € TTC');

    await page.getByRole('button', { name: 'Nouvelle dépense' }).click();
    const d = page.getByRole('dialog', { name: 'Nouvelle dépense' });
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, 'Le fournisseur est obligatoire.');
    await d.getByLabel('Fournisseur').fill('Fnac Pro');
    await d.getByLabel('Catégorie').selectOption('materiel');
    await d.getByRole('button', { name: '20 %' }).click();
    await notice(page, "Saisissez d'abord le montant HT.");
    await d.getByLabel('Montant HT *').fill('1 000,00');
    await d.getByRole('button', { name: '20 %' }).click();
    assert.deepEqual([await d.getByLabel('TVA déductible').inputValue(), await d.getByLabel('Montant TTC').inputValue()], ['200,00', '1200,00']);
    await d.getByLabel('Montant TTC').fill('1199,97');
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, 'Montants incohérents');
    await d.getByLabel('Montant TTC').fill('1200');
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, 'Dépense enregistrée.');
    const cree = (await lire(page, 'calvorin.expenses'))[0];
    assert.deepEqual([cree.vendor, cree.amount_ht, cree.vat_amount, cree.amount_ttc, cree.profile_id, cree.date], ['Fnac Pro', 1000, 200, 1200, 'p-r', '2026-05-20']);
    assert.match(cree.id, /^ex-[0-9a-z]{9}$/);

    // Untouched: closes without a question; changed: asks first.
    await page.locator(`[data-depense="${cree.id}"]`).click();
    const m = page.getByRole('dialog', { name: 'Modifier la dépense' });
    await m.getByRole('button', { name: 'Annuler' }).click();
    await m.waitFor({ state: 'detached' });
    assert.deepEqual(questions, []);
    await page.locator(`[data-depense="${cree.id}"]`).click();
    await m.getByLabel('Notes').fill('Portable');
    await page.keyboard.press('Escape');
    await m.waitFor({ state: 'detached' });
    assert.deepEqual(questions, ['Fermer sans enregistrer ? Votre saisie sera perdue.']);
    await page.locator(`[data-depense="${cree.id}"]`).click();
    await m.getByLabel('Notes').fill('Portable');
    await m.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, 'Dépense mise à jour.');
    assert.equal((await lire(page, 'calvorin.expenses'))[0].notes, 'Portable');

    // Periods and search.
    await page.getByRole('button', { name: '2025' }).click();
    await page.getByText('Liste des dépenses (1)').waitFor();
    await page.getByRole('tab', { name: 'Tout' }).click();
    await page.getByText('Liste des dépenses (3)').waitFor();
    await page.getByLabel('Rechercher une dépense').fill('cafe elysee');
    await page.getByText('Liste des dépenses (1)').waitFor();
    await page.getByLabel('Rechercher une dépense').fill('ENERGIE');
    await page.locator('[data-depense="ex-1"]').waitFor();
    await page.getByLabel('Rechercher une dépense').fill('');
    await page.getByRole('tab', { name: 'Ce mois' }).click();
    await page.getByText('Liste des dépenses (2)').waitFor();
    assert.deepEqual(await page.locator('[data-repartition] [data-categorie]').evaluateAll((r) => r.map((x) => x.dataset.categorie)), ['materiel', 'energie']);

    const { nom, lignes } = await telecharger(page, page.getByRole('button', { name: 'Exporter' }), '2 dépenses exportées.');
    assert.equal(nom, 'calvorin-depenses-2026-05-20.csv');
    assert.deepEqual(lignes, [
      ['Date', 'Fournisseur', 'Catégorie', 'Montant HT', 'TVA', 'Montant TTC', 'Coût retenu', 'Notes'],
      ['2026-05-20', 'Fnac Pro', 'Matériel amortissable (> 500 €)', '1000,00', '200,00', '1200,00', '1000,00', 'Portable'],
      ['2026-05-02', 'EDF Pro', 'Énergie (élec, gaz, eau)', '100,00', '20,00', '120,00', '100,00', ''],
    ]);

    await page.locator('[data-depense="ex-1"]').getByRole('button', { name: 'Supprimer' }).click();
    const c = page.getByRole('dialog', { name: 'Supprimer la dépense EDF Pro ?' });
    await c.getByRole('button', { name: 'Supprimer' }).click();
    await notice(page, 'Dépense supprimée.');
    assert.deepEqual((await lire(page, 'calvorin.expenses')).map((x) => x.id), [cree.id, 'ex-2', 'ex-9']);
  });

  it('tells a day that does not exist from a missing date', async () => {
    const page = await ouvrir(REEL, {}, '/depenses');
    await page.getByRole('button', { name: 'Nouvelle dépense' }).click();
    const d = page.getByRole('dialog', { name: 'Nouvelle dépense' });
    await d.getByLabel('Fournisseur').fill('Fnac Pro');
    await d.getByLabel('Montant HT *').fill('10');
    const date = d.locator('input[name="date"]');
    // Typed over today's date, then typed into an empty field (no change event comes).
    for (const avant of ['2026-05-20', '']) {
      assert.ok(await taperJourInexistant(page, date, avant));
      await d.getByRole('button', { name: 'Enregistrer' }).click();
      await notice(page, 'La date de la dépense : date invalide (format attendu JJ/MM/AAAA).');
      await fermerAvis(page);
    }
    await date.fill('');
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, 'La date de la dépense est obligatoire.');
    assert.deepEqual(await lire(page, 'calvorin.expenses'), []);
  });

  it('under the franchise: one paid amount, filled by the mileage calculator', async () => {
    const page = await ouvrir(MICRO, {}, '/depenses');
    await page.getByText(/En franchise de TVA, la TVA payée n'est pas récupérable/).waitFor();
    await page.getByText('Aucune dépense pour cette période.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Exporter' }).isDisabled(), true);
    await page.getByRole('button', { name: 'Nouvelle dépense' }).click();
    const d = page.getByRole('dialog', { name: 'Nouvelle dépense' });
    await d.getByLabel('Fournisseur').fill('Trajets clients');
    await d.getByLabel('Catégorie').selectOption('deplacements');
    await d.getByRole('button', { name: "Calculer l'indemnité km" }).click();
    await d.getByLabel("Km parcourus sur l'année").fill('12 000');
    assert.equal(sansEspaces(await d.locator('[data-formule]').innerText()), '12 000 km × 0,357 + 1 395 € = 5 679,00 €');
    await d.getByLabel('Véhicule 100 % électrique (+20 %)').check();
    await d.getByLabel('Puissance (CV)').selectOption('3');
    await d.getByLabel("Km parcourus sur l'année").fill('1000');
    assert.equal(sansEspaces(await d.locator('[data-formule]').innerText()), '1 000 km × 0,529 × 1,2 (électrique) = 634,80 €');
    await d.getByRole('button', { name: 'Utiliser ce montant' }).click();
    assert.equal(await d.getByLabel('Montant payé (TTC) *').inputValue(), '634,80');
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, 'Dépense enregistrée.');
    const [r] = await lire(page, 'calvorin.expenses');
    assert.deepEqual([r.amount_ht, r.amount_ttc, r.vat_amount, r.category], [634.8, 634.8, undefined, 'deplacements']);
    await page.locator('th', { hasText: 'Montant TTC' }).waitFor();
    assert.equal(sansEspaces(await page.locator(`[data-depense="${r.id}"] td`).nth(3).innerText()), '634,80 €');
  });
});

const revenu = (id, extra) => ({ id, profile_id: 'p-m', activity_id: 'a-1', amount: 0, month: '2026-05', created_at: '2026-01-01T00:00:00Z', ...extra });
const ACTIVITES = [
  { id: 'a-1', profile_id: 'p-m', name: 'Conseil', kind: 'service', color: 'rgb(10, 120, 200)', archived: false },
  { id: 'a-2', profile_id: 'p-m', name: 'Boutique', kind: 'ecommerce', color: 'rgb(200, 120, 10)', archived: false },
];
const HUB = {
  'calvorin.activities': ACTIVITES,
  'calvorin.local_revenue': [
    revenu('r-3', { amount: 800, month: '2026-05', date: '2026-05-04', payment_mode: 'virement', source_doc: 'F-2026-0002', notes: '' }),
    revenu('r-2', { amount: 300, activity_id: 'gone', month: '2026-02', date: '2026-02-10', payment_mode: 'cb', notes: 'Ancien atelier' }),
    revenu('r-1', { amount: 1200, activity_id: 'a-2', month: '2026-01', payment_mode: 'plateforme' }),
    revenu('r-0', { amount: 36000, month: '2025-06', date: '2025-06-01' }),
  ],
  'calvorin.local_invoices': [
    { id: 'iv-2', profile_id: 'p-m', number: 'F-2026-0002', status: 'paid', client: 'Studio Nord', subject: 's', issued_at: '2026-05-01', paid_at: '2026-05-04', payment_mode: 'virement', items: [{ label: 'Audit', qty: 1, unit_price: 800, total: 800, category: 'prestation' }], total_ht: 800 },
  ],
};

describe('revenue hub', () => {
  it('views, deleted activity, chart, receipts, linked rows, exports, gauges and status box', async () => {
    const page = await ouvrir(MICRO, HUB, '/revenus');
    await page.locator('[data-ecran="revenus"]').waitFor();
    const questions = [];
    let reponse = false;
    page.on('dialog', (d) => {
      questions.push(d.message());
      void (reponse ? d.accept() : d.dismiss());
    });
    await page.getByText('3 mouvements sur la période').waitFor();
    assert.equal(await page.locator('[data-graphe]').getAttribute('data-barres'), '5');
    assert.equal(await page.locator('[data-graphe] rect[opacity="0.35"]').count(), 0);
    // The deleted activity's entries stay counted and get their own filter.
    await page.getByText('Revenus toujours comptés').waitFor();
    await page.locator('[data-filtres]').getByRole('button', { name: 'Activité supprimée' }).click();
    assert.deepEqual(await page.locator('[data-mouvements] tr[data-revenu]').evaluateAll((r) => r.map((x) => x.dataset.revenu)), ['r-2']);
    await page.locator('[data-filtres]').getByRole('button', { name: 'Toutes activités' }).click();
    await page.getByRole('tab', { name: 'T2' }).click();
    await page.getByText('1 mouvement sur la période').waitFor();
    assert.equal(await page.locator('[data-graphe]').getAttribute('data-estompees'), '1');
    await page.getByRole('tab', { name: 'Tous' }).click();
    await page.getByText('4 mouvements sur la période').waitFor();
    await page.getByRole('tab', { name: '2026' }).click();
    await page.getByLabel('Année').selectOption('2025');
    await page.getByText('1 mouvement sur la période').waitFor();
    assert.deepEqual([await page.locator('[data-graphe]').getAttribute('data-barres'), await page.locator('[data-graphe]').getAttribute('data-estompees')], ['12', '0']);
    await page.getByLabel('Année').selectOption('');

    // An invoice-linked row cannot be deleted here.
    const lie = page.locator('tr[data-revenu="r-3"] [data-lie-facture]');
    assert.match(await lie.getAttribute('title'), /^Revenu lié à la facture F-2026-0002 : corrigez-le depuis l'écran Factures/);
    await lie.click();
    await notice(page, 'Ce revenu provient de la facture F-2026-0002.');

    // A receipt entered without invoice; a future date asks first.
    await page.getByRole('button', { name: 'Saisir un revenu' }).click();
    await page.getByLabel('Montant encaissé').fill('12a');
    await page.getByRole('button', { name: 'Enregistrer le revenu' }).click();
    await notice(page, "Le montant n'est pas lisible (ex. 1 234,56).");
    await page.getByLabel('Montant encaissé').fill('0');
    await page.getByRole('button', { name: 'Enregistrer le revenu' }).click();
    await notice(page, 'Le montant encaissé doit être supérieur à 0.');
    await page.locator('[data-saisie-revenu] [data-source="a-2"]').click();
    await page.getByLabel('Montant encaissé').fill('1 234,56');
    await page.getByLabel("Date d'encaissement").fill('2026-06-02');
    await page.getByLabel('Client ou description (optionnel)').fill('Vente; "salon"');
    await page.getByRole('button', { name: 'Enregistrer le revenu' }).click();
    for (let i = 0; i < 250 && questions.length === 0; i++) await page.waitForTimeout(20);
    assert.deepEqual(questions, ['La date du 02/06/2026 est dans le futur. Enregistrer quand même ce revenu ?']);
    assert.equal((await lire(page, 'calvorin.local_revenue')).length, 4);
    reponse = true;
    await page.getByRole('button', { name: 'Enregistrer le revenu' }).click();
    await notice(page, 'Revenu enregistré : 1\u202F234,56 € encaissés le 02/06/2026.');
    const [nouveau] = await lire(page, 'calvorin.local_revenue');
    assert.deepEqual([nouveau.activity_id, nouveau.amount, nouveau.month, nouveau.date, nouveau.payment_mode, nouveau.notes], ['a-2', 1234.56, '2026-06', '2026-06-02', 'virement', 'Vente; "salon"']);
    assert.equal(await page.getByLabel('Montant encaissé').inputValue(), '');

    const csv = await telecharger(page, page.getByRole('button', { name: 'Exporter CSV' }), '5 revenus exportés en CSV.');
    assert.equal(csv.nom, 'calvorin-revenus-studio-lune-2026-05-20.csv');
    assert.deepEqual(csv.lignes, [
      ['Date', 'Mois', 'Activité', 'Montant (€)', 'Mode de règlement', 'Notes', 'Document source'],
      ['2026-06-02', '2026-06', 'Boutique', '1234,56', 'virement', 'Vente; "salon"', ''],
      ['2026-05-04', '2026-05', 'Conseil', '800,00', 'virement', '', 'F-2026-0002'],
      ['2026-02-10', '2026-02', 'Activité supprimée', '300,00', 'cb', 'Ancien atelier', ''],
      ['', '2026-01', 'Boutique', '1200,00', 'plateforme', '', ''],
      ['2025-06-01', '2025-06', 'Conseil', '36000,00', '', '', ''],
    ]);
    const livre = await telecharger(page, page.getByRole('button', { name: 'Livre des recettes' }), 'Livre des recettes 2026 exporté (4 lignes).');
    assert.equal(livre.nom, 'livre-recettes-2026-studio-lune.csv');
    assert.deepEqual(livre.lignes, [
      ["Date d'encaissement", 'Référence', 'Client', 'Nature', 'Montant encaissé', 'Mode de règlement'],
      ['2026-01 (date non renseignée)', '—', 'Recette sans facture', 'Vente', '1200,00', 'Plateforme / marketplace'],
      ['2026-02-10', '—', 'Ancien atelier', 'Prestation', '300,00', 'Carte bancaire'],
      ['2026-05-04', 'F-2026-0002', 'Studio Nord', 'Prestation', '800,00', 'Virement'],
      ['2026-06-02', '—', 'Vente; "salon"', 'Vente', '1234,56', 'Virement'],
      ['', '', '', 'TOTAL 2026', '3534,56', ''],
    ]);

    // Micro BNC: services ceiling and franchise; last year's 36,000 € stays under the base threshold.
    assert.equal(sansEspaces(await page.locator('[data-jauge="micro"] [data-valeur]').innerText()), '3 535 / 83 600 €');
    assert.equal(sansEspaces(await page.locator('[data-jauge="tva"] [data-valeur]').innerText()), '3 535 / 41 250 €');
    assert.equal(await page.locator('[data-statut-tva]').count(), 0);
  });

  it('a long year of movements is drawn by slices: no more than the window holds first, past the margin without a scroll, the rest as it scrolls', async () => {
    const annee = Array.from({ length: 200 }, (_, i) =>
      revenu('r-l' + i, { amount: 10 + i, month: '2026-05', date: '2026-05-' + String(1 + (i % 28)).padStart(2, '0'), notes: 'Séance ' + i }),
    );
    const page = await ouvrir(MICRO, { ...HUB, 'calvorin.local_revenue': annee }, '/');
    await page.locator('aside[aria-label="Menu"]').waitFor();
    const hauteur = await page.evaluate(() => window.innerHeight);
    const ligne = '[data-mouvements] tr[data-revenu]';
    const premiere = await premiereTranche(page, '#/revenus', ligne);
    const suite = await attendreLignesJusqua(page, ligne, hauteur + 800);
    assert.ok(premiere.n <= Math.ceil(hauteur / 51) && suite < 50, `${premiere.n} puis ${suite} lignes`);
    const lignes = page.locator(ligne);
    for (let n = suite; n < 200; n = await lignes.count()) {
      await lignes.last().scrollIntoViewIfNeeded();
      await page.waitForFunction(({ ligne, avant }) => document.querySelectorAll(ligne).length > avant, { ligne, avant: n });
    }
    assert.equal(await lignes.count(), 200);
  });

  it('shows the status box once the franchise is at risk, and refuses an empty receipts book', async () => {
    const page = await ouvrir(MICRO, {
      'calvorin.activities': ACTIVITES,
      'calvorin.local_revenue': [revenu('r-1', { amount: 38000, date: '2026-03-01', month: '2026-03' })],
    }, '/revenus');
    await page.locator('[data-statut-tva="base_depassee"]').waitFor();
    assert.equal(await page.locator('[data-jauge="tva"]').getAttribute('data-ton'), 'warning');
    await page.getByLabel('Année').selectOption('2026');
    await page.getByText('1 mouvement sur la période').waitFor();
    const page2 = await ouvrir(MICRO, { 'calvorin.activities': ACTIVITES }, '/revenus');
    await page2.getByText('Aucun revenu enregistré. Démarrez en saisissant votre premier ci-dessous.').waitFor();
    await page2.getByRole('button', { name: 'Livre des recettes' }).click();
    await notice(page2, 'Aucune recette à inscrire pour cette année.');
  });
});

describe('fixed assets card', () => {
  it('adds, refuses and deletes assets on the statement route', async () => {
    const page = await ouvrir({ ...REEL, regime_fiscal: 'reel_normal' }, {
      'calvorin.assets': [{ id: 'as-1', profile_id: 'p-r', label: 'Ordinateur', category: 'materiel_info', amount_ht: 3000, acquired_at: '2026-07-01', duration_years: 3, created_at: '' }],
    }, '/bilan');
    await page.locator('[data-ecran="bilan"]').waitFor();
    await page.getByText('Dotation 2026 : 500,00 € (déduite du résultat)').waitFor();
    page.on('dialog', (d) => void d.accept());
    await page.getByRole('button', { name: 'Ajouter un bien' }).click();
    const d = page.getByRole('dialog', { name: 'Nouvelle immobilisation' });
    assert.equal(await d.getByLabel('Durée (années)').inputValue(), '3');
    await d.getByLabel('Catégorie').selectOption('mobilier');
    assert.equal(await d.getByLabel('Durée (années)').inputValue(), '10');
    await d.getByRole('button', { name: 'Ajouter' }).click();
    await notice(page, 'Renseignez un libellé et un montant valide.');
    await d.getByLabel('Désignation').fill('Bureau chêne');
    await d.getByLabel('Montant HT').fill('1200,00');
    await d.getByLabel('Durée (années)').fill('-3');
    await d.getByRole('button', { name: 'Ajouter' }).click();
    await notice(page, "La durée d'amortissement doit être un nombre entier d'années entre 1 et 30.");
    assert.equal((await lire(page, 'calvorin.assets')).length, 1);
    await d.getByLabel('Durée (années)').fill('4');
    await d.getByLabel("Date d'acquisition").fill('2026-01-15');
    await d.getByRole('button', { name: 'Ajouter' }).click();
    await notice(page, 'Immobilisation « Bureau chêne » ajoutée.');
    const [bien] = await lire(page, 'calvorin.assets');
    assert.deepEqual([bien.label, bien.category, bien.amount_ht, bien.duration_years, bien.acquired_at, bien.profile_id], ['Bureau chêne', 'mobilier', 1200, 4, '2026-01-15', 'p-r']);
    await page.getByText('Dotation 2026 : 800,00 € (déduite du résultat)').waitFor();
    assert.deepEqual(
      (await page.locator(`tr[data-immobilisation="${bien.id}"] td`).allInnerTexts()).slice(1, 6).map(sansEspaces),
      ['15/01/2026', '1 200,00 €', '4 ans', '300,00 €', '900,00 €'],
    );
    await page.locator('tr[data-immobilisation="as-1"]').getByRole('button', { name: 'Supprimer' }).click();
    await page.locator('tr[data-immobilisation="as-1"]').waitFor({ state: 'detached' });
    assert.deepEqual((await lire(page, 'calvorin.assets')).map((a) => a.id), [bien.id]);
  });
});
