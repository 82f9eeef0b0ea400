import type { CSSProperties, ReactNode } from 'react';

export interface CardProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  action?: ReactNode;
  children?: ReactNode;
  style?: CSSProperties;
  padded?: boolean;
}

/** The frame of each block of a page. */
export function Card({ title, subtitle, action, children, style, padded = true }: CardProps) {
  const aTete = (title !== undefined && title !== null) || (action !== undefined && action !== null);
  return (
    <section className="g-card" style={style}>
      {aTete && (
        <header className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            {title !== undefined && title !== null && <h2 className="g-h2">{title}</h2>}
            {subtitle !== undefined && subtitle !== null && (
              <div style={{ fontSize: 12, color: 'var(--g-ink-3)', marginTop: 2 }}>{subtitle}</div>
            )}
          </div>
          {action}
        </header>
      )}
      <div style={padded ? { padding: 16 } : undefined}>{children}</div>
    </section>
  );
}
