// Which palette is in force: the user's mode and what it resolves to.
import { create } from 'zustand';
import { ecrireBrut, lireBrut } from '../storage/stockage';

export const CLE_THEME = 'calvorin.theme';

export type ModeTheme = 'dark' | 'light' | 'auto';

interface EtatTheme {
  mode: string;
  effective: string;
  setMode: (mode: string) => void;
  init: () => void;
}

function requeteSombre(): MediaQueryList | null {
  try {
    return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
      ? window.matchMedia('(prefers-color-scheme: dark)')
      : null;
  } catch {
    return null;
  }
}

export function resoudreTheme(mode: string): string {
  if (mode !== 'auto') return mode;
  return requeteSombre()?.matches ? 'dark' : 'light';
}

function appliquer(effectif: string): void {
  if (typeof document !== 'undefined') document.documentElement.setAttribute('data-theme', effectif);
}

let abonne = false;

export const useThemeStore = create<EtatTheme>((set, get) => ({
  mode: 'dark',
  effective: 'dark',
  init: () => {
    const stocke = lireBrut(CLE_THEME);
    const mode = stocke === null || stocke === '' ? 'dark' : stocke;
    const effective = resoudreTheme(mode);
    appliquer(effective);
    set({ mode, effective });
    if (abonne) return;
    const requete = requeteSombre();
    if (!requete) return;
    abonne = true;
    const suivre = () => {
      if (get().mode !== 'auto') return;
      const e = resoudreTheme('auto');
      appliquer(e);
      set({ effective: e });
    };
    if (typeof requete.addEventListener === 'function') requete.addEventListener('change', suivre);
    else (requete as MediaQueryList).addListener?.(suivre);
  },
  setMode: (mode) => {
    const effective = resoudreTheme(mode);
    appliquer(effective);
    ecrireBrut(CLE_THEME, mode);
    set({ mode, effective });
  },
}));
