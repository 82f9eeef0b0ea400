// The network status of a deposited invoice: compact in the invoice list,
// full in the e-invoicing screen's tracking card.
import { Icon } from '../core/components/Icon';
import { badgeReseau, CLASSES_TON, motifCompact } from './affichage';
import { usePaStatutsStore } from '../domaine/plateforme/stores';

export interface PaStatusBadgeProps {
  invoice: { id: string; profile_id?: string; pa_sent_id?: number | string | null };
  compact?: boolean;
}

export function PaStatusBadge({ invoice, compact = false }: PaStatusBadgeProps) {
  const factures = usePaStatutsStore((s) => s.factures);
  const file = usePaStatutsStore((s) => s.file);
  const badge = badgeReseau(invoice, { factures, file });
  if (!badge) return null;
  const { statut, ton, libelle, enAttente, infobulle } = badge;
  const alerte = statut?.alerteAdministration === true;
  const reduit = compact ? motifCompact(statut) : null;
  return (
    <span className="pa-statut" data-pa-statut={statut?.code ?? ''} style={{ display: 'inline-flex', flexDirection: 'column', gap: 2 }}>
      <span style={{ display: 'inline-flex', alignItems: 'center', gap: 4 }}>
        <span className={CLASSES_TON[ton]} title={infobulle} style={{ cursor: 'help' }}>
          <Icon name="globe" size={10} /> {libelle}
        </span>
        {(alerte || enAttente) && (
          <span title={infobulle} data-pa-indice={alerte ? 'alerte' : 'attente'} style={{ display: 'inline-flex', color: alerte ? 'var(--g-expense)' : 'var(--g-ink-4)' }}>
            <Icon name={alerte ? 'info' : 'clock'} size={11} />
          </span>
        )}
      </span>
      {!compact && statut?.motif && ton !== 'ok' && (
        <span style={{ fontSize: 11, color: ton === 'erreur' ? 'var(--g-expense)' : 'var(--g-ink-3)' }}>Motif : {statut.motif}</span>
      )}
      {reduit !== null && (
        <span title={infobulle} style={{ fontSize: 10.5, color: 'var(--g-expense)', maxWidth: 220, whiteSpace: 'normal' }}>
          {reduit}
        </span>
      )}
    </span>
  );
}
