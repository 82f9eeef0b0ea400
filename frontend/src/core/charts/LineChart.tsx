import { useState, type PointerEvent } from 'react';
import { ChartTooltip } from './ChartTooltip';
import { etiquettesEchelle, formatEuroGraphe, hautEchelleLigne, rangeSurvolee, un, xLigne, yLigne } from './geometrie';

export interface SerieLigne {
  key: string;
  label: string;
  color: string;
}

export interface LineChartProps {
  data: Record<string, unknown>[];
  series: SerieLigne[];
  width?: number;
  height?: number;
}

const valeur = (ligne: Record<string, unknown>, cle: string): number => {
  const v = Number(ligne[cle]);
  return Number.isFinite(v) ? v : 0;
};

/** Monthly amounts per series. */
export function LineChart({ data, series, width = 540, height = 200 }: LineChartProps) {
  const [survol, setSurvol] = useState<number | null>(null);
  const n = data.length;
  let plusGrand = 0;
  for (const l of data) for (const s of series) plusGrand = Math.max(plusGrand, valeur(l, s.key));
  const T = hautEchelleLigne(plusGrand);
  const H = height - 40;
  const etiquettes = etiquettesEchelle(T);

  const bouger = (e: PointerEvent<SVGSVGElement>) => {
    const boite = e.currentTarget.getBoundingClientRect();
    // A drawing shown smaller than its natural size maps the pointer back to drawing units.
    const echelle = boite.width > 0 ? width / boite.width : 1;
    setSurvol(rangeSurvolee((e.clientX - boite.left) * echelle, n, width));
  };

  return (
    <svg className="g-chart" width={width} height={height} viewBox={`0 0 ${width} ${height}`} overflow="visible"
      onPointerMove={bouger} onPointerLeave={() => setSurvol(null)}>
      {[0, 0.25, 0.5, 0.75, 1].map((f) => {
        const y = 14 + H - f * H;
        return <line key={f} x1={40} x2={width - 12} y1={y} y2={y} stroke="var(--g-line-soft)" strokeWidth={1} strokeDasharray={f === 0 ? undefined : '2 3'} />;
      })}
      {[0, 0.5, 1].map((f, k) => (
        <text key={f} x={34} y={14 + H - f * H + 3} textAnchor="end" fontSize={10} fill="var(--g-ink-4)" fontFamily="'JetBrains Mono', monospace">
          {etiquettes[k]}
        </text>
      ))}
      {survol !== null && (
        <line x1={xLigne(survol, n, width)} x2={xLigne(survol, n, width)} y1={14} y2={14 + H} stroke="var(--g-ink-4)" strokeWidth={1} strokeDasharray="2 2" />
      )}
      {series.map((s) => (
        <g key={s.key}>
          <path
            d={data.map((l, i) => `${i === 0 ? 'M' : 'L'}${un(xLigne(i, n, width))} ${un(yLigne(valeur(l, s.key), T, height))}`).join(' ')}
            fill="none" stroke={s.color} strokeWidth={2} strokeLinejoin="round" strokeLinecap="round"
          />
          {data.map((l, i) => (
            <circle key={i} cx={un(xLigne(i, n, width))} cy={un(yLigne(valeur(l, s.key), T, height))} r={survol === i ? 4 : 2.5} fill={s.color} />
          ))}
        </g>
      ))}
      {data.map((l, i) => (
        <text key={i} x={xLigne(i, n, width)} y={height - 6} textAnchor="middle" fontSize={10} fill="var(--g-ink-4)">
          {String(l.month ?? '')}
        </text>
      ))}
      {survol !== null && data[survol] && (
        <ChartTooltip
          cx={xLigne(survol, n, width)}
          top={14}
          width={width}
          title={String(data[survol].month ?? '')}
          lines={series.map((s) => ({ label: s.label, color: s.color, value: formatEuroGraphe(valeur(data[survol], s.key)) }))}
        />
      )}
    </svg>
  );
}
