// The invoice editor's draft: its starting points, the checks that turn it
// into an issued invoice or an updated draft, and the saving in its order.
import { addDaysIso, todayIso } from '../core/format/dates';
import { messageErreur } from '../core/format/format';
import { LONGUEUR_ADRESSE, LONGUEUR_LIBELLE, validerDate, validerLignes, validerOrdreDates, validerTexte } from '../core/format/validation';
import { toast } from '../core/notices/toast';
import type { ProfileRecord } from '../core/profiles/profil';
import { controlerChronologie, useClientsStore, useInvoicesStore, type ClientRecord, type InvoiceRecord, type LineRecord } from '../domaine/ventes/stores';
import { auCentime, montantsFacture, natureOperation, tvaEmissionDuProfil } from '../domaine/ventes/montants';
import { mentionConditionsPaiement } from '../domaine/ventes/mentions';
import {
  adresseDepuisFiche,
  avoirRemboursable,
  enregistrerEncaissement,
  ficheClientParNom,
  montantFr,
  preverifierEncaissement,
  type ChampsEncaissement,
} from '../domaine/ventes/paiements';

export type NatureChoisie = '' | 'services' | 'biens' | 'mixte';

export interface BrouillonFacture {
  client: string;
  subject: string;
  contact: string;
  adresse: string;
  conditions: string;
  items: LineRecord[];
  issuedAt: string;
  serviceDate: string;
  dueAt: string;
  dueTouched: boolean;
  creditRef: string;
  clientSiren: string;
  livraison: string;
  nature: NatureChoisie;
}

export const DELAI_ECHEANCE_JOURS = 30;

export const LIBELLE_NATURE: Readonly<Record<'services' | 'biens' | 'mixte', string>> = {
  services: 'Prestation de services',
  biens: 'Livraison de biens',
  mixte: 'Biens et services',
};

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const date10 = (v: unknown): string => texte(v).slice(0, 10);
const estAvoir = (d: Partial<InvoiceRecord> | undefined): boolean => d?.doc_type === 'avoir';

export function brouillonFactureVide(aujourdhui: string = todayIso()): BrouillonFacture {
  return {
    client: '',
    subject: '',
    contact: '',
    adresse: '',
    conditions: '',
    items: [{ label: '', qty: 1, unit_price: 0, total: 0 }],
    issuedAt: aujourdhui,
    serviceDate: '',
    dueAt: addDaysIso(aujourdhui, DELAI_ECHEANCE_JOURS),
    dueTouched: false,
    creditRef: '',
    clientSiren: '',
    livraison: '',
    nature: '',
  };
}

export function brouillonDeFacture(f: InvoiceRecord): BrouillonFacture {
  const nature = texte(f.nature_op);
  return {
    client: texte(f.client),
    subject: texte(f.subject),
    contact: texte(f.contact),
    adresse: texte(f.client_address),
    conditions: texte(f.conditions),
    items: (Array.isArray(f.items) ? f.items : []).map((l) => ({ ...l })),
    issuedAt: date10(f.issued_at),
    serviceDate: texte(f.service_date),
    dueAt: texte(f.due_at),
    dueTouched: texte(f.due_at) !== '',
    creditRef: texte(f.credit_ref),
    clientSiren: texte(f.client_siren),
    livraison: texte(f.delivery_address),
    nature: nature === 'services' || nature === 'biens' || nature === 'mixte' ? nature : '',
  };
}

/** The issue date moves the due date along while the due date was not set by hand. */
export function avecDateEmission(b: BrouillonFacture, issuedAt: string): BrouillonFacture {
  const suit = !b.dueTouched && issuedAt !== '';
  return { ...b, issuedAt, dueAt: suit ? addDaysIso(issuedAt, DELAI_ECHEANCE_JOURS) : b.dueAt };
}

/** A client name equal to a card's fills the contact, address and SIREN left empty. */
export function avecClient(b: BrouillonFacture, nom: string, clients: readonly ClientRecord[], profileId: string): BrouillonFacture {
  const r = { ...b, client: nom };
  const fiche = ficheClientParNom(nom, profileId, clients);
  if (!fiche) return r;
  if (r.contact.trim() === '') r.contact = texte(fiche.contact);
  if (r.adresse.trim() === '') r.adresse = adresseDepuisFiche(fiche) ?? '';
  if (r.clientSiren.trim() === '') r.clientSiren = texte(fiche.siren).trim() || texte(fiche.siret).trim();
  return r;
}

/** A line after a change: its total is quantity × unit price to the cent. */
export const ligneAvecTotal = (l: LineRecord): LineRecord => ({ ...l, total: auCentime((Number(l.qty) || 0) * (Number(l.unit_price) || 0)) });

/** The profile's open credit notes for this client, one already deducted by this invoice included. */
export function avoirsADeduire(
  docs: readonly InvoiceRecord[],
  profileId: string,
  client: string,
  invoiceId?: string,
): InvoiceRecord[] {
  const nom = client.trim().toLowerCase();
  if (nom === '') return [];
  return docs.filter(
    (d) => d.profile_id === profileId && estAvoir(d) && texte(d.client).trim().toLowerCase() === nom && avoirRemboursable(d, docs, invoiceId),
  );
}

/** What a credit note takes off the net to pay: its amount including VAT. */
export const montantAvoir = (avoir: Partial<InvoiceRecord>, profil: ProfileRecord): number => Math.abs(montantsFacture(avoir, profil).ttc);

const chiffresSiren = (s: string): string => s.replace(/\D/g, '');

export interface Refus {
  refus: string;
  duree?: number;
}

export interface Verifie {
  lignes: LineRecord[];
  /** HT total of the kept lines. */
  total: number;
  avoir?: InvoiceRecord;
  /** The credit note's amount including VAT, 0 without one. */
  montantAvoir: number;
  fiche?: ClientRecord;
  adresse: string;
}

export interface ContexteFacture {
  profil: ProfileRecord;
  /** The draft invoice opened, none for a new one. */
  facture?: InvoiceRecord;
  docs: readonly InvoiceRecord[];
  clients: readonly ClientRecord[];
}

/** The checks before anything is asked or written, each refusal stopping the rest. */
export function verifierBrouillonFacture(b: BrouillonFacture, ctx: ContexteFacture): Refus | Verifie {
  const { profil, facture } = ctx;
  const lignes = b.items
    .filter((l) => texte(l.label).trim() !== '')
    .map((l) => {
      const r: LineRecord = { ...l };
      const unite = texte(l.unit).trim();
      if (unite === '') delete r.unit;
      else r.unit = unite;
      return r;
    });
  const client = b.client.trim();
  if (client === '') return { refus: 'Indiquez le client.' };
  const sansLibelle = b.items.findIndex((l) => texte(l.label).trim() === '' && (Number(l.unit_price) || 0) !== 0);
  if (sansLibelle >= 0) return { refus: `Ligne ${sansLibelle + 1} : indiquez sa description (elle a un prix mais pas de libellé).` };
  const siren = b.clientSiren.trim();
  const n = chiffresSiren(siren).length;
  if (siren !== '' && n !== 9 && n !== 14) {
    return { refus: `Le SIREN du client « ${siren} » doit compter 9 chiffres (ou 14 pour un SIRET). Laissez le champ vide pour un particulier.` };
  }
  if (lignes.length === 0) return { refus: 'Ajoutez au moins une ligne.' };
  const texteOuLignes =
    validerTexte(client, 'Le nom du client', LONGUEUR_ADRESSE, { required: true }) ??
    validerTexte(b.subject, "L'objet", LONGUEUR_LIBELLE) ??
    validerLignes(lignes, { allowNegative: estAvoir(facture) });
  if (texteOuLignes) return { refus: texteOuLignes };
  const dates =
    validerDate(b.issuedAt, "La date d'émission", { required: true }) ??
    validerDate(b.dueAt, "L'échéance") ??
    validerDate(b.serviceDate, 'La date de la prestation / livraison') ??
    validerOrdreDates(b.issuedAt, b.dueAt, "L'échéance ne peut pas précéder la date d'émission.") ??
    controlerChronologie(b.issuedAt, profil.id, estAvoir(facture) ? 'avoir' : 'facture', facture?.id, ctx.docs);
  if (dates) return { refus: dates, duree: 10_000 };
  const tva = tvaEmissionDuProfil(profil);
  if (tva.collecte && texte(profil.tva_intracom).trim() === '') {
    return {
      refus:
        "Votre profil collecte la TVA mais votre numéro de TVA intracommunautaire n'est pas renseigné : c'est une mention obligatoire de la facture. Ajoutez-le dans Paramètres → Configuration de l'entreprise.",
      duree: 12_000,
    };
  }
  const total = auCentime(lignes.reduce((s, l) => s + (Number(l.total) || 0), 0));
  const avoir = b.creditRef === '' ? undefined : avoirsADeduire(ctx.docs, profil.id, client, facture?.id).find((a) => a.number === b.creditRef);
  const G = avoir ? montantAvoir(avoir, profil) : 0;
  // The credit note counts with its VAT: it is set against the invoice's total with its VAT too.
  const ttc = montantsFacture({ items: lignes, total_ht: total, tva_emission: tva }, profil).ttc;
  if (avoir && G > ttc + 0.005) {
    return {
      refus: `L'avoir ${avoir.number} (${montantFr(G)} €) dépasse le total de la facture (${montantFr(ttc)} €). Déduisez-le d'une facture plus élevée, ou remboursez-le au client.`,
    };
  }
  const fiche = ficheClientParNom(client, profil.id, ctx.clients);
  const adresse = b.adresse.trim() || adresseDepuisFiche(fiche) || '';
  return { lignes, total, avoir, montantAvoir: G, fiche, adresse };
}

export const estRefus = (r: Refus | Verifie): r is Refus => 'refus' in r;

const vide = (v: string): string | undefined => (v.trim() === '' ? undefined : v.trim());

/** The invoice fields written from a checked draft (the card looked up again after it may have been created). */
export function champsDeFacture(b: BrouillonFacture, v: Verifie, fiche: ClientRecord | undefined): Partial<InvoiceRecord> {
  return {
    client: b.client.trim(),
    client_code: fiche?.code || undefined,
    contact: vide(b.contact) ?? vide(texte(fiche?.contact)),
    client_address: vide(v.adresse),
    conditions: vide(b.conditions),
    subject: b.subject.trim() === '' ? 'Prestation' : b.subject.trim(),
    items: v.lignes,
    total_ht: v.total,
    issued_at: b.issuedAt,
    service_date: vide(b.serviceDate),
    due_at: vide(b.dueAt),
    credit_ref: v.avoir?.number,
    credit_applied: v.montantAvoir > 0 ? v.montantAvoir : undefined,
    client_siren: vide(b.clientSiren),
    delivery_address: vide(b.livraison),
    nature_op: b.nature === '' ? undefined : b.nature,
  };
}

/** A card without identifier receives the typed one: 14 digits are a SIRET whose first nine are the SIREN. */
export function identifiantsDeFiche(saisi: string): Pick<ClientRecord, 'siren' | 'siret'> | undefined {
  const c = chiffresSiren(saisi);
  if (c.length === 14) return { siret: c, siren: c.slice(0, 9) };
  if (c.length === 9) return { siren: c };
  return undefined;
}

function completerFiche(b: BrouillonFacture, v: Verifie): void {
  try {
    const store = useClientsStore.getState();
    const ids = identifiantsDeFiche(b.clientSiren);
    if (v.fiche) {
      if (ids && texte(v.fiche.siren).trim() === '' && texte(v.fiche.siret).trim() === '') store.update(v.fiche.id, ids);
      return;
    }
    store.add({ name: b.client.trim(), tag: 'actif', contact: vide(b.contact), address: vide(v.adresse), ...(ids ?? {}) });
  } catch {
    // the invoice matters more than its card
  }
}

export interface OptionsEnregistrement extends ContexteFacture {
  brouillon: BrouillonFacture;
  /** A yes-or-no question; false stops. */
  demander: (question: string) => Promise<boolean>;
  /** The payment recorded with a new invoice ("Déjà payée"). */
  paiement?: ChampsEncaissement;
}

/** The trial invoice the payment is checked on before anything is created. */
export function factureEssai(b: BrouillonFacture, v: Verifie, profil: ProfileRecord): Partial<InvoiceRecord> {
  return {
    number: '(à venir)',
    profile_id: profil.id,
    client: b.client.trim(),
    subject: b.subject.trim() || 'Prestation',
    items: v.lignes,
    total_ht: v.total,
    status: 'issued',
    issued_at: b.issuedAt,
    nature_op: b.nature === '' ? natureOperation(v.lignes, profil) : b.nature,
    credit_ref: v.avoir?.number,
    credit_applied: v.montantAvoir > 0 ? v.montantAvoir : undefined,
  };
}

/** Saves a new or draft invoice; true once stored (the caller then clears the draft and closes). */
export async function enregistrerFacture(o: OptionsEnregistrement): Promise<boolean> {
  const { brouillon: b, profil, facture } = o;
  const v = verifierBrouillonFacture(b, o);
  if (estRefus(v)) {
    toast.error(v.refus, v.duree);
    return false;
  }
  const nouvelle = facture === undefined;
  if (nouvelle) {
    if (v.total === 0 && !(await o.demander('Le total de cette facture est de 0 €. L\'émettre quand même ?'))) return false;
    if (v.adresse === '' && !(await o.demander(`L'adresse de « ${b.client.trim()} » n'est pas renseignée. C'est une mention obligatoire de la facture. Émettre quand même ?`))) {
      return false;
    }
    if (o.paiement) {
      try {
        preverifierEncaissement(factureEssai(b, v, profil), o.paiement);
      } catch (erreur) {
        toast.error(messageErreur(erreur), 10_000);
        return false;
      }
    }
  }
  completerFiche(b, v);
  const champs = champsDeFacture(b, v, ficheClientParNom(b.client, profil.id));
  const store = useInvoicesStore.getState();
  if (facture) {
    try {
      store.update(facture.id, champs);
    } catch (erreur) {
      toast.error(messageErreur(erreur), 10_000);
      return false;
    }
    toast.ok(`Facture ${facture.number} modifiée.`);
    return true;
  }
  let cree: InvoiceRecord;
  try {
    cree = store.add({ ...champs, status: 'issued', conditions: champs.conditions ?? mentionConditionsPaiement(profil, champs.due_at) });
  } catch (erreur) {
    toast.error(messageErreur(erreur), 10_000);
    return false;
  }
  let encaissee = false;
  if (o.paiement) {
    try {
      const r = enregistrerEncaissement(cree.id, o.paiement);
      for (const a of r.avertissements) toast.warn(a, 10_000);
      encaissee = true;
    } catch (erreur) {
      toast.error(`Facture ${cree.number} créée, mais le paiement n'a pas été enregistré : ${messageErreur(erreur)}`, 12_000);
    }
  }
  toast.ok(`Facture ${cree.number} créée${encaissee ? ' et encaissée' : ''}.`);
  return true;
}

/** The invoice the live preview prints while the draft is typed. */
export function factureApercu(
  b: BrouillonFacture,
  profil: ProfileRecord,
  numero: string,
  v: { avoir?: InvoiceRecord; montantAvoir: number },
): Partial<InvoiceRecord> {
  const lignes = b.items.filter((l) => texte(l.label).trim() !== '' || (Number(l.unit_price) || 0) > 0).map(ligneAvecTotal);
  const items = lignes.length > 0 ? lignes : [{ label: '(aucune ligne saisie)', qty: 0, unit_price: 0, total: 0 }];
  return {
    id: 'apercu',
    profile_id: profil.id,
    number: numero,
    client: b.client.trim() === '' ? '—' : b.client,
    contact: b.contact,
    client_address: b.adresse,
    subject: b.subject.trim() === '' ? 'Prestation' : b.subject,
    items,
    total_ht: lignes.reduce((s, l) => s + (Number(l.total) || 0), 0),
    conditions: b.conditions,
    status: 'draft',
    issued_at: b.issuedAt,
    service_date: b.serviceDate,
    due_at: b.dueAt,
    client_siren: b.clientSiren,
    delivery_address: b.livraison,
    nature_op: b.nature === '' ? undefined : b.nature,
    credit_ref: v.avoir?.number,
    credit_applied: v.montantAvoir > 0 ? v.montantAvoir : undefined,
  };
}
