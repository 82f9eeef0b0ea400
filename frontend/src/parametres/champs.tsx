// Inputs of the settings that commit or check as they go.
import { useId, useState, type CSSProperties } from 'react';
import { Icon } from '../core/components/Icon';
import { CommitNumberField } from '../core/components/CommitNumberField';
import { LONGUEUR_NOM } from '../core/format/validation';
import { toast } from '../core/notices/toast';
import type { ResultatIdentifiant } from '../core/format/identifiants';
import { ERREUR } from '../core/components/formulaire';

/** A name edited on a private copy, committed trimmed when the field is left. */
export function ProfileNameField({
  value,
  onCommit,
  style,
  label,
}: {
  value: string;
  onCommit: (nom: string) => void;
  style?: CSSProperties;
  label?: string;
}) {
  const [copie, setCopie] = useState<string | null>(null);
  return (
    <input
      className="g-input"
      maxLength={LONGUEUR_NOM}
      aria-label={label}
      style={style}
      value={copie ?? value}
      onFocus={() => setCopie(value)}
      onChange={(e) => setCopie(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.currentTarget.blur();
        if (e.key === 'Escape') {
          const champ = e.currentTarget;
          setCopie(value);
          setTimeout(() => champ.blur(), 0);
        }
      }}
      onBlur={() => {
        const saisie = (copie ?? value).trim();
        setCopie(null);
        if (saisie === '') {
          toast.warn('Le nom ne peut pas être vide : nom précédent rétabli.');
          return;
        }
        if (saisie !== value) onCommit(saisie);
      }}
    />
  );
}

/** A labelled input that shows whether its value passes its check. */
export function ValidatedField({
  label,
  value,
  onChange,
  placeholder,
  mono,
  validator,
  style,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  mono?: boolean;
  validator: (v: string) => ResultatIdentifiant;
  style?: CSSProperties;
}) {
  const id = useId();
  const rempli = value.trim() !== '';
  const r = rempli ? validator(value) : { ok: true };
  return (
    <div style={{ minWidth: 0, ...style }}>
      <label className="g-field-label" htmlFor={id}>{label}</label>
      <span style={{ position: 'relative', display: 'block' }}>
        <input id={id} className={'g-input' + (mono ? ' g-mono' : '')} data-sans-correction="" placeholder={placeholder} value={value} aria-invalid={!r.ok}
          onChange={(e) => onChange(e.target.value)}
          style={{ width: '100%', paddingRight: 30, ...(r.ok ? {} : { borderColor: 'var(--g-expense)' }) }} />
        {rempli && (
          <span style={{ position: 'absolute', right: 9, top: '50%', transform: 'translateY(-50%)', display: 'inline-flex',
            color: r.ok ? 'var(--g-revenue)' : 'var(--g-expense)' }} data-verdict={r.ok ? 'valide' : 'invalide'}>
            <Icon name={r.ok ? 'check' : 'x'} size={14} />
          </span>
        )}
      </span>
      {!r.ok && r.reason && <div style={ERREUR}>{r.reason}</div>}
    </div>
  );
}

/** The settings number input: a checked number committed on leaving. */
export const SettingsNumberField = CommitNumberField;
