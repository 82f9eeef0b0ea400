// Spelling aids options: both on unless stored exactly false.
import { create } from 'zustand';
import { ecrireJson, lireBrut } from '../storage/stockage';

export const CLE_ORTHOGRAPHE = 'calvorin.orthographe';

export interface OptionsOrthographe {
  frappe: boolean;
  pastille: boolean;
}

export function lireOptionsOrthographe(): OptionsOrthographe {
  try {
    const v: unknown = JSON.parse(lireBrut(CLE_ORTHOGRAPHE) ?? 'null');
    const o = v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {};
    return { frappe: o.frappe !== false, pastille: o.pastille !== false };
  } catch {
    return { frappe: true, pastille: true };
  }
}

interface EtatOrthographe extends OptionsOrthographe {
  setFrappe: (on: boolean) => void;
  setPastille: (on: boolean) => void;
  set: (patch: Partial<OptionsOrthographe>) => void;
}

export const useOrthographeStore = create<EtatOrthographe>((set, get) => {
  const changer = (patch: Partial<OptionsOrthographe>) => {
    const suivant = { frappe: get().frappe, pastille: get().pastille, ...patch };
    ecrireJson(CLE_ORTHOGRAPHE, suivant);
    set(suivant);
  };
  return {
    ...lireOptionsOrthographe(),
    setFrappe: (frappe) => changer({ frappe }),
    setPastille: (pastille) => changer({ pastille }),
    set: changer,
  };
});
