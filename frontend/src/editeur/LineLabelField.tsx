// A line label that grows with its text, with the catalogue's articles to pick from.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { ArticleRecord } from '../domaine/ventes/records';
import { formatNombre } from '../core/format/format';

export interface LineLabelFieldProps {
  value: string;
  articles: readonly ArticleRecord[];
  onChangeLabel: (label: string) => void;
  onPick: (article: ArticleRecord) => void;
  placeholder?: string;
  disabled?: boolean;
}

/** "120 €", or "au cas par cas" for a price of 0, then " / unit" and " · ref". */
export function descriptionArticle(a: ArticleRecord): string {
  const prix = Number(a.unit_price) > 0 ? formatNombre(Number(a.unit_price)) + ' €' : 'au cas par cas';
  const unite = typeof a.unit === 'string' && a.unit.trim() !== '' ? ' / ' + a.unit.trim() : '';
  const ref = typeof a.ref === 'string' && a.ref !== '' ? ' · ' + a.ref : '';
  return prix + unite + ref;
}

export function articlesPour(articles: readonly ArticleRecord[], saisie: string): ArticleRecord[] {
  const t = saisie.trim().toLowerCase();
  return t === '' ? [...articles] : articles.filter((a) => String(a.label ?? '').toLowerCase().includes(t));
}

export function LineLabelField({
  value,
  articles,
  onChangeLabel,
  onPick,
  placeholder = 'Prestation (clique pour choisir du catalogue)',
  disabled,
}: LineLabelFieldProps) {
  const [ouvert, setOuvert] = useState(false);
  const zone = useRef<HTMLDivElement>(null);
  const champ = useRef<HTMLTextAreaElement>(null);

  useLayoutEffect(() => {
    const el = champ.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = el.scrollHeight + 'px';
  }, [value]);

  useEffect(() => {
    if (!ouvert) return;
    const clic = (e: MouseEvent) => {
      if (zone.current && !zone.current.contains(e.target as Node)) setOuvert(false);
    };
    document.addEventListener('mousedown', clic);
    return () => document.removeEventListener('mousedown', clic);
  }, [ouvert]);

  const proposes = ouvert ? articlesPour(articles, value) : [];
  return (
    <div ref={zone} style={{ position: 'relative', flex: 1, minWidth: 0 }}>
      <textarea
        ref={champ}
        rows={1}
        className="g-input"
        aria-label="Libellé de la ligne"
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        style={{ width: '100%', resize: 'none', overflow: 'hidden' }}
        onFocus={() => setOuvert(true)}
        onChange={(e) => {
          onChangeLabel(e.target.value);
          setOuvert(true);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') setOuvert(false);
        }}
      />
      {proposes.length > 0 && (
        <div
          role="listbox"
          className="g-card"
          style={{ position: 'absolute', top: '100%', left: 0, right: 0, zIndex: 20, maxHeight: 260, overflowY: 'auto', padding: 4 }}
        >
          {proposes.map((a) => (
            <button
              key={a.id}
              type="button"
              role="option"
              aria-selected={false}
              className="g-btn g-btn-ghost"
              style={{ display: 'flex', width: '100%', justifyContent: 'space-between', gap: 8, textAlign: 'left' }}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                onPick(a);
                setOuvert(false);
              }}
            >
              <span>{a.label}</span>
              <span style={{ color: 'var(--g-ink-3)', fontSize: 12 }}>{descriptionArticle(a)}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
