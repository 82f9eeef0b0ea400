// Ctrl+K: a search over the menu's pages and the current profile's clients,
// quotes and invoices.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useSyncExternalStore, type Dispatch } from 'react';
import { useNavigate } from 'react-router-dom';
import { Icon } from '../core/components/Icon';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useClientsStore, useInvoicesStore, useQuotesStore } from '../domaine/ventes/stores';
import { groupesPalette, resultatsPalette, selectionDeplacee, selectionValide, type ResultatPalette } from '../core/palette/palette';

const dansPalette = (cible: EventTarget | null) => cible instanceof Element && cible.closest('[data-palette]') !== null;
const estChampTexte = (cible: EventTarget | null) =>
  cible instanceof HTMLInputElement || cible instanceof HTMLTextAreaElement || (cible instanceof HTMLElement && cible.isContentEditable);

interface EtatPalette {
  ouvert: boolean;
  requete: string;
  selection: number;
}

type Action =
  | { type: 'ouvrir'; requete?: string }
  | { type: 'fermer' }
  | { type: 'basculer' }
  | { type: 'saisir'; requete: string }
  | { type: 'choisir'; selection: number | ((s: number) => number) };

const FERMEE: EtatPalette = { ouvert: false, requete: '', selection: 0 };

// Opening puts the selection on the first row; closing empties the text.
function etatSuivant(e: EtatPalette, a: Action): EtatPalette {
  switch (a.type) {
    case 'ouvrir':
      return { ouvert: true, requete: a.requete ?? (e.ouvert ? e.requete : ''), selection: 0 };
    case 'fermer':
      return e.ouvert ? FERMEE : e;
    case 'basculer':
      return e.ouvert ? FERMEE : { ouvert: true, requete: '', selection: 0 };
    case 'saisir':
      return { ...e, requete: a.requete, selection: 0 };
    case 'choisir': {
      const s = typeof a.selection === 'function' ? a.selection(e.selection) : a.selection;
      return s === e.selection ? e : { ...e, selection: s };
    }
  }
}

// A row is drawn again only when its record or its selection changes.
const Ligne = memo(function Ligne({
  item,
  index,
  choisi,
  agir,
  ouvrir,
}: {
  item: ResultatPalette;
  index: number;
  choisi: boolean;
  agir: Dispatch<Action>;
  ouvrir: (r: ResultatPalette) => void;
}) {
  return (
    <div
      role="option"
      aria-selected={choisi}
      data-idx={index}
      data-resultat={item.id}
      onMouseMove={() => {
        if (!choisi) agir({ type: 'choisir', selection: index });
      }}
      onClick={() => ouvrir(item)}
      style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '8px 16px', cursor: 'pointer', background: choisi ? 'var(--g-accent-soft)' : undefined }}
    >
      <Icon name={item.icon} size={14} style={{ color: choisi ? 'var(--g-accent)' : 'var(--g-ink-3)', flex: 'none' }} />
      <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', fontSize: 13 }}>{item.label}</span>
      {item.hint && (
        <span style={{ fontSize: 12, color: 'var(--g-ink-3)', maxWidth: 220, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{item.hint}</span>
      )}
    </div>
  );
});

const AUCUN: never[] = [];
const sansAbonnement = () => () => undefined;

/**
 * A store's list while the palette is open, else none: closed, it neither
 * reads a collection nor draws again when one changes (a collection is read
 * on first use, and the closed palette is in every screen's first render).
 */
function useListeSiOuverte<T>(store: { getState: () => { items: T[] }; subscribe: (f: () => void) => () => void }, ouvert: boolean): T[] {
  const abonner = useCallback((f: () => void) => store.subscribe(f), [store]);
  return useSyncExternalStore(ouvert ? abonner : sansAbonnement, () => (ouvert ? store.getState().items : (AUCUN as T[])));
}

export function CommandPalette() {
  const navigate = useNavigate();
  const profil = useProfilesStore((s) => s.current);
  const [{ ouvert, requete, selection }, agir] = useReducer(etatSuivant, FERMEE);
  const clients = useListeSiOuverte(useClientsStore, ouvert);
  const devis = useListeSiOuverte(useQuotesStore, ouvert);
  const factures = useListeSiOuverte(useInvoicesStore, ouvert);
  const champ = useRef<HTMLInputElement>(null);
  const liste = useRef<HTMLDivElement>(null);

  const resultats = useMemo(
    () => (ouvert ? resultatsPalette(requete, { profil, clients, devis, factures }) : []),
    [ouvert, requete, profil, clients, devis, factures],
  );
  const groupes = useMemo(() => groupesPalette(resultats), [resultats]);

  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) {
        e.preventDefault();
        agir({ type: 'basculer' });
        return;
      }
      if (e.key === 'Escape') {
        agir({ type: 'fermer' });
        return;
      }
      // A modifier alone would open the palette under a Ctrl+K typed in the sidebar box.
      if (e.key === 'Tab' || e.key === 'Shift' || e.key === 'Control' || e.key === 'Alt' || e.key === 'Meta' || e.key === 'AltGraph') return;
      if (estChampTexte(e.target) && dansPalette(e.target)) {
        e.preventDefault();
        agir({ type: 'ouvrir', requete: e.key.length === 1 ? e.key : '' });
      }
    };
    const clic = (e: MouseEvent) => {
      if (!dansPalette(e.target)) return;
      e.preventDefault();
      agir({ type: 'ouvrir' });
    };
    window.addEventListener('keydown', touche);
    document.addEventListener('mousedown', clic);
    return () => {
      window.removeEventListener('keydown', touche);
      document.removeEventListener('mousedown', clic);
    };
  }, []);

  // The focus goes to the field once the panel is drawn; it is not given back on closing.
  useEffect(() => {
    if (!ouvert) return;
    const t = window.setTimeout(() => champ.current?.focus(), 0);
    return () => window.clearTimeout(t);
  }, [ouvert]);

  useEffect(() => {
    agir({ type: 'choisir', selection: (s) => selectionValide(s, resultats.length) });
  }, [resultats.length]);

  useLayoutEffect(() => {
    if (!ouvert) return;
    liste.current?.querySelector(`[data-idx="${selection}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [selection, ouvert]);

  const ouvrir = useCallback(
    (r: ResultatPalette | undefined) => {
      if (!r) return;
      agir({ type: 'fermer' });
      navigate(r.action.path, r.action.state ? { state: r.action.state } : undefined);
    },
    [navigate],
  );

  if (!ouvert) return null;

  return (
    <div
      data-palette-ouverte=""
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) agir({ type: 'fermer' });
      }}
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 200,
        // A keystroke redraws the panel alone, not the page under it.
        contain: 'strict',
        background: 'rgba(0, 0, 0, 0.55)',
        backdropFilter: 'blur(6px)',
        WebkitBackdropFilter: 'blur(6px)',
        display: 'flex',
        justifyContent: 'center',
        alignItems: 'flex-start',
        paddingTop: '12vh',
      }}
    >
      <div
        className="g-card"
        role="dialog"
        aria-label="Recherche"
        style={{ width: 620, maxWidth: '92vw', maxHeight: '70vh', display: 'flex', flexDirection: 'column', padding: 0, boxShadow: 'var(--g-shadow-lg)', overflow: 'hidden', willChange: 'transform' }}
      >
        <div style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '12px 14px', borderBottom: '1px solid var(--g-line)' }}>
          <Icon name="search" size={15} />
          <input
            ref={champ}
            value={requete}
            aria-label="Rechercher dans Calvorin"
            placeholder="Rechercher un client, un devis, une facture, une page…"
            autoComplete="off"
            spellCheck={false}
            data-sans-correction=""
            onChange={(e) => agir({ type: 'saisir', requete: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === 'ArrowDown') {
                e.preventDefault();
                agir({ type: 'choisir', selection: (s) => selectionDeplacee(s, resultats.length, 1) });
              } else if (e.key === 'ArrowUp') {
                e.preventDefault();
                agir({ type: 'choisir', selection: (s) => selectionDeplacee(s, resultats.length, -1) });
              } else if (e.key === 'Enter') {
                e.preventDefault();
                ouvrir(resultats[selection]);
              }
            }}
            style={{ flex: 1, border: 'none', outline: 'none', background: 'transparent', fontSize: 15, color: 'var(--g-ink)', minWidth: 0 }}
          />
          <span className="g-kbd">esc</span>
        </div>
        <div ref={liste} style={{ overflowY: 'auto', flex: 1, minHeight: 0, padding: '6px 0' }} data-liste-palette="">
          {resultats.length === 0 ? (
            <div style={{ textAlign: 'center', padding: 24, fontSize: 13, color: 'var(--g-ink-3)' }}>
              Aucun résultat pour <b>« {requete} »</b>.
            </div>
          ) : (
            groupes.map((g) => (
              <div key={g.group} role="group" aria-label={g.group}>
                <div style={{ fontSize: 10.5, fontWeight: 600, textTransform: 'uppercase', letterSpacing: '0.06em', color: 'var(--g-ink-3)', padding: '8px 16px 4px' }}>
                  {g.group}
                </div>
                {g.rows.map(({ item, index }) => (
                  <Ligne key={item.id} item={item} index={index} choisi={index === selection} agir={agir} ouvrir={ouvrir} />
                ))}
              </div>
            ))
          )}
        </div>
        <div style={{ display: 'flex', justifyContent: 'space-between', gap: 10, padding: '8px 14px', borderTop: '1px solid var(--g-line)', background: 'var(--g-sunken)', fontSize: 11, color: 'var(--g-ink-3)' }}>
          <span>
            <span className="g-kbd">↑</span> <span className="g-kbd">↓</span>
            {' naviguer \u00a0·\u00a0'}
            <span className="g-kbd">↵</span>
            {' ouvrir'}
          </span>
          <span>
            <span className="g-kbd">Ctrl K</span>
            {' pour rouvrir'}
          </span>
        </div>
      </div>
    </div>
  );
}
