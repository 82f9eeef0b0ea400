// How quotes are written on the screens.
import { formatEuro } from '../core/format/format';

export const MOTS_STATUT: Readonly<Record<string, string>> = {
  draft: 'brouillon',
  sent: 'envoyé',
  accepted: 'accepté',
  refused: 'refusé',
  converted: 'converti en facture',
};

export const motStatut = (statut: unknown): string => MOTS_STATUT[String(statut)] ?? String(statut ?? '');

/** "1 234,56 €". */
export const montantHt = (n: unknown): string => formatEuro(Number(n) || 0, true);
