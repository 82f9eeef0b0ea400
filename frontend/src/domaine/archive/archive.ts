// "Mes documents": categories, their guess from a file name, the compare rules
// of the screen, and where a file may be erased from.

export const DOC_CATEGORY_LABEL = {
  rib: 'RIB',
  sirene: 'Avis SIRENE',
  kbis: 'KBIS / RNE',
  urssaf: 'Attestation URSSAF',
  fiscal: 'Document fiscal',
  assurance: 'Assurance',
  identite: "Pièce d'identité",
  contrat: 'Contrat',
  autre: 'Autre',
} as const;

export type CategoriePredefinie = keyof typeof DOC_CATEGORY_LABEL;
export const PRESET_CATEGORIES = Object.keys(DOC_CATEGORY_LABEL) as CategoriePredefinie[];

export function categoryLabel(cle: string): string {
  return (DOC_CATEGORY_LABEL as Record<string, string>)[cle] ?? cle;
}

const MOTIFS: [RegExp, CategoriePredefinie][] = [
  [/(^|[^a-z])rib([^a-z]|$)|iban|releve.?ident/, 'rib'],
  [/sirene|situation|insee/, 'sirene'],
  [/kbis|k.?bis|rne|infogreffe|inpi/, 'kbis'],
  [/urssaf|vigilance|affiliation|cotisation/, 'urssaf'],
  [/fiscal|impot|impôt|tva|memento|mémento|2042|2035|2031/, 'fiscal'],
  [/assur|decennale|décennale|rc.?pro|responsabilit/, 'assurance'],
  [/cni|passeport|identit|carte.?id/, 'identite'],
  [/contrat|convention|devis.?signe|bon.?commande/, 'contrat'],
];

export function guessCategory(nomFichier: string): CategoriePredefinie {
  const n = nomFichier.toLowerCase();
  return MOTIFS.find(([m]) => m.test(n))?.[1] ?? 'autre';
}

/** Form in which a new category name is compared with the existing keys and labels. */
export function formeComparee(nom: string): string {
  return nom.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/\s+/g, ' ').trim().toLowerCase();
}

/** The existing category a new name repeats, if any. */
export function categorieExistante(nom: string, personnalisees: readonly string[]): string | undefined {
  const f = formeComparee(nom);
  for (const cle of [...PRESET_CATEGORIES, ...personnalisees]) {
    if (formeComparee(cle) === f || formeComparee(categoryLabel(cle)) === f) return cle;
  }
  return undefined;
}

/** The search: name, memo or category label contain the trimmed query, letter case ignored, accents kept. */
export function correspond(entree: { name?: string; label?: string; category?: string }, requete: string): boolean {
  const q = requete.trim().toLowerCase();
  if (q === '') return true;
  return [entree.name, entree.label, entree.category ? categoryLabel(entree.category) : undefined].some(
    (v) => typeof v === 'string' && v.toLowerCase().includes(q),
  );
}

export function tailleLisible(octets: number): string {
  if (octets < 1024) return octets + ' o';
  if (octets < 1_048_576) return Math.round(octets / 1024) + ' Ko';
  return (octets / 1_048_576).toFixed(1) + ' Mo';
}

/**
 * Whether a stored path names a file inside the documents folder. Entries may
 * come from an imported backup, so a path outside it, or climbing out of it,
 * is never erased.
 */
export function dansDossierDocuments(chemin: unknown, dossier: string): boolean {
  if (typeof chemin !== 'string' || chemin === '' || dossier === '') return false;
  const racine = dossier.replace(/\/+$/, '') + '/';
  if (!chemin.startsWith(racine)) return false;
  const reste = chemin.slice(racine.length).split('/');
  return reste.length > 0 && reste.every((p) => p !== '' && p !== '.' && p !== '..');
}

export interface EntreeArchive {
  id: string;
  name?: string;
  label?: string;
  category?: string;
}

export interface GroupeArchive<T extends EntreeArchive> {
  cle: string;
  titre: string;
  entrees: T[];
}

/**
 * Entries by category: presets first, then the custom ones, then any other
 * value in order of first appearance; no category falls under "Non classé".
 */
export function grouperDocuments<T extends EntreeArchive>(entrees: readonly T[], personnalisees: readonly string[]): GroupeArchive<T>[] {
  const parCle = new Map<string, T[]>();
  for (const e of entrees) {
    const cle = typeof e.category === 'string' && e.category !== '' ? e.category : '';
    const liste = parCle.get(cle);
    if (liste) liste.push(e);
    else parCle.set(cle, [e]);
  }
  const ordre = [...PRESET_CATEGORIES, ...personnalisees.filter((c) => !(PRESET_CATEGORIES as string[]).includes(c))];
  const autres = [...parCle.keys()].filter((c) => !ordre.includes(c));
  return [...ordre, ...autres]
    .filter((cle, i, toutes) => parCle.has(cle) && toutes.indexOf(cle) === i)
    .map((cle) => {
      const liste = parCle.get(cle) ?? [];
      return { cle, titre: (cle === '' ? 'Non classé' : categoryLabel(cle)) + ' · ' + liste.length, entrees: liste };
    });
}

/** What a row shows as its title: the memo, else the file name. */
export function titreDocument(e: { name?: string; label?: string }): string {
  return typeof e.label === 'string' && e.label !== '' ? e.label : e.name ?? '';
}

/** The last component of a path, split at either slash. */
export function dernierComposant(chemin: string): string {
  const morceaux = chemin.split(/[\\/]/);
  return morceaux[morceaux.length - 1] ?? chemin;
}
