// Fields shared by the document editors: the dates they accept and a text
// area that grows with its text.
import { useLayoutEffect, useRef } from 'react';
import { ANNEE_MAX, ANNEE_MIN } from '../core/format/validation';

export const DATE_MIN = `${ANNEE_MIN}-01-01`;
export const DATE_MAX = `${ANNEE_MAX}-12-31`;

export function TexteExtensible({
  value,
  onChange,
  disabled,
  label,
  placeholder,
}: {
  value: string;
  onChange: (v: string) => void;
  disabled?: boolean;
  label: string;
  placeholder?: string;
}) {
  const champ = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = champ.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = Math.max(40, el.scrollHeight) + 'px';
  }, [value]);
  return (
    <textarea
      ref={champ}
      className="g-textarea"
      aria-label={label}
      placeholder={placeholder}
      value={value}
      disabled={disabled}
      style={{ width: '100%', minHeight: 40, resize: 'none', overflow: 'hidden' }}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
