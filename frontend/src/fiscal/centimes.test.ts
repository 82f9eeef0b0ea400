import { describe, expect, it } from 'vitest';
import { ecartAffiche, enCentimes, repartirCentimes } from './centimes';

describe('cents', () => {
  it.each<[number, number]>([
    [1.005, 101], [-1.005, -101], [2.675, 268], [10.075, 1008], [1234567.895, 123456790], [0.1 + 0.2, 30], [-0.004, 0], [12.344999999, 1234], [Number.NaN, 0],
  ])('%s € is %i cents, halves away from zero', (euros, c) => {
    expect(enCentimes(euros)).toBe(c);
  });

  it.each<[number, number[], number[]]>([
    [700, [600, 400], [420, 280]],
    [100, [100], [100]],
    [100, [33, 33, 34], [33, 33, 34]],
    [10, [1, 1, 1], [4, 3, 3]],
    [-90, [-60, -30], [-60, -30]],
    [50, [0, 0], [50, 0]],
    [99, [150, -50], [148, -49]],
    [5, [], []],
  ])('%i shared as %j', (total, poids, attendu) => {
    const parts = repartirCentimes(total, poids);
    expect(parts).toEqual(attendu);
    if (poids.length > 0) expect(parts.reduce((s, p) => s + p, 0)).toBe(total);
  });

  it('takes a difference as the two figures are shown', () => {
    expect(ecartAffiche(114.345, 17.15175)).toBe(97.2);
    expect(ecartAffiche(114.35, 17.15)).toBe(97.2);
  });
});
