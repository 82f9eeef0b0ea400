import { describe, expect, it } from 'vitest';
import {
  addDaysIso,
  ANNEE_MAX,
  dateDepuisIso,
  daysBetween,
  estDateIso,
  estEmailValide,
  estTelephoneValide,
  firstDayOfMonth,
  formatDate,
  formatDateCourte,
  formatEuro,
  formatLongDate,
  formatNombre,
  formatPercent,
  formatRelatif,
  greeting,
  jourLocal,
  lastDayOfMonth,
  messageErreur,
  parseMontant,
  pluriel,
  toIsoDate,
  validerDate,
  validerLignes,
  validerMois,
  validerMontant,
  validerOrdreDates,
  validerPourcentage,
  validerTauxTva,
  validerTexte,
  zeroSiNegligeable,
  formatDecimales,
  DATE_INEXISTANTE,
} from './index';

// fr-FR spaces: narrow no-break inside numbers, no-break before the euro sign.
const F = '\u202F';
const N = '\u00A0';

it('runs in the Paris time zone', () => {
  expect(new Date(2026, 0, 15).getTimezoneOffset()).toBe(-60);
  expect(new Date(2026, 6, 15).getTimezoneOffset()).toBe(-120);
});

describe('money and numbers', () => {
  it.each<[number, boolean, string]>([
    [0, false, `0${N}€`],
    [1234.5, false, `1${F}235${N}€`],
    [1234.5, true, `1${F}234,50${N}€`],
    [1234.567, true, `1${F}234,57${N}€`],
    [-0.4, false, `\u22120${N}€`],
    [-1234.5, false, `\u22121${F}235${N}€`],
    [-28.66, true, `\u221228,66${N}€`],
    [2.5, false, `3${N}€`],
    [1000000, true, `1${F}000${F}000,00${N}€`],
  ])('formatEuro(%d, %s)', (n, centimes, attendu) => {
    expect(formatEuro(n, centimes)).toBe(attendu);
  });

  it.each<[number, number | undefined, string]>([
    [0.256, undefined, '25,6 %'],
    [0.2, undefined, '20,0 %'],
    [0.0825, undefined, '8,3 %'],
    [0.0825, 2, '8,25 %'],
    [12.5, 0, `1${F}250 %`],
  ])('formatPercent(%d, %s)', (f, d, attendu) => {
    expect(formatPercent(f, d)).toBe(attendu);
  });

  it.each<[number, string]>([
    [1200.5, `1${F}200,5`],
    [0.125, '0,13'],
    [100000000, `100${F}000${F}000`],
    [-3, '-3'],
  ])('formatNombre(%d)', (n, attendu) => {
    expect(formatNombre(n)).toBe(attendu);
  });

  it.each<[number, number | undefined, number]>([
    [0.004, undefined, 0],
    [-0.0049, undefined, 0],
    [0.005, undefined, 0.005],
    [0.04, 1, 0],
    [Infinity, undefined, 0],
    [NaN, undefined, 0],
    [12.3456, undefined, 12.3456],
  ])('zeroSiNegligeable(%d, %s)', (n, d, attendu) => {
    expect(zeroSiNegligeable(n, d)).toBe(attendu);
  });

  it.each<[unknown, number | undefined]>([
    ['1 234,56', 1234.56],
    ['1.234,56', 1234.56],
    ['1,234.56', 1234.56],
    ['1234.56', 1234.56],
    ['1,5', 1.5],
    ['1,234', 1.234],
    ['1.234', 1.234],
    ['1.234.567', 1234567],
    ['1,234,567', 1234567],
    ['12 €', 12],
    [`1${F}200,50${N}€`, 1200.5],
    ['-3,5', -3.5],
    ['+2', 2],
    ['.5', 0.5],
    ['12.', 12],
    ['1e3', undefined],
    ['abc', undefined],
    ['1-2', undefined],
    ['', undefined],
    ['  € ', undefined],
    [null, undefined],
    [undefined, undefined],
    [Infinity, undefined],
    [42, 42],
    [-0.5, -0.5],
  ])('parseMontant(%j)', (v, attendu) => {
    expect(parseMontant(v)).toBe(attendu);
  });
});

describe('dates', () => {
  it.each<[string, number, string]>([
    ['2026-01-31', 30, '2026-03-02'],
    ['2026-12-31', 1, '2027-01-01'],
    ['2026-02-30', 0, '2026-03-02'],
    ['2026-03-28', 1, '2026-03-29'],
    ['2026-03-29', 1, '2026-03-30'],
    ['2026-10-25', 1, '2026-10-26'],
    ['2026-03-01', -1, '2026-02-28'],
    ['2026-13-01', 0, '2027-01-01'],
    ['pas une date', 3, 'pas une date'],
    ['2026-00-10', 1, '2026-00-10'],
    ['2026-05', 1, '2026-05'],
  ])('addDaysIso(%s, %d)', (d, n, attendu) => {
    expect(addDaysIso(d, n)).toBe(attendu);
  });

  it.each<[string, string, number]>([
    ['2026-03-29', '2026-03-30', 1],
    ['2026-03-28', '2026-03-29', 1],
    ['2026-10-25', '2026-10-26', 1],
    ['2026-03-01', '2026-04-01', 31],
    ['2026-04-01', '2026-03-01', -31],
    ['2026-01-01', '2027-01-01', 365],
  ])('daysBetween(%s, %s)', (a, b, n) => {
    expect(daysBetween(dateDepuisIso(a), dateDepuisIso(b))).toBe(n);
    expect(daysBetween(a, b)).toBe(n);
  });

  it('reads and writes local calendar days, never through UTC', () => {
    const minuitEte = dateDepuisIso('2026-07-01');
    expect([minuitEte.getFullYear(), minuitEte.getMonth(), minuitEte.getDate(), minuitEte.getHours()]).toEqual([2026, 6, 1, 0]);
    expect(toIsoDate(minuitEte)).toBe('2026-07-01');
    expect(toIsoDate(new Date(2026, 2, 29, 0, 30))).toBe('2026-03-29');
    expect(toIsoDate(new Date(2026, 11, 31, 23, 59))).toBe('2026-12-31');
    expect(toIsoDate(firstDayOfMonth(new Date(2026, 1, 17)))).toBe('2026-02-01');
    expect(toIsoDate(lastDayOfMonth(new Date(2028, 1, 3)))).toBe('2028-02-29');
    expect(toIsoDate(lastDayOfMonth(new Date(2026, 11, 3)))).toBe('2026-12-31');
    expect(dateDepuisIso('2026-03-05T12:00:00Z').toISOString()).toBe('2026-03-05T12:00:00.000Z');
  });

  it.each<[string | null, string, string]>([
    ['2026-12-05', '05/12/2026', '05 déc. 2026'],
    ['2026-02-01', '01/02/2026', '01 févr. 2026'],
    ['', '—', '—'],
    [null, '—', '—'],
    ['n/importe', '—', '—'],
    ['2026-02-30', '—', '—'],
    ['2026-13-45', '—', '—'],
  ])('formatDate(%j)', (d, numerique, courte) => {
    expect(formatDate(d)).toBe(numerique);
    expect(formatDateCourte(d)).toBe(courte);
  });

  it('formatLongDate', () => {
    expect(formatLongDate(new Date(2026, 11, 14))).toBe('lundi 14 décembre 2026');
    expect(formatLongDate(new Date(2026, 7, 1))).toBe('samedi 1 août 2026');
  });

  it.each<[number, number, string]>([
    [5, 59, 'Bonsoir'],
    [6, 0, 'Bonjour'],
    [11, 59, 'Bonjour'],
    [12, 0, 'Bon après-midi'],
    [17, 59, 'Bon après-midi'],
    [18, 0, 'Bonsoir'],
    [0, 0, 'Bonsoir'],
  ])('greeting at %d:%d', (h, m, attendu) => {
    expect(greeting(new Date(2026, 5, 1, h, m))).toBe(attendu);
  });

  it.each<[number, string]>([
    [-5, "à l'instant"],
    [0.5, "à l'instant"],
    [1, 'il y a 1 min'],
    [59, 'il y a 59 min'],
    [60, 'il y a 1 h'],
    [23 * 60 + 59, 'il y a 23 h'],
    [47 * 60, 'il y a 1 j'],
    [48 * 60, 'il y a 2 j'],
  ])('formatRelatif %d minutes ago', (minutes, attendu) => {
    const maintenant = Date.UTC(2026, 4, 10, 12);
    expect(formatRelatif(new Date(maintenant - minutes * 60000), maintenant)).toBe(attendu);
  });

  it.each<[number, string, string]>([
    [0, 'facture', '0 facture'],
    [1, 'facture', '1 facture'],
    [2, 'facture', '2 factures'],
    [1, 'mois', '1 mois'],
    [2, 'mois', '2 mois'],
    [3, 'prix', '3 prix'],
    [2, 'nez', '2 nez'],
  ])('pluriel(%d, %s)', (n, mot, attendu) => {
    expect(pluriel(n, mot)).toBe(attendu);
  });
});

describe('checks', () => {
  it.each<[unknown, object, string | undefined]>([
    ['abc', {}, 'Le montant HT : saisissez un nombre (ex. 1 200 ou 1200,50).'],
    ['-5', {}, 'Le montant HT ne peut pas être négatif. Corrigez la valeur (-5).'],
    [-1234.5, {}, `Le montant HT ne peut pas être négatif. Corrigez la valeur (-1${F}234,5).`],
    ['3', { min: 10 }, 'Le montant HT doit être au moins 10.'],
    ['0', {}, 'Le montant HT doit être supérieur à 0.'],
    ['0', { allowZero: true }, undefined],
    [100000000, {}, undefined],
    [100000001, {}, `Le montant HT dépasse la limite de vraisemblance (100${F}000${F}000 €). Vérifiez la saisie.`],
    [25, { max: 24, unit: 'h' }, 'Le montant HT dépasse la limite de vraisemblance (24 h). Vérifiez la saisie.'],
    [25, { max: 24, unit: '' }, 'Le montant HT dépasse la limite de vraisemblance (24). Vérifiez la saisie.'],
    [10, { min: 10, max: 10 }, undefined],
  ])('validerMontant(%j, %j)', (v, options, erreur) => {
    const r = validerMontant(v, 'Le montant HT', options);
    expect(r.error).toBe(erreur);
    expect(r.ok).toBe(erreur === undefined);
    if (erreur === undefined) expect(r.value).toBe(parseMontant(v));
  });

  it.each<[unknown, object, string | undefined]>([
    ['', {}, undefined],
    ['', { required: true }, "La date d'émission est obligatoire."],
    ['05/12/2026', {}, "La date d'émission : date invalide (format attendu JJ/MM/AAAA)."],
    ['2026-02-29', {}, "La date d'émission : date invalide (format attendu JJ/MM/AAAA)."],
    ['2028-02-29', {}, undefined],
    ['1990-01-01', {}, undefined],
    ['1989-12-31', {}, `La date d'émission : l'année 1989 n'est pas plausible (attendu entre 1990 et ${ANNEE_MAX}).`],
    ['2020-06-01', { minYear: 2021, maxYear: 2030 }, "La date d'émission : l'année 2020 n'est pas plausible (attendu entre 2021 et 2030)."],
  ])('validerDate(%j, %j)', (v, options, attendu) => {
    expect(validerDate(v, "La date d'émission", options)).toBe(attendu);
  });

  it.each<[unknown, string | undefined, string | undefined]>([
    ['', undefined, 'Le mois est obligatoire.'],
    ['2026-13', undefined, 'Le mois : format attendu AAAA-MM.'],
    ['2026-1', 'La période', 'La période : format attendu AAAA-MM.'],
    ['1985-03', undefined, `Le mois : l'année 1985 n'est pas plausible (attendu entre 1990 et ${ANNEE_MAX}).`],
    ['2026-03', undefined, undefined],
  ])('validerMois(%j)', (v, libelle, attendu) => {
    expect(validerMois(v, libelle)).toBe(attendu);
  });

  it.each<[unknown, unknown, string | undefined]>([
    ['2026-03-10', '2026-03-01', 'La fin précède le début.'],
    ['2026-03-10', '2026-03-10', undefined],
    ['2026-03-01', '2026-03-10', undefined],
    ['', '2026-03-01', undefined],
    ['2026-03-10', '2026-02-30', undefined],
  ])('validerOrdreDates(%j, %j)', (a, b, attendu) => {
    expect(validerOrdreDates(a, b, 'La fin précède le début.')).toBe(attendu);
  });

  it.each<[unknown, object, string | undefined]>([
    ['x', {}, "L'escompte : saisissez un pourcentage (ex. 1,5)."],
    ['150', {}, "L'escompte doit être compris entre 0 % et 100 % (saisi : 150 %)."],
    ['1,5', {}, undefined],
    [0.5, { min: 1, max: 2.5 }, "L'escompte doit être compris entre 1 % et 2,5 % (saisi : 0,5 %)."],
  ])('validerPourcentage(%j, %j)', (v, options, attendu) => {
    expect(validerPourcentage(v, "L'escompte", options)).toBe(attendu);
  });

  const TVA = 'Le taux de TVA doit être un taux français en vigueur (0 %, 0,9 %, 1,05 %, 2,1 %, 5,5 %, 8,5 %, 10 %, 13 %, 20 %).';
  it.each<[unknown, string | undefined]>([
    ['5,5', undefined],
    ['5.50', undefined],
    [20, undefined],
    [0, undefined],
    [19.6, TVA],
    [7, TVA],
    ['vingt', TVA],
  ])('validerTauxTva(%j)', (v, attendu) => {
    expect(validerTauxTva(v)).toBe(attendu);
  });

  it.each<[unknown, number, object, string | undefined]>([
    ['   ', 120, { required: true }, 'Le nom du client est obligatoire.'],
    ['', 120, {}, undefined],
    ['  Atelier  ', 7, {}, undefined],
    ['Atelier Bois', 7, {}, 'Le nom du client est trop long (12 caractères, maximum 7).'],
    ['x'.repeat(50001), 50000, {}, `Le nom du client est trop long (50${F}001 caractères, maximum 50${F}000).`],
  ])('validerTexte(%j, %d)', (v, max, options, attendu) => {
    expect(validerTexte(v, 'Le nom du client', max, options)).toBe(attendu);
  });

  const ligne = (qty: unknown, unit_price: unknown, extra: object = {}) => ({ qty, unit_price, label: 'Prestation', ...extra });
  it.each<[unknown[], object, string | undefined]>([
    [[], {}, 'Ajoutez au moins une ligne de prestation.'],
    [[ligne(1, 100), ligne(NaN, 1)], {}, 'Ligne 2 : la quantité doit être un nombre.'],
    [[ligne(1, '12')], {}, 'Ligne 1 : le prix unitaire doit être un nombre.'],
    [[ligne(-1.5, -10)], {}, 'Ligne 1 : la quantité ne peut pas être négative (-1.5).'],
    [[ligne(1, -1234.5)], {}, 'Ligne 1 : le prix unitaire ne peut pas être négatif (-1234.5 €).'],
    [[ligne(1, -50)], { allowNegative: true }, undefined],
    [[ligne(-1, -50)], { allowNegative: true }, "Ligne 1 : sur un avoir, la quantité reste positive (c'est le prix qui est négatif)."],
    [[ligne(0, 10)], {}, 'Ligne 1 : la quantité doit être supérieure à 0.'],
    [[ligne(1, 100000001)], {}, `Ligne 1 : le prix unitaire dépasse la limite de vraisemblance (100${F}000${F}000 €).`],
    [[ligne(1, -600)], { allowNegative: true, maxUnit: 500 }, 'Ligne 1 : le prix unitaire dépasse la limite de vraisemblance (500 €).'],
    [[ligne(1, 10, { tva_rate: 19.6 })], {}, 'Ligne 1 — le taux de TVA doit être un taux français en vigueur (0 %, 0,9 %, 1,05 %, 2,1 %, 5,5 %, 8,5 %, 10 %, 13 %, 20 %).'],
    [[ligne(1, 10, { tva_rate: 5.5, label: '' })], {}, undefined],
    [[ligne(1, 10, { label: 'x'.repeat(50001) })], {}, `Ligne 1 — le libellé est trop long (50${F}001 caractères, maximum 50${F}000).`],
  ])('validerLignes %#', (lignes, options, attendu) => {
    expect(validerLignes(lignes as never, options)).toBe(attendu);
  });

  it.each<[string, boolean]>([
    ['2026-02-28', true],
    ['2028-02-29', true],
    ['2026-02-29', false],
    ['2026-13-01', false],
    ['0099-01-01', false],
    ['2026-1-01', false],
    ['2026-01-01T00:00', false],
  ])('estDateIso(%s)', (t, attendu) => {
    expect(estDateIso(t)).toBe(attendu);
  });

  it.each<[string, boolean]>([
    ['jean@exemple.fr', true],
    ['  jean.dupont+devis@mail.exemple.co.uk ', true],
    ['jean@exemple', false],
    ['jean@exemple.f', false],
    ['jean@exemple.123', false],
    ['jean dupont@exemple.fr', false],
    ['a,b@exemple.fr', false],
  ])('estEmailValide(%s)', (t, attendu) => {
    expect(estEmailValide(t)).toBe(attendu);
  });

  it.each<[string, boolean]>([
    ['06 12 34 56 78', true],
    ['+33 (0)6.12.34.56.78', true],
    ['01/23-45', true],
    ['12345', false],
    ['06 12 34 56 78 ext 2', false],
    ['1'.repeat(21), false],
  ])('estTelephoneValide(%s)', (t, attendu) => {
    expect(estTelephoneValide(t)).toBe(attendu);
  });

  it('messageErreur is shared with the API module', () => {
    expect(messageErreur(new Error('Nom invalide.'))).toBe('Nom invalide.');
  });
});

describe('local day of a stored instant, east and west of UTC', () => {
  // The zone is switched for the case only: the platform reads TZ on each conversion.
  const dansLeFuseau = <T>(zone: string, f: () => T): T => {
    const avant = process.env.TZ;
    process.env.TZ = zone;
    try {
      return f();
    } finally {
      process.env.TZ = avant;
    }
  };
  it.each<[string, unknown, string]>([
    // Declared at 00:36 in Paris on the 17th: stored as the UTC 16th.
    ['Europe/Paris', '2026-12-16T23:36:00.000Z', '2026-12-17'],
    ['Pacific/Auckland', '2026-12-16T23:36:00.000Z', '2026-12-17'],
    ['America/New_York', '2026-12-16T23:36:00.000Z', '2026-12-16'],
    // Late evening in New York is already the next UTC day.
    ['America/New_York', '2026-12-17T03:00:00Z', '2026-12-16'],
    ['Pacific/Honolulu', '2026-07-01T09:59:59Z', '2026-06-30'],
    ['Europe/Paris', '2026-07-01T00:30:00+02:00', '2026-07-01'],
    ['UTC', '2026-12-16T23:36:00.000Z', '2026-12-16'],
    // A day, or a time without a zone, is already local.
    ['America/New_York', '2026-12-17', '2026-12-17'],
    ['Pacific/Auckland', '2026-12-17T23:59:00', '2026-12-17'],
    ['Europe/Paris', '', ''],
    ['Europe/Paris', 'pas une date', ''],
    ['Europe/Paris', undefined, ''],
  ])('%s: %s is the local day %s', (zone, stocke, jour) => {
    dansLeFuseau(zone, () => {
      expect(jourLocal(stocke)).toBe(jour);
      if (jour) expect(formatDate(jourLocal(stocke))).toBe(jour.split('-').reverse().join('/'));
    });
  });
});

describe('negative numbers carry the minus sign, never a hyphen', () => {
  it.each<[string, () => string, string]>([
    ['formatEuro', () => formatEuro(-259.09, true), `\u2212259,09${N}€`],
    ['formatPercent', () => formatPercent(-0.256), '\u221225,6 %'],
    ['formatDecimales', () => formatDecimales(-28.66), '\u221228,66'],
    ['formatDecimales, no decimals', () => formatDecimales(-1950, 0), `\u22121${F}950`],
    ['a positive number is unchanged', () => formatDecimales(28.66), '28,66'],
  ])('%s', (_n, f, attendu) => {
    expect(f()).toBe(attendu);
    expect(f()).not.toContain('-');
  });
});

describe('a typed day that does not exist is not a missing date', () => {
  it.each<[unknown, boolean, string | undefined]>([
    [DATE_INEXISTANTE, true, 'La date de la dépense : date invalide (format attendu JJ/MM/AAAA).'],
    [DATE_INEXISTANTE, false, 'La date de la dépense : date invalide (format attendu JJ/MM/AAAA).'],
    ['', true, 'La date de la dépense est obligatoire.'],
    ['', false, undefined],
    ['2026-02-31', true, 'La date de la dépense : date invalide (format attendu JJ/MM/AAAA).'],
  ])('%j, required %s', (valeur, required, attendu) => {
    expect(validerDate(valeur, 'La date de la dépense', { required })).toBe(attendu);
  });
});
