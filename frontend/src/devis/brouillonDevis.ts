// The quote editor's draft: its keys, its starting points, the checks that
// turn it into a quote, its saving, and its recovery at start-up.
import { toast } from '../core/notices/toast';
import { addDaysIso, todayIso } from '../core/format/dates';
import { messageErreur } from '../core/format/format';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { cleCree, cleDictee, effacerBrouillon, ecrireBrouillon, lireBrouillon } from '../core/stores/brouillons';
import { fermerOnglet } from '../core/stores/useEditorTabsStore';
import {
  LONGUEUR_ADRESSE,
  LONGUEUR_LIBELLE,
  validerDate,
  validerLignes,
  validerOrdreDates,
  validerTexte,
} from '../core/format/validation';
import { conditionsParDefaut, signalerAssuranceBtpManquante } from '../domaine/ventes/mentions';
import { arrondiCentime, totalLigne } from '../domaine/ventes/montants';
import { useClientsStore, useQuotesStore, type ClientRecord, type LineRecord, type QuoteRecord, type TypeClient } from '../domaine/ventes/stores';

export interface BrouillonDevis {
  client: string;
  contact: string;
  client_address: string;
  client_type?: TypeClient | '';
  subject: string;
  delivery: string;
  items: LineRecord[];
  conditions: string;
  notes: string;
  issued_at: string;
  valid_until: string;
}

export type ModeEnregistrement = 'draft' | 'sent' | 'keep';

export const DUREE_VALIDITE_JOURS = 30;

export const cleBrouillonDevis = (profileId: string, quoteId?: string | null): string =>
  'calvorin.quoteDraft.' + profileId + '.' + (quoteId ? quoteId : 'new');
export { cleCree, cleDictee };

/** Removes the draft and its transcript and stored-quote keys from both storages. */
export function effacerClesBrouillonDevis(cle: string): void {
  effacerBrouillon(cle);
  effacerBrouillon(cleDictee(cle));
  effacerBrouillon(cleCree(cle));
}

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

export const ligneVide = (): LineRecord => ({ label: '', qty: 1, unit_price: 0, total: 0 });

export function brouillonVide(profil: ProfileRecord): BrouillonDevis {
  const aujourdhui = todayIso();
  return {
    client: '',
    contact: '',
    client_address: '',
    subject: '',
    delivery: '',
    items: [ligneVide()],
    conditions: conditionsParDefaut(profil),
    notes: '',
    issued_at: aujourdhui,
    valid_until: addDaysIso(aujourdhui, DUREE_VALIDITE_JOURS),
  };
}

export function brouillonDuDevis(q: QuoteRecord): BrouillonDevis {
  const items = (Array.isArray(q.items) ? q.items : []).map((l) => {
    const ligne: LineRecord = {
      label: texte(l.label),
      qty: Number(l.qty) || 0,
      unit_price: Number(l.unit_price) || 0,
      total: typeof l.total === 'number' && Number.isFinite(l.total) ? l.total : totalLigne(l),
    };
    for (const c of ['category', 'ref', 'tva_rate', 'unit'] as const) if (l[c] !== undefined && l[c] !== null) (ligne as Record<string, unknown>)[c] = l[c];
    return ligne;
  });
  const b: BrouillonDevis = {
    client: texte(q.client),
    contact: texte(q.contact),
    client_address: texte(q.client_address),
    subject: texte(q.subject),
    delivery: texte(q.delivery),
    items,
    conditions: texte(q.conditions),
    notes: texte(q.notes),
    issued_at: texte(q.issued_at),
    valid_until: texte(q.valid_until),
  };
  if (q.client_type === 'pro' || q.client_type === 'particulier') b.client_type = q.client_type;
  return b;
}

/** Lower case, no accents, single spaces: how client names are compared. */
export function normaliserNom(nom: unknown): string {
  return texte(nom).toLowerCase().normalize('NFD').replace(/\p{M}/gu, '').replace(/\s+/g, ' ').trim();
}

/** The profile's card for a typed client name: equal, else (3 characters or more) one containing it or contained in it. */
export function ficheClientPour(nom: string, clients: readonly ClientRecord[], profileId: string): ClientRecord | undefined {
  const cherche = normaliserNom(nom);
  if (cherche === '') return undefined;
  const fiches = clients.filter((c) => c.profile_id === profileId && normaliserNom(c.name) !== '');
  const egale = fiches.find((c) => normaliserNom(c.name) === cherche);
  if (egale || cherche.length < 3) return egale;
  return fiches.find((c) => {
    const n = normaliserNom(c.name);
    return n.includes(cherche) || cherche.includes(n);
  });
}

const chiffres = (v: unknown): number => texte(v).replace(/\D/g, '').length;

/** A card with a SIREN or SIRET of at least 9 digits is a professional. */
export const typeDeFiche = (fiche: ClientRecord | undefined): TypeClient | undefined =>
  fiche && (chiffres(fiche.siren) >= 9 || chiffres(fiche.siret) >= 9) ? 'pro' : undefined;

/** Postcode and town read from a free address ("12 rue des Lilas, 45000 Orléans"). */
export function villeDeAdresse(adresse: string): { postal?: string; city?: string } {
  const m = /(?<!\d)(\d{5})\s+([\p{L}0-9 -]*)/u.exec(adresse);
  if (!m) return {};
  const ville = m[2].trim();
  return ville === '' ? { postal: m[1] } : { postal: m[1], city: ville };
}

const RE_ACOMPTE_PCT = /Acompte de\s*(\d+(?:[.,]\d+)?)\s*%/i;

export function pourcentageAcompteDe(conditions: string): number | undefined {
  const m = RE_ACOMPTE_PCT.exec(conditions);
  if (!m) return undefined;
  const n = Number(m[1].replace(',', '.'));
  return Number.isFinite(n) ? n : undefined;
}

const refuser = (message: string, silent: boolean): undefined => {
  if (!silent) toast.error(message);
  return undefined;
};

export interface OptionsConversion {
  /** False for a preview: no client card is created. */
  creerFiche?: boolean;
}

/** The quote fields of a draft, or nothing (with the refusal shown unless silent). */
export function devisDepuisBrouillon(
  b: BrouillonDevis,
  profileId: string,
  silent = false,
  options: OptionsConversion = {},
): Partial<QuoteRecord> | undefined {
  const client = texte(b.client).trim();
  const lignes = (Array.isArray(b.items) ? b.items : []).filter((l) => texte(l?.label).trim() !== '');
  if (client === '' || lignes.length === 0) return refuser('Renseignez au moins le client et une ligne de prestation.', silent);
  const items: LineRecord[] = lignes.map((l) => {
    const ligne: LineRecord = { ...l };
    const unite = texte(l.unit).trim();
    if (unite === '') delete ligne.unit;
    else ligne.unit = unite;
    ligne.total = totalLigne(ligne);
    return ligne;
  });
  const erreur =
    validerTexte(client, 'Le nom du client', LONGUEUR_ADRESSE, { required: true }) ??
    validerTexte(b.subject, "L'objet", LONGUEUR_LIBELLE) ??
    validerLignes(items) ??
    validerDate(b.issued_at, "La date d'émission", { required: true }) ??
    validerDate(b.valid_until, 'La date de validité') ??
    validerOrdreDates(b.issued_at, b.valid_until, 'La date de validité ne peut pas précéder la date d\'émission.');
  if (erreur) return refuser(erreur, silent);

  let fiche = ficheClientPour(client, useClientsStore.getState().items, profileId);
  if (!fiche && options.creerFiche !== false) {
    const adresse = texte(b.client_address).trim();
    fiche = useClientsStore.getState().add({
      name: client,
      contact: texte(b.contact).trim() || undefined,
      address: adresse || undefined,
      ...villeDeAdresse(adresse),
      tag: 'actif',
    });
    toast.info(`Nouveau client créé : ${fiche.name} (${fiche.code || '?'})`);
  }
  const vide = (v: unknown) => (texte(v).trim() === '' ? undefined : texte(v));
  const type = b.client_type === 'pro' || b.client_type === 'particulier' ? b.client_type : typeDeFiche(fiche);
  return {
    client: fiche ? fiche.name : client,
    client_code: fiche?.code,
    contact: vide(b.contact),
    client_address: vide(b.client_address),
    client_type: type,
    subject: texte(b.subject).trim() === '' ? 'Prestation' : texte(b.subject),
    delivery: vide(b.delivery),
    items,
    total_ht: arrondiCentime(items.reduce((s, l) => s + (l.total ?? 0), 0)),
    conditions: vide(b.conditions),
    notes: vide(b.notes),
    issued_at: b.issued_at,
    valid_until: vide(b.valid_until),
    acompte_pct: pourcentageAcompteDe(texte(b.conditions)),
  };
}

/**
 * The quote already stored from a new draft by a PDF download. An id that
 * names no stored quote (deleted since) counts as none, so that the quote is
 * added again rather than lost in an update of nothing.
 */
export function devisDejaCree(cle: string): QuoteRecord | undefined {
  const id = lireBrouillon<unknown>(cleCree(cle), null);
  if (typeof id !== 'string' || id === '') return undefined;
  return useQuotesStore.getState().items.find((q) => q.id === id);
}

export interface ContexteEnregistrement {
  cle: string;
  brouillon: BrouillonDevis;
  profil: ProfileRecord;
  /** The existing quote edited, if any. */
  devis?: QuoteRecord;
}

/** Saves the draft as a quote; true when stored (the caller then clears and leaves). */
export function enregistrerBrouillon(mode: ModeEnregistrement, ctx: ContexteEnregistrement): boolean {
  const champs = devisDepuisBrouillon(ctx.brouillon, ctx.profil.id);
  if (!champs) return false;
  const statut = mode === 'keep' ? {} : { status: mode === 'sent' ? 'sent' : 'draft' };
  const store = useQuotesStore.getState();
  try {
    const cible = ctx.devis ?? devisDejaCree(ctx.cle);
    if (cible) {
      store.update(cible.id, { ...champs, ...statut });
      toast.ok(ctx.devis ? `Devis ${cible.number} mis à jour.` : 'Devis mis à jour.');
    } else {
      const r = store.add({ ...champs, status: mode === 'sent' ? 'sent' : 'draft' });
      toast.ok(`Devis ${r.number} enregistré (${mode === 'sent' ? 'envoyé' : 'brouillon'}).`);
    }
  } catch (erreur) {
    toast.error(messageErreur(erreur));
    return false;
  }
  if (mode === 'sent') signalerAssuranceBtpManquante(ctx.profil);
  return true;
}

/** Stores the draft before its PDF is made; a new quote's id is kept under ".cree". */
export function stockerAvantPdf(ctx: ContexteEnregistrement): QuoteRecord | undefined {
  const champs = devisDepuisBrouillon(ctx.brouillon, ctx.profil.id);
  if (!champs) return undefined;
  const store = useQuotesStore.getState();
  try {
    const cible = ctx.devis ?? devisDejaCree(ctx.cle);
    if (cible) {
      store.update(cible.id, champs);
      return useQuotesStore.getState().items.find((q) => q.id === cible.id);
    }
    const r = store.add({ ...champs, status: 'draft' });
    ecrireBrouillon(cleCree(ctx.cle), r.id);
    return r;
  } catch (erreur) {
    toast.error(messageErreur(erreur));
    return undefined;
  }
}

/** Start-up: an unfinished new quote of the current profile is stored as a draft quote. */
export function recupererBrouillonDevis(): void {
  fermerOnglet('devis');
  try {
    const profil = useProfilesStore.getState().current;
    const cle = cleBrouillonDevis(profil.id);
    const brouillon = lireBrouillon<BrouillonDevis | null>(cle, null);
    if (!brouillon || typeof brouillon !== 'object' || Array.isArray(brouillon)) return;
    const champs = devisDepuisBrouillon(brouillon, profil.id, true);
    if (!champs) return;
    const store = useQuotesStore.getState();
    const cree = devisDejaCree(cle);
    let numero: string;
    if (cree) {
      store.update(cree.id, champs);
      numero = cree.number;
    } else {
      numero = store.add({ ...champs, status: 'draft' }).number;
    }
    effacerClesBrouillonDevis(cle);
    toast.ok(`Le devis en cours à la fermeture de Calvorin est enregistré en brouillon (${numero}).`, 9000);
  } catch {
    // the draft stays under its key; the list's banner offers it again
  }
}

// ---- Deposit sentence of the conditions ----

const RE_PHRASE_ACOMPTE = /\s*Acompte de \d+(?:[.,]\d+)? % à la commande, solde à la livraison\.?/g;

export const phraseAcompte = (p: number): string => `Acompte de ${p} % à la commande, solde à la livraison.`;

export const aPhraseAcompte = (conditions: string): boolean => new RegExp(RE_PHRASE_ACOMPTE.source).test(conditions);

/** The percentage shown beside the deposit box: read from the conditions, 30 by default. */
export function pourcentageAffiche(conditions: string): number {
  const m = /Acompte de (\d+) %/.exec(conditions);
  return m ? Number(m[1]) : 30;
}

export function retirerPhraseAcompte(conditions: string): string {
  return conditions.replace(RE_PHRASE_ACOMPTE, '').replace(/ {2,}/g, ' ').trim();
}

/** Puts the deposit sentence at the end of the conditions, the percentage within 1 to 100. */
export function avecPhraseAcompte(conditions: string, pourcentage: number): string {
  const p = Number.isFinite(pourcentage) ? Math.min(100, Math.max(1, Math.round(pourcentage))) : 30;
  return (retirerPhraseAcompte(conditions) + ' ' + phraseAcompte(p)).trim();
}
