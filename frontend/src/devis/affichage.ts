// How quotes are written on the screens.
import { montantHt } from '../core/format/format';

export { montantHt };

export const MOTS_STATUT: Readonly<Record<string, string>> = {
  draft: 'brouillon',
  sent: 'envoyé',
  accepted: 'accepté',
  refused: 'refusé',
  converted: 'converti en facture',
};

export const motStatut = (statut: unknown): string => MOTS_STATUT[String(statut)] ?? String(statut ?? '');

