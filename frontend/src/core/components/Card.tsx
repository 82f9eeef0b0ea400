import type { CSSProperties, ReactNode } from 'react';

export interface CardProps {
  title?: ReactNode;
  sub?: ReactNode;
  action?: ReactNode;
  children?: ReactNode;
  pad?: boolean;
  style?: CSSProperties;
}

export function Card({ title, sub, action, children, pad = true, style }: CardProps) {
  return (
    <section className="g-card" style={style}>
      {title !== undefined && (
        <header className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <h2 className="g-h2">{title}</h2>
            {sub !== undefined && <div className="g-sub">{sub}</div>}
          </div>
          {action}
        </header>
      )}
      <div className={pad ? 'g-card-pad' : undefined}>{children}</div>
    </section>
  );
}
