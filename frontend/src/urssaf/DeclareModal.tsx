import { useState } from 'react';
import { eur2, lireCaSaisi, pct } from '../fiscal/declarationUrssaf';

export interface DeclareModalProps {
  ca: number;
  label: string;
  rate: number;
  organisme: string;
  site: string;
  onConfirm: (ca: number, ref: string) => void;
  onClose: () => void;
}

/** Records what the user typed on the public site; amounts stay unrounded. */
export function DeclareModal({ ca, label, rate, organisme, site, onConfirm, onClose }: DeclareModalProps) {
  const [texte, setTexte] = useState(ca > 0 ? String(ca) : '');
  const [ref, setRef] = useState('');
  const valeur = lireCaSaisi(texte);
  const montant = valeur ?? 0;
  return (
    <div
      onMouseDown={(ev) => ev.target === ev.currentTarget && onClose()}
      style={{ position: 'fixed', inset: 0, zIndex: 110, background: 'rgba(0,0,0,0.55)', display: 'flex', alignItems: 'center', justifyContent: 'center' }}
    >
      <div role="dialog" aria-modal="true" aria-label={`Déclarer la période ${label}`} className="g-card" style={{ width: 480, maxWidth: '95vw', padding: 18 }}>
        <div style={{ display: 'flex', alignItems: 'flex-start', gap: 8 }}>
          <div style={{ flex: 1 }}>
            <h2 className="g-h2">Déclarer la période {label}</h2>
            <div className="g-sub">Saisissez le CA tel qu'il sera (ou a été) déclaré sur {site}.</div>
          </div>
          <button type="button" className="g-btn g-btn-ghost" aria-label="Fermer" onClick={onClose}>
            ×
          </button>
        </div>
        <label className="g-label" style={{ display: 'block', marginTop: 14 }}>
          CA déclaré sur le site {organisme}
          <div style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
            <input className="g-input" data-champ="ca" value={texte} placeholder="0" onChange={(e) => setTexte(e.target.value)} autoFocus />
            <span>€</span>
          </div>
        </label>
        {ca > 0 && valeur !== null && Math.abs(valeur - ca) > 0.01 && (
          <div className="g-sub" data-ecart="">Différent du CA calculé depuis vos revenus ({eur2(ca)}).</div>
        )}
        <label className="g-label" style={{ display: 'block', marginTop: 10 }}>
          Numéro de référence {organisme} (optionnel)
          <input className="g-input" data-champ="ref" value={ref} placeholder="Ex. URS-2026-..." onChange={(e) => setRef(e.target.value)} />
        </label>
        <div style={{ marginTop: 12, display: 'grid', gridTemplateColumns: '1fr auto', gap: 4 }} data-resume="">
          <span>CA déclaré</span>
          <span>{eur2(montant)}</span>
          <span>× Taux global ({pct(rate)})</span>
          <span>{eur2(montant * rate)}</span>
          <span>Cotisations prélevées</span>
          <strong>{eur2(montant * rate)}</strong>
        </div>
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 14 }}>
          <button type="button" className="g-btn" onClick={onClose}>
            Annuler
          </button>
          <button
            type="button"
            className="g-btn g-btn-primary"
            disabled={valeur === null}
            onClick={() => {
              if (valeur === null) return;
              onConfirm(valeur, ref.trim());
              onClose();
            }}
          >
            Confirmer la déclaration
          </button>
        </div>
      </div>
    </div>
  );
}
