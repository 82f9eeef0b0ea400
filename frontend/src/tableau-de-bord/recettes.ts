// The revenue records the home screen and the menu's card draw from: at start,
// while years of records are not read, the stored summary of the current
// profile's index stands for them (see resumeRecettes).
import { useSyncExternalStore } from 'react';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { abonnerRecettes, recettesTenues } from '../domaine/gestion/resumeRecettes';
import type { RevenueRecord } from '../domaine/gestion/stores';

export function useRecettes(): readonly RevenueRecord[] {
  const id = useProfilesStore((s) => s.current.id);
  return useSyncExternalStore(abonnerRecettes, () => recettesTenues(id));
}
