import { create } from 'zustand';
import { surCreditsRecus, type CreditsInfo } from '../../lib/api/commands';

export type { CreditsInfo };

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

// Every AI reply's credits reach the store, whichever screen asked.
surCreditsRecus((credits) => useAiCreditsStore.getState().setFromResponse(credits));
