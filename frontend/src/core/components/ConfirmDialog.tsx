import { useEffect, useRef } from 'react';
import { Icon } from './Icon';

export interface ConfirmDialogProps {
  title: string;
  message: React.ReactNode;
  warning?: React.ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  /** A notice with its one button: no cancel button. */
  hideCancel?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** Confirmation before a destructive or irreversible action. */
export function ConfirmDialog({
  title,
  message,
  warning,
  confirmLabel = 'Confirmer',
  cancelLabel = 'Annuler',
  destructive = false,
  hideCancel = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const rappels = useRef({ onConfirm, onCancel });
  rappels.current = { onConfirm, onCancel };
  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        rappels.current.onCancel();
      } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        rappels.current.onConfirm();
      }
    };
    window.addEventListener('keydown', touche);
    return () => window.removeEventListener('keydown', touche);
  }, []);

  return (
    <div
      onClick={onCancel}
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
        style={{ width: 460, maxWidth: '90vw', padding: 0, boxShadow: 'var(--g-shadow-lg)' }}
      >
        <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <h2 className="g-h2" style={{ flex: 1, color: destructive ? 'var(--g-expense)' : 'var(--g-ink)' }}>{title}</h2>
          <button type="button" className="g-iconbtn g-ghost" aria-label="Fermer" onClick={onCancel}>
            <Icon name="x" size={14} />
          </button>
        </div>
        <div style={{ padding: 18, display: 'flex', flexDirection: 'column', gap: 12 }}>
          <div style={{ fontSize: 13.5, color: 'var(--g-ink-2)', lineHeight: 1.55 }}>{message}</div>
          {warning && (
            <div
              style={{
                display: 'flex', gap: 8, padding: '10px 12px', borderRadius: 10, background: 'var(--g-pending-soft)',
                color: 'oklch(0.40 0.10 75)', fontSize: 12.5, lineHeight: 1.5,
              }}
            >
              <Icon name="info" size={14} style={{ marginTop: 2 }} />
              <div>{warning}</div>
            </div>
          )}
        </div>
        <div style={{ padding: '12px 18px', borderTop: '1px solid var(--g-line)', display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
          {!hideCancel && (
            <button type="button" className="g-btn g-btn-ghost" onClick={onCancel}>
              {cancelLabel}
            </button>
          )}
          {destructive ? (
            <button
              type="button"
              className="g-btn"
              onClick={onConfirm}
              style={{ background: 'var(--g-expense)', color: '#fff', borderColor: 'transparent' }}
            >
              <Icon name="trash" size={13} />
              {confirmLabel}
            </button>
          ) : (
            <button type="button" className="g-btn g-btn-accent" onClick={onConfirm}>
              {confirmLabel}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
