// Fixed assets depreciated on a straight line, the first year counted from
// the month of acquisition.
import { useAssetsStore, type AssetRecord } from '../domaine/gestion/stores';
import { parseDateText } from './datesDocuments';

export const ASSET_CATEGORY_LABEL = {
  materiel_info: 'Matériel informatique',
  materiel_outillage: 'Matériel & outillage',
  mobilier: 'Mobilier',
  vehicule: 'Véhicule',
  agencement: 'Agencements & travaux',
  logiciel: 'Logiciel',
  autre: 'Autre',
} as const;

export const DEFAULT_DURATION: Record<keyof typeof ASSET_CATEGORY_LABEL, number> = {
  materiel_info: 3,
  materiel_outillage: 5,
  mobilier: 10,
  vehicule: 5,
  agencement: 10,
  logiciel: 2,
  autre: 5,
};

type Amortissable = Pick<AssetRecord, 'amount_ht' | 'acquired_at' | 'duration_years'>;

/**
 * The year's depreciation, unrounded. A duration below one year (a stored
 * record from a restore or the assistant) books nothing rather than divide
 * by zero or book a negative charge.
 */
export function dotationForYear(bien: Amortissable, annee: number): number {
  const montant = Number(bien.amount_ht);
  const duree = Number(bien.duration_years);
  if (!Number.isFinite(montant) || !Number.isFinite(duree) || duree < 1) return 0;
  const d = parseDateText(bien.acquired_at);
  if (!d) return 0;
  const a = d.getFullYear();
  const m = d.getMonth();
  const annuel = montant / duree;
  if (annee < a) return 0;
  if (annee === a) return (annuel * (12 - m)) / 12;
  if (annee < a + duree) return annuel;
  if (annee === a + duree) return (annuel * m) / 12;
  return 0;
}

export function vncAtYear(bien: Amortissable, annee: number): number {
  const montant = Number(bien.amount_ht) || 0;
  const d = parseDateText(bien.acquired_at);
  if (!d) return montant;
  let cumul = 0;
  for (let y = d.getFullYear(); y <= annee; y++) cumul += dotationForYear(bien, y);
  return Math.max(0, montant - cumul);
}

export { useAssetsStore };
