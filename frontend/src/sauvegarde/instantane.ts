// The snapshot: the whole data set of every profile in one JSON text, built
// from the stores, checked before anything is replaced, and written back to
// local storage. A snapshot never carries a secret.
import {
  useArticlesStore,
  useActivitiesStore,
  useAssetsStore,
  useCalendarEventsStore,
  useClientsStore,
  useDeclarationsStore,
  useDocumentsStore,
  useEmployeesStore,
  useExpensesStore,
  useInvoicesStore,
  useProfilesStore,
  useProposalsStore,
  useQuotesStore,
  useRevenueStore,
} from '../domaine/stores';
import {
  ecrireBrut,
  ecrireJson,
  ecrireToutOuRien,
  ecrituresTerminees,
  effacerCle,
  estErreurQuota,
  lireBrut,
  nombreEchecsEcriture,
  stockageLocal,
} from '../core/storage/stockage';
import { StockageBureau, type EcritureCle } from '../core/storage/bureau';
import { jsonDe } from '../core/storage/serialisation';
import { CLE_PROFILS } from '../core/profiles/useProfilesStore';
import { formatTaille as formaterTaille } from './taille';
import { CLE_RESTAURATION_EN_COURS } from './interrompue';
import { apiKeyList, secretSet } from '../lib/api/commands';
import { logErreur } from '../core/journal/journal';
import { todayIso } from '../core/format/dates';
import { triggerDownload } from './triggerDownload';

export const BACKUP_FORMAT_VERSION = 4;
export const CLE_DEMO_ACTIVE = 'calvorin.demo_active';
export const CLE_COMPTEURS_FACTURES = 'calvorin.invoice_counters';
export const CLE_CATEGORIES_DOCUMENTS = 'calvorin.documents.customCategories';

interface StoreItems {
  getState: () => { items: unknown[] };
}

export interface SectionSauvegarde {
  section: string;
  cle: string;
  store: () => StoreItems;
  libelle: string;
  requise: boolean;
}

// The order of every loop over the sections.
export const SECTIONS: readonly SectionSauvegarde[] = [
  { section: 'quotes', cle: 'calvorin.local_quotes', store: () => useQuotesStore, libelle: 'devis', requise: true },
  { section: 'invoices', cle: 'calvorin.local_invoices', store: () => useInvoicesStore, libelle: 'factures', requise: false },
  { section: 'clients', cle: 'calvorin.local_clients', store: () => useClientsStore, libelle: 'clients', requise: true },
  { section: 'revenue', cle: 'calvorin.local_revenue', store: () => useRevenueStore, libelle: 'revenus', requise: true },
  { section: 'declarations', cle: 'calvorin.declarations', store: () => useDeclarationsStore, libelle: 'déclarations URSSAF', requise: true },
  { section: 'activities', cle: 'calvorin.activities', store: () => useActivitiesStore, libelle: 'activités', requise: false },
  { section: 'expenses', cle: 'calvorin.expenses', store: () => useExpensesStore, libelle: 'dépenses', requise: false },
  { section: 'employees', cle: 'calvorin.employees', store: () => useEmployeesStore, libelle: 'salariés', requise: false },
  { section: 'articles', cle: 'calvorin.articles', store: () => useArticlesStore, libelle: 'articles du catalogue', requise: false },
  { section: 'assets', cle: 'calvorin.assets', store: () => useAssetsStore, libelle: 'immobilisations', requise: false },
  { section: 'calendar_events', cle: 'calvorin.calendar_events', store: () => useCalendarEventsStore, libelle: 'événements du calendrier', requise: false },
  { section: 'documents', cle: 'calvorin.documents', store: () => useDocumentsStore, libelle: 'documents', requise: false },
  { section: 'proposals', cle: 'calvorin.proposals', store: () => useProposalsStore, libelle: 'propositions', requise: false },
];

export const LIBELLES_SAUVEGARDE: Readonly<Record<string, string>> = {
  profiles: 'profils',
  ...Object.fromEntries(SECTIONS.map((s) => [s.section, s.libelle])),
};

export type Comptes = Record<string, number>;

export type Analyse =
  | { ok: false; error: string }
  | { ok: true; version: number; exported_at?: string; counts: Comptes; profils: string[] };

export type ResultatApplication = { ok: false; error: string } | { ok: true; counts: Comptes };

type Objet = Record<string, unknown>;

// Set once a snapshot was applied: the page reloads next.
let appliquee = false;

/** Forgets that a snapshot was applied (tests). */
export function oublierApplication(): void {
  appliquee = false;
}
const estObjet = (v: unknown): v is Objet => v !== null && typeof v === 'object' && !Array.isArray(v);

export function demoActive(): boolean {
  try {
    return lireBrut(CLE_DEMO_ACTIVE) === '1';
  } catch {
    return false;
  }
}

/** The profile as a snapshot holds it: no platform credential, no SMTP password. */
export function profilSansSecret(p: Objet): Objet {
  const { pdp_refresh_token: _r, pdp_client_secret: _c, pdp_api_key: _k, ...reste } = p;
  if (estObjet(reste.smtp)) reste.smtp = { ...reste.smtp, pass: '' };
  return reste;
}

function lireCompteurs(): Objet {
  const brut = lireBrut(CLE_COMPTEURS_FACTURES);
  if (!brut) return {};
  try {
    const v: unknown = JSON.parse(brut);
    return estObjet(v) ? v : {};
  } catch {
    return {};
  }
}

export const MESSAGE_APRES_RESTAURATION =
  "Une restauration vient d'être enregistrée : la sauvegarde attend le rechargement de l'application.";

export function buildBackup(): Objet {
  // The stores still hold the data from before the restore until the page
  // reloads: a snapshot of them now would save what was just replaced.
  if (appliquee) throw new Error(MESSAGE_APRES_RESTAURATION);
  const { current, all } = useProfilesStore.getState();
  const instantane: Objet = {
    version: BACKUP_FORMAT_VERSION,
    exported_at: new Date().toISOString(),
    app: 'calvorin',
    profiles: { current: current.id, all: all.map((p) => profilSansSecret(p as unknown as Objet)) },
  };
  for (const s of SECTIONS) instantane[s.section] = s.store().getState().items;
  instantane.invoice_counters = lireCompteurs();
  instantane.document_categories = useDocumentsStore.getState().customCategories;
  return instantane;
}

export function serialiserSauvegarde(): string {
  return JSON.stringify(buildBackup(), null, 2);
}

const INCOMPLET = "Un profil de la sauvegarde est incomplet ou illisible : rien n'a été importé.";

export function analyserSauvegarde(texte: string): Analyse {
  let v: unknown;
  try {
    v = JSON.parse(texte);
  } catch {
    return { ok: false, error: "Ce fichier n'est pas un JSON lisible : ce n'est pas une sauvegarde Calvorin." };
  }
  return analyserValeur(v);
}

/** The same checks on a value already read. */
export function analyserValeur(v: unknown): Analyse {
  if (!estObjet(v)) return { ok: false, error: "Ce fichier n'est pas une sauvegarde Calvorin." };
  if (v.app !== 'calvorin') return { ok: false, error: "Ce fichier n'est pas une sauvegarde Calvorin." };
  if (typeof v.version !== 'number') return { ok: false, error: 'Sauvegarde sans numéro de version : fichier incomplet.' };
  if (v.version > BACKUP_FORMAT_VERSION) {
    return { ok: false, error: `Ce fichier a été exporté avec une version plus récente (${v.version}). Mettez à jour Calvorin.` };
  }
  const profils = estObjet(v.profiles) ? v.profiles.all : undefined;
  if (!Array.isArray(profils) || profils.length === 0) {
    return { ok: false, error: "La sauvegarde ne contient aucun profil : fichier incomplet, rien n'a été importé." };
  }
  for (const p of profils) {
    if (!estObjet(p) || typeof p.id !== 'string' || p.id === '' || typeof p.name !== 'string') return { ok: false, error: INCOMPLET };
    if (typeof p.regime !== 'string' && typeof p.regime_fiscal !== 'string') return { ok: false, error: INCOMPLET };
  }
  const counts: Comptes = { profiles: profils.length };
  for (const s of SECTIONS) {
    const liste = v[s.section];
    if (liste === undefined) {
      if (s.requise) return { ok: false, error: `La sauvegarde ne contient pas de ${s.libelle} : fichier tronqué, rien n'a été importé.` };
      continue;
    }
    if (!Array.isArray(liste)) return { ok: false, error: `Contenu « ${s.libelle} » illisible : rien n'a été importé.` };
    for (const e of liste) {
      if (!estObjet(e) || typeof e.id !== 'string') return { ok: false, error: `Un élément « ${s.libelle} » est illisible : rien n'a été importé.` };
    }
    counts[s.section] = liste.length;
  }
  if (v.invoice_counters !== undefined && !estObjet(v.invoice_counters)) {
    return { ok: false, error: "Compteurs de numérotation illisibles : rien n'a été importé." };
  }
  if (v.document_categories !== undefined && !Array.isArray(v.document_categories)) {
    return { ok: false, error: "Catégories de documents illisibles : rien n'a été importé." };
  }
  const resultat: Analyse = {
    ok: true,
    version: v.version,
    counts,
    profils: (profils as Objet[]).map((p) => (p.name === '' ? '(sans nom)' : (p.name as string))),
  };
  if (typeof v.exported_at === 'string') resultat.exported_at = v.exported_at;
  return resultat;
}

/** A secret found in clear in a profile, with the secret-store name the load-time move uses. */
interface SecretClair {
  nom: string;
  valeur: string;
}

export function secretsEnClair(p: Objet): SecretClair[] {
  const liste: SecretClair[] = [];
  const id = String(p.id);
  if (typeof p.pdp_refresh_token === 'string' && p.pdp_refresh_token.trim() !== '') {
    liste.push({ nom: 'pdp_refresh_token:' + id, valeur: p.pdp_refresh_token });
  }
  if (typeof p.pdp_client_secret === 'string' && p.pdp_client_secret.trim() !== '') {
    liste.push({ nom: 'pdp_client_secret:' + id, valeur: p.pdp_client_secret });
  }
  const smtp = p.smtp;
  if (estObjet(smtp) && typeof smtp.pass === 'string' && smtp.pass.trim() !== '') {
    liste.push({ nom: 'smtp:' + (typeof smtp.user === 'string' ? smtp.user : ''), valeur: smtp.pass });
  }
  return liste;
}

/**
 * The profiles to store from a snapshot's list: none keeps a secret in clear.
 * A profile only in the file gives its clear secrets to the secret store; a
 * profile also held here keeps its own stored entries.
 */
export function fusionnerProfils(fichier: Objet[], locaux: Objet[]): { profils: Objet[]; secrets: SecretClair[] } {
  const parId = new Map(locaux.map((p) => [p.id, p]));
  const secrets: SecretClair[] = [];
  const profils = fichier.map((p) => {
    const local = parId.get(p.id);
    secrets.push(...(local ? secretsEnClair(local) : secretsEnClair(p)));
    return profilSansSecret(p);
  });
  return { profils, secrets };
}

/**
 * Every "secret is set" mark of the profiles as the secret store of this
 * computer has it (`noms`, the names of its entries): a file brought from
 * another computer says a password or a platform connection is there when
 * none is here, and the user must then be asked again.
 */
export function marquesDesSecrets(profils: Objet[], noms: ReadonlySet<string>): Objet[] {
  return profils.map((p) => {
    let q = p;
    if (estObjet(p.smtp)) {
      const user = typeof p.smtp.user === 'string' ? p.smtp.user : '';
      const present = noms.has('smtp:' + user);
      if (p.smtp.pass_set !== present) q = { ...q, smtp: { ...p.smtp, pass_set: present } };
    }
    const id = String(p.id);
    const connecte = typeof p.pdp_connected_at === 'string' && p.pdp_connected_at !== '';
    if (connecte && !noms.has('pdp_refresh_token:' + id) && !noms.has('pdp_client_secret:' + id)) {
      const { pdp_connected_at: _c, pdp_can_receive: _r, pdp_status_checked_at: _s, ...reste } = q;
      q = reste;
    }
    return q;
  });
}

/** The names of the secret store's entries; none when it cannot be read. */
async function nomsDesSecrets(): Promise<Set<string>> {
  try {
    const liste = await apiKeyList();
    const noms = (Array.isArray(liste) ? liste : []).map((e) =>
      typeof e === 'string' ? e : estObjet(e) && typeof e.provider === 'string' ? e.provider : null,
    );
    return new Set(noms.filter((n): n is string => n !== null));
  } catch (erreur) {
    logErreur('sauvegarde', erreur);
    return new Set();
  }
}

/** Counters only ever go up: the larger of the stored value and the file's. */
export function fusionnerCompteurs(stockes: Objet, fichier: Objet): Objet {
  const resultat: Objet = { ...stockes };
  for (const [cle, valeur] of Object.entries(fichier)) {
    if (typeof valeur !== 'number' || !Number.isInteger(valeur) || valeur < 0 || valeur > 999_999) continue;
    const avant = resultat[cle];
    const actuel = typeof avant === 'number' && Number.isFinite(avant) ? avant : 0;
    resultat[cle] = Math.max(actuel, valeur);
  }
  return resultat;
}

export const MESSAGE_DEMO_IMPORT =
  'Le jeu de démo est actif. Déchargez-le (Paramètres → Sauvegarde & données) avant d\'importer une sauvegarde.';
export const REFUS_STOCKAGE = 'le stockage local a refusé une écriture (espace plein ?)';

/**
 * Writes keys to local storage and waits until the core holds them; throws
 * when storage refused one of them. What was written before stays written.
 */
export class EcritureGroupee {
  private readonly echecsAvant = nombreEchecsEcriture();

  verifier(): void {
    if (nombreEchecsEcriture() > this.echecsAvant) throw new Error(REFUS_STOCKAGE);
  }

  json(cle: string, valeur: unknown): void {
    if (!ecrireJson(cle, valeur)) throw new Error(REFUS_STOCKAGE);
    this.verifier();
  }

  brut(cle: string, texte: string): void {
    if (!ecrireBrut(cle, texte)) throw new Error(REFUS_STOCKAGE);
    this.verifier();
  }

  async terminer(): Promise<void> {
    await ecrituresTerminees();
    this.verifier();
  }
}

export interface OptionsApplication {
  /** The safety copy taken just before, named at the next start if the restore is cut short. */
  copieSecurite?: string;
  /** Each step, in French, as it begins. */
  progression?: (etape: string) => void;
}

const texteErreur = (e: unknown): string => (e instanceof Error ? e.message : String(e)).replace(/^Error:\s*/, '');

/**
 * Applies a snapshot text; throws when storage refuses it. Every key the
 * file holds is replaced at once (on the desktop in one transaction: all of
 * them or none), and none of them is written again from memory before the
 * caller reloads the page.
 */
export async function applyBackup(texte: string, options: OptionsApplication = {}): Promise<ResultatApplication> {
  const etape = options.progression ?? (() => {});
  if (demoActive()) return { ok: false, error: MESSAGE_DEMO_IMPORT };
  etape('Vérification du fichier…');
  let lu: unknown;
  try {
    lu = JSON.parse(texte);
  } catch {
    return analyserSauvegarde(texte);
  }
  const analyse = analyserValeur(lu);
  if (!analyse.ok) return analyse;
  const v = lu as Objet;
  const fichier = (v.profiles as Objet).all as Objet[];
  const courant = (v.profiles as Objet).current;

  // Until the one write below is stored, the next start says the restore
  // did not happen and names the safety copy.
  const bureau = stockageLocal() instanceof StockageBureau;
  if (bureau) {
    const marque = { copie: options.copieSecurite ?? null, debut: new Date().toISOString() };
    if (!ecrireBrut(CLE_RESTAURATION_EN_COURS, JSON.stringify(marque))) throw new Error(REFUS_STOCKAGE);
    await ecrituresTerminees();
  }

  const fusion = fusionnerProfils(fichier, useProfilesStore.getState().all as unknown as Objet[]);
  // The secrets reach the secret store before anything is replaced; one
  // that cannot is journalled (it then has to be typed again).
  await Promise.all(fusion.secrets.map((s) => secretSet(s.nom, s.valeur).catch((e: unknown) => logErreur('sauvegarde', e))));
  const profils = marquesDesSecrets(fusion.profils, await nomsDesSecrets());
  const actuel = profils.find((p) => p.id === courant) ?? profils[0];

  etape('Préparation des données…');
  const ecritures: EcritureCle[] = [];
  const mettre = (cle: string, valeur: unknown) => {
    const t = jsonDe(valeur);
    if (typeof t !== 'string') throw new Error(`Valeur non sérialisable pour « ${cle} ».`);
    ecritures.push({ cle, valeur: t });
  };
  mettre(CLE_PROFILS, { current: actuel.id, all: profils });
  const counts: Comptes = { profiles: profils.length };
  for (const s of SECTIONS) {
    const liste = v[s.section];
    if (Array.isArray(liste)) mettre(s.cle, liste);
    counts[s.section] = Array.isArray(liste) ? liste.length : 0;
  }
  if (estObjet(v.invoice_counters)) mettre(CLE_COMPTEURS_FACTURES, fusionnerCompteurs(lireCompteurs(), v.invoice_counters));
  if (Array.isArray(v.document_categories)) mettre(CLE_CATEGORIES_DOCUMENTS, v.document_categories);
  if (bureau) ecritures.push({ cle: CLE_RESTAURATION_EN_COURS, valeur: null });

  let taille = 0;
  for (const e of ecritures) taille += e.valeur?.length ?? 0;
  etape(`Enregistrement des données (${formaterTaille(taille)})…`);
  try {
    await ecrireToutOuRien(ecritures);
  } catch (e) {
    // Refused, nothing changed: the caller says so now.
    if (bureau) effacerCle(CLE_RESTAURATION_EN_COURS);
    throw new Error(estErreurQuota(e) ? REFUS_STOCKAGE : texteErreur(e));
  }
  appliquee = true;
  return { ok: true, counts };
}

export function lireFichierSauvegarde(fichier: Blob): Promise<{ texte: string; analyse: Analyse }> {
  return fichier.text().then(
    (texte) => ({ texte, analyse: analyserSauvegarde(texte) }),
    () => ({ texte: '', analyse: { ok: false, error: 'Impossible de lire le fichier.' } as Analyse }),
  );
}

export async function importFromFile(fichier: Blob): Promise<ResultatApplication> {
  let texte: string;
  try {
    texte = await fichier.text();
  } catch {
    return { ok: false, error: 'Impossible de lire le fichier.' };
  }
  try {
    return await applyBackup(texte);
  } catch (e) {
    return {
      ok: false,
      error: `L'import a échoué en cours d'écriture : ${e instanceof Error ? e.message : String(e)}. Vos données peuvent être partiellement remplacées — réimportez le fichier complet.`,
    };
  }
}

function longueurStockee(cle: string): number {
  const brut = lireBrut(cle);
  if (!brut) return 0;
  try {
    const v: unknown = JSON.parse(brut);
    return Array.isArray(v) ? v.length : 0;
  } catch {
    return 0;
  }
}

export function resumeDonneesActuelles(): Comptes {
  const comptes: Comptes = { profiles: useProfilesStore.getState().all.length };
  for (const s of SECTIONS) comptes[s.section] = longueurStockee(s.cle);
  return comptes;
}

export const MESSAGE_DEMO_EXPORT =
  'Le jeu de démo est actif : déchargez-le (Paramètres → Sauvegarde & données) avant d\'exporter, sinon vous sauvegarderiez les données de démonstration.';

/** "mon-entreprise": lower case, runs of other characters as one dash, none at either end. */
export function slugExport(nom: unknown): string {
  const base = typeof nom === 'string' && nom !== '' ? nom : 'profil';
  return base.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-/, '').replace(/-$/, '');
}

export function nomExport(instantane: Objet, jour: string = todayIso()): string {
  const profiles = instantane.profiles as { current?: unknown; all?: Objet[] };
  const courant = (profiles.all ?? []).find((p) => p.id === profiles.current);
  return `calvorin-${slugExport(courant?.name)}-${jour}.json`;
}

export async function downloadBackup(): Promise<void> {
  if (demoActive()) throw new Error(MESSAGE_DEMO_EXPORT);
  const instantane = buildBackup();
  triggerDownload(nomExport(instantane), JSON.stringify(instantane, null, 2), 'application/json');
}
