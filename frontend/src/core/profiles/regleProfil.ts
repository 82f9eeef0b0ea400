// The legal and tax reading of a profile is the fiscal area's rule; the
// menu needs a few of its answers. The app hands the rule over at start, so
// the interface's core depends on no feature.
import type { ProfileRecord } from './profil';

/** What the menu reads of a profile's legal and tax situation. */
export interface VueProfil {
  organisme: string;
  collecteTva: boolean;
  hasComptaComplete: boolean;
  categorie: string;
  regime: string;
  forme: string;
}

export type RegleProfil = (profil: Partial<ProfileRecord>) => VueProfil;

let regle: RegleProfil | null = null;

export function definirRegleProfil(r: RegleProfil): void {
  regle = r;
}

export function vueProfil(profil: Partial<ProfileRecord>): VueProfil {
  if (!regle) throw new Error("La règle de lecture des profils n'a pas été fournie au démarrage.");
  return regle(profil);
}
