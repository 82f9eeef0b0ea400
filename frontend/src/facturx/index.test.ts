// The builder's refusals and the document it writes for the cases that decide
// its shape (kinds, categories, groups, payment means, addresses, references).
import { describe, expect, it } from 'vitest';
import { generateFacturXXml, type AcheteurFacturX, type OptionsFacturX } from './index';
import { montantsFacture, regimeTvaDocument, totauxDocument } from '../domaine/ventes/montants';
import { ACHETEURS, PROFIL_FRANCHISE, PROFIL_TVA } from './corpus.fixtures';
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { ProfileRecord } from '../core/profiles/profil';

const FACTURE: InvoiceRecord = {
  id: 'iv-test',
  profile_id: 'p-tva',
  number: 'F-2026-0007',
  status: 'issued',
  client: 'Bureau',
  subject: 'Conseil',
  items: [{ label: 'Conseil', qty: 2, unit_price: 250, total: 500, tva_rate: 20, category: 'prestation' }],
  total_ht: 500,
  issued_at: '2025-03-07',
  tva_emission: { collecte: true, taux_defaut: 20 },
};
const FRANCHISE = { collecte: false, taux_defaut: 0, mention: 'TVA non applicable, art. 293 B du CGI' };

const generer = (
  f: Partial<InvoiceRecord> = {},
  p: Partial<ProfileRecord> = {},
  a: Partial<AcheteurFacturX> = {},
  o?: OptionsFacturX,
) => generateFacturXXml({ ...FACTURE, ...f } as InvoiceRecord, { ...PROFIL_TVA, ...p } as ProfileRecord, { ...ACHETEURS.siren, ...a }, o);

/** Text of every element with that name, in order. */
const textes = (xml: string, nom: string): string[] =>
  Array.from(xml.matchAll(new RegExp(`<${nom}(?: [^>]*)?>([^<]*)</${nom}>`, 'g')), (m) => m[1]);
const bloc = (xml: string, nom: string): string => new RegExp(`<${nom}>[\\s\\S]*?</${nom}>`).exec(xml)?.[0] ?? '';

describe('refusals', () => {
  const DEBUT = 'Impossible de générer le Factur-X : ';
  it.each<[string, () => string, string]>([
    ['1 no line', () => generer({ items: [] }), "cette facture ne comporte aucune ligne. La norme EN 16931 (règle BR-16) exige au moins une ligne de facturation. Ajoutez une ligne, puis relancez l'export."],
    ['1 no line on a credit note', () => generer({ doc_type: 'avoir', items: [], rectifies: 'F-1' }, {}, {}, { dateReference: '2025-01-01' }), 'cette avoir ne comporte aucune ligne.'],
    ['line without label', () => generer({ items: [FACTURE.items[0], { label: '  ', qty: 1, unit_price: 5 }] }), "la ligne 2 de cette facture n'a pas de désignation. La norme EN 16931 (règle BR-25) exige le nom de chaque article ou service facturé. Un document émis ne peut plus changer : établissez un avoir, puis une nouvelle facture dont chaque ligne a une désignation."],
    ['seller without name', () => generer({}, { name: ' ' }), "le nom de votre entreprise n'est pas renseigné. La norme EN 16931 (règle BR-06) exige le nom du vendeur. Renseignez-le dans Paramètres → Configuration de l'entreprise, puis relancez l'export."],
    ['2 blank buyer name', () => generer({}, {}, { name: ' \t ' }), "le nom du client est vide. La norme EN 16931 (règle BR-18) exige le nom de l'acheteur. Complétez la fiche client, puis relancez l'export."],
    ['3 seller identifier of 10 digits', () => generer({}, { siren: ' 123 456 7890 ' }), 'le SIRET/SIREN « 123 456 7890 » ne contient pas 9 chiffres (SIREN) ni 14 (SIRET). Corrigez-le dans Paramètres → Configuration de l\'entreprise.'],
    ['4 seller identifier missing', () => generer({}, { siren: '', siret: '  ' }), "votre SIRET n'est pas renseigné. Il sert d'identification légale ET d'adresse de réception dans l'annuaire officiel. Renseignez-le dans Paramètres → Configuration de l'entreprise."],
    ['5 French buyer with a wrong identifier', () => generer({}, {}, { name: ' Bureau ', siren: '12 345' }), "le SIRET/SIREN du client « Bureau » (« 12 345 ») ne contient pas 9 chiffres (SIREN) ni 14 (SIRET). Une adresse de routage erronée enverrait la facture chez quelqu'un d'autre — ou nulle part. Ouvrez la fiche client et retapez le SIRET sans espaces ni points, puis relancez l'export."],
    ['6 French buyer without SIREN', () => generer({}, {}, { siren: '', country: 'Bretagne' }), "le client « Bureau Véritas & Co » n'a pas de SIREN. La règle BR-FR-12 exige l'adresse de facturation électronique de l'acheteur (son SIREN). S'il s'agit d'une entreprise, renseignez son SIREN dans sa fiche client ; s'il s'agit d'un particulier, le Factur-X ne s'applique pas : envoyez-lui le PDF classique de la facture."],
    ['7 VAT without a VAT number', () => generer({ items: [{ label: 'X', qty: 1, unit_price: 10, tva_rate: 0 }] }, { tva_intracom: ' ' }), "cette facture comporte de la TVA, mais votre numéro de TVA intracommunautaire n'est pas renseigné. La norme l'exige (règle BR-S-02) et il doit de toute façon figurer sur vos factures dès que vous facturez la TVA. Renseignez-le dans Paramètres → Configuration de l'entreprise (il vous est attribué par votre service des impôts)."],
    ['7 export without a VAT number', () => generer({}, { tva_intracom: '' }, ACHETEURS.suisse), 'cette facture comporte de la TVA, mais votre numéro de TVA intracommunautaire'],
    ['8 transfer without IBAN', () => generer({ payment_method: 'virement' }, { iban: ' ' }), "le paiement est prévu par virement, mais votre IBAN n'est pas renseigné. La norme l'exige (règle CII-SR-470) et, sans lui, votre client ne saurait pas où payer. Renseignez-le dans Paramètres → Configuration de l'entreprise, ou choisissez un autre moyen de paiement pour cette facture."],
    ['8 direct debit without IBAN', () => generer({ payment_method: 'prelevement' }, { iban: '' }), "le paiement est prévu par virement, mais votre IBAN n'est pas renseigné."],
    ['8 platform without IBAN', () => generer({ payment_method: 'plateforme' }, { iban: '' }), "le paiement est prévu par virement, mais votre IBAN n'est pas renseigné."],
    ['8 other mode without IBAN', () => generer({ payment_method: 'autre' }, { iban: '' }), "le paiement est prévu par virement, mais votre IBAN n'est pas renseigné."],
    ['8 default mode of the profile', () => generer({}, { iban: '', payment_method_default: '' }), "le paiement est prévu par virement, mais votre IBAN n'est pas renseigné."],
    ['no VAT, no VAT number, no SIRET', () => generer({ tva_emission: FRANCHISE }, { ...PROFIL_FRANCHISE, siren: '901234560', siret: '', tva_intracom: '' }), "votre SIRET n'est pas enregistré et vous n'avez pas de numéro de TVA intracommunautaire. La norme exige l'un des deux sur une facture sans TVA (règle BR-E-02). Renseignez votre SIRET (14 chiffres) ou votre numéro de TVA dans Paramètres → Configuration de l'entreprise."],
    ['credit note without the invoice it corrects', () => generer({ doc_type: 'avoir' }), "cet avoir n'indique pas la facture qu'il corrige. Les règles françaises de la facturation électronique (règle BR-FR-CO-05) exigent le numéro et la date de cette facture. Établissez l'avoir depuis la facture d'origine, puis relancez l'export."],
    ['credit note whose invoice is not found', () => generer({ doc_type: 'avoir', rectifies: 'F-2025-0099' }), "la facture « F-2025-0099 » que corrige cet avoir est introuvable dans ce profil, et sa date avec elle. Les règles françaises de la facturation électronique (règle BR-FR-CO-05) exigent le numéro et la date de la facture corrigée. Vérifiez que cette facture existe dans le profil, puis relancez l'export."],
    ['number with a dot', () => generer({ number: 'F.2026-0007' }), "le numéro de cette facture « F.2026-0007 » contient le caractère « . », que les règles françaises de la facturation électronique interdisent dans un numéro (règle BR-FR-02 : lettres, chiffres et + - _ / seulement). Un numéro émis ne peut plus changer : établissez un avoir, puis une nouvelle facture avec un préfixe sans ce caractère (Paramètres → Facturation & légal)."],
    ['number with a space', () => generer({ number: 'F 2026-1' }), 'le numéro de cette facture « F 2026-1 » contient le caractère espace, que'],
    ['number too long', () => generer({ number: 'F-' + '1'.repeat(34) }), `le numéro de cette facture « F-${'1'.repeat(34)} » dépasse 35 caractères, la longueur que les règles françaises de la facturation électronique admettent (règle BR-FR-01). Un numéro émis ne peut plus changer : établissez un avoir, puis une nouvelle facture avec un préfixe plus court (Paramètres → Facturation & légal).`],
    ['corrected invoice number with a dot', () => generer({ doc_type: 'avoir', rectifies: 'F.1' }, {}, {}, { dateReference: '2025-01-01' }), 'le numéro de la facture corrigée « F.1 » contient le caractère « . »'],
  ])('%s', (_cas, appel, message) => {
    expect(appel).toThrow(DEBUT + message);
  });

  it('checks in order: the first failing check speaks', () => {
    expect(() => generer({ items: [] }, { siren: '', iban: '' }, { name: '' })).toThrow('aucune ligne');
    expect(() => generer({}, { siren: '', siret: '', iban: '' }, { siren: '' })).toThrow("votre SIRET n'est pas renseigné");
  });
});

describe('document', () => {
  it('writes a credit note with type 381, positive amounts, no prepaid amount and the corrected invoice with its date', () => {
    const xml = generer(
      { doc_type: 'avoir', number: 'AV-2026-0001', rectifies: 'F-2026-0007', items: [{ label: 'Conseil', qty: 2, unit_price: -250, total: -500, tva_rate: 20 }] },
      {},
      {},
      { dateReference: '2026-01-15' },
    );
    expect(textes(xml, 'ram:TypeCode')[0]).toBe('381');
    expect(textes(xml, 'ram:ChargeAmount')).toEqual(['250.00']);
    expect(textes(xml, 'ram:LineTotalAmount')).toEqual(['500.00', '500.00']);
    expect(textes(xml, 'ram:GrandTotalAmount')).toEqual(['600.00']);
    expect(xml).not.toContain('TotalPrepaidAmount');
    expect(bloc(xml, 'ram:InvoiceReferencedDocument')).toContain('<ram:IssuerAssignedID>F-2026-0007</ram:IssuerAssignedID>');
    expect(textes(xml, 'qdt:DateTimeString')).toEqual(['20260115']);
  });

  it('references a deducted credit note and counts it, with the deposits, as prepaid', () => {
    const xml = generer({ credit_ref: 'AV-2026-0002', credit_applied: 120, acompte_deposit: 100, acompte_deposit_ttc: 120 }, {}, {}, { dateReference: '2026-02-01' });
    expect(textes(xml, 'ram:IssuerAssignedID')).toEqual(['AV-2026-0002']);
    expect(textes(xml, 'ram:TotalPrepaidAmount')).toEqual(['240.00']);
    expect(textes(xml, 'ram:DuePayableAmount')).toEqual(['360.00']);
    expect(textes(xml, 'ram:ID')[0]).toBe('S4');
  });

  it('caps the prepaid amount at the grand total', () => {
    const xml = generer({ credit_ref: 'AV-1', credit_applied: 900 }, {}, {}, { dateReference: '2026-02-01' });
    expect(textes(xml, 'ram:TotalPrepaidAmount')).toEqual(['600.00']);
    expect(textes(xml, 'ram:DuePayableAmount')).toEqual(['0.00']);
  });

  it.each([
    ['deposit invoice of services', { is_acompte: true, acompte_deposit: 100 }, 'S1'],
    ['final invoice after deposits', { acompte_deposit: 100 }, 'S4'],
    ['goods', { items: [{ label: 'Lampe', qty: 1, unit_price: 10, category: 'marchandise' }] }, 'B1'],
    ['mixed', { items: [{ label: 'Lampe', qty: 1, unit_price: 10, category: 'marchandise' }, { label: 'Pose', qty: 1, unit_price: 10, category: 'main-oeuvre' }] }, 'M1'],
    ['stored nature wins', { nature_op: 'biens', acompte_deposit: 1 }, 'B4'],
  ])('business process of a %s is %s', (_cas, f, code) => {
    expect(textes(generer(f as Partial<InvoiceRecord>), 'ram:ID')[0]).toBe(code);
  });

  it('groups 20 %, 10 %, 20 % in two groups, 20 % first, and a 0 % line apart as "Z" without reason', () => {
    const xml = generer({
      items: [
        { label: 'A', qty: 1, unit_price: 100, tva_rate: 20 },
        { label: 'B', qty: 1, unit_price: 50, tva_rate: 10 },
        { label: 'C', qty: 1, unit_price: 10, tva_rate: 20 },
        { label: 'D', qty: 1, unit_price: 7, tva_rate: 0 },
      ],
    });
    const entete = bloc(xml, 'ram:ApplicableHeaderTradeSettlement');
    expect(textes(entete, 'ram:BasisAmount')).toEqual(['110.00', '50.00', '7.00']);
    expect(textes(entete, 'ram:CalculatedAmount')).toEqual(['22.00', '5.00', '0.00']);
    expect(textes(entete, 'ram:CategoryCode')).toEqual(['S', 'S', 'Z']);
    expect(entete).not.toContain('ExemptionReason');
  });

  it('rounds the VAT once per group: three lines of 33.33 at 20 %', () => {
    const xml = generer({ items: [1, 2, 3].map(() => ({ label: 'L', qty: 1, unit_price: 33.33, total: 33.33, tva_rate: 20 })) });
    expect(textes(xml, 'ram:TaxBasisTotalAmount')).toEqual(['99.99']);
    expect(textes(xml, 'ram:TaxTotalAmount')).toEqual(['20.00']);
    expect(textes(xml, 'ram:GrandTotalAmount')).toEqual(['119.99']);
  });

  it('writes a seller outside VAT as "E" at 0.00 with the reason, registered by its SIRET under FC', () => {
    const xml = generateFacturXXml({ ...FACTURE, tva_emission: FRANCHISE }, PROFIL_FRANCHISE, ACHETEURS.siren);
    expect(textes(xml, 'ram:CategoryCode')).toEqual(['E', 'E']);
    expect(textes(xml, 'ram:RateApplicablePercent')).toEqual(['0.00', '0.00']);
    expect(textes(xml, 'ram:ExemptionReason')).toEqual(['TVA non applicable, article 293 B du CGI']);
    expect(xml).toContain(`<ram:ID schemeID="FC">${PROFIL_FRANCHISE.siret}</ram:ID>`);
    expect(textes(xml, 'ram:TaxTotalAmount')).toEqual(['0.00']);
  });

  it.each([
    ['Suisse', 'CH', 'G', '0.00', false],
    ['Belgique', 'BE', 'S', '20.00', false],
    ['', 'FR', 'S', '20.00', true],
  ])('a buyer in %j gets %s, category %s at %s', (pays, code, categorie, taux, siren) => {
    const xml = generer({}, {}, { country: pays, siren: siren ? ACHETEURS.siren.siren : '' });
    expect(textes(bloc(xml, 'ram:BuyerTradeParty'), 'ram:CountryID')).toEqual([code]);
    expect(textes(xml, 'ram:CategoryCode')).toEqual([categorie, categorie]);
    expect(textes(xml, 'ram:RateApplicablePercent')[0]).toBe(taux);
    expect(bloc(xml, 'ram:BuyerTradeParty').includes('schemeID="0002"')).toBe(siren);
    if (categorie === 'G') expect(textes(xml, 'ram:ExemptionReason')).toEqual(["Exportation hors de l'Union européenne — exonération (article 262 I du CGI)"]);
  });

  it('reduces a buyer SIRET written with spaces to its SIREN, in the legal organisation and the electronic address', () => {
    const xml = generer({}, {}, { siren: '443 061 841 00047' });
    const acheteur = bloc(xml, 'ram:BuyerTradeParty');
    expect(acheteur).toContain('<ram:ID schemeID="0002">443061841</ram:ID>');
    expect(acheteur).toContain('<ram:URIID schemeID="0225">443061841</ram:URIID>');
  });

  it.each([
    ['cheque', '20', 'Chèque', false],
    ['espèces', '10', 'Espèces', false],
    ['cb', '48', 'Carte bancaire', false],
    ['lcr', '70', 'Lettre de change relevé', true],
    ['virement', '30', 'Virement bancaire', true],
    ['prelevement', '30', 'Virement bancaire', true],
    ['plateforme', '30', 'Virement bancaire', true],
    ['autre', '30', 'Virement bancaire', true],
  ])('mode %s: code %s, %s, account written: %s', (mode, code, texte, compte) => {
    const moyens = bloc(generer({ payment_method: mode }), 'ram:SpecifiedTradeSettlementPaymentMeans');
    expect(textes(moyens, 'ram:TypeCode')).toEqual([code]);
    expect(textes(moyens, 'ram:Information')).toEqual([texte]);
    expect(textes(moyens, 'ram:IBANID')).toEqual(compte ? ['FR7630006000011234567890189'] : []);
    expect(textes(moyens, 'ram:BICID')).toEqual(compte ? ['AGRIFRPP'] : []);
    expect(textes(moyens, 'ram:AccountName')).toEqual(compte ? ['Atelier Lumen'] : []);
  });

  it.each([
    ['12 rue des Lilas\n75011 Paris', ['75011'], '12 rue des Lilas', ['Paris']],
    ['Bât. A, 12 rue des Lilas ,  75011  Paris Cedex', ['75011'], 'Bât. A, 12 rue des Lilas', ['Paris Cedex']],
    ['Entrepôt B\nquai 3', [], 'Entrepôt B, quai 3', []],
    ['12 rue des Lilas', [], '12 rue des Lilas', []],
  ])('delivery address %j', (adresse, codePostal, ligne, ville) => {
    const livraison = bloc(generer({ delivery_address: adresse }), 'ram:ShipToTradeParty');
    expect(textes(livraison, 'ram:PostcodeCode')).toEqual(codePostal);
    expect(textes(livraison, 'ram:LineOne')).toEqual([ligne]);
    expect(textes(livraison, 'ram:CityName')).toEqual(ville);
  });

  it('leaves the delivery party out without a delivery address, and dates the delivery by the service date', () => {
    const xml = generer({ delivery_address: '  ', service_date: '2025-03-02' });
    expect(xml).not.toContain('ShipToTradeParty');
    expect(textes(bloc(xml, 'ram:ActualDeliverySupplyChainEvent'), 'udt:DateTimeString')).toEqual(['20250302']);
  });

  it('writes the notes in French number format, with the fallbacks', () => {
    const notes = (p: Partial<ProfileRecord>) => textes(generer({}, p), 'ram:Content');
    expect(notes({ penalty_rate: 10.5, recovery_fee: 1250, discount_rate: 2 })).toEqual([
      'Pénalités de retard : 10,5 % par an en cas de retard de paiement.',
      'Indemnité forfaitaire pour frais de recouvrement en cas de retard : 1\u202f250 €.',
      'Escompte pour paiement anticipé : 2 %.',
    ]);
    expect(notes({ penalty_rate: 0, recovery_fee: undefined, discount_rate: 0 })).toEqual([
      'Pénalités de retard : taux de la Banque centrale européenne majoré de 10 points (taux supplétif, article L441-10 du Code de commerce).',
      'Indemnité forfaitaire pour frais de recouvrement en cas de retard : 40 €.',
      'Escompte pour paiement anticipé : néant.',
    ]);
    expect(notes({ recovery_fee: 0 })[1]).toBe('Indemnité forfaitaire pour frais de recouvrement en cas de retard : 0 €.');
  });

  it.each([
    [{}, 'Paiement par virement bancaire à réception de facture.', []],
    [{ due_at: '2025-04-06', payment_method: 'cheque' }, 'Paiement par chèque au plus tard le 06/04/2025.', ['20250406']],
    [{ conditions: '  À 30 jours.  ', due_at: '2025-04-06' }, 'À 30 jours.', ['20250406']],
    [{ due_at: '2025-03-07' }, 'Paiement par virement bancaire au plus tard le 07/03/2025.', ['20250307']],
    [{ due_at: '2025-03-06' }, 'Paiement par virement bancaire au plus tard le 06/03/2025.', []],
  ])('payment terms of %j', (f, description, echeance) => {
    const termes = bloc(generer(f as Partial<InvoiceRecord>), 'ram:SpecifiedTradePaymentTerms');
    expect(textes(termes, 'ram:Description')).toEqual([description]);
    expect(textes(termes, 'udt:DateTimeString')).toEqual(echeance);
  });

  it('dates the document: 7 March 2025 without dashes, an empty date today', () => {
    expect(textes(bloc(generer(), 'ram:IssueDateTime'), 'udt:DateTimeString')).toEqual(['20250307']);
    const d = new Date();
    const aujourdhui = `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
    expect(textes(bloc(generer({ issued_at: '' }), 'ram:IssueDateTime'), 'udt:DateTimeString')).toEqual([aujourdhui]);
  });

  it('escapes labels and units each line from the table', () => {
    const xml = generer({
      items: [
        { label: 'R&D <test>', qty: 1.5, unit_price: 10, unit: 'Heures' },
        { label: 'Carrelage', qty: 2.123456, unit_price: 10, unit: 'm²' },
        { label: 'Cartons', qty: -1, unit_price: 10, unit: 'carton' },
      ],
    });
    expect(textes(xml, 'ram:Name')).toContain('R&amp;D &lt;test&gt;');
    expect(Array.from(xml.matchAll(/<ram:BilledQuantity unitCode="([^"]+)">([^<]*)</g), (m) => `${m[1]} ${m[2]}`)).toEqual([
      'HUR 1.5',
      'MTK 2.1235',
      'C62 -1',
    ]);
  });

  it('writes the seller: SIREN as legal id and directory address, VAT number as tax registration', () => {
    const vendeur = bloc(generer(), 'ram:SellerTradeParty');
    expect(vendeur).toContain(`<ram:ID schemeID="0002">${PROFIL_TVA.siren}</ram:ID>`);
    expect(vendeur).toContain(`<ram:URIID schemeID="0225">${PROFIL_TVA.siren}</ram:URIID>`);
    expect(vendeur).toContain(`<ram:ID schemeID="VA">${PROFIL_TVA.tva_intracom}</ram:ID>`);
    expect(vendeur).not.toContain('schemeID="FC"');
  });

  it('starts with the XML declaration and keeps one element per line', () => {
    const xml = generer();
    expect(xml.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<rsm:CrossIndustryInvoice ')).toBe(true);
    expect(xml).toContain('\n  <rsm:ExchangedDocumentContext>\n    <ram:BusinessProcessSpecifiedDocumentContextParameter>\n      <ram:ID>S1</ram:ID>');
  });
});

describe('the same total as the invoice list and the printed page', () => {
  const l = (unit_price: number, tva_rate: number, extra: object = {}) => ({ label: 'L', qty: 1, unit_price, tva_rate, ...extra });
  it.each<[string, Partial<InvoiceRecord>]>([
    ['10.05 at 10 % and 0.25 at 2.1 %', { items: [l(10.05, 10), l(0.25, 2.1)] }],
    ['three half cents at three rates', { items: [l(0.05, 10), l(0.1, 5.5), l(0.25, 2.1)] }],
    ['a stored total against its product', { items: [{ label: 'L', qty: 3, unit_price: 33.33, total: 100, tva_rate: 5.5 }, l(0.125, 20)] }],
    ['a credit note', { doc_type: 'avoir', rectifies: 'F-2026-0001', items: [l(-10.05, 10), l(-0.25, 2.1)] }],
  ])('%s', (_nom, f) => {
    const facture = { ...FACTURE, ...f } as InvoiceRecord;
    const xml = generer(f, {}, {}, { dateReference: '2026-01-15' });
    const m = montantsFacture(facture, PROFIL_TVA as ProfileRecord);
    const t = totauxDocument(facture.items, regimeTvaDocument(PROFIL_TVA as ProfileRecord, facture));
    const bloc_ = (n: string) => Number(textes(xml, n)[0]);
    expect([bloc_('ram:TaxBasisTotalAmount'), bloc_('ram:TaxTotalAmount'), bloc_('ram:GrandTotalAmount')]).toEqual([Math.abs(m.ht), Math.abs(m.tva), Math.abs(m.ttc)]);
    expect([t.ht, t.tva, t.ttc]).toEqual([m.ht, m.tva, m.ttc]);
  });
});
