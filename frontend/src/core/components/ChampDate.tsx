// A date field whose impossible day (31/02/2026) is told apart from an empty one.
import type { InputHTMLAttributes } from 'react';
import { DATE_INEXISTANTE } from '../format/validation';

type Proprietes = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'onChange'> & {
  value: string;
  onChange: (valeur: string) => void;
};

export function ChampDate({ value, onChange, onBlur, className = 'g-input', ...reste }: Proprietes) {
  return (
    <input
      {...reste}
      className={className}
      type="date"
      // The marker is never written back: the field keeps what was typed.
      value={value === DATE_INEXISTANTE ? '' : value}
      onChange={(e) => onChange(e.target.value === '' && e.target.validity.badInput ? DATE_INEXISTANTE : e.target.value)}
      onBlur={(e) => {
        // The value of a field being typed in, or emptied, stays empty: no change comes.
        const inexistante = e.target.value === '' && e.target.validity.badInput;
        if (e.target.value === '' && inexistante !== (value === DATE_INEXISTANTE)) onChange(inexistante ? DATE_INEXISTANTE : '');
        onBlur?.(e);
      }}
    />
  );
}
