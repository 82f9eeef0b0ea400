import { describe, expect, it } from 'vitest';
import { payrollBreakdown } from '../fiscal/paie';
import type { AbsenceRecord } from '../domaine/gestion/stores';
import {
  absencesTriees,
  baseBulletin,
  champsSalarieInitiaux,
  contractEnded,
  employeeBreakdown,
  eurosSignes,
  libelleMois,
  paidLeaveAcquired,
  partTimeRatio,
  smicForHours,
  sousLeSmic,
  validerAbsence,
  validerSalarie,
  type ChampsSalarie,
} from './salaries';

const jour = (iso: string) => {
  const [a, m, j] = iso.split('-').map(Number);
  return new Date(a, m - 1, j);
};
const nb = (t: string) => t.replace(/[\u202f\u00a0]/g, ' ');

describe('paidLeaveAcquired', () => {
  it.each([
    ['hired inside the period', '2025-09-15', '2026-05-20', 20],
    ['the period restarts on June 1', '2025-09-15', '2026-06-02', 0],
    ['May 31 still counts from last June', '2024-01-10', '2026-05-31', 27.5],
    ['hired before the period: from June 1', '2020-03-01', '2026-12-16', 15],
    ['hired this month', '2026-12-03', '2026-12-16', 0],
    ['hired later than today', '2027-01-05', '2026-12-16', 0],
    ['one month', '2026-11-30', '2026-12-01', 2.5],
    ['a missing part', '2026-11', '2026-12-16', 0],
    ['nothing', undefined, '2026-12-16', 0],
  ])('%s', (_cas, embauche, aujourdhui, attendu) => {
    expect(paidLeaveAcquired(embauche, jour(aujourdhui))).toBe(attendu);
  });

  it('the period restarting each June keeps the count under the 30-day cap', () => {
    expect(paidLeaveAcquired('2026-06-01', jour('2027-05-31'))).toBe(27.5);
    expect(paidLeaveAcquired('2001-01-01', jour('2027-05-31'))).toBe(27.5);
  });
});

describe('hours and SMIC', () => {
  it.each([
    [35, 1867.02, 1],
    [17.5, 933.51, 0.5],
    [0, 1867.02, 1],
    [39, 1867.02, 1],
  ])('%d h', (heures, smic, ratio) => {
    expect(smicForHours(heures)).toBeCloseTo(smic, 9);
    expect(partTimeRatio({ weekly_hours: heures })).toBe(ratio);
  });

  it('the warning starts half a euro below the SMIC of the hours', () => {
    expect(sousLeSmic(1800, 35)).toBe(true);
    expect(sousLeSmic(1866.6, 35)).toBe(false);
    expect(sousLeSmic(933.0, 17.5)).toBe(true);
    expect(sousLeSmic(933.1, 17.5)).toBe(false);
    expect(sousLeSmic(0, 35)).toBe(false);
  });
});

describe('employeeBreakdown', () => {
  it('part time: the full-time equivalent halved, ratios kept', () => {
    const b = employeeBreakdown({ gross_monthly: 1000, weekly_hours: 17.5, cadre: false, dfs_rate: 0 });
    const plein = payrollBreakdown(2000);
    expect(b.brut).toBeCloseTo(1000, 9);
    expect(b.reduction_fillon).toBeCloseTo(plein.reduction_fillon / 2, 9);
    expect(b.cout_total).toBeCloseTo(plein.cout_total / 2, 9);
    expect(b.rate_patronal).toBe(plein.rate_patronal);
  });

  it('full time is the breakdown itself', () => {
    expect(employeeBreakdown({ gross_monthly: 2500, weekly_hours: 35, cadre: true, dfs_rate: 0.1 })).toEqual(payrollBreakdown(2500, { cadre: true, dfs_rate: 0.1 }));
  });
});

describe('small helpers', () => {
  it('a contract ends when its end date is before today', () => {
    const today = jour('2026-12-16');
    expect(contractEnded({ contract_end: '2026-12-15' }, today)).toBe(true);
    expect(contractEnded({ contract_end: '2026-12-16' }, today)).toBe(false);
    expect(contractEnded({}, today)).toBe(false);
  });

  it('month label, file base and signed amounts', () => {
    expect(libelleMois(jour('2026-05-03'))).toBe('mai 2026');
    expect(baseBulletin({ last_name: 'Martin' }, 'mai 2026')).toBe('pre-bulletin-Martin-mai-2026');
    expect(baseBulletin({ last_name: 'a/b' }, 'décembre 2026')).toBe('pre-bulletin-a_b-décembre-2026');
    expect(nb(eurosSignes(416.8, '−'))).toBe('−417 €');
    expect(nb(eurosSignes(-20, '−'))).toBe('+20 €');
    expect(nb(eurosSignes(1234.4, '+'))).toBe('+1 234 €');
  });

  it('absences newest start first; the same start keeps the order added', () => {
    const a = (id: string, start: string): AbsenceRecord => ({ id, type: 'rtt', start, end: start });
    expect(absencesTriees([a('1', '2026-03-01'), a('2', '2026-05-01'), a('3', '2026-03-01'), a('4', '2026-04-01')]).map((x) => x.id)).toEqual(['2', '4', '1', '3']);
  });
});

describe('new-employee checks, in their order', () => {
  const base: ChampsSalarie = { ...champsSalarieInitiaux(jour('2026-12-16')), first_name: 'Léa', last_name: 'Martin', gross_monthly: '2000' };
  const long = 'x'.repeat(81);
  it.each<[string, Partial<ChampsSalarie>, string]>([
    ['no first name', { first_name: '  ' }, 'Renseignez au moins le prénom et le nom du salarié.'],
    ['no last name, and the gross wrong too', { last_name: '', gross_monthly: 'abc' }, 'Renseignez au moins le prénom et le nom du salarié.'],
    ['first name too long', { first_name: long, role: long }, 'Le prénom est trop long (81 caractères, maximum 80).'],
    ['last name too long', { last_name: long }, 'Le nom est trop long (81 caractères, maximum 80).'],
    ['title too long', { role: long }, 'Le poste est trop long (81 caractères, maximum 80).'],
    ['agreement too long', { convention_collective: long, gross_monthly: '' }, 'La convention collective est trop long (81 caractères, maximum 80).'],
    ['gross empty', { gross_monthly: '' }, 'Le salaire brut mensuel : saisissez un nombre (ex. 1 200 ou 1200,50).'],
    ['gross too high', { gross_monthly: '500001' }, 'Le salaire brut mensuel dépasse la limite de vraisemblance (500 000 €). Vérifiez la saisie.'],
    ['gross zero', { gross_monthly: '0' }, 'Le salaire brut mensuel doit être supérieur à 0.'],
    ['hours too high', { weekly_hours: '61' }, 'Le temps de travail (h/semaine) dépasse la limite de vraisemblance (60 h). Vérifiez la saisie.'],
    ['hours negative', { weekly_hours: '-1' }, 'Le temps de travail (h/semaine) ne peut pas être négatif. Corrigez la valeur (-1).'],
    ['no hiring date', { hired_at: '' }, "La date d'embauche est obligatoire."],
    ['end date unreadable', { contract: 'cdd', contract_end: '2026-02-30' }, 'La date de fin de contrat : date invalide (format attendu JJ/MM/AAAA).'],
    ['end before hiring', { contract: 'cdd', contract_end: '2026-12-01' }, "La fin de contrat ne peut pas précéder la date d'embauche."],
    ['ssn with letters', { ssn: '1 85 05 2A 006 084' }, 'Le n° de Sécurité sociale doit comporter 13 à 15 chiffres.'],
    ['ssn too short', { ssn: '185057800608' }, 'Le n° de Sécurité sociale doit comporter 13 à 15 chiffres.'],
    ['ssn of 7 digits spread by spaces', { ssn: '1 2 3 4 5 6 7' }, 'Le n° de Sécurité sociale doit comporter 13 à 15 chiffres.'],
    ['ssn of 16 digits', { ssn: '1850578006084361' }, 'Le n° de Sécurité sociale doit comporter 13 à 15 chiffres.'],
  ])('%s', (_cas, patch, message) => {
    const r = validerSalarie({ ...base, ...patch });
    expect(nb('erreur' in r ? r.erreur : 'accepté')).toBe(nb(message));
  });

  it.each(['1850578006084', '185057800608436', '1 85 05 78 006 084 36'])('ssn %s passes', (ssn) => {
    expect(validerSalarie({ ...base, ssn })).toHaveProperty('fiche');
  });

  it('a valid form gives the record: trimmed, "—" without title, optional fields absent', () => {
    const r = validerSalarie({ ...base, first_name: ' Léa ', ssn: '1 85 05 78 006 084 36', dfs: '30', gross_monthly: '2 000,50', weekly_hours: '17,5' });
    expect(r).toEqual({
      fiche: {
        first_name: 'Léa', last_name: 'Martin', role: '—', ssn: '1 85 05 78 006 084 36', contract: 'cdi', hired_at: '2026-12-16',
        gross_monthly: 2000.5, weekly_hours: 17.5, cadre: false, dfs_rate: 0.3,
      },
    });
  });

  it('the end date counts only for contracts that have one', () => {
    expect(validerSalarie({ ...base, contract: 'cdi', contract_end: '2020-01-01' })).not.toHaveProperty('erreur');
    const r = validerSalarie({ ...base, contract: 'stage', contract_end: '2027-06-30' });
    expect('fiche' in r && r.fiche.contract_end).toBe('2027-06-30');
  });
});

describe('absence checks', () => {
  it.each([
    [{ start: '', end: '2026-01-02' }, "Le début de l'absence est obligatoire."],
    [{ start: '2026-01-02', end: '' }, "La fin de l'absence est obligatoire."],
    [{ start: '2026-01-02', end: '2026-13-01' }, "La fin de l'absence : date invalide (format attendu JJ/MM/AAAA)."],
    [{ start: '2026-01-02', end: '2026-01-01' }, "La fin de l'absence ne peut pas précéder son début."],
    [{ start: '2026-01-02', end: '2026-01-02' }, undefined],
  ])('%j', (dates, message) => {
    expect(validerAbsence({ type: 'maladie', ...dates })).toBe(message);
  });
});
