// A restore cut short: its marker is written before the restore's one write
// to storage and removed by that very write.
import { effacerCle, lireBrut } from '../core/storage/stockage';

export const CLE_RESTAURATION_EN_COURS = 'calvorin.restauration_en_cours';

/**
 * The notice of a restore cut short before its data was stored (the page
 * closed or the program stopped on the way): its marker is then still
 * there, and the data is the one from before. Null when there is none; the
 * marker goes once read.
 */
export function restaurationInterrompue(): string | null {
  const brut = lireBrut(CLE_RESTAURATION_EN_COURS);
  if (brut === null) return null;
  effacerCle(CLE_RESTAURATION_EN_COURS);
  let copie: unknown = null;
  try {
    const m: unknown = JSON.parse(brut);
    if (m !== null && typeof m === 'object') copie = (m as { copie?: unknown }).copie;
  } catch {
    copie = null;
  }
  const chemin = typeof copie === 'string' ? copie : '';
  const coupure = chemin.lastIndexOf('/');
  const nom = chemin.slice(coupure + 1);
  return (
    "La dernière restauration a été interrompue avant d'être enregistrée : vos données sont restées celles d'avant. " +
    (nom
      ? `La copie de sécurité prise juste avant est « ${nom} »${coupure > 0 ? `, dans ${chemin.slice(0, coupure)}` : ''}. `
      : 'La copie de sécurité prise juste avant est le fichier « calvorin-avant-restauration-….json » le plus récent du dossier des sauvegardes. ') +
    'Relancez la restauration depuis Paramètres → Sauvegarde & données.'
  );
}

