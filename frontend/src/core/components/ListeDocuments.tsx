// What the quote and invoice lists share: rows drawn by slices as they come into view, the search
// with its tabs, the table frame with its empty rows, and the row buttons.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { Icon } from './Icon';

export const PREMIERE_TRANCHE = 50;
const TRANCHE_SUIVANTE = 100;
/** How far below the visible part the next slice is drawn. */
const MARGE_PX = 800;
/**
 * The lowest a row of a table with row buttons gets, one line in each cell:
 * its 28-pixel buttons, the cell padding and border.
 */
export const HAUTEUR_MIN_LIGNE = 51;

/** The nearest ancestor that scrolls vertically; a box that only scrolls sideways does not count. */
function conteneurDefilant(e: HTMLElement): HTMLElement | null {
  for (let p = e.parentElement; p; p = p.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(p).overflowY) && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

/**
 * A first slice that reaches past the window and the margin below it when
 * every row is at least `hauteurMin` pixels high (whatever stands above the
 * rows adds to that), so the next slice waits for a scroll; at most
 * `PREMIERE_TRANCHE`.
 */
export function trancheQuiRemplit(hauteurMin: number, hauteurFenetre = typeof window === 'undefined' ? 0 : window.innerHeight): number {
  if (!(hauteurMin > 0) || !(hauteurFenetre > 0)) return PREMIERE_TRANCHE;
  return Math.min(PREMIERE_TRANCHE, Math.ceil((hauteurFenetre + MARGE_PX) / hauteurMin));
}

/**
 * The two first slices of a list: the rows that fill the window, drawn in
 * the first image, and with them those of the margin below it, drawn in the
 * frame after (`trancheQuiRemplit`). A row out of view would only add to the
 * first image's layout.
 */
export function tranchesDuDebut(
  hauteurMin: number,
  hauteurFenetre = typeof window === 'undefined' ? 0 : window.innerHeight,
): { premiere: number; complete: number } {
  const complete = trancheQuiRemplit(hauteurMin, hauteurFenetre);
  if (!(hauteurMin > 0) || !(hauteurFenetre > 0)) return { premiere: complete, complete };
  return { premiere: Math.min(complete, Math.ceil(hauteurFenetre / hauteurMin)), complete };
}

/**
 * How many of `nombre` rows to draw: the first slice (`premiere` rows) at
 * once, then, if `complete` is more, up to it as soon as the first slice is
 * drawn (its end is then within the margin), then one more slice each time
 * the end of the drawn rows comes near the visible part, so the page never
 * holds thousands of rows it does not show. A new `cle` (the filter and
 * search) starts again from the first slice. The returned ref marks the end.
 */
export function useTranches(
  nombre: number,
  cle: string,
  premiere = PREMIERE_TRANCHE,
  complete = premiere,
): [number, RefObject<HTMLDivElement>] {
  const [etat, setEtat] = useState({ cle, limite: premiere });
  const limite = etat.cle === cle ? etat.limite : premiere;
  if (etat.cle !== cle) setEtat({ cle, limite });
  const fin = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const repere = fin.current;
    if (limite >= nombre || !repere) return;
    const suivante = () =>
      setEtat((e) => (e.cle === cle ? { cle, limite: e.limite < complete ? complete : e.limite + TRANCHE_SUIVANTE } : e));
    if (typeof IntersectionObserver === 'undefined') {
      const t = setTimeout(suivante, 0);
      return () => clearTimeout(t);
    }
    // A new observer for each slice: its first report tells whether the end is still near.
    const obs = new IntersectionObserver((entrees) => entrees.some((e) => e.isIntersecting) && suivante(), {
      root: conteneurDefilant(repere),
      rootMargin: `0px 0px ${MARGE_PX}px 0px`,
    });
    obs.observe(repere);
    return () => obs.disconnect();
  }, [limite, nombre, cle, complete]);
  return [limite, fin];
}

export interface Onglet<T extends string> {
  id: T;
  label: ReactNode;
}

export interface RechercheOngletsProps<T extends string> {
  libelle: string;
  placeholder: string;
  recherche: string;
  onRecherche: (texte: string) => void;
  onglets: readonly Onglet<T>[];
  actif: T;
  onOnglet: (id: T) => void;
}

export function RechercheOnglets<T extends string>({ libelle, placeholder, recherche, onRecherche, onglets, actif, onOnglet }: RechercheOngletsProps<T>) {
  return (
    <div style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
      <input
        className="g-input"
        type="search"
        aria-label={libelle}
        placeholder={placeholder}
        value={recherche}
        onChange={(e) => onRecherche(e.target.value)}
      />
      <div className="g-tabs" role="tablist">
        {onglets.map((o) => (
          <button
            key={o.id}
            type="button"
            role="tab"
            aria-selected={actif === o.id}
            className={'g-tab' + (actif === o.id ? ' active' : '')}
            onClick={() => onOnglet(o.id)}
          >
            {o.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export interface TableDocumentsProps {
  /** Column heads; the last one is right-aligned (the total), an actions column follows. */
  colonnes: readonly string[];
  /** Shown alone when there is no document at all. */
  aucun: ReactNode;
  /** Shown alone when the filter keeps nothing. */
  aucunFiltre: string;
  nombreTotal: number;
  nombreVisible: number;
  /** The drawn rows. */
  children: ReactNode;
  dataAttributs?: Record<`data-${string}`, string>;
  /** The end marker of `useTranches`. */
  fin: RefObject<HTMLDivElement>;
}

export function TableDocuments({ colonnes, aucun, aucunFiltre, nombreTotal, nombreVisible, children, dataAttributs, fin }: TableDocumentsProps) {
  const n = colonnes.length + 1;
  return (
    <>
      <table className="g-table" {...dataAttributs}>
        <thead>
          <tr>
            {colonnes.map((c, i) => (
              <th key={c} style={i === colonnes.length - 1 ? { textAlign: 'right' } : undefined}>{c}</th>
            ))}
            <th aria-label="Actions" />
          </tr>
        </thead>
        <tbody>
          {nombreTotal === 0 ? (
            <tr>
              <td colSpan={n} style={{ textAlign: 'center', padding: 24 }}>{aucun}</td>
            </tr>
          ) : nombreVisible === 0 ? (
            <tr>
              <td colSpan={n} style={{ textAlign: 'center', padding: 24 }}>{aucunFiltre}</td>
            </tr>
          ) : (
            children
          )}
        </tbody>
      </table>
      <div ref={fin} aria-hidden="true" />
    </>
  );
}

export interface BoutonLigneProps {
  titre: string;
  icone: string;
  onClick: () => void;
  /** The accessible name when shorter than the tooltip. */
  libelle?: string;
  disabled?: boolean;
}

/** One icon button of a row's actions. */
export function BoutonLigne({ titre, icone, onClick, libelle, disabled }: BoutonLigneProps) {
  return (
    <button type="button" className="g-iconbtn g-ghost" title={titre} aria-label={libelle ?? titre} disabled={disabled} onClick={onClick}>
      <Icon name={icone} size={14} />
    </button>
  );
}

/** The right-aligned strip of a row's buttons. */
export function ActionsLigne({ children }: { children: ReactNode }) {
  return (
    <td>
      <div style={{ display: 'flex', gap: 2, justifyContent: 'flex-end' }}>{children}</div>
    </td>
  );
}
