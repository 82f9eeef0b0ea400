import { describe, expect, it } from 'vitest';
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { RevenueRecord } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import { buildLivreRecettes, lignesLivreRecettes } from './index';

const fac = (champs: Partial<InvoiceRecord>) =>
  ({ id: 'i', profile_id: 'p1', number: 'F-1', client: 'Client', status: 'paid', items: [], total_ht: 0, paid_at: '2026-03-10', ...champs }) as InvoiceRecord;
const rev = (champs: Partial<RevenueRecord>) =>
  ({ id: 'r', profile_id: 'p1', activity_id: 'a1', amount: 0, month: '2026-04', created_at: '', ...champs }) as RevenueRecord;
const activites = [
  { id: 'a1', profile_id: 'p1', name: 'Conseil', kind: 'service', color: '', archived: false },
  { id: 'a2', profile_id: 'p1', name: 'Boutique', kind: 'ecommerce', color: '', archived: false },
  { id: 'a3', profile_id: 'p1', name: 'Revente', kind: 'service', color: '', archived: false, tax_activity_override: 'bic-ventes' },
] as ActivityRecord[];
const ligne = (category?: string) => ({ label: 'x', qty: 1, unit_price: 1, ...(category ? { category } : {}) });

describe('receipts book', () => {
  it('lists the year in order with nature, sign and mode', () => {
    const factures = [
      fac({ number: 'F-3', paid_at: '2026-04-10', total_ht: 500, acompte_deposit: 100, items: [ligne('marchandise'), ligne('prestation')], payment_mode: 'cheque' }),
      fac({ number: 'F-2', paid_at: '2026-04-02T09:00:00', total_ht: 100, items: [ligne('marchandise')], payment_method: 'virement' }),
      fac({ number: 'AV-1', doc_type: 'avoir', paid_at: '2026-04-10', total_ht: -80, items: [ligne()] }),
      fac({ number: 'F-9', status: 'issued', paid_at: '2026-04-10' }),
      fac({ number: 'F-8', paid_at: '2025-12-31' }),
      fac({ number: 'F-7', profile_id: 'p2' }),
    ];
    const revenus = [
      rev({ date: '2026-04-10', amount: 20, activity_id: 'a2', payment_mode: 'plateforme' }),
      rev({ amount: 30, notes: 'Marché' }),
      rev({ amount: 40, activity_id: 'a3', date: '2026-04-01', payment_mode: 'especes' }),
      rev({ amount: 99, source_doc: 'F-2' }),
      rev({ month: '2025-04', amount: 99 }),
    ];
    expect(lignesLivreRecettes(factures, 'p1', 2026, revenus, activites)).toEqual([
      { date: '2026-04 (date non renseignée)', tri: '2026-04-00', ref: '—', client: 'Marché', nature: 'Prestation', montant: 30, mode: '—' },
      { date: '2026-04-01', tri: '2026-04-01', ref: '—', client: 'Recette sans facture', nature: 'Vente', montant: 40, mode: 'Espèces' },
      { date: '2026-04-02', tri: '2026-04-02', ref: 'F-2', client: 'Client', nature: 'Vente', montant: 100, mode: 'Virement' },
      { date: '2026-04-10', tri: '2026-04-10', ref: 'F-3', client: 'Client', nature: 'Vente et prestation', montant: 400, mode: 'Chèque' },
      { date: '2026-04-10', tri: '2026-04-10', ref: 'AV-1', client: 'Client', nature: 'Prestation', montant: -80, mode: '—' },
      { date: '2026-04-10', tri: '2026-04-10', ref: '—', client: 'Recette sans facture', nature: 'Vente', montant: 20, mode: 'Plateforme / marketplace' },
    ]);
    expect(lignesLivreRecettes(factures, 'p1', 2026).length).toBe(3);
  });

  it('writes the CSV with its total and quotes only cells that need it, a lone CR included', () => {
    const texte = buildLivreRecettes(
      [fac({ client: 'Dupont; Fils', total_ht: 1234.5, payment_mode: 'lcr' }), fac({ number: 'F-2', client: 'Ligne\rcassée', total_ht: 10, payment_mode: 'troc' })],
      'p1',
      2026,
      [rev({ amount: 5, notes: 'Dit "oui", merci', date: '2026-04-01' })],
      activites,
    );
    expect(texte.split('\r\n')).toEqual([
      "Date d'encaissement;Référence;Client;Nature;Montant encaissé;Mode de règlement",
      '2026-03-10;F-1;"Dupont; Fils";Prestation;1234,50;LCR',
      '2026-03-10;F-2;"Ligne\rcassée";Prestation;10,00;troc',
      '2026-04-01;—;"Dit ""oui"", merci";Prestation;5,00;—',
      ';;;TOTAL 2026;1249,50;',
    ]);
    expect(buildLivreRecettes([], 'p1', 2026, [], [])).toBe("Date d'encaissement;Référence;Client;Nature;Montant encaissé;Mode de règlement\r\n;;;TOTAL 2026;0,00;");
  });

  it('totals the rows as written, half cents included', () => {
    const texte = buildLivreRecettes([fac({ total_ht: 1.005 }), fac({ number: 'F-2', total_ht: 2.005 })], 'p1', 2026, [rev({ amount: 0.005, date: '2026-04-01' })], activites);
    expect(texte.split('\r\n').slice(1).map((l) => l.split(';')[4])).toEqual(['1,01', '2,01', '0,01', '3,03']);
  });
});
