import { marquer } from './core/demarrage/marques';
import './core/design/fonts';
import './core/design/styles.css';
import { createRoot } from 'react-dom/client';
import * as stores from './domaine/stores';
import './core/demarrage/marqueStores';
import { ecrireBrut, ecrireJson, ecrituresTerminees, lireBrut, mesurerStockage, prendreMorceauxDesListes } from './core/storage/stockage';
import { Decoupe, lireValeurEnFond } from './core/storage/bureau';
import { installerCaptureGlobale } from './core/journal/journal';
import { fermerOnglet } from './core/stores/useEditorTabsStore';
import { apresPassation, desLeDebutDePassation, planifierPassation } from './core/demarrage/splash';
import { App } from './App';
import { scellerFacturesEmises, useInvoicesStore } from './domaine/ventes/stores';
import { recupererBrouillonDevis } from './devis/brouillonDevis';
import { lireCollectionEnFond, planifierChargementsDifferes } from './core/stores/collection';
import { ASSISTANT_PREMIER_DEMARRAGE, ecranDeLaRoute, prechargerEcrans } from './app/ecrans';
import { definirRegleProfil } from './core/profiles/regleProfil';
import { activityProfile } from './domaine/gestion/statut';
import { definirCarteDuMenu } from './core/navigation/Sidebar';
import { ContributionCard } from './tableau-de-bord/ContributionCard';
import { tenirResumeRecettes } from './domaine/gestion/resumeRecettes';

// The stored theme is in force before the first render: no frame in the
// other palette.
stores.useThemeStore.getState().init();

// The menu reads each profile through the fiscal area's rule.
definirRegleProfil(activityProfile);
definirCarteDuMenu(ContributionCard);

// What automated desktop checks and benchmarks may call of the storage layer.
const stockageOutils = {
  ecrireBrut,
  ecrireJson,
  ecrituresTerminees,
  lireBrut,
  lireValeurEnFond,
  finsParcourues: (texte: string) => new Decoupe(texte).avancer(),
  mesurerStockage,
};

installerCaptureGlobale();

// The first screen's revenue figures come from a stored summary while the
// list is not read; it is written again after the list changes.
tenirResumeRecettes();

// Editors left open at the last exit are not reopened: the menu leads to the lists;
// an unfinished new quote is stored as a draft quote first.
recupererBrouillonDevis();
fermerOnglet('factures');

// The first screen's chunk is fetched before the first render: it arrives
// while the in-page splash still covers the page.
if (stores.useOnboardingStore.getState().needed) void ASSISTANT_PREMIER_DEMARRAGE.precharger().catch(() => undefined);
else void ecranDeLaRoute(location.hash)?.precharger().catch(() => undefined);

const racine = document.getElementById('root');
if (racine) {
  marquer('avant-rendu');
  createRoot(racine).render(<App />);
  const reference = performance.now();
  marquer('rendu');
  requestAnimationFrame(() => marquer('premiere-image'));
  // Benchmarks and automated desktop checks drive the stores from outside.
  if (import.meta.env.MODE === 'bench' || navigator.webdriver === true) {
    (window as unknown as { __calvorinStores: typeof stores }).__calvorinStores = stores;
    (window as unknown as { __calvorinStockage: typeof stockageOutils }).__calvorinStockage = stockageOutils;
  }
  if (import.meta.env.MODE === 'bench') requestAnimationFrame(() => performance.mark('calvorin:premier-rendu'));
  planifierPassation(reference);
  // The lists the home screen's cards, and a first change, need come in the
  // background while the splash fades: read when the interface is uncovered.
  desLeDebutDePassation(() => {
    for (const store of [stores.useInvoicesStore, stores.useQuotesStore, stores.useExpensesStore]) void lireCollectionEnFond(store);
  });
  // Collections the first screen does not show, then the other screens, are
  // read once the interface is on screen: with years of records they would
  // hold back its first frames. A screen visited before reads what it needs.
  apresPassation(() => planifierChargementsDifferes());
  apresPassation(() => prechargerEcrans());
  apresPassation(() => setTimeout(prendreMorceauxDesListes, 500));
  // Issued documents left unsealed (imported, or sealing interrupted) are
  // sealed once the page has settled: reading years of invoices before the
  // hand-over would hold it back; the list comes in the background.
  apresPassation(() => setTimeout(() => void lireCollectionEnFond(useInvoicesStore).then(scellerFacturesEmises), 1000));
  // The daily backup's scheduler (desktop only); its module loads on demand.
  void import('./sauvegarde/automatique').then((m) => m.demarrerSauvegardeAuto()).catch(() => undefined);
}
