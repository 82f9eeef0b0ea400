// Small form pieces shared by the settings sections and the first-run wizard.
import { cloneElement, isValidElement, useId, type CSSProperties, type ReactElement, type ReactNode } from 'react';
import { Icon } from './Icon';

export const NOTE: CSSProperties = { fontSize: 11.5, color: 'var(--g-ink-3)', marginTop: 4, lineHeight: 1.45 };
export const ERREUR: CSSProperties = { fontSize: 11.5, color: 'var(--g-expense)', marginTop: 4 };
export const GRILLE: CSSProperties = { display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(240px, 1fr))', gap: 14 };
export const PLEINE_LARGEUR: CSSProperties = { gridColumn: '1 / -1' };

export interface ChampProps {
  label: ReactNode;
  note?: ReactNode;
  erreur?: string;
  style?: CSSProperties;
  children: ReactNode;
}

/**
 * A label above its control, with an optional note and error below; the label
 * names the control alone, so the note and error stay out of its name.
 */
export function Champ({ label, note, erreur, style, children }: ChampProps) {
  const genere = useId();
  const enfant = isValidElement(children) ? (children as ReactElement<{ id?: string }>) : null;
  const id = enfant?.props.id ?? genere;
  return (
    <div style={{ minWidth: 0, ...style }}>
      <label className="g-field-label" htmlFor={enfant ? id : undefined}>{label}</label>
      {enfant ? cloneElement(enfant, { id }) : children}
      {erreur && <div style={ERREUR}>{erreur}</div>}
      {note && <div style={NOTE}>{note}</div>}
    </div>
  );
}

export interface OptionChoix<T> {
  valeur: T;
  label: string;
}

/** A row of exclusive choices (two-way switches and short lists). */
export function Choix<T extends string | number | boolean | null>({
  label,
  options,
  valeur,
  onChange,
  disabled,
}: {
  label: string;
  options: OptionChoix<T>[];
  valeur: T;
  onChange: (v: T) => void;
  disabled?: boolean;
}) {
  return (
    <div className="g-seg" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <button
          key={String(o.valeur)}
          type="button"
          role="radio"
          aria-checked={o.valeur === valeur}
          className={o.valeur === valeur ? 'active' : undefined}
          disabled={disabled}
          onClick={() => onChange(o.valeur)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

/** A selectable card: outlined in the accent colour with a check mark when chosen. */
export function CarteOption({
  titre,
  detail,
  badge,
  choisie,
  onClick,
}: {
  titre: string;
  detail?: string;
  badge?: string;
  choisie: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={choisie}
      onClick={onClick}
      style={{
        display: 'flex', gap: 10, alignItems: 'flex-start', textAlign: 'left', width: '100%', padding: '12px 14px',
        borderRadius: 'var(--g-radius)', cursor: 'pointer', background: choisie ? 'var(--g-accent-soft)' : 'var(--g-surface)',
        border: '1.5px solid ' + (choisie ? 'var(--g-accent)' : 'var(--g-line)'), color: 'var(--g-ink)',
      }}
    >
      <span style={{ flex: 1, minWidth: 0 }}>
        <span style={{ display: 'block', fontSize: 13.5, fontWeight: 600 }}>{titre}</span>
        {detail && <span style={{ display: 'block', fontSize: 12, color: 'var(--g-ink-3)', marginTop: 3, lineHeight: 1.45 }}>{detail}</span>}
        {badge && (
          <span className="g-badge" style={{ display: 'inline-block', marginTop: 6 }}>
            {badge}
          </span>
        )}
      </span>
      {choisie && (
        <span style={{ color: 'var(--g-accent)' }}>
          <Icon name="check" size={16} />
        </span>
      )}
    </button>
  );
}

/** Reads a chosen file as a data URL. */
export function lireDataUrl(fichier: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const lecteur = new FileReader();
    lecteur.onload = () => resolve(String(lecteur.result));
    lecteur.onerror = () => reject(lecteur.error ?? new Error('Lecture du fichier impossible.'));
    lecteur.readAsDataURL(fichier);
  });
}
