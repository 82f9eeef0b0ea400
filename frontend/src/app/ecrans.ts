// Screens loaded on demand: the first paint carries only the frame and the
// dashboard; each other screen (and the libraries only it uses) comes in its
// own chunk, fetched for the start's deep link at once, for the screens of
// daily use while the page is idle after the first frame, for the others at
// their first visit.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

export interface EcranDiffere {
  Composant: LazyExoticComponent<ComponentType>;
  /** Starts the chunk's load once; a failed load may be tried again. */
  precharger: () => Promise<ComponentType>;
}

export function ecranDiffere(charger: () => Promise<ComponentType>): EcranDiffere {
  let enCours: Promise<ComponentType> | undefined;
  const precharger = () =>
    (enCours ??= charger().catch((e: unknown) => {
      enCours = undefined;
      throw e;
    }));
  return { Composant: lazy(() => precharger().then((c) => ({ default: c }))), precharger };
}

export const ECRANS = {
  devis: ecranDiffere(() => import('../devis/QuotesScreen').then((m) => m.QuotesScreen)),
  editeurDevis: ecranDiffere(() => import('../devis/QuoteEditor').then((m) => m.QuoteEditor)),
  factures: ecranDiffere(() => import('../factures/ecran/InvoicesScreen').then((m) => m.InvoicesScreen)),
  editeurFacture: ecranDiffere(() => import('../factures/ecran/InvoiceEditor').then((m) => m.InvoiceEditor)),
  clients: ecranDiffere(() => import('../clients/ClientsScreen').then((m) => m.ClientsScreen)),
  documents: ecranDiffere(() => import('../archive/ArchiveScreen').then((m) => m.DocumentsScreen)),
  parametres: ecranDiffere(() => import('../parametres/SettingsScreen').then((m) => m.SettingsScreen)),
  depenses: ecranDiffere(() => import('../depenses/ExpensesScreen').then((m) => m.ExpensesScreen)),
  revenus: ecranDiffere(() => import('../revenus/RevenueHubScreen').then((m) => m.RevenueHubScreen)),
  bilan: ecranDiffere(() => import('../bilan/BilanScreen').then((m) => m.BilanScreen)),
  salaries: ecranDiffere(() => import('../salaries/EmployeesScreen').then((m) => m.EmployeesScreen)),
  calendrier: ecranDiffere(() => import('../calendrier/CalendarScreen').then((m) => m.CalendarScreen)),
  tva: ecranDiffere(() => import('../tva/TvaScreen').then((m) => m.TvaScreen)),
  csv: ecranDiffere(() => import('../outils/csv/CsvReader').then((m) => m.CsvReader)),
  aide: ecranDiffere(() => import('../aide/HelpCenter').then((m) => m.HelpCenter)),
  facturationElectronique: ecranDiffere(() => import('../facturation-electronique/ecran/EInvoicingScreen').then((m) => m.EInvoicingScreen)),
  urssaf: ecranDiffere(() => import('../urssaf/UrssafScreen').then((m) => m.UrssafScreen)),
  impots: ecranDiffere(() => import('../impots/ImpotsScreen').then((m) => m.ImpotsScreen)),
  premierContact: ecranDiffere(() => import('../premier-contact/PremierContactScreen').then((m) => m.PremierContactScreen)),
  assistant: ecranDiffere(() => import('../assistant/AssistantScreen').then((m) => m.AssistantScreen)),
} satisfies Record<string, EcranDiffere>;

export const ASSISTANT_PREMIER_DEMARRAGE = ecranDiffere(() =>
  import('../premier-demarrage/OnboardingWizard').then((m) => m.OnboardingWizard),
);

// The screens of daily use, most likely next first: fetched while the page is
// idle. The others (settings, assistant, help, declarations...) are fetched
// at their first visit only: their code is not held by a session that never opens them.
const ORDRE_PRECHARGEMENT: (keyof typeof ECRANS)[] = [
  'factures',
  'devis',
  'clients',
  'editeurFacture',
  'editeurDevis',
  'revenus',
  'depenses',
  'tva',
];

/** The screen a hash route draws, when it is one loaded on demand. */
export function ecranDeLaRoute(hash: string): EcranDiffere | undefined {
  const chemin = hash.replace(/^#/, '').split('?')[0].replace(/\/+$/, '') || '/';
  const [, premier, second] = chemin.split('/');
  switch (premier) {
    case 'devis':
      return second === 'nouveau' || second === 'edition' ? ECRANS.editeurDevis : ECRANS.devis;
    case 'factures':
      return second === 'nouvelle' || second === 'edition' ? ECRANS.editeurFacture : ECRANS.factures;
    case 'clients':
      return ECRANS.clients;
    case 'documents':
      return ECRANS.documents;
    case 'parametres':
      return ECRANS.parametres;
    case 'depenses':
      return ECRANS.depenses;
    case 'revenus':
      return ECRANS.revenus;
    case 'bilan':
      return ECRANS.bilan;
    case 'salaries':
      return ECRANS.salaries;
    case 'calendrier':
      return ECRANS.calendrier;
    case 'tva':
      return ECRANS.tva;
    case 'csv':
      return ECRANS.csv;
    case 'aide':
      return ECRANS.aide;
    case 'facturation-electronique':
      return ECRANS.facturationElectronique;
    case 'urssaf':
      return ECRANS.urssaf;
    case 'impots':
      return ECRANS.impots;
    case 'premier-contact':
      return ECRANS.premierContact;
    case 'assistant':
      return ECRANS.assistant;
    default:
      return undefined;
  }
}

/**
 * Loads the daily screens' chunks one after another, each when the page is
 * idle, so that a first visit to one finds it ready; a failed load is left for
 * the screen's own visit to retry and report.
 */
export function prechargerEcrans(attendre: (suite: () => void) => void = attendreRepos): void {
  const file = ORDRE_PRECHARGEMENT.map((nom) => ECRANS[nom]);
  const suivant = () => {
    const ecran = file.shift();
    if (!ecran) return;
    void ecran.precharger().then(
      () => attendre(suivant),
      () => attendre(suivant),
    );
  };
  attendre(suivant);
}

function attendreRepos(suite: () => void): void {
  const w = globalThis as { requestIdleCallback?: (f: () => void, o?: { timeout: number }) => number };
  if (typeof w.requestIdleCallback === 'function') w.requestIdleCallback(suite, { timeout: 1000 });
  else setTimeout(suite, 50);
}
