// A lasting warning while the data folder's disk is nearly full.
import { useEffect, useState } from 'react';
import { Icon } from '../components/Icon';
import { MESSAGE_ESPACE_DISQUE, suivreEspaceDisque } from './espaceDisque';

export function FreeSpaceBanner() {
  const [faible, setFaible] = useState(false);
  useEffect(() => suivreEspaceDisque(setFaible), []);
  if (!faible) return null;
  return (
    <div
      role="alert"
      data-espace-disque=""
      style={{
        position: 'fixed',
        top: 0,
        left: 0,
        right: 0,
        zIndex: 250,
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '10px 16px',
        fontSize: 13,
        fontWeight: 500,
        background: 'var(--g-pending-soft)',
        color: 'var(--g-pending)',
        boxShadow: 'var(--g-shadow-lg)',
      }}
    >
      <Icon name="info" size={16} />
      <span style={{ flex: 1, minWidth: 0 }}>{MESSAGE_ESPACE_DISQUE}</span>
    </div>
  );
}
