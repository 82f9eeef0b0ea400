import { Icon } from '../components/Icon';
import { TOAST_TONES, useToastStore } from './toast';

export function Toaster() {
  const items = useToastStore((s) => s.items);
  const remove = useToastStore((s) => s.remove);
  return (
    <div
      className="g-toaster"
      style={{
        position: 'fixed',
        right: 20,
        bottom: 20,
        display: 'flex',
        flexDirection: 'column',
        gap: 8,
        zIndex: 200,
        pointerEvents: 'none',
      }}
    >
      {items.map((n) => {
        const ton = TOAST_TONES[n.tone];
        return (
          <div
            key={n.id}
            role={n.tone === 'error' ? 'alert' : 'status'}
            data-tone={n.tone}
            className="g-toast"
            style={{
              pointerEvents: 'auto',
              display: 'flex',
              alignItems: 'center',
              gap: 10,
              padding: '10px 14px',
              borderRadius: 12,
              fontSize: 13,
              fontWeight: 500,
              minWidth: 280,
              maxWidth: 420,
              background: ton.bg,
              color: ton.fg,
              boxShadow: 'var(--g-shadow-lg)',
              animation: 'g-toast-in .2s ease',
            }}
          >
            <Icon name={ton.icon} size={16} />
            <span style={{ flex: 1, minWidth: 0 }}>{n.message}</span>
            <button
              type="button"
              aria-label="Fermer"
              onClick={() => remove(n.id)}
              style={{ background: 'transparent', border: 'none', color: 'inherit', opacity: 0.6, padding: 2, cursor: 'pointer', display: 'inline-flex' }}
            >
              <Icon name="x" size={12} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
