import { useEffect, useLayoutEffect, useRef, useState, type ComponentType } from 'react';
import { Link, useLocation, useNavigate } from 'react-router-dom';
import { Icon } from '../components/Icon';
import { DownloadsPanel } from '../telechargements/DownloadsPanel';
import { useProfilesStore } from '../profiles/useProfilesStore';
import { useEditorTabsStore } from '../stores/useEditorTabsStore';
import { useMobileMenuStore } from '../stores/useMobileMenuStore';
import { APP_VERSION, entreeActive, pagesVisibles, sousTitreProfil } from './menu';

// The contribution card belongs to the home screen's area; the app hands it
// over at start, so that the core imports no feature.
let CarteDuMenu: ComponentType | null = null;

export function definirCarteDuMenu(carte: ComponentType): void {
  CarteDuMenu = carte;
}

// Every screen draws its own frame: the list's scroll offset outlives each sidebar.
let defilementMenu = 0;

function Avatar({ initiales, petit }: { initiales: string; petit?: boolean }) {
  return (
    <span className="g-avatar" style={petit ? { width: 24, height: 24, borderRadius: 7, fontSize: 11 } : undefined}>
      {initiales}
    </span>
  );
}

function SelecteurProfil() {
  const courant = useProfilesStore((s) => s.current);
  const tous = useProfilesStore((s) => s.all);
  const setCurrent = useProfilesStore((s) => s.setCurrent);
  const navigate = useNavigate();
  const [ouvert, setOuvert] = useState(false);
  const zone = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!ouvert) return;
    const dehors = (e: MouseEvent) => {
      if (zone.current && !zone.current.contains(e.target as Node)) setOuvert(false);
    };
    document.addEventListener('mousedown', dehors);
    return () => document.removeEventListener('mousedown', dehors);
  }, [ouvert]);

  return (
    <div ref={zone} style={{ position: 'relative' }}>
      <div className="g-profile" role="button" aria-expanded={ouvert} aria-label="Changer de profil" onClick={() => setOuvert((o) => !o)}>
        <Avatar initiales={courant.initials} />
        <div className="g-profile-meta">
          <div className="g-profile-name">{courant.name}</div>
          <div className="g-profile-sub">{sousTitreProfil(courant)}</div>
        </div>
        <Icon name="chevdown" size={14} style={{ color: 'var(--g-ink-3)' }} />
      </div>
      {ouvert && (
        <div
          role="menu"
          className="g-card"
          style={{ position: 'absolute', left: 0, right: 0, top: '100%', marginTop: 4, zIndex: 20, padding: 6, boxShadow: 'var(--g-shadow-lg)' }}
        >
          <div className="g-h3" style={{ fontSize: 10.5, padding: '4px 8px' }}>Profils</div>
          {tous.map((p) => {
            const estCourant = p.id === courant.id;
            return (
              <div
                key={p.id}
                role="menuitem"
                className="g-profile"
                onClick={() => {
                  setCurrent(p.id);
                  setOuvert(false);
                }}
                style={estCourant ? { background: 'var(--g-accent-soft)' } : undefined}
              >
                <Avatar initiales={p.initials} petit />
                <div className="g-profile-meta">
                  <div className="g-profile-name">{p.name}</div>
                  <div className="g-profile-sub">{sousTitreProfil(p)}</div>
                </div>
                {estCourant && <Icon name="check" size={14} style={{ color: 'var(--g-accent)' }} />}
              </div>
            );
          })}
          <hr className="g-divider" style={{ margin: '6px 0' }} />
          <div
            role="menuitem"
            className="g-nav-item"
            onClick={() => {
              setOuvert(false);
              navigate('/parametres');
            }}
          >
            <Icon name="plus" size={14} />
            Gérer les profils…
          </div>
        </div>
      )}
    </div>
  );
}

export function Sidebar() {
  const profil = useProfilesStore((s) => s.current);
  const ongletDevis = useEditorTabsStore((s) => s.devis);
  const ongletFactures = useEditorTabsStore((s) => s.factures);
  const ouvert = useMobileMenuStore((s) => s.mobileMenuOpen);
  const setMobileMenu = useMobileMenuStore((s) => s.setMobileMenu);
  const { pathname } = useLocation();
  const liste = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (liste.current && defilementMenu) liste.current.scrollTop = defilementMenu;
  }, []);

  const groupes = pagesVisibles(profil);
  const ongletDe = (chemin: string) => (chemin === '/devis' ? ongletDevis : chemin === '/factures' ? ongletFactures : null);

  return (
    <>
      <div
        className={'g-drawer-backdrop' + (ouvert ? ' g-drawer-backdrop--show' : '')}
        data-testid="voile-menu"
        onClick={() => setMobileMenu(false)}
      />
      <aside className={'g-sidebar' + (ouvert ? ' g-sidebar--open' : '')} aria-label="Menu">
        <SelecteurProfil />
        <div className="g-search" data-palette="" style={{ margin: '6px 0' }}>
          <Icon name="search" size={14} />
          <input type="search" placeholder="Rechercher…" aria-label="Rechercher" />
          <span className="g-kbd">Ctrl K</span>
        </div>
        <nav
          ref={liste}
          style={{ flex: 1, minHeight: 0, overflowY: 'auto', display: 'flex', flexDirection: 'column', gap: 1 }}
          onScroll={(e) => {
            defilementMenu = e.currentTarget.scrollTop;
          }}
        >
          {groupes.map((g, i) => (
            <div key={g.label ?? 'g' + i} role="group" aria-label={g.label}>
              {g.label && <div className="g-nav-group-label">{g.label}</div>}
              {g.entries.map((e) => {
                const onglet = ongletDe(e.path);
                const actif = entreeActive(pathname, e.path);
                return (
                  <Link
                    key={e.id}
                    to={onglet ?? e.path}
                    className={'g-nav-item' + (actif ? ' active' : '')}
                    aria-current={actif ? 'page' : undefined}
                    data-entree={e.id}
                    onClick={() => setMobileMenu(false)}
                  >
                    <Icon name={e.icon} size={16} style={actif ? { color: 'var(--g-accent)' } : undefined} />
                    <span style={{ minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{e.label}</span>
                    {e.badge && <span className="g-nav-badge">{e.badge}</span>}
                    {onglet && (
                      <span
                        title="Un document est en cours de rédaction"
                        style={{ width: 7, height: 7, borderRadius: '50%', background: 'var(--g-accent)', marginLeft: e.badge ? 6 : 'auto' }}
                      />
                    )}
                  </Link>
                );
              })}
            </div>
          ))}
        </nav>
        <DownloadsPanel />
        {CarteDuMenu && <CarteDuMenu />}
        <div
          title="Version installée"
          style={{ textAlign: 'center', fontSize: 10, fontFamily: 'var(--g-font-mono)', color: 'var(--g-ink-4)', paddingTop: 6 }}
        >
          v{APP_VERSION}
        </div>
      </aside>
    </>
  );
}
