// What the invoice list shows and exports, apart from its drawing.
import type { ProfileRecord } from '../core/profiles/profil';
import { jourLocal, todayIso } from '../core/format/dates';
import { changementsDeListe, suiviDeListe } from '../core/stores/changements';
import { duProfilDeLaListe } from '../core/stores/duProfil';
import { LIBELLE_MODE_REGLEMENT, STATUTS_FACTURE, type InvoiceRecord, type QuoteRecord } from '../domaine/ventes/records';
import { facturesDuDevis, montantsFacture } from '../domaine/ventes/montants';
import { activitesParDefaut, estAEncaisser, estEnRetard, montantFr, type ChampsEncaissement } from '../domaine/ventes/paiements';

export { avoirsParFacture } from '../domaine/ventes/paiements';

type Profil = Partial<ProfileRecord>;

/** Where the invoice editor keeps a new invoice not yet created. */
export const cleBrouillonFacture = (profileId: string, invoiceId?: string | null): string =>
  `calvorin.invoiceDraft.${profileId}.${invoiceId ?? 'new'}`;

export type FiltreFactures = 'all' | 'pending' | 'paid' | 'overdue';

const estAvoir = (d: Partial<InvoiceRecord>): boolean => d.doc_type === 'avoir';
const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

export interface CompteursFactures {
  issued: number;
  paid: number;
  overdue: number;
}

/** Over the invoices only: a credit note is neither awaited nor paid by the client. */
export function compteursFactures(documents: readonly InvoiceRecord[], aujourdhui = todayIso()): CompteursFactures {
  const factures = documents.filter((d) => !estAvoir(d));
  return {
    issued: factures.filter((d) => estAEncaisser(d)).length,
    paid: factures.filter((d) => d.status === 'paid').length,
    overdue: factures.filter((d) => estEnRetard(d, aujourdhui)).length,
  };
}

function texteSousTitre(n: number, c: CompteursFactures): string {
  if (n === 0) return "Aucune facture pour l'instant. Une facture est créée à partir d'un devis accepté que vous convertissez.";
  return (
    `${n} document${n > 1 ? 's' : ''} · ${c.paid} payée${c.paid > 1 ? 's' : ''} · ` +
    `${c.issued - c.overdue} en attente · ${c.overdue} en retard`
  );
}

export function sousTitreFactures(documents: readonly InvoiceRecord[], aujourdhui = todayIso()): string {
  return texteSousTitre(documents.length, compteursFactures(documents, aujourdhui));
}

export function garderSelonOnglet(d: InvoiceRecord, filtre: FiltreFactures, aujourdhui: string): boolean {
  if (filtre === 'pending') return estAEncaisser(d);
  if (filtre === 'paid') return d.status === 'paid';
  if (filtre === 'overdue') return estEnRetard(d, aujourdhui);
  return true;
}

// Store lists are replaced on every change, never changed in place: what the
// list screen derives from one is kept beside it, so coming back to the screen,
// a keystroke or a tab switch does not go over years of invoices again.

/** The documents of one profile, in store order; the same array while the store list is the same. */
export const documentsDuProfil: (tous: readonly InvoiceRecord[], profileId: unknown) => InvoiceRecord[] = duProfilDeLaListe;

export interface EnteteFactures {
  compteurs: CompteursFactures;
  sousTitre: string;
  /** How many documents each tab keeps. */
  parOnglet: Record<FiltreFactures, number>;
}

const entetes = new WeakMap<readonly InvoiceRecord[], { aujourdhui: string; entete: EnteteFactures }>();

interface Comptes {
  aEncaisser: number;
  enRetard: number;
  payees: number;
  avoirsPayes: number;
}

/** Adds (sens 1) or takes away (sens -1) what one document counts for. */
function compter(c: Comptes, d: InvoiceRecord, aujourdhui: string, sens: 1 | -1): void {
  if (estAEncaisser(d)) {
    c.aEncaisser += sens;
    if (estEnRetard(d, aujourdhui)) c.enRetard += sens;
  } else if (d.status === 'paid') {
    if (estAvoir(d)) c.avoirsPayes += sens;
    else c.payees += sens;
  }
}

const comptesSuivis = suiviDeListe<InvoiceRecord, Comptes, string>(
  (documents, aujourdhui) => {
    const c = { aEncaisser: 0, enRetard: 0, payees: 0, avoirsPayes: 0 };
    for (const d of documents) compter(c, d, aujourdhui, 1);
    return c;
  },
  // A payment changes one invoice of years of them: the former counts, that one counted again.
  (avant, ch, aujourdhui) => {
    const c = { ...avant };
    for (const d of ch.retires) compter(c, d, aujourdhui, -1);
    for (const d of ch.ajoutes) compter(c, d, aujourdhui, 1);
    return c;
  },
);

/** `compteursFactures`, `sousTitreFactures` and each tab's count, in one pass over the list. */
export function enteteFactures(documents: readonly InvoiceRecord[], aujourdhui = todayIso()): EnteteFactures {
  const connu = entetes.get(documents);
  if (connu && connu.aujourdhui === aujourdhui) return connu.entete;
  const c = comptesSuivis(documents, aujourdhui);
  const compteurs = { issued: c.aEncaisser, paid: c.payees, overdue: c.enRetard };
  const entete: EnteteFactures = {
    compteurs,
    sousTitre: texteSousTitre(documents.length, compteurs),
    parOnglet: { all: documents.length, pending: c.aEncaisser, paid: c.payees + c.avoirsPayes, overdue: c.enRetard },
  };
  entetes.set(documents, { aujourdhui, entete });
  return entete;
}

const parOngletSansRecherche = new WeakMap<readonly InvoiceRecord[], { aujourdhui: string; onglets: Map<FiltreFactures, InvoiceRecord[]> }>();

/** `filtrerFactures`, each tab without a search kept beside the list. */
export function facturesVisibles(
  documents: readonly InvoiceRecord[],
  filtre: FiltreFactures,
  recherche: string,
  aujourdhui = todayIso(),
): readonly InvoiceRecord[] {
  if (recherche.trim() !== '') return filtrerFactures(documents, filtre, recherche, aujourdhui);
  // Every document, in store order: the list itself, not a copy made by a walk over it.
  if (filtre === 'all') return documents;
  let connu = parOngletSansRecherche.get(documents);
  if (!connu || connu.aujourdhui !== aujourdhui) parOngletSansRecherche.set(documents, (connu = { aujourdhui, onglets: new Map() }));
  let visibles = connu.onglets.get(filtre);
  if (!visibles) connu.onglets.set(filtre, (visibles = filtrerFactures(documents, filtre, '', aujourdhui)));
  return visibles;
}

const devisPretsDe = new WeakMap<readonly QuoteRecord[], { factures: readonly InvoiceRecord[]; profileId: unknown; prets: QuoteRecord[] }>();

/** The profile's accepted quotes that no final invoice bills yet, in store order. */
export function devisAFacturer(devis: readonly QuoteRecord[], factures: readonly InvoiceRecord[], profileId: unknown): QuoteRecord[] {
  const connu = devisPretsDe.get(devis);
  if (connu && connu.factures === factures && connu.profileId === profileId) return connu.prets;
  // Invoices changed with no quote on either side (a payment of a direct invoice) bill no quote.
  const ch = connu && connu.profileId === profileId ? changementsDeListe(connu.factures, factures) : null;
  if (connu && ch && [...ch.retires, ...ch.ajoutes].every(sansDevis) && devis.every((q) => !sansDevis({ quote_id: q.id }))) {
    devisPretsDe.set(devis, { ...connu, factures });
    return connu.prets;
  }
  const prets = devis.filter((q) => q.profile_id === profileId && q.status === 'accepted' && facturesDuDevis(q, factures).definitives.length === 0);
  devisPretsDe.set(devis, { factures, profileId, prets });
  return prets;
}

const sansDevis = (f: Pick<InvoiceRecord, 'quote_id'>): boolean => f.quote_id === undefined || f.quote_id === null || f.quote_id === '';

/** The tab first, then the search over number, client, subject and the plain HT total. */
export function filtrerFactures(
  documents: readonly InvoiceRecord[],
  filtre: FiltreFactures,
  recherche: string,
  aujourdhui = todayIso(),
): InvoiceRecord[] {
  const t = recherche.trim().toLowerCase();
  return documents.filter((d) => {
    if (!garderSelonOnglet(d, filtre, aujourdhui)) return false;
    if (t === '') return true;
    const c = champsRecherche(d);
    return c.numero.includes(t) || c.client.includes(t) || c.objet.includes(t) || c.total.includes(t);
  });
}

// A record is never changed in place: its searched texts, lowered once, serve every keystroke.
const champsVus = new WeakMap<InvoiceRecord, { numero: string; client: string; objet: string; total: string }>();

function champsRecherche(d: InvoiceRecord) {
  let c = champsVus.get(d);
  if (!c) {
    c = { numero: texte(d.number).toLowerCase(), client: texte(d.client).toLowerCase(), objet: texte(d.subject).toLowerCase(), total: String(d.total_ht ?? '') };
    champsVus.set(d, c);
  }
  return c;
}

export function libelleStatutExport(d: Partial<InvoiceRecord>): string {
  if (estAvoir(d)) {
    if (d.status === 'paid') return texte(d.solde_par) !== '' ? `soldé (facture ${d.solde_par})` : 'remboursé';
    return d.status === 'draft' ? 'brouillon' : 'émis';
  }
  const s = STATUTS_FACTURE[d.status as keyof typeof STATUTS_FACTURE];
  return s ? s.label.toLowerCase() : String(d.status ?? '');
}

export const libelleMode = (mode: unknown): string =>
  LIBELLE_MODE_REGLEMENT[mode as keyof typeof LIBELLE_MODE_REGLEMENT] ?? '';

/** "1 234,56 €". */
export const euros = (n: unknown): string => montantFr(Number(n) || 0) + ' €';

const decimalCsv = (n: number): string => (n === 0 ? 0 : n).toFixed(2).replace('.', ',');
const celluleCsv = (v: string): string => '"' + v.replace(/"/g, '""') + '"';

export const EN_TETE_CSV = [
  'Numéro', 'Type', 'Client', 'Description', 'Émise', 'Échéance', 'Statut', 'Payée le', 'Mode de règlement', 'Total HT', 'TVA', 'Total TTC',
];

/** Every document of the profile, whatever the table shows; opened by spreadsheets as French text. */
export function csvFactures(documents: readonly InvoiceRecord[], profil: Profil): string {
  const lignes = [EN_TETE_CSV];
  for (const d of documents) {
    const m = montantsFacture(d, profil);
    lignes.push([
      texte(d.number),
      estAvoir(d) ? 'Avoir' : d.is_acompte === true ? 'Acompte' : 'Facture',
      texte(d.client),
      texte(d.subject),
      jourLocal(d.issued_at),
      jourLocal(d.due_at),
      libelleStatutExport(d),
      jourLocal(d.paid_at),
      libelleMode(d.payment_mode),
      decimalCsv(m.ht),
      decimalCsv(m.tva),
      decimalCsv(m.ttc),
    ]);
  }
  return '\uFEFF' + lignes.map((l) => l.map(celluleCsv).join(';')).join('\r\n');
}

export const nomFichierCsv = (aujourdhui = todayIso()): string => `calvorin-factures-${aujourdhui}.csv`;

export function modeParDefaut(facture: Partial<InvoiceRecord>, defautProfil?: unknown): string {
  const choisi = texte(facture.payment_method) || texte(defautProfil) || 'virement';
  return Object.prototype.hasOwnProperty.call(LIBELLE_MODE_REGLEMENT, choisi) ? choisi : 'virement';
}

export function encaissementParDefaut(facture: Partial<InvoiceRecord>, profil: Profil): ChampsEncaissement {
  const a = activitesParDefaut(facture, profil);
  return {
    date: todayIso(),
    mode: modeParDefaut(facture, profil.payment_method_default),
    activityId: a.activityId,
    activiteBiensId: a.activiteBiensId,
  };
}

/** Level of the next reminder after the current status. */
export function niveauRelanceSuivant(statut: unknown): 1 | 2 | 3 {
  if (statut === 'relance-1') return 2;
  if (statut === 'relance-2' || statut === 'recouvrement') return 3;
  return 1;
}

export const STATUT_APRES_RELANCE = { 1: 'relance-1', 2: 'relance-2', 3: 'recouvrement' } as const;

export function titreRelance(statut: unknown): string {
  const n = niveauRelanceSuivant(statut);
  return n === 1 ? 'Générer une lettre de relance' : n === 2 ? 'Générer la 2ᵉ relance' : 'Générer la mise en demeure';
}
