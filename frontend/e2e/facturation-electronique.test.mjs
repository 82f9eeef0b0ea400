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
      if (cmd === 'pa_company_me') return Promise.resolve({ name: 'Atelier Bois SAS', raw: { vat_regime: ' ' } });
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
});
