import { geometrieJauge, pointArc } from './geometrie';
import { pourGrandsChiffres } from '../format/format';

export interface GaugeArcProps {
  value: number;
  max?: number;
  label: string;
  sub?: string;
  size?: number;
}

/** Half-circle gauge. */
export function GaugeArc({ value, max = 83600, label, sub, size = 220 }: GaugeArcProps) {
  const g = geometrieJauge(value, max, size);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', alignItems: 'center' }}>
      <svg width={size} height={size / 2 + 16} viewBox={`0 0 ${size} ${size / 2 + 16}`}>
        <path className="g-arc-bg" d={g.piste} strokeWidth={10} strokeLinecap="round" />
        {g.p > 0 && <path className="g-arc-fg" d={g.valeur} strokeWidth={10} strokeLinecap="round" />}
        {[0.25, 0.5, 0.75].map((f) => {
          const angle = Math.PI + Math.PI * f;
          const [x1, y1] = pointArc(g.cx, g.cy, angle, g.r - 14);
          const [x2, y2] = pointArc(g.cx, g.cy, angle, g.r - 8);
          return <line key={f} x1={x1} y1={y1} x2={x2} y2={y2} stroke="var(--g-line)" strokeWidth={1} />;
        })}
      </svg>
      <div style={{ marginTop: -(size / 2 - 14), textAlign: 'center' }}>
        <div className="g-display g-tnum" style={{ fontSize: 28, fontWeight: 600, letterSpacing: '-0.03em', color: 'var(--g-ink)' }}>{pourGrandsChiffres(label)}</div>
        {sub && <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{sub}</div>}
      </div>
    </div>
  );
}
