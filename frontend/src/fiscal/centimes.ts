// Money in whole cents: each figure is rounded once, as it is shown or
// written, and every total adds those rounded figures.

/**
 * Euros to whole cents, half away from zero. The product is first cut to
 * twelve significant digits so that 1.005 (stored as 1.00499…) reads as the
 * half cent it was typed as.
 */
export function enCentimes(euros: number): number {
  const x = Number(euros) || 0;
  const y = Math.abs(x) * 100;
  // Only a product close to a half cent needs the slower twelve-digit reading.
  const c = Math.abs(y - Math.floor(y) - 0.5) > 1e-6 ? Math.round(y) : Math.round(Number(y.toPrecision(12)));
  return x < 0 && c !== 0 ? -c : c;
}

/** Whole cents back to euros, never a negative zero. */
export const deCentimes = (centimes: number): number => (centimes === 0 ? 0 : centimes / 100);

/** A figure as it is shown: to the cent. */
export const auCentimeAffiche = (euros: number): number => deCentimes(enCentimes(euros));

/**
 * `total` cents shared in proportion to `poids` (cents as well), so that the
 * shares add up to `total` exactly; the cent left by rounding goes to the
 * heaviest share. Weights that already add up to the total are kept as they
 * are; with no weight at all the first share takes everything.
 */
export function repartirCentimes(total: number, poids: readonly number[]): number[] {
  if (poids.length === 0) return [];
  const somme = poids.reduce((s, p) => s + p, 0);
  if (somme === total) return [...poids];
  let lourd = 0;
  for (let i = 1; i < poids.length; i++) if (Math.abs(poids[i]) > Math.abs(poids[lourd])) lourd = i;
  const parts = somme === 0 ? poids.map(() => 0) : poids.map((p) => Math.round((total * p) / somme));
  parts[lourd] += total - parts.reduce((s, p) => s + p, 0);
  return parts;
}

/** a − b as the two figures are shown. */
export const ecartAffiche = (a: number, b: number): number => deCentimes(enCentimes(a) - enCentimes(b));
