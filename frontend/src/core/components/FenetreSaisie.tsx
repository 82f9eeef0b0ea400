// The modal frame of the entry dialogs of the expense, revenue and asset screens.
import type { ReactNode } from 'react';
import { Icon } from './Icon';

export function FenetreSaisie({ titre, onClose, children, pied, largeur = 560 }: { titre: string; onClose: () => void; children: ReactNode; pied: ReactNode; largeur?: number }) {
  return (
    <div onMouseDown={(e) => e.target === e.currentTarget && onClose()} style={{ position: 'fixed', inset: 0, zIndex: 110, background: 'rgba(0,0,0,0.55)', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
      <div role="dialog" aria-modal="true" aria-label={titre} className="g-card" style={{ width: largeur, maxWidth: '94vw', maxHeight: '92vh', overflowY: 'auto', padding: 0 }}>
        <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <h2 className="g-h2" style={{ flex: 1 }}>{titre}</h2>
          <button type="button" className="g-iconbtn g-ghost" aria-label="Fermer" onClick={onClose}>
            <Icon name="x" size={14} />
          </button>
        </div>
        <div style={{ padding: 18, display: 'flex', flexDirection: 'column', gap: 12 }}>{children}</div>
        <div style={{ padding: '12px 18px', borderTop: '1px solid var(--g-line)', display: 'flex', justifyContent: 'flex-end', alignItems: 'center', gap: 8 }}>{pied}</div>
      </div>
    </div>
  );
}
