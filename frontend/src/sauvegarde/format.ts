// Sizes and times as the backup screens write them.
import { formatTaille } from './taille';

export const formaterTaille = formatTaille;

const DATE = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'long', year: 'numeric' });
const HEURE = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit', hour12: false });

/** "14 mars 2026 à 09:15"; "—" for an empty or unreadable time. */
export function formaterDateHeure(texte: string | null | undefined): string {
  if (!texte) return '—';
  const d = new Date(texte);
  if (Number.isNaN(d.getTime())) return '—';
  return `${DATE.format(d)} à ${HEURE.format(d)}`;
}
