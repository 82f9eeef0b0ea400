import { useEffect } from 'react';
import { HashRouter } from 'react-router-dom';
import { IconSprite } from './core/components/Icon';
import { Toaster } from './core/notices/Toaster';
import { RenderErrorBoundary } from './core/errors/RenderErrorBoundary';
import { AppRoutes } from './core/navigation/routes';
import { useActivitiesStore, useAiProvidersStore, useOnboardingStore, useProfilesStore, useThemeStore } from './stores';

function PremierDemarrage() {
  const terminer = useOnboardingStore((s) => s.complete);
  return (
    <div style={{ margin: 'auto', maxWidth: 480, padding: 32, textAlign: 'center' }} data-ecran="premier-demarrage">
      <h1 className="g-h1">Bienvenue dans Calvorin</h1>
      <p className="g-sub" style={{ lineHeight: 1.6 }}>
        L'assistant de première configuration arrive dans une prochaine version. Vous pourrez renseigner votre profil
        dans les paramètres.
      </p>
      <button type="button" className="g-btn g-btn-accent" onClick={terminer}>
        Commencer
      </button>
    </div>
  );
}

/** The root: the first-run tree or the router tree. */
export function App() {
  const premierDemarrage = useOnboardingStore((s) => s.needed);
  const idProfil = useProfilesStore((s) => s.current.id);

  useEffect(() => {
    useThemeStore.getState().init();
    void useAiProvidersStore.getState().refresh();
  }, []);

  useEffect(() => {
    useActivitiesStore.getState().ensureSeedForCurrent();
  }, [idProfil]);

  if (premierDemarrage) {
    return (
      <div className="g-app">
        <IconSprite />
        <PremierDemarrage />
        <Toaster />
      </div>
    );
  }
  return (
    <div className="g-app">
      <IconSprite />
      <HashRouter>
        <RenderErrorBoundary>
          <AppRoutes />
        </RenderErrorBoundary>
      </HashRouter>
      {/* After the screens: a notice stays above a full-window preview of the same stacking order. */}
      <Toaster />
    </div>
  );
}
