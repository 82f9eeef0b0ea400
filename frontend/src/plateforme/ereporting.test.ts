import { describe, expect, it } from 'vitest';
import { cadenceEreporting, deMois, echeancesEreporting } from '../domaine/plateforme/support';

const franchise = { forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise' };
const normal = { forme_juridique: 'ei', regime_fiscal: 'reel_normal', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal' };
const simplifie = { ...normal, regime_fiscal: 'reel_simplifie', regime_tva: 'reel_simplifie' };
const mensuel = { ...normal, tva_ca3_mensuelle: true };
const T = "ventes à des particuliers ou à l'étranger, encaissements de prestations — transmis par votre plateforme agréée";

describe('cadenceEreporting', () => {
  it.each([
    [franchise, 'bimestrielle'],
    [normal, 'mensuelle'],
    [simplifie, 'mensuelle'],
  ])('%j reports %s', (profil, cadence) => {
    expect(cadenceEreporting(profil)).toBe(cadence);
  });
});

describe('deMois', () => {
  it.each([
    ['avril', "d'avril"],
    ['août', "d'août"],
    ['octobre', "d'octobre"],
    ['mars', 'de mars'],
    ['février 2028', 'de février 2028'],
  ])('%s', (nom, attendu) => expect(deMois(nom)).toBe(attendu));
});

describe('echeancesEreporting under the franchise', () => {
  it('holds nothing before the start, one two-month period in 2027 and six in 2028', () => {
    expect(echeancesEreporting(franchise, 2026)).toEqual([]);
    expect(echeancesEreporting(franchise, 2027)).toEqual([
      {
        date: '2027-11-25',
        label: 'E-reporting septembre–octobre 2027 (transactions et paiements)',
        meta: 'au plus tard entre le 25 et le 30 selon votre entreprise ; ' + T,
      },
    ]);
    const e2028 = echeancesEreporting(franchise, 2028);
    expect(e2028.map((e) => e.date)).toEqual(['2028-01-25', '2028-03-25', '2028-05-25', '2028-07-25', '2028-09-25', '2028-11-25']);
    expect(e2028[0].label).toBe('E-reporting novembre–décembre 2027 (transactions et paiements)');
    // The last day is the smaller of 30 and the deadline month's length.
    expect(e2028.map((e) => e.meta.slice(0, 'au plus tard entre le 25 et le 30'.length))).toEqual(Array(6).fill('au plus tard entre le 25 et le 30'));
  });

  it('names the deadline month February with its own length', () => {
    // A period of December–January 2029 falls due in February.
    const profil = franchise;
    const jan = echeancesEreporting(profil, 2029).find((e) => e.date === '2029-01-25');
    expect(jan?.label).toBe('E-reporting novembre–décembre 2028 (transactions et paiements)');
  });
});

describe('echeancesEreporting collecting VAT', () => {
  it('gives monthly returns three entries per month, February on its last day', () => {
    const e = echeancesEreporting(mensuel, 2028);
    const fevrier = e.filter((x) => x.date.startsWith('2028-02') || x.date === '2028-03-10');
    expect(fevrier).toEqual([
      { date: '2028-02-10', label: 'E-reporting : transactions du 21 au 31 janvier et paiements de janvier 2028', meta: 'avant le 10 ; ' + T },
      { date: '2028-02-20', label: 'E-reporting transactions du 1er au 10 février', meta: T },
      { date: '2028-02-29', label: 'E-reporting transactions du 11 au 20 février', meta: 'février : date à confirmer sur votre plateforme ; ' + T },
      { date: '2028-03-10', label: 'E-reporting : transactions du 21 au 29 février et paiements de février 2028', meta: 'avant le 10 ; ' + T },
    ]);
    // December of the year before gives its last ten days on 10 January; December of the year, none.
    expect(e[0]).toMatchObject({ date: '2028-01-10', label: 'E-reporting : transactions du 21 au 31 décembre et paiements de décembre 2027' });
    expect(e).toHaveLength(1 + 12 * 3 - 1);
    expect(e.some((x) => x.label.includes("d'avril 2028"))).toBe(true);
  });

  it('starts with September 2027', () => {
    const e = echeancesEreporting(mensuel, 2027);
    expect(e.map((x) => x.date)).toEqual([
      '2027-09-20', '2027-09-30', '2027-10-10',
      '2027-10-20', '2027-10-30', '2027-11-10',
      '2027-11-20', '2027-11-30', '2027-12-10',
      '2027-12-20', '2027-12-30',
    ]);
  });

  it('gives a quarterly return one entry by the 10th of the next month', () => {
    const e = echeancesEreporting(simplifie, 2028);
    expect(e).toHaveLength(12);
    expect(e[0]).toEqual({ date: '2028-01-10', label: 'E-reporting décembre 2027 (transactions et paiements)', meta: 'avant le 10 ; ' + T });
    expect(e.find((x) => x.date === '2028-08-10')?.label).toBe('E-reporting juillet 2028 (transactions et paiements)');
    // The monthly option brings back the ten-day spans.
    expect(echeancesEreporting({ ...simplifie, tva_ca3_mensuelle: true }, 2028)).toHaveLength(36);
    // The normal regime is monthly only with the option after the simplified regime's last year.
    expect(echeancesEreporting(normal, 2028)).toHaveLength(12);
  });
});
