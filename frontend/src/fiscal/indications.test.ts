import { describe, expect, it } from 'vitest';
import { acreHint, acreWindow, vlHint, vlIncomeLimit } from './indications';

describe('ACRE window and hint', () => {
  it.each([
    ['2026-06-30', 0.5, '2026-06-30', '2027-03-31'],
    ['2026-07-01', 0.25, '2026-07-01', '2027-06-30'],
    ['2026-01-15', 0.5, '2026-01-15', '2026-12-31'],
    ['2026-11-02', 0.25, '2026-11-02', '2027-09-30'],
    ['2026-02-31', 0.5, '2026-03-03', '2026-12-31'],
    ['2026-08-01T10:00', 0.25, '2026-08-01', '2027-06-30'],
  ])('a start on %s', (date, reduction, debut, fin) => {
    expect(acreWindow({ acre: true, date_debut_activite: date })).toEqual({ reduction, debut, fin, dateConnue: true });
  });

  it('no window without ACRE; an unknown date gives 25 % with no end', () => {
    expect(acreWindow({ acre: false, date_debut_activite: '2026-01-01' })).toBeNull();
    expect(acreWindow({ acre: true })).toEqual({ reduction: 0.25, debut: null, fin: null, dateConnue: false });
  });

  it('names the reduction and its end, or asks for the date', () => {
    expect(acreHint('2026-06-30')).toBe(
      "Création le 30/06/2026 : cotisations sociales réduites de 50 % jusqu'au 31/03/2027. L'ACRE se demande à l'URSSAF dans les 60 jours suivant le début d'activité.",
    );
    expect(acreHint('2026-09-10')).toContain('réduites de 25 % jusqu\'au 30/06/2027');
    for (const rien of ['', undefined, 'bientôt']) {
      expect(acreHint(rien)).toBe(
        "Renseignez votre date de début d'activité : l'ACRE réduit vos cotisations de 25 % pour une création depuis le 1er juillet 2026 (50 % avant), jusqu'à la fin du 3e trimestre civil suivant le début.",
      );
    }
  });
});

describe('flat-rate income tax hint', () => {
  it.each([
    [2026, 29315],
    [2027, 29579],
    [2025, 29579],
    [2031, 29579],
  ])('limit of %i', (annee, limite) => {
    expect(vlIncomeLimit(annee)).toBe(limite);
  });

  it('cites the reference income of two years before and the limit in French format', () => {
    const t = vlHint(2026).replace(/\u202f/g, ' ');
    expect(t).toBe(
      "Option à demander à l'URSSAF. Condition 2026 : revenu fiscal de référence 2024 inférieur à 29 315 € par part. Sans cette option, l'impôt se paie avec votre déclaration de revenus (2042-C-PRO).",
    );
    expect(vlHint(2030).replace(/\u202f/g, ' ')).toContain('Condition 2030 : revenu fiscal de référence 2028 inférieur à 29 579 €');
  });
});
