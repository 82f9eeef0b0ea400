// Collections of quotes, invoices, clients and catalogue articles, with their
// numbering and the legal lock of issued documents.
import { creerCollection, idProfilCourant, type OutilsCollection } from '../../core/stores/collection';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { attribuerCodesClients, reparerDatesPaiement } from '../../core/stores/migrations';
import { toast } from '../../core/notices/toast';
import { addDaysIso, daysBetween, todayIso } from '../../core/format/dates';
import { useRevenueStore } from '../gestion/stores';
import {
  anneeDeNumerotation,
  definirSourceDocuments,
  entreeCompteurDevis,
  noterCompteurDevis,
  noterCompteurFacture,
  numeroDeSequence,
  prochaineRefArticle,
  prochaineRefLigneParmi,
  prochainCodeClient,
  prochainNumeroDevis,
  prochainNumeroFacture,
  type GenreFacture,
} from './numerotation';
import {
  controlerModificationDevis,
  controlerModificationFacture,
  estVerrouillee,
  messageBrouillonSeulement,
  messageSuppressionRefusee,
  scellerDans,
  scellerToutesDans,
  type AccesScellement,
} from './verrou';
import {
  acompteDeduit as acompteDeduitParmi,
  facturesDuDevis as facturesDuDevisParmi,
  natureOperation,
  regimeTvaDocument,
  tvaEmissionDuProfil,
  type AcompteDeduit,
  type FacturesDuDevis,
  type RegimeTvaDocument,
} from './montants';
import type { ProfileRecord } from '../../core/profiles/profil';
import {
  CLE_ARTICLES,
  CLE_CLIENTS,
  CLE_DEVIS,
  CLE_FACTURES,
  PREFIXE_ID,
  type ArticleRecord,
  type ClientRecord,
  type InvoiceRecord,
  type LineRecord,
  type QuoteRecord,
} from './records';

export * from './records';
export {
  CHAMPS_LEGAUX,
  CHAMPS_VERROUILLES_DEVIS,
  DevisVerrouilleError,
  FactureVerrouilleeError,
  LIBELLES_CHAMPS_LEGAUX,
  contenuLegal,
  empreinteFacture,
  estDevisVerrouille,
  estVerrouillee,
  verifierEmpreinte,
} from './verrou';
export { controlerChronologie } from './numerotation';
export {
  MENTION_FRANCHISE_TVA,
  auCentime,
  montantsFacture,
  natureOperation,
  tauxLigneFacture,
  tvaDeFacture,
  tvaEmissionDuProfil,
} from './montants';

const chaineNonVide = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

/** Drops a revenue record's link to a document that is going away; failures ignored. */
function retirerRevenusDuDocument(profileId: string, numero: string): void {
  try {
    const revenus = useRevenueStore.getState();
    for (const r of revenus.items.filter((x) => x.profile_id === profileId && x.source_doc === numero)) {
      try {
        revenus.remove(r.id);
      } catch {
        // the draft is gone whatever happens to its revenue
      }
    }
  } catch {
    // idem
  }
}

// ---- Quotes ----

export const useQuotesStore = creerCollection<QuoteRecord, {
  dupliquer: (id: string) => QuoteRecord | undefined;
  nextNumber: () => string;
}>({ cle: CLE_DEVIS, prefixeId: PREFIXE_ID.devis, completerProfil: true }, (o, _set, get) => ({
  add: (champs) => {
    const p = idProfilCourant();
    const numero = prochainNumeroDevis(get().items, p);
    const r = { ...o.nouveau(champs), number: numero };
    o.ecrire([r, ...get().items]);
    const annee = new Date().getFullYear();
    noterCompteurDevis(entreeCompteurDevis(p, annee), numeroDeSequence(numero, annee) ?? 0);
    return r;
  },
  update: (id, patch) => {
    const stocke = get().items.find((q) => q.id === id);
    if (!stocke) return;
    controlerModificationDevis(stocke, patch);
    o.ecrire(get().items.map((q) => (q.id === id ? { ...q, ...patch } : q)));
  },
  dupliquer: (id) => {
    const source = get().items.find((q) => q.id === id);
    if (!source) return undefined;
    const duree =
      chaineNonVide(source.issued_at) && chaineNonVide(source.valid_until)
        ? Math.max(1, daysBetween(source.issued_at.slice(0, 10), source.valid_until.slice(0, 10)) || 1)
        : 30;
    const aujourdhui = todayIso();
    return get().add({
      client: source.client,
      client_code: source.client_code,
      contact: source.contact,
      client_address: source.client_address,
      client_type: source.client_type,
      acompte_pct: source.acompte_pct,
      subject: source.subject,
      delivery: source.delivery,
      items: Array.isArray(source.items) ? source.items.map((l) => ({ ...l })) : [],
      total_ht: source.total_ht,
      conditions: source.conditions,
      notes: source.notes,
      status: 'draft',
      issued_at: aujourdhui,
      valid_until: addDaysIso(aujourdhui, duree),
    });
  },
  nextNumber: () => prochainNumeroDevis(get().items, idProfilCourant()),
}));

// ---- Clients ----

const prefixeDe = (p: unknown): string => (typeof p === 'string' && p !== '' ? p : 'CL');
const prefixeClient = (): string => prefixeDe(useProfilesStore.getState().current.client_prefix);

export const useClientsStore = creerCollection<ClientRecord, { byId: (id: string) => ClientRecord | undefined }>(
  {
    cle: CLE_CLIENTS,
    prefixeId: PREFIXE_ID.client,
    champCreation: 'created_at',
    completerProfil: true,
    migrer: (items, profil) => ({ items: attribuerCodesClients(items, prefixeDe(profil.client_prefix)), stocker: false }),
  },
  (o, _set, get) => ({
    add: (champs) => {
      const r = o.nouveau(champs);
      r.code = prochainCodeClient(get().items, r.profile_id, prefixeClient());
      o.ecrire([r, ...get().items]);
      return r;
    },
    byId: (id) => get().items.find((c) => c.id === id),
  }),
);

// ---- Articles ----

export const useArticlesStore = creerCollection<ArticleRecord, { forCurrentProfile: () => ArticleRecord[] }>(
  { cle: CLE_ARTICLES, prefixeId: PREFIXE_ID.article, champCreation: 'created_at', completerProfil: true },
  (o, _set, get) => ({
    add: (champs) => {
      const r = o.nouveau(champs);
      if (!chaineNonVide(champs.ref)) r.ref = prochaineRefArticle(get().items, r.profile_id);
      o.ecrire([r, ...get().items]);
      return r;
    },
    forCurrentProfile: () => {
      const p = idProfilCourant();
      return get().items.filter((a) => a.profile_id === p && a.archived !== true);
    },
  }),
);

// ---- Invoices and credit notes ----

const profilParId = (id: unknown) => useProfilesStore.getState().all.find((p) => p.id === id);

/**
 * Fills the buyer identity from the rectified invoice or the client card, and,
 * once issued, freezes the nature of the operation and the VAT regime.
 */
export function completerElementsLegaux<T extends Partial<InvoiceRecord>>(
  record: T,
  profileId: string,
  invoices: readonly InvoiceRecord[],
): T {
  const r: T = { ...record };
  const rectifiee =
    r.doc_type === 'avoir' && chaineNonVide(r.rectifies)
      ? invoices.find((f) => f.profile_id === profileId && f.number === r.rectifies)
      : undefined;
  if (rectifiee) {
    for (const c of ['client_siren', 'delivery_address', 'nature_op'] as const) {
      if (!chaineNonVide(r[c]) && chaineNonVide(rectifiee[c])) (r as Partial<InvoiceRecord>)[c] = rectifiee[c];
    }
  }
  if (!chaineNonVide(r.client_siren) && chaineNonVide(r.client)) {
    try {
      const nom = r.client.trim().toLowerCase();
      const fiche = useClientsStore
        .getState()
        .items.find((c) => c.profile_id === profileId && typeof c.name === 'string' && c.name.trim().toLowerCase() === nom);
      const ident = chaineNonVide(fiche?.siren) ? fiche.siren.trim() : chaineNonVide(fiche?.siret) ? fiche.siret.trim() : '';
      if (ident !== '') r.client_siren = ident;
    } catch {
      // the card is only a help
    }
  }
  if (r.status !== 'draft') {
    const profil = profilParId(r.profile_id);
    if (r.nature_op === undefined || r.nature_op === null) r.nature_op = natureOperation(Array.isArray(r.items) ? r.items : [], profil);
    if (r.tva_emission === undefined || r.tva_emission === null) {
      r.tva_emission =
        rectifiee?.tva_emission !== undefined && rectifiee.tva_emission !== null
          ? { ...rectifiee.tva_emission }
          : tvaEmissionDuProfil(profil ?? useProfilesStore.getState().current);
    }
  }
  return r;
}

const genreDe = (champs: { doc_type?: unknown }): GenreFacture => (champs.doc_type === 'avoir' ? 'avoir' : 'facture');

let outilsFactures: OutilsCollection<InvoiceRecord> | undefined;

const accesScellement: AccesScellement = {
  items: () => useInvoicesStore.getState().items,
  ecrire: (items) => outilsFactures?.ecrire(items),
};

/** Seals one issued document; failures are journalled, never raised. */
export function scellerFacture(id: string, retroactive = false): Promise<void> {
  return scellerDans(accesScellement, id, retroactive);
}

/** Start-up pass: seals every issued document still without a seal. */
export function scellerFacturesEmises(): Promise<number> {
  return scellerToutesDans(accesScellement);
}

/** Sealing starts once the action that issued the document has returned. */
const scellerPlusTard = (id: string) => {
  queueMicrotask(() => void scellerFacture(id, false));
};

export const useInvoicesStore = creerCollection<InvoiceRecord, {
  remove: (id: string) => boolean;
  nextNumber: (annee?: number) => string;
}>(
  {
    cle: CLE_FACTURES,
    prefixeId: PREFIXE_ID.facture,
    completerProfil: true,
    migrer: (items) => {
      const { items: sortie, change } = reparerDatesPaiement(items);
      return { items: sortie, stocker: change };
    },
  },
  (o, _set, get) => {
    outilsFactures = o;
    return {
      add: (champs) => {
        const p = idProfilCourant();
        const genre = genreDe(champs);
        const complet = completerElementsLegaux({ ...champs, profile_id: p }, p, get().items);
        const numero = prochainNumeroFacture(get().items, p, genre, anneeDeNumerotation(champs.issued_at));
        const r = { ...o.nouveau(complet), number: numero };
        o.ecrire([r, ...get().items]);
        noterCompteurFacture(p, genre, numero);
        if (r.status !== 'draft') scellerPlusTard(r.id);
        return r;
      },
      update: (id, patch) => {
        const stocke = get().items.find((f) => f.id === id);
        if (!stocke) return;
        let complet = patch;
        const emission = stocke.status === 'draft' && patch.status !== undefined && patch.status !== 'draft';
        if (emission) {
          const r = completerElementsLegaux({ ...stocke, ...patch }, stocke.profile_id, get().items);
          complet = { ...patch };
          for (const c of ['tva_emission', 'nature_op'] as const) {
            if (stocke[c] === undefined && !Object.prototype.hasOwnProperty.call(patch, c) && r[c] !== undefined) {
              (complet as Partial<InvoiceRecord>)[c] = r[c] as never;
            }
          }
        }
        controlerModificationFacture(stocke, complet);
        o.ecrire(get().items.map((f) => (f.id === id ? { ...f, ...complet } : f)));
        if (emission) scellerPlusTard(id);
      },
      remove: (id) => {
        const doc = get().items.find((f) => f.id === id);
        if (!doc) return false;
        if (estVerrouillee(doc)) {
          toast.warn(messageSuppressionRefusee(String(doc.number ?? '')), 8000);
          return false;
        }
        o.ecrire(get().items.filter((f) => f.id !== id));
        retirerRevenusDuDocument(doc.profile_id, doc.number);
        if (chaineNonVide(doc.quote_id)) recalculerDevis(doc.quote_id, get().items);
        return true;
      },
      nextNumber: (annee) => prochainNumeroFacture(get().items, idProfilCourant(), 'facture', annee),
    };
  },
);

definirSourceDocuments(() => useInvoicesStore.getState().items);

/** A quote whose draft invoice left takes back the state its remaining invoices give it. */
function recalculerDevis(quoteId: string, factures: readonly InvoiceRecord[]): void {
  try {
    const restantes = factures.filter((f) => f.quote_id === quoteId && f.status !== 'annulee');
    const acompte = restantes.filter((f) => f.is_acompte === true).reduce((s, f) => s + (Number(f.total_ht) || 0), 0);
    const definitive = restantes.some((f) => f.is_acompte !== true);
    useQuotesStore.getState().update(quoteId, { acompte_received: acompte, status: definitive ? 'converted' : 'accepted' });
  } catch {
    // the deletion stands
  }
}

export function supprimerBrouillonFacture(id: string): { ok: boolean; message: string } {
  const doc = useInvoicesStore.getState().items.find((f) => f.id === id);
  if (!doc) return { ok: false, message: 'Facture introuvable.' };
  if (estVerrouillee(doc)) return { ok: false, message: messageBrouillonSeulement(doc) };
  if (!useInvoicesStore.getState().remove(id)) return { ok: false, message: `La facture ${doc.number} n'a pas pu être supprimée.` };
  retirerRevenusDuDocument(doc.profile_id, doc.number);
  return { ok: true, message: `Brouillon ${doc.number} supprimé.` };
}

/** Next reference of a line category among the current profile's articles and documents. */
export function prochaineRefLigne(categorie?: string, lignesEnCours: readonly Partial<LineRecord>[] = []): string {
  const p = idProfilCourant();
  const refs: unknown[] = [];
  for (const a of useArticlesStore.getState().items) if (a.profile_id === p && a.archived !== true) refs.push(a.ref);
  for (const doc of [...useQuotesStore.getState().items, ...useInvoicesStore.getState().items]) {
    if (doc.profile_id !== p || !Array.isArray(doc.items)) continue;
    for (const l of doc.items) refs.push(l?.ref);
  }
  for (const l of lignesEnCours) refs.push(l?.ref);
  return prochaineRefLigneParmi(categorie, refs);
}

// The amounts rules read the invoices they are given; these read the store's.
const facturesDuStore = (): InvoiceRecord[] => useInvoicesStore.getState().items;

/** The invoices of a quote, among the store's unless others are given. */
export function facturesDuDevis(devis: Partial<QuoteRecord>, factures: readonly InvoiceRecord[] = facturesDuStore()): FacturesDuDevis {
  return facturesDuDevisParmi(devis, factures);
}

/** What a final invoice deducts for its quote's deposit invoices, found in the store unless others are given. */
export function acompteDeduit(
  facture: Partial<InvoiceRecord>,
  profil: Partial<ProfileRecord> | null | undefined,
  regime: RegimeTvaDocument = regimeTvaDocument(profil, facture),
  factures?: readonly InvoiceRecord[],
): AcompteDeduit | undefined {
  let parmi = factures;
  if (parmi === undefined && facture.quote_id !== undefined && facture.quote_id !== null) {
    try {
      parmi = facturesDuStore();
    } catch {
      return undefined;
    }
  }
  return acompteDeduitParmi(facture, profil, regime, parmi ?? []);
}
