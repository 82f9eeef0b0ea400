// Hint texts of the ACRE and flat-rate income tax choices, shown by the
// legal-status card and the first-run wizard.
import { dateLocale, toIsoDate } from '../core/format/dates';
import { formatNombre } from '../core/format/format';
import { BAREMES, VL_INCOME_LIMIT, vlIncomeLimit } from './baremes';

export const ACRE_RATE_CHANGE_DATE = '2026-07-01';

export { VL_INCOME_LIMIT, vlIncomeLimit };

export interface AcreWindow {
  reduction: number;
  debut: string | null;
  fin: string | null;
  dateConnue: boolean;
}

/** ACRE window of a profile; an impossible day rolls over as the calendar does. */
export function acreWindow(profil: { acre?: unknown; date_debut_activite?: unknown } | null | undefined): AcreWindow | null {
  if (profil?.acre !== true) return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(typeof profil.date_debut_activite === 'string' ? profil.date_debut_activite : '');
  if (!m) return { reduction: 0.25, debut: null, fin: null, dateConnue: false };
  const depart = dateLocale(Number(m[1]), Number(m[2]), Number(m[3]));
  const debut = toIsoDate(depart);
  const trimestre = Math.floor(depart.getMonth() / 3);
  // Day 0 of the month after the third quarter after the start quarter.
  const fin = toIsoDate(dateLocale(depart.getFullYear(), (trimestre + 4) * 3 + 1, 0));
  return { reduction: debut < ACRE_RATE_CHANGE_DATE ? 0.5 : 0.25, debut, fin, dateConnue: true };
}

const enFr = (iso: string) => iso.split('-').reverse().join('/');

export function acreHint(dateDebut: unknown): string {
  const f = acreWindow({ acre: true, date_debut_activite: dateDebut });
  if (!f || !f.dateConnue || !f.debut || !f.fin) {
    return "Renseignez votre date de début d'activité : l'ACRE réduit vos cotisations de 25 % pour une création depuis le 1er juillet 2026 (50 % avant), jusqu'à la fin du 3e trimestre civil suivant le début.";
  }
  return (
    `Création le ${enFr(f.debut)} : cotisations sociales réduites de ${Math.round(f.reduction * 100)} % jusqu'au ${enFr(f.fin)}. ` +
    "L'ACRE se demande à l'URSSAF dans les 60 jours suivant le début d'activité."
  );
}

export function vlHint(annee: number = new Date().getFullYear()): string {
  return (
    `Option à demander à l'URSSAF. Condition ${annee} : revenu fiscal de référence ${annee - 2} inférieur à ` +
    `${formatNombre(vlIncomeLimit(annee))} € par part. Sans cette option, l'impôt se paie avec votre déclaration de revenus (2042-C-PRO).`
  );
}

/** Annual social-security ceiling of 2026, the year the hints name; engines read their year's table. */
export const PASS = BAREMES[2026].PASS;
