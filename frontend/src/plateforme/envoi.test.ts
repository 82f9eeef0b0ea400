import { afterEach, describe, expect, it, vi } from 'vitest';
import { demarrerStores, StockageFactice } from '../test/support';

// A full storage for any invoices list that holds a tracking number.
class SansSuivi extends StockageFactice {
  override setItem(cle: string, valeur: string): void {
    if (cle === 'calvorin.local_invoices' && valeur.includes('pa_sent_id')) throw new DOMException('plein', 'QuotaExceededError');
    super.setItem(cle, valeur);
  }
}
import { PROFIL_TVA } from '../facturx/corpus.fixtures';
import type { InvoiceRecord } from '../domaine/ventes/records';

const FACTURE = {
  id: 'iv-1', profile_id: PROFIL_TVA.id, number: 'F-2027-0001', status: 'issued', client: 'Bureau', client_siren: '732829320',
  subject: 'Conseil', items: [{ label: 'Conseil', qty: 1, unit_price: 100, total: 100, tva_rate: 20, category: 'prestation' }],
  total_ht: 100, issued_at: '2027-09-02', tva_emission: { collecte: true, taux_defaut: 20 },
} as unknown as InvoiceRecord;
const PROFIL = { ...PROFIL_TVA, pdp_connected_at: '2027-09-01T00:00:00.000Z', pdp_client_id: 'cid', pdp_endpoint: 'https://pa.example' };

afterEach(() => vi.unstubAllGlobals());

async function demarrer(facture: Partial<InvoiceRecord> = {}, stockage?: StockageFactice) {
  const s = await demarrerStores({ 'calvorin.local_invoices': [{ ...FACTURE, ...facture }] }, stockage);
  const envoi = await import('./envoi');
  const toasts = (await import('../core/notices/toast')).useToastStore;
  return { ...s, envoi, toasts };
}

describe('deposit of an invoice', () => {
  it('sends the XML with the profile id, no secret, and stores the tracking number', async () => {
    const { pont, envoi, lu } = await demarrer();
    pont.reponses.set('pa_send_invoice', () => ({ id: 4711, regle: 'B2B' }));
    await expect(envoi.envoyerFactureAuReseau(FACTURE, PROFIL)).resolves.toEqual({ id: 4711, regle: 'B2B' });
    const appel = pont.appels.find((a) => a.cmd === 'pa_send_invoice')!.args;
    expect(appel).toMatchObject({ clientId: 'cid', externalId: 'F-2027-0001', apiBaseUrl: 'https://pa.example', profileId: PROFIL_TVA.id, refreshToken: null, clientSecret: null });
    expect(String(appel.xml)).toContain('<ram:ID>F-2027-0001</ram:ID>');
    expect(lu('calvorin.local_invoices')[0]).toMatchObject({ pa_sent_id: 4711, pa_sent_at: expect.stringMatching(/Z$/) });
  });

  it.each<[string, Partial<InvoiceRecord>, object, string]>([
    ['stale copy already deposited', { pa_sent_id: 9 }, {}, 'La facture F-2027-0001 est déjà déposée sur le réseau (suivi n° 9). Une facture émise ne se renvoie pas : émettez un avoir si elle est erronée.'],
    ['draft', { status: 'draft' }, {}, "La facture F-2027-0001 est un brouillon : émettez-la avant de l'envoyer."],
    ['cancelled', { status: 'annulee' }, {}, 'La facture F-2027-0001 est annulée : elle ne peut pas être envoyée.'],
    ['not connected', {}, { pdp_connected_at: '' }, "Connectez d'abord votre plateforme agréée (écran Facturation électronique)."],
    ['no SIREN', { client_siren: '123' }, {}, '« Bureau » n\'a pas de SIREN dans sa fiche client.'],
  ])('refuses, sending nothing: %s', async (_nom, stocke, profil, message) => {
    const { pont, envoi } = await demarrer(stocke);
    await expect(envoi.envoyerFactureAuReseau(FACTURE, { ...PROFIL, ...profil })).rejects.toThrow(message);
    expect(pont.appels.some((a) => a.cmd === 'pa_send_invoice')).toBe(false);
  });

  it('a second click while the first runs is refused; the set empties after a failure', async () => {
    const { pont, envoi } = await demarrer();
    let repondre!: (v: unknown) => void;
    pont.reponses.set('pa_send_invoice', () => new Promise((r) => (repondre = r)));
    const premier = envoi.envoyerFactureAuReseau(FACTURE, PROFIL);
    await expect(envoi.envoyerFactureAuReseau(FACTURE, PROFIL)).rejects.toThrow('Le dépôt de la facture F-2027-0001 est déjà en cours.');
    await vi.waitFor(() => expect(repondre).toBeTypeOf('function'));
    repondre({ id: 5, regle: null });
    await premier;
    expect(pont.appels.filter((a) => a.cmd === 'pa_send_invoice')).toHaveLength(1);
    const { depotEnCours } = await import('./destinataire');
    expect(depotEnCours('iv-1')).toBe(false);
  });

  it('a tracking number that storage refuses twice still blocks a resend and is named in an error', async () => {
    const s = new SansSuivi();
    const { pont, envoi, toasts } = await demarrer({}, s as never);
    pont.reponses.set('pa_send_invoice', () => ({ id: 77, regle: null }));
    await envoi.envoyerFactureAuReseau(FACTURE, PROFIL);
    expect(toasts.getState().items.map((t) => t.message)).toContainEqual(expect.stringContaining('suivi n° 77'));
    await expect(envoi.envoyerFactureAuReseau(FACTURE, PROFIL)).rejects.toThrow('déjà déposée sur le réseau (suivi n° 77)');
    expect(pont.appels.filter((a) => a.cmd === 'pa_send_invoice')).toHaveLength(1);
  });
});

describe('platform messages', () => {
  it.each([
    ['Error: error sending request for url (x)', 'Impossible de joindre SUPER PDP. Vérifiez votre connexion internet, puis réessayez.'],
    ['operation timed out', 'Impossible de joindre SUPER PDP. Vérifiez votre connexion internet, puis réessayez.'],
    ['Refusé — HTTP 401 Unauthorized', "SUPER PDP a refusé l'autorisation : votre connexion a probablement expiré. Déconnectez-vous puis reconnectez-vous dans l'écran Facturation électronique."],
    ['HTTP 429', 'Trop de demandes envoyées à SUPER PDP en peu de temps. Patientez une minute, puis réessayez.'],
    ['Envoi refusé — panne (HTTP 503 Service Unavailable).', "SUPER PDP rencontre une panne temporaire de son côté. Réessayez dans quelques minutes : rien n'est perdu."],
    ['Envoi de la facture refusé — Numéro de facture déjà utilisé (HTTP 409 Conflict). ', 'SUPER PDP a refusé : Numéro de facture déjà utilisé'],
    ['Envoi de la facture refusé — refus de la plateforme (HTTP 400 Bad Request).', 'Envoi de la facture refusé — refus de la plateforme (HTTP 400 Bad Request).'],
    ['Le dépôt de la facture F-1 est déjà en cours.', 'Le dépôt de la facture F-1 est déjà en cours.'],
  ])('%s', async (entree, attendu) => {
    const { messagePlateforme } = await import('./envoi');
    expect(messagePlateforme(new Error(entree))).toBe(attendu);
  });
});
