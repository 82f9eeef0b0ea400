// First-run flag: the wizard is needed until "calvorin.onboarded" is "1".
import { create } from 'zustand';
import { ecrireBrut, effacerCle, lireBrut } from '../storage/stockage';

export const CLE_PREMIER_DEMARRAGE = 'calvorin.onboarded';

interface EtatPremierDemarrage {
  needed: boolean;
  setComplete: () => void;
  reset: () => void;
}

export const useOnboardingStore = create<EtatPremierDemarrage>((set) => ({
  needed: lireBrut(CLE_PREMIER_DEMARRAGE) !== '1',
  // The wizard closes even when the mark cannot be written: it comes back at
  // the next start, and the storage layer has told the user why.
  setComplete: () => {
    try {
      ecrireBrut(CLE_PREMIER_DEMARRAGE, '1');
    } finally {
      set({ needed: false });
    }
  },
  reset: () => {
    try {
      effacerCle(CLE_PREMIER_DEMARRAGE);
    } catch {
      // the wizard comes back all the same
    }
    set({ needed: true });
  },
}));
