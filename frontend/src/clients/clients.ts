// Client cards: the checks of the form, the table import and the CSV export.
import { estEmailValide, estTelephoneValide, validerTexte } from '../core/format/validation';
import { validerSiren, validerSiret } from '../core/format/identifiants';
import type { ClientRecord, TagClient } from '../domaine/ventes/records';

export const TAGS_CLIENT: { id: TagClient; label: string }[] = [
  { id: 'actif', label: 'Actif' },
  { id: 'récurrent', label: 'Récurrent' },
  { id: 'en retard', label: 'En retard' },
  { id: 'pause', label: 'Pause' },
  { id: 'archivé', label: 'Archivé' },
];

export function libelleTag(tag: unknown): string {
  return TAGS_CLIENT.find((t) => t.id === tag)?.label ?? String(tag ?? '');
}

export function tonTag(tag: unknown): string {
  if (tag === 'récurrent') return 'revenue';
  if (tag === 'en retard') return 'expense';
  if (tag === 'pause' || tag === 'archivé') return 'muted';
  return 'info';
}

export const PAYS_SUGGERES = [
  'France', 'Allemagne', 'Autriche', 'Belgique', 'Bulgarie', 'Chypre', 'Croatie', 'Danemark', 'Espagne', 'Estonie',
  'Finlande', 'Grèce', 'Hongrie', 'Irlande', 'Italie', 'Lettonie', 'Lituanie', 'Luxembourg', 'Malte', 'Pays-Bas',
  'Pologne', 'Portugal', 'Roumanie', 'Slovaquie', 'Slovénie', 'Suède', 'République tchèque', 'Suisse', 'Royaume-Uni',
  'Norvège', 'Monaco', 'Andorre', 'États-Unis', 'Canada', 'Maroc', 'Tunisie', 'Algérie', 'Sénégal', "Côte d'Ivoire",
  'Chine', 'Japon', 'Australie', 'Brésil', 'Mexique', 'Israël', 'Turquie', 'Inde',
];

export const LIMITES_CLIENT = {
  name: 120, contact: 80, email: 80, phone: 30, address: 400, postal: 10, city: 80, country: 60, siret: 20, notes: 2000,
} as const;

export const MESSAGE_EMAIL = "L'adresse e-mail n'est pas valide (format attendu : nom@exemple.fr).";
export const MESSAGE_TELEPHONE = 'Le téléphone n\'est pas valide (chiffres, espaces, + et - uniquement).';
export const MESSAGE_NOM_VIDE = 'Le nom du client est obligatoire : il apparaît sur les devis et factures.';

export function verifierSiretClient(texte: unknown): string | undefined {
  const n = String(texte ?? '').replace(/\s+/g, '');
  if (n === '') return undefined;
  if (!/^(\d{9}|\d{14})$/.test(n)) return 'Le SIRET doit comporter 14 chiffres (ou 9 pour un SIREN).';
  const r = n.length === 9 ? validerSiren(n) : validerSiret(n);
  if (r.ok) return undefined;
  return r.reason + " Vérifiez la saisie (l'identifiant sert d'adresse à la facture électronique).";
}

export type ChampsClient = Partial<Record<'name' | 'contact' | 'email' | 'phone' | 'address' | 'postal' | 'city' | 'country' | 'siret' | 'notes' | 'tag' | 'client_type', string>>;

/** First failing check of the new-client form, as the sentence shown. */
export function validerClient(c: ChampsClient): string | undefined {
  const rempli = (v: unknown) => String(v ?? '').trim();
  return (
    validerTexte(c.name, 'Le nom du client', LIMITES_CLIENT.name, { required: true }) ??
    validerTexte(c.contact, 'Le contact', LIMITES_CLIENT.contact) ??
    validerTexte(c.address, "L'adresse", LIMITES_CLIENT.address) ??
    validerTexte(c.city, 'La ville', LIMITES_CLIENT.city) ??
    validerTexte(c.notes, 'Les notes', LIMITES_CLIENT.notes) ??
    (rempli(c.email) !== '' && !estEmailValide(rempli(c.email)) ? MESSAGE_EMAIL : undefined) ??
    (rempli(c.phone) !== '' && !estTelephoneValide(rempli(c.phone)) ? MESSAGE_TELEPHONE : undefined) ??
    (rempli(c.postal) !== '' && !/^[A-Za-z0-9][A-Za-z0-9 -]{1,9}$/.test(rempli(c.postal)) ? 'Le code postal n\'est pas valide (ex. 75011).' : undefined) ??
    verifierSiretClient(c.siret)
  );
}

// ---------------------------------------------------------------- import

const MOTS_ENTETE = new Set(['nom', 'name', 'email', 'ville', 'city', 'adresse', 'address', 'code', 'tel', 'phone', 'siret', 'pays', 'country']);

const MOTIFS_ENTETE: [RegExp, string][] = [
  [/nom|name|client|raison|soci[ée]t[ée]|entreprise|company|d[ée]nomination|libell[ée]/, 'name'],
  [/email|courriel|mail/, 'email'],
  [/tel|phone|t[ée]l[ée]phone|portable/, 'phone'],
  [/addr|adresse|rue/, 'address'],
  [/ville|city|commune/, 'city'],
  [/cp|postal|zip|code postal/, 'postal'],
  [/siret|siren/, 'siret'],
  [/pays|country/, 'country'],
  [/contact|interlocuteur/, 'contact'],
  [/tag|cat[ée]gorie|statut/, 'tag'],
  [/note|commentaire|remarque/, 'notes'],
];

export function champDepuisEntete(entete: string): string {
  const h = entete.toLowerCase().trim();
  for (const [motif, champ] of MOTIFS_ENTETE) if (motif.test(h)) return champ;
  return h.replace(/[^a-z0-9_]/g, '_');
}

type Classe = 'empty' | 'email' | 'postal' | 'siret' | 'phone' | 'code' | 'text';

function classeCellule(cellule: string | undefined): Classe {
  const c = (cellule ?? '').trim();
  if (c === '') return 'empty';
  if (c.includes('@')) return 'email';
  if (/^\d{5}$/.test(c)) return 'postal';
  if (/^(\d{9}|\d{14})$/.test(c.replace(/\s+/g, ''))) return 'siret';
  if (/^\+?\d[\d\s.()]{6,}$/.test(c)) return 'phone';
  if (/^[A-Za-z]{0,3}\d{2,6}$/.test(c)) return 'code';
  if (/[A-Za-zÀ-ÿ]/.test(c)) return 'text';
  return 'empty';
}

/** Fields of the columns of a table without a header, from the kind of their cells. */
export function devinerColonnes(lignes: readonly (readonly string[])[]): (string | undefined)[] {
  const largeur = lignes.reduce((m, l) => Math.max(m, l.length), 0);
  const classes: Classe[] = [];
  for (let col = 0; col < largeur; col++) {
    const comptes = new Map<Classe, number>();
    for (const ligne of lignes.slice(0, 30)) {
      const k = classeCellule(ligne[col]);
      if (k !== 'empty') comptes.set(k, (comptes.get(k) ?? 0) + 1);
    }
    // a Map keeps the order in which classes were first met, which settles ties
    let meilleure: Classe = 'empty';
    let max = 0;
    for (const [k, n] of comptes) if (n > max) [meilleure, max] = [k, n];
    classes.push(meilleure);
  }
  const champs: (string | undefined)[] = classes.map(() => undefined);
  const uniques: Partial<Record<Classe, string>> = { email: 'email', phone: 'phone', postal: 'postal', siret: 'siret' };
  const pris = new Set<Classe>();
  const textes = ['name', 'address', 'city', 'contact'];
  let texte = 0;
  classes.forEach((k, i) => {
    const unique = uniques[k];
    if (unique) {
      if (!pris.has(k)) champs[i] = unique;
      pris.add(k);
    } else if (k === 'code') champs[i] = 'code';
    else if (k === 'text' && texte < textes.length) champs[i] = textes[texte++];
  });
  if (!champs.includes('name') && largeur > 0) {
    const libre = classes.findIndex((k, i) => champs[i] === undefined && k !== 'code');
    champs[libre >= 0 ? libre : 0] = 'name';
  }
  return champs;
}

const CHAMPS_CONNUS = new Set(['name', 'email', 'phone', 'address', 'city', 'postal', 'siret', 'contact', 'tag', 'notes', 'code', 'country']);

export interface TableImport {
  champs: (string | undefined)[];
  lignes: Record<string, string>[];
}

function separateurDe(texte: string): string {
  if (texte.includes('\t')) return '\t';
  if (texte.includes(';')) return ';';
  return ',';
}

/**
 * A table pasted from a spreadsheet. Each line is split as it came, without
 * trimming it first, so an empty first cell of a tab-separated row keeps its
 * column; quotes are not interpreted.
 */
export function analyserImport(texte: string): TableImport {
  if (texte.trim() === '') return { champs: [], lignes: [] };
  const sep = separateurDe(texte);
  const brutes = texte
    .split('\n')
    .map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l))
    .filter((l) => l.trim() !== '')
    .map((l) => l.split(sep).map((c) => c.trim()));
  if (brutes.length === 0) return { champs: [], lignes: [] };
  const premiere = brutes[0];
  const estEntete =
    premiere.some((c) => MOTS_ENTETE.has(c.toLowerCase())) && !premiere.every((c) => /^[\d\s.,]*$/.test(c));
  const donnees = estEntete ? brutes.slice(1) : brutes;
  const champs: (string | undefined)[] = estEntete ? premiere.map(champDepuisEntete) : devinerColonnes(donnees);
  if (champs.length > 0 && !champs.includes('name')) {
    let i = champs.findIndex((f) => f !== undefined && !CHAMPS_CONNUS.has(f));
    if (i < 0) i = champs.findIndex((f) => f === undefined);
    if (i < 0) i = 0;
    champs[i] = 'name';
  }
  const lignes = donnees.map((cellules) => {
    const objet: Record<string, string> = {};
    champs.forEach((champ, i) => {
      const cellule = cellules[i];
      if (!champ || !cellule) return;
      objet[champ] = objet[champ] !== undefined ? objet[champ] + ' ' + cellule : cellule;
    });
    return objet;
  });
  return { champs, lignes };
}

/** The card each imported line gives, or none for a line without a name. */
export function ficheImportee(ligne: Record<string, string>): Omit<ClientRecord, 'id' | 'profile_id' | 'code' | 'created_at'> | undefined {
  const name = ligne.name || ligne.label || ligne.client || ligne.nom;
  if (!name) return undefined;
  const fiche: Record<string, string> = { name };
  for (const k of ['contact', 'email', 'phone', 'address', 'city', 'postal', 'country', 'siret'] as const) {
    if (ligne[k]) fiche[k] = ligne[k];
  }
  fiche.tag = ligne.tag || 'actif';
  if (ligne.notes) fiche.notes = ligne.notes;
  return fiche as unknown as Omit<ClientRecord, 'id' | 'profile_id' | 'code' | 'created_at'>;
}

// ---------------------------------------------------------------- export

const COLONNES_EXPORT: [string, keyof ClientRecord][] = [
  ['Nom', 'name'], ['Contact', 'contact'], ['Email', 'email'], ['Téléphone', 'phone'], ['Adresse', 'address'],
  ['Ville', 'city'], ['CP', 'postal'], ['Pays', 'country'], ['SIRET', 'siret'], ['Tag', 'tag'],
];

const cellule = (v: unknown) => '"' + String(v ?? '').replace(/"/g, '""') + '"';

/** Every value quoted, "," between cells, a line feed between rows, none at the end. */
export function csvClients(clients: readonly ClientRecord[]): string {
  const lignes = [COLONNES_EXPORT.map(([t]) => cellule(t)).join(',')];
  for (const c of clients) lignes.push(COLONNES_EXPORT.map(([, k]) => cellule(c[k])).join(','));
  return lignes.join('\n');
}

// ---------------------------------------------------------------- linked documents

export const cleNom = (nom: unknown): string => (typeof nom === 'string' ? nom.trim().toLowerCase() : '');

/** Documents naming a card: its name and theirs, trimmed, case ignored; an empty name names none. */
export function documentsDuNom<T extends { client?: unknown }>(documents: readonly T[], nom: unknown): T[] {
  const cle = cleNom(nom);
  if (cle === '') return [];
  return documents.filter((d) => cleNom(d.client) === cle);
}

export function initiales(nom: unknown): string {
  const mots = String(nom ?? '').trim().split(/\s+/).filter(Boolean).slice(0, 2);
  const r = mots.map((m) => m[0]).join('').toUpperCase();
  return r === '' ? '?' : r;
}

export function filtrerClients(clients: readonly ClientRecord[], onglet: 'all' | 'recurring' | 'archived', recherche: string): ClientRecord[] {
  const parOnglet = clients.filter((c) => (onglet === 'recurring' ? c.tag === 'récurrent' : onglet === 'archived' ? c.tag === 'archivé' : true));
  if (recherche.trim() === '') return parOnglet;
  const t = recherche.toLowerCase();
  return parOnglet.filter((c) => {
    const v = champsRecherche(c);
    return contient(v.nom, t) || contient(v.ville, t) || contient(v.email, t);
  });
}

// A record is never changed in place: its searched texts, lowered once, serve every keystroke.
const champsVus = new WeakMap<ClientRecord, { nom: string | null; ville: string | null; email: string | null }>();
// A field that is not a text is never found.
const contient = (v: string | null, t: string) => v !== null && v.includes(t);

function champsRecherche(c: ClientRecord) {
  let v = champsVus.get(c);
  if (!v) {
    const bas = (x: unknown) => (typeof x === 'string' ? x.toLowerCase() : null);
    v = { nom: bas(c.name), ville: bas(c.city), email: bas(c.email) };
    champsVus.set(c, v);
  }
  return v;
}
