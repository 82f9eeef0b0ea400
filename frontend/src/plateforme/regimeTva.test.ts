import { afterEach, describe, expect, it, vi } from 'vitest';
import { demarrerStores } from '../test/support';
import { actionRegimeTva, lireRegimePlateforme, regimeTvaPlateforme, regimesCompatibles } from './regimeTva';

const franchise = { forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise' };
const normal = { forme_juridique: 'ei', regime_fiscal: 'reel_normal', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal' };
const simplifie = { ...normal, regime_fiscal: 'reel_simplifie', regime_tva: 'reel_simplifie' };
const connecte = { id: 'p', pdp_connected_at: '2027-09-01T00:00:00.000Z' };
const lu = (regime: string | null, debits = false) => ({ regime, debits, lu_le: 'x' });

afterEach(() => vi.unstubAllGlobals());

describe('VAT regime known to the platform', () => {
  it('reads the company reply', () => {
    expect(lireRegimePlateforme({ name: 'x' })).toBeNull();
    expect(lireRegimePlateforme(null)).toBeNull();
    expect(lireRegimePlateforme({ vat_regime: '  ' })).toEqual({ regime: null, debits: false });
    expect(lireRegimePlateforme({ vat_regime: ' monthly ', has_vat_on_debits: true })).toEqual({ regime: 'monthly', debits: true });
    expect(regimeTvaPlateforme(franchise)).toBe('vat_exemption');
    expect(regimesCompatibles('monthly', 'quarterly')).toBe(true);
    expect(regimesCompatibles('simplified', 'quarterly')).toBe(false);
  });

  it.each<[string, object, ReturnType<typeof lu> | undefined, string]>([
    ['nothing read', { ...normal, ...connecte }, undefined, 'aucune'],
    ['unknown to the platform', { ...normal, ...connecte }, lu(null), 'declarer'],
    ['monthly and quarterly agree', { ...normal, ...connecte }, lu('quarterly'), 'aucune'],
    ['simplified against the real regime', { ...simplifie, ...connecte, tva_ca3_mensuelle: false }, lu('simplified'), 'aucune'],
    ['debits differ', { ...normal, ...connecte }, lu('monthly', true), 'corriger'],
    ['franchise known as monthly', { ...franchise, ...connecte }, lu('monthly'), 'corriger'],
    ['not connected', { ...normal, id: 'p' }, lu(null), 'aucune'],
  ])('%s', (_n, profil, valeur, attendu) => expect(actionRegimeTva(profil, valeur)).toBe(attendu));

  it('one reading per profile at a time, recorded under the profile it started for; a declaration records itself', async () => {
    const P = { ...normal, ...connecte, id: 'p-a', name: 'A', owner: 'A', initials: 'A' };
    const { pont, stores } = await demarrerStores({ 'calvorin.profiles': { current: 'p-a', all: [P, { ...P, id: 'p-b', name: 'B' }] } });
    void stores;
    const r = await import('./regimeTva');
    const { usePaVatRegimeStore } = await import('../domaine/plateforme/stores');
    const { useProfilesStore } = await import('../core/profiles/useProfilesStore');
    const reponses: ((v: unknown) => void)[] = [];
    pont.reponses.set('pa_company_me', () => new Promise((ok) => reponses.push(ok)));
    const [a1, a2] = [r.chargerRegimePlateforme(), r.chargerRegimePlateforme(true)];
    useProfilesStore.getState().setCurrent('p-b');
    const b = r.chargerRegimePlateforme();
    await vi.waitFor(() => expect(reponses).toHaveLength(2));
    reponses[0]({ raw: { vat_regime: 'simplified' } });
    reponses[1]({ raw: { vat_regime: 'monthly' } });
    expect(await a1).toMatchObject({ regime: 'simplified' });
    expect(await a2).toBe(await a1);
    expect(await b).toMatchObject({ regime: 'monthly' });
    expect(Object.fromEntries(Object.entries(usePaVatRegimeStore.getState().parProfil).map(([k, v]) => [k, v.regime]))).toEqual({ 'p-a': 'simplified', 'p-b': 'monthly' });
    pont.reponses.set('pa_set_vat_regime', () => null);
    expect(await r.declarerRegimeTva()).toBe(true);
    expect(pont.appels.find((x) => x.cmd === 'pa_set_vat_regime')!.args).toMatchObject({ vatRegime: 'monthly', hasVatOnDebits: false, profileId: 'p-b' });
  });
});
