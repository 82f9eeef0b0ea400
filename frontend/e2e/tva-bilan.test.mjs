// The VAT and annual statement screens in headless Chromium, on a fixed day.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrirContexte } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const VERIFICATEUR = resolve(ICI, '..', '..', 'tests', 'support', 'fec_check.py');
const JOUR = new Date('2026-05-20T10:00:00+02:00');

let serveur;
let navigateur;
let contexte;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await ouvrirContexte('calvorin-e2e-tva-bilan-', { acceptDownloads: true, viewport: { width: 1500, height: 1000 } });
  contexte = navigateur.contexte;
});

after(async () => {
  await navigateur?.fermer();
  await serveur?.fermer();
});

const REEL = { id: 'p-r', name: 'Atelier Bois', initials: 'AB', siren: '123 456 789', forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie', tax_activity: 'bic-services' };
const MICRO = { id: 'p-m', name: 'Studio Lune', initials: 'SL', regime: 'auto-entrepreneur', forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', tax_activity: 'bnc-liberal' };
const SARL = { ...REEL, id: 'p-s', name: 'Bois & Fils', forme_juridique: 'sarl', regime_fiscal: 'is' };
const EURL = { ...SARL, id: 'p-e', name: 'Solo Bois', forme_juridique: 'eurl' };

const facture = (id, profil, number, paid_at, ht, extra = {}) => ({
  id, profile_id: profil, number, client: 'Client\tTab', status: 'paid', issued_at: paid_at, paid_at, total_ht: ht,
  items: [{ label: 'Pose', qty: 1, unit_price: ht, tva_rate: 20, category: 'prestation' }], ...extra,
});
const depense = (id, profil, date, vendor, category, ht, extra = {}) => ({ id, profile_id: profil, date, vendor, category, amount_ht: ht, vat_amount: ht * 0.2, payment_method: 'cb', created_at: '2026-01-01T00:00:00Z', ...extra });

async function ouvrir(profil, cles, route, ecran) {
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
  if (ecran) await page.locator(`[data-ecran="${ecran}"]`).waitFor();
  return page;
}

const nb = (t) => t.replace(/[\u202F\u00A0]/g, ' ');
const notice = (page, texte) => page.locator('[data-tone]', { hasText: texte }).first().waitFor();

async function telecharger(page, selecteur, texteNotice) {
  const attente = page.waitForEvent('download', { timeout: 90_000 });
  const avis = notice(page, texteNotice);
  await page.locator(selecteur).click();
  const t = await attente;
  await avis;
  return { nom: t.suggestedFilename(), chemin: await t.path() };
}

const lireCsv = (chemin, sep) =>
  JSON.parse(execFileSync('python3', ['-c', 'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline=""), delimiter=sys.argv[2]))))', chemin, sep], { encoding: 'utf8' }));

describe('VAT screen', () => {
  it('switches periods and shows each quarter by its due dates', async () => {
    const page = await ouvrir(REEL, {
      'calvorin.local_invoices': [
        facture('i1', 'p-r', 'F-1', '2026-02-10', 1000),
        facture('i2', 'p-r', 'F-2', '2026-05-05', 500, { issued_at: '2026-03-30' }),
        facture('i3', 'p-r', 'F-3', '', 200, { status: 'issued', issued_at: '2026-04-02', paid_at: undefined }),
      ],
      'calvorin.expenses': [depense('ex-1', 'p-r', '2026-04-10', 'EDF', 'energie', 50)],
    }, '/tva', 'tva');
    // Quarterly by default for the simplified regime after 2026 is not the case in 2026: annual CA12.
    assert.equal(await page.locator('[data-periode]').innerText(), 'Année 2026');
    assert.match(await page.locator('[data-sous-titre]').innerText(), /CA12/);
    assert.equal(nb(await page.locator('[data-net]').innerText()), '290,00 €');
    await page.getByRole('tab', { name: 'Trimestrielle' }).click();
    await page.getByLabel('Trimestre').selectOption('1');
    assert.equal(await page.locator('[data-periode]').innerText(), 'T2 2026');
    assert.equal(nb(await page.locator('[data-total="TVA collectée"]').innerText()).includes('100,00 €'), true);
    assert.equal(nb(await page.locator('[data-total="TVA déductible"]').innerText()).includes('−10,00 €'), true);
    await page.getByLabel('Année').selectOption('2027');
    assert.equal(await page.locator('[data-periode]').innerText(), 'T2 2027');
    assert.match(await page.locator('[data-sous-titre]').innerText(), /Régime simplifié supprimé au 1er janvier 2027/);
    await page.getByText('Aucune opération imposable sur cette période.').waitFor();
    await page.getByRole('tab', { name: 'Mensuelle' }).click();
    await page.getByLabel('Année').selectOption('2026');
    await page.getByLabel('Mois').selectOption('1');
    assert.equal(await page.locator('[data-periode]').innerText(), 'février 2026');
    assert.equal(nb(await page.locator('[data-net]').innerText()), '200,00 €');
  });

  it('writes every negative figure with the minus sign', async () => {
    const page = await ouvrir(REEL, {
      'calvorin.local_invoices': [
        facture('i1', 'p-r', 'F-1', '2026-02-10', 100),
        facture('a1', 'p-r', 'A-1', '2026-02-12', -243.3, { doc_type: 'avoir', rectifies: 'F-1' }),
      ],
      'calvorin.expenses': [depense('ex-1', 'p-r', '2026-02-10', 'EDF', 'energie', 1295.45)],
    }, '/tva', 'tva');
    await page.getByRole('tab', { name: 'Trimestrielle' }).click();
    await page.getByLabel('Trimestre').selectOption('0');
    const textes = nb(await page.locator('[data-totaux], [data-detail-taux], [data-recap]').allInnerTexts().then((t) => t.join('\n')));
    assert.match(textes, /\u2212\d/);
    assert.doesNotMatch(textes, /-\s*\d/);
  });

  it('makes the year the sum of its quarters as shown', async () => {
    const page = await ouvrir(REEL, {
      'calvorin.local_invoices': [
        facture('i1', 'p-r', 'F-1', '2026-02-10', 113.4, { items: [{ label: 'Pose', qty: 1, unit_price: 113.4, tva_rate: 10, category: 'prestation' }] }),
        facture('i2', 'p-r', 'F-2', '2026-05-05', 10.05, { items: [{ label: 'Pose', qty: 1, unit_price: 10.05, tva_rate: 10, category: 'prestation' }] }),
      ],
    }, '/tva', 'tva');
    const collectee = async () => nb(await page.locator('[data-total="TVA collectée"]').innerText()).match(/[\d ]+,\d\d €/)[0];
    assert.equal(await page.locator('[data-periode]').innerText(), 'Année 2026');
    assert.equal(await collectee(), '12,35 €');
    assert.equal(nb(await page.locator('[data-detail-taux] tbody').innerText()).replace(/\s+/g, ' ').trim(), '10 % 123,45 € 12,35 €');
    await page.getByRole('tab', { name: 'Trimestrielle' }).click();
    await page.getByLabel('Trimestre').selectOption('0');
    assert.equal(await collectee(), '11,34 €');
    await page.getByLabel('Trimestre').selectOption('1');
    assert.equal(await collectee(), '1,01 €');
  });

  it('sends a franchise profile home', async () => {
    const page = await ouvrir(MICRO, {}, '/tva');
    await page.waitForFunction(() => location.hash === '#/');
  });
});

describe('annual statement screen', () => {
  it('switches year, shows the notes by status and downloads every file', async () => {
    const page = await ouvrir(REEL, {
      'calvorin.local_invoices': [facture('i1', 'p-r', 'F-1', '2026-02-10', 1000), facture('i2', 'p-r', 'F-0', '2025-06-10', 300)],
      'calvorin.expenses': [depense('ex-1', 'p-r', '2026-04-10', 'Cabinet; Expert', 'honoraires_compta', 1500)],
    }, '/bilan', 'bilan');
    assert.equal(await page.locator('h1').innerText(), 'Bilan 2026');
    assert.equal(nb(await page.locator('[data-chiffre="Résultat"] [data-valeur]').innerText()), '\u2212500,00 €');
    assert.match(await page.locator('[data-carte="note-statut"]').innerText(), /EI au réel :/);
    assert.match(await page.locator('[data-das2="Cabinet; Expert"]').innerText(), /À déclarer/);

    const fec = await telecharger(page, '[data-export="fec"]', 'Export généré.');
    assert.equal(fec.nom, '123456789FEC20261231.txt');
    assert.equal(execFileSync('python3', [VERIFICATEUR, fec.chemin], { encoding: 'utf8' }).trim(), '2');
    const achats = await telecharger(page, '[data-export="achats"]', 'Export généré.');
    assert.equal(achats.nom, 'registre-achats-2026-Atelier-Bois.csv');
    assert.deepEqual(lireCsv(achats.chemin, ';')[1], ['2026-04-10', 'Cabinet; Expert', 'Honoraires expert-comptable', '1500,00', '300,00', '', 'Carte bancaire']);
    const livre = await telecharger(page, '[data-export="livre"]', 'Export généré.');
    assert.equal(livre.nom, 'livre-recettes-2026-Atelier-Bois.csv');
    assert.deepEqual(lireCsv(livre.chemin, ';')[1], ['2026-02-10', 'F-1', 'Client\tTab', 'Prestation', '1000,00', '—']);
    const bilan = await telecharger(page, '[data-export="bilan"]', 'Bilan 2026 exporté · 1 facture(s) + 1 dépense(s).');
    assert.equal(bilan.nom, 'calvorin-bilan-2026-Atelier-Bois.csv');
    const lignes = lireCsv(bilan.chemin, ',');
    assert.deepEqual(lignes.slice(4, 8), [['Libellé', 'Montant HT'], ['CA encaissé total', '1000.00'], ['Charges déductibles', '1500.00'], ['Résultat', '-500.00']]);

    await page.getByRole('tab', { name: '2025' }).click();
    assert.equal(await page.locator('h1').innerText(), 'Bilan 2025');
    assert.equal(nb(await page.locator('[data-chiffre="Chiffre d\'affaires"] [data-valeur]').innerText()), '300,00 €');
    assert.equal(await page.locator('[data-carte="das2"]').count(), 0);
  });

  it('gives a micro profile its note and no FEC', async () => {
    const page = await ouvrir(MICRO, {}, '/bilan', 'bilan');
    assert.match(await page.locator('[data-carte="note-statut"]').innerText(), /Auto-entrepreneur :/);
    assert.equal(await page.locator('[data-export="fec"]').count(), 0);
    assert.equal(await page.locator('[data-export="bilan"]').isDisabled(), true);
  });

  it('shows the company cards, keeps the partners and generates the minutes', async () => {
    const page = await ouvrir(SARL, { 'calvorin.local_invoices': [facture('i1', 'p-s', 'F-1', '2026-02-10', 50_000)] }, '/bilan', 'bilan');
    const is = nb(await page.locator('[data-carte="is"]').innerText());
    assert.match(is, /Tranche 0 — 42 500 € × 15%\s+6 375,00 €/);
    assert.match(is, /IS estimé\s+8 250,00 €/);
    await page.getByLabel('Part distribuée').fill('60');
    assert.match(nb(await page.locator('[data-rangee="brut"]').innerText()), /25 050,00 €/);
    assert.match(nb(await page.locator('[data-rangee="pfu"]').innerText()), /−7 865,70 €/);
    await page.getByRole('button', { name: 'Ajouter un associé' }).click();
    await page.getByRole('button', { name: 'Ajouter un associé' }).click();
    await page.getByLabel("Nom de l'associé").nth(0).fill('Anne');
    await page.getByLabel('Part (%)').nth(0).fill('60');
    await page.getByLabel("Nom de l'associé").nth(1).fill('Bruno');
    await page.getByLabel('Part (%)').nth(1).fill('30');
    assert.equal(await page.locator('[data-total-parts]').innerText(), 'Total : 90 % (doit faire 100 %)');
    const stockes = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.profiles')).all[0].associes);
    assert.deepEqual(stockes, [{ name: 'Anne', parts: 60 }, { name: 'Bruno', parts: 30 }]);
    const pv = await telecharger(page, '[data-export="approbation"]', "PV d'assemblée 2026 généré.");
    assert.equal(pv.nom, 'pv-ag-2026.html');
    const html = nb(readFileSync(pv.chemin, 'utf8'));
    assert.ok(html.includes('résultat net de <b>41 750,00 €</b>') && html.includes('des 90 parts'), 'PV sans le résultat net ou les parts');
  });

  it('nets corporate tax as shown and lists a balance invoice at what the turnover counts', async () => {
    const pose = (ht, category) => ({ label: category ?? 'Divers', qty: 1, unit_price: ht, tva_rate: 20, ...(category ? { category } : {}) });
    const page = await ouvrir(SARL, {
      'calvorin.local_invoices': [
        facture('i0', 'p-s', 'F-0', '2026-02-10', 900, { is_acompte: true }),
        facture('i2', 'p-s', 'F-2', '2026-03-10', 3000, { acompte_deposit: 900, acompte_deposit_ttc: 1080, acompte_refs: ['F-0'], items: [pose(2000, 'prestation'), pose(1000, 'marchandise')] }),
        facture('i3', 'p-s', 'F-3', '2026-04-10', 114.345, { items: [pose(114.345)] }),
      ],
    }, '/bilan', 'bilan');
    assert.equal(nb(await page.locator('[data-chiffre="Résultat"] [data-valeur]').innerText()), '+3 114,35 €');
    const is = nb(await page.locator('[data-carte="is"]').innerText());
    assert.match(is, /IS estimé\s+467,15 €/);
    assert.match(is, /Résultat net après IS\s+2 647,20 €/);

    const bilan = await telecharger(page, '[data-export="bilan"]', 'Bilan 2026 exporté · 3 facture(s) + 0 dépense(s).');
    const lignes = lireCsv(bilan.chemin, ',');
    const section = (titre) => {
      const debut = lignes.findIndex((l) => l[0] === titre) + 2;
      const fin = lignes.findIndex((l, i) => i >= debut && l.length <= 1);
      return lignes.slice(debut, fin < 0 ? undefined : fin);
    };
    const recap = Object.fromEntries(section('### 1. RÉCAPITULATIF'));
    assert.deepEqual([recap['CA encaissé total'], recap['Résultat'], recap['IS estimé (15%/25%)'], recap['Résultat net après IS']], ['3114.35', '3114.35', '467.15', '2647.20']);
    const detail = section('### 2. FACTURES PAYÉES — DÉTAIL PAR LIGNE');
    assert.equal(detail.reduce((t, l) => t + Math.round(Number(l[10]) * 100), 0), 311435);
    assert.deepEqual(detail.filter((l) => l[0] === 'F-2').map((l) => [l[6], l[7], l[10]]), [
      ['706 Prestations de services', 'prestation', '2000.00'],
      ['707 Ventes de marchandises', 'marchandise', '1000.00'],
      ['706 Prestations de services', 'Acompte déduit (facture F-0)', '-600.00'],
      ['707 Ventes de marchandises', 'Acompte déduit (facture F-0)', '-300.00'],
    ]);

    // The FEC: each line to its account, the balance's client account at what remains due.
    const fec = await telecharger(page, '[data-export="fec"]', 'Export généré.');
    assert.equal(execFileSync('python3', [VERIFICATEUR, fec.chemin], { encoding: 'utf8' }).trim(), '3');
    const ecritures = readFileSync(fec.chemin, 'utf8').split('\r\n').slice(1).map((l) => l.split('\t')).map((l) => [l[2], l[4], l[11], l[12]].join(' '));
    assert.deepEqual(ecritures, [
      '00001 411000 1080,00 0,00', '00001 706000 0,00 900,00', '00001 445710 0,00 180,00',
      '00002 411000 2520,00 0,00', '00002 706000 0,00 1400,00', '00002 707000 0,00 700,00', '00002 445710 0,00 420,00',
      '00003 411000 137,22 0,00', '00003 706000 0,00 114,35', '00003 445710 0,00 22,87',
    ]);
  });

  it('gives a single-member company the sole partner decision and no editor', async () => {
    const page = await ouvrir(EURL, {}, '/bilan', 'bilan');
    assert.equal(await page.locator('[data-associes]').count(), 0);
    assert.equal(await page.locator('[data-carte="is"]').count(), 0);
    const d = await telecharger(page, '[data-export="approbation"]', "Décision de l'associé unique 2026 généré.");
    assert.equal(d.nom, 'decision-associe-2026.html');
  });
});
