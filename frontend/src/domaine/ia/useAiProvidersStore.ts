// Which direct AI providers have a stored key; memory only.
import { create } from 'zustand';
import { apiKeyList } from '../../lib/api/commands';

export type Fournisseur = 'claude' | 'openai';

interface EtatFournisseurs {
  available: Fournisseur[];
  provider: Fournisseur;
  loaded: boolean;
  refresh: () => Promise<void>;
}

function nomDe(entree: unknown): string | null {
  if (typeof entree === 'string') return entree;
  if (entree !== null && typeof entree === 'object') {
    const p = (entree as Record<string, unknown>).provider;
    if (typeof p === 'string') return p;
  }
  return null;
}

export const useAiProvidersStore = create<EtatFournisseurs>((set) => ({
  available: [],
  provider: 'openai',
  loaded: false,
  refresh: async () => {
    try {
      const liste = await apiKeyList();
      const noms = new Set((Array.isArray(liste) ? liste : []).map(nomDe));
      const available = (['claude', 'openai'] as const).filter((f) => noms.has(f));
      const provider: Fournisseur = available.includes('openai') ? 'openai' : available.includes('claude') ? 'claude' : 'openai';
      set({ available, provider, loaded: true });
    } catch {
      set({ loaded: true });
    }
  },
}));
