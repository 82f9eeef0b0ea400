import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  coherenceSirenSiret,
  dateIsoVersFr,
  luhnValide,
  validerApe,
  validerIban,
  validerSiren,
  validerSiret,
  validerTvaIntracom,
  type ResultatIdentifiant,
} from './identifiants';

const ok: ResultatIdentifiant = { ok: true };
const non = (reason: string): ResultatIdentifiant => ({ ok: false, reason });

describe('SIREN and SIRET', () => {
  it.each<[string, (t: string) => ResultatIdentifiant, string, ResultatIdentifiant]>([
    ['SIREN', validerSiren, '', ok],
    ['SIREN', validerSiren, '   ', ok],
    ['SIREN', validerSiren, '732 829 320', ok],
    ['SIREN', validerSiren, '732\u00A0829\u202F320', ok],
    ['SIREN', validerSiren, '732829321', non('Le SIREN ne passe pas la vérification Luhn.')],
    ['SIREN', validerSiren, '73282932', non('Le SIREN doit faire 9 chiffres (vous en avez 8).')],
    ['SIREN', validerSiren, '7328293201', non('Le SIREN doit faire 9 chiffres (vous en avez 10).')],
    ['SIREN', validerSiren, '73282932O', non('Le SIREN ne doit contenir que des chiffres.')],
    ['SIREN', validerSiren, '-73282932', non('Le SIREN ne doit contenir que des chiffres.')],
    ['SIRET', validerSiret, '732 829 320 00074', ok],
    ['SIRET', validerSiret, '73282932000075', non('Le SIRET ne passe pas la vérification Luhn.')],
    ['SIRET', validerSiret, '7328293200007', non('Le SIRET doit faire 14 chiffres (vous en avez 13).')],
    ['SIRET', validerSiret, '7328293200007x', non('Le SIRET ne doit contenir que des chiffres.')],
    // La Poste's establishments: no Luhn key, whatever the digits after its SIREN.
    ['SIRET', validerSiret, '35600000012345', ok],
    ['SIRET', validerSiret, '35600000000049', ok],
    ['SIRET', validerSiret, '3560000001234', non('Le SIRET doit faire 14 chiffres (vous en avez 13).')],
    ['SIRET', validerSiret, '35600001012345', non('Le SIRET ne passe pas la vérification Luhn.')],
  ])('%s %j', (_nom, valider, texte, attendu) => {
    expect(valider(texte)).toEqual(attendu);
  });

  it.each<[string, boolean]>([
    ['0', true],
    ['18', true],
    ['732829320', true],
    ['732829321', false],
    ['4992739716', true],
    ['', false],
    ['12 3', false],
    ['a0', false],
  ])('Luhn of %j is %s', (chiffres, attendu) => {
    expect(luhnValide(chiffres)).toBe(attendu);
  });

  it.each<[string, string, string | undefined]>([
    ['732829320', '73282932000074', undefined],
    ['732 829 320', '732 829 320 00074', undefined],
    ['552100554', '73282932000074', "Le SIRET doit commencer par les 9 chiffres du SIREN : l'un des deux est mal recopié."],
    ['', '73282932000074', undefined],
    ['55210055', '73282932000074', undefined],
    ['552100554', '7328293200007', undefined],
  ])('consistency of SIREN %j and SIRET %j', (siren, siret, attendu) => {
    expect(coherenceSirenSiret(siren, siret)).toBe(attendu);
  });
});

describe('IBAN', () => {
  const FORMAT = non("L'IBAN n'est pas au bon format (ex. FR76 3000 6000 0112 3456 7890 189).");
  const CLE = non("L'IBAN ne passe pas la vérification de sa clé : un chiffre est probablement mal recopié.");
  it.each<[string, ResultatIdentifiant]>([
    ['', ok],
    // The example of the format sentence is itself valid.
    ['FR76 3000 6000 0112 3456 7890 189', ok],
    ['fr76 3000 6000 0112 3456 7890 189', ok],
    ['FR76 3000 6000 0112 3456 7890 188', CLE],
    ['FR76 3000 6000 0112 3456 7891 189', CLE],
    ['FR76 3000 6000 0112 3456 7890 18', non('Un IBAN français compte 27 caractères (vous en avez 26).')],
    ['FR7630006000011234567890189X', non('Un IBAN français compte 27 caractères (vous en avez 28).')],
    ['FR1420041010050500013M02606', ok],
    ['DE89370400440532013000', ok],
    ['GB29NWBK60161331926819', ok],
    ['FRXX30006000011234567890189', FORMAT],
    ['7630006000011234567890189', FORMAT],
    ['DE8937040044', FORMAT],
    ['FR76-3000-6000-0112-3456-7890-189', FORMAT],
  ])('%j', (texte, attendu) => {
    expect(validerIban(texte)).toEqual(attendu);
  });
});

describe('intra-community VAT number', () => {
  it.each<[string, string | undefined, ResultatIdentifiant]>([
    ['', undefined, ok],
    ['FR44 732829320', undefined, ok],
    ['fr44732829320', '732 829 320', ok],
    ['FR45732829320', undefined, non('La clé ne correspond pas au SIREN (clé attendue : 44).')],
    // A SIREN that is a multiple of 97 has the key 12; a key below 10 keeps its zero.
    ['FR13000000097', undefined, non('La clé ne correspond pas au SIREN (clé attendue : 12).')],
    ['FR12000000097', undefined, ok],
    ['FR00000000002', undefined, non('La clé ne correspond pas au SIREN (clé attendue : 18).')],
    ['FR00000000030', undefined, non('La clé ne correspond pas au SIREN (clé attendue : 05).')],
    ['FR05000000030', undefined, ok],
    // A key holding a letter is not checked.
    ['FRXA732829320', undefined, ok],
    ['FR4A732829320', undefined, ok],
    ['FR44732829320', '552100554', non('Les 9 derniers chiffres doivent être votre SIREN (552100554).')],
    ['FR44732829320', '55210055', ok],
    ['FR4473282932', undefined, non('Un n° de TVA français compte « FR » + 2 caractères + les 9 chiffres du SIREN.')],
    ['FR44-732829320', undefined, non('Un n° de TVA français compte « FR » + 2 caractères + les 9 chiffres du SIREN.')],
    ['DE123456789', undefined, ok],
    ['BE0123456789', undefined, ok],
    ['DE1', undefined, non('Format attendu : code pays + numéro (ex. FR32123456789).')],
    ['123456789', undefined, non('Format attendu : code pays + numéro (ex. FR32123456789).')],
    ['DE12345678901234', undefined, non('Format attendu : code pays + numéro (ex. FR32123456789).')],
  ])('%j with SIREN %j', (texte, siren, attendu) => {
    expect(validerTvaIntracom(texte, siren)).toEqual(attendu);
  });
});

describe('APE code and dates', () => {
  it.each<[string, boolean]>([
    ['', true],
    ['6201Z', true],
    ['62.01Z', true],
    ['6201z', true],
    [' 62 01 Z ', true],
    ['620Z', false],
    ['62011', false],
    ['62..01Z', false],
    ['6201ZZ', false],
  ])('APE %j valid: %s', (texte, valide) => {
    expect(validerApe(texte)).toEqual(valide ? ok : non('Format attendu : 4 chiffres et une lettre (ex. 6201Z).'));
  });

  it('writes an ISO date the French way', () => {
    expect(dateIsoVersFr('2026-03-09')).toBe('09/03/2026');
  });
});

// The same verdicts as Debian's python3-stdnum, number by number, except where
// our rules knowingly differ (each difference checked to be one).
describe('agreement with python3-stdnum', () => {
  type Genre = 'siren' | 'siret' | 'iban' | 'tva';
  const VALIDEURS: Record<Genre, (t: string) => ResultatIdentifiant> = {
    siren: validerSiren,
    siret: validerSiret,
    iban: validerIban,
    tva: (t) => validerTvaIntracom(t),
  };
  const VALIDES: Record<Genre, string[]> = {
    siren: ['732829320', '552100554', '443061841', '123456782', '900000001'],
    siret: ['73282932000074', '55210055400013', '44306184100021', '35600000000048'],
    iban: [
      'FR7630006000011234567890189',
      'FR1420041010050500013M02606',
      'DE89370400440532013000',
      'GB29NWBK60161331926819',
      'CH9300762011623852957',
      'MT84MALT011000012345MTLCAST001S',
    ],
    tva: ['FR44732829320', 'FR96552100554', 'FR64443061841', 'FR11123456782', 'FR68900000001'],
  };
  const unChiffreFaux = (t: string): string => {
    let i = Math.floor(t.length / 2);
    while (!/\d/.test(t[i])) i++;
    return t.slice(0, i) + String((Number(t[i]) + 1) % 10) + t.slice(i + 1);
  };
  const cas: [Genre, string][] = [];
  for (const [genre, numeros] of Object.entries(VALIDES) as [Genre, string[]][]) {
    for (const n of numeros) cas.push([genre, n], [genre, unChiffreFaux(n)], [genre, n.slice(0, -1)], [genre, n + '0']);
  }
  // Where the two differ on purpose: stdnum also wants a digit sum divisible
  // by 5 from La Poste, a valid SIREN inside a SIRET, a French BBAN layout and
  // Belgium's own key; our rules ask none of these.
  const DIFFERENCES: [Genre, string][] = [
    ['siret', '35600000012345'],
    ['siret', '80331491000016'],
    ['iban', 'BE68539007547034'],
  ];

  const verdicts = (liste: [Genre, string][]): boolean[] =>
    JSON.parse(
      execFileSync('/usr/bin/python3', [fileURLToPath(new URL('./verdicts-stdnum.py', import.meta.url))], {
        input: JSON.stringify(liste),
        encoding: 'utf8',
      }),
    ) as boolean[];

  it('accepts and refuses the same numbers', () => {
    const attendus = verdicts(cas);
    const obtenus = cas.map(([genre, n]) => VALIDEURS[genre](n).ok);
    expect(cas.map((c, i) => [...c, obtenus[i]])).toEqual(cas.map((c, i) => [...c, attendus[i]]));
    // The table holds both verdicts for every kind.
    for (const genre of Object.keys(VALIDES)) {
      const v = cas.flatMap(([g], i) => (g === genre ? [attendus[i]] : []));
      expect(v).toContain(true);
      expect(v).toContain(false);
    }
  });

  it('differs only where our rules say so', () => {
    expect(verdicts(DIFFERENCES)).toEqual([false, false, false]);
    expect(DIFFERENCES.map(([genre, n]) => VALIDEURS[genre](n).ok)).toEqual([true, true, true]);
  });
});
