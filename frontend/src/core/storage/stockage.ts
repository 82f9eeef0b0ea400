// The one way the stores read and write local storage. Unreadable values are
// put aside, never overwritten; a full storage is reported, never hidden.
import { logAvert, logErreur } from '../journal/journal';
import { toast, useToastStore } from '../notices/toast';
import { nativeInvoke } from '../../lib/api/native';
import { ouvrirStockageBureau, StockageBureau, type EcritureCle, type EnvoiGroupe, type TexteEnMorceaux } from './bureau';
import { jsonDe, morceauxJson } from './serialisation';
import type { StockageWeb } from './stockageWeb';
import { suivreEspaceDisque } from '../notices/espaceDisque';
import { marquer } from '../demarrage/marques';

export type { StockageWeb };

let stockageImpose: StockageWeb | null = null;
// On the desktop, the core's database; undefined until first looked for.
let bureau: StockageBureau | null | undefined;

/** Replaces the page's local storage (tests). `null` restores it. */
export function definirStockage(stockage: StockageWeb | null): void {
  stockageImpose = stockage;
}

/**
 * Where the interface's keys live: the core's database on the desktop, the
 * browser's local storage elsewhere. Every direct reader of those keys goes
 * through it.
 */
export function stockageLocal(): StockageWeb {
  if (stockageImpose) return stockageImpose;
  if (bureau === undefined) {
    bureau = ouvrirStockageBureau(echecBureau, undefined, retirerAvisEnAttente);
    marquer('valeurs-prises');
    // Space back on the data folder's disk: the refused keys go again.
    const b = bureau;
    if (b) suivreEspaceDisque((faible) => faible || void b.renvoyerRefusees());
  }
  return bureau ?? (globalThis as { localStorage: StockageWeb }).localStorage;
}

const stockage = stockageLocal;

/**
 * Once the interface is on screen: the records of the long lists read so far
 * (and of those read meanwhile) get their texts in short tasks, so that even
 * the first write of a list sends only what changed (desktop only).
 */
export function prendreMorceauxDesListes(): void {
  stockageLocal();
  bureau?.prendreMorceaux();
}

/**
 * The fingerprint the core gave at start of a long value the page has not
 * changed since (desktop only): what was derived from that very text, and
 * stored, can stand in for reading it.
 */
export function empreinteDeDepart(cle: string): string | undefined {
  const s = stockage();
  return s instanceof StockageBureau ? s.empreinteDeDepart(cle) : undefined;
}

/**
 * Reads a long value not read yet in the background (desktop only), so that
 * its first reader finds it without holding the page's thread while it comes.
 */
export function lireEnFond(cle: string): Promise<void> {
  const s = stockage();
  return s instanceof StockageBureau ? s.lireEnFond(cle) : Promise.resolve();
}

/** The fingerprint of the value the page holds for the key, from the core; null when it cannot be told. */
export function empreinteTenue(cle: string): Promise<string | null> {
  const s = stockage();
  return s instanceof StockageBureau ? s.empreinte(cle) : Promise.resolve(null);
}

/**
 * Stores a value derived from others, to be read faster than them (desktop
 * only): a refusal is not reported, since nothing but time is lost.
 */
export function ecrireDerivee(cle: string, texte: string): void {
  const s = stockage();
  if (s instanceof StockageBureau && !refuserSiFigee(cle)) void s.ecrireDerivee(cle, texte);
}

/** Whether the key has a value, without reading a long one. */
export function cleTenue(cle: string): boolean {
  try {
    const s = stockage();
    return s instanceof StockageBureau ? s.contient(cle) : s.getItem(cle) !== null;
  } catch {
    return false;
  }
}

/** Settles once the core answered every change sent so far (at once outside the desktop). */
export function ecrituresTerminees(): Promise<void> {
  return bureau ? bureau.ecrituresTerminees() : Promise.resolve();
}

// The core could not store a change (disk full, read-only): reported as a
// full storage; the value stays in memory.
// The notice stays up while any refused key is not yet stored again.
function echecBureau(cle: string, erreur: unknown): void {
  echecsEcriture += 1;
  logErreur('stockage', erreur);
  signalerQuota(cle, true);
}

let avisEnAttente: string | null = null;

function retirerAvisEnAttente(): void {
  if (avisEnAttente !== null) useToastStore.getState().remove(avisEnAttente);
  avisEnAttente = null;
}

export const LIBELLES_CLES: Readonly<Record<string, string>> = {
  'calvorin.local_invoices': 'factures',
  'calvorin.invoice_counters': 'compteurs de numérotation',
  'calvorin.local_quotes': 'devis',
  'calvorin.local_clients': 'clients',
  'calvorin.local_revenue': 'recettes',
  'calvorin.declarations': 'déclarations',
  'calvorin.activities': 'activités',
  'calvorin.articles': 'catalogue',
  'calvorin.expenses': 'dépenses',
  'calvorin.employees': 'salariés',
  'calvorin.assets': 'immobilisations',
  'calvorin.calendar_events': 'calendrier',
  'calvorin.documents': 'documents',
  'calvorin.documents.customCategories': 'catégories de documents',
  'calvorin.proposals': 'propositions',
  'calvorin.conversations': 'conversations IA',
  'calvorin.profiles': 'profils',
  'calvorin.downloads': 'téléchargements récents',
};

const PREFIXE = 'calvorin.';

// Layer state, for the life of the page.
const clesBloquees = new Set<string>();
const dernieresValeursIllisibles = new Map<string, string>();
// Keys whose reading threw: their value could not be seen, so it could not be
// put aside either; writing over it would destroy it unseen.
const clesIlisiblesEnLecture = new Set<string>();
let dernierAvisQuota = 0;
// Keys a restore replaced: until the page reloads, the stores hold their
// earlier values in memory, and none of these may be written over them.
const clesFigees = new Set<string>();
// Failed writes since the page started: an operation that writes several keys
// compares it before and after each step to know whether storage kept it.
let echecsEcriture = 0;
let horloge: () => number = () => Date.now();

/** Forgets the layer's state and sets the clock (tests). */
export function reinitialiserEtatStockage(maintenant?: () => number): void {
  bureau = undefined;
  avisEnAttente = null;
  clesBloquees.clear();
  dernieresValeursIllisibles.clear();
  clesIlisiblesEnLecture.clear();
  clesFigees.clear();
  dernierAvisQuota = 0;
  horloge = maintenant ?? (() => Date.now());
}

/** How many writes storage refused since the page started. */
export function nombreEchecsEcriture(): number {
  return echecsEcriture;
}

export function cleBloquee(cle: string): boolean {
  return clesBloquees.has(cle) || clesIlisiblesEnLecture.has(cle);
}

export function libelleCle(cle: string): string {
  const libelle = LIBELLES_CLES[cle];
  if (libelle !== undefined) return libelle;
  return cle.startsWith(PREFIXE) ? cle.slice(PREFIXE.length) : cle;
}

function texteDe(erreur: unknown): string {
  if (erreur instanceof Error) return erreur.message;
  try {
    return String(erreur);
  } catch {
    return '?';
  }
}

export function estErreurQuota(erreur: unknown): boolean {
  if (erreur == null || typeof erreur !== 'object') return false;
  const estDom =
    (typeof DOMException !== 'undefined' && erreur instanceof DOMException) ||
    (erreur as { constructor?: { name?: string } }).constructor?.name === 'DOMException';
  if (!estDom) return false;
  const { name, code } = erreur as { name?: unknown; code?: unknown };
  return name === 'QuotaExceededError' || name === 'NS_ERROR_DOM_QUOTA_REACHED' || code === 22 || code === 1014;
}

/** Time stamp of a quarantine copy: UTC, YYYY-MM-DDTHH-MM-SS-mmm. */
export function horodatageQuarantaine(instant: number): string {
  return new Date(instant).toISOString().replace(/[:.]/g, '-').replace(/Z$/, '');
}

export function mettreEnQuarantaine(cle: string, brut: string, raison: string): boolean {
  if (dernieresValeursIllisibles.get(cle) === brut) return !clesBloquees.has(cle);
  dernieresValeursIllisibles.set(cle, brut);

  const cleCopie = cle + '.corrompu.' + horodatageQuarantaine(horloge());
  let copie = false;
  try {
    stockage().setItem(cleCopie, brut);
    copie = true;
  } catch {
    copie = false;
  }
  if (copie) {
    try {
      stockage().removeItem(cle);
    } catch {
      // the copy exists; the original stays readable as it was
    }
  } else {
    clesBloquees.add(cle);
  }

  logAvert(
    'stockage',
    `Données illisibles dans « ${cle} » (${brut.length} caractères, ${raison}). ` +
      (copie
        ? `Copie conservée sous « ${cleCopie} ».`
        : 'Copie locale impossible (quota) : écritures suspendues sur cette clé.'),
  );

  nativeInvoke<string>('sauvegarde_secours', { dossier: null, cle, contenu: brut }).then(
    (chemin) => {
      clesBloquees.delete(cle);
      logAvert('stockage', `Copie disque des données illisibles de « ${cle} » : ${chemin}`);
    },
    (erreur) => logErreur('stockage', erreur),
  );

  toast.error(
    `Une partie de vos données (${libelleCle(cle)}) était illisible au démarrage. Elle a été mise à l'abri, pas effacée. Restaurez votre dernière sauvegarde : Paramètres → Sauvegarde & données.`,
    30000,
  );
  return copie;
}

export function lireStockage<T>(cle: string, repli: T, forme?: (valeur: unknown) => boolean): T {
  let brut: string | null;
  try {
    brut = stockage().getItem(cle);
  } catch (erreur) {
    clesIlisiblesEnLecture.add(cle);
    logErreur('stockage', erreur);
    return repli;
  }
  if (brut === null || brut === undefined || brut === '') return repli;
  let valeur: unknown;
  try {
    valeur = JSON.parse(brut);
  } catch (erreur) {
    mettreEnQuarantaine(cle, brut, 'JSON invalide : ' + texteDe(erreur));
    return repli;
  }
  if (forme && !forme(valeur)) {
    mettreEnQuarantaine(cle, brut, 'forme inattendue');
    return repli;
  }
  return valeur as T;
}

export function lireListe<T = unknown>(cle: string): T[] {
  return lireStockage<T[]>(cle, [], (v) => Array.isArray(v));
}

/**
 * A list of records: entries that are not objects cannot be records, yet they
 * are never dropped silently — the whole stored value is put aside first, then
 * the readable records are written back under the key.
 */
export function lireListeEnregistrements<T extends object>(cle: string): T[] {
  const liste = lireListe<unknown>(cle);
  const enregistrements = liste.filter(
    (v): v is T => v !== null && typeof v === 'object' && !Array.isArray(v),
  );
  const s = stockage();
  if (enregistrements.length === liste.length && s instanceof StockageBureau) {
    const brut = lireBrut(cle);
    if (brut !== null) s.noterListeLue(cle, brut, enregistrements);
  }
  if (enregistrements.length !== liste.length) {
    const brut = lireBrut(cle);
    if (brut !== null && mettreEnQuarantaine(cle, brut, 'éléments qui ne sont pas des enregistrements')) {
      ecrireJson(cle, enregistrements);
    }
  }
  return enregistrements;
}

export function lireObjet<T extends object>(cle: string, repli: T): T {
  return lireStockage<T>(cle, repli, (v) => v !== null && typeof v === 'object' && !Array.isArray(v));
}

const AVIS_QUOTA =
  'Espace de stockage plein : votre dernière modification n\'a PAS été enregistrée. Exportez une sauvegarde (Paramètres → Sauvegarde & données), puis libérez de la place (logo ou filigrane trop lourds, anciennes conversations IA).';

/** With `durable`, the notice stays until the refused values are stored (retirerAvisEnAttente). */
export function signalerQuota(cle: string, durable = false): void {
  const k = Math.round(mesurerStockage().total / 1024);
  logAvert('stockage', `Quota localStorage atteint en écrivant « ${cle} » (${k} Ko utilisés).`);
  if (durable) {
    const id = avisEnAttente;
    if (id !== null && useToastStore.getState().items.some((n) => n.id === id)) return;
    avisEnAttente = toast.error(AVIS_QUOTA, Infinity).id;
    return;
  }
  const maintenant = horloge();
  if (maintenant - dernierAvisQuota >= 30000) {
    dernierAvisQuota = maintenant;
    toast.error(AVIS_QUOTA, 20000);
  }
}

function ecrireBrutSansCompte(cle: string, texte: string): boolean {
  return ecrireSansCompte(cle, (s) => s.setItem(cle, texte));
}

function refuserSiFigee(cle: string): boolean {
  if (!clesFigees.has(cle)) return false;
  logAvert('stockage', `Écriture ignorée sur « ${cle} » : une restauration vient de la remplacer, l'application se recharge.`);
  return true;
}

function ecrireSansCompte(cle: string, ecrire: (s: StockageWeb) => void): boolean {
  if (refuserSiFigee(cle)) return false;
  if (clesBloquees.has(cle) || clesIlisiblesEnLecture.has(cle)) {
    logAvert('stockage', `Écriture refusée sur « ${cle} » : l'ancienne valeur illisible n'a pas encore été mise à l'abri.`);
    toast.error(
      `Modification non enregistrée : les anciennes données (${libelleCle(cle)}) n'ont pas encore pu être mises à l'abri. Libérez de l'espace ou restaurez une sauvegarde.`,
      15000,
    );
    return false;
  }
  try {
    ecrire(stockage());
    return true;
  } catch (erreur) {
    if (estErreurQuota(erreur)) {
      signalerQuota(cle);
      return false;
    }
    logErreur('stockage', erreur);
    toast.error(`Enregistrement impossible (${libelleCle(cle)}) : ${texteDe(erreur)}`, 15000);
    return false;
  }
}

export function ecrireBrut(cle: string, texte: string): boolean {
  const ok = ecrireBrutSansCompte(cle, texte);
  if (!ok) echecsEcriture += 1;
  return ok;
}

export function ecrireJson(cle: string, valeur: unknown): boolean {
  let texte: string | undefined;
  // On the desktop, a list goes as the texts of its records: the span sent
  // to the core comes from the records that changed, the whole text is not
  // joined nor compared.
  const s = stockage();
  const bureau = s instanceof StockageBureau ? s : null;
  let morceaux: string[] | undefined;
  // The values the texts are of, when each text holds while it is the same value.
  let elements: readonly unknown[] | undefined;
  try {
    if (bureau && Array.isArray(valeur)) {
      morceaux = bureau.morceauxSuivis(cle, valeur);
      const stables = { oui: morceaux !== undefined };
      morceaux ??= morceauxJson(valeur, stables);
      if (morceaux !== undefined && stables.oui) elements = valeur;
    }
    if (morceaux === undefined) texte = jsonDe(valeur);
  } catch (erreur) {
    echecsEcriture += 1;
    logErreur('stockage', erreur);
    return false;
  }
  if (morceaux !== undefined) {
    const m = morceaux;
    const ok = ecrireSansCompte(cle, (s) => void (s as StockageBureau).setListe(cle, m, elements));
    if (!ok) echecsEcriture += 1;
    return ok;
  }
  if (typeof texte !== 'string') {
    echecsEcriture += 1;
    logErreur('stockage', `Valeur non sérialisable pour « ${cle} ».`);
    return false;
  }
  return ecrireBrut(cle, texte);
}

/** Raw text of a key, without any check; null when absent or unreadable. */
export function lireBrut(cle: string): string | null {
  try {
    return stockage().getItem(cle);
  } catch {
    return null;
  }
}

/** What a key holds, to be put back by `remettreCle`; a list held in its records' texts is not joined. */
export type EtatCle = string | TexteEnMorceaux | null;

export function etatCle(cle: string): EtatCle {
  try {
    const s = stockage();
    return s instanceof StockageBureau ? s.valeurTenue(cle) : s.getItem(cle);
  } catch {
    return null;
  }
}

/** Puts `cle` back as `etat` held it, unless it still holds that; false when storage refused it. */
export function remettreCle(cle: string, etat: EtatCle): boolean {
  if (etatCle(cle) === etat) return true;
  if (etat === null) {
    effacerCle(cle);
    return true;
  }
  if (typeof etat === 'string') return ecrireBrut(cle, etat);
  // The same records' texts: the span sent is the one the operation changed.
  const ok = ecrireSansCompte(cle, (s) => void (s as StockageBureau).setListe(cle, etat.morceaux, etat.elements));
  if (!ok) echecsEcriture += 1;
  return ok;
}

export function effacerCle(cle: string): void {
  if (refuserSiFigee(cle)) return;
  try {
    stockage().removeItem(cle);
  } catch {
    // nothing to do
  }
}

export interface MesureStockage {
  total: number;
  parCle: { cle: string; caracteres: number }[];
  quarantaines: number;
}

export function mesurerStockage(): MesureStockage {
  const mesure: MesureStockage = { total: 0, parCle: [], quarantaines: 0 };
  try {
    const s = stockage();
    const n = s.length;
    for (let i = 0; i < n; i++) {
      const cle = s.key(i);
      if (cle === null || cle === undefined) continue;
      const valeur = s.getItem(cle);
      const caracteres = cle.length + (valeur == null ? 0 : valeur.length);
      mesure.total += caracteres;
      mesure.parCle.push({ cle, caracteres });
      if (cle.includes('.corrompu.')) mesure.quarantaines += 1;
    }
  } catch {
    // keep what was counted
  }
  mesure.parCle.sort((a, b) => b.caracteres - a.caracteres);
  return mesure;
}

/**
 * Writes every key at once (null removes one): on the desktop in one
 * transaction of the core, so that all of them are stored or none; in a
 * browser one after the other. From the call on, nothing kept in memory is
 * written over these keys until the page reloads (the caller reloads it);
 * a refusal lifts that again. Rejects with storage's refusal.
 */
export async function ecrireToutOuRien(ecritures: readonly EcritureCle[], envoyer?: EnvoiGroupe): Promise<void> {
  for (const { cle } of ecritures) {
    if (clesBloquees.has(cle) || clesIlisiblesEnLecture.has(cle)) {
      throw new Error(`les anciennes données (${libelleCle(cle)}) n'ont pas encore pu être mises à l'abri`);
    }
  }
  const nouvelles = ecritures.map((e) => e.cle).filter((cle) => !clesFigees.has(cle));
  for (const cle of nouvelles) clesFigees.add(cle);
  const s = stockage();
  try {
    if (s instanceof StockageBureau) {
      await s.ecrireGroupe(ecritures, envoyer);
      return;
    }
    for (const { cle, valeur } of ecritures) {
      if (valeur === null) s.removeItem(cle);
      else s.setItem(cle, valeur);
    }
  } catch (erreur) {
    for (const cle of nouvelles) clesFigees.delete(cle);
    echecsEcriture += 1;
    logErreur('stockage', erreur);
    throw erreur;
  }
}

/** Whether a restore replaced the key since the page loaded. */
export function cleFigee(cle: string): boolean {
  return clesFigees.has(cle);
}
