// First-run wizard and settings screen of the built interface, in headless Chromium.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';
import { taperJourInexistant } from './dates.mjs';
import { annuaireFactice } from './annuaire.mjs';
import { vuAvantRecharge } from './avis.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const ANNUAIRE = 'https://recherche-entreprises.api.gouv.fr/';
// Numbers the directory route leaves unanswered, as an unreachable service.
const INJOIGNABLE = '999999999';

let serveur;
let annuaire;
let contexte;
let navigateur;

before(async () => {
  serveur = await servir(DIST);
  annuaire = await annuaireFactice();
  navigateur = await ouvrirContexte('calvorin-e2e-param-');
  contexte = navigateur.contexte;
  // The interface asks the real directory address; the loopback stand-in answers.
  await contexte.route(ANNUAIRE + '**', async (route) => {
    const adresse = new URL(route.request().url());
    if (adresse.searchParams.get('q') === INJOIGNABLE) return route.abort('connectionrefused');
    const reponse = await route.fetch({ url: annuaire.base + adresse.pathname + adresse.search });
    return route.fulfill({ response: reponse });
  });
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
  await annuaire?.fermer();
});

async function ouvrir(cles = null, hash = '#/') {
  const page = await contexte.newPage();
  page.on('dialog', (d) => void d.accept());
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    if (valeurs) for (const [k, v] of Object.entries({ 'calvorin.onboarded': '1', ...valeurs })) localStorage.setItem(k, v);
  }, cles);
  await page.goto(serveur.base + 'index.html' + hash);
  await page.reload();
  await page.locator('aside[aria-label="Menu"], [data-ecran="premier-demarrage"]').first().waitFor();
  return page;
}

const stocke = (page, cle) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), cle);
const profilCourant = async (page) => {
  const p = await stocke(page, 'calvorin.profiles');
  return p.all.find((x) => x.id === p.current);
};
const etape = (page) => page.locator('[data-ecran="premier-demarrage"]').getAttribute('data-etape');
const erreur = (page, texte) => page.locator('.g-toast[data-tone="error"]', { hasText: texte }).first().waitFor();
const continuer = (page) => page.getByRole('button', { name: 'Continuer' }).click();
const champ = (page, label) => page.getByLabel(label, { exact: true });

describe('first-run wizard', () => {
  it('goes from an empty storage through its seven steps and their checks to a finished profile', async () => {
    const page = await ouvrir();
    assert.equal(await etape(page), '1');
    assert.equal(await page.locator('aside').count(), 0);
    await page.getByRole('button', { name: 'Commencer' }).click();

    // Step 2: the business name is checked before the owner.
    assert.equal(await etape(page), '2');
    await page.getByText('Obligatoire : ce nom apparaît dans la barre latérale et sur vos devis et factures.').waitFor();
    await continuer(page);
    await erreur(page, "Le nom de l'activité est obligatoire.");
    await champ(page, "Nom de l'activité *").fill('  Studio Lumen  ');
    await continuer(page);
    await erreur(page, 'Vos prénom et nom est obligatoire. Ils figurent obligatoirement sur vos factures');
    await champ(page, 'Vos prénom et nom *').fill('Camille Martin');
    await continuer(page);

    // Step 3: category, date and ACRE checks, then the legal fields derived.
    assert.equal(await etape(page), '3');
    await continuer(page);
    await erreur(page, 'Choisissez la nature de votre activité');
    await page.getByRole('radio', { name: /Profession libérale/ }).click();
    await page.getByText('BNC · 25,6 % (Cipav 23,2 %)').waitFor();
    await page.getByRole('radio', { name: /^Cipav/ }).click();
    await page.getByRole('radiogroup', { name: "Bénéficiez-vous de l'ACRE ?" }).getByRole('radio', { name: 'Oui' }).click();
    await continuer(page);
    await erreur(page, "Indiquez votre date de début d'activité : le taux et la durée de l'ACRE en dépendent.");
    // A day that does not exist is not a missing date.
    assert.ok(await taperJourInexistant(page, champ(page, "Date de début d'activité")));
    await continuer(page);
    await erreur(page, "La date de début d'activité n'est pas valide.");
    await champ(page, "Date de début d'activité").fill('2026-03-10');
    await page.getByText('Création le 10/03/2026 : cotisations sociales réduites de 50 % jusqu\'au 31/12/2026.', { exact: false }).waitFor();
    await page.getByRole('radiogroup', { name: 'Déclaration URSSAF' }).getByRole('radio', { name: 'Mensuelle' }).click();
    await continuer(page);

    // Step 4: identifiers checked without their spaces; the SIREN comes from the SIRET.
    assert.equal(await etape(page), '4');
    await champ(page, 'SIRET').fill('7328 2932 0000 75');
    await continuer(page);
    assert.equal(await etape(page), '4');
    await champ(page, 'SIRET').fill('732 829 320 00074');
    await champ(page, 'IBAN (pour vos factures)').fill('fr76 3000 6000 0112 3456 7890 189');
    await champ(page, 'Adresse professionnelle').fill('12 rue des Lilas, 44000 Nantes');
    await continuer(page);

    // Step 5: logo size limit and the legal minimum of the recovery fee.
    assert.equal(await etape(page), '5');
    const logo = page.getByLabel('Logo (optionnel)');
    await logo.setInputFiles({ name: 'gros.png', mimeType: 'image/png', buffer: Buffer.alloc(512_001, 1) });
    await erreur(page, 'Logo trop lourd : 500 Ko (maximum 500 Ko). Réduisez l\'image puis réessayez.');
    await logo.setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: Buffer.alloc(512_000, 1) });
    await page.locator('img[alt="Logo"]').waitFor();
    await champ(page, 'Indemnité de recouvrement (€)').fill('39');
    await champ(page, 'BIC').fill('cmcifr2a');
    await continuer(page);
    await erreur(page, "L'indemnité de recouvrement doit être au moins 40. Le montant légal est de 40 € (art. D441-5 du code de commerce).");
    await champ(page, 'Indemnité de recouvrement (€)').fill('40');
    await champ(page, 'Pénalités de retard (% annuel)').fill('0');
    await continuer(page);

    assert.equal(await etape(page), '6');
    await page.getByRole('button', { name: 'Retour' }).click();
    assert.equal(await etape(page), '5');
    await continuer(page);
    await continuer(page);

    assert.equal(await etape(page), '7');
    await page.getByRole('heading', { name: 'Tout est prêt, Camille.' }).waitFor();
    await page.getByText('Micro-entrepreneur · BNC').waitFor();
    await page.getByRole('button', { name: 'Ouvrir le tableau de bord' }).click();
    await page.locator('[data-ecran="tableau-de-bord"]').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.onboarded')), '1');
    await page.locator('[data-salutation]', { hasText: ' Camille — ' }).waitFor();

    const p = await profilCourant(page);
    assert.deepEqual(
      {
        name: p.name, owner: p.owner, regime: p.regime, forme_juridique: p.forme_juridique, regime_fiscal: p.regime_fiscal,
        categorie_fiscale: p.categorie_fiscale, regime_tva: p.regime_tva, caisse_liberale: p.caisse_liberale, tax_activity: p.tax_activity,
        acre: p.acre, date_debut_activite: p.date_debut_activite, cadence: p.cadence, ir_release: p.ir_release, siret: p.siret, siren: p.siren,
        iban: p.iban, bic: p.bic, penalty_rate: p.penalty_rate, recovery_fee: p.recovery_fee, sub: p.sub, initials: p.initials,
      },
      {
        name: 'Studio Lumen', owner: 'Camille Martin', regime: 'auto-entrepreneur', forme_juridique: 'ei', regime_fiscal: 'micro',
        categorie_fiscale: 'bnc', regime_tva: 'franchise', caisse_liberale: 'cipav', tax_activity: 'liberal-cipav', acre: true,
        date_debut_activite: '2026-03-10', cadence: 'monthly', ir_release: false, siret: '73282932000074', siren: '732829320',
        iban: 'FR7630006000011234567890189', bic: 'CMCIFR2A', penalty_rate: 0, recovery_fee: 40, sub: 'Micro-entrepreneur · BNC', initials: 'SL',
      },
    );
    assert.ok(p.logo_url.startsWith('data:image/png;base64,'));
    // The seed activity follows the category: one service activity is left.
    const activites = (await stocke(page, 'calvorin.activities')).filter((a) => a.profile_id === p.id);
    assert.deepEqual(activites.map((a) => [a.kind, a.name]), [['service', 'Activité principale']]);
    await page.close();
  });

  it('a shortcut of the last step opens its screen; "Ignorer" leaves the profile as it was', async () => {
    const page = await ouvrir();
    await page.getByRole('button', { name: 'Ignorer' }).click();
    await page.locator('[data-ecran="tableau-de-bord"]').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('calvorin.profiles')), null);

    await page.evaluate(() => localStorage.removeItem('calvorin.onboarded'));
    await page.reload();
    await page.getByRole('button', { name: 'Commencer' }).click();
    await champ(page, "Nom de l'activité *").fill('Boutique');
    await champ(page, 'Vos prénom et nom *').fill('Léa');
    await continuer(page);
    await page.getByRole('radio', { name: /Vente de marchandises/ }).click();
    await continuer(page);
    await continuer(page);
    await continuer(page);
    await continuer(page);
    await page.getByRole('button', { name: /Ajouter vos clients/ }).click();
    await page.getByRole('heading', { name: 'Clients' }).waitFor();
    assert.equal(await page.evaluate(() => location.hash), '#/clients');
    const p = await profilCourant(page);
    assert.equal(p.tax_activity, 'bic-ventes');
    const activites = (await stocke(page, 'calvorin.activities')).filter((a) => a.profile_id === p.id);
    assert.deepEqual(activites.map((a) => a.kind), ['ecommerce']);
    await page.close();
  });
});

const PROFIL = { initials: 'AB', owner: '', sub: '', regime: 'auto-entrepreneur', ir_release: false, cadence: 'quarterly', client_prefix: 'CL' };
const profils = (current, ...all) => JSON.stringify({ current, all: all.map((p) => ({ ...PROFIL, ...p })) });
const sectionAffichee = (page) => page.locator('[data-section-affichee]').getAttribute('data-section-affichee');

describe('settings screen', () => {
  it('opens the section the address names, and keeps the chosen one when the address names none', async () => {
    const page = await ouvrir({}, '#/parametres');
    assert.equal(await sectionAffichee(page), 'legal');
    await page.evaluate(() => { location.hash = '#/parametres?section=data'; });
    await page.waitForFunction(() => document.querySelector('[data-section-affichee]')?.getAttribute('data-section-affichee') === 'data');
    await page.locator('[data-section="theme"]').click();
    await page.evaluate(() => { location.hash = '#/parametres?section=diagnostic'; });
    await page.waitForFunction(() => document.querySelector('[data-section-affichee]')?.getAttribute('data-section-affichee') === 'diagnostic');
    await page.locator('[data-section="theme"]').click();
    await page.evaluate(() => { location.hash = '#/parametres'; });
    await page.waitForTimeout(100);
    assert.equal(await sectionAffichee(page), 'theme');
    await page.evaluate(() => { location.hash = '#/parametres?section=inconnue'; });
    await page.reload();
    await page.locator('[data-section-affichee]').waitFor();
    assert.equal(await sectionAffichee(page), 'legal');
    await page.close();
  });

  it('the start date is typed key by key: a half-typed or impossible date changes nothing stored', async () => {
    const page = await ouvrir({ 'calvorin.profiles': profils('p-a', { id: 'p-a', name: 'Atelier Bois', date_debut_activite: '2024-02-29' }) }, '#/parametres?section=legal');
    const date = page.locator('[data-champ="date-debut-activite"]');
    await date.waitFor();
    const stockee = async () => (await stocke(page, 'calvorin.profiles')).all.find((p) => p.id === 'p-a').date_debut_activite;
    const taper = async (touches) => {
      for (const k of touches) await page.keyboard.type(k, { delay: 20 });
      await page.waitForTimeout(50);
    };
    // The year typed over 29/02/2024, key by key: never a real date on the way.
    await date.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await taper('2026');
    assert.equal(await date.inputValue(), '');
    assert.equal(await stockee(), '2024-02-29', 'an impossible 29/02/2026 leaves the date');
    // Left on it, the field says the day does not exist.
    const alerte = page.getByRole('alert').filter({ hasText: "La date de début d'activité : date invalide (format attendu JJ/MM/AAAA)." });
    await date.blur();
    await alerte.waitFor();
    // A real date typed key by key is written (the segments follow the browser's language).
    await date.focus();
    await taper('15');
    const jourDabord = (await date.inputValue()) === '2026-02-15';
    await date.blur();
    await date.focus();
    await taper(jourDabord ? '15032026' : '03152026');
    assert.equal(await stockee(), '2026-03-15');
    assert.equal(await alerte.count(), 0);
    // One segment cleared: the field reads empty, the date stays.
    await date.blur();
    await date.focus();
    await page.keyboard.press('Backspace');
    await page.waitForTimeout(50);
    assert.equal(await date.inputValue(), '');
    assert.equal(await stockee(), '2026-03-15');
    // A field emptied on purpose removes it.
    await date.fill('');
    await page.waitForTimeout(50);
    assert.equal(await stockee(), undefined);
    await page.close();
  });

  it('creates, switches, renames and removes profiles', async () => {
    const page = await ouvrir({ 'calvorin.profiles': profils('p-a', { id: 'p-a', name: 'Atelier Bois' }) }, '#/parametres?section=profiles');
    await page.getByText('Profils enregistrés (1)').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Supprimer le profil' }).count(), 0);

    await champ(page, 'Nom du nouveau profil').fill('  Atelier  ');
    await champ(page, 'Régime').selectOption('ei');
    await page.getByRole('button', { name: 'Créer le profil' }).click();
    await page.getByText('Profil créé et activé.', { exact: false }).waitFor();
    const cree = await profilCourant(page);
    assert.deepEqual([cree.name, cree.regime, cree.regime_fiscal, cree.regime_tva, cree.forme_juridique], ['Atelier', 'ei-bic-reel', 'reel_simplifie', 'franchise', 'ei']);
    assert.equal(await page.getByRole('button', { name: 'Créer le profil' }).isDisabled(), true);

    // An emptied name comes back with a warning; Escape restores silently.
    const nom = page.getByLabel('Nom du profil Atelier Bois');
    await nom.fill('');
    await nom.blur();
    await page.getByText('Le nom ne peut pas être vide : nom précédent rétabli.').waitFor();
    await nom.fill('Menuiserie');
    await nom.press('Escape');
    await page.waitForTimeout(50);
    assert.equal(await nom.inputValue(), 'Atelier Bois');
    await nom.fill('Menuiserie Bois');
    await nom.press('Enter');
    await page.getByLabel('Nom du profil Menuiserie Bois').waitFor();

    await page.locator('[data-profil="p-a"]').getByRole('button', { name: 'Activer' }).click();
    assert.equal((await stocke(page, 'calvorin.profiles')).current, 'p-a');
    await page.locator('[data-profil="p-a"]').getByRole('button', { name: 'Supprimer le profil' }).click();
    await page.getByText('Profils enregistrés (1)').waitFor();
    const reste = await stocke(page, 'calvorin.profiles');
    assert.deepEqual(reste.all.map((p) => p.name), ['Atelier']);
    assert.equal(reste.current, cree.id);
    await page.close();
  });

  // The card reloads the page shortly after its notice.
  async function cliquerPuisRecharge(page, bouton, avis) {
    assert.ok(await vuAvantRecharge(page, () => page.getByRole('button', { name: bouton }).click(), avis), `avis « ${avis} » attendu avant le rechargement`);
  }

  it('in developer mode installs the six test profiles, then removes them, the real one kept current', async () => {
    const page = await ouvrir({ 'calvorin.profiles': profils('p-a', { id: 'p-a', name: 'Atelier Bois' }) }, '#/parametres?section=profiles');
    await page.getByText('Profils enregistrés (1)').waitFor();
    assert.equal(await page.getByText('🧪 Profils de test (un par cas EI)').count(), 0);
    await page.evaluate(() => localStorage.setItem('calvorin.mode_developpeur', '1'));
    await page.reload();
    await page.getByText('🧪 Profils de test (un par cas EI)').waitFor();
    await cliquerPuisRecharge(page, 'Créer / mettre à jour les profils de test', '6 profils ajoutés · 6 profils de test prêts.');
    await page.getByText('Profils enregistrés (7)').waitFor();
    assert.equal((await stocke(page, 'calvorin.profiles')).current, 'p-a');
    await cliquerPuisRecharge(page, 'Créer / mettre à jour les profils de test', '6 profils de test mis à jour.');
    await page.getByText('Profils enregistrés (7)').waitFor();
    await cliquerPuisRecharge(page, 'Supprimer les profils de test', '6 profils de test supprimés.');
    await page.getByText('Profils enregistrés (1)').waitFor();
    assert.deepEqual((await stocke(page, 'calvorin.profiles')).all.map((p) => p.id), ['p-a']);
    assert.deepEqual(await stocke(page, 'calvorin.local_clients'), []);
    await page.close();
  });

  it('fills the legal identity from the company directory and reports its failures', async () => {
    const page = await ouvrir({ 'calvorin.profiles': profils('p-a', { id: 'p-a', name: 'Mon atelier', address: 'Adresse gardée' }) }, '#/parametres');
    const siret = page.locator('#siret-recherche');
    const alerte = page.locator('[data-champ="siret"] [role="alert"]');

    await siret.fill('732 829 320 00074');
    await siret.blur();
    await page.getByText('Entreprise « ATELIER DURAND » trouvée — champs pré-remplis depuis l\'INSEE.').waitFor();
    await page.locator('[data-entreprise-trouvee]', { hasText: 'ATELIER DURAND · APE 62.01Z' }).waitFor();
    let p = await profilCourant(page);
    assert.deepEqual([p.siret, p.siren, p.ape, p.name, p.address], ['73282932000074', '732829320', '62.01Z', 'Mon atelier', '12 RUE DES LILAS 44000 NANTES']);
    const derniere = annuaire.requetes.at(-1);
    assert.deepEqual(derniere, { chemin: '/search', q: '73282932000074', page: '1', per_page: '1', accept: 'application/json' });

    // A SIREN whose head office has no SIRET: SIREN + 00000, address without postcode.
    await siret.fill('552100554');
    await page.getByRole('button', { name: 'Rechercher cette entreprise dans la base SIRENE' }).click();
    await page.locator('[data-entreprise-trouvee]', { hasText: 'SANS SIEGE' }).waitFor();
    p = await profilCourant(page);
    assert.deepEqual([p.siret, p.address], ['55210055400000', '3 PLACE X LYON']);

    for (const [numero, texte] of [
      ['111111111', 'Aucune entreprise trouvée pour ce numéro.'],
      ['429429429', "L'annuaire des entreprises est momentanément saturé."],
      ['503503503', "L'annuaire des entreprises est indisponible pour l'instant."],
      ['404404404', "Impossible de joindre l'annuaire des entreprises."],
      [INJOIGNABLE, "Impossible de joindre l'annuaire des entreprises."],
    ]) {
      await siret.fill(numero);
      await siret.blur();
      await alerte.filter({ hasText: texte }).waitFor();
      assert.equal(await page.getByRole('button', { name: 'Rechercher cette entreprise dans la base SIRENE' }).isDisabled(), false);
    }
    p = await profilCourant(page);
    assert.equal(p.address, '3 PLACE X LYON');
    // Thirteen digits send nothing and clear the error.
    const avant = annuaire.requetes.length;
    await siret.fill('5321098760004');
    await siret.blur();
    await alerte.waitFor({ state: 'detached' });
    assert.equal(annuaire.requetes.length, avant);

    // The SIREN field shows the SIREN-SIRET consistency message.
    // Leaving the SIRET field looks it up and fills the SIREN: let that land first.
    await siret.fill('73282932000074');
    await siret.blur();
    await page.locator('[data-entreprise-trouvee]', { hasText: 'ATELIER DURAND' }).waitFor();
    await champ(page, 'SIREN').fill('552100554');
    await page.getByText('Le SIRET doit commencer par les 9 chiffres du SIREN', { exact: false }).waitFor();
    await page.close();
  });

  it('keeps the catalogue free of duplicates and reads its prices', async () => {
    const page = await ouvrir({ 'calvorin.profiles': profils('p-a', { id: 'p-a', name: 'Atelier' }) }, '#/parametres?section=articles');
    await page.getByText('Aucun article. Ajoutez-en un ci-dessus.').waitFor();
    const ajouter = async (libelle, prix) => {
      await page.getByPlaceholder("ex. Création et mise en ligne d'un site web").fill(libelle);
      await champ(page, 'Prix HT (option.)').fill(prix);
      await page.getByRole('button', { name: 'Ajouter' }).click();
    };
    await ajouter('crea SITE', '1 250 €');
    await page.getByText('Prestation ajoutée au catalogue.').first().waitFor();
    await ajouter('Créa site', '49,90');
    await erreur(page, '« Créa site » existe déjà dans le catalogue : modifiez-le plutôt.');
    await ajouter('Maintenance', '-5');
    await erreur(page, 'Prix invalide : saisissez un montant positif');
    await ajouter('Audit', '');
    await page.getByText('Articles enregistrés (2)').waitFor();
    const articles = (await stocke(page, 'calvorin.articles')).map((a) => [a.label, a.unit_price, a.category, a.ref]);
    assert.deepEqual(articles, [['Audit', 0, 'prestation', 'AR0002'], ['crea SITE', 1250, 'prestation', 'AR0001']]);
    await page.close();
  });

  it('measures the storage, with a nearly full storage and a quarantine copy', async () => {
    const page = await ouvrir({
      'calvorin.profiles': profils('p-a', { id: 'p-a', name: 'Atelier' }),
      'calvorin.conversations': JSON.stringify(['x'.repeat(4_500_000)]),
      'calvorin.local_clients.corrompu.20260101-000000': '{',
    }, '#/parametres?section=data');
    const carte = page.locator('[data-carte="stockage"]');
    await carte.waitFor();
    assert.match(await carte.locator('[data-ligne="utilise"]').textContent(), /^4,3 Mo utilisés sur environ 5 Mo \(86 %\)$/);
    await carte.getByText("L'espace se remplit.", { exact: false }).waitFor();
    await carte.getByText(/^1 copie\(s\) de données illisibles/).waitFor();
    assert.match(await carte.locator('[data-ligne="postes"]').textContent(), /^Plus gros postes : .+ 4,3 Mo · /);
    const couleur = await carte.locator('[data-barre]').evaluate((e) => e.style.background);
    assert.equal(couleur, 'var(--g-expense)');

    await page.evaluate(() => localStorage.removeItem('calvorin.conversations'));
    await page.getByRole('button', { name: 'Actualiser' }).click();
    await carte.getByText("L'espace se remplit.", { exact: false }).waitFor({ state: 'detached' });
    await page.close();
  });
});
