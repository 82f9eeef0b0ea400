// Yearly contributions of a self-employed person and of a farmer on one
// annual income, by brackets of the social-security ceiling. Nothing rounded.
import { baremeDe } from './baremes';
import { PASS } from './indications';

export { PASS };
export const PASS_MONTHLY = PASS / 12;

export interface TnsContributions {
  revenu_pro: number;
  maladie: number;
  ij: number;
  vieillesse_base: number;
  vieillesse_compl: number;
  invalidite_deces: number;
  allocations_fam: number;
  csg_crds: number;
  formation_pro: number;
  total: number;
  rate_effectif: number;
  acre_exoneration: number;
}

export interface MsaContributions {
  revenu_pro: number;
  amexa: number;
  ava_avi: number;
  rco: number;
  invalidite: number;
  allocations_fam: number;
  csg_crds: number;
  formation_pro: number;
  atexa_forfait: number;
  total: number;
  rate_effectif: number;
}

const revenuRetenu = (revenu: number) => Math.max(0, Number(revenu) || 0);

/** Rate that grows from 0 at `bas` to the full rate at `haut`, then stays. */
function progressif(s: number, taux: number, bas: number, haut: number): number {
  if (s <= bas) return 0;
  if (s <= haut) return (s * taux * (s - bas)) / (haut - bas);
  return s * taux;
}

// Family allowances from 1.1 to 1.4 ceiling (the full rate is reached at 1.4).
const allocationsFamiliales = (s: number, taux: number, plafond: number) =>
  s >= 1.4 * plafond ? s * taux : progressif(s, taux, 1.1 * plafond, 1.4 * plafond);

/** ACRE exemption: full up to 3/4 of the ceiling, none from the ceiling, linear between. */
export function acreTnsCoefficient(revenu: number, annee?: number): number {
  const { PASS } = baremeDe(annee);
  const s = Number(revenu) || 0;
  if (s <= 0.75 * PASS) return 1;
  if (s >= PASS) return 0;
  return (PASS - s) / (0.25 * PASS);
}

/** Contributions on the income of the year `annee` (this calendar year when not given). */
export function tnsContributions(revenu: number, cipav = false, acre = false, annee?: number): TnsContributions {
  const { PASS, TNS_BASE_PENSION_FLOOR, TNS_RATES: T } = baremeDe(annee);
  const s = revenuRetenu(revenu);
  const a = acre ? acreTnsCoefficient(s, annee) : 0;
  const f = 1 - a;
  const lignes = {
    maladie: progressif(s, T.maladie, 0.4 * PASS, 1.1 * PASS) * f,
    ij: Math.min(Math.max(s, 0.4 * PASS), 5 * PASS) * T.ij,
    vieillesse_base: (Math.min(Math.max(s, TNS_BASE_PENSION_FLOOR), PASS) * T.vieillesseBase + Math.max(0, s - PASS) * T.vieillesseBaseAuDela) * f,
    vieillesse_compl: cipav
      ? s * T.complementaireCipav
      : Math.min(s, PASS) * T.complementaire + Math.max(0, Math.min(s, 4 * PASS) - PASS) * T.complementaireTranche2,
    invalidite_deces: Math.min(Math.max(s, 0.115 * PASS), PASS) * T.invalidite * f,
    allocations_fam: allocationsFamiliales(s, T.allocations, PASS) * f,
    csg_crds: s * T.csgCrds,
    formation_pro: Math.min(s, PASS) * T.formation,
  };
  const total = Object.values(lignes).reduce((t, v) => t + v, 0);
  return { revenu_pro: s, ...lignes, total, rate_effectif: s > 0 ? total / s : 0, acre_exoneration: a };
}

export function msaContributions(
  revenu: number,
  options: { activite?: string; atexa_forfait?: number; annee?: number } = {},
): MsaContributions {
  const { PASS, ATEXA_FORFAITS, MSA_RATES: M } = baremeDe(options.annee);
  const r = revenuRetenu(revenu);
  const activite = options.activite !== undefined && Object.hasOwn(ATEXA_FORFAITS, options.activite) ? options.activite : 'autre';
  const lignes = {
    amexa: progressif(r, M.amexa, 0.4 * PASS, 1.1 * PASS),
    ava_avi: Math.min(r, PASS) * M.avaAvi + Math.max(0, r - PASS) * M.avaAviAuDela,
    rco: Math.min(r, PASS) * M.rco,
    invalidite: Math.min(r, PASS) * M.invalidite,
    allocations_fam: allocationsFamiliales(r, M.allocations, PASS),
    csg_crds: r * M.csgCrds,
    formation_pro: Math.min(r, PASS) * M.formation,
    atexa_forfait: typeof options.atexa_forfait === 'number' ? options.atexa_forfait : ATEXA_FORFAITS[activite],
  };
  const total = Object.values(lignes).reduce((t, v) => t + v, 0);
  return { revenu_pro: r, ...lignes, total, rate_effectif: r > 0 ? total / r : 0 };
}
