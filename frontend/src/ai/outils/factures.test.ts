import { describe, expect, it } from 'vitest';
import { dateFigeeEtGlobauxRendus } from '../../test/support';
import { MICRO, demarrerOutils } from '../../test/outils';

dateFigeeEtGlobauxRendus();

const activite = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id, profile_id: 'p-a', name, kind: 'service', color: '#000', archived: false, ...extra,
});
const CONSEIL = activite('a-1', 'Conseil');
const FORMATION = activite('a-2', 'Formation');

const ligne = { label: 'Conseil', qty: 10, unit_price: 100, total: 1000, category: 'prestation' };
const facture = (id: string, extra: Record<string, unknown> = {}) => ({
  id, profile_id: 'p-a', number: 'F-2026-0001', status: 'issued', client: 'Studio', subject: 'Mission',
  issued_at: '2026-03-01', due_at: '2026-03-31', items: [ligne], total_ht: 1000, payment_method: 'virement', ...extra,
});
const devis = (extra: Record<string, unknown> = {}) => ({
  id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'accepted', client: 'Studio', subject: 'Mission',
  issued_at: '2026-03-01', valid_until: '2026-04-30', items: [ligne], total_ht: 1000, ...extra,
});

describe('issuing from a quote', () => {
  it('convert_quote_to_invoice turns a total invoice into a balance when a deposit exists', async () => {
    const acompte = facture('iv-a', { number: 'F-2026-0001', quote_id: 'q-1', is_acompte: true, total_ht: 300, acompte_deposit: 300 });
    const { appel, s } = await demarrerOutils({ 'calvorin.local_quotes': [devis()], 'calvorin.local_invoices': [acompte], 'calvorin.activities': [CONSEIL] });
    const r = await appel('convert_quote_to_invoice', { quote_number: 'DEV-2026-0001' });
    expect(r).toMatchObject({ ok: true, invoice_number: 'F-2026-0002', type: 'solde', due_at: '2026-04-09' });
    expect(r.avertissements[0]).toContain('une facture de solde est émise à la place de la facture totale');
    expect(s.useQuotesStore.getState().items[0].status).toBe('converted');
  });

  it.each([
    [{ status: 'sent' }, {}, "Le devis DEV-2026-0001 n'est pas encore accepté par le client : marquez-le « accepté » avant de le facturer."],
    [{}, { type: 'avance' }, 'Type de facture inconnu (« avance »). Valeurs : totale, acompte, solde.'],
    [{}, { type: 'acompte' }, "Le montant HT de l'acompte : saisissez un nombre (ex. 1 200 ou 1200,50)."],
    [{}, { due_at: '10/04/2026' }, "L'échéance : date invalide (format attendu AAAA-MM-JJ)."],
  ])('convert_quote_to_invoice refuses (%j, %j) and issues nothing', async (q, entree, message) => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_quotes': [devis(q)] });
    expect(await appel('convert_quote_to_invoice', { quote_number: 'DEV-2026-0001', ...entree })).toEqual({ error: message });
    expect(s.useInvoicesStore.getState().items).toHaveLength(0);
  });

  it('accept_quote_and_invoice puts a sent quote back when the deposit is too high', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_quotes': [devis({ status: 'sent' })] });
    const r = await appel('accept_quote_and_invoice', { quote_number: 'DEV-2026-0001', type: 'acompte', acompte_ht: 5000 });
    expect(r.error).toBeTruthy();
    expect(s.useQuotesStore.getState().items[0].status).toBe('sent');
    expect(s.useInvoicesStore.getState().items).toHaveLength(0);
  });

  it('accept_quote_and_invoice accepts then issues, and refuses a refused or converted quote', async () => {
    const { appel, s } = await demarrerOutils({
      'calvorin.local_quotes': [devis({ status: 'sent' }), devis({ id: 'q-2', number: 'DEV-2026-0002', status: 'refused' })],
    });
    expect(await appel('accept_quote_and_invoice', { quote_number: 'DEV-2026-0002' })).toEqual({
      error: "Le devis DEV-2026-0002 est marqué « refusé ». Si le client l'a finalement signé, confirmez-le avec l'utilisateur puis passez-le en « accepté » (update_quote) avant de facturer.",
    });
    expect(await appel('accept_quote_and_invoice', { quote_number: 'DEV-2026-0001' })).toMatchObject({ ok: true, type: 'totale', total_ht: 1000 });
    expect(s.useQuotesStore.getState().items.find((q) => q.id === 'q-1')!.status).toBe('converted');
    expect(await appel('accept_quote_and_invoice', { quote_number: 'DEV-2026-0001' })).toEqual({
      error: 'Le devis DEV-2026-0001 est déjà entièrement facturé.',
    });
  });
});

describe('editing invoices', () => {
  it('refuses "paid" before looking the number up', async () => {
    const { appel } = await demarrerOutils();
    expect((await appel('update_invoice', { invoice_number: 'F-9999', status: 'paid' })).error).toMatch(/^Pour encaisser une facture, utilisez mark_invoice_paid/);
  });

  it('issues a draft with new lines, dated today', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_invoices': [facture('iv-1', { status: 'draft', number: 'BR-1', issued_at: '2026-03-05' })] });
    const r = await appel('update_invoice', { invoice_number: 'br-1', status: 'issued', items: [{ label: 'Conseil', qty: 12, unit_price: 100 }] });
    expect(r).toMatchObject({ ok: true, status: 'issued', new_total_ht: 1200, changes: ['items', 'total_ht', 'issued_at', 'status'] });
    expect(s.useInvoicesStore.getState().items[0]).toMatchObject({ status: 'issued', issued_at: '2026-03-10', total_ht: 1200 });
  });

  it('lets an issued invoice change its due date but not its lines', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_invoices': [facture('iv-1')] });
    const r = await appel('update_invoice', { invoice_number: 'F-2026-0001', items: [{ label: 'Conseil', qty: 1, unit_price: 1 }] });
    expect(r.error).toMatch(/^La facture F-2026-0001 est déjà émise : ses éléments légaux/);
    expect(s.useInvoicesStore.getState().items[0].total_ht).toBe(1000);
    expect(await appel('update_invoice', { invoice_number: 'F-2026-0001', due_at: '2026-02-01' })).toEqual({
      error: "L'échéance ne peut pas précéder la date d'émission.",
    });
    expect(await appel('update_invoice', { invoice_number: 'F-2026-0001', due_at: '2026-04-15' })).toMatchObject({ ok: true, changes: ['due_at'] });
    expect(await appel('update_invoice', { invoice_number: 'F-2026-0001', status: 'issued' })).toEqual({
      error:
        "La facture F-2026-0001 est déjà émise : il n'y a rien à émettre. Son contenu (client, lignes, montants) ne se modifie plus ; pour le corriger, émettez un avoir (create_avoir).",
    });
    expect(await appel('update_invoice', { invoice_number: 'F-2026-0001', status: 'annulee' })).toEqual({
      error: "Statut non modifiable par cet outil (« annulee »). Seule l'émission d'un brouillon (issued) est possible ; pour annuler une facture émise, create_avoir.",
    });
  });

  it('deletes a draft only, and sets a due date after the issue date', async () => {
    const { appel, s } = await demarrerOutils({
      'calvorin.local_invoices': [facture('iv-1'), facture('iv-2', { status: 'draft', number: 'BR-2' })],
    });
    expect(await appel('delete_invoice', { invoice_number: 'F-2026-0001' })).toEqual({
      error: 'La facture F-2026-0001 est émise : elle ne peut pas être supprimée (numérotation continue, conservation 10 ans). Pour l\'annuler, émettez un avoir.',
    });
    expect(await appel('delete_invoice', { invoice_number: 'BR-2' })).toEqual({ ok: true, deleted: 'BR-2', message: 'Brouillon BR-2 supprimé.' });
    expect(await appel('set_invoice_due_date', { invoice_number: 'F-2026-0001', due_at: '2026-02-27' })).toEqual({
      error: "L'échéance ne peut pas précéder la date d'émission de la facture.",
    });
    expect(await appel('set_invoice_due_date', { invoice_number: 'F-2026-0002', due_at: '2026-04-01' })).toEqual({ error: "Facture 'F-2026-0002' introuvable." });
    expect(s.useInvoicesStore.getState().items.map((f) => f.id)).toEqual(['iv-1']);
  });
});

describe('listing', () => {
  it('selects the same invoices with "issued" and "unpaid", overdue ones with "overdue"', async () => {
    const { appel } = await demarrerOutils({
      'calvorin.local_invoices': [
        facture('iv-1', { number: 'F-1', due_at: '2026-03-01' }),
        facture('iv-2', { number: 'F-2', status: 'relance-1', due_at: '2026-04-01' }),
        facture('iv-3', { number: 'F-3', status: 'paid', paid_at: '2026-03-05T10:00:00' }),
        facture('iv-4', { number: 'AV-1', doc_type: 'avoir', rectifies: 'F-3', total_ht: -100, items: [{ label: 'x', qty: 1, unit_price: -100, total: -100 }] }),
      ],
    });
    const numeros = async (status: string) => (await appel('list_invoices', { status })).invoices.map((f: { number: string }) => f.number);
    expect(await numeros('issued')).toEqual(['F-1', 'F-2']);
    expect(await numeros('unpaid')).toEqual(['F-1', 'F-2']);
    expect(await numeros('overdue')).toEqual(['F-1']);
    const tout = (await appel('list_invoices')).invoices;
    expect(tout.map((f: { type: string }) => f.type)).toEqual(['facture', 'facture', 'facture', 'avoir']);
    expect(tout[2]).toMatchObject({ paid_at: '2026-03-05', reste_du: 0, total_ttc: 1000 });
    expect(tout[3].rectifie).toBe('F-3');
    expect(await appel('list_invoices', { status: 'late' })).toEqual({
      error: 'Statut inconnu (« late »). Valeurs : draft, issued, unpaid, overdue, paid, annulee.',
    });
  });
});

describe('payments and credit notes', () => {
  it('mark_invoice_paid names both activities when the one to credit is ambiguous, then books with the one chosen', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.local_invoices': [facture('iv-1')], 'calvorin.activities': [CONSEIL, FORMATION] });
    const r = await appel('mark_invoice_paid', { invoice_number: 'F-2026-0001', paid_at: '2026-03-08' });
    expect(r.error).toMatch(/Plusieurs activités possibles .*Conseil.*Formation.*Précisez laquelle créditer\./);
    expect(s.useRevenueStore.getState().items).toHaveLength(0);
    expect(await appel('mark_invoice_paid', { invoice_number: 'F-2026-0001', activity_name: 'form', payment_mode: 'chèque' })).toEqual({
      error: 'Mode de règlement inconnu (« chèque »). Valeurs : virement, cheque, espèces, cb, lcr, prelevement, plateforme, autre.',
    });
    expect(await appel('mark_invoice_paid', { invoice_number: 'F-2026-0001', activity_name: 'form', paid_at: '2026-03-08' })).toMatchObject({
      ok: true, paid_at: '2026-03-08', mode_reglement: 'Virement', revenus: [{ activite: 'Formation', montant: 1000, mois: '2026-03' }],
    });
    expect(s.useInvoicesStore.getState().items[0].status).toBe('paid');
    expect(await appel('cancel_invoice_payment', { invoice_number: 'F-2026-0001' })).toEqual({
      ok: true, invoice_number: 'F-2026-0001', status: 'issued',
      message: 'Paiement annulé : la facture est de nouveau « émise » et ses revenus ont été retirés.',
    });
    expect(s.useRevenueStore.getState().items).toHaveLength(0);
  });

  it('create_avoir without an amount credits exactly what is left', async () => {
    const premier = facture('iv-a', {
      number: 'AV-2026-0001', doc_type: 'avoir', rectifies: 'F-2026-0001', total_ht: -400,
      items: [{ label: 'Conseil', qty: 4, unit_price: -100, total: -400 }],
    });
    const { appel, s } = await demarrerOutils({ 'calvorin.local_invoices': [facture('iv-1'), premier] }, [MICRO]);
    const r = await appel('create_avoir', { invoice_number: 'F-2026-0001', reason: 'Remise' });
    expect(r).toMatchObject({ ok: true, avoir: 'AV-2026-0002', rectifie: 'F-2026-0001', montant_ht: -600, facture_annulee: true });
    expect(s.useInvoicesStore.getState().items.find((f) => f.id === 'iv-1')!.status).toBe('annulee');
    expect(await appel('create_avoir', { invoice_number: 'F-2026-0009' })).toEqual({ error: 'Facture F-2026-0009 introuvable.' });
    expect(await appel('create_avoir', { invoice_number: 'F-2026-0001', refund_mode: 'virement' })).toEqual({
      error: 'La date du remboursement est obligatoire.',
    });
  });
});
