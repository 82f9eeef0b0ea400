// Sizes as the backup screens write them.
const MO = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 });

/** Under 1 Mo in whole Ko (at least 1), from 1 Mo up with at most one decimal. */
export function formatTaille(n: number): string {
  if (n < 1_048_576) return Math.max(1, Math.round(n / 1024)) + ' Ko';
  return MO.format(n / 1_048_576) + ' Mo';
}
