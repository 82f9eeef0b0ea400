import type { ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { Icon } from '../components/Icon';
import { useMobileMenuStore } from '../stores/useMobileMenuStore';
import { Sidebar } from './Sidebar';

export interface TopBarProps {
  crumbs?: ReactNode[];
  actions?: ReactNode | null;
  children?: ReactNode;
}

function ActionsParDefaut() {
  const navigate = useNavigate();
  return (
    <>
      <button type="button" className="g-iconbtn g-ghost" title="Ouvrir l'aide" aria-label="Ouvrir l'aide" onClick={() => navigate('/aide')}>
        <Icon name="help" size={16} />
      </button>
      <span style={{ width: 1, height: 20, background: 'var(--g-line)' }} />
      <button type="button" className="g-btn g-btn-primary" onClick={() => navigate('/devis/nouveau')}>
        <Icon name="plus" size={14} />
        Nouveau
      </button>
    </>
  );
}

export function TopBar({ crumbs = ['Calvorin', 'Tableau de bord'], actions, children }: TopBarProps) {
  const basculer = useMobileMenuStore((s) => s.toggleMobileMenu);
  return (
    <header className="g-topbar">
      <button type="button" className="g-iconbtn g-ghost g-burger" title="Menu" aria-label="Menu" onClick={basculer}>
        <Icon name="menu" size={16} />
      </button>
      <nav className="g-crumb" aria-label="Fil d'Ariane">
        {crumbs.map((c, i) => (
          <span key={i} style={{ display: 'inline-flex', alignItems: 'center', gap: 8 }}>
            {i > 0 && <Icon name="chevright" size={12} />}
            {i === crumbs.length - 1 ? <b>{c}</b> : <span>{c}</span>}
          </span>
        ))}
      </nav>
      {children}
      <div className="g-topbar-actions">{actions === undefined ? <ActionsParDefaut /> : actions}</div>
    </header>
  );
}

export interface FrameProps {
  crumbs?: ReactNode[];
  actions?: ReactNode | null;
  topbarChildren?: ReactNode;
  children?: ReactNode;
}

/** The frame every screen draws itself in. */
export function Frame({ crumbs, actions, topbarChildren, children }: FrameProps) {
  return (
    <>
      <Sidebar />
      <div className="g-main">
        <TopBar crumbs={crumbs} actions={actions}>
          {topbarChildren}
        </TopBar>
        <div className="g-body">
          <main className="g-scroll">{children}</main>
        </div>
      </div>
    </>
  );
}
