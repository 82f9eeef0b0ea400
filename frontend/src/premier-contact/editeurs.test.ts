import { expect, it } from 'vitest';
import { lignesLivrables, lireTotal } from './editeurs';

it.each<[string, number]>([
  ['5500,50', 5500.5],
  ['5 500', 5500],
  ['-20', 0],
  ['beaucoup', 0],
  ['', 0],
])('a total typed %j is stored as %d', (saisie, total) => expect(lireTotal(saisie)).toBe(total));

it('deliverables are the trimmed lines, blank ones dropped', () => {
  expect(lignesLivrables(' Plans \n\n  \nMaquette 3D')).toEqual(['Plans', 'Maquette 3D']);
});
