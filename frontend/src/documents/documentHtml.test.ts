// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { InvoiceRecord, LineRecord, QuoteRecord } from '../domaine/ventes/records';
import type { ProfileRecord } from '../core/profiles/profil';
import * as documentHtml from './documentHtml';
import { useClientsStore, useInvoicesStore, useQuotesStore } from '../domaine/ventes/stores';

// The fonts carried by the page are checked on their own; here they would only slow the parser.
vi.mock('virtual:polices-document', () => ({ default: '@font-face{}' }));

type Profil = Partial<ProfileRecord>;

/** The module, with the invoicing collections holding the given records. */
async function charger(donnees: Record<string, unknown[]> = {}) {
  useQuotesStore.setState({ items: (donnees['calvorin.local_quotes'] ?? []) as never[] });
  useInvoicesStore.setState({ items: (donnees['calvorin.local_invoices'] ?? []) as never[] });
  useClientsStore.setState({ items: (donnees['calvorin.local_clients'] ?? []) as never[] });
  return documentHtml;
}

beforeEach(() => {
  vi.stubGlobal('console', { ...console, warn: () => {} });
});

const lire = (html: string) => new DOMParser().parseFromString(html, 'text/html');
// Narrow and ordinary no-break spaces of the French format read as spaces.
const net = (t: string | null | undefined) => String(t ?? '').replace(/[\u202f\u00a0]/g, ' ').replace(/\s+/g, ' ').trim();
/** Text of an element, its text pieces separated as a reader sees them. */
function texteDe(doc: Document, selecteur: string): string {
  const el = doc.querySelector(selecteur);
  if (!el) return '';
  const pieces: string[] = [];
  const parcours = doc.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  while (parcours.nextNode()) pieces.push(parcours.currentNode.textContent ?? '');
  return net(pieces.join(' '));
}
const totaux = (doc: Document) =>
  Array.from(doc.querySelectorAll('.totals .ligne')).map((l) => Array.from(l.children).map((c) => net(c.textContent)));
const avis = (doc: Document) => Array.from(doc.querySelectorAll('.legal-notice')).map((n) => net(n.querySelector('.titre')?.textContent));

const MICRO_EI: Profil = {
  id: 'p-micro',
  name: 'Marie Dupont',
  owner: 'Marie Dupont',
  forme_juridique: 'ei',
  regime_fiscal: 'micro',
  categorie_fiscale: 'bnc',
  regime_tva: 'franchise',
  siren: '123456789',
  siret: '12345678900012',
  address: '3 rue des Lilas\n69001 Lyon',
  iban: 'FR76 3000 6000 0112 3456 7890 189',
  bic: 'AGRIFRPP',
  bank: 'Banque du Rhône',
  payment_method_default: 'virement',
  penalty_rate: 10,
  discount_rate: 0,
};

const SARL: Profil = {
  id: 'p-sarl',
  name: 'Atelier Nord & Co',
  owner: 'Paul Martin',
  forme_juridique: 'sarl',
  regime_fiscal: 'is',
  categorie_fiscale: 'bic_services',
  regime_tva: 'reel_simplifie',
  legal_capital: 1000,
  siren: '987654321',
  siret: '98765432100021',
  ape: '4332A',
  rcs_ville: 'Lille',
  tva_intracom: 'FR12987654321',
  tva_rate_default: 20,
  penalty_rate: 0,
  discount_rate: 1.5,
};

const ligne = (label: string, qty: number, unit_price: number, extra: Partial<LineRecord> = {}): LineRecord => ({ label, qty, unit_price, ...extra });

function facture(extra: Partial<InvoiceRecord> = {}): Partial<InvoiceRecord> {
  return {
    id: 'iv-1',
    profile_id: 'p-micro',
    number: 'F-2026-0012',
    status: 'issued',
    client: 'Boulangerie Petit',
    client_type: 'pro',
    subject: 'Site vitrine',
    items: [ligne('Maquettes', 2, 450), ligne('Intégration', 1, 300.5)],
    issued_at: '2026-10-07',
    due_at: '2026-11-06',
    ...extra,
  };
}

describe('printed invoice of a franchise sole trader', () => {
  it('carries the title contract, the franchise mention and its totals', async () => {
    const { generateInvoiceHtml } = await charger();
    const html = generateInvoiceHtml(facture(), MICRO_EI);
    const doc = lire(html);
    expect(html.startsWith('<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>')).toBe(true);
    expect(doc.title).toBe('FACTURE F-2026-0012 — Marie Dupont');
    expect(doc.querySelector('meta[name="viewport"]')?.getAttribute('content')).toBe('width=device-width, initial-scale=1');
    expect(doc.querySelectorAll('style')).toHaveLength(1);
    expect(texteDe(doc, '.issuer-lines')).toContain('TVA non applicable, art. 293 B du CGI');
    expect(totaux(doc)).toEqual([
      ['Total HT', '1 200,50 €'],
      ['TVA', 'Non applicable (art. 293 B CGI)'],
      ['Net à payer', '1 200,50 €'],
    ]);
    // Thousands are grouped with the no-break space the page's fonts carry.
    expect(html).toContain('1\u00a0200,50 €');
    expect(html).not.toContain('\u202f');
    expect(texteDe(doc, '.dates')).toBe('Émis le Échéance 7 octobre 2026 6 novembre 2026');
    expect(texteDe(doc, '.nature')).toBe("Nature de l'opération : Prestation de services.");
    expect(texteDe(doc, '.footer')).toBe('Marie Dupont EI · SIREN 123456789 Calvorin · Marie Dupont · 7 octobre 2026');
    expect(doc.querySelector('.bon-pour-accord')).toBeNull();
  });

});

describe('header of the issuer', () => {
  it.each<[string, Profil, string, string[]]>([
    ['sole trader whose name is the owner', { owner: 'Marie Dupont', name: 'Marie  Dupónt' }, 'Marie Dupont EI', []],
    ['sole trader with a trade name', { owner: 'Marie Dupont', name: 'Studio Lumière' }, 'Studio Lumière', ['Marie Dupont EI']],
    ['sole trader without an owner', { owner: '', name: 'Studio Lumière' }, 'Studio Lumière — EI', []],
  ])('%s', async (_cas, champs, titre, gras) => {
    const { generateInvoiceHtml } = await charger();
    const doc = lire(generateInvoiceHtml(facture(), { ...MICRO_EI, ...champs }));
    expect(texteDe(doc, '.issuer-name')).toBe(titre);
    expect(Array.from(doc.querySelectorAll('.issuer-lines b')).map((b) => net(b.textContent))).toEqual(gras);
    const identite = champs.owner === '' ? 'Entrepreneur individuel (EI) · SIRET 12345678900012' : 'SIRET 12345678900012';
    expect(texteDe(doc, '.issuer-lines')).toContain(identite);
  });

  it.each<[string, Profil, string]>([
    ['company with capital and register', {}, 'SARL au capital de 1 000 € · SIRET 98765432100021 · APE 4332A · RCS Lille 987654321'],
    ['trades register', { registre_type: 'rne' }, 'RM Lille 987654321'],
    ['no register town, no register part', { rcs_ville: '' }, 'SARL au capital de 1 000 € · SIRET 98765432100021 · APE 4332A'],
    ['SIREN when there is no SIRET', { siret: '', legal_capital: null }, 'SARL · SIREN 987654321 · APE 4332A'],
  ])('identity line: %s', async (_cas, champs, attendu) => {
    const { generateInvoiceHtml } = await charger();
    const lignes = net(lire(generateInvoiceHtml(facture({ profile_id: 'p-sarl' }), { ...SARL, ...champs })).querySelector('.issuer-lines')?.textContent);
    expect(lignes).toContain(attendu);
    if (champs.rcs_ville === '') expect(lignes).not.toMatch(/RCS|RM /);
  });

  it.each<[unknown, string]>([
    [200, '80px'],
    [5, '20px'],
    [undefined, '36px'],
    ['52', '52px'],
  ])('a logo size of %j prints %s', async (taille, cote) => {
    const { generateInvoiceHtml } = await charger();
    const doc = lire(generateInvoiceHtml(facture(), { ...MICRO_EI, logo_url: 'data:image/png;base64,AAAA', logo_size: taille }));
    const logo = doc.querySelector('img.logo') as HTMLImageElement;
    expect(logo.getAttribute('alt')).toBe('logo');
    expect([logo.style.width, logo.style.height]).toEqual([cote, cote]);
  });
});

describe('VAT invoice of a company', () => {
  it('prints one VAT row per rate in order of appearance, the TTC and the net', async () => {
    const { generateInvoiceHtml } = await charger();
    const doc = lire(
      generateInvoiceHtml(
        facture({
          profile_id: 'p-sarl',
          items: [ligne('Pose', 1, 100, { tva_rate: 5.5, category: 'main-oeuvre' }), ligne('Carrelage', 3, 33.335, { category: 'marchandise', unit: 'm²' }), ligne('Dépose', 1, 10, { tva_rate: 5.5, category: 'main-oeuvre' })],
          tva_emission: { collecte: true, taux_defaut: 20 },
        }),
        SARL,
      ),
    );
    expect(totaux(doc)).toEqual([
      ['Total HT', '210,01 €'],
      ['TVA 5,5 %', '6,05 €'],
      ['TVA 20 %', '20,00 €'],
      ['Total TTC', '236,06 €'],
      ['Net à payer', '236,06 €'],
    ]);
    expect(texteDe(doc, '.issuer-lines')).toContain('TVA intracommunautaire : FR12987654321');
    expect(texteDe(doc, '.categories')).toBe("Détail par catégorie Main d'œuvre 110,00 € Marchandise / fournitures 100,01 €");
    expect(texteDe(doc, '.nature')).toBe("Nature de l'opération : Opération mixte (biens et services).");
    expect(texteDe(doc, '.footer .legal')).toBe('SARL au capital de 1 000 € · SIREN 987654321');
    // Rows: quantity with its unit, unit price and the line total as money.
    const rang = Array.from(doc.querySelectorAll('.items tbody tr')[1].querySelectorAll('td')).map((c) =>
      net(Array.from(c.childNodes, (n) => n.textContent).join(' ')),
    );
    expect(rang).toEqual(['Carrelage Marchandise / fournitures', '3 m²', '33,34 €', '100,01 €']);
  });

  it('an invoice issued under the franchise keeps printing it after the profile charges VAT', async () => {
    const { generateInvoiceHtml } = await charger();
    const doc = lire(generateInvoiceHtml(facture({ tva_emission: { collecte: false, taux_defaut: 0, mention: 'TVA non applicable, art. 293 B du CGI' } }), SARL));
    expect(totaux(doc)[1]).toEqual(['TVA', 'Non applicable (art. 293 B CGI)']);
  });

  it('prints the debit option only when VAT is collected', async () => {
    const { generateInvoiceHtml } = await charger();
    const avecTva = lire(generateInvoiceHtml(facture(), { ...SARL, tva_option_debits: true }));
    const franchise = lire(generateInvoiceHtml(facture(), { ...MICRO_EI, tva_option_debits: true }));
    expect(texteDe(avecTva, '.nature')).toBe("Nature de l'opération : Prestation de services. Option pour le paiement de la taxe d'après les débits.");
    expect(texteDe(franchise, '.nature')).toBe("Nature de l'opération : Prestation de services.");
  });
});

describe('deposit and balance invoices', () => {
  const devis: Partial<QuoteRecord> = { id: 'q-1', profile_id: 'p-sarl', number: 'DEV-2026-0003', total_ht: 1000 };
  const acompte = (numero: string, ht: number, statut = 'paid'): Partial<InvoiceRecord> => ({
    id: 'iv-' + numero, profile_id: 'p-sarl', quote_id: 'q-1', is_acompte: true, number: numero, status: statut,
    client: 'Boulangerie Petit', items: [ligne('Acompte', 1, ht)], total_ht: ht, issued_at: '2026-09-01',
  });
  const stock = {
    'calvorin.local_quotes': [devis],
    'calvorin.local_invoices': [acompte('F-2026-0007', 100), acompte('F-2026-0008', 200), acompte('F-2026-0009', 900, 'draft')],
  };

  it('a deposit invoice does not print its service date', async () => {
    const { generateInvoiceHtml } = await charger(stock);
    const doc = lire(generateInvoiceHtml({ ...acompte('F-2026-0007', 100), service_date: '2026-09-15' }, SARL));
    expect(texteDe(doc, '.dates')).not.toContain('Prestation réalisée le');
    const finale = lire(generateInvoiceHtml(facture({ profile_id: 'p-sarl', service_date: '2026-09-15' }), SARL));
    expect(texteDe(finale, '.dates')).toContain('Prestation réalisée le 15 septembre 2026');
  });

  it.each<[string, Partial<InvoiceRecord>, string[][]]>([
    ['two deposits deducted with their TTC and numbers', {}, [['Acomptes versés TTC (factures F-2026-0007, F-2026-0008)', '−360,00 €'], ['Net à payer', '840,00 €']]],
    ['a credit note deducted too', { credit_applied: 50, credit_ref: 'AV-2026-0001' }, [['Acomptes versés TTC (factures F-2026-0007, F-2026-0008)', '−360,00 €'], ['Avoir AV-2026-0001', '−50,00 €'], ['Net à payer', '790,00 €']]],
    ['a net that never goes below zero', { credit_applied: 5000 }, [['Acomptes versés TTC (factures F-2026-0007, F-2026-0008)', '−360,00 €'], ['Avoir', '−5 000,00 €'], ['Net à payer', '0,00 €']]],
  ])('balance: %s', async (_cas, extra, fin) => {
    const { generateInvoiceHtml } = await charger(stock);
    const solde = facture({ id: 'iv-solde', profile_id: 'p-sarl', quote_id: 'q-1', items: [ligne('Chantier', 1, 1000)], acompte_deposit: 300, ...extra });
    expect(totaux(lire(generateInvoiceHtml(solde, SARL))).slice(3)).toEqual(fin);
  });

  it('one deposit of a franchise invoice is named once, without TTC', async () => {
    const { generateInvoiceHtml } = await charger();
    const solde = facture({ items: [ligne('Chantier', 1, 1000)], acompte_deposit: 300, acompte_refs: ['F-2026-0002'] });
    expect(totaux(lire(generateInvoiceHtml(solde, MICRO_EI))).slice(2)).toEqual([['Acompte versé (facture F-2026-0002)', '−300,00 €'], ['Net à payer', '700,00 €']]);
  });
});

describe('credit note', () => {
  it('prints every amount positive and no deposit', async () => {
    const { generateInvoiceHtml } = await charger();
    const avoir = facture({
      profile_id: 'p-sarl', doc_type: 'avoir', number: 'AV-2026-0001', rectifies: 'F-2026-0012',
      items: [ligne('Remise commerciale', 2, -50, { total: -100 }), ligne('Frais', 1, -20.5)],
      acompte_deposit: 300, acompte_refs: ['F-2026-0002'], total_ht: -120.5,
    });
    const doc = lire(generateInvoiceHtml(avoir, SARL));
    expect(doc.title).toBe('AVOIR AV-2026-0001 — Atelier Nord & Co');
    expect(texteDe(doc, '.doc-kind')).toBe('AVOIR');
    expect(totaux(doc)).toEqual([['Total HT', '120,50 €'], ['TVA 20 %', '24,10 €'], ['Total TTC', '144,60 €'], ["Montant de l'avoir", '144,60 €']]);
    const montants = Array.from(doc.querySelectorAll('.items td.num')).map((c) => net(c.textContent));
    expect(montants).toEqual(['2', '50,00 €', '100,00 €', '1', '20,50 €', '20,50 €']);
    expect(net(doc.body.textContent)).not.toMatch(/[−-]\s?[\d ]+,\d\d €/);
  });
});

describe('legal notices by client', () => {
  it.each<[string, Partial<InvoiceRecord>, Profil, string[]]>([
    ['professional client', { client_type: 'pro' }, {}, ['Conditions de paiement entre professionnels']],
    ['unknown client without a mediator', { client_type: undefined }, {}, ['Clients professionnels']],
    ['unknown client with a mediator', { client_type: undefined }, { mediateur_nom: 'CM2C' }, ['Clients professionnels', 'Clients consommateurs']],
    ['consumer buying a service, no mediator', { client_type: 'particulier' }, {}, []],
    ['consumer buying goods, no mediator', { client_type: 'particulier', items: [ligne('Lampe', 1, 80, { category: 'marchandise' })] }, {}, ['Information du consommateur']],
    ['client SIREN of nine digits makes a professional', { client_type: undefined, client_siren: '123 456 789' }, {}, ['Conditions de paiement entre professionnels']],
    ['insured building trade', { client_type: 'pro' }, { is_btp: true, assurance_nom: 'MAAF Pro', assurance_contrat: 'D-77' }, ['Conditions de paiement entre professionnels', 'Assurance professionnelle']],
  ])('%s', async (_cas, extra, champs, attendus) => {
    const { generateInvoiceHtml } = await charger();
    expect(avis(lire(generateInvoiceHtml(facture(extra), { ...MICRO_EI, ...champs })))).toEqual(attendus);
  });

  it('writes the texts of each notice', async () => {
    const { generateInvoiceHtml } = await charger();
    const pro = lire(generateInvoiceHtml(facture(), { ...SARL, penalty_rate: 12.5 }));
    expect(net(pro.querySelector('.legal-notice')?.lastElementChild?.textContent)).toBe(
      "Pénalités de retard exigibles dès le jour suivant la date d'échéance, au taux annuel de 12,5 % — Escompte pour paiement anticipé : 1,5 % — " +
        'Indemnité forfaitaire pour frais de recouvrement en cas de retard de paiement : 40 € (art. L441-10 et D441-5 du Code de commerce).',
    );
    const sansTaux = lire(generateInvoiceHtml(facture(), { ...SARL, penalty_rate: 0, discount_rate: 0 }));
    expect(net(sansTaux.querySelector('.legal-notice')?.textContent)).toContain(
      'au taux de refinancement de la Banque centrale européenne majoré de 10 points — Escompte pour paiement anticipé : néant — ',
    );
    const particulier = lire(
      generateInvoiceHtml(facture({ client_type: 'particulier', nature_op: 'mixte' }), { ...MICRO_EI, mediateur_nom: 'Médiateur <CM2C>', mediateur_url: ' https://cm2c.net ' }),
    );
    expect(net(particulier.querySelector('.legal-notice')?.lastElementChild?.textContent)).toBe(
      'En cas de litige non résolu avec nous, le client consommateur peut recourir gratuitement au médiateur de la consommation : Médiateur <CM2C> (https://cm2c.net) — art. L612-1 du Code de la consommation. ' +
        'Les biens vendus bénéficient de la garantie légale de conformité de 2 ans (art. L217-3 et suivants du Code de la consommation) et de la garantie des vices cachés (art. 1641 et suivants du Code civil).',
    );
    expect(particulier.querySelector('.legal-notice b')?.textContent).toBe('Médiateur <CM2C>');
    const btp = lire(generateInvoiceHtml(facture(), { ...MICRO_EI, is_btp: true, assurance_nom: 'MAAF', assurance_couverture: '' }));
    expect(net(btp.querySelectorAll('.legal-notice')[1]?.lastElementChild?.textContent)).toBe(
      'Assurance décennale souscrite auprès de MAAF — couverture : France métropolitaine.',
    );
  });
});

describe('quote', () => {
  it('drops the franchise mention of a profile that now charges VAT, and prints the agreement box', async () => {
    const { generateQuoteHtml, generateInvoiceHtml } = await charger();
    const conditions = 'Acompte 30 %. TVA non applicable, art. 293 B du CGI. Merci';
    const devis: Partial<QuoteRecord> = {
      profile_id: 'p-sarl', number: 'DEV-2026-0007', client: 'Boulangerie Petit', subject: 'Rénovation', items: [ligne('Pose', 1, 100)],
      conditions, issued_at: '2026-03-05', valid_until: '2026-04-04', client_type: 'pro',
    };
    const doc = lire(generateQuoteHtml(devis, SARL));
    expect(doc.title).toBe('DEVIS DEV-2026-0007 — Atelier Nord & Co');
    expect(texteDe(doc, '.carte')).toBe('Conditions Acompte 30 %. Merci');
    expect(texteDe(doc, '.dates')).toBe("Émis le Valable jusqu'au 5 mars 2026 4 avril 2026");
    expect(totaux(doc).at(-1)).toEqual(['Total à régler', '120,00 €']);
    expect(texteDe(doc, '.bon-pour-accord')).toBe('Cachet et signature précédés de la mention « BON POUR ACCORD » Date : ____________');
    expect(lire(generateQuoteHtml({ ...devis, conditions: 'TVA non applicable, art. 293 B du CGI.' }, SARL)).querySelector('.carte')).toBeNull();
    const memeFacture = lire(generateInvoiceHtml(facture({ profile_id: 'p-sarl', conditions }), SARL));
    expect(texteDe(memeFacture, '.carte')).toBe('Conditions ' + conditions);
  });
});

describe('layout rules', () => {
  it.each<[string, Partial<LineRecord>[], string[], string]>([
    ['no reference, no unit', [ligne('a', 1, 1)], ['Description', 'Qté', 'P.U. HT', 'Total HT'], '50px'],
    ['one reference adds its column', [ligne('a', 1, 1, { ref: 'AR0001' }), ligne('b', 1, 1)], ['Réf.', 'Description', 'Qté', 'P.U. HT', 'Total HT'], '50px'],
    ['one unit widens the quantity', [ligne('a', 1, 1, { unit: ' h ' }), ligne('b', 1, 1, { unit: '  ' })], ['Description', 'Qté', 'P.U. HT', 'Total HT'], '72px'],
  ])('table: %s', async (_cas, items, colonnes, largeurQte) => {
    const { generateInvoiceHtml } = await charger();
    const doc = lire(generateInvoiceHtml(facture({ items: items as LineRecord[] }), MICRO_EI));
    expect(Array.from(doc.querySelectorAll('.items th')).map((t) => t.textContent)).toEqual(colonnes);
    const cols = Array.from(doc.querySelectorAll('.items col')).map((c) => (c as HTMLElement).style.width);
    expect(cols[colonnes.indexOf('Qté')]).toBe(largeurQte);
  });

  it.each<[string, string, boolean]>([
    ['13 typed lines', Array(13).fill('ligne').join('\n'), true],
    ['12 short lines', Array(12).fill('ligne').join('\n'), false],
    ['901 characters', 'x'.repeat(901), true],
    ['900 characters', 'x'.repeat(900), false],
  ])('a label of %s may break across sheets: %s', async (_cas, label, longue) => {
    const { generateInvoiceHtml } = await charger();
    const doc = lire(generateInvoiceHtml(facture({ items: [ligne(label, 1, 1)] }), MICRO_EI));
    expect(doc.querySelector('.items tbody tr')?.classList.contains('longue')).toBe(longue);
  });

  it('one category over all lines gives no breakdown', async () => {
    const { generateInvoiceHtml } = await charger();
    const items = [ligne('a', 1, 1, { category: 'prestation' }), ligne('b', 1, 1, { category: 'prestation' }), ligne('c', 1, 1)];
    expect(lire(generateInvoiceHtml(facture({ items }), MICRO_EI)).querySelector('.categories')).toBeNull();
  });

  it.each<[string, Partial<InvoiceRecord>, Profil, string | null]>([
    ['neither conditions nor IBAN', {}, { iban: '' }, null],
    ['an IBAN only', {}, {}, 'bottom-seul'],
    ['conditions only', { conditions: 'À réception.' }, { iban: '' }, 'bottom-seul'],
    ['both', { conditions: 'À réception.' }, {}, 'bottom'],
  ])('conditions and payment: %s', async (_cas, extra, champs, classe) => {
    const { generateInvoiceHtml } = await charger();
    const doc = lire(generateInvoiceHtml(facture(extra), { ...MICRO_EI, ...champs }));
    const bloc = doc.querySelector('.bottom, .bottom-seul');
    expect(bloc?.className ?? null).toBe(classe);
    if (classe === 'bottom') expect(bloc?.querySelectorAll('.carte')).toHaveLength(2);
  });

  it('the payment card names the holder, the bank and the reference', async () => {
    const { generateInvoiceHtml } = await charger();
    const doc = lire(generateInvoiceHtml(facture({ payment_method: 'cheque' }), MICRO_EI));
    expect(texteDe(doc, '.carte')).toBe(
      'Règlement par Chèque Bénéficiaire Marie Dupont EI IBAN FR76 3000 6000 0112 3456 7890 189 BIC AGRIFRPP Banque du Rhône Référence à indiquer : F-2026-0012',
    );
  });
});

describe('escaping', () => {
  it('record texts print literally and cannot break the page or its style sheet', async () => {
    const { generateInvoiceHtml } = await charger();
    const numero = 'F-1"</style><script>x()</script>';
    const html = generateInvoiceHtml(
      facture({
        number: numero,
        client: '<b>X',
        subject: "L'offre <i>spéciale</i>",
        items: [ligne('<img src=x onerror=alert(1)>', 1, 10)],
        client_address: '1 rue "A"\n<Ville>',
      }),
      { ...MICRO_EI, name: 'Dupont & Fils', watermark_url: 'data:image/svg+xml,<svg>")}body{color:red}' },
    );
    const doc = lire(html);
    expect(html).toContain('<title>FACTURE F-1&quot;&lt;/style&gt;&lt;script&gt;x()&lt;/script&gt; — Dupont &amp; Fils</title>');
    expect(doc.title).toBe(`FACTURE ${numero} — Dupont & Fils`);
    expect(doc.querySelectorAll('script, img:not(.logo), i')).toHaveLength(0);
    expect(texteDe(doc, '.client-name')).toBe('<b>X');
    expect(doc.querySelector('.client-name b')).toBeNull();
    expect(texteDe(doc, '.subject')).toBe("L'offre <i>spéciale</i>");
    expect(doc.querySelector('.to .pre')?.textContent).toBe('1 rue "A"\n<Ville>');
    const style = doc.querySelectorAll('style');
    expect(style).toHaveLength(1);
    const css = style[0].textContent ?? '';
    expect(css).toContain('@bottom-center{content:"FACTURE F-1\\"\\3c /style>\\3c script>x()\\3c /script> — page " counter(page) " / " counter(pages);');
    expect(css).toContain('background-image:url("data:image/svg+xml,\\3c svg>\\"\\)}body{color:red}");');
    expect(doc.querySelector('.page')?.querySelectorAll('.footer')).toHaveLength(1);
  });

  it.each<[string, string]>([
    ['a\\b"c', '"a\\\\b\\"c"'],
    ['</style>', '"\\3c /style>"'],
    ['deux\nlignes', '"deux\\a lignes"'],
  ])('CSS string of %j', async (valeur, attendu) => {
    const { chaineCss } = await charger();
    expect(chaineCss(valeur)).toBe(attendu);
  });

  it('a parenthesis is escaped only inside an address', async () => {
    const { chaineCss } = await charger();
    expect([chaineCss('a)b'), chaineCss('a)b', true)]).toEqual(['"a)b"', '"a\\)b"']);
  });
});

describe('legal footer line', () => {
  it.each<[string, Profil, string | undefined]>([
    ['sole trader', { forme_juridique: 'ei', owner: 'Marie Dupont', siren: '123456789' }, 'Marie Dupont EI · SIREN 123456789'],
    ['sole trader without owner or SIREN', { forme_juridique: 'ei', owner: '' }, 'Entrepreneur individuel (EI)'],
    ['company with capital', { forme_juridique: 'sasu', legal_capital: 1500.5, siren: '987654321' }, 'SASU au capital de 1 500,5 € · SIREN 987654321'],
    ['company without capital', { forme_juridique: 'eurl' }, 'EURL'],
    ['another form with SIREN', { forme_juridique: 'sci', siren: '111222333' }, 'SIREN 111222333'],
    ['another form without SIREN', { forme_juridique: 'autre' }, undefined],
  ])('%s', async (_cas, profil, attendu) => {
    const { mentionPiedDePage } = await charger();
    const complet = { regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', ...profil };
    expect(mentionPiedDePage(complet)?.replace(/\u00a0/g, ' ')).toBe(attendu);
  });

  it.each<[string, string]>([
    ['123456789', '123 456 789'],
    ['123 456 789 00012', '123 456 789'],
    ['BE 0123.456.789', 'BE 0123.456.789'],
    ['  12345  ', '12345'],
  ])('client SIREN %j prints %j', async (saisi, imprime) => {
    const { sirenClient } = await charger();
    expect(sirenClient(saisi)).toBe(imprime);
  });

  it('the client card of the same name gives the SIREN of an invoice without one', async () => {
    const { generateInvoiceHtml } = await charger({
      'calvorin.local_clients': [
        { id: 'c-1', profile_id: 'p-autre', code: 'CL0001', name: 'Boulangerie Petit', siren: '999999999', tag: 'actif', created_at: '' },
        { id: 'c-2', profile_id: 'p-micro', code: 'CL0002', name: ' boulangerie petit ', siret: '55566677700011', tag: 'actif', created_at: '' },
      ],
    });
    const doc = lire(generateInvoiceHtml(facture({ client_type: undefined }), MICRO_EI));
    expect(texteDe(doc, '.to')).toContain('SIREN 555 666 777');
    expect(avis(doc)).toEqual(['Conditions de paiement entre professionnels']);
  });
});
