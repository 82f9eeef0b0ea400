// What the command palette lists for a query: pages of the menu, then the
// current profile's clients, quotes and invoices, then three shortcuts.
import type { ProfileRecord } from '../profiles/profil';
import { pagesVisibles } from '../navigation/menu';

/** Extra words of some pages, without accents and in lower case. */
export const PAGE_KEYWORDS: Readonly<Record<string, readonly string[]>> = {
  '/premier-contact': ['proposition', 'pitch'],
  '/facturation-electronique': ['factur-x', 'facturx', 'pdp', 'plateforme agreee', 'e-invoicing'],
  '/assistant': ['ia', 'assistant', 'chat'],
  '/depenses': ['achats', 'frais', 'charges'],
  '/documents': ['coffre', 'fichiers', 'justificatifs'],
  '/csv': ['releve', 'banque', 'tableur'],
  '/impots': ['2042', 'ir', 'declaration de revenus'],
  '/urssaf': ['cotisations', 'msa', 'charges sociales'],
};

export type GroupePalette = 'Navigation' | 'Clients' | 'Devis' | 'Factures' | 'Actions';

export interface ResultatPalette {
  id: string;
  label: string;
  hint?: string;
  icon: string;
  group: GroupePalette;
  /** Where the result leads, and the navigation state it carries. */
  action: { path: string; state?: { recherche: string } };
}

export const LIMITE_RESULTATS = 60;

const MARQUES = /[\u0300-\u036f]/g;

export function normaliserRecherche(texte: string): string {
  return texte.toLowerCase().normalize('NFD').replace(MARQUES, '');
}

/** The query is taken normalised already. */
function contient(requete: string, champs: readonly unknown[]): boolean {
  if (requete === '') return true;
  for (const c of champs) {
    if (typeof c === 'string' && c !== '' && normaliserRecherche(c).includes(requete)) return true;
  }
  return false;
}

// Records are replaced, never changed in place, when edited: their normalised
// fields can be kept for as long as the record lives.
const champsNormalises = new WeakMap<object, string[]>();

function correspondEnregistrement(requete: string, enregistrement: object, champs: (e: never) => readonly unknown[]): boolean {
  if (requete === '') return true;
  let normalises = champsNormalises.get(enregistrement);
  if (!normalises) {
    normalises = (champs as (e: object) => readonly unknown[])(enregistrement)
      .filter((c): c is string => typeof c === 'string' && c !== '')
      .map(normaliserRecherche);
    champsNormalises.set(enregistrement, normalises);
  }
  for (const c of normalises) if (c.includes(requete)) return true;
  return false;
}

const CHAMPS_CLIENT = (c: ClientLu) => [c.name, c.contact, c.email, c.city];
const CHAMPS_DOCUMENT = (d: DocumentLu) => [d.number, d.client, d.subject];

export function correspondRecherche(requete: string, champs: readonly unknown[]): boolean {
  return contient(normaliserRecherche(requete), champs);
}

interface ClientLu {
  id: string;
  profile_id?: string;
  name?: string;
  contact?: string;
  email?: string;
  city?: string;
}

interface DocumentLu {
  id: string;
  profile_id?: string;
  number?: string;
  client?: string;
  subject?: string;
}

export interface SourcesPalette {
  profil: Partial<ProfileRecord> & { id: string };
  clients: readonly ClientLu[];
  devis: readonly DocumentLu[];
  factures: readonly DocumentLu[];
}

const texte = (v: unknown) => (typeof v === 'string' ? v : '');

const ACTIONS: readonly { id: string; label: string; icon: string; path: string }[] = [
  { id: 'action:new-quote', label: 'Nouveau devis', icon: 'plus', path: '/devis/nouveau' },
  { id: 'action:new-invoice', label: 'Nouvelle facture', icon: 'receipt', path: '/factures/nouvelle' },
  { id: 'action:premier-contact', label: 'Nouveau premier contact', icon: 'spark2', path: '/premier-contact' },
];

// The row of a record is kept with it, so that unchanged rows stay the same objects.
const lignesEnregistrees = new WeakMap<object, ResultatPalette>();

function ligneDe<T extends object>(enregistrement: T, construire: (e: T) => ResultatPalette): ResultatPalette {
  let l = lignesEnregistrees.get(enregistrement);
  if (!l) lignesEnregistrees.set(enregistrement, (l = construire(enregistrement)));
  return l;
}

/** The first 60 results, in group order. */
export function resultatsPalette(requeteBrute: string, sources: SourcesPalette): ResultatPalette[] {
  const q = normaliserRecherche(requeteBrute);
  const liste: ResultatPalette[] = [];
  const plein = () => liste.length >= LIMITE_RESULTATS;
  const idProfil = sources.profil.id;

  for (const g of pagesVisibles(sources.profil)) {
    for (const e of g.entries) {
      if (plein()) return liste;
      if (contient(q, [e.label, e.path, ...(PAGE_KEYWORDS[e.path] ?? [])]))
        liste.push(ligneDe(e, () => ({ id: 'route:' + e.path, label: e.label, icon: e.icon, group: 'Navigation', action: { path: e.path } })));
    }
  }
  for (const c of sources.clients) {
    if (plein()) return liste;
    if (c.profile_id !== idProfil || !correspondEnregistrement(q, c, CHAMPS_CLIENT)) continue;
    liste.push(
      ligneDe(c, () => {
        const hint = [texte(c.contact), texte(c.city)].filter((x) => x !== '').join(' · ');
        return {
          id: 'client:' + c.id,
          label: texte(c.name),
          ...(hint !== '' ? { hint } : {}),
          icon: 'users',
          group: 'Clients',
          action: { path: '/clients', state: { recherche: texte(c.name) } },
        };
      }),
    );
  }
  const documents = (docs: readonly DocumentLu[], genre: 'quote' | 'invoice') => {
    for (const d of docs) {
      if (plein()) return;
      if (d.profile_id !== idProfil || !correspondEnregistrement(q, d, CHAMPS_DOCUMENT)) continue;
      liste.push(
        ligneDe(d, () => {
          const sujet = texte(d.subject);
          return {
            id: genre + ':' + d.id,
            label: texte(d.number) + ' — ' + texte(d.client),
            ...(sujet !== '' ? { hint: sujet } : {}),
            icon: genre === 'quote' ? 'file' : 'receipt',
            group: genre === 'quote' ? 'Devis' : 'Factures',
            action: { path: (genre === 'quote' ? '/devis/edition/' : '/factures/edition/') + d.id },
          };
        }),
      );
    }
  };
  documents(sources.devis, 'quote');
  documents(sources.factures, 'invoice');
  for (const a of ACTIONS) {
    if (plein()) return liste;
    if (contient(q, [a.label])) liste.push(ligneDe(a, () => ({ id: a.id, label: a.label, icon: a.icon, group: 'Actions', action: { path: a.path } })));
  }
  return liste;
}

/** The rows under their group, groups in the order of their first row; `index` counts rows across groups. */
export function groupesPalette(liste: readonly ResultatPalette[]): { group: GroupePalette; rows: { item: ResultatPalette; index: number }[] }[] {
  const groupes: { group: GroupePalette; rows: { item: ResultatPalette; index: number }[] }[] = [];
  const parNom = new Map<GroupePalette, (typeof groupes)[number]>();
  liste.forEach((item, i) => {
    let g = parNom.get(item.group);
    if (!g) {
      g = { group: item.group, rows: [] };
      parNom.set(item.group, g);
      groupes.push(g);
    }
    g.rows.push({ item, index: i });
  });
  // Grouping keeps list order within a group; rows are renumbered top to bottom.
  let n = 0;
  for (const g of groupes) for (const r of g.rows) r.index = n++;
  return groupes;
}

/** A selection the list still holds: past its end it moves to the last row (0 for none). */
export function selectionValide(selection: number, longueur: number): number {
  if (longueur <= selection) return Math.max(0, longueur - 1);
  return selection;
}

export function selectionDeplacee(selection: number, longueur: number, sens: 1 | -1): number {
  if (longueur === 0) return 0;
  return Math.min(longueur - 1, Math.max(0, selection + sens));
}
