// The sidebar's recent downloads: a button with a badge for the files made
// since the list was last seen, and a pop-up list to open them.
import { useEffect, useRef, useState } from 'react';
import { Icon } from '../components/Icon';
import { formatRelatif } from '../format/format';
import { confirmer } from '../../lib/api/native';
import { useDownloadsStore, type DownloadRecord } from '../stores/useDownloadsStore';
import { iconeDeTelechargement, ouvrirDossierDeTelechargement, ouvrirTelechargement } from './telechargement';

interface Menu {
  x: number;
  y: number;
  entree: DownloadRecord;
}

export function DownloadsPanel() {
  const items = useDownloadsStore((s) => s.items);
  const clear = useDownloadsStore((s) => s.clear);
  const [ouvert, setOuvert] = useState(false);
  const [vus, setVus] = useState(() => useDownloadsStore.getState().items.length);
  const [menu, setMenu] = useState<Menu | null>(null);
  const zone = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (ouvert) setVus(items.length);
  }, [ouvert, items.length]);

  useEffect(() => {
    if (!ouvert) return;
    const dehors = (e: MouseEvent) => {
      if (zone.current && !zone.current.contains(e.target as Node)) {
        setOuvert(false);
        setMenu(null);
      }
    };
    document.addEventListener('mousedown', dehors);
    return () => document.removeEventListener('mousedown', dehors);
  }, [ouvert]);

  const nouveaux = items.length - vus;
  const vider = async () => {
    if (await confirmer("Vider l'historique des téléchargements ?")) clear();
  };

  return (
    <div ref={zone} style={{ position: 'relative' }} data-telechargements="">
      {ouvert && (
        <div
          className="g-card"
          role="dialog"
          aria-label="Téléchargements récents"
          style={{
            position: 'absolute', bottom: '100%', left: 0, marginBottom: 6, width: 340, maxHeight: 440, zIndex: 30,
            display: 'flex', flexDirection: 'column', boxShadow: 'var(--g-shadow-lg)', padding: 0,
          }}
        >
          <div style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '10px 12px', borderBottom: '1px solid var(--g-line)' }}>
            <Icon name="download" size={14} />
            <div style={{ flex: 1, fontWeight: 600, fontSize: 13 }}>Téléchargements ({items.length})</div>
            <button type="button" className="g-btn g-btn-sm" title="Ouvrir le dossier Téléchargements" onClick={() => void ouvrirDossierDeTelechargement()}>
              <Icon name="folder" size={12} /> Dossier
            </button>
            {items.length > 0 && (
              <button type="button" className="g-btn g-btn-sm g-btn-ghost" onClick={() => void vider()}>
                Vider
              </button>
            )}
          </div>
          <div style={{ overflowY: 'auto', flex: 1, padding: 4 }}>
            {items.length === 0 ? (
              <div style={{ padding: 16, textAlign: 'center', fontSize: 12.5, color: 'var(--g-ink-3)' }}>Aucun téléchargement encore.</div>
            ) : (
              items.map((d) => (
                <div
                  key={d.id}
                  role="button"
                  className="g-nav-item"
                  data-fichier={d.filename}
                  title={'Cliquer pour ouvrir ' + d.filename}
                  onClick={() => void ouvrirTelechargement(d)}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    setMenu({ x: e.clientX, y: e.clientY, entree: d });
                  }}
                >
                  <Icon name={iconeDeTelechargement(d.mime)} size={15} />
                  <div style={{ minWidth: 0, flex: 1 }}>
                    <div style={{ fontFamily: 'var(--g-font-mono)', fontSize: 12, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
                      {d.filename}
                    </div>
                    <div style={{ fontSize: 11, color: 'var(--g-ink-3)' }}>
                      {d.size_kb} Ko · {formatRelatif(d.at)}
                    </div>
                  </div>
                </div>
              ))
            )}
          </div>
          <div style={{ display: 'flex', alignItems: 'center', gap: 6, padding: '8px 12px', borderTop: '1px solid var(--g-line)', fontSize: 11, color: 'var(--g-ink-3)' }}>
            <Icon name="info" size={12} />
            Clic = ouvrir · Clic droit = options.
          </div>
        </div>
      )}
      {menu && (
        <div
          role="menu"
          className="g-card"
          onMouseLeave={() => setMenu(null)}
          style={{ position: 'fixed', left: menu.x, top: menu.y, zIndex: 40, padding: 4, boxShadow: 'var(--g-shadow-lg)' }}
        >
          <div role="menuitem" className="g-nav-item" onClick={() => { setMenu(null); void ouvrirTelechargement(menu.entree); }}>
            <Icon name="eye" size={14} /> Ouvrir le fichier
          </div>
          <div role="menuitem" className="g-nav-item" onClick={() => { setMenu(null); void ouvrirDossierDeTelechargement(menu.entree); }}>
            <Icon name="folder" size={14} /> Ouvrir dans le dossier
          </div>
        </div>
      )}
      <button
        type="button"
        className="g-nav-item"
        title="Téléchargements récents"
        aria-expanded={ouvert}
        onClick={() => setOuvert((o) => !o)}
        style={ouvert ? { background: 'var(--g-accent-soft)', color: 'var(--g-accent-ink)' } : undefined}
      >
        <span style={{ position: 'relative', display: 'inline-flex', width: 22, height: 22, borderRadius: 6, alignItems: 'center', justifyContent: 'center', background: 'var(--g-sunken)' }}>
          <Icon name="download" size={14} />
          {!ouvert && nouveaux > 0 && (
            <span
              data-nouveaux=""
              style={{
                position: 'absolute', top: -5, right: -6, minWidth: 15, height: 15, borderRadius: 8, padding: '0 4px',
                background: 'var(--g-accent)', color: '#fff', fontSize: 9.5, fontWeight: 700, display: 'flex', alignItems: 'center', justifyContent: 'center',
              }}
            >
              {nouveaux}
            </span>
          )}
        </span>
        <span>Téléchargements</span>
        <span className="g-nav-badge">{items.length}</span>
      </button>
    </div>
  );
}
