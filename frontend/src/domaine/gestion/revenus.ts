// What a paid invoice or credit note counts for in revenue figures.
import type { InvoiceRecord } from '../ventes/records';

type DocumentRevenu = Pick<InvoiceRecord, 'total_ht' | 'acompte_deposit' | 'doc_type'>;

/** HT total less the deducted deposit; negative for a credit note, never below 0 otherwise. */
export function invoiceRevenueHt(document: DocumentRevenu): number {
  const net = (Number(document.total_ht) || 0) - (Number(document.acompte_deposit) || 0);
  return document.doc_type === 'avoir' ? -Math.abs(net) : Math.max(0, net);
}

export function invoicesRevenueHt(documents: readonly DocumentRevenu[]): number {
  return documents.reduce((s, d) => s + invoiceRevenueHt(d), 0);
}
