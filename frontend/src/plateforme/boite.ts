// Received invoices (announced once, turned into expenses) and the issued
// invoices still to deposit, for the e-invoicing screen.
import { paIncomingInvoices } from '../lib/api/commands';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { toast } from '../core/notices/toast';
import { ecrireJson, lireBrut } from '../core/storage/stockage';
import { todayIso, toIsoDate } from '../core/format/dates';
import { useExpensesStore } from '../domaine/gestion/stores';
import type { ClientRecord, InvoiceRecord } from '../domaine/ventes/records';
import { raisonSansSiren } from './destinataire';
import { argumentsPlateforme } from './envoi';
import { messageEcranPlateforme } from './connexion';

export interface PaReceivedInvoice {
  id: number | string;
  numero: string;
  fournisseur: string;
  fournisseur_siren?: string | null;
  date_emission?: string | null;
  date_echeance?: string | null;
  total_ht?: number | null;
  total_ttc?: number | null;
  tva?: number | null;
  devise?: string | null;
}

const cleAnnoncees = (profileId: string) => `calvorin.pa.annoncees.${profileId}`;

export function lireAnnoncees(profileId: string): Set<string> {
  const brut = lireBrut(cleAnnoncees(profileId));
  if (brut === null) return new Set();
  try {
    const v = JSON.parse(brut) as unknown;
    return new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
  } catch {
    return new Set();
  }
}

export function ecrireAnnoncees(profileId: string, ids: Set<string>): void {
  ecrireJson(cleAnnoncees(profileId), [...ids].slice(-500));
}

/** The box's content, or null when the fetch failed. */
export async function releverBoite(silencieux: boolean): Promise<PaReceivedInvoice[] | null> {
  const profil = useProfilesStore.getState().current;
  const { clientId, apiBaseUrl, profileId } = argumentsPlateforme(profil);
  let liste: PaReceivedInvoice[];
  try {
    const r = await paIncomingInvoices(clientId, null, null, apiBaseUrl, profileId);
    liste = Array.isArray(r) ? (r as PaReceivedInvoice[]) : [];
  } catch (e) {
    if (!silencieux) toast.error(messageEcranPlateforme(e), 8000);
    return null;
  }
  if (silencieux) {
    const liees = new Set(useExpensesStore.getState().items.map((d) => d.pa_invoice_id).filter((x): x is string => typeof x === 'string'));
    const annoncees = lireAnnoncees(profil.id);
    const nouvelles = liste.filter((f) => !liees.has(String(f.id)) && !annoncees.has(String(f.id)));
    if (nouvelles.length > 0) {
      for (const f of nouvelles) annoncees.add(String(f.id));
      ecrireAnnoncees(profil.id, annoncees);
      toast.info(
        nouvelles.length === 1 ? `Nouvelle facture reçue : ${nouvelles[0].fournisseur}.` : `${nouvelles.length} nouvelles factures reçues de vos fournisseurs.`,
        10_000,
      );
    }
  } else if (liste.length === 0) {
    toast.info("Aucune facture reçue pour l'instant — c'est normal tant que vos fournisseurs n'émettent pas encore par le réseau.");
  }
  return liste;
}

export function dateDepense(t: string | null | undefined): string {
  const v = typeof t === 'string' ? t : '';
  if (v === '') return todayIso();
  if (/^\d{4}-\d\d-\d\d$/.test(v)) return v;
  const d = new Date(v);
  return Number.isNaN(d.getTime()) ? v.slice(0, 10) : toIsoDate(d);
}

export function depenseDepuisFacture(f: PaReceivedInvoice): boolean {
  if (typeof f.devise === 'string' && f.devise !== '' && f.devise.toUpperCase() !== 'EUR') {
    toast.error(`Facture ${f.numero} : montant en ${f.devise}. Saisissez la dépense à la main dans Dépenses, avec le montant converti en euros.`, 9000);
    return false;
  }
  const montant = f.total_ht ?? f.total_ttc ?? 0;
  if (!(montant > 0)) {
    toast.error(`Facture ${f.numero} : aucun montant exploitable. Ouvrez-la sur SUPER PDP et saisissez la dépense à la main.`);
    return false;
  }
  useExpensesStore.getState().add({
    date: dateDepense(f.date_emission),
    vendor: f.fournisseur,
    amount_ht: montant,
    ...(f.total_ttc !== null && f.total_ttc !== undefined ? { amount_ttc: f.total_ttc } : {}),
    ...(f.tva !== null && f.tva !== undefined ? { vat_amount: f.tva } : {}),
    category: 'autre',
    notes: `Facture ${f.numero} reçue via SUPER PDP`,
    pa_invoice_id: String(f.id),
  });
  toast.ok(`Dépense créée depuis la facture ${f.numero}. Classez-la dans Dépenses.`);
  return true;
}

/** Issued invoices not yet deposited, companies with a SIREN first. */
export function facturesAEnvoyer(
  factures: readonly InvoiceRecord[],
  profil: ProfileRecord,
  clients: readonly ClientRecord[],
): InvoiceRecord[] {
  const connexion = (typeof profil.pdp_connected_at === 'string' ? profil.pdp_connected_at : '').slice(0, 10);
  const liste = factures.filter(
    (f) =>
      f.profile_id === profil.id &&
      (f.pa_sent_id === undefined || f.pa_sent_id === null) &&
      f.status !== 'draft' &&
      f.status !== 'annulee' &&
      !(f.status === 'paid' && (f.issued_at ?? '').slice(0, 10) < connexion),
  );
  // Each card looked up once by name rather than by a scan per invoice.
  const fiches = new Map<string, ClientRecord>();
  for (const c of clients) {
    const nom = (typeof c.name === 'string' ? c.name : '').trim().toLowerCase();
    if (c.profile_id === profil.id && nom !== '' && !fiches.has(nom)) fiches.set(nom, c);
  }
  const avec: InvoiceRecord[] = [];
  const sans: InvoiceRecord[] = [];
  for (const f of liste) {
    const fiche = fiches.get((typeof f.client === 'string' ? f.client : '').trim().toLowerCase());
    (raisonSansSiren(f, profil, fiche ? [fiche] : []) === null ? avec : sans).push(f);
  }
  return [...avec, ...sans];
}
