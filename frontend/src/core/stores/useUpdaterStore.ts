import { create } from 'zustand';

export type EtatMiseAJour = 'inactif' | 'recherche' | 'disponible' | 'a-jour' | 'telechargement' | 'installation' | 'erreur';

export interface EtatUpdater {
  etat: EtatMiseAJour;
  /** The version on offer. */
  version: string | null;
  notes: string | null;
  date: string | null;
  /** Bytes downloaded so far and the announced size. */
  recu: number;
  total: number | null;
  erreur: string | null;
  /** The version the user put off; lasts until the program closes. */
  repoussee: string | null;
  /** Instant of the last check that reached an answer. */
  derniereVerif: number | null;
  /** The running program's version as the core gives it; null until it answered. */
  versionCourante: string | null;
  /** The program was started with its update checks off. */
  verificationsCoupees: boolean;
  /** The version on offer is installed by the system's package manager, not by Calvorin. */
  parLeSysteme: boolean;
}

export const ETAT_UPDATER_INITIAL: EtatUpdater = {
  etat: 'inactif',
  version: null,
  notes: null,
  date: null,
  recu: 0,
  total: null,
  erreur: null,
  repoussee: null,
  derniereVerif: null,
  versionCourante: null,
  verificationsCoupees: false,
  parLeSysteme: false,
};

/** State of the update check and install; memory only, every start begins afresh. */
export const useUpdaterStore = create<EtatUpdater>(() => ({ ...ETAT_UPDATER_INITIAL }));

export function estOccupe(etat: EtatMiseAJour): boolean {
  return etat === 'telechargement' || etat === 'installation';
}
