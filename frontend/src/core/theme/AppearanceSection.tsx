import { Card } from '../components/Card';
import { Icon } from '../components/Icon';

export interface AppearanceSectionProps {
  mode: string;
  effective: string;
  setMode: (mode: string) => void;
}

const CHOIX: { mode: string; label: string; icon?: string }[] = [
  { mode: 'light', label: 'Clair', icon: 'sun' },
  { mode: 'dark', label: 'Sombre', icon: 'moon' },
  { mode: 'auto', label: 'Auto' },
];

/** The line under "Thème": in automatic mode, the system's current choice. */
export function descriptionTheme(mode: string, effective: string): string {
  return mode === 'auto'
    ? 'Suit le système — actuellement ' + (effective === 'dark' ? 'sombre' : 'clair')
    : 'Sombre, clair, ou suivi du système';
}

/** Settings section "theme". */
export function AppearanceSection({ mode, effective, setMode }: AppearanceSectionProps) {
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Apparence</h1>
        <div className="g-sub">Choisissez le thème de l'interface.</div>
      </div>
      <Card>
        <div style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', gap: 16 }}>
          <div>
            <div style={{ fontSize: 13, fontWeight: 500 }}>Thème</div>
            <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>
              {descriptionTheme(mode, effective)}
            </div>
          </div>
          <div className="g-seg" role="group" aria-label="Thème">
            {CHOIX.map((c) => (
              <button key={c.mode} type="button" className={mode === c.mode ? 'active' : undefined} aria-pressed={mode === c.mode}
                onClick={() => setMode(c.mode)}>
                {c.icon && <Icon name={c.icon} size={12} />}
                {c.label}
              </button>
            ))}
          </div>
        </div>
      </Card>
    </div>
  );
}
