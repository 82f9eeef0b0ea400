// Figures of "/impots": the 2042-C-PRO recap, the real-regime estimate and the CFE.
import { baremeDe } from './baremes';
import { incomeTaxOfExtraIncome } from './impot';
import { tnsContributions } from './independants';
import { payrollBreakdown } from './paie';
import type { CaParCategorie } from './micro';
import type { AnnualStatement } from './bilan';

export type LigneMicroId = 'bic-ventes' | 'bic-services' | 'bnc-liberal';

export const CASES_2042: Record<LigneMicroId, { avecVl: string; sansVl: string; label: string }> = {
  'bic-ventes': { avecVl: '5TA', sansVl: '5KO', label: 'Ventes de marchandises (BIC)' },
  'bic-services': { avecVl: '5TB', sansVl: '5KP', label: 'Prestations de services (BIC)' },
  'bnc-liberal': { avecVl: '5TE', sansVl: '5HQ', label: 'Bénéfices non commerciaux (BNC)' },
};

export interface LigneMicro {
  id: LigneMicroId;
  label: string;
  montant: number;
  code: string;
}

/** CIPAV turnover goes on the BNC line; empty lines are dropped. */
export function lignesMicro(ca: CaParCategorie, vl: boolean): LigneMicro[] {
  const montants: Record<LigneMicroId, number> = {
    'bic-ventes': Number(ca['bic-ventes']) || 0,
    'bic-services': Number(ca['bic-services']) || 0,
    'bnc-liberal': (Number(ca['bnc-liberal']) || 0) + (Number(ca['liberal-cipav']) || 0),
  };
  return (Object.keys(CASES_2042) as LigneMicroId[])
    .filter((id) => Math.abs(montants[id]) > 0.004)
    .map((id) => ({ id, label: CASES_2042[id].label, montant: montants[id], code: vl ? CASES_2042[id].avecVl : CASES_2042[id].sansVl }));
}

/** Taxable share of a line after the flat allowance, never below 0. */
export function ligneAbattue(montant: number, id: LigneMicroId, annee?: number): { taux: number; imposable: number } {
  const { MICRO_ABATEMENTS, MICRO_ABATEMENT_MINIMUM } = baremeDe(annee);
  const taux = MICRO_ABATEMENTS[id];
  return { taux, imposable: Math.max(0, montant - Math.min(montant, Math.max(montant * taux, MICRO_ABATEMENT_MINIMUM))) };
}

type Lu = Record<string, unknown>;
export const partsDuProfil = (p: object) => (Number((p as Lu).ir_parts) > 0 ? Number((p as Lu).ir_parts) : 1);
export const autresRevenusDuProfil = (p: object) => Math.max(0, Number((p as Lu).ir_autres_revenus) || 0);

const nombreSaisi = (texte: string): number | null => {
  const s = texte.trim();
  if (s === '') return null;
  const n = Number(s.replace(/\s+/g, '').replace(',', '.'));
  return Number.isFinite(n) ? n : null;
};

/** Household parts: saved only from 1 to 10. */
export function lirePartsSaisies(texte: string): number | null {
  const n = nombreSaisi(texte);
  return n !== null && n >= 1 && n <= 10 ? n : null;
}

/** Other income or manager's pay: saved only when 0 or more. */
export function lireMontantPositif(texte: string): number | null {
  const n = nombreSaisi(texte);
  return n !== null && n >= 0 ? n : null;
}

/** Typed charges: empty keeps the statement's, a non-number counts 0, never below 0. */
export function chargesRetenues(texte: string, c0: number): number {
  if (texte.trim() === '') return c0;
  const n = Number(texte.replace(/\s+/g, '').replace(',', '.'));
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}

export interface EstimationReel {
  ca: number;
  c0: number;
  charges: number;
  benefice: number;
  societe: boolean;
  // company
  w: number;
  cotisationsW: number;
  coutW: number;
  netW: number;
  baseIs: number;
  is: number;
  distribuable: number;
  pfu: number;
  netDirigeant: number;
  // sole trader
  cotisationsTns: number;
  tauxTns: number;
  netAvantIr: number;
  ir: number;
  tmi: number;
  parts: number;
  autres: number;
  net: number;
}

interface ProfilReel {
  dirigeant_remuneration?: unknown;
  caisse_liberale?: unknown;
  acre?: unknown;
  ir_parts?: unknown;
  ir_autres_revenus?: unknown;
}

export function estimationReel(
  profilLu: object,
  s: Pick<AnnualStatement, 'totalCA' | 'resultat'>,
  chargesTexte: string,
  opts: { societe: boolean; organisme: string; annee?: number },
): EstimationReel {
  const profil = profilLu as ProfilReel;
  const ca = s.totalCA;
  const c0 = Math.max(0, ca - s.resultat);
  const charges = chargesRetenues(chargesTexte, c0);
  const benefice = Math.max(0, ca - charges);
  const cipav = profil.caisse_liberale === 'cipav';
  const acre = profil.acre === true;
  const w = Math.max(0, Number(profil.dirigeant_remuneration) || 0);
  let cotisationsW = 0;
  let coutW = 0;
  let netW = 0;
  if (w > 0) {
    if (opts.organisme === 'urssaf_salarie') {
      const b = payrollBreakdown(w / 12, { mandataire_social: true, annee: opts.annee });
      cotisationsW = (b.charges_patronales_nettes + b.charges_salariales) * 12;
      coutW = (b.brut + b.charges_patronales_nettes) * 12;
      netW = b.net * 12;
    } else {
      cotisationsW = tnsContributions(w, cipav, acre, opts.annee).total;
      coutW = w + cotisationsW;
      netW = w;
    }
  }
  const baseIs = Math.max(0, benefice - coutW);
  const is = Math.min(baseIs, 42500) * 0.15 + Math.max(0, baseIs - 42500) * 0.25;
  const distribuable = Math.max(0, baseIs - is);
  const pfu = distribuable * 0.314;
  const tns = tnsContributions(benefice, cipav, acre, opts.annee);
  const netAvantIr = benefice - tns.total;
  const parts = partsDuProfil(profil);
  const autres = autresRevenusDuProfil(profil);
  const impot = incomeTaxOfExtraIncome(Math.max(0, netAvantIr), parts, autres, opts.annee);
  return {
    ca,
    c0,
    charges,
    benefice,
    societe: opts.societe,
    w,
    cotisationsW,
    coutW,
    netW,
    baseIs,
    is,
    distribuable,
    pfu,
    netDirigeant: netW + distribuable - pfu,
    cotisationsTns: tns.total,
    tauxTns: tns.rate_effectif,
    netAvantIr,
    ir: impot.ir,
    tmi: impot.tmi,
    parts,
    autres,
    net: netAvantIr - impot.ir,
  };
}

/** The CFE of a year: none in the year of creation. */
export function cfe(profilLu: object, annee: number): { base: number; anneeCreation: number | null; exoneree: boolean } {
  const profil = profilLu as { cfe_base?: unknown; date_debut_activite?: unknown };
  const b = Number(profil.cfe_base);
  const base = b > 0 ? b : 600;
  const m = typeof profil.date_debut_activite === 'string' ? /^(\d{4})/.exec(profil.date_debut_activite) : null;
  const anneeCreation = m ? Number(m[1]) : null;
  return { base, anneeCreation, exoneree: anneeCreation !== null && annee <= anneeCreation };
}

export const LIASSES: Record<string, string> = {
  '2031': 'Liasse 2031 (BIC réel)',
  '2035': 'Déclaration 2035 (BNC, déclaration contrôlée)',
  '2065': 'Liasse 2065 (IS) + 2042 personnelle',
};

export const PORTAIL_FISCAL = 'impots.gouv.fr';
