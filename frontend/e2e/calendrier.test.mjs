// The calendar in headless Chromium, on a fixed day: the month grid, moving
// between months, the upcoming list and the personal events.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const JOUR = new Date('2026-12-16T10:00:00+01:00');

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-calendrier-', { viewport: { width: 1500, height: 1000 } });
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

// A micro-entrepreneur started in October 2025 (its first quarter goes with
// the next) who has declared the first quarter of 2026 only: the second and
// third are overdue.
const MICRO = {
  id: 'p-m', name: 'Studio Lune', initials: 'SL', regime: 'auto-entrepreneur', forme_juridique: 'ei', regime_fiscal: 'micro',
  categorie_fiscale: 'bnc', regime_tva: 'franchise', tax_activity: 'bnc-liberal', cadence: 'quarterly', date_debut_activite: '2025-10-01',
  address: '4 rue des Lilas, 33000 Bordeaux',
};
const evenement = (id, date, label, notes) => ({ id, profile_id: 'p-m', date, label, ...(notes ? { notes } : {}), created_at: '2026-12-01T09:00:00.000Z' });
const FACTURE = {
  id: 'iv-1', profile_id: 'p-m', number: 'F-2026-0007', doc_type: 'facture', status: 'issued', client: 'Atelier Mirabelle', subject: 'Séance',
  items: [{ label: 'Séance', qty: 1, unit_price: 1234.5 }], total_ht: 1234.5, issued_at: '2026-11-28', due_at: '2026-12-28',
};

const DECLARATION = { id: 'd-1', profile_id: 'p-m', period_key: 'quarterly:2026-T1', ca_declared: 5200, amount_due: 1331.2, ref_number: 'URS-2026-T1', declared_at: '2026-04-20T08:00:00.000Z' };

async function ouvrir(cles) {
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.clock.setFixedTime(JOUR);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, JSON.stringify(v));
    localStorage.setItem('calvorin.onboarded', '1');
  }, { 'calvorin.profiles': { current: MICRO.id, all: [MICRO] }, 'calvorin.declarations': [DECLARATION], ...cles });
  await page.goto(serveur.base + 'index.html#/calendrier');
  await page.reload();
  await page.locator('[data-ecran="calendrier"]').waitFor();
  return page;
}

const lire = (page, cle) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '[]'), cle);
const notice = (page, texte) => page.locator('[data-tone]', { hasText: texte }).first().waitFor();
const sansEspaces = (t) => t.replace(/[\u202F\u00A0]/g, ' ');
const titreMois = (page) => page.locator('[data-titre-mois]').innerText();

describe('calendar', () => {
  it('draws a Monday-first month with three entries a day, the others counted, and tooltips', async () => {
    const page = await ouvrir({
      'calvorin.calendar_events': [
        evenement('ev-a', '2026-12-15', 'Inventaire'),
        evenement('ev-b', '2026-12-15', 'Rangement'),
        evenement('ev-c', '2026-12-15', 'Banque'),
      ],
      'calvorin.local_invoices': [FACTURE],
    });
    assert.equal(await titreMois(page), 'Décembre 2026');
    const grille = page.locator('[data-grille-mois]');
    assert.deepEqual(await grille.getByRole('columnheader').allInnerTexts(), ['Lun', 'Mar', 'Mer', 'Jeu', 'Ven', 'Sam', 'Dim']);
    // 1 December 2026 is a Tuesday: one empty cell first, five whole weeks.
    assert.equal(await grille.locator('> div').count(), 7 + 35);
    assert.equal(await grille.locator('> div').nth(7).getAttribute('data-vide'), '');
    assert.equal(await grille.locator('> div').nth(8).getAttribute('data-jour'), '2026-12-01');
    assert.equal(await page.locator('[data-jour="2026-12-16"] [data-aujourdhui]').innerText(), '16');

    const jour15 = page.locator('[data-jour="2026-12-15"]');
    assert.deepEqual(await jour15.locator('[data-entree]').evaluateAll((l) => l.map((e) => e.getAttribute('title'))), [
      'Paiement CFE 2026 · exonérée si votre CA est inférieur à 5 000 €',
      "Acompte d'impôt sur le revenu (prélèvement à la source) · prélevé automatiquement par l'administration ; montant dans « Gérer mon prélèvement à la source »",
      'Inventaire — cliquez pour modifier',
    ]);
    assert.equal(await jour15.locator('[data-autres]').innerText(), '+2 autres');
    assert.equal(
      sansEspaces(await page.locator('[data-jour="2026-12-28"] [data-entree="invoice-due"]').getAttribute('title')),
      'Facture F-2026-0007 due — 1 234,50 € · Atelier Mirabelle',
    );
    assert.equal(await page.locator('[data-jour="2026-12-01"]').getAttribute('title'), 'Cliquez pour ajouter un événement ce jour-là');
    assert.equal(await page.locator('[data-legende] li').count(), 7);

    // Overdue periods first, eight rows at most.
    const lignes = page.locator('[data-prochaines] li');
    assert.equal(await lignes.count(), 8);
    assert.deepEqual((await lignes.locator('[data-libelle]').allInnerTexts()).slice(0, 3), [
      'Déclaration URSSAF T2 2026 — en retard (J+138)',
      'Déclaration URSSAF T3 2026 — en retard (J+44)',
      'Facture F-2026-0007 due',
    ]);
    assert.equal(await lignes.nth(0).locator('[data-detail]').innerText(), 'vendredi 31 juillet · en retard depuis 138 jours · Échéance dépassée, déclaration non enregistrée');
    const facture = lignes.filter({ hasText: 'Facture F-2026-0007 due' });
    assert.equal(sansEspaces(await facture.locator('[data-montant]').innerText()), '1 234,50 €');
    assert.equal(await facture.locator('[data-detail]').innerText(), 'lundi 28 décembre · dans 12 jours · Atelier Mirabelle');
  });

  it('moves across a year end, far from today, and back with « Aujourd\'hui »', async () => {
    const page = await ouvrir({});
    await page.getByRole('button', { name: 'Mois suivant' }).click();
    assert.equal(await titreMois(page), 'Janvier 2027');
    await page.locator('[data-jour="2027-01-15"] [data-entree="fiscal"]').first().waitFor();
    await page.getByRole('button', { name: 'Mois précédent' }).click();
    await page.getByRole('button', { name: 'Mois précédent' }).click();
    assert.equal(await titreMois(page), 'Novembre 2026');
    // T3 2026 is due on Saturday 31 October, shown on Monday 2 November.
    assert.equal(await page.locator('[data-jour="2026-11-02"] [data-entree="urssaf"]').getAttribute('title'), 'Déclaration URSSAF T3 2026 — 0,00 € · Aucun CA enregistré');
    for (let i = 0; i < 7; i++) await page.getByRole('button', { name: 'Mois précédent' }).click();
    assert.equal(await titreMois(page), 'Avril 2026');
    assert.equal(await page.locator('[data-jour="2026-04-30"] [data-entree="declared"]').getAttribute('title'), 'Déclarée URSSAF T1 2026 — 5 200,00 € · URS-2026-T1'.replace(' 200', '\u202f200'));
    for (let i = 0; i < 7; i++) await page.getByRole('button', { name: 'Mois suivant' }).click();
    // January 2028 lies outside the first range of years (2025 to 2027).
    for (let i = 0; i < 14; i++) await page.getByRole('button', { name: 'Mois suivant' }).click();
    assert.equal(await titreMois(page), 'Janvier 2028');
    assert.equal(
      await page.locator('[data-jour="2028-01-25"] [data-entree="fiscal"]').first().getAttribute('title'),
      "E-reporting novembre–décembre 2027 (transactions et paiements) · au plus tard entre le 25 et le 30 selon votre entreprise ; ventes à des particuliers ou à l'étranger, encaissements de prestations — transmis par votre plateforme agréée",
    );
    await page.getByRole('button', { name: "Aujourd'hui" }).click();
    assert.equal(await titreMois(page), 'Décembre 2026');
  });

  it('adds, checks, guards, edits and deletes a personal event', async () => {
    const page = await ouvrir({ 'calvorin.calendar_events': [evenement('ev-x', '2026-12-03', 'Salon', 'Stand 12')] });
    const questions = [];
    let accepter = false;
    page.on('dialog', (d) => {
      questions.push(d.message());
      void (accepter ? d.accept() : d.dismiss());
    });

    // A day opens the dialog on that day.
    await page.locator('[data-jour="2026-12-22"]').click();
    const d = page.getByRole('dialog', { name: 'Nouvel événement' });
    assert.equal(await d.getByLabel('Date *').inputValue(), '2026-12-22');
    assert.equal(await d.getByLabel('Titre *').getAttribute('placeholder'), 'ex. Rendez-vous Studio Lumen');
    assert.ok(await d.getByLabel('Titre *').evaluate((e) => e === document.activeElement));
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, "Le titre de l'événement est obligatoire.");
    await d.getByLabel('Titre *').fill('   ');
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, "Le titre de l'événement est obligatoire.");
    await d.getByLabel('Titre *').fill('  Rendez-vous comptable  ');
    await d.getByLabel('Date *').fill('');
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, "La date de l'événement est obligatoire.");
    // Escape on a changed form asks first; refused, the dialog stays.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => true);
    assert.deepEqual(questions, ['Fermer sans enregistrer ? Votre saisie sera perdue.']);
    assert.equal(await d.count(), 1);
    await d.getByLabel('Date *').fill('2026-12-22');
    await d.getByLabel('Titre *').press('Enter');
    await notice(page, 'Événement ajouté le 22/12/2026.');
    const [cree] = await lire(page, 'calvorin.calendar_events');
    assert.match(cree.id, /^ev-[0-9a-z]{9}$/);
    assert.deepEqual([cree.label, cree.date, cree.profile_id, 'notes' in cree, typeof cree.created_at], ['Rendez-vous comptable', '2026-12-22', 'p-m', false, 'string']);

    // A personal entry opens its event; untouched, it closes without a question.
    const entree = page.locator('[data-jour="2026-12-22"] [data-entree="custom"]');
    assert.equal(await entree.getAttribute('title'), 'Rendez-vous comptable — cliquez pour modifier');
    await entree.click();
    const m = page.getByRole('dialog', { name: "Modifier l'événement" });
    assert.equal(await m.getByLabel('Titre *').inputValue(), 'Rendez-vous comptable');
    await m.getByRole('button', { name: 'Annuler' }).click();
    await m.waitFor({ state: 'detached' });
    assert.equal(questions.length, 1);
    await entree.click();
    await m.getByLabel('Notes (optionnel)').fill('  Apporter les relevés  ');
    await m.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, 'Événement modifié.');
    assert.equal((await lire(page, 'calvorin.calendar_events')).find((e) => e.id === cree.id).notes, 'Apporter les relevés');
    assert.deepEqual(await page.locator('[data-evenements] li').allInnerTexts().then((t) => t.map((x) => x.split('\n').slice(0, 2).join(' | '))), [
      'Salon | 03/12/2026 · Stand 12',
      'Rendez-vous comptable | 22/12/2026 · Apporter les relevés',
    ]);

    // Changed then closed with the answer yes: nothing is saved.
    accepter = true;
    await entree.click();
    await m.getByLabel('Titre *').fill('Autre titre');
    await m.getByRole('button', { name: 'Fermer' }).click();
    await m.waitFor({ state: 'detached' });
    assert.equal((await lire(page, 'calvorin.calendar_events')).find((e) => e.id === cree.id).label, 'Rendez-vous comptable');

    // Deleting from the dialog asks first; cancelled, the event stays.
    await entree.click();
    await m.getByRole('button', { name: 'Supprimer' }).click();
    const c = page.getByRole('dialog', { name: 'Supprimer « Rendez-vous comptable » ?' });
    await c.getByText('Événement du 22/12/2026.').waitFor();
    await c.getByRole('button', { name: 'Annuler' }).click();
    assert.equal((await lire(page, 'calvorin.calendar_events')).length, 2);
    await page.locator(`[data-evenement="${cree.id}"]`).getByRole('button', { name: 'Supprimer' }).click();
    await c.getByRole('button', { name: "Supprimer l'événement" }).click();
    await notice(page, 'Événement supprimé.');
    assert.deepEqual((await lire(page, 'calvorin.calendar_events')).map((e) => e.id), ['ev-x']);
    assert.equal(await page.locator('[data-jour="2026-12-22"] [data-entree]').count(), 0);

    // « Nouvel événement » opens on today.
    await page.getByRole('button', { name: 'Nouvel événement' }).click();
    assert.equal(await d.getByLabel('Date *').inputValue(), '2026-12-16');
  });
});
