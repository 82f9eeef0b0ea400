// The revenue figures of the first screen without reading years of records.
// With ten years of books, the revenue list is some ten megabytes: reading
// and parsing it held back the first screen by about half a second. What
// the home screen and the menu's card read of it is the current profile's
// index (`indexRecettes`: amounts, months and activities in list order), so
// that index is kept in a key of its own, tied to the fingerprint of the
// list's text it was made from. At start, while the list is not read, those
// screens draw from it when the fingerprint the core gives of the stored
// list is the same: every figure is then the one the records give, to the
// last bit. Any other text (a write the summary did not follow, a restore,
// an import, another profile) makes it stale, and the list is read as before.
import { cleTenue, ecrireDerivee, effacerCle, empreinteDeDepart, empreinteTenue, etatCle, lireBrut } from '../../core/storage/stockage';
import { LONGUEUR_PARTIELLE, TexteEnMorceaux } from '../../core/storage/bureau';
import { collectionLue, idProfilCourant, quandCollectionLue } from '../../core/stores/collection';
import { useRevenueStore, type RevenueRecord } from './stores';
import { indexerResume, resumeDesRecettes, type RecettesResumees } from './totauxRecettes';

export const CLE_RESUME_RECETTES = 'calvorin.resume_recettes';
const CLE_RECETTES = 'calvorin.local_revenue';
const FORME = 1;

/** What the key holds: the profile's index, and the list's text it was made from. */
interface ResumeStocke extends RecettesResumees {
  forme: number;
  /** The fingerprint of the list's text. */
  source: string;
  profil: string;
}

// Stands for the records while the list is not read: it holds none itself,
// and gives the index of the summary (indexerResume).
const RECETTES_DU_RESUME: readonly RevenueRecord[] = Object.freeze([]);

// Looked at once, on first need: the profile it holds, or null.
let resumeLu: string | null | undefined;

function lireResume(): string | null {
  const source = empreinteDeDepart(CLE_RECETTES);
  if (source === undefined || !cleTenue(CLE_RESUME_RECETTES)) return null;
  let r: Partial<ResumeStocke>;
  try {
    r = JSON.parse(lireBrut(CLE_RESUME_RECETTES) ?? 'null') as Partial<ResumeStocke>;
  } catch {
    // a stale or damaged copy of derived figures: ignored, written again later
    return null;
  }
  if (!r || typeof r !== 'object' || r.forme !== FORME || r.source !== source || typeof r.profil !== 'string') return null;
  const tableaux = [r.montants, r.mois, r.moisDe, r.activites, r.activiteDe];
  if (!tableaux.every(Array.isArray)) return null;
  return indexerResume(RECETTES_DU_RESUME, r.profil, r as ResumeStocke) ? r.profil : null;
}

/**
 * The revenue records the first screens read for the profile: the list itself
 * once it is read; before that, when the stored summary is the list's, what
 * stands for it (the revenue engines then read the summary's index); else the
 * list, read now.
 */
export function recettesTenues(idProfil: string): readonly RevenueRecord[] {
  if (!collectionLue(useRevenueStore)) {
    if (resumeLu === undefined) resumeLu = lireResume();
    if (resumeLu === idProfil) return RECETTES_DU_RESUME;
  }
  return useRevenueStore.getState().items;
}

/** Subscribes to the revenue list without reading it: `surChange` is also called once it is read. */
export function abonnerRecettes(surChange: () => void): () => void {
  let fin = () => {};
  const brancher = () => {
    fin = useRevenueStore.subscribe(surChange);
  };
  let actif = true;
  if (collectionLue(useRevenueStore)) brancher();
  else
    fin = quandCollectionLue(useRevenueStore, () => {
      brancher();
      // The list may be read while another component draws: told after it.
      queueMicrotask(() => actif && surChange());
    });
  return () => {
    actif = false;
    fin();
  };
}

// ——— Keeping the summary ———

/** How long the list stays unchanged before its summary is written again. */
export const DELAI_RESUME = 2000;
// Passes that wait for the list's text to be taken apart after its reading.
const ESSAIS = 15;

type Issue = 'ecrit' | 'plus-tard' | 'non';

/**
 * Once the list is read, writes its summary again some time after each
 * change, when the text the page holds is known to be these very records
 * (desktop only: elsewhere no fingerprint is given and nothing is written).
 */
export function tenirResumeRecettes(attendre: (suite: () => void, ms: number) => unknown = setTimeout): void {
  quandCollectionLue(useRevenueStore, () => {
    // The summary read at start holds for the list as read.
    const initiales = useRevenueStore.getState().items;
    let fait: { items: readonly RevenueRecord[]; profil: string } | null =
      resumeLu !== undefined && resumeLu !== null ? { items: initiales, profil: resumeLu } : null;
    let prevu = false;
    let essais = 0;
    const passe = () => {
      prevu = false;
      const items = useRevenueStore.getState().items;
      const profil = idProfilCourant();
      if (fait && fait.items === items && fait.profil === profil) return;
      void ecrireResume(items, profil).then((issue) => {
        if (issue === 'ecrit') fait = { items, profil };
        else if (issue === 'plus-tard' && ++essais < ESSAIS) planifier();
      });
    };
    const planifier = () => {
      if (prevu) return;
      prevu = true;
      attendre(passe, DELAI_RESUME);
    };
    useRevenueStore.subscribe(() => {
      essais = 0;
      planifier();
    });
    planifier();
  });
}

/**
 * Writes the summary of `items` for the profile, tied to the fingerprint of
 * the list's text the page holds, when that text is known to be these records
 * (a list not yet taken apart, or changed in memory only, is left for later).
 * A short list needs none: a summary left from a longer one is removed.
 */
export async function ecrireResume(items: readonly RevenueRecord[], profil: string): Promise<Issue> {
  const tenu = etatCle(CLE_RECETTES);
  const longueur = tenu instanceof TexteEnMorceaux ? tenu.longueur : typeof tenu === 'string' ? tenu.length : 0;
  if (longueur < LONGUEUR_PARTIELLE) {
    if (cleTenue(CLE_RESUME_RECETTES)) effacerCle(CLE_RESUME_RECETTES);
    return 'ecrit';
  }
  // Read but not yet taken apart into its records' texts: soon.
  if (!(tenu instanceof TexteEnMorceaux)) return 'plus-tard';
  if (tenu.elements !== items) return 'non';
  const source = await empreinteTenue(CLE_RECETTES);
  // A change sent meanwhile: its own pass follows.
  if (source === null || useRevenueStore.getState().items !== items || etatCle(CLE_RECETTES) !== tenu) return 'non';
  const r = resumeDesRecettes(items, profil);
  if (!r) return 'non';
  const stocke: ResumeStocke = { forme: FORME, source, profil, ...r };
  ecrireDerivee(CLE_RESUME_RECETTES, JSON.stringify(stocke));
  return 'ecrit';
}

/** Forgets what was read of the summary (tests). */
export function oublierResumeRecettes(): void {
  resumeLu = undefined;
}
