/**
 * Record id: prefix, then the first `longueur` base-36 digits after the point
 * of a random number in [0, 1) (fewer when that expansion is shorter).
 */
export function nouvelId(prefixe: string, longueur = 9): string {
  const chiffres = Math.random().toString(36).split('.')[1] ?? '';
  return prefixe + chiffres.slice(0, longueur);
}
