import { useState } from 'react';
import { ChartTooltip } from './ChartTooltip';
import { barres, formatEuroGraphe } from './geometrie';

export interface ItemBarre {
  label: string;
  value: number;
  color?: string;
  faded?: boolean;
}

export interface BarChartProps {
  data: ItemBarre[];
  width?: number;
  height?: number;
  color?: string;
  barColor?: string;
}

export function BarChart({ data, width = 540, height = 180, color = 'var(--g-accent)', barColor }: BarChartProps) {
  const [survol, setSurvol] = useState<number | null>(null);
  const W = width - 40;
  const H = height - 32;
  const S = W / Math.max(1, data.length);
  const geo = barres(data.map((d) => (Number.isFinite(d.value) ? d.value : 0)), width, height);
  const teinte = (d: ItemBarre) => d.color ?? barColor ?? color;
  return (
    <svg className="g-chart" width={width} height={height} viewBox={`0 0 ${width} ${height}`} overflow="visible">
      {[0, 0.5, 1].map((f) => {
        const y = 10 + H - f * H;
        return <line key={f} x1={32} x2={width - 8} y1={y} y2={y} stroke="var(--g-line-soft)" strokeWidth={1} strokeDasharray={f === 0 ? undefined : '2 3'} />;
      })}
      {data.map((d, i) => (
        <g key={i}>
          <rect x={geo[i].x} y={geo[i].y} width={geo[i].largeur} height={geo[i].hauteur} rx={4} fill={teinte(d)}
            opacity={d.faded ? 0.35 : survol === i ? 0.85 : 1} />
          <text x={geo[i].centre} y={height - 5} textAnchor="middle" fontSize={10} fill="var(--g-ink-4)">{d.label}</text>
          <rect x={32 + i * S} y={10} width={S} height={H} fill="transparent"
            onPointerEnter={() => setSurvol(i)} onPointerLeave={() => setSurvol((s) => (s === i ? null : s))} />
        </g>
      ))}
      {survol !== null && data[survol] && (
        <ChartTooltip cx={geo[survol].centre} top={10} width={width} title={data[survol].label}
          lines={[{ label: 'Valeur', color: teinte(data[survol]), value: formatEuroGraphe(data[survol].value) }]} />
      )}
    </svg>
  );
}
