import { describe, expect, it } from 'vitest';
import { PROFIL_PAR_DEFAUT, type ProfileRecord } from '../../core/profiles/profil';
import {
  activityProfile,
  legalFieldsOfProfile,
  microCeilingStatus,
  taxActivityOfProfile,
  vatFranchiseStatus,
  vatReturnCadence,
  vatThresholdsOfCategorie,
  type ActivityProfile,
} from './statut';
import { taxActivityOfActivity } from './useActivitiesStore';

const p = (champs: Record<string, unknown>) => champs as Partial<ProfileRecord>;

describe('activityProfile', () => {
  it('the default profile is a micro BNC sole trader in VAT franchise', () => {
    expect(activityProfile(PROFIL_PAR_DEFAUT, 2026)).toEqual({
      forme: 'ei', regime: 'micro', categorie: 'bnc', tva: 'franchise', organisme: 'urssaf_micro',
      displayLabel: 'EI · Micro BNC · Franchise TVA · URSSAF micro',
      hasComptaComplete: false, livreRecettesOnly: true, hasBilanGreffe: false, liasseFiscale: '2042-C-PRO',
      depensesDeductibles: false, collecteTva: false, recupereTva: false, mentionTvaFranchise: true, cadenceTva: null,
      hasUrssafMicroPage: true, hasSalariePage: false, tauxUrssafMicro: 0.256, cadenceUrssaf: 'trimestrielle',
      hasIs: false, hasIrPersonnel: true, vlPossible: true, mentionsSociete: false, plafondCa: 83600, plafondTvaFranchise: 37500,
    } satisfies ActivityProfile);
    expect(activityProfile({})).toMatchObject({ forme: 'ei', regime: 'micro', categorie: 'bnc', tva: 'franchise' });
    expect(activityProfile(null)).toMatchObject({ organisme: 'urssaf_micro' });
  });

  // Profile → the fields that differ between legal forms.
  const TABLE: [string, Record<string, unknown>, Partial<ActivityProfile>][] = [
    ['only regime sasu', { regime: 'sasu' },
      { forme: 'sasu', regime: 'is', categorie: 'bic_services', tva: 'reel_simplifie', organisme: 'urssaf_salarie', liasseFiscale: '2065',
        cadenceUrssaf: 'mensuelle', plafondTvaFranchise: null, plafondCa: null, tauxUrssafMicro: null, hasIs: true, hasIrPersonnel: false,
        hasBilanGreffe: true, mentionsSociete: true, hasSalariePage: true, collecteTva: true, cadenceTva: 'annuelle',
        displayLabel: 'SASU · IS BIC services · TVA réel simplifié · URSSAF salarié' }],
    ['only regime sas', { regime: 'sas' }, { forme: 'sas', organisme: 'urssaf_salarie' }],
    ['eurl without majority flag', { regime: 'eurl' }, { forme: 'eurl', organisme: 'urssaf_tns', cadenceUrssaf: 'annuelle' }],
    ['eurl, minority manager', { regime: 'eurl', gerant_majoritaire: false }, { organisme: 'urssaf_salarie' }],
    ['sarl without majority flag', { regime: 'sarl' }, { forme: 'sarl', organisme: 'urssaf_salarie' }],
    ['sarl, majority manager', { regime: 'sarl', gerant_majoritaire: true }, { organisme: 'urssaf_tns' }],
    ['legacy ei', { regime: 'ei' },
      { forme: 'ei', regime: 'reel_simplifie', categorie: 'bic_services', tva: 'franchise', organisme: 'urssaf_tns', liasseFiscale: '2031',
        hasComptaComplete: true, depensesDeductibles: true, vlPossible: false, plafondCa: null, plafondTvaFranchise: 37500 }],
    ['legacy ei-bnc-reel', { regime: 'ei-bnc-reel' }, { categorie: 'bnc', liasseFiscale: '2035' }],
    ['legacy liberal-bnc-reel with CIPAV', { regime: 'liberal-bnc-reel', caisse_liberale: 'cipav' }, { organisme: 'cipav', cadenceUrssaf: 'trimestrielle' }],
    ['micro with CIPAV', { regime: 'auto-entrepreneur', caisse_liberale: 'cipav' }, { organisme: 'urssaf_micro', tauxUrssafMicro: 0.232 }],
    ['legacy other', { regime: 'other' }, { forme: 'ei', regime: 'micro', categorie: 'bnc' }],
    ['micro goods', { forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bic_vente', regime_tva: 'franchise' },
      { tauxUrssafMicro: 0.123, plafondCa: 203100, plafondTvaFranchise: 85000, displayLabel: 'EI · Micro BIC vente · Franchise TVA · URSSAF micro' }],
    ['micro services', { forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bic_services', regime_tva: 'franchise' },
      { tauxUrssafMicro: 0.212, plafondCa: 83600 }],
    ['micro farm', { forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'ba', regime_tva: 'franchise' },
      { organisme: 'msa', plafondCa: 120000, tauxUrssafMicro: null, plafondTvaFranchise: null, cadenceUrssaf: 'annuelle' }],
    ['farm by the old social regime', { regime: 'auto-entrepreneur', social_regime: 'msa' }, { organisme: 'msa' }],
    ['real regime in farming', { forme_juridique: 'ei', regime_fiscal: 'reel_normal', categorie_fiscale: 'ba', regime_tva: 'reel_normal' },
      { liasseFiscale: null, organisme: 'msa', cadenceTva: 'mensuelle', displayLabel: 'EI · Réel normal BA · TVA réel normal · MSA' }],
    ['sci', { forme_juridique: 'sci', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'franchise' },
      { forme: 'sci', organisme: 'urssaf_tns', hasBilanGreffe: false, displayLabel: 'SCI · Réel simplifié BNC · Franchise TVA · URSSAF TNS' }],
    ['autre', { forme_juridique: 'autre', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise' },
      { forme: 'autre', organisme: 'urssaf_tns', tauxUrssafMicro: 0.256 }],
    ['four fields win over the legacy regime', { regime: 'sasu', forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise' },
      { forme: 'ei', organisme: 'urssaf_micro' }],
    ['incomplete fields take the rest from the regime', { regime: 'sasu', categorie_fiscale: 'bic_vente' },
      { forme: 'sasu', regime: 'is', categorie: 'bic_vente', tva: 'reel_simplifie', liasseFiscale: '2065' }],
  ];

  it.each(TABLE)('%s', (_nom, profil, attendu) => {
    expect(activityProfile(p(profil), 2026)).toMatchObject(attendu);
  });

  it('the VAT label and cadence follow the clock', () => {
    const reel = p({ regime: 'eurl' });
    expect(activityProfile(reel, 2026)).toMatchObject({ cadenceTva: 'annuelle', displayLabel: 'EURL · IS BIC services · TVA réel simplifié · URSSAF TNS' });
    expect(activityProfile(reel, 2027)).toMatchObject({ cadenceTva: 'trimestrielle', displayLabel: 'EURL · IS BIC services · TVA réel (CA3 trimestrielle) · URSSAF TNS' });
    expect(activityProfile(p({ regime: 'eurl', tva_ca3_mensuelle: true }), 2027).cadenceTva).toBe('mensuelle');
    expect(activityProfile(p({ regime: 'eurl', tva_ca3_mensuelle: 'oui' }), 2027).cadenceTva).toBe('trimestrielle');
  });

  it.each<[string, number, boolean, string | null]>([
    ['reel_simplifie', 2026, true, 'annuelle'],
    ['reel_simplifie', 2027, false, 'trimestrielle'],
    ['reel_simplifie', 2027, true, 'mensuelle'],
    ['reel_normal', 2026, false, 'mensuelle'],
    ['reel_normal', 2027, false, 'trimestrielle'],
    ['reel_normal', 2027, true, 'mensuelle'],
    ['franchise', 2027, true, null],
  ])('vatReturnCadence(%s, %i, %s) = %s', (tva, annee, mensuelle, attendu) => {
    expect(vatReturnCadence(tva, annee, mensuelle)).toBe(attendu);
  });

  it('is_agricole of complete fields is kept as stored, absent stays absent', () => {
    const complet = { forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', social_regime: 'msa' };
    expect('is_agricole' in legalFieldsOfProfile(p(complet))).toBe(false);
    expect(legalFieldsOfProfile(p({ ...complet, is_agricole: true })).is_agricole).toBe(true);
    expect(legalFieldsOfProfile(p({ regime: 'ei', social_regime: 'msa' })).is_agricole).toBe(true);
  });

  it('VAT thresholds of a category', () => {
    expect(vatThresholdsOfCategorie('bic_vente')).toEqual({ base: 85000, majore: 93500 });
    expect(vatThresholdsOfCategorie('ba')).toEqual({ base: 37500, majore: 41250 });
  });
});

describe('taxActivity', () => {
  it.each<[Record<string, unknown>, string]>([
    [{ categorie_fiscale: 'bic_vente' }, 'bic-ventes'],
    [{ categorie_fiscale: 'bic_services' }, 'bic-services'],
    [{ categorie_fiscale: 'bnc' }, 'bnc-liberal'],
    [{ categorie_fiscale: 'bnc', caisse_liberale: 'cipav' }, 'liberal-cipav'],
    [{ categorie_fiscale: 'ba', tax_activity: 'bic-ventes' }, 'bic-ventes'],
    [{}, 'bnc-liberal'],
    [{ tax_activity: 'bnc-liberal', caisse_liberale: 'cipav' }, 'liberal-cipav'],
  ])('of profile %j is %s', (profil, attendu) => {
    expect(taxActivityOfProfile(p(profil))).toBe(attendu);
  });

  it.each<[string | undefined, string]>([
    ['  bic-vente ', 'bic-ventes'],
    ['cipav', 'liberal-cipav'],
    ['bnc', 'bnc-liberal'],
    ['bic-services', 'bic-services'],
    ['BIC-VENTES', 'bic-services'],
    ['', 'bic-services'],
    [undefined, 'bic-services'],
  ])('of an activity with override %j is %s', (override, attendu) => {
    expect(taxActivityOfActivity({ tax_activity_override: override }, p({ categorie_fiscale: 'bic_services' }))).toBe(attendu);
  });
});

describe('vatFranchiseStatus', () => {
  it.each<[string, { total: number; services: number }, { total: number; services: number } | null, string | null, Record<string, unknown>]>([
    ['goods at exactly the base threshold', { total: 85000, services: 0 }, null, null,
      { etat: 'approche', controle: 'global', tvaDueDepuis: null, titre: 'Vous approchez du seuil de franchise de TVA' }],
    ['goods at exactly 80 %', { total: 68000, services: 0 }, null, null, { etat: 'approche' }],
    ['goods well below', { total: 10000, services: 0 }, null, null,
      { etat: 'sous_seuil', titre: 'Franchise en base de TVA',
        message: "Chiffre d'affaires global 2026 : 10\u202f000 € sur 85\u202f000 € (seuil de base). Au-delà de 93\u202f500 € (seuil majoré), la TVA serait due dès le jour du dépassement." }],
    ['services above the base threshold', { total: 40000, services: 40000 }, null, null,
      { etat: 'base_depassee', controle: 'services', ca: 40000, seuilBase: 37500, tvaDueDepuis: '2027-01-01',
        message: "Votre CA de prestations de services 2026 (40\u202f000 €) dépasse le seuil de base de 37\u202f500 €. La franchise est maintenue jusqu'au 31/12/2026 tant que vous restez sous 41\u202f250 € ; vous serez redevable de la TVA à partir du 1er janvier 2027." }],
    ['services above the raised threshold, date known', { total: 42000, services: 42000 }, null, '2026-09-14',
      { etat: 'majore_depasse', controle: 'services', tvaDueDepuis: '2026-09-14',
        message: 'Votre CA de prestations de services 2026 (42\u202f000 €) dépasse le seuil majoré de 41\u202f250 € : vous êtes redevable de la TVA dès le jour du dépassement (le 14/09/2026). Facturez la TVA à partir de cette date et passez au régime réel de TVA dans Paramètres.' }],
    ['goods above the raised threshold, date unknown', { total: 94000.4, services: 0 }, null, null,
      { etat: 'majore_depasse', controle: 'global', tvaDueDepuis: null,
        message: "Votre chiffre d'affaires 2026 (94\u202f000 €) dépasse le seuil majoré de 93\u202f500 € : vous êtes redevable de la TVA dès le jour du dépassement. Facturez la TVA à partir de cette date et passez au régime réel de TVA dans Paramètres." }],
    ['previous year above a base threshold', { total: 0, services: 0 }, { total: 50000, services: 38000 }, null,
      { etat: 'perdue_n1', tvaDueDepuis: '2026-01-01', titre: 'Franchise de TVA perdue depuis le 1er janvier',
        message: "Votre CA 2025 enregistré dans Calvorin (38\u202f000 €) dépasse le seuil de base (37\u202f500 €) : la franchise ne s'applique plus depuis le 1er janvier 2026. Vérifiez auprès de votre service des impôts (SIE), puis passez au régime réel de TVA dans Paramètres." }],
    ['previous year below', { total: 20000, services: 20000 }, { total: 30000, services: 30000 }, null, { etat: 'sous_seuil', controle: 'services' }],
  ])('%s', (_n, courant, precedent, date, attendu) => {
    expect(vatFranchiseStatus(courant, precedent, 2026, date)).toMatchObject(attendu);
  });
});

describe('microCeilingStatus', () => {
  it('equal ratios report the global check', () => {
    expect(microCeilingStatus({ total: 203100, services: 83600 })).toMatchObject({ controle: 'global', depasse: false, message: '203\u202f100 € sur 203\u202f100 €.' });
  });
  it('a larger services ratio reports the services part', () => {
    expect(microCeilingStatus({ total: 50000, services: 50000 }).message).toBe('50\u202f000 € sur 83\u202f600 € (part prestations de services).');
  });
  it('a ceiling strictly exceeded says so', () => {
    expect(microCeilingStatus({ total: 90000, services: 90000 })).toMatchObject({
      controle: 'services', depasse: true,
      message: 'Plafond micro dépassé (90\u202f000 € pour 83\u202f600 €). Une année de dépassement ne fait pas sortir du régime ; deux années consécutives entraînent le passage au réel au 1er janvier suivant.',
    });
  });
});
