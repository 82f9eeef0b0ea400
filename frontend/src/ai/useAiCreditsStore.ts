import { create } from 'zustand';

export interface CreditsInfo {
  spent: number;
  balance: number;
}

interface EtatCredits {
  balance: number | null;
  lastSpent: number | null;
  setFromResponse: (credits: CreditsInfo) => void;
}

/** AI credit figures of the last reply; memory only. */
export const useAiCreditsStore = create<EtatCredits>((set) => ({
  balance: null,
  lastSpent: null,
  setFromResponse: (credits) => set({ balance: credits.balance, lastSpent: credits.spent }),
}));
