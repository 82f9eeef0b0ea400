import type { ActivityProfile } from '../domaine/gestion/statut';

export type PageUrssaf = 'farm' | 'company' | 'selfEmployed' | 'declaration';

/** The page "/urssaf" draws for a profile: first match wins. */
export function pageUrssaf(ap: Pick<ActivityProfile, 'organisme' | 'regime' | 'hasIs' | 'hasSalariePage'>): { page: PageUrssaf; fil: string } {
  const micro = ap.regime === 'micro';
  if (ap.organisme === 'msa' && !micro) return { page: 'farm', fil: 'MSA' };
  if (ap.hasIs) return { page: 'company', fil: 'Charges sociales' };
  if ((ap.organisme === 'urssaf_tns' || ap.organisme === 'cipav') && !micro) return { page: 'selfEmployed', fil: 'URSSAF (TNS)' };
  if (ap.hasSalariePage) return { page: 'company', fil: 'Charges sociales' };
  return { page: 'declaration', fil: ap.organisme === 'msa' ? 'MSA' : 'URSSAF' };
}
