import { pointsSparkline, un } from './geometrie';

export interface SparklineProps {
  points: number[];
  width?: number;
  height?: number;
  color?: string;
}

export function Sparkline({ points, width = 100, height = 30, color = 'var(--g-accent)' }: SparklineProps) {
  if (points.length < 2) return null;
  const p = pointsSparkline(points, width, height);
  const ligne = p.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${un(x)} ${un(y)}`).join(' ');
  const aire = `${ligne} L${un(p[p.length - 1][0])} ${un(height - 2)} L${un(p[0][0])} ${un(height - 2)} Z`;
  return (
    <svg width={width} height={height} viewBox={`0 0 ${width} ${height}`}>
      <path className="g-spark-area" d={aire} />
      <path d={ligne} fill="none" stroke={color} strokeWidth={1.5} />
    </svg>
  );
}
