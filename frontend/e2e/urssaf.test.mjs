// The contribution screen in headless Chromium, on a fixed day.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const DIST = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'dist');
const JOUR = new Date('2026-05-20T10:00:00+02:00');

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-urssaf-', { viewport: { width: 1400, height: 1000 } });
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

const MICRO = { id: 'p-m', name: 'Studio Lune', initials: 'SL', forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', tax_activity: 'bnc-liberal', cadence: 'quarterly' };
const MSA = { ...MICRO, id: 'p-a', name: 'Ferme Haute', categorie_fiscale: 'ba', tax_activity: 'bic-ventes' };
const recette = (id, profil, month, amount, activity_id) => ({ id, profile_id: profil, activity_id, amount, month, created_at: '2026-01-01T00:00:00Z' });
const activite = (id, profil, name, extra = {}) => ({ id, profile_id: profil, name, kind: 'service', color: '', archived: false, ...extra });

async function ouvrir(profil, cles) {
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.clock.setFixedTime(JOUR);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, JSON.stringify(v));
    localStorage.setItem('calvorin.onboarded', '1');
  }, { 'calvorin.profiles': { current: profil.id, all: [profil] }, ...cles });
  await page.goto(serveur.base + 'index.html#/urssaf');
  await page.reload();
  await page.locator('[data-ecran="urssaf"]').waitFor();
  return page;
}

const nb = (t) => t.replace(/[\u202F\u00A0]/g, ' ');
const texte = async (page, sel) => nb(await page.locator(sel).first().innerText());
const attendre = (page, sel, t) => page.locator(sel, { hasText: t }).first().waitFor();
const lire = (page, cle) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '[]'), cle);

describe('declaration page', () => {
  it('shows the previous quarter, switches to monthly, and declares, pays and cancels', async () => {
    const page = await ouvrir(MICRO, {
      'calvorin.activities': [activite('a1', 'p-m', 'Conseil'), activite('a2', 'p-m', 'Boutique')],
      'calvorin.local_revenue': [recette('r1', 'p-m', '2026-01', 1000, 'a1'), recette('r2', 'p-m', '2026-03', 500, 'a1'), recette('r3', 'p-m', '2026-04', 300, 'a1')],
    });
    assert.equal(await texte(page, '[data-periode]'), 'T1 2026');
    assert.equal(await texte(page, '[data-ca]'), '1 500,00 €');
    assert.equal(await texte(page, '[data-badge]'), 'En retard');
    assert.match(await texte(page, '[data-echeance]'), /^Échéance dépassée le jeudi 30 avril 2026 · J\+20$/);
    assert.match(await texte(page, '[data-retards]'), /Une déclaration échue n'a pas été enregistrée : T1 2026 \(J\+20\)\. Déclarez-les au plus vite sur autoentrepreneur\.urssaf\.fr/);

    await page.getByRole('button', { name: 'Période suivante' }).click();
    assert.equal(await texte(page, '[data-periode]'), 'T2 2026');
    assert.equal(await texte(page, '[data-badge]'), 'À venir');

    await page.getByRole('tab', { name: 'Mensuelle' }).click();
    await attendre(page, '[data-periode]', 'Janvier 2026');
    assert.match(await texte(page, '[data-sous-titre]'), /Cadence mensuelle/);

    await page.getByRole('tab', { name: 'Trimestrielle' }).click();
    await attendre(page, '[data-periode]', 'T1 2026');
    await page.getByRole('button', { name: 'Déclarer sur URSSAF' }).click();
    const dlg = page.getByRole('dialog', { name: 'Déclarer la période T1 2026' });
    const champ = dlg.locator('[data-champ="ca"]');
    assert.equal(await champ.inputValue(), '1500');
    await champ.fill('abc');
    assert.equal(await dlg.getByRole('button', { name: 'Confirmer la déclaration' }).isDisabled(), true);
    await champ.fill('1 234,5');
    assert.match(nb(await dlg.locator('[data-ecart]').innerText()), /Différent du CA calculé depuis vos revenus \(1 500,00 €\)\./);
    await dlg.locator('[data-champ="ref"]').fill('URS-42');
    await dlg.getByRole('button', { name: 'Confirmer la déclaration' }).click();
    assert.equal(await texte(page, '[data-badge]'), 'Déclarée');
    assert.equal(await page.locator('[data-retards]').count(), 0);
    let ds = await lire(page, 'calvorin.declarations');
    assert.equal(ds.length, 1);
    assert.equal(ds[0].period_key, 'quarterly:2026-T1');
    assert.equal(ds[0].ca_declared, 1234.5);
    assert.equal(ds[0].ref_number, 'URS-42');
    assert.ok(Math.abs(ds[0].amount_due - 1234.5 * 0.258) < 1e-9);
    assert.match(await texte(page, '[data-historique]'), /T1 2026/);

    await page.getByRole('button', { name: 'Marquer comme payée' }).click();
    assert.equal(await texte(page, '[data-badge]'), 'Payée');
    ds = await lire(page, 'calvorin.declarations');
    assert.ok(ds[0].paid_at);

    await page.getByRole('button', { name: 'Annuler la déclaration' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Confirmer' }).click();
    assert.equal(await texte(page, '[data-badge]'), 'En retard');
    assert.deepEqual(await lire(page, 'calvorin.declarations'), []);
  });

  it('opens on the next unpaid period, and an activity category writes its override', async () => {
    const page = await ouvrir(MICRO, {
      'calvorin.activities': [activite('a1', 'p-m', 'Conseil'), activite('a2', 'p-m', 'Boutique')],
      'calvorin.local_revenue': [recette('r1', 'p-m', '2026-01', 1000, 'a1'), recette('r2', 'p-m', '2026-02', 400, 'a2')],
      'calvorin.declarations': [{ id: 'd-1', profile_id: 'p-m', period_key: 'quarterly:2026-T1', ca_declared: 1400, amount_due: 361.2, declared_at: '2026-04-10T10:00:00Z', paid_at: '2026-04-11T10:00:00Z' }],
    });
    assert.equal(await texte(page, '[data-periode]'), 'T2 2026');
    await page.getByRole('button', { name: 'Période précédente' }).click();
    assert.equal(await texte(page, '[data-badge]'), 'Payée');
    await page.getByLabel('Catégorie URSSAF de Boutique').selectOption('bic-ventes');
    const acts = await lire(page, 'calvorin.activities');
    assert.equal(acts.find((a) => a.id === 'a2').tax_activity_override, 'bic-ventes');
    assert.match(await texte(page, '[data-sous-titre]'), /mixte selon activités/);
    assert.match(await texte(page, '[data-ventilation]'), /Vente de marchandises/);
    assert.match(await texte(page, '[data-par-activite]'), /Total cotisations \(multi-taux\)/);
    await page.getByLabel('Catégorie URSSAF de Boutique').selectOption('');
    assert.equal((await lire(page, 'calvorin.activities')).find((a) => a.id === 'a2').tax_activity_override, undefined);
    // Before the first month with revenue, a quarter is not due, let alone late.
    await page.getByRole('button', { name: 'Période précédente' }).click();
    await attendre(page, '[data-periode]', 'T4 2025');
    assert.equal(await texte(page, '[data-badge]'), 'Non due');
    assert.equal(await texte(page, '[data-echeance]'), 'Avant la première période à déclarer (T1 2026)');
    assert.equal(await page.locator('[data-retards]').count(), 0);
  });

  it("speaks of the MSA for a farm micro profile", async () => {
    const page = await ouvrir(MSA, {
      'calvorin.activities': [activite('a1', 'p-a', 'Légumes')],
      'calvorin.local_revenue': [recette('r1', 'p-a', '2026-02', 800, 'a1')],
      'calvorin.declarations': [{ id: 'd-1', profile_id: 'p-a', period_key: 'quarterly:2026-T1', ca_declared: 800, amount_due: 100, declared_at: '2026-04-10T10:00:00Z' }],
    });
    assert.equal(await texte(page, 'h1'), 'Déclarations MSA');
    assert.ok(await page.getByRole('button', { name: 'Marquer comme réglée à la MSA' }).isVisible());
    assert.match(await texte(page, '[data-ecran="urssaf"] ~ div'), /Sur msa\.fr, vous saisissez uniquement le CA/);
  });
});

async function ouvrirImpots(profil, cles) {
  for (const p of contexte.pages()) await p.close();
  const page = await contexte.newPage();
  await page.clock.setFixedTime(JOUR);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, JSON.stringify(v));
    localStorage.setItem('calvorin.onboarded', '1');
  }, { 'calvorin.profiles': { current: profil.id, all: [profil] }, ...cles });
  await page.goto(serveur.base + 'index.html#/impots');
  await page.reload();
  await page.locator('[data-ecran="impots"]').waitFor();
  return page;
}
const profils = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.profiles')).all[0]);

describe('income-tax screen', () => {
  it('gives the 2042-C-PRO recap without VL, and the household editor saves only valid values', async () => {
    const page = await ouvrirImpots({ ...MICRO, date_debut_activite: '2026-03-15' }, {
      'calvorin.activities': [activite('a1', 'p-m', 'Conseil')],
      'calvorin.local_revenue': [recette('r1', 'p-m', '2026-04', 30000, 'a1')],
    });
    assert.match(await texte(page, 'h1'), /^Impôt sur le revenu — 2026$/);
    assert.match(await texte(page, '[data-lignes]'), /Bénéfices non commerciaux \(BNC\)\s+30 000,00 € · 5HQ/);
    assert.equal(await texte(page, '[data-ir]'), '413 €');
    assert.match(await texte(page, '[data-imposable]'), /Revenu imposable après abattement : 19 800 € · tranche marginale 11 %\./);
    assert.match(await texte(page, '[data-abattement="bnc-liberal"]'), /× 66 %\s+19 800,00 €\s+abattement 34 % \(minimum 305 €\)/);
    assert.match(await texte(page, '[data-cfe-creation]'), /Pas de CFE pour 2026 : c'est votre année de création \(début d'activité le 15\/03\/2026\)\. La 1ʳᵉ CFE sera due en décembre 2027/);

    await page.locator('[data-champ="ir_parts"]').fill('12');
    await page.locator('[data-champ="ir_autres_revenus"]').fill('-5');
    let p = await profils(page);
    assert.equal(p.ir_parts, undefined);
    assert.equal(p.ir_autres_revenus, undefined);
    await page.locator('[data-champ="ir_parts"]').fill('2');
    await page.locator('[data-champ="ir_autres_revenus"]').fill('5000');
    p = await profils(page);
    assert.equal(p.ir_parts, 2);
    assert.equal(p.ir_autres_revenus, 5000);

    await page.getByRole('tab', { name: '2027' }).click();
    assert.match(await texte(page, '[data-vide]'), /^Aucun revenu enregistré pour 2027\./);
    assert.equal(await page.locator('[data-cfe]').count(), 0);
  });

  it('shows the VL boxes and card with the VL chosen', async () => {
    const page = await ouvrirImpots({ ...MICRO, ir_release: true }, {
      'calvorin.activities': [activite('a1', 'p-m', 'Conseil'), activite('a2', 'p-m', 'Boutique', { tax_activity_override: 'bic-ventes' })],
      'calvorin.local_revenue': [recette('r1', 'p-m', '2026-02', 10000, 'a1'), recette('r2', 'p-m', '2026-03', 2000, 'a2')],
    });
    assert.match(await texte(page, '[data-lignes]'), /5TA/);
    assert.match(await texte(page, '[data-lignes]'), /5TE/);
    assert.match(await texte(page, 'body'), /Impôt déjà payé \(versement libératoire\)/);
    assert.match(await texte(page, 'body'), /Vous avez opté pour le versement libératoire\./);
    assert.equal(await page.locator('[data-foyer]').count(), 0);
    assert.match(await texte(page, '[data-cfe-montant]'), /= CFE annuelle estimée\s+600 €/);
  });

  it('estimates a sole trader and a company, and saves the manager pay', async () => {
    const REEL = { id: 'p-r', name: 'Atelier Bois', initials: 'AB', forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'reel_simplifie' };
    let page = await ouvrirImpots(REEL, { 'calvorin.activities': [activite('a1', 'p-r', 'Conseil')], 'calvorin.local_revenue': [recette('r1', 'p-r', '2026-02', 40000, 'a1')] });
    assert.match(await texte(page, '[data-reel]'), /Déclaration 2035 \(BNC, déclaration contrôlée\)/);
    assert.match(await texte(page, '[data-calcul]'), /= Bénéfice imposable\s+40 000 €/);
    assert.match(await texte(page, '[data-calcul]'), /− Cotisations sociales TNS \([\d,]+ % effectif, tranches PASS\)/);
    await page.locator('[data-champ="charges"]').fill('12 000,50');
    assert.match(await texte(page, '[data-calcul]'), /− Charges déductibles\s+12 001 €/);

    const SASU = { ...REEL, id: 'p-s', name: 'Bois SAS', forme_juridique: 'sasu', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal' };
    page = await ouvrirImpots(SASU, { 'calvorin.activities': [activite('a1', 'p-s', 'Pose')], 'calvorin.local_revenue': [recette('r1', 'p-s', '2026-02', 60000, 'a1')] });
    assert.match(await texte(page, '[data-calcul]'), /− Impôt sur les sociétés \(15 % puis 25 %\)\s+10 750 €/);
    assert.match(await texte(page, '[data-calcul]'), /= Net disponible \(dividendes nets\)\s+33 786 €/);
    await page.locator('[data-champ="dirigeant_remuneration"]').fill('-3');
    assert.equal((await profils(page)).dirigeant_remuneration, undefined);
    await page.locator('[data-champ="dirigeant_remuneration"]').fill('24000');
    assert.equal((await profils(page)).dirigeant_remuneration, 24000);
    assert.match(await texte(page, '[data-calcul]'), /= Net total dirigeant/);
  });
});

describe('estimate pages', () => {
  it('self-employed, farm and company pages, with the year switch', async () => {
    const EI = { id: 'p-r', name: 'Atelier Bois', initials: 'AB', forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'reel_simplifie', acre: true };
    let page = await ouvrir(EI, { 'calvorin.activities': [activite('a1', 'p-r', 'Conseil')], 'calvorin.local_revenue': [recette('r1', 'p-r', '2026-02', 30000, 'a1')] });
    assert.match(await texte(page, 'h1'), /^URSSAF — Cotisations TNS 2026$/);
    assert.match(await texte(page, '[data-estimation]'), /Bénéfice \(assiette\)\s+30 000,00 €/);
    assert.match(await texte(page, '[data-estimation]'), /Exonération ACRE 1ʳᵉ année/);
    assert.match(await texte(page, '[data-acre]'), /^ACRE active/);
    await page.getByRole('tab', { name: '2025' }).click();
    await attendre(page, 'h1', 'URSSAF — Cotisations TNS 2025');
    assert.match(await texte(page, '[data-estimation]'), /Bénéfice \(assiette\)\s+0,00 €/);

    const FERME = { ...EI, id: 'p-f', name: 'Ferme', categorie_fiscale: 'ba', acre: false };
    page = await ouvrir(FERME, {});
    assert.match(await texte(page, 'h1'), /^Cotisations MSA 2026$/);
    assert.match(await texte(page, '[data-estimation]'), /ATEXA \(forfait paysagiste\)\s+460,00 €/);

    const SASU = { ...EI, id: 'p-s', name: 'Bois SAS', forme_juridique: 'sasu', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal', acre: false };
    page = await ouvrir(SASU, {});
    assert.match(await texte(page, '[data-estimation]'), /^Indiquez la rémunération annuelle du dirigeant/);
    await page.goto(serveur.base + 'index.html#/impots');
    await page.locator('[data-champ="dirigeant_remuneration"]').fill('36000');
    await page.goto(serveur.base + 'index.html#/urssaf');
    await page.locator('[data-page="company"]').waitFor();
    assert.match(await texte(page, '[data-estimation]'), /^Sur une rémunération de 36 000,00 € par an : cotisations estimées [\d ,]+ € \(salariales \+ patronales\), net perçu ≈/);
  });
});
