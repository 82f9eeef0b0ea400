// Reading of the asset dialog's fields.
import { validerDate } from '../core/format/validation';

export const MESSAGE_SAISIE_IMMOBILISATION = 'Renseignez un libellé et un montant valide.';
export const MESSAGE_DUREE_IMMOBILISATION = "La durée d'amortissement doit être un nombre entier d'années entre 1 et 30.";

/**
 * A typed duration that reads as a whole number must lie in 1–30 (a negative
 * or zero one would book no or negative depreciation); an unreadable one
 * becomes 1.
 */
export function lireSaisieImmobilisation(s: { label: string; montant: string; duree: string; date: string }):
  | { ok: true; montant: number; duree: number }
  | { ok: false; erreur: string } {
  const montant = Number(String(s.montant).trim().replace(',', '.'));
  if (s.label.trim() === '' || String(s.montant).trim() === '' || !Number.isFinite(montant) || montant <= 0) {
    return { ok: false, erreur: MESSAGE_SAISIE_IMMOBILISATION };
  }
  const texte = String(s.duree).trim();
  const lu = texte === '' ? Number.NaN : Number(texte);
  let duree = 1;
  if (Number.isInteger(lu)) {
    if (lu < 1 || lu > 30) return { ok: false, erreur: MESSAGE_DUREE_IMMOBILISATION };
    duree = lu;
  }
  // The depreciation starts on this day: an asset cannot go without it.
  const date = validerDate(s.date, "La date d'acquisition", { required: true });
  if (date) return { ok: false, erreur: date };
  return { ok: true, montant, duree };
}
