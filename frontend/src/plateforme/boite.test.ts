import { afterEach, describe, expect, it, vi } from 'vitest';
import { demarrerStores } from '../test/support';

const PROFIL = { id: 'p', name: 'Atelier', owner: 'A', initials: 'A', pdp_connected_at: '2027-09-10T08:00:00.000Z' };
const recue = (id: number, plus: object = {}) => ({ id, numero: 'R-' + id, fournisseur: 'Fourni ' + id, total_ht: 100, total_ttc: 120, tva: 20, devise: 'EUR', date_emission: '2027-09-01', ...plus });

afterEach(() => vi.unstubAllGlobals());

async function demarrer(donnees: Record<string, unknown> = {}) {
  const s = await demarrerStores({ 'calvorin.profiles': { current: 'p', all: [PROFIL] }, ...donnees });
  const boite = await import('./boite');
  const toasts = (await import('../core/notices/toast')).useToastStore;
  const { useExpensesStore } = await import('../domaine/gestion/stores');
  return { ...s, boite, messages: () => toasts.getState().items.map((t) => t.message), depenses: () => useExpensesStore.getState().items };
}

describe('received invoices', () => {
  it('announces new invoices once, skips those already expensed, and keeps the last 500 ids', async () => {
    const { boite, pont, messages, lu } = await demarrer({
      'calvorin.expenses': [{ id: 'ex-1', profile_id: 'autre', date: '2027-09-01', vendor: 'x', amount_ht: 1, pa_invoice_id: '4' }],
      'calvorin.pa.annoncees.p': Array.from({ length: 500 }, (_, i) => `old-${i}`),
    });
    pont.reponses.set('pa_incoming_invoices', () => [recue(1), recue(2), recue(3), recue(4)]);
    expect(await boite.releverBoite(true)).toHaveLength(4);
    expect(messages()).toEqual(['3 nouvelles factures reçues de vos fournisseurs.']);
    const ids = lu('calvorin.pa.annoncees.p') as string[];
    expect([ids.length, ids[0], ids.slice(-3)]).toEqual([500, 'old-3', ['1', '2', '3']]);
    await boite.releverBoite(true);
    expect(messages()).toHaveLength(1);
    expect(pont.appels.find((a) => a.cmd === 'pa_incoming_invoices')!.args).toMatchObject({ profileId: 'p', refreshToken: null, clientSecret: null });
  });

  it.each<[string, object, string | null, object | null]>([
    ['a foreign currency', { devise: 'usd' }, 'Facture R-1 : montant en usd. Saisissez la dépense à la main dans Dépenses, avec le montant converti en euros.', null],
    ['no usable amount', { total_ht: null, total_ttc: 0 }, 'Facture R-1 : aucun montant exploitable. Ouvrez-la sur SUPER PDP et saisissez la dépense à la main.', null],
    ['TTC only', { total_ht: null, total_ttc: 120, tva: null }, 'Dépense créée depuis la facture R-1. Classez-la dans Dépenses.', { amount_ht: 120, amount_ttc: 120, vendor: 'Fourni 1', category: 'autre', notes: 'Facture R-1 reçue via SUPER PDP', pa_invoice_id: '1' }],
    ['a time with an offset', { date_emission: '2027-09-01T23:30:00-05:00' }, 'Dépense créée depuis la facture R-1. Classez-la dans Dépenses.', { date: '2027-09-02', vat_amount: 20 }],
  ])('to an expense: %s', async (_n, plus, message, attendu) => {
    const { boite, messages, depenses } = await demarrer();
    boite.depenseDepuisFacture(recue(1, plus) as never);
    expect(messages()).toEqual([message]);
    if (attendu) expect(depenses()[0]).toMatchObject(attendu);
    else expect(depenses()).toEqual([]);
  });

  it('invoices to send: companies first, nothing paid before the connection', async () => {
    const { boite } = await demarrer();
    const f = (id: string, plus: object) => ({ id, profile_id: 'p', number: id, status: 'issued', client: 'X', issued_at: '2027-09-10', ...plus });
    const liste = boite.facturesAEnvoyer(
      [
        f('a', { client_siren: '' }),
        f('b', { client_siren: '552100554' }),
        f('c', { status: 'paid', issued_at: '2027-09-09', client_siren: '552100554' }),
        f('d', { status: 'paid', client_siren: '552100554' }),
        f('e', { status: 'draft' }),
        f('g', { pa_sent_id: 3 }),
      ] as never,
      PROFIL as never,
      [],
    );
    expect(liste.map((x) => x.id)).toEqual(['b', 'd', 'a']);
  });
});
