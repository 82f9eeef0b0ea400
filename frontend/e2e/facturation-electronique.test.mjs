// Deposit from the invoice list and the network badge, in headless Chromium
// over a fake core that answers the platform commands.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { lancerNavigateur } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');
const JOUR = new Date('2027-10-05T10:00:00+02:00');

let serveur;
let navigateur;

before(async () => {
  serveur = await servir(DIST);
  navigateur = await lancerNavigateur();
});

after(async () => {
  await navigateur?.close();
  await serveur?.fermer();
});

const PROFIL = {
  id: 'p-a', name: 'Atelier Bois', initials: 'AB', owner: 'Alex Bois', sub: '', regime: 'auto-entrepreneur', ir_release: false,
  cadence: 'quarterly', client_prefix: 'CL', siren: '732829320', siret: '73282932000074', address: '1 rue des Lilas, 75011 Paris',
  invoice_prefix: 'F-', quote_prefix: 'DEV-', payment_method_default: 'virement', penalty_rate: 10, recovery_fee: 40,
  iban: 'FR7630006000011234567890189', bic: 'AGRIFRPPXXX', bank: 'Banque Test',
  pdp_connected_at: '2027-09-01T08:00:00.000Z', pdp_client_id: 'cid-test', pdp_endpoint: 'https://pa.exemple.fr',
};
const ligne = (label, prix) => ({ label, qty: 1, unit_price: prix, total: prix, category: 'prestation' });
const facture = (n, extra = {}) => ({
  id: 'iv-' + n, profile_id: 'p-a', number: `F-2027-000${n}`, status: 'issued', client: 'Studio Nord', subject: 'Site vitrine',
  issued_at: '2027-09-20', due_at: '2027-10-20', items: [ligne('Conception', 500)], total_ht: 500, ...extra,
});
const STOCK = {
  'calvorin.onboarded': '1',
  'calvorin.profiles': JSON.stringify({ current: 'p-a', all: [PROFIL] }),
  'calvorin.local_invoices': JSON.stringify([
    facture(4, { client: 'Boulangerie Martin' }),
    facture(3),
    facture(2, { pa_sent_id: 88, pa_sent_at: '2027-09-21T09:00:00.000Z' }),
    facture(1, { client: 'Cabinet Sud' }),
  ]),
  'calvorin.local_clients': JSON.stringify([
    { id: 'c-1', profile_id: 'p-a', name: 'Studio Nord', siren: '552100554', created_at: '2027-01-01' },
    { id: 'c-2', profile_id: 'p-a', name: 'Cabinet Sud', created_at: '2027-01-01' },
  ]),
  'calvorin.pa_statuts': JSON.stringify({
    factures: {
      'p-a:88': {
        profile_id: 'p-a', pa_id: 88,
        evenements: [
          { id: 1, code: 'api:uploaded', date: '2027-09-21T09:00:01Z' },
          { id: 2, code: 'fr:210', date: '2027-09-22T11:30:00Z', motif_code: 'PU_ERR', motif: 'Le prix unitaire de la ligne 1 ne correspond pas au devis signé en septembre dernier.' },
        ],
      },
    },
    curseurs: {}, releves: {}, file: [],
  }),
};

// Every call recorded; pa_send_invoice answers after window.__libererDepot().
function coeurFactice() {
  window.__appels = [];
  window.__CALVORIN__ = {
    invoke: (cmd, args = {}) => {
      window.__appels.push({ cmd, args });
      if (cmd === 'pa_send_invoice') return new Promise((ok) => (window.__libererDepot = () => ok({ id: 4711, regle: 'B2B' })));
      if (cmd === 'pa_oauth_connect')
        return new Promise((ok, ko) => {
          window.__autoriser = () => ok({ access_token: null, refresh_token: null, company: { name: 'Atelier Bois SAS', directory_entries: ['0225:732829320'] } });
          window.__refuser = ko;
        });
      if (cmd === 'pa_oauth_cancel') {
        window.__refuser?.('Autorisation refusée ou annulée : access_denied');
        return Promise.resolve(null);
      }
      if (cmd === 'pa_status') return Promise.resolve(window.__statut);
      if (cmd === 'pa_company_me') return Promise.resolve({ name: 'Atelier Bois SAS', raw: { vat_regime: localStorage.getItem('e2e.regime') ?? ' ' } });
      // E-reporting: the platform keeps what it accepted; the first sending of
      // payments fails once.
      window.__detenu ??= {};
      if (cmd === 'pa_ereporting_list') return Promise.resolve(window.__detenu[args.genre] ?? []);
      if (cmd === 'pa_ereporting_preview') return Promise.resolve(args.kind === 'transaction' ? '<Transactions periode="' + args.date + '"/>' : null);
      if (cmd === 'pa_ereporting_send') {
        if (args.genre === 'b2c_payments' && !window.__paiementsEchoues) {
          window.__paiementsEchoues = true;
          return Promise.reject("Transmission de l'e-reporting refusée — maintenance (HTTP 503 Service Unavailable).");
        }
        (window.__detenu[args.genre] ??= []).push(...args.lignes);
        return Promise.resolve(args.lignes.length);
      }
      if (cmd === 'pa_incoming_invoices')
        return Promise.resolve([{ id: 31, numero: 'FR-88', fournisseur: 'Papeterie Durand', fournisseur_siren: '552100554', date_emission: '2027-09-28', total_ht: 50, total_ttc: 60, tva: 10, devise: 'EUR' }]);
      if (cmd === 'pa_invoice_events') return Promise.resolve(window.__evenements ?? { evenements: [], dernier_id: null });
      if (cmd === 'pa_mark_invoice_paid') return Promise.resolve({ id: 77, invoice_id: args.invoiceId, code: 'fr:212', date: '2027-10-05T08:00:00Z' });
      return Promise.resolve(null);
    },
    listen: () => () => {},
  };
}

async function ouvrir(stock = STOCK, route = '#/factures', ecran = 'factures') {
  const contexte = await navigateur.newContext({ viewport: { width: 1500, height: 900 }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  await contexte.addInitScript(coeurFactice);
  const page = await contexte.newPage();
  await page.clock.setFixedTime(JOUR);
  await page.goto(serveur.base + 'index.html');
  await page.evaluate((valeurs) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(valeurs)) localStorage.setItem(k, v);
  }, stock);
  await page.goto(serveur.base + 'index.html' + route);
  await page.reload();
  await page.locator(`[data-ecran="${ecran}"]`).waitFor();
  return { page, contexte };
}

const rangee = (page, numero) => page.locator(`tr[data-facture="${numero}"]`);
const notice = (page, texte) => page.locator('[data-tone]', { hasText: texte }).first().waitFor();
const deposer = (page, numero) => rangee(page, numero).getByRole('button', { name: /Envoyer au client via ma plateforme agréée|Déjà déposée sur le réseau/ }).click();

describe('invoice list and the network', () => {
  it('badge of a deposited invoice, refusals without SIREN, and one deposit', async () => {
    const { page, contexte } = await ouvrir();
    const badge = rangee(page, 'F-2027-0002').locator('[data-pa-statut]');
    assert.equal(await badge.getAttribute('data-pa-statut'), 'fr:210');
    assert.match(await badge.textContent(), /^\s*Refusée par le client/);
    assert.match(await badge.textContent(), /prix unitaire erroné \(PU_ERR\) — Le prix unitaire de la ligne 1 ne corr…$/);
    assert.match(await badge.locator('[title]').first().getAttribute('title'), /Suivi n° 88$/);
    assert.equal(await rangee(page, 'F-2027-0003').locator('[data-pa-statut]').count(), 0);

    await deposer(page, 'F-2027-0002');
    await notice(page, 'Facture F-2027-0002 déjà déposée (suivi n° 88).');
    await deposer(page, 'F-2027-0004');
    await notice(page, "Ce client n'a pas encore de fiche : créez-la dans l'écran Clients.");
    await deposer(page, 'F-2027-0001');
    await page.getByText('Ouvrir la fiche de « Cabinet Sud » ?', { exact: false }).waitFor();
    await page.keyboard.press('Escape');

    await deposer(page, 'F-2027-0003');
    await notice(page, 'Dépôt de la facture F-2027-0003 sur le réseau…');
    assert.equal(await rangee(page, 'F-2027-0003').getByRole('button', { name: 'Dépôt en cours…' }).isDisabled(), true);
    await page.waitForFunction(() => typeof window.__libererDepot === 'function');
    await page.evaluate(() => window.__libererDepot());
    await notice(page, 'Facture F-2027-0003 déposée sur le réseau (suivi n° 4711). La remise au client est ensuite assurée par la plateforme.');
    const envois = await page.evaluate(() => window.__appels.filter((a) => a.cmd === 'pa_send_invoice').map((a) => a.args));
    assert.equal(envois.length, 1);
    assert.deepEqual(
      { ...envois[0], xml: undefined },
      { clientId: 'cid-test', externalId: 'F-2027-0003', refreshToken: null, clientSecret: null, apiBaseUrl: 'https://pa.exemple.fr', profileId: 'p-a', xml: undefined },
    );
    assert.match(envois[0].xml, /<ram:ID>552100554<\/ram:ID>|552100554/);
    const stockee = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.local_invoices')).find((f) => f.id === 'iv-3'));
    assert.equal(stockee.pa_sent_id, 4711);
    await rangee(page, 'F-2027-0003').locator('[data-pa-statut]', { hasText: 'Déposée' }).waitFor();
    await contexte.close();
  });
});

describe('e-invoicing screen', () => {
  const { pdp_connected_at: _c, pdp_client_id: _i, ...NOUVEAU } = PROFIL;
  const stock = (profil, plus = {}) => ({ ...STOCK, 'calvorin.profiles': JSON.stringify({ current: 'p-a', all: [profil] }), ...plus });
  const profilStocke = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.profiles')).all[0]);

  it('connects by authorisation, is told it is not reachable, enrols, and disconnects', async () => {
    const { page, contexte } = await ouvrir(stock(NOUVEAU), '#/facturation-electronique', 'facturation-electronique');
    await page.getByText(/^Il vous reste -?\d+ jours|La réception électronique est obligatoire depuis le 1er septembre 2026/).waitFor();
    await page.getByText('Obligatoire à partir du 1er septembre 2026. Une seule action à faire, elle prend deux minutes.').waitFor();
    await page.getByText('732829320', { exact: true }).waitFor();

    // A cancelled wait is a notice, not an error, and changes nothing.
    await page.getByRole('button', { name: 'Connecter ma facturation électronique' }).click();
    await page.getByRole('button', { name: 'En attente de votre autorisation…' }).waitFor();
    await page.getByRole('button', { name: 'Annuler' }).click();
    await notice(page, 'Connexion annulée. Vous pourrez la relancer quand vous voudrez.');
    assert.equal((await profilStocke(page)).pdp_connected_at, undefined);

    await page.evaluate(() => {
      window.__statut = { company: { name: 'Atelier Bois SAS' }, entries: [{ identifier: '0225:732829320_reply', status: 'ok', is_replyto: true }], can_receive: false };
    });
    await page.getByRole('button', { name: 'Connecter ma facturation électronique' }).click();
    await page.evaluate(() => window.__autoriser());
    await notice(page, 'Connecté — Atelier Bois SAS.');
    await notice(page, "Connexion établie, mais vous n'êtes pas encore joignable. Voir le détail.");
    await page.getByText("Connecté, mais vous n'êtes pas encore joignable").waitFor();
    await page.getByText("aucune adresse de réception n'existe dans l'annuaire").waitFor();
    const oauth = await page.evaluate(() => window.__appels.find((a) => a.cmd === 'pa_oauth_connect').args);
    assert.equal(oauth.siren, '732829320');
    assert.equal(oauth.profileId, 'p-a');

    await page.evaluate(() => {
      window.__statut = { company: {}, entries: [{ identifier: '0225:732829320', status: 'active' }], can_receive: true };
    });
    await page.getByRole('button', { name: "M'inscrire à l'annuaire maintenant" }).click();
    await notice(page, 'Vous êtes bien joignable pour recevoir vos factures.');
    await page.getByText('Vous êtes prêt pour la facturation électronique').waitFor();
    const appels = await page.evaluate(() => window.__appels.map((a) => a.cmd).filter((c) => c.startsWith('pa_') && c !== 'pa_invoice_events' && c !== 'pa_incoming_invoices' && c !== 'pa_company_me'));
    assert.deepEqual(appels, ['pa_oauth_connect', 'pa_oauth_cancel', 'pa_oauth_connect', 'pa_status', 'pa_enroll_company', 'pa_create_directory_entry', 'pa_status']);
    const p = await profilStocke(page);
    assert.equal(p.pdp_company_name, 'Atelier Bois SAS');
    assert.equal(p.pdp_can_receive, true);
    assert.equal(JSON.stringify(p).includes('token'), false);

    // The platform does not know the VAT regime yet: declared from the alert.
    const alerte = page.getByRole('alert');
    await alerte.getByText('Déclarer votre régime de TVA à la plateforme : franchise en base.').waitFor();
    await alerte.getByRole('button', { name: 'Confirmer' }).click();
    await notice(page, 'Régime de TVA déclaré à votre plateforme : franchise en base.');
    await alerte.waitFor({ state: 'detached' });
    const declaration = await page.evaluate(() => window.__appels.find((a) => a.cmd === 'pa_set_vat_regime').args);
    assert.deepEqual([declaration.vatRegime, declaration.hasVatOnDebits, declaration.profileId], ['vat_exemption', false, 'p-a']);

    await page.getByRole('button', { name: 'Déconnecter' }).click();
    await notice(page, 'Plateforme déconnectée. Vos factures restent intactes.');
    await page.getByText('Connectez-vous à SUPER PDP').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__appels.filter((a) => a.cmd === 'pa_disconnect').map((a) => a.args)), [{ profileId: 'p-a' }]);
    assert.equal((await profilStocke(page)).pdp_connected_at, undefined);
    await contexte.close();
  });

  it('the tracking card: a found payment waits for "Transmettre", history opens', async () => {
    const factures = JSON.parse(STOCK['calvorin.local_invoices']).map((f) =>
      f.id === 'iv-2' ? { ...f, status: 'paid', paid_at: '2027-10-01', items: [{ label: 'Conseil', qty: 1, unit_price: 500, total: 500, category: 'prestation' }] } : f,
    );
    const statuts = JSON.parse(STOCK['calvorin.pa_statuts']);
    statuts.factures['p-a:88'].evenements = [{ id: 1, code: 'fr:205', date: '2027-09-21T09:00:01Z' }];
    const { page, contexte } = await ouvrir(
      stock(PROFIL, { 'calvorin.local_invoices': JSON.stringify(factures), 'calvorin.pa_statuts': JSON.stringify(statuts) }),
      '#/facturation-electronique',
      'facturation-electronique',
    );
    const item = page.locator('[data-encaissement="F-2027-0002"]');
    await item.waitFor();
    assert.match(await item.textContent(), /Facture F-2027-0002 — 500,00 € encaissés le 1 oct\. 2027/);
    assert.match(await item.textContent(), /En attente de votre accord/);
    const ligne = page.locator('[data-suivi="F-2027-0002"]');
    await ligne.getByRole('button', { name: 'Historique' }).click();
    await ligne.locator('[data-historique]', { hasText: 'Approuvée (fr:205)' }).waitFor();
    await item.getByRole('button', { name: 'Transmettre', exact: true }).click();
    await notice(page, 'Encaissement de la facture F-2027-0002 transmis à votre plateforme.');
    await item.waitFor({ state: 'detached' });
    const marques = await page.evaluate(() => window.__appels.filter((a) => a.cmd === 'pa_mark_invoice_paid').map((a) => a.args));
    assert.equal(marques.length, 1);
    assert.deepEqual([marques[0].invoiceId, marques[0].date, marques[0].montants], [88, '2027-10-01', [{ taux: '0.00', montant: '500.00' }]]);
    await ligne.locator('[data-pa-statut="fr:212"]').waitFor();

    // The box was read silently on arrival: one notice, then the invoice becomes an expense.
    await notice(page, 'Nouvelle facture reçue : Papeterie Durand.');
    const recue = page.locator('[data-recue="FR-88"]');
    assert.match(await recue.textContent(), /60,00 €/);
    await recue.getByRole('button', { name: 'En dépense' }).click();
    await notice(page, 'Dépense créée depuis la facture FR-88. Classez-la dans Dépenses.');
    await recue.getByText('Dans vos dépenses').waitFor();
    const depense = await page.evaluate(() => JSON.parse(localStorage.getItem('calvorin.expenses'))[0]);
    assert.deepEqual([depense.vendor, depense.amount_ht, depense.amount_ttc, depense.pa_invoice_id], ['Papeterie Durand', 50, 60, '31']);

    // Invoices to send: companies first, the others explain why.
    assert.deepEqual(await page.locator('[data-a-envoyer]').evaluateAll((rs) => rs.map((r) => r.dataset.aEnvoyer)), ['F-2027-0003', 'F-2027-0004', 'F-2027-0001']);
    await page.locator('[data-a-envoyer="F-2027-0004"]').getByRole('button', { name: 'Pas de SIREN' }).waitFor();
    await page.locator('[data-a-envoyer="F-2027-0003"]').getByRole('button', { name: 'Envoyer' }).click();
    await page.waitForFunction(() => typeof window.__libererDepot === 'function');
    await page.evaluate(() => window.__libererDepot());
    await notice(page, 'Facture F-2027-0003 déposée sur le réseau (suivi n° 4711).');
    await page.locator('[data-a-envoyer="F-2027-0003"]').waitFor({ state: 'detached' });
    await page.locator('[data-suivi="F-2027-0003"]').waitFor();
    await contexte.close();
  });

  it('the e-reporting card: comparison, preview, a transmission whose second call fails; then the questions', async () => {
    const factures = JSON.parse(STOCK['calvorin.local_invoices']).map((f) => (f.id === 'iv-1' ? { ...f, status: 'paid', paid_at: '2027-10-01' } : f));
    factures.push(facture(5, { client: 'Nordwind GmbH' }));
    const clients = JSON.parse(STOCK['calvorin.local_clients']);
    clients.push({ id: 'c-3', profile_id: 'p-a', name: 'Nordwind GmbH', country: 'Allemagne', created_at: '2027-01-01' });
    const revenus = [
      { id: 'r-1', profile_id: 'p-a', activity_id: 'a', amount: 100, month: '2027-10', created_at: '2027-10-01' },
      { id: 'r-2', profile_id: 'p-a', activity_id: 'a', amount: 'abc', month: '2027-09', created_at: '2027-10-01' },
      { id: 'r-3', profile_id: 'p-a', activity_id: 'a', amount: 500, month: '2027-10', source_doc: 'F-2027-0001', created_at: '2027-10-01' },
    ];
    const { page, contexte } = await ouvrir(
      stock(PROFIL, {
        'calvorin.local_invoices': JSON.stringify(factures),
        'calvorin.local_clients': JSON.stringify(clients),
        'calvorin.local_revenue': JSON.stringify(revenus),
        'e2e.regime': 'vat_exemption',
      }),
      '#/facturation-electronique',
      'facturation-electronique',
    );
    const carte = page.locator('[data-ereporting]');
    await carte.waitFor();
    await page.getByText('E-reporting — ce qui sera transmis').waitFor();
    await carte.getByText(
      "Période bimestrielle (franchise en base) — dépôt entre le 25 et le 30 de novembre 2027. Obligatoire pour les micro-entreprises à partir du 1er septembre 2027 ; d'ici là, cet aperçu vous permet de vérifier vos données. Votre plateforme cumule et transmet elle-même selon ce calendrier.",
    ).waitFor();
    assert.equal(await page.locator('[data-periode-ereporting]').textContent(), 'septembre–octobre 2027');
    assert.match(await carte.locator('[data-hors-factures]').textContent(), /^Ventes du Hub revenus non incluses\. 2 entrée\(s\) saisie\(s\) dans le Hub revenus sur cette période \(100,00 €\), sans facture/);
    const transactions = carte.locator('[data-transactions]');
    assert.deepEqual(await transactions.locator('th').allTextContents(), ['Jour', 'Catégorie', 'Base HT', 'Factures']);
    assert.deepEqual(await transactions.locator('tbody td').allTextContents(), ['lun. 20 sept.', 'Prestations de services', '1\u202f000,00 €', 'F-2027-0004, F-2027-0001']);
    assert.deepEqual(await carte.locator('[data-paiements] tbody td').allTextContents(), ['ven. 1 oct.', '500,00 €', 'F-2027-0001']);
    await carte.getByText('F-2027-0005 ne peut pas être déclarée depuis Calvorin : Votre numéro de TVA intracommunautaire est requis', { exact: false }).waitFor();
    await carte.getByText('+ 2 facture(s) à des entreprises françaises : déclarées par la facture électronique elle-même, rien à ajouter ici.').waitFor();
    await carte.getByRole('button', { name: 'Comment chaque facture a été classée' }).click();
    await carte.locator('[data-classement]', { hasText: 'F-2027-0004 · Boulangerie Martin — Aucune fiche client à ce nom : traité comme un particulier — à vérifier.' }).waitFor();
    await carte.getByRole('button', { name: 'Masquer' }).click();

    // The period before: nothing to report; the arrow forward comes back to today's.
    const suivante = page.getByRole('button', { name: 'Période suivante' });
    assert.equal(await suivante.isDisabled(), true);
    await page.getByRole('button', { name: 'Période précédente' }).click();
    assert.equal(await page.locator('[data-periode-ereporting]').textContent(), 'juillet–août 2027');
    await carte.getByText("Rien à déclarer pour cette période d'après vos factures.").waitFor();
    await suivante.click();
    assert.equal(await suivante.isDisabled(), true);

    await carte.getByRole('button', { name: 'Aperçu officiel (XML)' }).click();
    await carte.getByText('Paiements — aperçu de la plateforme (rien à transmettre)').waitFor();
    await carte.getByText('Transactions — aperçu de la plateforme', { exact: true }).click();
    await carte.getByText('<Transactions periode="2027-09-01"/>').waitFor();

    await carte.getByRole('button', { name: 'Comparer avec la plateforme' }).click();
    await carte.getByText(/^· F-2027-0005 — non déclarable : Votre numéro de TVA/).waitFor();
    await carte.getByRole('button', { name: 'Transmettre 2 ligne(s)' }).click();
    const boite = carte.locator('[data-confirmation]');
    await boite.getByText('À transmettre — définitif, une ligne envoyée ne se retire pas :').waitFor();
    assert.deepEqual(await boite.locator('[data-ligne-ereporting]').allTextContents(), ['· 2027-09-20 · Prestations de services · 1000.00 € HT', '· 2027-10-01 · encaissé 500.00 €']);
    await boite.getByRole('button', { name: 'Confirmer la transmission' }).click();
    await notice(page, "SUPER PDP rencontre une panne temporaire de son côté. Réessayez dans quelques minutes : rien n'est perdu.");
    // The new comparison shows only what the platform still lacks.
    await carte.getByRole('button', { name: 'Transmettre 1 ligne(s)' }).click();
    assert.deepEqual(await boite.locator('[data-ligne-ereporting]').allTextContents(), ['· 2027-10-01 · encaissé 500.00 €']);
    await boite.getByRole('button', { name: 'Confirmer la transmission' }).click();
    await notice(page, "1 ligne(s) d'e-reporting confiée(s) à la plateforme, qui les transmettra selon votre calendrier.");
    await carte.getByRole('button', { name: /^Transmettre/ }).waitFor({ state: 'detached' });
    const envois = await page.evaluate(() => window.__appels.filter((a) => a.cmd === 'pa_ereporting_send').map((a) => [a.args.genre, a.args.lignes]));
    assert.deepEqual(envois.map(([g]) => g), ['b2c_transactions', 'b2c_payments', 'b2c_payments']);
    assert.deepEqual(envois[0][1], [
      { date: '2027-09-20', currency: 'EUR', category_code: 'TPS1', role_code: 'SE', tax_exclusive_amount: '1000.00', tax_total: '0.00', tax_subtotals: [{ tax_percent: '0.00', taxable_amount: '1000.00', tax_total: '0.00' }] },
    ]);
    assert.deepEqual(envois[2][1], [{ date: '2027-10-01', subtotals: [{ amount: '500.00', currency_code: 'EUR', tax_percent: '0.00', category_code: 'TPS1' }] }]);

    // Questions, sources and the note on other platforms.
    const faq = page.locator('[data-faq]');
    await page.getByText('Tout comprendre — questions fréquentes').waitFor();
    assert.equal(await faq.locator('details').count(), 12);
    assert.equal(await faq.locator('details[open]').count(), 0);
    await page.getByRole('button', { name: 'Tout déplier' }).click();
    assert.equal(await faq.locator('details[open]').count(), 12);
    assert.match(await faq.locator('details').nth(3).textContent(), /vous continuez comme aujourd'hui jusqu'au 1er septembre 2027\.$/);
    assert.equal(await faq.locator('details').nth(2).locator('i').textContent(), 'facturez');
    await page.getByRole('button', { name: 'Tout replier' }).click();
    assert.equal(await faq.locator('details[open]').count(), 0);
    assert.match(await faq.locator('[data-sources]').textContent(), /^Sources officielles : economie\.gouv\.fr · liste officielle des plateformes agréées\. Informations données à titre indicatif ; elles ne remplacent pas l'avis de votre expert-comptable\.$/);
    await faq.getByRole('link', { name: 'liste officielle des plateformes agréées' }).click();
    const ouverts = await page.evaluate(() => window.__appels.filter((a) => a.cmd === 'open_path').map((a) => a.args.path));
    assert.deepEqual(ouverts.map((a) => new URL(a).hostname), ['www.impots.gouv.fr']);
    assert.match(await page.locator('[data-autre-plateforme]').textContent(), /^Vous avez déjà une autre plateforme agréée \(via votre expert-comptable, votre banque, .*\) \? Gardez-la : exportez le Factur-X/);
    await contexte.close();
  });

  it('a long queue shows ten payments at a time; without a known VAT regime nothing can be transmitted', async () => {
    const deposees = Array.from({ length: 12 }, (_, i) =>
      facture(10 + i, { number: `F-2027-01${String(i).padStart(2, '0')}`, client: 'Cabinet Sud', status: 'paid', paid_at: '2027-09-25', pa_sent_id: 500 + i, pa_sent_at: '2027-09-21T09:00:00.000Z' }),
    );
    const { page, contexte } = await ouvrir(
      stock(PROFIL, { 'calvorin.local_invoices': JSON.stringify([...deposees, facture(1, { client: 'Cabinet Sud' })]), 'calvorin.pa_statuts': JSON.stringify({ factures: {}, curseurs: {}, releves: {}, file: [] }) }),
      '#/facturation-electronique',
      'facturation-electronique',
    );
    await page.locator('[data-encaissement]').first().waitFor();
    assert.equal(await page.locator('[data-encaissement]').count(), 10);
    await page.getByRole('button', { name: 'Afficher les 12 encaissements à déclarer' }).click();
    assert.equal(await page.locator('[data-encaissement]').count(), 12);
    await page.getByRole('button', { name: 'Afficher moins' }).first().click();
    assert.equal(await page.locator('[data-encaissement]').count(), 10);

    // The platform knows no regime: the lines are counted but cannot leave.
    await page.getByRole('alert').getByText('Déclarer votre régime de TVA à la plateforme : franchise en base.').waitFor();
    await page.getByRole('button', { name: 'Comparer avec la plateforme' }).click();
    const transmettre = page.getByRole('button', { name: 'Transmettre 1 ligne(s)' });
    await transmettre.waitFor();
    assert.equal(await transmettre.isDisabled(), true);
    assert.equal(await transmettre.getAttribute('title'), "Déclarez d'abord votre régime de TVA à la plateforme");
    await page.getByRole('button', { name: 'Aperçu officiel (XML)' }).click();
    await notice(page, "Déclarez d'abord votre régime de TVA à la plateforme : sans lui, elle ne peut pas produire d'aperçu.");
    assert.equal(await page.evaluate(() => window.__appels.filter((a) => a.cmd === 'pa_ereporting_preview').length), 0);
    await contexte.close();
  });
});
