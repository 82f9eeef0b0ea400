export interface ToggleRowProps {
  label: string;
  sub?: string;
  checked: boolean;
  onChange: () => void;
}

/** Switch row of the settings; the caller flips its own setting. */
export function ToggleRow({ label, sub, checked, onChange }: ToggleRowProps) {
  return (
    <div style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'center', gap: 16 }}>
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontSize: 13, fontWeight: 500 }}>{label}</div>
        {sub && <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{sub}</div>}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        onClick={() => onChange()}
        style={{
          position: 'relative', width: 36, height: 20, borderRadius: 999, border: 'none', padding: 0, flexShrink: 0,
          background: checked ? 'var(--g-accent)' : 'var(--g-line)', transition: 'background .2s', cursor: 'pointer',
        }}
      >
        <span
          style={{
            position: 'absolute', top: 2, left: checked ? 18 : 2, width: 16, height: 16, borderRadius: '50%',
            background: '#fff', transition: 'left .2s',
          }}
        />
      </button>
    </div>
  );
}
