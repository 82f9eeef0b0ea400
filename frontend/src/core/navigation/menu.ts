// The menu table and the rules that hide some entries for some profiles.
import type { ProfileRecord } from '../profiles/profil';
import { vueProfil } from '../profiles/regleProfil';

export const APP_VERSION = __APP_VERSION__;

export interface EntreeMenu {
  id: string;
  label: string;
  icon: string;
  path: string;
  badge?: string;
}

export interface GroupeMenu {
  label?: string;
  entries: EntreeMenu[];
}

export const NAV_GROUPS: readonly GroupeMenu[] = [
  {
    entries: [
      { id: 'home', label: 'Tableau de bord', icon: 'home', path: '/' },
      { id: 'ai', label: 'Calvorin AI', icon: 'sparkle', path: '/assistant' },
    ],
  },
  {
    label: 'Documents',
    entries: [
      { id: 'premier-contact', label: 'Premier contact', icon: 'spark2', path: '/premier-contact' },
      { id: 'quotes', label: 'Devis', icon: 'file', path: '/devis' },
      { id: 'invoices', label: 'Factures', icon: 'receipt', path: '/factures' },
      { id: 'einvoicing', label: 'Facture électronique', icon: 'globe', path: '/facturation-electronique', badge: '2026' },
      { id: 'clients', label: 'Clients', icon: 'users', path: '/clients' },
      { id: 'documents', label: 'Documents', icon: 'folder', path: '/documents' },
      { id: 'salaries', label: 'Salariés', icon: 'users', path: '/salaries' },
    ],
  },
  {
    label: 'Revenus & fiscalité',
    entries: [
      { id: 'revenue', label: 'Hub revenus', icon: 'trend', path: '/revenus' },
      { id: 'expenses', label: 'Dépenses', icon: 'receipt', path: '/depenses' },
      { id: 'tva', label: 'TVA', icon: 'euro', path: '/tva' },
      { id: 'urssaf', label: 'URSSAF', icon: 'calendar', path: '/urssaf' },
      { id: 'impots', label: 'Impôts annuels', icon: 'euro', path: '/impots' },
      { id: 'bilan', label: 'Bilan', icon: 'trend', path: '/bilan' },
      { id: 'calendar', label: 'Calendrier', icon: 'calendar', path: '/calendrier' },
    ],
  },
  {
    label: 'Outils',
    entries: [
      { id: 'csv', label: 'Lecteur CSV', icon: 'file', path: '/csv' },
      { id: 'help', label: 'Aide & docs', icon: 'help', path: '/aide' },
      { id: 'settings', label: 'Paramètres', icon: 'settings', path: '/parametres' },
    ],
  },
];

/** The menu as this profile sees it. */
export function pagesVisibles(profil: Partial<ProfileRecord>): GroupeMenu[] {
  const a = vueProfil(profil);
  const libelleUrssaf = a.organisme === 'msa' ? 'MSA' : a.organisme === 'urssaf_salarie' ? 'Charges sociales' : 'URSSAF';
  const groupes: GroupeMenu[] = [];
  for (const g of NAV_GROUPS) {
    const entries = g.entries
      .filter((e) => {
        if (e.id === 'tva') return a.collecteTva;
        if (e.id === 'bilan') return a.hasComptaComplete;
        if (e.id === 'salaries') return profil.has_employees === true;
        return true;
      })
      .map((e) => (e.id === 'urssaf' ? { ...e, label: libelleUrssaf } : e));
    if (entries.length > 0) groupes.push(g.label === undefined ? { entries } : { label: g.label, entries });
  }
  return groupes;
}

const LIBELLE_CATEGORIE: Record<string, string> = { bic_vente: 'BIC ventes', bic_services: 'BIC services', bnc: 'BNC', ba: 'BA' };

export function sousTitreProfil(profil: Partial<ProfileRecord>): string {
  const sub = typeof profil.sub === 'string' ? profil.sub : '';
  try {
    const a = vueProfil(profil);
    const categorie = LIBELLE_CATEGORIE[a.categorie] ?? '';
    if (a.regime === 'micro') return a.categorie === 'ba' ? 'Micro-BA (agricole)' : 'Micro-entrepreneur · ' + categorie;
    if (a.forme === 'ei') return 'EI au réel · ' + categorie;
    if (a.forme === 'autre') return sub !== '' ? sub : 'Activité personnalisée';
    return a.forme.toUpperCase() + ' · ' + (a.regime === 'is' ? 'IS' : 'IR');
  } catch {
    return sub;
  }
}

/** Whether a menu entry is the current one. */
export function entreeActive(chemin: string, cible: string): boolean {
  if (cible === '/') return chemin === '/';
  return chemin === cible || chemin.startsWith(cible + '/');
}
