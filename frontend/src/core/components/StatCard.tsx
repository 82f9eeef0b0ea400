import { Icon } from './Icon';
import { Sparkline } from '../charts/Sparkline';
import { pourGrandsChiffres } from '../format/format';

export interface StatCardProps {
  label: string;
  value: string | number;
  unit?: string;
  delta?: number;
  deltaLabel?: string;
  sparkPoints?: number[];
  accent?: string;
}

/** Figure card of the dashboards. */
export function StatCard({ label, value, unit = '€', delta, deltaLabel, sparkPoints, accent }: StatCardProps) {
  const hausse = delta !== undefined && delta >= 0;
  return (
    <div className="g-card g-card-pad" style={{ display: 'flex', flexDirection: 'column', gap: 4, minHeight: 110, overflow: 'hidden' }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
        <span style={{ fontSize: 11.5, color: 'var(--g-ink-3)', fontWeight: 500, textTransform: 'uppercase' }}>{label}</span>
        {accent && <span style={{ width: 6, height: 6, borderRadius: '50%', background: accent }} />}
      </div>
      <div style={{ display: 'flex', alignItems: 'baseline', gap: 1 }}>
        <span className="g-display g-tnum" style={{ fontSize: 26, fontWeight: 600, letterSpacing: '-0.03em', color: 'var(--g-ink)' }}>
          {typeof value === 'string' ? pourGrandsChiffres(value) : value}
        </span>
        <span style={{ fontSize: 14, color: 'var(--g-ink-3)', fontWeight: 500 }}>{unit}</span>
      </div>
      <div style={{ marginTop: 'auto', display: 'flex', alignItems: 'center', gap: 8 }}>
        {delta !== undefined && (
          <span
            data-delta={hausse ? 'hausse' : 'baisse'}
            style={{ display: 'inline-flex', alignItems: 'center', gap: 2, fontSize: 12, fontWeight: 500, color: hausse ? 'var(--g-revenue)' : 'var(--g-expense)' }}
          >
            <Icon name={hausse ? 'arrowup' : 'arrowdown'} size={11} />
            {hausse ? '+' + delta : String(delta)}%
          </span>
        )}
        {deltaLabel && <span style={{ fontSize: 11.5, color: 'var(--g-ink-3)' }}>{deltaLabel}</span>}
        {sparkPoints && sparkPoints.length >= 2 && (
          <span style={{ marginLeft: 'auto' }}>
            <Sparkline points={sparkPoints} width={80} height={26} />
          </span>
        )}
      </div>
    </div>
  );
}
