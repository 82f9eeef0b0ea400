// Records of the invoicing collections and their fixed tables. Types and
// constants only: the stores, the numbering and the rules import from here.

/** Fields every stored record carries; unknown fields of older data stay. */
export interface BaseRecord {
  id: string;
  /** Owning profile. */
  profile_id: string;
  [champ: string]: unknown;
}

export type TypeClient = 'pro' | 'particulier';

/** A line of a quote, invoice or credit note. */
export interface LineRecord {
  /** At most 50,000 characters. */
  label: string;
  /** Greater than 0, fractions allowed. */
  qty: number;
  /** Unit price HT in euros; negative only on credit notes. */
  unit_price: number;
  /** qty × unit_price rounded to the cent when the line was edited. */
  total?: number;
  /** VAT rate in percent; absent means the document's default rate. */
  tva_rate?: number;
  /** A key of `LINE_CATEGORY_LABEL`. */
  category?: string;
  /** Article or line reference. */
  ref?: string;
  /** Unit printed after the quantity, at most 12 characters, trimmed. */
  unit?: string;
  [champ: string]: unknown;
}

export const LINE_CATEGORY_LABEL = {
  'main-oeuvre': "Main d'œuvre",
  marchandise: 'Marchandise / fournitures',
  prestation: 'Prestation',
  'sous-traitance': 'Sous-traitance',
  autre: 'Autre',
} as const satisfies Record<string, string>;

export type LineCategory = keyof typeof LINE_CATEGORY_LABEL;

/** Only this category counts as goods; every other one is a service. */
export const CATEGORIE_MARCHANDISE: LineCategory = 'marchandise';

export type StatutDevis = 'draft' | 'sent' | 'accepted' | 'refused' | 'converted';

export interface QuoteRecord extends BaseRecord {
  /** e.g. DEV-2025-0007. */
  number: string;
  client: string;
  client_code?: string;
  contact?: string;
  client_address?: string;
  client_type?: TypeClient;
  /** "Prestation" when left empty at save. */
  subject: string;
  /** Delivery terms as free text ("6 semaines"). */
  delivery?: string;
  items: LineRecord[];
  /** Sum of the line totals rounded to the cent. */
  total_ht: number;
  conditions?: string;
  notes?: string;
  status: StatutDevis | string;
  issued_at: string;
  valid_until?: string;
  /** Deposit percentage read from the conditions when saved. */
  acompte_pct?: number;
  /** HT total of the deposit invoices issued for this quote. */
  acompte_received?: number;
}

export type StatutFacture =
  | 'draft'
  | 'issued'
  | 'paid'
  | 'overdue'
  | 'relance-1'
  | 'relance-2'
  | 'recouvrement'
  | 'annulee';

export type NatureOperation = 'biens' | 'services' | 'mixte';

/** VAT regime frozen when the document is issued. */
export interface TvaEmission {
  collecte: boolean;
  /** Percent. */
  taux_defaut: number;
  mention?: string;
}

/** An invoice, or a credit note when `doc_type` is "avoir". */
export interface InvoiceRecord extends BaseRecord {
  /** F-2025-0001 for an invoice, AV-2025-0001 for a credit note. */
  number: string;
  doc_type?: 'avoir' | 'facture' | string;
  status: StatutFacture | string;
  client: string;
  client_code?: string;
  contact?: string;
  client_address?: string;
  /** SIREN (9 digits) or SIRET (14 digits) of a professional buyer. */
  client_siren?: string;
  delivery_address?: string;
  nature_op?: NatureOperation | string;
  subject: string;
  /** On a credit note unit prices and totals are negative. */
  items: LineRecord[];
  /** Negative on a credit note. */
  total_ht: number;
  conditions?: string;
  notes?: string;
  /** Only the first ten characters are read. */
  issued_at: string;
  service_date?: string;
  due_at?: string;
  quote_id?: string;
  is_acompte?: boolean;
  /** On a final invoice: HT total of the deposit invoices deducted. */
  acompte_deposit?: number;
  acompte_deposit_ttc?: number;
  acompte_refs?: string[];
  /** Stored TTC deposit, read only as a fallback; never written here. */
  acompte_ttc?: number;
  /** Number of a credit note deducted from this invoice. */
  credit_ref?: string;
  /** TTC amount of that credit note taken off the net to pay. */
  credit_applied?: number;
  /** On a credit note: number of the invoice it corrects. */
  rectifies?: string;
  /** On a credit note: number of the invoice whose payment settled it. */
  solde_par?: string;
  tva_emission?: TvaEmission;
  /** A `LIBELLE_MODE_REGLEMENT` key printed on the document. */
  payment_method?: string;
  /** Day the money was received (refund or settlement day for a credit note). */
  paid_at?: string;
  /** "YYYY-MM", always the month of `paid_at`. */
  paid_month?: string;
  /** A `LIBELLE_MODE_REGLEMENT` key. */
  payment_mode?: string;
  /** Tracking id of the e-invoicing platform deposit. */
  pa_sent_id?: number;
  pa_sent_at?: string;
  /** 64 lowercase hexadecimal characters. */
  empreinte_sha256?: string;
  empreinte_at?: string;
  /** Sealed after the fact by the start-up pass. */
  empreinte_retroactive?: true;
  /** File-name override. */
  name_override?: string;
}

export type TagClient = 'actif' | 'récurrent' | 'en retard' | 'pause' | 'archivé';

export interface ClientRecord extends BaseRecord {
  /** e.g. "CL0001". */
  code: string;
  /** Documents find their card by this name, trimmed, case ignored. */
  name: string;
  contact?: string;
  email?: string;
  phone?: string;
  address?: string;
  postal?: string;
  city?: string;
  /** Empty or "France" means France. */
  country?: string;
  siret?: string;
  siren?: string;
  client_type?: TypeClient;
  tag: TagClient | string;
  notes?: string;
  created_at: string;
}

export interface ArticleRecord extends BaseRecord {
  /** "AR0001" by default. */
  ref: string;
  label: string;
  /** Price HT rounded to the cent; 0 means priced case by case. */
  unit_price: number;
  /** A `LINE_CATEGORY_LABEL` key. */
  category: LineCategory | string;
  unit?: string;
  /** Hidden from the catalogue and the pickers. */
  archived?: boolean;
  created_at: string;
}

/** Payment modes in the order of the pickers; "espèces" keeps its accent. */
export const LIBELLE_MODE_REGLEMENT = {
  virement: 'Virement',
  cheque: 'Chèque',
  'espèces': 'Espèces',
  cb: 'Carte bancaire',
  lcr: 'LCR / effet',
  prelevement: 'Prélèvement',
  plateforme: 'Plateforme de paiement (PayPal, Stripe, marketplace…)',
  autre: 'Autre',
} as const satisfies Record<string, string>;

export type ModeReglement = keyof typeof LIBELLE_MODE_REGLEMENT;

export type Ton = 'mute' | 'info' | 'rev' | 'exp' | 'acc' | 'pen';

export interface StatutBadge {
  tone: Ton;
  label: string;
}

export const STATUTS_DEVIS: Record<StatutDevis, StatutBadge> = {
  draft: { tone: 'mute', label: 'Brouillon' },
  sent: { tone: 'info', label: 'Envoyé' },
  accepted: { tone: 'rev', label: 'Accepté' },
  refused: { tone: 'exp', label: 'Refusé' },
  converted: { tone: 'acc', label: 'Converti' },
};

export const STATUTS_FACTURE: Record<StatutFacture, StatutBadge> = {
  draft: { tone: 'mute', label: 'Brouillon' },
  issued: { tone: 'info', label: 'Émise' },
  paid: { tone: 'rev', label: 'Payée' },
  overdue: { tone: 'exp', label: 'En retard' },
  'relance-1': { tone: 'pen', label: 'Relance 1' },
  'relance-2': { tone: 'exp', label: 'Relance 2' },
  recouvrement: { tone: 'exp', label: 'Recouvrement' },
  annulee: { tone: 'mute', label: 'Annulée' },
};

export const CLE_DEVIS = 'calvorin.local_quotes';
export const CLE_FACTURES = 'calvorin.local_invoices';
export const CLE_CLIENTS = 'calvorin.local_clients';
export const CLE_ARTICLES = 'calvorin.articles';
export const CLE_COMPTEURS_DEVIS = 'calvorin.quote_counters';
export const CLE_COMPTEURS_FACTURES = 'calvorin.invoice_counters';

/** Id prefixes of the records (followed by nine base-36 characters). */
export const PREFIXE_ID = { devis: 'q-', facture: 'iv-', client: 'c-', article: 'art-' } as const;
