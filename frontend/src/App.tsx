import { Suspense, useEffect, useState } from 'react';
import { HashRouter } from 'react-router-dom';
import { IconSprite } from './core/components/Icon';
import { Toaster } from './core/notices/Toaster';
import { FreeSpaceBanner } from './core/notices/FreeSpaceBanner';
import { UpdateBanner } from './core/updates/UpdateBanner';
import { RenderErrorBoundary } from './core/errors/RenderErrorBoundary';
import { downloadBackup } from './sauvegarde/downloadBackup';
import { AppRoutes } from './app/routes';
import { CommandPalette } from './app/CommandPalette';
import { BoutonCorriger } from './orthographe/BoutonCorriger';
import { ASSISTANT_PREMIER_DEMARRAGE } from './app/ecrans';
import { useActivitiesStore, useAiProvidersStore, useOnboardingStore, useProfilesStore, useThemeStore } from './domaine/stores';
import { demarrerSuiviPlateforme } from './plateforme/suivi';
import { desQueInterfaceAffichee } from './core/demarrage/splash';
import { restaurationInterrompue } from './sauvegarde/interrompue';
import { toast } from './core/notices/toast';
import { premieresFaces, premieresFacesChargees } from './core/design/fonts';

// The first tree is drawn once its faces are loaded (at most a moment, under
// the splash): laid out in stand-in faces first, then again, the first screen
// took the engine hundreds of milliseconds more.
function usePremieresFaces(): boolean {
  const [pretes, setPretes] = useState(premieresFacesChargees);
  useEffect(() => {
    if (pretes) return;
    let vivant = true;
    void premieresFaces.then(() => vivant && setPretes(true));
    return () => {
      vivant = false;
    };
  }, [pretes]);
  return pretes;
}

const { Composant: OnboardingWizard } = ASSISTANT_PREMIER_DEMARRAGE;

/** The root: the first-run tree or the router tree. */
export function App() {
  const premierDemarrage = useOnboardingStore((s) => s.needed);
  const idProfil = useProfilesStore((s) => s.current.id);
  const facesPretes = usePremieresFaces();

  useEffect(() => {
    useThemeStore.getState().init();
    void useAiProvidersStore.getState().refresh();
    // It reads every invoice: with years of them, not before the interface is shown.
    desQueInterfaceAffichee(demarrerSuiviPlateforme);
    const interrompue = restaurationInterrompue();
    if (interrompue) toast.error(interrompue, Infinity);
  }, []);

  useEffect(() => {
    useActivitiesStore.getState().ensureSeedForCurrent();
  }, [idProfil]);

  if (!facesPretes) return <div className="g-app" />;

  if (premierDemarrage) {
    return (
      <div className="g-app">
        <IconSprite />
        <Suspense
          fallback={
            <div className="g-sub" role="status">
              Chargement…
            </div>
          }
        >
          <OnboardingWizard />
        </Suspense>
        <Toaster />
        <FreeSpaceBanner />
      </div>
    );
  }
  return (
    <div className="g-app">
      <IconSprite />
      <HashRouter>
        <RenderErrorBoundary exporterSauvegarde={downloadBackup}>
          <AppRoutes />
          <BoutonCorriger />
        </RenderErrorBoundary>
        <CommandPalette />
      </HashRouter>
      {/* After the screens: a notice stays above a full-window preview of the same stacking order. */}
      <Toaster />
      <FreeSpaceBanner />
      <UpdateBanner />
    </div>
  );
}
