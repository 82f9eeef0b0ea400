// The invoice list's "send through my platform" action.
import type { ProfileRecord } from '../core/profiles/profil';
import { toast } from '../core/notices/toast';
import type { ClientRecord, InvoiceRecord } from '../domaine/ventes/records';
import { depotEnCours, ficheClient, raisonSansSiren } from './destinataire';
import { envoyerFactureAuReseau, messagePlateforme, suiviDe } from './envoi';

export interface SortiesDepot {
  /** A yes/no question; `oui` runs on yes. */
  question: (message: string, oui: () => void) => void;
  ouvrirFiche: (nom: string, id: string) => void;
}

/** Resolves once the deposit ended (or was not started). */
export async function deposerDepuisListe(
  d: InvoiceRecord,
  profil: ProfileRecord,
  clients: readonly ClientRecord[],
  sorties: SortiesDepot,
): Promise<void> {
  const suivi = suiviDe(d);
  if (suivi !== undefined) {
    toast.info(`Facture ${d.number} déjà déposée (suivi n° ${suivi}). Une facture émise ne se renvoie pas : émettez un avoir si elle est erronée.`, 9000);
    return;
  }
  if (depotEnCours(d.id)) return;
  const raison = raisonSansSiren(d, profil, clients);
  if (raison !== null) {
    const fiche = ficheClient(d, profil, clients);
    if (fiche) sorties.question(`${raison}\n\nOuvrir la fiche de « ${fiche.name} » ?`, () => sorties.ouvrirFiche(fiche.name, fiche.id));
    else toast.warn(`${raison} Ce client n'a pas encore de fiche : créez-la dans l'écran Clients.`, 12_000);
    return;
  }
  toast.info(`Dépôt de la facture ${d.number} sur le réseau…`);
  try {
    const r = await envoyerFactureAuReseau(d, profil, clients);
    toast.ok(`Facture ${d.number} déposée sur le réseau (suivi n° ${r.id}). La remise au client est ensuite assurée par la plateforme.`, 9000);
  } catch (e) {
    toast.error(messagePlateforme(e), 12_000);
  }
}
