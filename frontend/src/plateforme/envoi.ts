// Deposit of an issued invoice on the network through the approved platform,
// and the French wording of every platform failure.
import { paSendInvoice } from '../lib/api/commands';
import type { ProfileRecord } from '../core/profiles/profil';
import { ecrituresTerminees, nombreEchecsEcriture } from '../core/storage/stockage';
import { toast } from '../core/notices/toast';
import { useInvoicesStore } from '../domaine/ventes/stores';
import type { ClientRecord, InvoiceRecord } from '../domaine/ventes/records';
import { ficheClient, factureEnvoyable, raisonSansSiren, sirenDestinataire, marquerDepot } from './destinataire';
import { dateFactureReferencee } from '../domaine/plateforme/support';

export const NOM_PLATEFORME = 'SUPER PDP';

/** The platform application's own public identifier, used when the profile names none. */
export const CLIENT_ID_INTEGRE = '5f0c8e8a-2a41-4f7e-9b0e-6c1d3a9e7b21';

export interface PaSendResult {
  id: number;
  regle: string | null;
}

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

/** What every platform command is given for a profile (never a secret). */
export function argumentsPlateforme(profil: Partial<ProfileRecord>) {
  const p = profil as Partial<ProfileRecord> & { pdp_client_id?: unknown; pdp_endpoint?: unknown };
  return {
    clientId: texte(p.pdp_client_id).trim() || CLIENT_ID_INTEGRE,
    apiBaseUrl: texte(p.pdp_endpoint).trim() || null,
    profileId: texte(p.id) || null,
  };
}

// Tracking numbers the platform gave during this run: an invoice whose write
// of its number failed must still never be deposited a second time.
const deposeesCetteSession = new Map<string, number>();

/** The invoice's tracking number, stored or given during this run. */
export function suiviDe(facture: Partial<InvoiceRecord>): number | undefined {
  const stocke = facture.pa_sent_id;
  if (stocke !== undefined && stocke !== null && (stocke as unknown) !== '') return Number(stocke);
  return facture.id ? deposeesCetteSession.get(facture.id) : undefined;
}

export function messagePlateforme(erreur: unknown): string {
  const brut = erreur instanceof Error ? erreur.message : typeof erreur === 'string' ? erreur : String(erreur ?? '');
  const t = brut.replace(/^Error:\s*/, '');
  if (/impossible de joindre|error sending request|dns|time\s?d?\s?out|timed?\s?out/i.test(t)) {
    return `Impossible de joindre ${NOM_PLATEFORME}. Vérifiez votre connexion internet, puis réessayez.`;
  }
  const statut = Number(/(?:^|[^\p{L}\p{N}_])HTTP (\d{3})/u.exec(t)?.[1] ?? NaN);
  const m = /—(.*?)\(HTTP \d{3}[^)]*\)\.?\s*$/s.exec(t);
  let detail = m ? m[1].trim() : '';
  if (detail.toLowerCase() === 'refus de la plateforme') detail = '';
  if (statut === 401 || statut === 403) {
    return `${NOM_PLATEFORME} a refusé l'autorisation : votre connexion a probablement expiré. Déconnectez-vous puis reconnectez-vous dans l'écran Facturation électronique.`;
  }
  if (statut === 429) return `Trop de demandes envoyées à ${NOM_PLATEFORME} en peu de temps. Patientez une minute, puis réessayez.`;
  if (statut >= 500 && statut <= 599) {
    return `${NOM_PLATEFORME} rencontre une panne temporaire de son côté. Réessayez dans quelques minutes : rien n'est perdu.`;
  }
  if (detail !== '') return `${NOM_PLATEFORME} a refusé : ${detail}`;
  return t;
}

function lireResultat(r: unknown): PaSendResult {
  const o = (r ?? {}) as { id?: unknown; regle?: unknown };
  return { id: Number(o.id), regle: typeof o.regle === 'string' ? o.regle : null };
}

// Writes the tracking number, waits for the storage's answer, and tries once more.
async function noterDepot(id: string, numero: string, suivi: number): Promise<void> {
  for (let essai = 0; essai < 2; essai++) {
    const avant = nombreEchecsEcriture();
    try {
      useInvoicesStore.getState().update(id, { pa_sent_id: suivi, pa_sent_at: new Date().toISOString() });
      await ecrituresTerminees();
    } catch {
      continue;
    }
    const garde = useInvoicesStore.getState().items.find((f) => f.id === id);
    if (nombreEchecsEcriture() === avant && garde && Number(garde.pa_sent_id) === suivi) return;
  }
  toast.error(
    `La facture ${numero} est bien déposée sur le réseau (suivi n° ${suivi}), mais Calvorin n'a pas pu l'enregistrer. Ne la renvoyez pas : notez ce numéro de suivi.`,
    20000,
  );
}

export async function envoyerFactureAuReseau(
  facture: InvoiceRecord,
  profil: ProfileRecord,
  clients?: readonly ClientRecord[],
): Promise<PaSendResult> {
  const d = useInvoicesStore.getState().items.find((f) => f.id === facture.id) ?? facture;
  const suivi = suiviDe(d);
  if (suivi !== undefined) {
    throw new Error(
      `La facture ${d.number} est déjà déposée sur le réseau (suivi n° ${suivi}). Une facture émise ne se renvoie pas : émettez un avoir si elle est erronée.`,
    );
  }
  const fin = marquerDepot(d.id);
  if (!fin) throw new Error(`Le dépôt de la facture ${d.number} est déjà en cours.`);
  try {
    if (!factureEnvoyable(d)) {
      throw new Error(
        d.status === 'draft'
          ? `La facture ${d.number} est un brouillon : émettez-la avant de l'envoyer.`
          : `La facture ${d.number} est annulée : elle ne peut pas être envoyée.`,
      );
    }
    if (texte(profil.pdp_connected_at) === '') throw new Error("Connectez d'abord votre plateforme agréée (écran Facturation électronique).");
    const raison = raisonSansSiren(d, profil, clients);
    if (raison !== null) throw new Error(raison);
    const fiche = ficheClient(d, profil, clients);
    const { generateFacturXXml } = await import('../facturx');
    const xml = generateFacturXXml(
      d,
      profil,
      {
        name: d.client,
        siren: sirenDestinataire(d, profil, clients) ?? (fiche?.siren || fiche?.siret || undefined),
        address: fiche?.address || d.client_address || undefined,
        city: fiche?.city || undefined,
        postal: fiche?.postal || undefined,
        country: fiche?.country || undefined,
      },
      { dateReference: dateFactureReferencee(d, profil) },
    );
    const { clientId, apiBaseUrl, profileId } = argumentsPlateforme(profil);
    const resultat = lireResultat(await paSendInvoice(clientId, xml, d.number, null, null, apiBaseUrl, profileId));
    deposeesCetteSession.set(d.id, resultat.id);
    await noterDepot(d.id, d.number, resultat.id);
    return resultat;
  } finally {
    fin();
  }
}

/** Forgets this run's deposits (tests). */
export function oublierDepotsDeSession(): void {
  deposeesCetteSession.clear();
}
