// First-run flag: the wizard is needed until "calvorin.onboarded" is "1".
import { create } from 'zustand';
import { ecrireBrut, effacerCle, lireBrut } from '../storage/stockage';

export const CLE_PREMIER_DEMARRAGE = 'calvorin.onboarded';

interface EtatPremierDemarrage {
  needed: boolean;
  complete: () => void;
  restart: () => void;
}

export const useOnboardingStore = create<EtatPremierDemarrage>((set) => ({
  needed: lireBrut(CLE_PREMIER_DEMARRAGE) !== '1',
  complete: () => {
    ecrireBrut(CLE_PREMIER_DEMARRAGE, '1');
    set({ needed: false });
  },
  restart: () => {
    effacerCle(CLE_PREMIER_DEMARRAGE);
    set({ needed: true });
  },
}));
