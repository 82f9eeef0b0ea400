// Asked when an editor with unsaved changes is closed.
import { useEffect, useRef, type ReactNode } from 'react';
import { Icon } from '../core/components/Icon';

export interface LeaveDocumentDialogProps {
  title?: string;
  message: ReactNode;
  saveLabel: string;
  onSave: () => void;
  onLeave: () => void;
  onStay: () => void;
}

export function LeaveDocumentDialog({ title = 'Quitter ce document ?', message, saveLabel, onSave, onLeave, onStay }: LeaveDocumentDialogProps) {
  const rester = useRef(onStay);
  rester.current = onStay;
  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        rester.current();
      }
    };
    window.addEventListener('keydown', touche);
    return () => window.removeEventListener('keydown', touche);
  }, []);
  return (
    <div
      onClick={() => rester.current()}
      style={{
        position: 'fixed', inset: 0, zIndex: 110, background: 'rgba(0,0,0,0.55)', backdropFilter: 'blur(4px)',
        display: 'flex', alignItems: 'center', justifyContent: 'center',
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="g-card"
        onClick={(e) => e.stopPropagation()}
        style={{ width: 480, maxWidth: '90vw', padding: 0, boxShadow: 'var(--g-shadow-lg)' }}
      >
        <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <div className="g-h2" style={{ flex: 1 }}>{title}</div>
          <button type="button" className="g-iconbtn g-ghost" title="Rester sur le document" aria-label="Rester sur le document" onClick={() => rester.current()}>
            <Icon name="x" size={14} />
          </button>
        </div>
        <div style={{ padding: 18, fontSize: 13.5, color: 'var(--g-ink-2)', lineHeight: 1.55 }}>{message}</div>
        <div style={{ padding: '12px 18px', borderTop: '1px solid var(--g-line)', display: 'flex', justifyContent: 'flex-end', gap: 8, flexWrap: 'wrap' }}>
          <button type="button" className="g-btn g-btn-ghost" onClick={() => rester.current()}>Rester</button>
          <button type="button" className="g-btn" onClick={onLeave}>Quitter sans enregistrer</button>
          <button type="button" className="g-btn g-btn-accent" onClick={onSave}>{saveLabel}</button>
        </div>
      </div>
    </div>
  );
}
