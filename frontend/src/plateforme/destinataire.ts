// Who an invoice can be deposited for on the network, and whether it can be.
import type { ProfileRecord } from '../core/profiles/profil';
import type { ClientRecord, InvoiceRecord } from '../domaine/ventes/records';
import { ficheClientParNom } from '../domaine/ventes/paiements';
import { codePays } from '../domaine/plateforme/support';

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

export function ficheClient(
  facture: Partial<InvoiceRecord>,
  profil: Partial<ProfileRecord>,
  clients?: readonly ClientRecord[],
): ClientRecord | undefined {
  return ficheClientParNom(facture.client, profil.id, clients);
}

/** A 9-digit SIREN, from the invoice first, then the card; a foreign card gives none. */
export function sirenDestinataire(
  facture: Partial<InvoiceRecord>,
  profil: Partial<ProfileRecord>,
  clients?: readonly ClientRecord[],
): string | null {
  const fiche = ficheClient(facture, profil, clients);
  if (fiche && texte(fiche.country).trim() !== '' && codePays(fiche.country) !== 'FR') return null;
  for (const candidat of [facture.client_siren, fiche?.siren, fiche?.siret]) {
    const chiffres = texte(candidat).replace(/\D/g, '');
    if (chiffres.length === 9) return chiffres;
    if (chiffres.length === 14) return chiffres.slice(0, 9);
  }
  return null;
}

export function raisonSansSiren(
  facture: Partial<InvoiceRecord>,
  profil: Partial<ProfileRecord>,
  clients?: readonly ClientRecord[],
): string | null {
  if (sirenDestinataire(facture, profil, clients) !== null) return null;
  return (
    `« ${texte(facture.client)} » n'a pas de SIREN dans sa fiche client. S'il s'agit d'un PARTICULIER, c'est normal : ` +
    'les particuliers ne reçoivent pas de facture électronique — envoyez-lui votre PDF comme d\'habitude. ' +
    "S'il s'agit d'une ENTREPRISE, renseignez son SIREN dans sa fiche (écran Clients) : c'est son adresse sur le réseau."
  );
}

export function factureEnvoyable(facture: Partial<InvoiceRecord>): boolean {
  return (facture.pa_sent_id === undefined || facture.pa_sent_id === null) && facture.status !== 'draft' && facture.status !== 'annulee';
}

const enVol = new Set<string>();

export const depotEnCours = (id: string): boolean => enVol.has(id);

/** Marks the deposit of the invoice as running: the release, or null when one already runs. */
export function marquerDepot(id: string): (() => void) | null {
  if (enVol.has(id)) return null;
  enVol.add(id);
  return () => {
    enVol.delete(id);
  };
}

/** Whether the list offers the deposit of this document at all. */
export function depotPropose(facture: Partial<InvoiceRecord>, profil: Partial<ProfileRecord>): boolean {
  if (texte(profil.pdp_connected_at) === '') return false;
  return facture.pa_sent_id !== undefined && facture.pa_sent_id !== null ? true : factureEnvoyable(facture);
}
