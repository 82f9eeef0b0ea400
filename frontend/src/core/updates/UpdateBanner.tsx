import { useEffect } from 'react';
import { Icon } from '../components/Icon';
import { estOccupe, useUpdaterStore } from '../stores/useUpdaterStore';
import { installerMiseAJour, MESSAGE_PAQUET_SYSTEME, planifierVerifications, repousserMiseAJour, versionInstallee } from './miseAJour';
import { ReleaseNotes } from './ReleaseNotes';
import { UpdateProgress } from './UpdateProgress';

const ETATS_VISIBLES = new Set(['disponible', 'telechargement', 'installation', 'erreur']);

/** The floating offer of a new version; it also runs the automatic checks. */
export function UpdateBanner() {
  // Field by field: a progress event redraws the progress bar only.
  const etat = useUpdaterStore((s) => s.etat);
  const version = useUpdaterStore((s) => s.version);
  const notes = useUpdaterStore((s) => s.notes);
  const erreur = useUpdaterStore((s) => s.erreur);
  const repoussee = useUpdaterStore((s) => s.repoussee);
  const versionCourante = useUpdaterStore((s) => s.versionCourante);
  const parLeSysteme = useUpdaterStore((s) => s.parLeSysteme);

  useEffect(() => planifierVerifications(), []);

  if (version === null || repoussee === version || !ETATS_VISIBLES.has(etat)) return null;
  const occupe = estOccupe(etat);
  return (
    <div
      className="g-card"
      role="status"
      style={{
        position: 'fixed',
        bottom: 20,
        left: 252,
        width: 380,
        maxWidth: 'calc(100vw - 40px)',
        zIndex: 110,
        padding: 0,
        boxShadow: 'var(--g-shadow-lg)',
        animation: 'g-toast-in .2s ease',
      }}
    >
      <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)', gap: 8 }}>
        <Icon name="download" size={14} style={{ color: 'var(--g-accent)' }} />
        <div className="g-h2" style={{ fontSize: 14, flex: 1, minWidth: 0 }}>
          Calvorin {version} est disponible
        </div>
        {!occupe && (
          <button type="button" className="g-iconbtn g-ghost" title="Plus tard" aria-label="Plus tard" onClick={repousserMiseAJour}>
            <Icon name="x" size={12} />
          </button>
        )}
      </div>
      <div style={{ padding: 14, display: 'flex', flexDirection: 'column', gap: 10 }}>
        <div style={{ fontSize: 12.5, color: 'var(--g-ink-3)' }}>
          Vous utilisez la version {versionInstallee(versionCourante)}.{' '}
          {parLeSysteme
            ? MESSAGE_PAQUET_SYSTEME
            : "Vos données et vos brouillons sont conservés : Calvorin se ferme, s'installe et se relance tout seul."}
        </div>
        {notes !== null && <ReleaseNotes notes={notes} />}
        {occupe && <UpdateProgress />}
        {etat === 'erreur' && <div style={{ fontSize: 12.5, color: 'var(--g-expense)' }}>{erreur}</div>}
        {!occupe && (
          <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
            <button type="button" className="g-btn g-btn-sm g-btn-ghost" onClick={repousserMiseAJour}>
              Plus tard
            </button>
            {!parLeSysteme && (
              <button type="button" className="g-btn g-btn-sm g-btn-accent" onClick={() => void installerMiseAJour()}>
                <Icon name="download" size={12} /> {etat === 'erreur' ? 'Réessayer' : 'Installer et redémarrer'}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
