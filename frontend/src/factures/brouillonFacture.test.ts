import { describe, expect, it } from 'vitest';
import { demarrerStores, StockageQuiCede, dateFigeeEtGlobauxRendus } from '../test/support';
import { PROFIL_PAR_DEFAUT } from '../core/profiles/profil';
import type { ClientRecord, InvoiceRecord } from '../domaine/ventes/records';
import type { BrouillonFacture } from './brouillonFacture';

dateFigeeEtGlobauxRendus();

const FRANCHISE = { ...PROFIL_PAR_DEFAUT, id: 'p-a', name: 'Atelier A', regime: 'auto-entrepreneur' };
const TVA = {
  ...FRANCHISE, forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie',
  tva_intracom: 'FR44732829320',
};

const avoir = (ht: number, taux?: number) =>
  ({
    id: 'av-1', profile_id: 'p-a', number: 'AV-2026-0001', doc_type: 'avoir', status: 'issued', client: 'Studio', subject: 'Geste',
    issued_at: '2026-02-05', items: [{ label: 'Remise', qty: 1, unit_price: -ht, total: -ht, tva_rate: taux }], total_ht: -ht,
  }) as InvoiceRecord;
const emise = (issued_at: string) =>
  ({ id: 'iv-9', profile_id: 'p-a', number: 'F-2026-0009', status: 'issued', client: 'X', subject: 'S', issued_at, items: [], total_ht: 0 }) as InvoiceRecord;
const FICHE = { id: 'c-1', profile_id: 'p-a', name: 'Studio', code: 'CL0001', address: '2 rue Neuve', postal: '49000', city: 'Angers' } as ClientRecord;

async function charger(profil: object = FRANCHISE, stockage?: StockageQuiCede) {
  const d = await demarrerStores(
    {
      'calvorin.profiles': { current: 'p-a', all: [profil] },
      'calvorin.activities': [{ id: 'a-1', profile_id: 'p-a', name: 'Conseil', kind: 'service', color: '#000', archived: false }],
    },
    stockage,
  );
  const m = await import('./brouillonFacture');
  const base: BrouillonFacture = {
    ...m.brouillonFactureVide('2026-03-05'),
    client: 'Studio',
    items: [{ label: 'Pose', qty: 2, unit_price: 100, total: 200 }],
  };
  return { ...d, ...m, base, profil: d.stores.useProfilesStore.getState().current };
}

describe('checking an invoice draft', () => {
  it.each<[string, Partial<BrouillonFacture>, InvoiceRecord[], object, string | undefined]>([
    ['several faults: the missing client first', { client: ' ', clientSiren: '12', items: [] }, [], FRANCHISE, 'Indiquez le client.'],
    [
      'a priced line without label, counted over all lines',
      { clientSiren: '12', items: [{ label: 'Pose', qty: 1, unit_price: 10, total: 10 }, { label: ' ', qty: 1, unit_price: 5, total: 5 }] },
      [], FRANCHISE, 'Ligne 2 : indiquez sa description (elle a un prix mais pas de libellé).',
    ],
    [
      'a SIREN of neither 9 nor 14 digits, quoted as typed', { clientSiren: ' 123 45 ', items: [] }, [], FRANCHISE,
      'Le SIREN du client « 123 45 » doit compter 9 chiffres (ou 14 pour un SIRET). Laissez le champ vide pour un particulier.',
    ],
    ['a SIREN with spaces', { clientSiren: '552 100 554' }, [], FRANCHISE, undefined],
    ['a SIRET', { clientSiren: '73282932000074' }, [], FRANCHISE, undefined],
    ['no labelled line', { items: [{ label: '', qty: 1, unit_price: 0, total: 0 }] }, [], FRANCHISE, 'Ajoutez au moins une ligne.'],
    ['a negative price on an invoice', { items: [{ label: 'Pose', qty: 1, unit_price: -5, total: -5 }] }, [], FRANCHISE, 'Ligne 1 : le prix unitaire ne peut pas être négatif (-5 €).'],
    ['a due date before the issue date', { dueAt: '2026-03-01' }, [], FRANCHISE, "L'échéance ne peut pas précéder la date d'émission."],
    [
      'an issue date before the last invoice', {}, [emise('2026-03-08')], FRANCHISE,
      "La date d'émission (05/03/2026) précède celle de la dernière facture F-2026-0009 (08/03/2026). La numérotation doit suivre l'ordre chronologique : datez la facture du 08/03/2026 ou plus tard.",
    ],
    [
      'a profile charging VAT without its VAT number', {}, [], { ...TVA, tva_intracom: '' },
      "Votre profil collecte la TVA mais votre numéro de TVA intracommunautaire n'est pas renseigné : c'est une mention obligatoire de la facture. Ajoutez-le dans Paramètres → Configuration de l'entreprise.",
    ],
    // VAT franchise: HT and TTC are the same amount.
    [
      'franchise: a credit note above the invoice', { creditRef: 'AV-2026-0001' }, [avoir(250)], FRANCHISE,
      "L'avoir AV-2026-0001 (250,00 €) dépasse le total de la facture (200,00 €). Déduisez-le d'une facture plus élevée, ou remboursez-le au client.",
    ],
    ['franchise: a credit note equal to the invoice', { creditRef: 'AV-2026-0001' }, [avoir(200)], FRANCHISE, undefined],
    // 110 € TTC against 200 € HT at 20 %, 240 € TTC; then against 90 € HT, 108 € TTC.
    ['VAT: a credit note above the HT total but within the TTC', { creditRef: 'AV-2026-0001', items: [{ label: 'Pose', qty: 1, unit_price: 100, total: 100 }] }, [avoir(100, 10)], TVA, undefined],
    [
      'VAT: a credit note above the TTC', { creditRef: 'AV-2026-0001', items: [{ label: 'Pose', qty: 1, unit_price: 90, total: 90 }] }, [avoir(100, 10)], TVA,
      "L'avoir AV-2026-0001 (110,00 €) dépasse le total de la facture (108,00 €). Déduisez-le d'une facture plus élevée, ou remboursez-le au client.",
    ],
  ])('%s', async (_n, patch, docs, profil, attendu) => {
    const { verifierBrouillonFacture, estRefus, base, profil: p } = await charger(profil);
    const r = verifierBrouillonFacture({ ...base, ...patch }, { profil: p, docs, clients: [] });
    expect(estRefus(r) ? r.refus : undefined).toBe(attendu);
  });

  it('keeps the labelled lines with their unit trimmed, and takes the address and the credit note', async () => {
    const { verifierBrouillonFacture, estRefus, base, profil } = await charger(TVA);
    const r = verifierBrouillonFacture(
      {
        ...base,
        creditRef: 'AV-2026-0001',
        items: [{ label: 'Pose', qty: 1, unit_price: 100, total: 100, unit: ' h ' }, { label: '', qty: 1, unit_price: 0, total: 0, unit: '  ' }],
      },
      { profil, docs: [avoir(100, 10)], clients: [FICHE] },
    );
    if (estRefus(r)) throw new Error(r.refus);
    expect([r.lignes, r.total, r.montantAvoir, r.adresse, r.fiche?.id]).toEqual([
      [{ label: 'Pose', qty: 1, unit_price: 100, total: 100, unit: 'h' }], 100, 110, '2 rue Neuve, 49000 Angers', 'c-1',
    ]);
  });

  it('an open credit note of another client, or already deducted by another invoice, is not offered', async () => {
    const { avoirsADeduire } = await charger();
    const deduit = { ...emise('2026-03-01'), id: 'iv-2', credit_ref: 'AV-2026-0001' };
    expect(avoirsADeduire([avoir(50)], 'p-a', ' studio ').map((a) => a.id)).toEqual(['av-1']);
    expect(avoirsADeduire([avoir(50)], 'p-a', 'Autre')).toEqual([]);
    expect(avoirsADeduire([avoir(50), deduit], 'p-a', 'Studio')).toEqual([]);
    expect(avoirsADeduire([avoir(50), deduit], 'p-a', 'Studio', 'iv-2').map((a) => a.id)).toEqual(['av-1']);
  });
});

describe('typing an invoice draft', () => {
  it('a card name fills only the empty contact, address and SIREN; the SIRET stands in for a missing SIREN', async () => {
    const { avecClient, base } = await charger();
    const fiche = { ...FICHE, contact: 'Léa', siret: '73282932000074' };
    const r = avecClient({ ...base, contact: 'Marc' }, 'studio ', [fiche], 'p-a');
    expect([r.client, r.contact, r.adresse, r.clientSiren]).toEqual(['studio ', 'Marc', '2 rue Neuve, 49000 Angers', '73282932000074']);
    expect(avecClient(base, 'Studio', [{ ...fiche, profile_id: 'p-b' }], 'p-a').adresse).toBe('');
  });

  it('the due date follows the issue date until it is set by hand', async () => {
    const { avecDateEmission, base } = await charger();
    expect(avecDateEmission(base, '2026-03-20').dueAt).toBe('2026-04-19');
    expect(avecDateEmission({ ...base, dueTouched: true, dueAt: '2026-05-01' }, '2026-03-20').dueAt).toBe('2026-05-01');
  });

  it.each([
    ['552 100 554', { siren: '552100554' }],
    ['732 829 320 00074', { siret: '73282932000074', siren: '732829320' }],
    ['1234', undefined],
  ])('the identifier %s given to a card', async (saisi, attendu) => {
    const { identifiantsDeFiche } = await charger();
    expect(identifiantsDeFiche(saisi)).toEqual(attendu);
  });
});

describe('saving a new invoice', () => {
  it('a payment refused by the storage after the invoice was created leaves it issued and says so', async () => {
    const stockage = new StockageQuiCede('calvorin.local_revenue', 1);
    const { enregistrerFacture, base, profil, stores } = await charger(FRANCHISE, stockage);
    const { useToastStore } = await import('../core/notices/toast');
    const ok = await enregistrerFacture({
      brouillon: { ...base, adresse: '1 rue A' },
      profil,
      docs: [],
      clients: [],
      demander: async () => true,
      paiement: { date: '2026-03-09', mode: 'virement', activityId: 'a-1' },
    });
    expect(ok).toBe(true);
    const [f] = stores.useInvoicesStore.getState().items;
    expect([f.number, f.status, f.paid_at]).toEqual(['F-2026-0001', 'issued', undefined]);
    const messages = useToastStore.getState().items.map((n) => [n.tone, n.message]);
    expect(messages.filter(([, m]) => m.startsWith("Facture F-2026-0001 créée, mais le paiement n'a pas été enregistré : ")).map(([t]) => t)).toEqual(['error']);
    expect(messages.at(-1)).toEqual(['ok', 'Facture F-2026-0001 créée.']);
  });

  it('an existing card without identifier receives the typed SIREN, and the invoice its code', async () => {
    const { enregistrerFacture, base, profil, stores } = await charger();
    const fiche = stores.useClientsStore.getState().add({ name: 'Studio', address: '2 rue Neuve' });
    const sans = stores.useClientsStore.getState().add({ name: 'Autre', siret: '73282932000074' });
    const ok = await enregistrerFacture({
      brouillon: { ...base, client: ' studio ', clientSiren: '552 100 554' },
      profil,
      docs: [],
      clients: stores.useClientsStore.getState().items,
      demander: async () => false,
    });
    expect(ok).toBe(true);
    const carte = stores.useClientsStore.getState().byId(fiche.id);
    expect([carte?.siren, carte?.siret]).toEqual(['552100554', undefined]);
    const [f] = stores.useInvoicesStore.getState().items;
    expect([f.client_code, f.client_address, f.client_siren, f.status]).toEqual([fiche.code, '2 rue Neuve', '552 100 554', 'issued']);
    // A card that already has an identifier keeps it.
    await enregistrerFacture({
      brouillon: { ...base, client: 'Autre', clientSiren: '552100554', adresse: 'x', issuedAt: '2026-03-06' },
      profil,
      docs: stores.useInvoicesStore.getState().items,
      clients: stores.useClientsStore.getState().items,
      demander: async () => false,
    });
    expect(stores.useClientsStore.getState().byId(sans.id)?.siren).toBeUndefined();
  });

  it('a "no" to the zero total question creates nothing and uses no number', async () => {
    const { enregistrerFacture, base, profil, stores, lu } = await charger();
    const questions: string[] = [];
    const ok = await enregistrerFacture({
      brouillon: { ...base, items: [{ label: 'Offert', qty: 1, unit_price: 0, total: 0 }] },
      profil,
      docs: [],
      clients: [],
      demander: async (q) => {
        questions.push(q);
        return false;
      },
    });
    expect([ok, questions, stores.useInvoicesStore.getState().items.length, lu('calvorin.invoice_counters')]).toEqual([
      false, ["Le total de cette facture est de 0 €. L'émettre quand même ?"], 0, null,
    ]);
  });
});
