// Which help sections a legal form sees, and which page each one opens.
import { PASS } from '../fiscal/indications';
import { VL_INCOME_LIMIT } from '../fiscal/baremes';

export type Groupe = 'societe' | 'reel' | 'micro' | null;

export function groupeDuRegime(regime: string): Groupe {
  if (['sasu', 'sas', 'eurl', 'sarl'].includes(regime)) return 'societe';
  if (['ei-bic-reel', 'ei-bnc-reel', 'liberal-bnc-reel', 'ei'].includes(regime)) return 'reel';
  if (regime === 'auto-entrepreneur') return 'micro';
  return null;
}

export interface SectionAide {
  id: string;
  label: string;
  icon: string;
}

function libelleIntro(regime: string): string {
  if (regime === 'sasu' || regime === 'sas') return 'Comprendre la SASU / SAS';
  if (regime === 'eurl' || regime === 'sarl') return "Comprendre l'EURL / SARL";
  if (regime === 'ei-bnc-reel' || regime === 'liberal-bnc-reel') return "Comprendre l'EI au réel (BNC, déclaration 2035)";
  if (regime === 'ei-bic-reel' || regime === 'ei') return "Comprendre l'EI au réel (BIC, déclaration 2031)";
  if (regime === 'other') return 'Comprendre votre statut';
  return "Comprendre l'auto-entrepreneur";
}

export function sectionsAide(regime: string): SectionAide[] {
  const g = groupeDuRegime(regime);
  const liste: (SectionAide | null)[] = [
    { id: 'intro', label: libelleIntro(regime), icon: 'info' },
    { id: 'devis-facture', label: 'Devis vs Facture', icon: 'file' },
    {
      id: 'declarations',
      label: g === 'societe' ? 'Charges sociales URSSAF / DSN' : g === 'reel' ? 'Cotisations TNS annuelles' : 'Déclarations URSSAF',
      icon: 'calendar',
    },
    { id: 'cas-pratique', label: 'Cas pratique : sous-traitance', icon: 'users' },
    { id: 'impots', label: g === 'societe' ? 'Impôt sur les Sociétés (IS)' : 'Impôt sur le revenu', icon: 'euro' },
    g === 'micro' ? { id: 'plafonds', label: 'Plafonds et seuils', icon: 'trend' } : null,
    {
      id: 'cotisations',
      label: g === 'societe' ? 'Charges et cotisations (IS, dividendes)' : g === 'reel' ? 'Cotisations TNS (régime réel)' : 'Cotisations et taux URSSAF',
      icon: 'tag',
    },
    { id: 'tva', label: g === 'micro' || g === 'reel' ? 'TVA et franchise' : 'TVA (collecte et reversement)', icon: 'tag' },
    { id: 'mentions', label: 'Mentions obligatoires', icon: 'pen' },
    g === 'micro' ? { id: 'limites', label: 'Quand changer de statut', icon: 'briefcase' } : null,
    g === 'societe' ? { id: 'bilan', label: 'Bilan annuel et compte de résultat', icon: 'file' } : null,
    { id: 'app', label: 'Comment utiliser Calvorin', icon: 'sparkle' },
    { id: 'agentique', label: 'Mode agentique IA', icon: 'spark2' },
  ];
  return liste.filter((s): s is SectionAide => s !== null);
}

export const plier = (t: string) => t.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

export function filtrerSections(sections: SectionAide[], recherche: string): SectionAide[] {
  if (recherche.trim() === '') return sections;
  const cle = plier(recherche);
  return sections.filter((s) => plier(s.label).includes(cle));
}

export type PageAide =
  | 'micro' | 'sasu' | 'eurl' | 'autre' | 'ei' | 'devis-facture' | 'declarations' | 'plafonds' | 'cotis-sasu' | 'cotis-eurl'
  | 'cotis-ei' | 'cotis-micro' | 'tva-societe' | 'tva-ei' | 'tva-micro' | 'mentions' | 'bilan' | 'app' | 'agentique'
  | 'cas-pratique' | 'is' | 'impots-eurl' | 'impots-ei' | 'ir-micro' | 'limites';

export function pageDeLaSection(id: string, regime: string): PageAide {
  const g = groupeDuRegime(regime);
  const sas = regime === 'sasu' || regime === 'sas';
  const eurl = regime === 'eurl' || regime === 'sarl';
  switch (id) {
    case 'intro':
      if (sas) return 'sasu';
      if (eurl) return 'eurl';
      if (g === 'reel') return 'ei';
      if (regime === 'other') return 'autre';
      return 'micro';
    case 'impots':
      return sas ? 'is' : eurl ? 'impots-eurl' : g === 'reel' ? 'impots-ei' : 'ir-micro';
    case 'cotisations':
      return sas ? 'cotis-sasu' : eurl ? 'cotis-eurl' : g === 'reel' ? 'cotis-ei' : 'cotis-micro';
    case 'tva':
      return g === 'societe' ? 'tva-societe' : g === 'reel' ? 'tva-ei' : 'tva-micro';
    case 'declarations':
    case 'devis-facture':
    case 'plafonds':
    case 'mentions':
    case 'bilan':
    case 'app':
    case 'agentique':
    case 'cas-pratique':
    case 'limites':
      return id;
    default:
      return 'micro';
  }
}

// ------------------------------------------------------------ figures

const EUROS = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 });

/** Rounded to the euro, French digit grouping, then " €". */
export const euros = (v: number) => EUROS.format(Math.round(v)).replace(/[\u00A0\u202F]/g, ' ') + ' €';

/** 0.256 → "25,6 %"; null when the profile has no micro rate. */
export function tauxMicro(taux: number | null | undefined): string | null {
  if (typeof taux !== 'number' || !Number.isFinite(taux)) return null;
  return (taux * 100).toFixed(1).replace('.', ',') + ' %';
}

export const PLAFOND_SECU = PASS;
export const LIMITE_VL_2026 = VL_INCOME_LIMIT[2026];
export const LIMITE_VL_2027 = VL_INCOME_LIMIT[2027];
