// Tools on invoices, payments and credit notes: every rule (numbering, lock
// of issued documents, payments and their revenue, credit notes) is the
// invoicing operations' own, as on the screens.
import { jourLocal, todayIso } from '../../core/format/dates';
import { validerLignes } from '../../core/format/validation';
import { LIBELLE_MODE_REGLEMENT, type InvoiceRecord } from '../../domaine/ventes/records';
import { controlerChronologie, montantsFacture, supprimerBrouillonFacture, useInvoicesStore, useQuotesStore } from '../../domaine/ventes/stores';
import {
  annulerEncaissement,
  emettreAvoir,
  enregistrerEncaissement,
  estAEncaisser,
  estEnRetard,
  facturerDevis,
  resteAPayer,
  type TypeFacturation,
} from '../../domaine/ventes/paiements';
import { activityProfile } from '../../domaine/gestion/statut';
import { useActivitiesStore } from '../../domaine/gestion/useActivitiesStore';
import {
  RefusOutil,
  checkAmount,
  checkIsoDate,
  checkPaymentMode,
  duProfil,
  enTexte,
  estDonne,
  findActivity,
  json,
  ok,
  optionalText,
  profilActif,
  refus,
  roundCents,
  toolError,
  type Entree,
} from './commun';
import { devisOuRefus } from './devis';
import { lineSummary, normaliseLines } from './lignes';

export function findInvoiceByNumber(numero: unknown): InvoiceRecord | undefined {
  const n = typeof numero === 'string' ? numero.trim().toLowerCase() : numero == null ? '' : String(numero).trim().toLowerCase();
  if (n === '') return undefined;
  return duProfil(useInvoicesStore.getState().items).find((f) => String(f.number ?? '').toLowerCase() === n);
}

function factureOuRefus(numero: unknown, message = (n: string) => `Facture '${n}' introuvable.`): InvoiceRecord {
  const f = findInvoiceByNumber(numero);
  if (!f) refus(message(enTexte(numero)));
  return f as InvoiceRecord;
}

const relire = (id: string): InvoiceRecord | undefined => useInvoicesStore.getState().items.find((f) => f.id === id);

export function listInvoices(e: Entree): string {
  const filtreClient = typeof e.client === 'string' ? e.client.toLowerCase() : '';
  let docs = duProfil(useInvoicesStore.getState().items).filter((f) => String(f.client ?? '').toLowerCase().includes(filtreClient));
  const aujourdhui = todayIso();
  if (estDonne(e.status)) {
    const statut = enTexte(e.status);
    const garder: Record<string, (f: InvoiceRecord) => boolean> = {
      draft: (f) => f.status === 'draft',
      issued: (f) => estAEncaisser(f),
      unpaid: (f) => estAEncaisser(f),
      overdue: (f) => estEnRetard(f, aujourdhui),
      paid: (f) => f.status === 'paid',
      annulee: (f) => f.status === 'annulee',
    };
    const filtre = garder[statut];
    if (!filtre) refus(`Statut inconnu (« ${statut} »). Valeurs : draft, issued, unpaid, overdue, paid, annulee.`);
    docs = docs.filter(filtre);
  }
  const profil = profilActif();
  return json({
    count: docs.length,
    invoices: docs.map((f) => {
      const items = Array.isArray(f.items) ? f.items : [];
      return {
        number: f.number,
        type: f.doc_type === 'avoir' ? 'avoir' : f.is_acompte === true ? 'acompte' : 'facture',
        client: f.client,
        subject: f.subject,
        status: f.status,
        en_retard: estEnRetard(f, aujourdhui),
        total_ht: f.total_ht,
        total_ttc: roundCents(montantsFacture(f, profil).ttc),
        reste_du: resteAPayer(f, profil),
        issued_at: f.issued_at,
        due_at: f.due_at,
        paid_at: typeof f.paid_at === 'string' ? jourLocal(f.paid_at) : f.paid_at,
        payment_mode: f.payment_mode,
        rectifie: f.doc_type === 'avoir' ? f.rectifies : undefined,
        line_count: items.length,
        items: items.map((l, i) => lineSummary(l, i)),
      };
    }),
  });
}

const TYPES = ['totale', 'acompte', 'solde'];

/** Issues the invoice of a quote; thrown refusals reach the model through `runToolCall`. */
function invoiceFromQuote(quoteId: string, e: Entree): string {
  const type = (optionalText(e.type) ?? 'totale') as TypeFacturation;
  if (!TYPES.includes(type)) refus(`Type de facture inconnu (« ${enTexte(e.type)} »). Valeurs : totale, acompte, solde.`);
  const acompte = type === 'acompte' ? checkAmount(e.acompte_ht, "Le montant HT de l'acompte") : undefined;
  const echeance = checkIsoDate(e.due_at, "L'échéance");
  const prestation = checkIsoDate(e.service_date, 'La date de la prestation');
  const r = facturerDevis(quoteId, {
    type,
    montantAcompteHt: acompte,
    echeance,
    datePrestation: type === 'acompte' ? undefined : prestation,
  });
  const m = montantsFacture(r.facture, profilActif());
  return ok({
    invoice_number: r.facture.number,
    type: r.type,
    total_ht: r.facture.total_ht,
    total_ttc: roundCents(m.ttc),
    net_a_payer: roundCents(m.netAPayer),
    due_at: r.facture.due_at,
    avertissements: r.avertissements,
  });
}

export function convertQuoteToInvoice(e: Entree): string {
  const q = devisOuRefus(e.quote_number, (n) => `Devis ${n} introuvable pour ce profil.`);
  return invoiceFromQuote(q.id, e);
}

export function acceptQuoteAndInvoice(e: Entree): string {
  const q = devisOuRefus(e.quote_number);
  if (q.status === 'refused') {
    refus(
      `Le devis ${q.number} est marqué « refusé ». Si le client l'a finalement signé, confirmez-le avec l'utilisateur puis passez-le en « accepté » (update_quote) avant de facturer.`,
    );
  }
  if (q.status === 'converted') refus(`Le devis ${q.number} est déjà entièrement facturé.`);
  const ancien = q.status;
  const remettre = () => {
    if (ancien === 'accepted') return;
    try {
      useQuotesStore.getState().update(q.id, { status: ancien });
    } catch {
      // the refusal is what the model must read
    }
  };
  if (ancien !== 'accepted') useQuotesStore.getState().update(q.id, { status: 'accepted' });
  try {
    const r = invoiceFromQuote(q.id, e);
    if ('error' in (JSON.parse(r) as object)) remettre();
    return r;
  } catch (err) {
    remettre();
    if (err instanceof RefusOutil) return toolError(err.message, err.extra);
    return toolError(String(err instanceof Error ? err.message : err).replace(/^Error:\s*/, ''));
  }
}

const CHAMPS_CONTENU = ['client', 'subject', 'items', 'conditions', 'notes', 'due_at'];

export function updateInvoice(e: Entree): string {
  const statut = estDonne(e.status) ? enTexte(e.status) : undefined;
  if (statut === 'paid') {
    refus(
      'Pour encaisser une facture, utilisez mark_invoice_paid (avec la date de paiement) : update_invoice ne renseignerait ni la date ni le revenu, et la facture serait absente de toutes les déclarations.',
    );
  }
  const f = factureOuRefus(e.invoice_number);
  const payee = `La facture ${f.number} est payée : pour annuler ce paiement saisi par erreur, utilisez cancel_invoice_payment.`;
  if (statut !== undefined && statut !== 'issued') {
    if (f.status === 'paid') refus(payee);
    refus(
      `Statut non modifiable par cet outil (« ${statut} »). Seule l'émission d'un brouillon (issued) est possible ; pour annuler une facture émise, create_avoir.`,
    );
  }
  if (statut === 'issued' && f.status !== 'draft' && !CHAMPS_CONTENU.some((k) => estDonne(e[k]))) {
    if (f.status === 'paid') refus(payee);
    refus(
      `La facture ${f.number} est déjà émise : il n'y a rien à émettre. Son contenu (client, lignes, montants) ne se modifie plus ; pour le corriger, émettez un avoir (create_avoir).`,
    );
  }
  const patch: Record<string, unknown> = {};
  for (const k of ['client', 'subject', 'conditions', 'notes'] as const) {
    const v = optionalText(e[k]);
    if (v !== undefined) patch[k] = v;
  }
  const echeance = checkIsoDate(e.due_at, "L'échéance");
  if (echeance !== undefined) {
    if (typeof f.issued_at === 'string' && echeance < f.issued_at.slice(0, 10)) refus("L'échéance ne peut pas précéder la date d'émission.");
    patch.due_at = echeance;
  }
  const avoir = f.doc_type === 'avoir';
  if (e.items !== undefined && e.items !== null) {
    const r = normaliseLines(e.items, Array.isArray(f.items) ? f.items : [], activityProfile(profilActif()).collecteTva);
    if ('error' in r) refus(r.error);
    else {
      patch.items = r.lines;
      patch.total_ht = r.total_ht;
    }
  }
  if (statut === 'issued' && f.status === 'draft') {
    const aujourdhui = todayIso();
    const chrono = controlerChronologie(aujourdhui, f.profile_id, avoir ? 'avoir' : 'facture', f.id);
    if (chrono) refus(chrono);
    const erreur = validerLignes((patch.items as InvoiceRecord['items']) ?? f.items, { allowNegative: avoir });
    if (erreur) refus(erreur);
    patch.issued_at = aujourdhui;
    patch.status = 'issued';
  }
  if (Object.keys(patch).length === 0) refus('Aucune modification fournie.');
  useInvoicesStore.getState().update(f.id, patch as Partial<InvoiceRecord>);
  const apres = relire(f.id) ?? f;
  return ok({ invoice_number: apres.number, status: apres.status, changes: Object.keys(patch), new_total_ht: apres.total_ht });
}

export function deleteInvoice(e: Entree): string {
  const f = factureOuRefus(e.invoice_number);
  const r = supprimerBrouillonFacture(f.id);
  if (!r.ok) refus(r.message);
  return ok({ deleted: f.number, message: `Brouillon ${f.number} supprimé.` });
}

export function setInvoiceDueDate(e: Entree): string {
  const f = factureOuRefus(e.invoice_number);
  const echeance = checkIsoDate(e.due_at, "L'échéance", { required: true }) as string;
  if (typeof f.issued_at === 'string' && echeance < f.issued_at.slice(0, 10)) {
    refus("L'échéance ne peut pas précéder la date d'émission de la facture.");
  }
  useInvoicesStore.getState().update(f.id, { due_at: echeance });
  return ok({ invoice_number: f.number, new_due_at: echeance });
}

export function markInvoicePaid(e: Entree): string {
  const f = factureOuRefus(e.invoice_number);
  const date = checkIsoDate(e.paid_at, "La date d'encaissement") ?? todayIso();
  const mode = checkPaymentMode(e.payment_mode, optionalText(f.payment_method) ?? profilActif().payment_method_default);
  const services = estDonne(e.activity_name) ? findActivity(e.activity_name) : undefined;
  const biens = estDonne(e.goods_activity_name) ? findActivity(e.goods_activity_name) : undefined;
  const r = enregistrerEncaissement(f.id, { date, mode, activityId: services?.id, activiteBiensId: biens?.id });
  return ok({
    invoice_number: f.number,
    paid_at: date,
    mode_reglement: LIBELLE_MODE_REGLEMENT[mode as keyof typeof LIBELLE_MODE_REGLEMENT] ?? mode,
    revenus: r.revenus.map((x) => ({
      activite: nomActivite(x.activity_id),
      montant: roundCents(Number(x.amount) || 0),
      mois: x.month,
    })),
    avoirs_soldes: r.avoirsSoldes,
    avertissements: r.avertissements,
  });
}

function nomActivite(id: string): string {
  return findActivityById(id)?.name ?? id;
}

const findActivityById = (id: string) => useActivitiesStore.getState().items.find((a) => a.id === id);

export function cancelInvoicePayment(e: Entree): string {
  const f = factureOuRefus(e.invoice_number);
  const r = annulerEncaissement(f.id);
  return ok({
    invoice_number: r.number,
    status: r.status,
    message: 'Paiement annulé : la facture est de nouveau « émise » et ses revenus ont été retirés.',
  });
}

export function createAvoir(e: Entree): string {
  const f = factureOuRefus(e.invoice_number, (n) => `Facture ${n} introuvable.`);
  const montant = estDonne(e.amount_ht) ? checkAmount(e.amount_ht, "Le montant de l'avoir") : undefined;
  let remboursement: { date: string; mode: string } | undefined;
  if (estDonne(e.refund_date) || estDonne(e.refund_mode)) {
    const date = checkIsoDate(e.refund_date, 'La date du remboursement', { required: true }) as string;
    const mode = checkPaymentMode(
      e.refund_mode,
      optionalText(f.payment_mode) ?? optionalText(f.payment_method) ?? profilActif().payment_method_default,
    );
    remboursement = { date, mode };
  }
  const r = emettreAvoir(f.id, { montantHt: montant, motif: optionalText(e.reason), remboursement });
  return ok({
    avoir: r.avoir.number,
    rectifie: f.number,
    montant_ht: r.avoir.total_ht,
    facture_annulee: r.origineAnnulee,
    message: r.message,
  });
}
