import { HashRouter, Route, Routes } from 'react-router-dom';
import { Toaster } from './core/notices/Toaster';
import { RenderErrorBoundary } from './core/errors/RenderErrorBoundary';
import { DiagnosticSection } from './core/journal/DiagnosticSection';
import { useProfilesStore } from './core/profiles/useProfilesStore';

// Provisional frame until the navigation shell lands.
function Cadre({ titre, children }: { titre: string; children: React.ReactNode }) {
  const profil = useProfilesStore((s) => s.current);
  return (
    <div className="g-main">
      <div className="g-topbar">
        <div className="g-crumb">
          <span>{profil.name}</span>
          <span>/</span>
          <b>{titre}</b>
        </div>
      </div>
      <div className="g-body">
        <div className="g-scroll">{children}</div>
      </div>
    </div>
  );
}

function Accueil() {
  const profil = useProfilesStore((s) => s.current);
  return (
    <Cadre titre="Tableau de bord">
      <div className="g-page-head">
        <div className="g-page-head-meta">
          <h1 className="g-h1">{profil.name}</h1>
          <div className="g-sub">{profil.sub}</div>
        </div>
      </div>
    </Cadre>
  );
}

function Diagnostic() {
  return (
    <Cadre titre="Version & diagnostic">
      <DiagnosticSection />
    </Cadre>
  );
}

export function App() {
  return (
    <div className="g-app">
      <HashRouter>
        <RenderErrorBoundary>
          <Routes>
            <Route path="/" element={<Accueil />} />
            <Route path="/parametres/diagnostic" element={<Diagnostic />} />
            <Route path="*" element={<Accueil />} />
          </Routes>
        </RenderErrorBoundary>
      </HashRouter>
      <Toaster />
    </div>
  );
}
