// Keeps the picture of the deposited invoices up to date and declares their
// collected service payments ("fr:212"), once per run, in the background.
import { changementsDeListe } from '../core/stores/changements';
import { lireCollectionEnFond, quandCollectionLue } from '../core/stores/collection';
import { paInvoiceEvents, paMarkInvoicePaid } from '../lib/api/commands';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { toast } from '../core/notices/toast';
import { useClientsStore, useInvoicesStore } from '../domaine/ventes/stores';
import type { InvoiceRecord } from '../domaine/ventes/records';
import { argumentsPlateforme, messagePlateforme } from './envoi';
import { classerFacture, montantsEncaisses } from './ereporting';
import { evenementsFacture, resumeStatutFacture, versEvenementSuivi, type EncaissementEnFile, type EvenementSuivi, type MontantEncaisse } from '../domaine/plateforme/statuts';
import { ajouterEvenements, ajouterEvenementsDeFactures, majFile, mettreEnFile, retirerDeFile, setCurseur, setReleve, usePaStatutsStore } from '../domaine/plateforme/stores';

export const INTERVALLE_RELEVE = 10 * 60_000;
export const INTERVALLE_FILE = 60_000;
export const DELAI_ENCAISSEMENT = 10 * 60_000;
export const ESSAIS_MAX = 8;
export const SONDAGES_MAX = 5;
const ANTI_REBOND = 800;

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const connecte = (p: Partial<ProfileRecord> | undefined): p is ProfileRecord => !!p && texte(p.pdp_connected_at) !== '';
const profilCourant = () => useProfilesStore.getState().current;
const maintenant = () => new Date();
const dans = (ms: number) => new Date(Date.now() + ms).toISOString();
const suiviNum = (f: Partial<InvoiceRecord>): number | null =>
  f.pa_sent_id === undefined || f.pa_sent_id === null || (f.pa_sent_id as unknown) === '' ? null : Number(f.pa_sent_id);

/** Read afresh before every call: the profile may have changed meanwhile. */
export function identifiantsPlateforme(profil: Partial<ProfileRecord> = profilCourant()) {
  return { profil, ...argumentsPlateforme(profil) };
}

function lireEvenements(r: unknown): { evenements: (EvenementSuivi & { invoice_id?: number })[]; dernier: number | null } {
  const o = (r ?? {}) as { evenements?: unknown; dernier_id?: unknown };
  const liste = Array.isArray(o.evenements) ? o.evenements : [];
  const evenements = liste
    .filter((e): e is Record<string, unknown> => e !== null && typeof e === 'object')
    .map((e) => ({ ...versEvenementSuivi(e), invoice_id: e.invoice_id === undefined || e.invoice_id === null ? undefined : Number(e.invoice_id) }))
    .filter((e) => Number.isFinite(e.id) && e.code !== '');
  const dernier = o.dernier_id === undefined || o.dernier_id === null ? null : Number(o.dernier_id);
  return { evenements, dernier: Number.isFinite(dernier) ? dernier : null };
}

const sansFacture = ({ invoice_id: _i, ...e }: EvenementSuivi & { invoice_id?: number }): EvenementSuivi => e;

async function evenementsDe(profil: ProfileRecord, paId: number) {
  const { clientId, apiBaseUrl, profileId } = identifiantsPlateforme(profil);
  return lireEvenements(await paInvoiceEvents(clientId, null, null, apiBaseUrl, { invoiceId: paId as unknown as string, profileId }));
}

const facturesEnvoyees = (profileId: string) =>
  useInvoicesStore.getState().items.filter((f) => f.profile_id === profileId && suiviNum(f) !== null);

const statutDe = (profileId: string, f: InvoiceRecord) =>
  resumeStatutFacture(evenementsFacture(usePaStatutsStore.getState().factures, profileId, suiviNum(f)));

let releveEnCours: Promise<number> | null = null;

export function releverSuivi(silencieux = true): Promise<number> {
  if (releveEnCours) return releveEnCours;
  const run = releverUneFois(silencieux).finally(() => {
    releveEnCours = null;
  });
  releveEnCours = run;
  return run;
}

async function releverUneFois(silencieux: boolean): Promise<number> {
  const profil = profilCourant();
  if (!connecte(profil)) return 0;
  // Everything lands on the profile the sync started for, even after a switch.
  const profileId = profil.id;
  const envoyees = facturesEnvoyees(profileId);
  if (envoyees.length === 0) return 0;
  const avant = new Map(envoyees.map((f) => [f.id, statutDe(profileId, f)?.code]));
  let compte = 0;
  try {
    const curseur = usePaStatutsStore.getState().curseurs[profileId];
    const { clientId, apiBaseUrl } = identifiantsPlateforme(profil);
    const page = lireEvenements(
      await paInvoiceEvents(clientId, null, null, apiBaseUrl, {
        // The core reads both ids as integers.
        startingAfterId: curseur !== undefined && curseur !== null ? (Number(curseur) as unknown as string) : null,
        profileId,
      }),
    );
    const nos = new Set(envoyees.map((f) => suiviNum(f)));
    const groupes = new Map<number, EvenementSuivi[]>();
    for (const e of page.evenements) {
      if (e.invoice_id === undefined || !nos.has(e.invoice_id)) continue;
      const g = groupes.get(e.invoice_id) ?? [];
      g.push(sansFacture(e));
      groupes.set(e.invoice_id, g);
    }
    ajouterEvenementsDeFactures(profileId, groupes);
    for (const g of groupes.values()) compte += g.length;
    if (page.dernier !== null) setCurseur(profileId, page.dernier);
    const sans = envoyees.filter((f) => evenementsFacture(usePaStatutsStore.getState().factures, profileId, suiviNum(f)).length === 0).slice(0, SONDAGES_MAX);
    for (const f of sans) {
      const r = await evenementsDe(profil, suiviNum(f)!);
      ajouterEvenements(profileId, suiviNum(f)!, r.evenements.map(sansFacture));
      compte += r.evenements.length;
    }
  } catch (e) {
    if (!silencieux) toast.error(messagePlateforme(e), 9000);
    return 0;
  }
  for (const f of envoyees) {
    const s = statutDe(profileId, f);
    if (!s || s.code === avant.get(f.id)) continue;
    const motif = s.motif ? ` : ${s.motif}` : '';
    if (s.def.ton === 'erreur') toast.error(`Facture ${f.number} — ${s.def.libelle.toLowerCase()}${motif}. ${s.def.aide}`, 15000);
    else if (s.def.ton === 'attention') toast.warn(`Facture ${f.number} — ${s.def.libelle.toLowerCase()}${motif}.`, 12000);
  }
  setReleve(profileId, maintenant().toISOString());
  if (!silencieux) toast.ok(compte !== 0 ? `${compte} nouvel(s) événement(s) de suivi.` : 'Suivi à jour : rien de nouveau.');
  return compte;
}

export async function consulterFacture(facture: Partial<InvoiceRecord>): Promise<void> {
  const paId = suiviNum(facture);
  if (paId === null) return;
  const profil = profilCourant();
  try {
    const r = await evenementsDe(profil, paId);
    ajouterEvenements(profil.id, paId, r.evenements.map(sansFacture));
  } catch (e) {
    toast.error(messagePlateforme(e), 9000);
  }
}

const deuxDecimales = (n: number) => (Math.round((n + 2 ** -52) * 100) / 100).toFixed(2);

export function montantsAEncaisser(facture: InvoiceRecord): MontantEncaisse[] | null {
  const profils = useProfilesStore.getState().all;
  const profil = profils.find((p) => p.id === facture.profile_id) ?? profilCourant();
  const clients = useClientsStore.getState().items;
  const { pays } = classerFacture(facture, profil, clients);
  const m = montantsEncaisses(facture, profil, pays);
  if (!m) return null;
  return m.map((x) => ({ taux: deuxDecimales(x.taux), montant: deuxDecimales(x.montant) }));
}

function jourPaiement(v: unknown): string {
  const t = texte(v).trim();
  if (/^\d{4}-\d\d-\d\d$/.test(t)) return t;
  const d = new Date(t);
  if (t === '' || Number.isNaN(d.getTime())) return '';
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

const payee = (f: Partial<InvoiceRecord>) => f.status === 'paid' && texte(f.paid_at) !== '';
const declaree = (profileId: string, f: InvoiceRecord) =>
  evenementsFacture(usePaStatutsStore.getState().factures, profileId, suiviNum(f)).some((e) => e.code === 'fr:212');
const itemDe = (invoiceId: string) => usePaStatutsStore.getState().file.find((i) => i.invoice_id === invoiceId);

export function reconstruireFileEncaissements(recents: ReadonlySet<string> = new Set()): void {
  const profil = profilCourant();
  if (!connecte(profil)) return;
  for (const f of facturesEnvoyees(profil.id)) {
    const item = itemDe(f.id);
    if (!payee(f) || declaree(profil.id, f)) {
      if (item && item.etat !== 'envoi') retirerDeFile(f.id);
      continue;
    }
    if (statutDe(profil.id, f)?.def.ton === 'erreur') continue;
    const montants = montantsAEncaisser(f);
    if (!montants) continue;
    const date = jourPaiement(f.paid_at);
    if (item) {
      if ((item.etat === 'attente' || item.etat === 'bloque') && (item.date !== date || JSON.stringify(item.montants) !== JSON.stringify(montants))) {
        majFile(f.id, { date, montants });
      }
      continue;
    }
    const recent = recents.has(f.id);
    mettreEnFile({
      profile_id: profil.id,
      invoice_id: f.id,
      invoice_number: f.number,
      pa_id: suiviNum(f)!,
      date,
      montants,
      prevu_le: dans(DELAI_ENCAISSEMENT),
      tentatives: 0,
      etat: 'attente',
      confirmation_requise: !recent,
      cree_le: maintenant().toISOString(),
    });
    if (recent) {
      toast.info(
        `Facture ${f.number} payée : son statut « Encaissée » sera transmis à votre plateforme dans 10 minutes (données de paiement d'une prestation de services). Annulable d'ici là dans Facturation électronique.`,
        12000,
      );
    }
  }
}

const du = (i: EncaissementEnFile, t = Date.now()) =>
  i.etat === 'attente' && !i.confirmation_requise && Date.parse(i.prevu_le) <= t && (!i.prochain_essai || Date.parse(i.prochain_essai) <= t);

let fileEnCours = false;

export async function traiterFileEncaissements(): Promise<void> {
  if (fileEnCours) return;
  const profil = profilCourant();
  if (!connecte(profil)) return;
  fileEnCours = true;
  try {
    const dus = usePaStatutsStore.getState().file.filter((i) => i.profile_id === profil.id && du(i));
    for (const ancien of dus) {
      // The list is as it stood when the run began: the card may have sent or declined the item since.
      const item = itemDe(ancien.invoice_id);
      if (!item || !du(item)) continue;
      await transmettreEncaissement(item);
    }
  } finally {
    fileEnCours = false;
  }
}

// A payment already declared on the platform (an earlier answer lost, or a
// report made elsewhere) is taken from its events and not sent again.
async function dejaDeclaree(item: EncaissementEnFile, profil: ProfileRecord): Promise<boolean> {
  const r = await evenementsDe(profil, item.pa_id);
  const encaissee = r.evenements.filter((e) => e.code === 'fr:212');
  if (encaissee.length === 0) return false;
  ajouterEvenements(item.profile_id, item.pa_id, encaissee.map(sansFacture));
  return true;
}

export async function transmettreEncaissement(item: EncaissementEnFile, verifier = item.tentatives > 0): Promise<boolean> {
  const f = useInvoicesStore.getState().items.find((x) => x.id === item.invoice_id);
  if (!f || f.status !== 'paid' || suiviNum(f) !== item.pa_id) {
    retirerDeFile(item.invoice_id);
    return false;
  }
  const profil = useProfilesStore.getState().all.find((p) => p.id === item.profile_id) ?? profilCourant();
  majFile(item.invoice_id, { etat: 'envoi' });
  try {
    if (verifier && (await dejaDeclaree(item, profil))) {
      retirerDeFile(item.invoice_id);
      return false;
    }
    const { clientId, apiBaseUrl } = identifiantsPlateforme(profil);
    const r = await paMarkInvoicePaid(clientId, item.pa_id as unknown as string, item.date, item.montants, null, null, apiBaseUrl, item.profile_id);
    const o = (r ?? {}) as Record<string, unknown>;
    const ev = versEvenementSuivi(o);
    if (!Number.isFinite(ev.id) || ev.code === '') throw new Error("La plateforme n'a pas confirmé l'encaissement.");
    ajouterEvenements(item.profile_id, item.pa_id, [ev]);
    retirerDeFile(item.invoice_id);
    toast.ok(`Encaissement de la facture ${item.invoice_number} transmis à votre plateforme.`);
    return true;
  } catch (e) {
    const actuel = itemDe(item.invoice_id) ?? item;
    const n = actuel.tentatives + 1;
    const message = messagePlateforme(e);
    majFile(item.invoice_id, {
      etat: n >= ESSAIS_MAX ? 'bloque' : 'attente',
      tentatives: n,
      derniere_erreur: message,
      prochain_essai: dans(Math.min(2 ** n, 360) * 60_000),
    });
    if (n >= ESSAIS_MAX) {
      toast.error(`Le statut « Encaissée » de la facture ${item.invoice_number} n'a pas pu être transmis après ${n} essais : ${message}`, 15000);
    }
    return false;
  }
}

export async function transmettreMaintenant(invoiceId: string): Promise<void> {
  const item = itemDe(invoiceId);
  if (!item || item.etat === 'envoi' || item.etat === 'ignore') return;
  majFile(invoiceId, { etat: 'attente', confirmation_requise: false, prevu_le: maintenant().toISOString(), prochain_essai: undefined });
  await transmettreEncaissement(itemDe(invoiceId)!, true);
}

export function ignorerEncaissement(invoiceId: string): void {
  const item = itemDe(invoiceId);
  if (!item || item.etat === 'envoi') return;
  majFile(invoiceId, { etat: 'ignore', confirmation_requise: false });
}

let demarre = false;
const recentes = new Set<string>();
let minuteur: ReturnType<typeof setTimeout> | null = null;

export async function cycleSuivi(): Promise<void> {
  await releverSuivi(true);
  reconstruireFileEncaissements();
  await traiterFileEncaissements();
}

/** Once per run, inside the application window. */
export function demarrerSuiviPlateforme(): void {
  if (demarre || typeof window === 'undefined') return;
  demarre = true;
  // The core keeps the rotated refresh token itself: nothing to listen for here.
  for (const i of usePaStatutsStore.getState().file) {
    if (i.etat === 'envoi') majFile(i.invoice_id, { etat: 'attente', confirmation_requise: true });
  }
  void cycleSuivi();
  setInterval(() => void cycleSuivi(), INTERVALLE_RELEVE);
  setInterval(() => void traiterFileEncaissements(), INTERVALLE_FILE);
  // Years of invoices come in the background; the follow-up listens from the
  // moment the list is read, by whoever reads it first.
  quandCollectionLue(useInvoicesStore, suivreFactures);
  void lireCollectionEnFond(useInvoicesStore);
}

function suivreFactures(): void {
  useInvoicesStore.subscribe((etat, avant) => {
    // Only the records between the unchanged start and end of the list can have changed:
    // years of invoices are not indexed again at each payment.
    const ch = changementsDeListe(avant.items, etat.items, Infinity)!;
    const anciennes = new Map(ch.retires.map((x) => [x.id, x]));
    for (const f of ch.ajoutes) {
      if (!payee(f)) continue;
      const a = anciennes.get(f.id);
      if (!a || !payee(a) || a.paid_at !== f.paid_at || (suiviNum(a) === null && suiviNum(f) !== null)) recentes.add(f.id);
    }
    if (minuteur) clearTimeout(minuteur);
    minuteur = setTimeout(() => {
      minuteur = null;
      const copie = new Set(recentes);
      recentes.clear();
      reconstruireFileEncaissements(copie);
    }, ANTI_REBOND);
  });
}
