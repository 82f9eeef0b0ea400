export * from './LineChart';
export * from './BarChart';
export * from './GaugeArc';
export * from './Sparkline';
export * from './ChartTooltip';
export { formatEuroGraphe } from './geometrie';
