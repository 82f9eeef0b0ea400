import { create } from 'zustand';

/** State of the update check and install; memory only. */
export const useUpdaterStore = create<{ etat: 'inactif' | 'verification' | 'disponible' | 'installation'; version: string | null }>(
  () => ({ etat: 'inactif', version: null }),
);
