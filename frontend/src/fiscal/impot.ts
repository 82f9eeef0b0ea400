// Income tax of a household by parts, and the share of it due to the
// business. Nothing rounded here.
import { baremeDe } from './baremes';
import { VL_INCOME_LIMIT, vlIncomeLimit } from './indications';
import { microRates, type CaParCategorie } from './micro';
import { vlActive, type TaxActivity } from '../domaine/gestion/statut';
import type { ProfileRecord } from '../core/profiles/profil';

export { VL_INCOME_LIMIT, vlIncomeLimit };

export interface ImpotActivite {
  revenu_imposable: number;
  ir: number;
  /** Marginal rate. */
  tmi: number;
  parts: number;
}

export interface ImpotMicro extends ImpotActivite {
  mode: 'versement_liberatoire' | 'bareme';
}

const partsRetenues = (parts: number) => (Number(parts) > 0 ? Number(parts) : 1);

/** Tax on the income of the year `annee` (this calendar year when not given). */
export function incomeTax(revenu: number, parts = 1, annee?: number): { impot: number; tmi: number } {
  const { INCOME_TAX_BRACKETS, DECOTE } = baremeDe(annee);
  const p = partsRetenues(parts);
  const q = Math.max(0, Number(revenu) || 0) / p;
  let parPart = 0;
  let tmi = 0;
  let bas = 0;
  for (const tranche of INCOME_TAX_BRACKETS) {
    const haut = tranche.jusqua ?? Infinity;
    if (q > bas) {
      parPart += (Math.min(q, haut) - bas) * tranche.taux;
      if (tranche.taux > 0) tmi = tranche.taux;
    }
    bas = haut;
  }
  const g = parPart * p;
  const decote = Math.max(0, (p >= 2 ? DECOTE.seuilDeuxParts : DECOTE.seuilUnePart) - DECOTE.taux * g);
  return { impot: Math.max(0, g - decote), tmi };
}

/** Household tax with the business income less the tax without it. */
export function incomeTaxOfExtraIncome(revenuActivite: number, parts = 1, autresRevenus = 0, annee?: number): ImpotActivite {
  const o = Math.max(0, Number(autresRevenus) || 0);
  const activite = Math.max(0, Number(revenuActivite) || 0);
  const avec = incomeTax(o + activite, parts, annee);
  const sans = incomeTax(o, parts, annee);
  return { revenu_imposable: activite, ir: Math.max(0, avec.impot - sans.impot), tmi: avec.tmi, parts: partsRetenues(parts) };
}

export function microIncomeTax(
  profil: Partial<ProfileRecord> | null | undefined,
  caParCategorie: CaParCategorie,
  options: { parts?: number; autresRevenus?: number; versementLiberatoire?: number; annee?: number } = {},
): ImpotMicro {
  const { annee } = options;
  const { MICRO_ABATEMENTS, MICRO_ABATEMENT_MINIMUM } = baremeDe(annee);
  const tauxAbattement = (c: string) => MICRO_ABATEMENTS[c as TaxActivity] ?? MICRO_ABATEMENTS['bnc-liberal'];
  const parts = partsRetenues(options.parts ?? 1);
  const lignes = Object.entries(caParCategorie).map(([c, v]) => [c, Number(v) || 0] as const);
  if (vlActive(profil)) {
    const ir =
      typeof options.versementLiberatoire === 'number'
        ? options.versementLiberatoire
        : lignes.reduce((s, [c, t]) => s + t * microRates(c, true, annee).ir, 0);
    return { mode: 'versement_liberatoire', revenu_imposable: 0, ir, tmi: 0, parts };
  }
  let imposable = 0;
  for (const [c, t] of lignes) {
    if (!(t > 0)) continue;
    imposable += t - Math.min(t, Math.max(t * tauxAbattement(c), MICRO_ABATEMENT_MINIMUM));
  }
  return { mode: 'bareme', ...incomeTaxOfExtraIncome(imposable, parts, options.autresRevenus ?? 0, annee) };
}
