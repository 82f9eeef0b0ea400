import './core/design/fonts';
import './core/design/styles.css';
import { createRoot } from 'react-dom/client';
import { installerCaptureGlobale } from './core/journal/journal';
import { useProfilesStore } from './core/profiles/useProfilesStore';
import { invokeShell, isDesktopShell } from './lib/api/native';
import { App } from './App';

// The profile store loads first: the other stores read the current profile.
useProfilesStore.getState();

installerCaptureGlobale();

const racine = document.getElementById('root');
if (racine) {
  const debut = performance.now();
  createRoot(racine).render(<App />);
  // The splash closes no earlier than 500 ms after the first render.
  requestAnimationFrame(() => {
    const reste = Math.max(0, 500 - (performance.now() - debut));
    setTimeout(() => {
      if (isDesktopShell()) invokeShell('close_splash').catch(() => {});
    }, reste);
  });
}
