import { afterEach, describe, expect, it, vi } from 'vitest';
import { BUDGET_STOCKAGE, couleurRemplissage, remplissage } from './StorageMeterCard';
import { formatTaille } from '../sauvegarde/taille';
import { StockageFactice } from '../test/support';

afterEach(() => vi.unstubAllGlobals());

describe('storage meter', () => {
  it.each([
    [0, 0, 'var(--g-accent)'],
    [3_000_000, 3_000_000 / BUDGET_STOCKAGE, 'var(--g-accent)'],
    [4_000_000, 4_000_000 / BUDGET_STOCKAGE, 'oklch(0.72 0.14 70)'],
    [4_500_000, 4_500_000 / BUDGET_STOCKAGE, 'var(--g-expense)'],
    [6_000_000, 1, 'var(--g-expense)'],
  ])('%i characters fill %f of the budget', (total, r, couleur) => {
    expect(remplissage(total)).toBeCloseTo(r, 6);
    expect(couleurRemplissage(remplissage(total))).toBe(couleur);
  });

  it.each([
    [0, '1 Ko'],
    [500, '1 Ko'],
    [1536, '2 Ko'],
    [1_048_575, '1024 Ko'],
    [1_048_576, '1 Mo'],
    [1_572_864, '1,5 Mo'],
    [BUDGET_STOCKAGE, '5 Mo'],
  ])('%i characters read %s', (n, texte) => {
    expect(formatTaille(n)).toBe(texte);
  });
});

describe('first-run flag', () => {
  async function charger(donnees: Record<string, string> = {}) {
    vi.resetModules();
    const s = new StockageFactice();
    for (const [k, v] of Object.entries(donnees)) s.donnees.set(k, v);
    vi.stubGlobal('localStorage', s);
    const { useOnboardingStore } = await import('../core/stores/useOnboardingStore');
    return { s, useOnboardingStore };
  }

  it('is needed until the key holds exactly "1"', async () => {
    expect((await charger({ 'calvorin.onboarded': 'true' })).useOnboardingStore.getState().needed).toBe(true);
    expect((await charger({ 'calvorin.onboarded': '1' })).useOnboardingStore.getState().needed).toBe(false);
  });

  it('closes the wizard even when the mark cannot be written, and reset brings it back', async () => {
    const { s, useOnboardingStore } = await charger();
    s.erreurEcriture = new DOMException('plein', 'QuotaExceededError');
    useOnboardingStore.getState().setComplete();
    expect(useOnboardingStore.getState().needed).toBe(false);
    expect(s.donnees.has('calvorin.onboarded')).toBe(false);
    s.erreurEcriture = null;
    useOnboardingStore.getState().setComplete();
    expect(s.donnees.get('calvorin.onboarded')).toBe('1');
    useOnboardingStore.getState().reset();
    expect(useOnboardingStore.getState().needed).toBe(true);
    expect(s.donnees.has('calvorin.onboarded')).toBe(false);
  });
});
