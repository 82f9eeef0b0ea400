import { afterEach, describe, expect, it, vi } from 'vitest';
import { EVENEMENT_ESPACE_DISQUE, lireEspaceDisque, suivreEspaceDisque } from './espaceDisque';

afterEach(() => vi.unstubAllGlobals());

describe('free-space warning', () => {
  it.each([
    [{ low: true, free_bytes: 1024 }, true],
    [{ low: false, free_bytes: 90_000_000 }, false],
    [{ low: 'true' }, null],
    [{}, null],
    [null, null],
    ['low', null],
    [true, null],
  ])('reads %j as %s', (charge, attendu) => {
    expect(lireEspaceDisque(charge)).toBe(attendu);
  });

  it('follows the announced states, skips malformed ones, and stops', () => {
    let rappelShell: (m: { event: string; payload: unknown }) => void = () => {};
    let ecoute = '';
    const stop = vi.fn();
    vi.stubGlobal('window', {
      __CALVORIN__: {
        invoke: async () => null,
        listen: (e: string, cb: typeof rappelShell) => ((ecoute = e), (rappelShell = cb), stop),
      },
    });
    const etats: boolean[] = [];
    const arreter = suivreEspaceDisque((faible) => etats.push(faible));
    expect(ecoute).toBe(EVENEMENT_ESPACE_DISQUE);
    for (const payload of [{ low: true }, { low: true }, { autre: 1 }, { low: false }])
      rappelShell({ event: EVENEMENT_ESPACE_DISQUE, payload });
    arreter();
    expect(etats).toEqual([true, true, false]);
    expect(stop).toHaveBeenCalledOnce();
  });
});
