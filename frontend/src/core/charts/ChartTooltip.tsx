import { boiteInfobulle, type LigneInfobulle } from './geometrie';

export function ChartTooltip({ cx, top, width, title, lines }: { cx: number; top: number; width: number; title: string; lines: LigneInfobulle[] }) {
  const { x, y, w, h } = boiteInfobulle(cx, top, width, lines);
  return (
    <g pointerEvents="none" className="g-chart-tooltip">
      <rect x={x} y={y} width={w} height={h} rx={6} fill="var(--g-surface)" stroke="var(--g-line)" strokeWidth={1}
        style={{ filter: 'drop-shadow(0 4px 12px rgba(0,0,0,0.12))' }} />
      <text x={x + 8} y={y + 13} fontSize={10.5} fontWeight={600} fill="var(--g-ink)">{title}</text>
      {lines.map((l, k) => {
        const base = y + 24 + 14 * k;
        return (
          <g key={k}>
            <rect x={x + 8} y={base - 7} width={8} height={8} rx={2} fill={l.color} />
            <text x={x + 22} y={base} fontSize={10} fill="var(--g-ink-3)">{l.label}</text>
            <text x={x + w - 16} y={base} fontSize={10.5} textAnchor="end" fill="var(--g-ink)" fontFamily="'JetBrains Mono', monospace">{l.value}</text>
          </g>
        );
      })}
    </g>
  );
}
