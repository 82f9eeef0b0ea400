// Announces a new quote or invoice left unfinished in its editor.
import { useState } from 'react';
import { Icon } from '../core/components/Icon';
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { cleCree, cleDictee, effacerBrouillon, lireBrouillon } from '../core/stores/brouillons';

export interface DraftBannerProps {
  storageKey: string;
  nature: 'devis' | 'facture';
  onResume: () => void;
}

export function DraftBanner({ storageKey, nature, onResume }: DraftBannerProps) {
  const [brouillon, setBrouillon] = useState(() => lireBrouillon<{ client?: unknown } | null>(storageKey, null));
  const [confirmer, setConfirmer] = useState(false);
  if (!brouillon || typeof brouillon !== 'object') return null;
  const client = typeof brouillon.client === 'string' ? brouillon.client.trim() : '';
  const pourClient = client !== '' ? ' pour ' + client : '';
  const abandonner = () => {
    effacerBrouillon(storageKey);
    effacerBrouillon(cleDictee(storageKey));
    // A quote already stored by a PDF download must not be overwritten by the next new quote.
    if (nature === 'devis') effacerBrouillon(cleCree(storageKey));
    setConfirmer(false);
    setBrouillon(null);
  };
  return (
    <div
      data-bandeau-brouillon=""
      className="g-card"
      style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '10px 14px', marginBottom: 16, background: 'var(--g-accent-soft)' }}
    >
      <Icon name="pen" size={16} />
      <div style={{ flex: 1, fontSize: 13 }}>
        {nature === 'devis' ? 'Un devis est en cours de rédaction' : 'Une facture est en cours de rédaction'}
        {pourClient}.{nature === 'devis' ? ' Il n\'est pas encore enregistré.' : ' Elle n\'est pas encore créée.'}
      </div>
      <button type="button" className="g-btn g-btn-accent" onClick={onResume}>Reprendre</button>
      <button type="button" className="g-btn g-btn-ghost" onClick={() => setConfirmer(true)}>Abandonner</button>
      {confirmer && (
        <ConfirmDialog
          title="Abandonner ce brouillon ?"
          message={`Le brouillon de ${nature}${pourClient} sera définitivement effacé.`}
          confirmLabel="Abandonner"
          cancelLabel="Garder"
          destructive
          onConfirm={abandonner}
          onCancel={() => setConfirmer(false)}
        />
      )}
    </div>
  );
}

/** Shown in an editor that resumed a stored draft. */
export function DraftFoundNotice({ onRestart }: { onRestart: () => void }) {
  return (
    <div className="g-card g-card-pad" data-brouillon-retrouve="" style={{ display: 'flex', gap: 12, alignItems: 'center', marginBottom: 12, background: 'var(--g-info-soft)' }}>
      <span style={{ flex: 1 }}>Brouillon retrouvé : vous reprenez là où vous vous étiez arrêté.</span>
      <button type="button" className="g-btn" onClick={onRestart}>Repartir de zéro</button>
    </div>
  );
}
