import { create } from 'zustand';
import { logErreur } from '../journal/journal';

export type TonNotice = 'ok' | 'info' | 'warn' | 'error';

export interface Notice {
  id: string;
  tone: TonNotice;
  message: string;
  ttl: number;
}

interface EtatNotices {
  items: Notice[];
  push: (tone: TonNotice, message: string, ttl?: number) => Notice;
  remove: (id: string) => void;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

function idNotice(existants: Notice[]): string {
  for (;;) {
    let id = 't-';
    for (let i = 0; i < 7; i++) id += BASE36[Math.floor(Math.random() * 36)];
    if (!existants.some((n) => n.id === id)) return id;
  }
}

export const useToastStore = create<EtatNotices>((set, get) => ({
  items: [],
  push: (tone, message, ttl = 4000) => {
    const notice: Notice = { id: idNotice(get().items), tone, message, ttl };
    set((etat) => ({ items: [...etat.items, notice] }));
    // An infinite ttl stays until removed (setTimeout would fire at once).
    if (Number.isFinite(ttl)) setTimeout(() => get().remove(notice.id), ttl);
    return notice;
  },
  remove: (id) => {
    if (!get().items.some((n) => n.id === id)) return;
    set((etat) => ({ items: etat.items.filter((n) => n.id !== id) }));
  },
}));

export const TOAST_TONES: Record<TonNotice, { bg: string; fg: string; icon: 'check' | 'info' | 'x' }> = {
  ok: { bg: 'var(--g-revenue-soft)', fg: 'var(--g-revenue)', icon: 'check' },
  info: { bg: 'var(--g-info-soft)', fg: 'var(--g-info)', icon: 'info' },
  warn: { bg: 'var(--g-pending-soft)', fg: 'var(--g-pending)', icon: 'info' },
  error: { bg: 'var(--g-expense-soft)', fg: 'var(--g-expense)', icon: 'x' },
};

export const toast = {
  ok: (message: string, ttl?: number) => useToastStore.getState().push('ok', message, ttl),
  info: (message: string, ttl?: number) => useToastStore.getState().push('info', message, ttl),
  warn: (message: string, ttl?: number) => useToastStore.getState().push('warn', message, ttl),
  error: (message: string, ttl?: number) => {
    try {
      logErreur('interface', message);
    } catch {
      // the notice matters more than its journal line
    }
    return useToastStore.getState().push('error', message, ttl);
  },
};
