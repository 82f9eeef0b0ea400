import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  accountStatus: vi.fn(),
  accountLogin: vi.fn(),
  accountLogout: vi.fn(),
  accountCancelLogin: vi.fn(),
}));
vi.mock('../../lib/api/commands', () => api);

import { useAccountStore, type AccountStatus } from './useAccountStore';

const CONNECTE: AccountStatus = {
  connected: true, email: 'lea@exemple.fr', subscription: null, credits_balance: 40, device_label: 'PC',
  offline: false, error: null, from_cache: false, cached_at: null,
};

beforeEach(() => {
  vi.resetAllMocks();
  useAccountStore.setState({ status: null, loaded: false, loggingIn: false, error: null });
});

describe('useAccountStore', () => {
  it('un double clic ne lance qu’une connexion', async () => {
    let finir!: (s: AccountStatus) => void;
    api.accountLogin.mockReturnValue(new Promise((r) => { finir = r; }));
    const premier = useAccountStore.getState().login();
    const second = useAccountStore.getState().login();
    expect(await second).toBe(false);
    expect(useAccountStore.getState().loggingIn).toBe(true);
    finir(CONNECTE);
    expect(await premier).toBe(true);
    expect(api.accountLogin).toHaveBeenCalledTimes(1);
    expect(useAccountStore.getState()).toMatchObject({ status: CONNECTE, loaded: true, loggingIn: false });
  });

  it('« Error: » est retiré des erreurs de connexion seulement', async () => {
    api.accountLogin.mockRejectedValueOnce(new Error('Connexion annulée.'));
    expect(await useAccountStore.getState().login()).toBe(false);
    expect(useAccountStore.getState().error).toBe('Connexion annulée.');
    api.accountLogin.mockRejectedValueOnce('Délai dépassé.');
    await useAccountStore.getState().login();
    expect(useAccountStore.getState().error).toBe('Délai dépassé.');
    expect(useAccountStore.getState().loggingIn).toBe(false);

    useAccountStore.setState({ status: CONNECTE });
    api.accountLogout.mockRejectedValueOnce(new Error('Base occupée.'));
    await useAccountStore.getState().logout();
    expect(useAccountStore.getState().error).toBe('Error: Base occupée.');
    expect(useAccountStore.getState().status).toBe(CONNECTE);
    api.accountLogout.mockResolvedValueOnce({ ...CONNECTE, connected: false, email: null });
    await useAccountStore.getState().logout();
    expect(useAccountStore.getState().error).toBeNull();
    expect(useAccountStore.getState().status?.connected).toBe(false);
  });

  it('une actualisation qui échoue garde le statut', async () => {
    api.accountStatus.mockResolvedValueOnce(CONNECTE);
    await useAccountStore.getState().refresh();
    useAccountStore.setState({ error: 'précédente' });
    api.accountStatus.mockRejectedValueOnce('hors service');
    await useAccountStore.getState().refresh();
    expect(useAccountStore.getState()).toMatchObject({ status: CONNECTE, loaded: true, error: 'précédente' });
  });

  it('annuler ignore un refus', async () => {
    api.accountCancelLogin.mockRejectedValueOnce('x');
    await expect(useAccountStore.getState().cancelLogin()).resolves.toBeUndefined();
  });
});
