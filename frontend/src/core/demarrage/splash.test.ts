import { afterEach, describe, expect, it, vi } from 'vitest';
import { delaiPassation, fermerSplash, planifierPassation, type Horloge } from './splash';

function horlogeFactice(imageA: number) {
  let t = 0;
  const appels: { delai: number }[] = [];
  const horloge: Horloge = {
    maintenant: () => t,
    image: (rappel) => {
      t = imageA;
      rappel();
    },
    minuterie: (_r, ms) => appels.push({ delai: ms }),
  };
  return { horloge, appels };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('hand-over timing', () => {
  it.each<[number, number]>([
    [600, 0],
    [100, 400],
    [500, 0],
    [0, 500],
  ])('first frame after %d ms: close_splash %d ms later', (image, delai) => {
    const { horloge, appels } = horlogeFactice(image);
    planifierPassation(0, () => {}, horloge);
    expect(appels).toEqual([{ delai }]);
    expect(delaiPassation(image)).toBe(delai);
  });

  it('without a desktop shell the in-page splash still fades, then goes 400 ms later', async () => {
    vi.useFakeTimers();
    const classes = new Set<string>();
    const voile = { classList: { add: (c: string) => classes.add(c) }, remove: vi.fn() };
    vi.stubGlobal('window', {});
    vi.stubGlobal('document', { getElementById: (id: string) => (id === 'g-splash' ? voile : null) });
    await fermerSplash();
    expect(classes.has('hidden')).toBe(true);
    vi.advanceTimersByTime(399);
    expect(voile.remove).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(voile.remove).toHaveBeenCalledOnce();
  });

  it('waits for close_splash before touching the page; a refusal is ignored', async () => {
    const ordre: string[] = [];
    const voile = { classList: { add: () => ordre.push('hidden') }, remove: () => {} };
    vi.stubGlobal('window', {
      __CALVORIN__: {
        invoke: async (cmd: string) => {
          ordre.push(cmd);
          throw 'refusé';
        },
        listen: () => () => {},
      },
    });
    vi.stubGlobal('document', { getElementById: () => voile });
    await fermerSplash();
    expect(ordre).toEqual(['close_splash', 'hidden']);
  });
});

describe('work kept for once the interface is shown', () => {
  it('waits for a planned hand-over to be over, and runs at once without one or after it', async () => {
    vi.resetModules();
    const m = await import('./splash');
    const vu: string[] = [];
    m.desQueInterfaceAffichee(() => vu.push('sans passation'));
    expect(vu).toEqual(['sans passation']);

    m.planifierPassation(0, () => {}, horlogeFactice(0).horloge);
    expect(m.passationEnAttente()).toBe(true);
    m.desQueInterfaceAffichee(() => vu.push('après la passation'));
    m.desLeDebutDePassation(() => vu.push('dès le début'));
    expect(vu).toEqual(['sans passation']);

    vi.useFakeTimers();
    vi.stubGlobal('window', {
      __CALVORIN__: {
        invoke: async (cmd: string) => void vu.push(cmd),
        listen: () => () => {},
      },
    });
    vi.stubGlobal('document', { getElementById: () => ({ classList: { add: () => {} }, remove: () => {} }) });
    await m.fermerSplash();
    // Once the splash window is closed and a frame drawn; the rest not while the in-page splash fades: once it is removed.
    expect(vu).toEqual(['sans passation', 'close_splash']);
    vi.advanceTimersByTime(20);
    expect(vu).toEqual(['sans passation', 'close_splash', 'dès le début']);
    m.desLeDebutDePassation(() => vu.push('pendant le fondu'));
    vi.advanceTimersByTime(m.RETRAIT_SPLASH);
    expect(vu).toEqual(['sans passation', 'close_splash', 'dès le début', 'pendant le fondu', 'après la passation']);
    expect(m.passationEnAttente()).toBe(false);
    m.desQueInterfaceAffichee(() => vu.push('ensuite'));
    expect(vu.at(-1)).toBe('ensuite');
  });
});
