import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toast, useToastStore } from './toast';
import { installerPont } from '../../test/support';

beforeEach(() => {
  vi.useFakeTimers();
  useToastStore.setState({ items: [] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const items = () => useToastStore.getState().items;

describe('toast', () => {
  it('an ok notice lasts 4 s by default', () => {
    const n = toast.ok('Enregistré.');
    expect(n).toMatchObject({ tone: 'ok', message: 'Enregistré.', ttl: 4000 });
    expect(n.id).toMatch(/^t-[0-9a-z]{7}$/);
    vi.advanceTimersByTime(3999);
    expect(items()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(items()).toHaveLength(0);
  });

  it('an error notice is journalled once, the others are not', () => {
    const pont = installerPont();
    toast.info('i');
    toast.warn('w');
    toast.ok('o');
    toast.error("Impossible d'ouvrir : fichier absent", 6000);
    expect(pont.journal).toEqual([{ level: 'ERREUR', source: 'interface', message: "Impossible d'ouvrir : fichier absent" }]);
    expect(items().map((n) => [n.tone, n.ttl])).toEqual([
      ['info', 4000],
      ['warn', 4000],
      ['ok', 4000],
      ['error', 6000],
    ]);
  });

  it('an error notice shows even without a journal', () => {
    vi.stubGlobal('window', {});
    toast.error('Échec.');
    expect(items().map((n) => n.message)).toEqual(['Échec.']);
  });

  it('identical warnings stay two notices with their own timers', () => {
    const a = toast.warn('Attention', 1000);
    vi.advanceTimersByTime(500);
    const b = toast.warn('Attention', 1000);
    expect(a.id).not.toBe(b.id);
    vi.advanceTimersByTime(500);
    expect(items().map((n) => n.id)).toEqual([b.id]);
    vi.advanceTimersByTime(500);
    expect(items()).toEqual([]);
  });

  it('a duration of 0 removes the notice at the next turn', () => {
    toast.info('éclair', 0);
    expect(items()).toHaveLength(1);
    vi.advanceTimersByTime(0);
    expect(items()).toHaveLength(0);
  });

  it('closing by hand keeps the timer harmless', () => {
    const a = toast.ok('a');
    const b = toast.ok('b', 8000);
    useToastStore.getState().remove(a.id);
    expect(items().map((n) => n.id)).toEqual([b.id]);
    vi.advanceTimersByTime(4000);
    expect(items().map((n) => n.id)).toEqual([b.id]);
  });
});
