import { useState, type ChangeEvent, type FocusEvent, type InputHTMLAttributes } from 'react';

export interface NumberInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type'> {
  value: number | undefined | null;
  onChange: (e: ChangeEvent<HTMLInputElement>) => void;
}

/** Numeric field of the editors: a zero gives way to typing. */
export function NumberInput({ value, onChange, onFocus, onBlur, placeholder = '0', ...reste }: NumberInputProps) {
  const [enCours, setEnCours] = useState<string | null>(null);
  const auRepos = value === undefined || value === null || Number.isNaN(value) ? '' : String(value);
  return (
    <input
      {...reste}
      type="number"
      placeholder={placeholder}
      value={enCours ?? auRepos}
      onFocus={(e: FocusEvent<HTMLInputElement>) => {
        setEnCours(value === 0 ? '' : auRepos);
        const champ = e.currentTarget;
        requestAnimationFrame(() => {
          if (document.activeElement === champ) champ.select();
        });
        onFocus?.(e);
      }}
      onChange={(e) => {
        setEnCours(e.target.value);
        onChange(e);
      }}
      onBlur={(e) => {
        setEnCours(null);
        onBlur?.(e);
      }}
    />
  );
}
