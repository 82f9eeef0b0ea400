// Route of the quote or invoice editor left open, per profile. Plain text
// keys, read and written directly; their errors are ignored.
import { useEffect, useRef } from 'react';
import { create } from 'zustand';
import { useProfilesStore } from '../profiles/useProfilesStore';
import { stockageLocal } from '../storage/stockage';

export type Onglet = 'devis' | 'factures';

const cleOnglet = (idProfil: string, onglet: Onglet) => 'calvorin.onglet.' + idProfil + '.' + onglet;

function lire(cle: string): string | null {
  try {
    const v = stockageLocal().getItem(cle);
    return v === null || v === '' ? null : v;
  } catch {
    return null;
  }
}

function lireOnglets(idProfil: string): Record<Onglet, string | null> {
  return { devis: lire(cleOnglet(idProfil, 'devis')), factures: lire(cleOnglet(idProfil, 'factures')) };
}

interface EtatOnglets {
  devis: string | null;
  factures: string | null;
  ouvrirOnglet: (onglet: Onglet, route: string) => void;
  fermerOnglet: (onglet: Onglet) => void;
}

export const useEditorTabsStore = create<EtatOnglets>((set) => ({
  ...lireOnglets(useProfilesStore.getState().current.id),
  ouvrirOnglet: (onglet, route) => {
    try {
      stockageLocal().setItem(cleOnglet(useProfilesStore.getState().current.id, onglet), route);
    } catch {
      // kept in memory only
    }
    set({ [onglet]: route } as Partial<EtatOnglets>);
  },
  fermerOnglet: (onglet) => {
    try {
      stockageLocal().removeItem(cleOnglet(useProfilesStore.getState().current.id, onglet));
    } catch {
      // nothing to do
    }
    set({ [onglet]: null } as Partial<EtatOnglets>);
  },
}));

export const fermerOnglet = (onglet: Onglet) => useEditorTabsStore.getState().fermerOnglet(onglet);

/** An editor marks its route on opening; leaving clears it unless unsaved changes remain. */
export function useOngletEditeur(onglet: Onglet, route: string, dirty: boolean): void {
  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;
  const depart = useRef({ onglet, route });
  useEffect(() => {
    const { onglet: o, route: r } = depart.current;
    useEditorTabsStore.getState().ouvrirOnglet(o, r);
    return () => {
      if (!dirtyRef.current) fermerOnglet(o);
    };
  }, []);
}

// Each profile has its own tabs.
useProfilesStore.subscribe((etat, avant) => {
  if (etat.current.id !== avant.current.id) useEditorTabsStore.setState(lireOnglets(etat.current.id));
});
