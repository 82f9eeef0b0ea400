// The VAT screen's texts that change with the return's cadence and the year.
import { VAT_SIMPLIFIED_LAST_YEAR, type Cadence } from '../domaine/gestion/statut';
import { formatNombre, zeroSiNegligeable, formatDecimales } from '../core/format/format';

const DERNIERE = VAT_SIMPLIFIED_LAST_YEAR;
const SUIVANTE = VAT_SIMPLIFIED_LAST_YEAR + 1;
const PORTAIL = 'impots.gouv.fr';

/** Two decimals and " €"; a negligible amount is a plain zero, never "-0,00". */
export function euros(n: number): string {
  return formatDecimales(zeroSiNegligeable(n)) + ' €';
}

export function taux(t: number): string {
  return formatNombre(t) + ' %';
}

export function sousTitreTva(cadence: Cadence | string, annee: number, simplifie: boolean): string {
  if (cadence === 'annuelle') {
    return 'Régime réel simplifié — déclaration annuelle CA12 + 2 acomptes (dernière CA12 : exercice ' + DERNIERE + ', déposée en mai ' + SUIVANTE + ').';
  }
  if (cadence === 'mensuelle') {
    return annee > DERNIERE
      ? 'Réel normal — déclaration CA3 mensuelle (sur option ; trimestrielle par défaut sous 1 M€ de CA).'
      : 'Régime réel normal — déclaration CA3 mensuelle.';
  }
  return simplifie
    ? 'Régime simplifié supprimé au 1er janvier ' + SUIVANTE + ' — déclaration CA3 trimestrielle, sans acomptes.'
    : 'Régime réel normal — déclaration CA3 trimestrielle (mensuelle sur option).';
}

export function texteDeclaration(cadence: Cadence | string, annee: number, simplifie: boolean): string {
  if (cadence === 'annuelle') {
    return (
      'CA12 annuelle, sur ' + PORTAIL + ' : deux acomptes (55 % de la TVA due l\'année précédente en juillet, 40 % en décembre, payés entre le 15 et le 24 du mois), ' +
      'puis la déclaration annuelle le 2e jour ouvré suivant le 1er mai de l\'année suivante. La CA12 de l\'exercice ' + DERNIERE + ' est la dernière.'
    );
  }
  if (cadence === 'mensuelle') {
    return (
      'CA3 mensuelle, sur ' + PORTAIL + ', entre le 15 et le 24 du mois suivant (date indiquée dans votre espace professionnel).' +
      (annee > DERNIERE
        ? ' À partir de ' + SUIVANTE + ', le mensuel est une option (demande au service des impôts par la messagerie sécurisée, effet au 1er jour du trimestre civil suivant) ou s\'impose au-delà de 1 M€ de CA. Le choix se règle dans Paramètres.'
        : '')
    );
  }
  return (
    'CA3 trimestrielle, sur ' + PORTAIL + ', entre le 15 et le 24 du mois qui suit le trimestre (la date exacte figure dans votre espace professionnel).' +
    (simplifie ? ' Depuis le 1er janvier ' + SUIVANTE + ', le régime simplifié (CA12 + acomptes) n\'existe plus : la bascule vers la CA3 est automatique.' : '')
  );
}

export function noteFranchise(n: number): string {
  return n + ' facture' + (n > 1 ? 's' : '') + ' de la période ' + (n > 1 ? 'ont été émises' : 'a été émise') + " en franchise en base : aucune TVA n'y est comptée.";
}
