import { describe, expect, it } from 'vitest';
import { demarrerStores, StockageFactice, StockageQuiCede, dateFigeeEtGlobauxRendus } from '../../test/support';
import { PROFIL_PAR_DEFAUT } from '../../core/profiles/profil';
import type { InvoiceRecord, LineRecord, QuoteRecord } from './records';

const profils = {
  current: 'p-a',
  all: [
    { ...PROFIL_PAR_DEFAUT, id: 'p-a', name: 'Atelier A', regime: 'auto-entrepreneur' },
    { ...PROFIL_PAR_DEFAUT, id: 'p-b', name: 'B' },
  ],
};

const activite = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id, profile_id: 'p-a', name, kind: 'service', color: '#000', archived: false, ...extra,
});
const SERVICES = activite('a-serv', 'Conseil');
const VENTES = activite('a-vente', 'Boutique', { tax_activity_override: 'bic-vente' });
const AUTRE = activite('a-autre', 'Formation');

const biens: LineRecord = { label: 'Pièces', qty: 6, unit_price: 100, total: 600, category: 'marchandise' };
const prestation: LineRecord = { label: 'Pose', qty: 4, unit_price: 100, total: 400, category: 'prestation' };

const facture = (id: string, extra: Partial<InvoiceRecord> = {}) =>
  ({
    id, profile_id: 'p-a', number: 'F-2026-0001', status: 'issued', client: 'Studio', subject: 'Chantier',
    issued_at: '2026-03-01', due_at: '2026-03-31', items: [biens, prestation], total_ht: 1000, ...extra,
  }) as InvoiceRecord;

const avoir = (id: string, extra: Partial<InvoiceRecord> = {}) =>
  facture(id, { doc_type: 'avoir', number: 'AV-2026-0001', rectifies: 'F-2026-0001', items: [{ ...prestation, unit_price: -50, total: -200 }], total_ht: -200, ...extra });

const devis = (extra: Partial<QuoteRecord> = {}) =>
  ({
    id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'accepted', client: 'Studio', client_code: 'CL0001', subject: 'Site',
    notes: 'Merci', issued_at: '2026-03-01',
    items: [
      { label: 'Design', qty: 1, unit_price: 800, total: 800, tva_rate: 20 },
      { label: 'Livres', qty: 1, unit_price: 200, total: 200, tva_rate: 10 },
    ],
    total_ht: 1000, ...extra,
  }) as QuoteRecord;

const PAIEMENT = { date: '2026-03-05', mode: 'virement' };

async function charger(donnees: Record<string, unknown> = {}, stockage?: StockageFactice) {
  const d = await demarrerStores({ 'calvorin.profiles': profils, 'calvorin.activities': [SERVICES], ...donnees }, stockage);
  const p = await import('./paiements');
  const t = await import('./transaction');
  const st = {
    factures: () => d.stores.useInvoicesStore.getState().items,
    recettes: () => d.stores.useRevenueStore.getState().items,
    devis: () => d.stores.useQuotesStore.getState().items,
  };
  const doc = (id: string) => st.factures().find((f) => f.id === id)!;
  return { ...d, ...p, ...t, st, doc };
}

dateFigeeEtGlobauxRendus();

const recettesVues = (rs: { activity_id: string; amount: number; notes?: string; month: string }[]) =>
  rs.map((r) => [r.activity_id, r.amount, r.notes, r.month]);

describe('recording a payment', () => {
  it.each<[string, object[], Partial<InvoiceRecord>, object, (string | number)[][] | string, string[]]>([
    [
      'goods and services on their two activities', [SERVICES, VENTES], {}, {},
      [['a-serv', 400, 'Facture F-2026-0001 · Studio (part services)', '2026-03'], ['a-vente', 600, 'Facture F-2026-0001 · Studio (part marchandises)', '2026-03']],
      [],
    ],
    [
      'one activity takes the whole, with the micro warning for the goods', [SERVICES], {}, {},
      [['a-serv', 1000, 'Facture F-2026-0001 · Studio', '2026-03']],
      ['La part marchandises (600,00 € HT) est rattachée à « Conseil ». Si ces lignes relèvent de la vente de marchandises, créez une activité de catégorie « Vente de marchandises (BIC) » dans Paramètres → Activités pour les déclarer au bon taux.'],
    ],
    [
      'the chosen activities override the rule', [SERVICES, VENTES, AUTRE], {}, { activityId: 'a-autre', activiteBiensId: 'a-vente' },
      [['a-autre', 400, 'Facture F-2026-0001 · Studio (part services)', '2026-03'], ['a-vente', 600, 'Facture F-2026-0001 · Studio (part marchandises)', '2026-03']],
      [],
    ],
    [
      'services only: the activity that is not a shop', [SERVICES, VENTES], { items: [prestation], total_ht: 400 }, {},
      [['a-serv', 400, 'Facture F-2026-0001 · Studio', '2026-03']],
      [],
    ],
    [
      'a deducted deposit is not counted twice', [SERVICES], { items: [prestation], total_ht: 400, acompte_deposit: 150 }, {},
      [['a-serv', 250, 'Facture F-2026-0001 · Studio', '2026-03']],
      [],
    ],
    [
      'two services activities and no choice', [SERVICES, AUTRE], { items: [prestation], total_ht: 400 }, {},
      'Plusieurs activités possibles pour cette facture : « Conseil », « Formation ». Précisez laquelle créditer.', [],
    ],
    [
      'two services activities for the services part of a mixed invoice', [SERVICES, AUTRE, VENTES], {}, {},
      'Plusieurs activités possibles pour la part services : « Conseil », « Formation », « Boutique ». Précisez laquelle créditer.', [],
    ],
    [
      'an archived activity is not offered', [SERVICES, { ...AUTRE, archived: true }], { items: [prestation], total_ht: 400 }, {},
      [['a-serv', 400, 'Facture F-2026-0001 · Studio', '2026-03']], [],
    ],
    ['an unknown activity', [SERVICES], {}, { activityId: 'a-x' }, 'Activité introuvable (a-x). Activités disponibles : « Conseil ».', []],
  ])('%s', async (_n, activites, extra, choix, attendu, avertissements) => {
    const { enregistrerEncaissement, st, doc, lu } = await charger({ 'calvorin.activities': activites, 'calvorin.local_invoices': [facture('iv-1', extra)] });
    if (typeof attendu === 'string') {
      expect(() => enregistrerEncaissement('iv-1', { ...PAIEMENT, ...choix })).toThrow(attendu);
      expect(st.recettes()).toEqual([]);
      expect(doc('iv-1').status).toBe('issued');
      return;
    }
    const r = enregistrerEncaissement('iv-1', { ...PAIEMENT, ...choix });
    expect(recettesVues(r.revenus)).toEqual(attendu);
    expect(r.avertissements).toEqual(avertissements);
    expect(r.revenus.every((x) => x.source_doc === 'F-2026-0001' && x.date === '2026-03-05' && x.payment_mode === 'virement' && x.profile_id === 'p-a')).toBe(true);
    expect(lu('calvorin.local_invoices')[0]).toMatchObject({ status: 'paid', paid_at: '2026-03-05', paid_month: '2026-03', payment_mode: 'virement' });
    expect(lu('calvorin.local_revenue')).toHaveLength(attendu.length);
  });

  it.each<[string, InvoiceRecord, object, string]>([
    ['an unknown invoice', facture('iv-9'), PAIEMENT, 'Facture introuvable.'],
    ['another profile', facture('iv-1', { profile_id: 'p-b' }), PAIEMENT, "Cette facture appartient à un autre profil : basculez sur ce profil pour l'encaisser."],
    ['a credit note', avoir('iv-1'), PAIEMENT, "AV-2026-0001 est un avoir : il ne s'encaisse pas. Il se déduit d'une prochaine facture du client, ou se rembourse."],
    ['a paid invoice', facture('iv-1', { status: 'paid', paid_at: '2026-03-02' }), PAIEMENT, 'La facture F-2026-0001 est déjà enregistrée comme payée (le 02/03/2026).'],
    ['a paid invoice without date', facture('iv-1', { status: 'paid' }), PAIEMENT, 'La facture F-2026-0001 est déjà enregistrée comme payée.'],
    ['a draft', facture('iv-1', { status: 'draft' }), PAIEMENT, "La facture F-2026-0001 est un brouillon : émettez-la avant d'enregistrer son paiement."],
    ['a cancelled invoice', facture('iv-1', { status: 'annulee' }), PAIEMENT, 'La facture F-2026-0001 est annulée : elle ne peut pas être encaissée.'],
    ['a payment dated tomorrow', facture('iv-1'), { ...PAIEMENT, date: '2026-03-11' }, "La date d'encaissement (11/03/2026) est dans le futur : enregistrez le paiement une fois reçu."],
    ['no date', facture('iv-1'), { ...PAIEMENT, date: '' }, "La date d'encaissement est obligatoire."],
    ['an impossible date', facture('iv-1'), { ...PAIEMENT, date: '2026-02-30' }, "La date d'encaissement : date invalide (format attendu JJ/MM/AAAA)."],
    ['an unknown mode', facture('iv-1'), { ...PAIEMENT, mode: 'troc' }, 'Mode de règlement inconnu (« troc »). Valeurs : virement, cheque, espèces, cb, lcr, prelevement, plateforme, autre.'],
  ])('refuses %s and writes nothing', async (_n, stocke, champs, message) => {
    const { enregistrerEncaissement, stockage, st } = await charger({ 'calvorin.local_invoices': [stocke] });
    // Loaded first: a payment date brought in line at load is stored then, not by the refusal.
    st.factures();
    const avant = new Map(stockage.donnees);
    expect(() => enregistrerEncaissement('iv-1', champs as never)).toThrow(message);
    expect(stockage.donnees).toEqual(avant);
  });

  it('settles the credit notes of the invoice with negative revenue', async () => {
    const { enregistrerEncaissement, doc } = await charger({
      'calvorin.local_invoices': [
        facture('iv-1', { items: [prestation], total_ht: 400, credit_ref: 'AV-2026-0002', credit_applied: 60 }),
        avoir('iv-2', { items: [{ ...prestation, total: -100 }], total_ht: -100 }),
        avoir('iv-3', { number: 'AV-2026-0002', rectifies: 'F-2025-0040', items: [{ ...prestation, total: -50 }], total_ht: -50 }),
        avoir('iv-4', { number: 'AV-2026-0003', status: 'draft' }),
      ],
    });
    const r = enregistrerEncaissement('iv-1', PAIEMENT);
    expect(r.avoirsSoldes).toEqual(['AV-2026-0001', 'AV-2026-0002']);
    expect(recettesVues(r.revenus)).toEqual([
      ['a-serv', 400, 'Facture F-2026-0001 · Studio', '2026-03'],
      ['a-serv', -100, 'Avoir AV-2026-0001 imputé sur la facture F-2026-0001', '2026-03'],
      ['a-serv', -50, 'Avoir AV-2026-0002 déduit de la facture F-2026-0001', '2026-03'],
    ]);
    expect(r.revenus[1].payment_mode).toBeUndefined();
    for (const id of ['iv-2', 'iv-3']) expect(doc(id)).toMatchObject({ status: 'paid', paid_at: '2026-03-05', paid_month: '2026-03', solde_par: 'F-2026-0001' });
    expect(doc('iv-4').status).toBe('draft');
  });

  it.each([
    ['the second revenue record', 'calvorin.local_revenue', 2],
    ['the invoice', 'calvorin.local_invoices', 1],
    ['the settled credit note', 'calvorin.local_invoices', 2],
  ])('a storage refusal on %s leaves storage and memory as they were', async (_n, cle, rang) => {
    const stockage = new StockageQuiCede(cle, rang);
    const { enregistrerEncaissement, stores, MESSAGE_STOCKAGE_REFUSE } = await charger(
      { 'calvorin.activities': [SERVICES, VENTES], 'calvorin.local_invoices': [facture('iv-1'), avoir('iv-2')] },
      stockage,
    );
    const avant = new Map(stockage.donnees);
    const memoire = [stores.useInvoicesStore.getState().items, stores.useRevenueStore.getState().items];
    expect(() => enregistrerEncaissement('iv-1', PAIEMENT)).toThrow(MESSAGE_STOCKAGE_REFUSE);
    expect(stockage.donnees).toEqual(avant);
    expect([stores.useInvoicesStore.getState().items, stores.useRevenueStore.getState().items]).toEqual(memoire);
  });
});

describe('cancelling a payment', () => {
  const paye = { status: 'paid', paid_at: '2026-03-05', paid_month: '2026-03', payment_mode: 'cheque' };
  const recettes = [
    { id: 'r-1', profile_id: 'p-a', activity_id: 'a-serv', amount: 1000, month: '2026-03', source_doc: 'F-2026-0001' },
    { id: 'r-2', profile_id: 'p-a', activity_id: 'a-serv', amount: -200, month: '2026-03', source_doc: 'AV-2026-0001' },
    { id: 'r-3', profile_id: 'p-b', activity_id: 'a-serv', amount: 7, month: '2026-03', source_doc: 'F-2026-0001' },
  ];

  it('puts the invoice and its settled credit note back, without their revenue', async () => {
    const { annulerEncaissement, st, doc } = await charger({
      'calvorin.local_invoices': [facture('iv-1', paye), avoir('iv-2', { ...paye, payment_mode: undefined, solde_par: 'F-2026-0001' })],
      'calvorin.local_revenue': recettes,
    });
    const f = annulerEncaissement('iv-1');
    expect(f.status).toBe('issued');
    for (const d of [f, doc('iv-2')]) {
      expect(d.status).toBe('issued');
      expect([d.paid_at, d.paid_month, d.payment_mode, d.solde_par]).toEqual([undefined, undefined, undefined, undefined]);
    }
    expect(st.recettes().map((r) => r.id)).toEqual(['r-3']);
  });

  it.each<[string, InvoiceRecord[], string]>([
    ['an unknown invoice', [], 'Facture introuvable.'],
    ['an unpaid invoice', [facture('iv-1')], "La facture F-2026-0001 n'est pas enregistrée comme payée."],
    [
      'a payment whose credit note was refunded', [facture('iv-1', paye), avoir('iv-2', paye)],
      "L'avoir AV-2026-0001 sur cette facture a déjà été remboursé au client : le paiement de F-2026-0001 ne peut plus être annulé.",
    ],
  ])('refuses %s', async (_n, docs, message) => {
    const { annulerEncaissement, stockage } = await charger({ 'calvorin.local_invoices': docs, 'calvorin.local_revenue': recettes });
    const avant = new Map(stockage.donnees);
    expect(() => annulerEncaissement('iv-1')).toThrow(message);
    expect(stockage.donnees).toEqual(avant);
  });
});

describe('credit notes', () => {
  it('a whole credit note on an unpaid invoice negates its lines and cancels it', async () => {
    const { emettreAvoir, doc } = await charger({ 'calvorin.local_invoices': [facture('iv-1', { items: [prestation, { ...biens, total: undefined, unit_price: 10, qty: 10 }], total_ht: 500, payment_method: 'cheque', client_siren: '732829320' })] });
    const r = emettreAvoir('iv-1', { motif: '  Erreur de client ' });
    expect(r.origineAnnulee).toBe(true);
    expect(r.message).toBe("Avoir AV-2026-0001 émis : la facture F-2026-0001, jamais encaissée, est annulée. Le chiffre d'affaires n'est pas modifié.");
    expect(r.avoir).toMatchObject({
      number: 'AV-2026-0001', doc_type: 'avoir', status: 'issued', issued_at: '2026-03-10', rectifies: 'F-2026-0001', total_ht: -500,
      subject: 'Avoir sur facture F-2026-0001 — Chantier', conditions: 'Vient en déduction de la facture F-2026-0001.',
      notes: 'Avoir annulant la facture F-2026-0001. Motif : Erreur de client', payment_method: 'cheque', client_siren: '732829320',
    });
    expect(r.avoir.items.map((l) => [l.label, l.unit_price, l.total])).toEqual([['Pose', -100, -400], ['Pièces', -10, -100]]);
    expect(doc('iv-1').status).toBe('annulee');
  });

  it('a partial credit note is prorated, then settled by the payment', async () => {
    const { emettreAvoir, enregistrerEncaissement, resteAPayer, doc, stores } = await charger({
      'calvorin.local_invoices': [facture('iv-1', { items: [{ ...prestation, total: 300, tva_rate: 20 }, { ...biens, total: 200, tva_rate: 10 }], total_ht: 500 })],
    });
    const r = emettreAvoir('iv-1', { montantHt: -200 });
    expect(r.origineAnnulee).toBe(false);
    expect(r.message).toBe('Avoir AV-2026-0001 émis : il sera déduit du paiement de la facture F-2026-0001.');
    expect(r.avoir.notes).toBe('Avoir partiel sur la facture F-2026-0001.');
    expect(r.avoir.items).toEqual([
      { label: 'Avoir sur la facture F-2026-0001 — prestations (TVA 20 %)', qty: 1, unit_price: -120, total: -120, category: 'prestation', tva_rate: 20 },
      { label: 'Avoir sur la facture F-2026-0001 — marchandises (TVA 10 %)', qty: 1, unit_price: -80, total: -80, category: 'marchandise', tva_rate: 10 },
    ]);
    expect(doc('iv-1').status).toBe('issued');
    expect(resteAPayer(doc('iv-1'), stores.useProfilesStore.getState().current)).toBe(300);
    const p = enregistrerEncaissement('iv-1', PAIEMENT);
    expect(p.avoirsSoldes).toEqual(['AV-2026-0001']);
    expect(p.revenus.reduce((s, x) => s + x.amount, 0)).toBe(300);
    expect(doc(r.avoir.id)).toMatchObject({ status: 'paid', solde_par: 'F-2026-0001' });
  });

  it('a credit note on a paid invoice is refunded at once on the activity of the invoice', async () => {
    const { emettreAvoir, st, doc } = await charger({
      'calvorin.activities': [SERVICES, AUTRE],
      'calvorin.local_invoices': [facture('iv-1', { items: [prestation], total_ht: 400, status: 'paid', paid_at: '2026-03-02' })],
      'calvorin.local_revenue': [{ id: 'r-1', profile_id: 'p-a', activity_id: 'a-autre', amount: 400, month: '2026-03', source_doc: 'F-2026-0001' }],
    });
    const r = emettreAvoir('iv-1', { montantHt: 100, remboursement: { date: '2026-03-08', mode: 'cb' } });
    expect(r.message).toBe("Avoir AV-2026-0001 émis et remboursé : le chiffre d'affaires est réduit de 100,00 € HT au 08/03/2026.");
    expect(r.avertissements).toEqual([]);
    expect(r.avoir).toMatchObject({ status: 'paid', paid_at: '2026-03-08', paid_month: '2026-03', payment_mode: 'cb', conditions: 'Remboursé le 08/03/2026 (carte bancaire).' });
    expect(st.recettes()[0]).toMatchObject({ activity_id: 'a-autre', amount: -100, notes: "Remboursement de l'avoir AV-2026-0001 · Studio", source_doc: 'AV-2026-0001', payment_mode: 'cb', date: '2026-03-08' });
    expect(doc('iv-1').status).toBe('paid');
  });

  it('a paid invoice without refund leaves the credit note to deduct', async () => {
    const { emettreAvoir } = await charger({ 'calvorin.local_invoices': [facture('iv-1', { status: 'paid' })] });
    const r = emettreAvoir('iv-1', { montantHt: 1000, date: '2026-03-09' });
    expect(r.avoir.conditions).toBe('Montant à valoir sur une prochaine facture, ou remboursable sur simple demande.');
    expect(r.message).toBe("Avoir AV-2026-0001 émis : déduisez-le d'une prochaine facture de Studio (ou enregistrez son remboursement). Le chiffre d'affaires sera corrigé à ce moment-là.");
  });

  it('a refund that no activity can take is refused before any credit note is numbered', async () => {
    const { emettreAvoir, st, stockage } = await charger({
      'calvorin.activities': [SERVICES, AUTRE],
      'calvorin.local_invoices': [facture('iv-1', { items: [prestation], total_ht: 400, status: 'paid' })],
    });
    const avant = new Map(stockage.donnees);
    expect(() => emettreAvoir('iv-1', { montantHt: 100, remboursement: { date: '2026-03-08', mode: 'cb' } })).toThrow(
      'Plusieurs activités possibles pour cette facture : « Conseil », « Formation ». Précisez laquelle créditer.',
    );
    expect(stockage.donnees).toEqual(avant);
    expect(st.factures()).toHaveLength(1);
    // the retry with a choice issues one credit note only
    emettreAvoir('iv-1', { montantHt: 100, remboursement: { date: '2026-03-08', mode: 'cb', activityId: 'a-autre' } });
    expect(st.factures().filter((f) => f.doc_type === 'avoir').map((f) => f.number)).toEqual(['AV-2026-0001']);
  });

  it('a refund that fails once the credit note is issued comes back as a warning', async () => {
    const stockage = new StockageQuiCede('calvorin.local_revenue', 1);
    const { emettreAvoir, st, MESSAGE_STOCKAGE_REFUSE, lu } = await charger(
      { 'calvorin.local_invoices': [facture('iv-1', { status: 'paid' })] },
      stockage,
    );
    const r = emettreAvoir('iv-1', { montantHt: 100, remboursement: { date: '2026-03-08', mode: 'cb' } });
    expect(r.avoir).toMatchObject({ number: 'AV-2026-0001', status: 'issued' });
    expect(r.avertissements).toEqual([`Avoir AV-2026-0001 émis, mais son remboursement n'a pas été enregistré : ${MESSAGE_STOCKAGE_REFUSE}`]);
    expect(lu('calvorin.local_invoices').map((f: InvoiceRecord) => [f.number, f.status])).toEqual([['AV-2026-0001', 'issued'], ['F-2026-0001', 'paid']]);
    expect(st.recettes()).toEqual([]);
  });

  it('a storage refusal of the cancelled invoice takes the credit note and its number back', async () => {
    const stockage = new StockageQuiCede('calvorin.local_invoices', 2);
    const { emettreAvoir, MESSAGE_STOCKAGE_REFUSE, st } = await charger({ 'calvorin.local_invoices': [facture('iv-1')] }, stockage);
    const avant = new Map(stockage.donnees);
    expect(() => emettreAvoir('iv-1')).toThrow(MESSAGE_STOCKAGE_REFUSE);
    expect(stockage.donnees).toEqual(avant);
    expect(st.factures().map((f) => f.status)).toEqual(['issued']);
  });

  it.each<[string, InvoiceRecord[], object, string]>([
    ['an unknown invoice', [], {}, 'Facture introuvable.'],
    ['another profile', [facture('iv-1', { profile_id: 'p-b' })], {}, "Cette facture appartient à un autre profil : basculez sur ce profil pour l'encaisser."],
    ['a credit note', [avoir('iv-1')], {}, 'AV-2026-0001 est déjà un avoir.'],
    ['a draft', [facture('iv-1', { status: 'draft' })], {}, 'La facture F-2026-0001 est un brouillon : modifiez-la ou supprimez-la, un avoir est inutile.'],
    ['a cancelled invoice', [facture('iv-1', { status: 'annulee' })], {}, 'La facture F-2026-0001 est déjà annulée.'],
    ['a fully credited invoice', [facture('iv-1'), avoir('iv-2', { total_ht: -1000 })], {}, 'La facture F-2026-0001 est déjà entièrement couverte par des avoirs.'],
    ['a zero amount', [facture('iv-1')], { montantHt: 0.001 }, "Le montant de l'avoir doit être supérieur à 0."],
    ['more than what is left', [facture('iv-1'), avoir('iv-2')], { montantHt: 800.01 }, "L'avoir (800,01 € HT) dépasse ce qui reste à créditer sur F-2026-0001 (800,00 € HT)."],
    ['a bad date', [facture('iv-1')], { date: '2026-13-01' }, "La date de l'avoir : date invalide (format attendu JJ/MM/AAAA)."],
    ['a refund of an unpaid invoice', [facture('iv-1')], { remboursement: PAIEMENT }, "La facture F-2026-0001 n'est pas encaissée : il n'y a rien à rembourser, l'avoir vient en déduction de ce qu'elle doit."],
    ['a refund in the future', [facture('iv-1', { status: 'paid' })], { remboursement: { ...PAIEMENT, date: '2026-04-01' } }, 'La date du remboursement (01/04/2026) est dans le futur : enregistrez le paiement une fois reçu.'],
  ])('refuses %s and writes nothing', async (_n, docs, options, message) => {
    const { emettreAvoir, stockage } = await charger({ 'calvorin.local_invoices': docs });
    const avant = new Map(stockage.donnees);
    expect(() => emettreAvoir('iv-1', options)).toThrow(message);
    expect(stockage.donnees).toEqual(avant);
  });

  it.each<[string, LineRecord[], number, [string, number, string | undefined, number | undefined][]]>([
    ['one group: a reduction', [prestation, { ...prestation, label: 'Autre' }], 100, [['Avoir sur la facture F-2026-0001 — réduction', -100, 'prestation', undefined]]],
    [
      'the running total rounded at each step, the last taking the rest',
      [{ ...prestation, tva_rate: 20 }, { ...prestation, tva_rate: 10 }, { ...prestation, tva_rate: 5.5 }], 100,
      [
        ['Avoir sur la facture F-2026-0001 — prestations (TVA 20 %)', -33.33, 'prestation', 20],
        ['Avoir sur la facture F-2026-0001 — prestations (TVA 10 %)', -33.33, 'prestation', 10],
        ['Avoir sur la facture F-2026-0001 — prestations (TVA 5,5 %)', -33.34, 'prestation', 5.5],
      ],
    ],
    [
      'uncategorised lines are services without category; empty groups dropped',
      [{ label: 'x', qty: 1, unit_price: 50 }, { ...biens, total: 150 }, { ...biens, tva_rate: 10, total: 0 }], 40,
      [['Avoir sur la facture F-2026-0001 — prestations', -10, undefined, undefined], ['Avoir sur la facture F-2026-0001 — marchandises', -30, 'marchandise', undefined]],
    ],
    ['no line: one reduction line', [], 25, [['Avoir sur la facture F-2026-0001 — réduction', -25, undefined, undefined]]],
  ])('credit-note lines: %s', async (_n, items, montant, attendu) => {
    const { lignesAvoir } = await charger();
    const r = lignesAvoir(facture('iv-1', { items }), montant, false);
    expect(r.map((l) => [l.label, l.total, l.category, l.tva_rate])).toEqual(attendu);
    expect(r.every((l) => l.qty === 1 && l.unit_price === l.total)).toBe(true);
  });
});

describe('refunds', () => {
  const paye = facture('iv-1', { status: 'paid' });
  it.each<[string, InvoiceRecord[], string, string]>([
    ['an invoice', [paye], 'iv-1', 'Avoir introuvable.'],
    ['another profile', [paye, avoir('iv-2', { profile_id: 'p-b' })], 'iv-2', "Cette facture appartient à un autre profil : basculez sur ce profil pour l'encaisser."],
    ['a settled credit note', [paye, avoir('iv-2', { status: 'paid' })], 'iv-2', "L'avoir AV-2026-0001 est déjà soldé."],
    ['a credit note on an unpaid invoice', [facture('iv-1'), avoir('iv-2')], 'iv-2', "L'avoir AV-2026-0001 est déjà déduit d'une facture, ou porte sur une facture encore impayée : il n'y a rien à rembourser."],
    ['a credit note deducted elsewhere', [paye, avoir('iv-2'), facture('iv-3', { number: 'F-2026-0002', credit_ref: 'AV-2026-0001' })], 'iv-2', "L'avoir AV-2026-0001 est déjà déduit d'une facture, ou porte sur une facture encore impayée : il n'y a rien à rembourser."],
  ])('refuses %s', async (_n, docs, id, message) => {
    const { rembourserAvoir } = await charger({ 'calvorin.local_invoices': docs });
    expect(() => rembourserAvoir(id, PAIEMENT)).toThrow(message);
  });

  it('refunds a credit note whose invoice is missing, as negative revenue', async () => {
    const { rembourserAvoir } = await charger({ 'calvorin.local_invoices': [avoir('iv-2', { rectifies: 'F-2020-0001' })] });
    const r = rembourserAvoir('iv-2', { date: '2026-03-01', mode: 'espèces' });
    expect(recettesVues(r.revenus)).toEqual([['a-serv', -200, "Remboursement de l'avoir AV-2026-0001 · Studio", '2026-03']]);
    expect(r.facture).toMatchObject({ status: 'paid', payment_mode: 'espèces', paid_month: '2026-03' });
    expect(r.avoirsSoldes).toEqual([]);
  });
});

describe('invoicing a quote', () => {
  const acompte = (extra: Partial<InvoiceRecord> = {}) =>
    facture('iv-1', { quote_id: 'q-1', is_acompte: true, total_ht: 300, items: [{ label: 'Acompte', qty: 1, unit_price: 300, total: 300, tva_rate: 20 }], tva_emission: { collecte: true, taux_defaut: 20 }, ...extra });

  it('a total invoice takes the quote lines and converts the quote', async () => {
    const { facturerDevis, st } = await charger({ 'calvorin.local_quotes': [devis({ items: [{ label: 'x', qty: 3, unit_price: 33.333 }] , total_ht: 100 })] });
    const r = facturerDevis('q-1', { dateEmission: '2026-03-02', datePrestation: '2026-02-27' });
    expect(r.type).toBe('totale');
    expect(r.facture).toMatchObject({
      number: 'F-2026-0001', status: 'issued', issued_at: '2026-03-02', due_at: '2026-04-01', service_date: '2026-02-27', quote_id: 'q-1',
      client: 'Studio', client_code: 'CL0001', notes: 'Merci', subject: 'Site', total_ht: 100,
      conditions: 'Paiement par virement au plus tard le 01/04/2026.',
    });
    expect(r.facture.items[0].total).toBe(100);
    expect(st.devis()[0]).toMatchObject({ status: 'converted', acompte_received: 0 });
  });

  it('a deposit is split by VAT rate, the last line taking the rest', async () => {
    const { facturerDevis, st } = await charger({ 'calvorin.local_quotes': [devis()] });
    const r = facturerDevis('q-1', { type: 'acompte', montantAcompteHt: 300 });
    expect(r.facture).toMatchObject({ subject: 'Acompte sur Site', total_ht: 300, is_acompte: true, nature_op: 'services', due_at: '2026-04-09' });
    expect(r.facture.items).toEqual([
      { label: 'Acompte sur devis DEV-2026-0001 — Site (part à 20 %)', qty: 1, unit_price: 240, total: 240, tva_rate: 20 },
      { label: 'Acompte sur devis DEV-2026-0001 — Site (part à 10 %)', qty: 1, unit_price: 60, total: 60, tva_rate: 10 },
    ]);
    expect(st.devis()[0]).toMatchObject({ status: 'accepted', acompte_received: 300 });
  });

  it.each<[string, QuoteRecord['items'], LineRecord]>([
    ['one rate', [{ label: 'a', qty: 1, unit_price: 1000, tva_rate: 5.5 }], { label: 'Acompte sur devis DEV-2026-0001 — Site', qty: 1, unit_price: 100, total: 100, tva_rate: 5.5 }],
    ['no rate', [{ label: 'a', qty: 1, unit_price: 1000 }], { label: 'Acompte sur devis DEV-2026-0001 — Site', qty: 1, unit_price: 100, total: 100 }],
  ])('a deposit on a quote with %s has one line', async (_n, items, ligne) => {
    const { facturerDevis } = await charger({ 'calvorin.local_quotes': [devis({ items })] });
    expect(facturerDevis('q-1', { type: 'acompte', montantAcompteHt: 100 }).facture.items).toEqual([ligne]);
  });

  it('"totale" after a deposit issues the balance', async () => {
    const { facturerDevis, st } = await charger({ 'calvorin.local_quotes': [devis({ acompte_received: 300 })], 'calvorin.local_invoices': [acompte()] });
    const r = facturerDevis('q-1', { type: 'totale' });
    expect(r.type).toBe('solde');
    expect(r.avertissements).toEqual(['Un acompte a déjà été facturé (F-2026-0001) : une facture de solde est émise à la place de la facture totale.']);
    expect(r.facture).toMatchObject({ number: 'F-2026-0002', subject: 'Solde — Site', total_ht: 1000, acompte_deposit: 300, acompte_deposit_ttc: 360, acompte_refs: ['F-2026-0001'] });
    expect(st.devis()[0]).toMatchObject({ status: 'converted', acompte_received: 300 });
  });

  it('invoices and records the payment in one go', async () => {
    const { facturerDevis, st } = await charger({ 'calvorin.local_quotes': [devis()] });
    const r = facturerDevis('q-1', { encaissement: PAIEMENT });
    expect(r.facture).toMatchObject({ status: 'paid', paid_at: '2026-03-05' });
    expect(r.encaissement?.revenus.map((x) => x.amount)).toEqual([1000]);
    expect(st.recettes()).toHaveLength(1);
    expect(r.avertissements).toEqual([]);
  });

  it.each<[string, Partial<QuoteRecord>, InvoiceRecord[], object, string]>([
    ['an unknown quote', { id: 'q-9' }, [], {}, 'Devis introuvable.'],
    ['another profile', { profile_id: 'p-b' }, [], {}, "Cette facture appartient à un autre profil : basculez sur ce profil pour l'encaisser."],
    ['a converted quote', { status: 'converted' }, [], {}, 'Le devis DEV-2026-0001 est déjà entièrement facturé.'],
    ['a refused quote', { status: 'refused' }, [], {}, 'Le devis DEV-2026-0001 a été refusé : il ne peut pas être facturé.'],
    ['a sent quote', { status: 'sent' }, [], {}, "Le devis DEV-2026-0001 n'est pas encore accepté par le client : marquez-le « accepté » avant de le facturer."],
    ['a quote with its final invoice', {}, [facture('iv-1', { quote_id: 'q-1' })], {}, 'Le devis DEV-2026-0001 a déjà sa facture F-2026-0001. Pour la corriger, émettez un avoir.'],
    ['a balance without deposit', {}, [], { type: 'solde' }, "Aucune facture d'acompte n'a été émise pour le devis DEV-2026-0001 : émettez une facture totale."],
    ['a deposit of the whole quote', {}, [], { type: 'acompte', montantAcompteHt: 1000 }, "L'acompte (1\u202f000,00 €) atteint ou dépasse ce qui reste à facturer (1\u202f000,00 € HT) : émettez plutôt une facture totale."],
    ['a deposit of the rest', {}, [acompte()], { type: 'acompte', montantAcompteHt: 700 }, "L'acompte (700,00 €) atteint ou dépasse ce qui reste à facturer (700,00 € HT) : émettez plutôt la facture de solde."],
    ['a deposit without amount', {}, [], { type: 'acompte' }, "Indiquez le montant HT de l'acompte (supérieur à 0)."],
    ['a due date before the issue', {}, [], { dateEmission: '2026-03-05', echeance: '2026-03-01' }, "L'échéance ne peut pas précéder la date d'émission."],
    ['a bad service date', {}, [], { datePrestation: '2026-02-31' }, 'La date de la prestation / livraison : date invalide (format attendu JJ/MM/AAAA).'],
    ['a payment in the future', {}, [], { encaissement: { ...PAIEMENT, date: '2026-03-20' } }, "La date d'encaissement (20/03/2026) est dans le futur : enregistrez le paiement une fois reçu."],
  ])('refuses %s and writes nothing', async (_n, q, docs, options, message) => {
    const { facturerDevis, stockage } = await charger({ 'calvorin.local_quotes': [devis(q)], 'calvorin.local_invoices': docs });
    const avant = new Map(stockage.donnees);
    expect(() => facturerDevis('q-1', options)).toThrow(message);
    expect(stockage.donnees).toEqual(avant);
  });

  it.each([
    ['the quote', 'calvorin.local_quotes', 1],
    ['the payment revenue', 'calvorin.local_revenue', 1],
    ['the counters', 'calvorin.invoice_counters', 1],
  ])('a storage refusal of %s leaves storage and memory as they were', async (_n, cle, rang) => {
    const stockage = new StockageQuiCede(cle, rang);
    const { facturerDevis, stores, MESSAGE_STOCKAGE_REFUSE } = await charger({ 'calvorin.local_quotes': [devis()], 'calvorin.local_invoices': [facture('iv-7', { number: 'F-2025-0009' })] }, stockage);
    const avant = new Map(stockage.donnees);
    const memoire = [stores.useInvoicesStore.getState().items, stores.useQuotesStore.getState().items, stores.useRevenueStore.getState().items];
    expect(() => facturerDevis('q-1', { encaissement: PAIEMENT })).toThrow(MESSAGE_STOCKAGE_REFUSE);
    expect(stockage.donnees).toEqual(avant);
    expect([stores.useInvoicesStore.getState().items, stores.useQuotesStore.getState().items, stores.useRevenueStore.getState().items]).toEqual(memoire);
    expect(stores.useInvoicesStore.getState().nextNumber()).toBe('F-2026-0001');
  });
});

describe('what is left', () => {
  const tva = { tva_emission: { collecte: true, taux_defaut: 20 } };
  it.each<[string, Partial<InvoiceRecord>, InvoiceRecord[], number, number]>([
    ['an unpaid invoice with an issued credit note', { ...tva, total_ht: 1000 }, [avoir('iv-2', tva)], 960, 800],
    ['a credit note settled by this invoice still counts', { ...tva, total_ht: 1000 }, [avoir('iv-2', { ...tva, status: 'paid', solde_par: 'F-2026-0001' })], 960, 800],
    ['a refunded credit note no longer reduces what is owed', { ...tva, total_ht: 1000 }, [avoir('iv-2', { ...tva, status: 'paid' })], 1200, 800],
    ['a draft credit note is ignored', { total_ht: 1000 }, [avoir('iv-2', { status: 'draft' })], 1000, 1000],
    ['a deposit and a deducted credit note', { ...tva, acompte_deposit: 300, acompte_deposit_ttc: 360, credit_applied: 40 }, [], 800, 700],
    ['credit notes above the invoice', { total_ht: 1000 }, [avoir('iv-2', { total_ht: -1100, items: [{ ...prestation, total: -1100 }] })], 0, 0],
    ['a paid invoice', { status: 'paid', total_ht: 1000 }, [], 0, 1000],
  ])('%s', async (_n, extra, autres, aPayer, aCrediter) => {
    const { resteAPayer, resteACrediter } = await charger();
    const f = facture('iv-1', { items: [{ ...prestation, total: 1000 }], ...extra });
    expect(resteAPayer(f, profils.all[0], [f, ...autres])).toBe(aPayer);
    expect(resteACrediter(f, [f, ...autres])).toBe(aCrediter);
  });

  it.each<[string, Partial<InvoiceRecord>, string, [boolean, boolean]]>([
    ['issued and due yesterday', { due_at: '2026-03-09' }, '2026-03-10', [true, true]],
    ['due today', { due_at: '2026-03-10T12:00' }, '2026-03-10', [true, false]],
    ['a reminder', { status: 'relance-2', due_at: '2026-01-01' }, '2026-03-10', [true, true]],
    ['paid', { status: 'paid', due_at: '2026-01-01' }, '2026-03-10', [false, false]],
    ['a credit note', { doc_type: 'avoir', due_at: '2026-01-01' }, '2026-03-10', [false, false]],
    ['without due date', { due_at: undefined }, '2026-03-10', [true, false]],
  ])('awaiting payment and late: %s', async (_n, extra, jour, attendu) => {
    const { estAEncaisser, estEnRetard } = await charger();
    const f = facture('iv-1', extra);
    expect([estAEncaisser(f), estEnRetard(f, jour)]).toEqual(attendu);
  });
});

describe('client cards and activities', () => {
  it.each<[string, Record<string, string>, string | undefined]>([
    ['street, postcode and town', { address: '3 rue Haute', postal: ' 69001 ', city: 'Lyon ' }, '3 rue Haute, 69001 Lyon'],
    ['town already in the street', { address: '3 rue Haute 69001 Lyon', postal: '69001', city: 'Lyon', country: 'France' }, '3 rue Haute 69001 Lyon'],
    ['a foreign country', { city: 'Genève', country: 'Suisse' }, 'Genève, Suisse'],
    ['nothing', { country: 'FR' }, undefined],
  ])('address of a card: %s', async (_n, fiche, attendu) => {
    const { adresseDepuisFiche } = await charger();
    expect(adresseDepuisFiche(fiche)).toBe(attendu);
  });

  it('finds a card by name, trimmed and case ignored, in its profile only', async () => {
    const { ficheClientParNom } = await charger({
      'calvorin.local_clients': [{ id: 'c-1', profile_id: 'p-b', name: 'Studio', code: 'X' }, { id: 'c-2', profile_id: 'p-a', name: ' studio ', code: 'Y' }],
    });
    expect(ficheClientParNom('STUDIO', 'p-a')?.id).toBe('c-2');
    expect(ficheClientParNom('  ', 'p-a')).toBeUndefined();
  });

  it.each([
    ['bic-services', 'bic-services'],
    [' bic-vente ', 'bic-ventes'],
    ['cipav', 'liberal-cipav'],
    ['bnc', 'bnc-liberal'],
    ['', 'bnc-liberal'],
  ])('the category of an activity overridden with "%s" is %s', async (o, attendu) => {
    const { categorieActivite } = await charger();
    expect(categorieActivite({ tax_activity_override: o }, { categorie_fiscale: 'bnc' })).toBe(attendu);
    if (o === 'bnc') expect(categorieActivite({ tax_activity_override: o }, { categorie_fiscale: 'bic_services' })).toBe('bic-services');
  });

  it.each<[string, object[], Partial<InvoiceRecord>, object]>([
    ['a mixed invoice', [SERVICES, VENTES], {}, { activityId: 'a-serv', activiteBiensId: 'a-vente', mixte: true }],
    ['goods only', [SERVICES, VENTES], { items: [biens], total_ht: 600 }, { activityId: 'a-vente', activiteBiensId: 'a-vente', mixte: false }],
    ['no shop activity', [SERVICES], {}, { activityId: 'a-serv', activiteBiensId: 'a-serv', mixte: true }],
  ])('default activities of %s', async (_n, activites, extra, attendu) => {
    const { activitesParDefaut } = await charger({ 'calvorin.activities': activites });
    expect(activitesParDefaut(facture('iv-1', extra), profils.all[0])).toEqual(attendu);
  });

  it('a deposit invoice is split from the lines of its quote', async () => {
    const { ventilationBiensServices } = await charger({ 'calvorin.local_quotes': [devis({ items: [biens, prestation] })] });
    const depot = facture('iv-1', { is_acompte: true, quote_id: 'q-1', items: [{ label: 'Acompte', qty: 1, unit_price: 300 }], total_ht: 300 });
    expect(ventilationBiensServices(depot, profils.all[0])).toEqual({ biens: 180, services: 120 });
    expect(ventilationBiensServices({ ...depot, nature_op: 'biens', quote_id: 'q-9' }, profils.all[0])).toEqual({ biens: 300, services: 0 });
  });
});
