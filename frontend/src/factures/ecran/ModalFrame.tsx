import { useEffect, useRef, type ReactNode } from 'react';
import { Icon } from '../../core/components/Icon';

export interface ModalFrameProps {
  title: string;
  subtitle?: ReactNode;
  width?: number;
  close: () => void;
  children?: ReactNode;
  footer?: ReactNode;
}

/** The frame of the list's dialogs: a click outside or Escape closes. */
export function ModalFrame({ title, subtitle, width = 540, close, children, footer }: ModalFrameProps) {
  const fermer = useRef(close);
  fermer.current = close;
  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if (e.key === 'Escape') fermer.current();
    };
    window.addEventListener('keydown', touche);
    return () => window.removeEventListener('keydown', touche);
  }, []);
  return (
    <div
      onClick={close}
      style={{
        position: 'fixed', inset: 0, zIndex: 100, background: 'rgba(0,0,0,0.5)',
        display: 'flex', alignItems: 'center', justifyContent: 'center',
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="g-card"
        onClick={(e) => e.stopPropagation()}
        style={{ width, maxWidth: '96vw', maxHeight: '92vh', display: 'flex', flexDirection: 'column', padding: 0, boxShadow: 'var(--g-shadow-lg)' }}
      >
        <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <h2 className="g-h2">{title}</h2>
            {subtitle && <div style={{ fontSize: 12, color: 'var(--g-ink-3)', marginTop: 2 }} data-sous-titre="">{subtitle}</div>}
          </div>
          <button type="button" className="g-iconbtn g-ghost" aria-label="Fermer" onClick={close}>
            <Icon name="x" size={14} />
          </button>
        </div>
        <div style={{ padding: 18, overflowY: 'auto', display: 'flex', flexDirection: 'column', gap: 12, fontSize: 13 }}>{children}</div>
        {footer && (
          <div style={{ padding: '12px 18px', borderTop: '1px solid var(--g-line)', display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
            {footer}
          </div>
        )}
      </div>
    </div>
  );
}
