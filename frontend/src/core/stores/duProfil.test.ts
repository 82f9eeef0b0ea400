import { describe, expect, it } from 'vitest';
import { duProfilDeLaListe } from './duProfil';

describe("a list's records of one profile", () => {
  it('is the list itself while all are the profile’s, across versions followed by their changed records', () => {
    const r = (id: string, profile_id?: unknown) => ({ id, profile_id });
    const base = Array.from({ length: 50 }, (_, i) => r('r' + i, 'p1'));
    const autre = Array.from({ length: 5 }, (_, i) => r('x' + i, 'p1'));
    const versions = [
      base,
      autre, // another store's list in between
      [r('n1', 'p1'), ...base],
      [r('n2', 'p2'), ...base],
      base.map((x, i) => (i === 7 ? { ...x, profile_id: undefined } : x)),
      base.map((x, i) => (i === 7 ? { ...x, note: 'payée' } : x)),
      [],
      [r('n3', 'p2')],
    ];
    for (const v of versions) {
      for (const p of ['p1', 'p2']) {
        const attendu = v.filter((x) => x.profile_id === p);
        const l = duProfilDeLaListe(v, p);
        expect(l).toEqual(attendu);
        if (attendu.length === v.length) expect(l).toBe(v);
        expect(duProfilDeLaListe(v, p)).toBe(l);
      }
    }
  });
});
