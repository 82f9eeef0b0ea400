// The account as the core last reported it, and the login in progress. Memory
// only: the core keeps the cache for when the service cannot be reached.
import { create } from 'zustand';
import { accountCancelLogin, accountLogin, accountLogout, accountStatus } from '../../lib/api/commands';

export interface Subscription {
  active: boolean;
  status: string | null;
  expires_at: string | null;
}

export interface AccountStatus {
  connected: boolean;
  email: string | null;
  subscription: Subscription | null;
  credits_balance: number | null;
  device_label: string | null;
  offline: boolean;
  error: string | null;
  from_cache: boolean;
  cached_at: string | null;
}

export interface AccountState {
  status: AccountStatus | null;
  loaded: boolean;
  loggingIn: boolean;
  error: string | null;
  refresh: () => Promise<void>;
  login: () => Promise<boolean>;
  cancelLogin: () => Promise<void>;
  logout: () => Promise<void>;
}

const texte = (e: unknown) => (e instanceof Error ? e.toString() : String(e));

export const useAccountStore = create<AccountState>((set, get) => ({
  status: null,
  loaded: false,
  loggingIn: false,
  error: null,

  refresh: async () => {
    try {
      const status = (await accountStatus()) as AccountStatus;
      set({ status, loaded: true });
    } catch {
      set({ loaded: true });
    }
  },

  login: async () => {
    // Set before the first await: a second click finds it already true.
    if (get().loggingIn) return false;
    set({ loggingIn: true, error: null });
    try {
      const status = (await accountLogin()) as AccountStatus;
      set({ status, loaded: true, loggingIn: false });
      return status?.connected === true;
    } catch (e) {
      set({ loggingIn: false, error: texte(e).replace(/^Error:\s*/, '') });
      return false;
    }
  },

  cancelLogin: async () => {
    try {
      await accountCancelLogin();
    } catch {
      // the pending login ends on its own
    }
  },

  logout: async () => {
    try {
      const status = (await accountLogout()) as AccountStatus;
      set({ status, loaded: true, error: null });
    } catch (e) {
      set({ error: texte(e) });
    }
  },
}));
