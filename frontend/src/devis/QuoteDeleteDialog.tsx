// Deleting a quote: refused once invoiced, its draft invoices going with it otherwise.
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { toast } from '../core/notices/toast';
import { messageErreur } from '../core/format/format';
import { useInvoicesStore, useQuotesStore, type InvoiceRecord, type QuoteRecord } from '../domaine/ventes/stores';
import { estVerrouillee } from '../domaine/ventes/verrou';
import { montantHt, motStatut } from './affichage';

export interface QuoteDeleteDialogProps {
  quote: QuoteRecord;
  onClose: () => void;
  onConfirm?: () => void;
}

const facturesLiees = (q: QuoteRecord): InvoiceRecord[] => useInvoicesStore.getState().items.filter((f) => f.quote_id === q.id);

/** Removes the quote and its draft invoices; refused when one of them is issued by now. */
export function supprimerDevis(q: QuoteRecord): boolean {
  const liees = facturesLiees(q);
  if (liees.some(estVerrouillee)) {
    toast.error(`Le devis ${q.number} a été facturé : il est conservé avec ses factures.`);
    return false;
  }
  try {
    for (const f of liees) {
      if (!useInvoicesStore.getState().remove(f.id)) throw new Error(`La facture ${f.number} n'a pas pu être supprimée.`);
    }
    useQuotesStore.getState().remove(q.id);
  } catch (erreur) {
    toast.error(messageErreur(erreur));
    return false;
  }
  toast.ok(`Devis ${q.number} supprimé.`);
  return true;
}

export function QuoteDeleteDialog({ quote, onClose, onConfirm }: QuoteDeleteDialogProps) {
  const liees = facturesLiees(quote);
  const emises = liees.filter(estVerrouillee);
  if (emises.length > 0) {
    return (
      <ConfirmDialog
        title={`Le devis ${quote.number} ne peut pas être supprimé`}
        message={`Il a été facturé (${emises.map((f) => f.number).join(', ')}). Une facture émise se conserve dix ans avec le devis dont elle découle ; pour l'annuler, créez un avoir depuis l'écran Factures.`}
        confirmLabel="Compris"
        hideCancel
        onConfirm={onClose}
        onCancel={onClose}
      />
    );
  }
  const numeros = liees.map((f) => f.number).join(', ');
  const avertissement =
    liees.length === 0
      ? undefined
      : liees.length === 1
        ? `La facture brouillon liée sera aussi supprimée : ${numeros}.`
        : `Les factures brouillons liées seront aussi supprimées : ${numeros}.`;
  return (
    <ConfirmDialog
      title={`Supprimer le devis ${quote.number} ?`}
      message={`Devis ${quote.number} pour ${quote.client} · ${montantHt(quote.total_ht)} HT. Statut actuel : ${motStatut(quote.status)}.`}
      warning={avertissement}
      confirmLabel="Supprimer définitivement"
      destructive
      onConfirm={() => {
        supprimerDevis(quote);
        onConfirm?.();
        onClose();
      }}
      onCancel={onClose}
    />
  );
}
