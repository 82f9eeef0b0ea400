import { afterEach, describe, expect, it, vi } from 'vitest';
import { installerPont, StockageFactice } from '../../test/support';
import * as m from './mentions';

type Mentions = typeof import('./mentions');

let s: StockageFactice;

async function charger(donnees: Record<string, unknown> = {}): Promise<Mentions & typeof import('../../core/notices/toast')> {
  vi.resetModules();
  s = new StockageFactice();
  for (const [k, v] of Object.entries(donnees)) s.donnees.set(k, JSON.stringify(v));
  vi.stubGlobal('localStorage', s);
  installerPont();
  return { ...(await import('./mentions')), ...(await import('../../core/notices/toast')) };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const FRANCHISE = { id: 'p-1', regime: 'auto-entrepreneur' };
const REEL = { id: 'p-1', forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie' };
const SOCIETE = { id: 'p-1', forme_juridique: 'sasu', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie' };

describe('the franchise mention', () => {
  it('is the same text whatever the date', () => {
    expect(m.mentionFranchiseTva()).toBe('TVA non applicable, art. 293 B du CGI');
    expect(m.mentionFranchiseTva('2019-01-01')).toBe(m.mentionFranchiseTva('2030-12-31'));
  });

  it.each<[string, boolean]>([
    ['TVA non applicable, art. 293 B du CGI', true],
    ['art. 293B', true],
    ['article 293  b', true],
    ['293-B', false],
    ['art. 293', false],
    ['', false],
  ])('%j contains it: %s', (t, attendu) => {
    expect(m.contientMentionFranchise(t)).toBe(attendu);
  });

  it.each<[string, string]>([
    ['Acompte 30 %. TVA non applicable, article 293 B du code général des impôts. Merci', 'Acompte 30 %. Merci'],
    ['TVA non applicable, art. 293 B du CGI.', ''],
    ['Paiement à 30 jours.\nTVA non applicable art 293B CGI\nMerci', 'Paiement à 30 jours. Merci'],
    ["tva NON APPLICABLE selon l'article 293 B du CGI, puis TVA non applicable, l'art. 293 B du Code Général des Impôts. Fin", ', puis Fin'],
    ['Règlement à réception.   Délai : 30 jours.', 'Règlement à réception. Délai : 30 jours.'],
    ['TVA non applicable (franchise)', 'TVA non applicable (franchise)'],
  ])('removed from %j', (t, attendu) => {
    expect(m.retirerMentionFranchise(t)).toBe(attendu);
  });
});

describe('conditions and payment terms', () => {
  it.each<[string, object, string]>([
    ['franchise: three sentences', FRANCHISE, "TVA non applicable, art. 293 B du CGI. Règlement à réception de facture. Délai d'acceptation : 30 jours."],
    ['VAT charged: two', REEL, "Règlement à réception de facture. Délai d'acceptation : 30 jours."],
  ])('default conditions, %s', (_nom, profil, attendu) => {
    expect(m.conditionsParDefaut(profil)).toBe(attendu);
  });

  it.each<[string | undefined, string | undefined, string]>([
    ['virement', '2026-01-31', 'Paiement par virement au plus tard le 31/01/2026.'],
    [undefined, '2026-01-31', 'Paiement par virement au plus tard le 31/01/2026.'],
    ['', undefined, 'Paiement par virement à réception de la facture.'],
    ['cheque', undefined, 'Paiement par chèque à réception de la facture.'],
    ['espèces', '2026-12-05', 'Paiement en espèces au plus tard le 05/12/2026.'],
    ['cb', undefined, 'Paiement par carte bancaire à réception de la facture.'],
    ['lcr', '2027-02-28', 'Paiement par LCR au plus tard le 28/02/2027.'],
    ['prelevement', undefined, 'Paiement à réception de la facture.'],
    ['plateforme', '2026-03-15', 'Paiement au plus tard le 15/03/2026.'],
    ['autre', undefined, 'Paiement à réception de la facture.'],
  ])('mode %j, due %j', (mode, echeance, attendu) => {
    expect(m.mentionConditionsPaiement({ payment_method_default: mode }, echeance)).toBe(attendu);
  });
});

describe('sole-trader identity and missing mentions', () => {
  it.each<[string, string | undefined]>([
    ['Camille Martin', 'Camille Martin EI'],
    ['  Camille Martin  ', 'Camille Martin EI'],
    ['Camille Martin EI', 'Camille Martin EI'],
    ['Camille Martin ei', 'Camille Martin ei'],
    ['Camille Martin, Entrepreneur Individuel', 'Camille Martin, Entrepreneur Individuel'],
    ['Camille Martinei', 'Camille Martinei EI'],
    ['Eiffel', 'Eiffel EI'],
    ['', undefined],
    ['   ', undefined],
  ])('owner %j gives %j', (owner, attendu) => {
    expect(m.identiteEI({ owner })).toBe(attendu);
  });

  const COMPLET = { ...REEL, owner: 'Camille Martin', siren: '732829320', address: '1 rue de la Paix, Paris', tva_intracom: 'FR44732829320' };
  const EI = 'vos nom et prénom suivis de « EI » (Paramètres)';
  const SIREN = 'votre numéro SIREN (Paramètres)';
  const ADRESSE = 'votre adresse (Paramètres)';
  const TVA = 'votre n° de TVA intracommunautaire, obligatoire dès que vous facturez la TVA (Paramètres)';
  const CLIENT = "l'adresse du client";
  const BTP = 'votre assurance décennale (Paramètres → Facturation & légal)';
  const MEDIATEUR = 'votre médiateur de la consommation, à communiquer à un client particulier (Paramètres → Facturation & légal)';

  it.each<[string, object, object | undefined, string[]]>([
    ['nothing missing', COMPLET, undefined, []],
    ['empty profile charging VAT, in order', { ...REEL, address: '  ' }, undefined, [EI, SIREN, ADRESSE, TVA]],
    ['a SIRET stands for the SIREN', { ...COMPLET, siren: '', siret: '73282932000074' }, undefined, []],
    ['a company needs no EI identity', { ...SOCIETE, siren: '732829320', address: 'x', tva_intracom: 'FR44732829320' }, undefined, []],
    ['franchise needs no VAT number', { ...FRANCHISE, owner: 'A', siren: '732829320', address: 'x' }, undefined, []],
    ['the given regime decides', { ...FRANCHISE, owner: 'A', siren: '732829320', address: 'x' }, { tva: { collecte: true, tauxDefaut: 20 } }, [TVA]],
    ['client address given empty', COMPLET, { client_address: ' ' }, [CLIENT]],
    ['client address not given', COMPLET, { client_address: undefined }, []],
    ['building trade without insurer', { ...COMPLET, is_btp: true, assurance_nom: ' ' }, undefined, [BTP]],
    ['building trade insured', { ...COMPLET, is_btp: true, assurance_nom: 'Assureur' }, undefined, []],
    ['private client without mediator', COMPLET, { type_client: 'particulier' }, [MEDIATEUR]],
    ['private client with mediator', { ...COMPLET, mediateur_nom: 'Médiateur' }, { type_client: 'particulier' }, []],
    ['professional client needs no mediator', COMPLET, { type_client: 'pro' }, []],
    [
      'all seven',
      { ...REEL, is_btp: true },
      { client_address: '', type_client: 'particulier' },
      [EI, SIREN, ADRESSE, TVA, CLIENT, BTP, MEDIATEUR],
    ],
  ])('%s', (_nom, profil, options, attendu) => {
    expect(m.mentionsManquantes(profil, options)).toEqual(attendu);
  });

  it.each<[object, string | undefined]>([
    [{ is_btp: true }, 'Profil BTP : assurance décennale non renseignée — la mention légale manque sur vos devis et factures. Paramètres → Facturation & légal.'],
    [{ is_btp: true, assurance_nom: 'X' }, undefined],
    [{ is_btp: false }, undefined],
    [{}, undefined],
  ])('building-trade warning of %j', (profil, attendu) => {
    expect(m.alerteAssuranceBtp(profil)).toBe(attendu);
  });
});

describe('building-trade warning notice', () => {
  it('shows once per profile for 9 seconds while the application runs', async () => {
    vi.useFakeTimers();
    const m = await charger();
    const btp = { id: 'p-btp', is_btp: true };
    for (let i = 0; i < 3; i++) m.signalerAssuranceBtpManquante(btp);
    m.signalerAssuranceBtpManquante({ id: 'p-assure', is_btp: true, assurance_nom: 'X' });
    m.signalerAssuranceBtpManquante({ id: 'p-autre', is_btp: true });
    const notices = m.useToastStore.getState().items;
    expect(notices.map((n) => [n.tone, n.ttl])).toEqual([['warn', 9000], ['warn', 9000]]);
    expect(notices[0].message).toBe(m.alerteAssuranceBtp(btp));
    vi.advanceTimersByTime(9000);
    m.signalerAssuranceBtpManquante(btp);
    expect(m.useToastStore.getState().items).toEqual([]);
  });
});

describe('client type of a document', () => {
  const CLIENTS = [
    { id: 'c-1', profile_id: 'p-1', code: 'CL0001', name: 'Boulangerie Durand', client_type: 'particulier', tag: 'actif', created_at: '' },
    { id: 'c-2', profile_id: 'p-1', code: 'CL0002', name: 'Atelier Nord', type: 'pro', tag: 'actif', created_at: '' },
    { id: 'c-3', profile_id: 'p-1', code: 'CL0003', name: 'Société Sud', siret: '732 829 320 00074', tag: 'actif', created_at: '' },
    { id: 'c-4', profile_id: 'p-2', code: 'CL0001', name: 'Mme Petit', client_type: 'pro', tag: 'actif', created_at: '' },
    { id: 'c-5', profile_id: 'p-1', code: 'CL0004', name: 'Mme Petit', siren: '12345', tag: 'actif', created_at: '' },
  ];
  const DEVIS = [{ id: 'q-1', profile_id: 'p-1', number: 'DEV-2026-0001', client: 'X', subject: 's', items: [], total_ht: 0, status: 'accepted', issued_at: '2026-01-01', client_type: 'particulier' }];

  it.each<[string, object, string]>([
    ['its own type', { client_type: 'pro', quote_id: 'q-1' }, 'pro'],
    ['the type of its quote', { client_type: 'autre', quote_id: 'q-1', client_siren: '732829320' }, 'particulier'],
    ['a SIREN of nine digits with spaces', { client_siren: '732 829 320' }, 'pro'],
    ['a SIREN too short', { client_siren: '73282932' }, 'inconnu'],
    ['the client card, name trimmed and without case', { profile_id: 'p-1', client: '  boulangerie DURAND ' }, 'particulier'],
    ['an older card field', { profile_id: 'p-1', client: 'Atelier Nord' }, 'pro'],
    ['a card with a SIRET', { profile_id: 'p-1', client: 'Société Sud' }, 'pro'],
    ['the card of the document profile only', { profile_id: 'p-1', client: 'Mme Petit' }, 'inconnu'],
    ['any profile when the document has none', { client: 'Mme Petit' }, 'pro'],
    ['an unknown quote and client', { quote_id: 'q-9', client: 'Inconnu' }, 'inconnu'],
    ['nothing known', {}, 'inconnu'],
  ])('%s', async (_nom, document, attendu) => {
    const m = await charger({ 'calvorin.local_clients': CLIENTS, 'calvorin.local_quotes': DEVIS });
    expect(m.typeClientDocument(document)).toBe(attendu);
  });
});
