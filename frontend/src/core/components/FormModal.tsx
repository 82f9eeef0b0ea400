// A form in a dialog. Leaving a form with typed values (Escape, backdrop,
// close button) asks first, through the entry dialogs' close guard; "Annuler"
// is an explicit choice and closes at once.
import type { ReactNode } from 'react';
import { Icon } from './Icon';
import { useFermetureProtegee } from './useFermetureProtegee';

export const QUESTION_ABANDON = 'Abandonner la saisie en cours ? Les informations saisies seront perdues.';

export interface FormModalProps {
  title: string;
  subtitle?: ReactNode;
  children: ReactNode;
  dirty: boolean;
  onClose: () => void;
  onSubmit: () => void;
  submitLabel?: string;
  width?: number;
}

export function FormModal({ title, subtitle, children, dirty, onClose, onSubmit, submitLabel = 'Enregistrer', width = 520 }: FormModalProps) {
  const quitter = useFermetureProtegee(onClose, dirty, QUESTION_ABANDON);

  return (
    <div
      onMouseDown={(ev) => ev.target === ev.currentTarget && quitter()}
      style={{ position: 'fixed', inset: 0, zIndex: 110, background: 'rgba(0,0,0,0.55)', display: 'flex', alignItems: 'center', justifyContent: 'center' }}
    >
      <form
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="g-card"
        onSubmit={(ev) => {
          ev.preventDefault();
          onSubmit();
        }}
        style={{ width, maxWidth: '94vw', maxHeight: '92vh', overflowY: 'auto', padding: 0 }}
      >
        <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <h2 className="g-h2">{title}</h2>
            {subtitle !== undefined && subtitle !== null && (
              <div style={{ fontSize: 12, color: 'var(--g-ink-3)', marginTop: 2 }}>{subtitle}</div>
            )}
          </div>
          <button type="button" className="g-iconbtn g-ghost" aria-label="Fermer" onClick={quitter}>
            <Icon name="x" size={14} />
          </button>
        </div>
        <div style={{ padding: 18, display: 'flex', flexDirection: 'column', gap: 12 }}>{children}</div>
        <div style={{ padding: '12px 18px', borderTop: '1px solid var(--g-line)', display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
          <button type="button" className="g-btn g-btn-ghost" onClick={onClose}>
            Annuler
          </button>
          <button type="submit" className="g-btn g-btn-accent">
            {submitLabel}
          </button>
        </div>
      </form>
    </div>
  );
}
