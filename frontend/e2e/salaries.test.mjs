// The employees screen in headless Chromium, from stored employees, on a fixed day.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const JOUR = new Date('2026-05-20T10:00:00+02:00');
const CLE = 'calvorin.employees';

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-salaries-', { viewport: { width: 1500, height: 1000 } });
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

const PROFIL = { id: 'p-a', name: 'Atelier Bois', initials: 'AB', owner: 'Alex Bois', sub: '', regime: 'auto-entrepreneur', cadence: 'quarterly', has_employees: true };
const salarie = (id, first_name, last_name, extra = {}) => ({
  id, profile_id: 'p-a', first_name, last_name, role: 'Menuisier', contract: 'cdi', hired_at: '2025-09-15', gross_monthly: 2000,
  weekly_hours: 35, cadre: false, dfs_rate: 0, absences: [], cp_taken: 0, created_at: '2026-01-01T00:00:00.000Z', ...extra,
});
const SALARIES = [
  salarie('emp-lea', 'Léa', 'Martin'),
  salarie('emp-paul', 'Paul', 'Durand', { contract: 'cdd', contract_end: '2026-05-19', gross_monthly: 2500 }),
  salarie('emp-nina', 'Nina', 'Roux', { weekly_hours: 17.5, gross_monthly: 900 }),
  salarie('emp-hugo', 'Hugo', 'Petit', { gross_monthly: 1800 }),
  salarie('emp-autre', 'Zoé', 'Ailleurs', { profile_id: 'p-b' }),
  salarie('emp-arch', 'Max', 'Archive', { archived: true }),
];

async function ouvrir(employes = SALARIES) {
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.clock.setFixedTime(JOUR);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate(
    ([profil, liste, cle]) => {
      localStorage.clear();
      localStorage.setItem('calvorin.onboarded', '1');
      localStorage.setItem('calvorin.profiles', JSON.stringify({ current: profil.id, all: [profil] }));
      localStorage.setItem(cle, JSON.stringify(liste));
    },
    [PROFIL, employes, CLE],
  );
  await page.goto(serveur.base + 'index.html#/salaries');
  await page.reload();
  await page.locator('[data-ecran="salaries"]').waitFor();
  return page;
}

const lire = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '[]'), CLE);
const fiche = async (page, id) => (await lire(page)).find((e) => e.id === id);
const nb = (t) => t.replace(/[\u202f\u00a0]/g, ' ');
const notice = (page, texte) => page.locator('[data-tone]', { hasText: texte }).first().waitFor();
const choisir = async (page, id) => {
  await page.locator(`tr[data-salarie="${id}"]`).click();
  const f = page.locator(`[data-fiche-salarie="${id}"]`);
  await f.waitFor();
  return f;
};

describe('employees screen', () => {
  it('lists, counts and totals with one contract ended', async () => {
    const page = await ouvrir();
    assert.equal(nb(await page.locator('[data-resume-salaries]').innerText()), '3 salariés en poste · masse salariale 56 400 € brut/an');
    assert.deepEqual(await page.locator('tbody tr[data-salarie]').evaluateAll((rs) => rs.map((r) => r.dataset.salarie)), [
      'emp-lea', 'emp-paul', 'emp-nina', 'emp-hugo',
    ]);
    assert.equal(nb(await page.locator('[data-chiffre="Effectif"]').innerText()), 'EFFECTIF\n3\n+ 1 contrat terminé');
    assert.match(nb(await page.locator('[data-chiffre="Masse salariale brute / an"]').innerText()), /56 400 €/);
    assert.match(nb(await page.locator('[data-chiffre="Coût total employeur / an"]').innerText()), /59 288 €\ncharges patronales incluses/);
    assert.equal(await page.locator('tr[data-salarie="emp-paul"] .g-badge').innerText(), 'Terminé');
    assert.equal(await page.locator('.g-badge', { hasText: 'Terminé' }).count(), 1);
    // part time: the net of 1,800 full time, halved
    assert.match(nb(await page.locator('tr[data-salarie="emp-nina"]').innerText()), /900 €\s+712 €/);
    await page.getByText('Sélectionnez un salarié pour voir sa fiche (paie, congés, absences).').waitFor();

    const vide = await ouvrir([]);
    await vide.getByText('Aucun salarié. Ajoutez votre premier collaborateur.').waitFor();
    await vide.getByText('Ajoutez un salarié pour suivre son contrat').waitFor();
  });

  it("the sheet's estimate, and its controls writing at once", async () => {
    const page = await ouvrir();
    const f = await choisir(page, 'emp-lea');
    assert.equal(
      nb(await f.locator('[data-estimation]').innerText()),
      [
        'Salaire brut mensuel\n2 000 €',
        '− Charges salariales (20.8 %)\n−417 €',
        'Net à verser (estimé)\n1 583 €',
        '+ Charges patronales (brutes)\n+826 €',
        '− Réduction générale (approximation)\n−628 €',
        '= Charges patronales nettes (9.9 %)\n198 €',
        'Coût total employeur\n2 198 €',
      ].join('\n'),
    );
    await f.getByText('Estimation indicative · non-cadre · réduction générale approximée', { exact: true }).waitFor();
    assert.equal(await f.locator('[data-alerte-smic]').count(), 0);

    await f.locator('select[name="cadre"]').selectOption({ label: 'Cadre + APEC' });
    assert.equal((await fiche(page, 'emp-lea')).cadre, true);
    await f.locator('select[name="dfs_rate"]').selectOption({ label: '20 % (artistes)' });
    assert.equal((await fiche(page, 'emp-lea')).dfs_rate, 0.2);
    await f.getByText('Estimation indicative · cadre AGIRC-ARRCO + APEC · DFS 20 % · réduction générale approximée', { exact: true }).waitFor();
    await f.locator('input[name="convention_collective"]').pressSequentially('3056');
    assert.equal((await fiche(page, 'emp-lea')).convention_collective, '3056');
  });

  it('leave taken: negative, and above what was acquired', async () => {
    const page = await ouvrir();
    const f = await choisir(page, 'emp-lea');
    assert.equal(nb(await f.locator('[data-conges-acquis]').innerText()), '20,0 j');
    const pris = f.locator('input[name="cp_taken"]');
    await pris.fill('-1');
    await f.getByText('Les congés pris ne peuvent pas être négatifs.').waitFor();
    assert.equal((await fiche(page, 'emp-lea')).cp_taken, 0);
    await pris.fill('5.5');
    assert.equal((await fiche(page, 'emp-lea')).cp_taken, 5.5);
    assert.equal(await f.locator('[data-erreur-conges]').count(), 0);
    assert.equal(nb(await f.locator('[data-conges-solde]').innerText()), '14,5 j');
    await pris.fill('25');
    await f.getByText('Congés pris (25 j) supérieurs aux congés acquis (20 j).').waitFor();
    assert.equal((await fiche(page, 'emp-lea')).cp_taken, 25);
    assert.equal(nb(await f.locator('[data-conges-solde]').innerText()), '0,0 j');
  });

  it('absences added and removed', async () => {
    const page = await ouvrir([salarie('emp-lea', 'Léa', 'Martin', { absences: [{ id: 'abs-a', type: 'rtt', start: '2026-03-02', end: '2026-03-02' }] })]);
    const f = await choisir(page, 'emp-lea');
    await f.getByRole('button', { name: 'Ajouter' }).click();
    const d = page.getByRole('dialog', { name: 'Ajouter une absence' });
    await d.locator('select[name="type"]').selectOption({ label: 'Arrêt maladie' });
    await d.locator('input[name="start"]').fill('2026-04-10');
    await d.locator('input[name="end"]').fill('2026-04-08');
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await notice(page, "La fin de l'absence ne peut pas précéder son début.");
    await d.locator('input[name="end"]').fill('2026-04-14');
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await d.waitFor({ state: 'detached' });
    // same start as the first: kept after it
    await f.getByRole('button', { name: 'Ajouter' }).click();
    await d.locator('input[name="start"]').fill('2026-03-02');
    await d.locator('input[name="end"]').fill('2026-03-03');
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await d.waitFor({ state: 'detached' });
    const lignes = () => f.locator('[data-absence]').allInnerTexts();
    assert.deepEqual((await lignes()).map((t) => t.replace(/\s+/g, ' ').trim()), [
      'Arrêt maladie 10/04/2026 → 14/04/2026',
      'RTT 02/03/2026 → 02/03/2026',
      'Congé payé 02/03/2026 → 03/03/2026',
    ]);
    const stocke = (await fiche(page, 'emp-lea')).absences;
    assert.deepEqual(stocke.map((a) => [a.type, a.start, a.end]), [
      ['rtt', '2026-03-02', '2026-03-02'], ['maladie', '2026-04-10', '2026-04-14'], ['conge_paye', '2026-03-02', '2026-03-03'],
    ]);
    assert.match(stocke[1].id, /^abs-[0-9a-z]{1,7}$/);
    await f.locator(`[data-absence="${stocke[1].id}"]`).getByRole('button', { name: "Supprimer l'absence" }).click();
    assert.equal((await lignes()).length, 2);
    assert.deepEqual((await fiche(page, 'emp-lea')).absences.map((a) => a.type), ['rtt', 'conge_paye']);
  });

  it('both below-SMIC warnings, full time and part time, and in the form', async () => {
    const page = await ouvrir();
    let f = await choisir(page, 'emp-hugo');
    assert.equal(
      nb(await f.locator('[data-alerte-smic]').innerText()),
      'Brut inférieur au SMIC. Le SMIC mensuel brut est de 1 867 € : vérifiez le salaire saisi ou la durée du travail.',
    );
    f = await choisir(page, 'emp-nina');
    assert.equal(
      nb(await f.locator('[data-alerte-smic]').innerText()),
      'Brut inférieur au SMIC. Le SMIC mensuel brut est de 934 € pour 17,5 h par semaine : vérifiez le salaire saisi ou la durée du travail.',
    );
    await f.getByText('Estimation indicative · non-cadre · réduction générale approximée · temps partiel (17,5 h)', { exact: true }).waitFor();

    await page.getByRole('button', { name: 'Nouveau salarié' }).click();
    const d = page.getByRole('dialog', { name: 'Nouveau salarié' });
    await d.locator('input[name="gross_monthly"]').fill('1800');
    assert.equal(nb(await d.locator('[data-alerte-smic]').innerText()), 'Ce brut est inférieur au SMIC mensuel (1 867 €). Vérifiez le montant : un salaire ne peut pas être inférieur au SMIC.');
    await d.locator('input[name="weekly_hours"]').fill('17,5');
    assert.equal(await d.locator('[data-alerte-smic]').count(), 0);
    await d.locator('input[name="gross_monthly"]').fill('900');
    assert.match(nb(await d.locator('[data-alerte-smic]').innerText()), /SMIC mensuel \(934 € pour 17,5 h par semaine\)/);
  });

  it('a new employee: checks, creation; Escape on a dirty form and on a clean one', async () => {
    const page = await ouvrir([]);
    const d = page.getByRole('dialog', { name: 'Nouveau salarié' });
    const questions = [];
    let reponse = false;
    page.on('dialog', async (q) => {
      questions.push(q.message());
      await (reponse ? q.accept() : q.dismiss());
    });

    // clean: Escape closes without a question
    await page.getByRole('button', { name: 'Nouveau salarié' }).click();
    await d.waitFor();
    await page.keyboard.press('Escape');
    await d.waitFor({ state: 'detached' });
    assert.equal(questions.length, 0);

    // dirty: Escape asks; "no" keeps the form, "yes" closes it
    await page.getByRole('button', { name: 'Nouveau salarié' }).click();
    await d.locator('input[name="first_name"]').fill('Inès');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(100);
    assert.deepEqual(questions, ['Abandonner la saisie en cours ? Les informations saisies seront perdues.']);
    assert.equal(await d.isVisible(), true);
    reponse = true;
    await page.keyboard.press('Escape');
    await d.waitFor({ state: 'detached' });
    assert.equal(questions.length, 2);

    // "Annuler" never asks
    await page.getByRole('button', { name: 'Nouveau salarié' }).click();
    await d.locator('input[name="first_name"]').fill('Inès');
    await d.getByRole('button', { name: 'Annuler' }).click();
    await d.waitFor({ state: 'detached' });
    assert.equal(questions.length, 2);

    await page.getByRole('button', { name: 'Nouveau salarié' }).click();
    await d.locator('input[name="first_name"]').fill('Inès');
    await d.getByRole('button', { name: 'Ajouter' }).click();
    await notice(page, 'Renseignez au moins le prénom et le nom du salarié.');
    await d.locator('input[name="last_name"]').fill(' Garcia ');
    await d.locator('select[name="contract"]').selectOption({ label: 'CDD' });
    await d.locator('input[name="contract_end"]').fill('2026-11-30');
    await d.locator('input[name="gross_monthly"]').fill('2 400');
    await d.locator('input[name="ssn"]').fill('2 94 03 75 120 005 22');
    await d.locator('select[name="dfs"]').selectOption('10');
    await d.getByRole('button', { name: 'Ajouter' }).click();
    await notice(page, 'Inès Garcia ajouté·e.');
    await d.waitFor({ state: 'detached' });
    const [cree] = await lire(page);
    assert.match(cree.id, /^emp-[0-9a-z]{1,9}$/);
    assert.deepEqual(
      { ...cree, id: undefined, created_at: undefined },
      {
        id: undefined, created_at: undefined, profile_id: 'p-a', first_name: 'Inès', last_name: 'Garcia', role: '—', ssn: '2 94 03 75 120 005 22',
        contract: 'cdd', hired_at: '2026-05-20', contract_end: '2026-11-30', gross_monthly: 2400, weekly_hours: 35, cadre: false,
        dfs_rate: 0.1, absences: [], cp_taken: 0,
      },
    );
    assert.equal(nb(await page.locator('[data-resume-salaries]').innerText()), '1 salarié en poste · masse salariale 28 800 € brut/an');
  });

  it('deleting asks first', async () => {
    const page = await ouvrir();
    await choisir(page, 'emp-lea');
    await page.getByRole('button', { name: 'Retirer Léa Martin' }).click();
    const d = page.getByRole('dialog', { name: 'Retirer Léa Martin ?' });
    await d.getByText('Cette fiche salarié et son historique (congés, absences) seront supprimés.').waitFor();
    await d.getByRole('button', { name: 'Annuler' }).click();
    assert.equal((await lire(page)).length, SALARIES.length);
    await page.getByRole('button', { name: 'Retirer Léa Martin' }).click();
    await d.getByRole('button', { name: 'Retirer le salarié' }).click();
    await notice(page, 'Salarié retiré.');
    assert.equal(await fiche(page, 'emp-lea'), undefined);
    assert.equal((await lire(page)).length, SALARIES.length - 1);
    await page.getByText('Sélectionnez un salarié pour voir sa fiche (paie, congés, absences).').waitFor();
  });
});
