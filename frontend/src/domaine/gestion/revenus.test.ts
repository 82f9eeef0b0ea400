import { afterEach, describe, expect, it, vi } from 'vitest';
import { demarrerStores } from '../../test/support';
import { invoiceRevenueHt, invoicesRevenueHt } from './revenus';

afterEach(() => vi.unstubAllGlobals());

describe('revenue of a paid document', () => {
  it.each<[string, { total_ht: number; acompte_deposit?: number; doc_type?: string }, number]>([
    ['an invoice with a deposit deducted', { total_ht: 1000, acompte_deposit: 300 }, 700],
    ['a credit note', { total_ht: -200, doc_type: 'avoir' }, -200],
    ['a credit note stored with a positive total', { total_ht: 200, doc_type: 'avoir' }, -200],
    ['an invoice whose deposit exceeds its total', { total_ht: 100, acompte_deposit: 300 }, 0],
    ['an invoice with an explicit doc_type', { total_ht: 50, doc_type: 'facture' }, 50],
  ])('%s', (_n, doc, attendu) => {
    expect(invoiceRevenueHt(doc as never)).toBe(attendu);
  });

  it('a list sums its documents', () => {
    expect(invoicesRevenueHt([{ total_ht: 1000, acompte_deposit: 300 }, { total_ht: -200, doc_type: 'avoir' }] as never)).toBe(500);
  });
});

describe('revenue and declaration stores', () => {
  it('the year is the month’s, not the day’s; the same activity and month are summed', async () => {
    const r = (id: string, month: string, amount: number, extra = {}) => ({ id, profile_id: 'default', activity_id: 'a1', month, amount, ...extra });
    const { stores } = await demarrerStores({
      'calvorin.local_revenue': [r('r-1', '2025-12', 80, { date: '2026-01-02' }), r('r-2', '2026-01', 10), r('r-3', '2026-01', 5)],
    });
    const st = stores.useRevenueStore.getState();
    expect(st.yearTotal(2026)).toBe(15);
    expect(st.monthlyByActivity()).toEqual({ a1: { '2025-12': 80, '2026-01': 15 } });
  });

  it('declaring a period twice keeps the newer one, unpaid', async () => {
    const { stores, lu } = await demarrerStores();
    const st = () => stores.useDeclarationsStore.getState();
    const premiere = st().declare({ period_key: 'monthly:2026-02', ca_declared: 1000, amount_due: 246 });
    st().markPaid(premiere.id);
    const seconde = st().declare({ period_key: 'monthly:2026-02', ca_declared: 1200, amount_due: 295, ref_number: 'U-1' });
    expect(lu('calvorin.declarations')).toEqual([seconde]);
    expect(seconde).toMatchObject({ profile_id: 'default', ca_declared: 1200, ref_number: 'U-1' });
    expect(seconde.paid_at).toBeUndefined();
    st().undo(seconde.id);
    expect(st().byPeriod('monthly:2026-02')).toBeUndefined();
  });
});
