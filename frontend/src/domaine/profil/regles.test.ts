import { describe, expect, it } from 'vitest';
import { activityProfile } from '../gestion/statut';
import type { ProfileRecord } from '../../core/profiles/profil';
import { changementCategorie, changementDependant, cleLibelle, normaliserPrefixe, prixArticle, refusEndpoint } from './regles';
import { lireSaisieNombre } from '../../core/components/CommitNumberField';

type P = Partial<ProfileRecord>;
const EI_MICRO_BNC: P = { forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', regime: 'auto-entrepreneur' };

describe('dependent update of the legal status', () => {
  // Each row: the profile, the change, and the fields the update must carry.
  const cas: [string, P, P, P][] = [
    ['micro → real simplified turns the VL off, BNC keeps its real regime name', { ...EI_MICRO_BNC, ir_release: true }, { regime_fiscal: 'reel_simplifie' },
      { regime_fiscal: 'reel_simplifie', ir_release: false, regime: 'ei-bnc-reel', tax_activity: 'bnc-liberal', sub: 'EI au réel · BNC' }],
    ['micro → real for BIC services', { ...EI_MICRO_BNC, categorie_fiscale: 'bic_services', ir_release: true }, { regime_fiscal: 'reel_normal' },
      { ir_release: false, regime: 'ei-bic-reel', tax_activity: 'bic-services', sub: 'EI au réel · BIC services' }],
    ['back to micro: an annual cadence becomes quarterly', { ...EI_MICRO_BNC, regime_fiscal: 'reel_simplifie', cadence: 'annual' }, { regime_fiscal: 'micro' },
      { cadence: 'quarterly', regime: 'auto-entrepreneur', sub: 'Micro-entrepreneur · BNC' }],
    ['the merged pension fund decides the BNC tax activity', EI_MICRO_BNC, { caisse_liberale: 'cipav' }, { tax_activity: 'liberal-cipav' }],
    ['a company form keeps the old regime field', { ...EI_MICRO_BNC, forme_juridique: 'sarl', regime_fiscal: 'is', regime: 'sarl' }, { categorie_fiscale: 'bic_vente' },
      { tax_activity: 'bic-ventes', ir_release: false, sub: 'SARL · IS' }],
    ['an old profile with only its regime word is read before deriving', { regime: 'ei-bnc-reel' }, { forme_juridique: 'ei' },
      { regime: 'ei-bnc-reel', ir_release: false, tax_activity: 'bnc-liberal' }],
  ];
  it.each(cas)('%s', (_nom, profil, change, attendu) => {
    const r = changementDependant(profil, change);
    expect(r).toMatchObject({ ...change, ...attendu });
    // The derived view of the result agrees with what was asked.
    const a = activityProfile({ ...profil, ...r });
    if (change.regime_fiscal) expect(a.regime).toBe(change.regime_fiscal);
  });

  it('micro keeps the VL and any cadence but annual; BA writes no tax activity', () => {
    expect(changementDependant({ ...EI_MICRO_BNC, ir_release: true, cadence: 'monthly' }, { tva_ca3_mensuelle: true })).not.toHaveProperty('ir_release');
    expect(changementDependant({ ...EI_MICRO_BNC, cadence: 'monthly' }, {})).not.toHaveProperty('cadence');
    const ba = changementCategorie({ ...EI_MICRO_BNC, tax_activity: 'bic-services' }, 'ba');
    expect(ba).toMatchObject({ categorie_fiscale: 'ba', is_agricole: true, social_regime: 'msa', caisse_liberale: null });
    expect(ba).not.toHaveProperty('tax_activity');
  });

  it('a category change clears the fund outside BNC and turns the farm flags off when leaving BA', () => {
    expect(changementCategorie({ ...EI_MICRO_BNC, caisse_liberale: 'cipav' }, 'bic_services')).toMatchObject({
      caisse_liberale: null, tax_activity: 'bic-services',
    });
    const sortie = changementCategorie({ ...EI_MICRO_BNC, categorie_fiscale: 'ba', is_agricole: true, social_regime: 'msa' }, 'bic_vente');
    expect(sortie).toMatchObject({ is_agricole: false, social_regime: 'urssaf', tax_activity: 'bic-ventes' });
    expect(changementCategorie(EI_MICRO_BNC, 'bnc')).not.toHaveProperty('is_agricole');
  });
});

describe('invoicing settings rules', () => {
  it.each([
    ['dev-2026-', 6, 'DEV-20'],
    ['f-', 6, 'F-'],
    ['clients', 4, 'CLIE'],
    ['é€x', 4, 'É€X'],
    ['', 6, ''],
  ])('prefix %j cut to %i gives %j', (saisie, n, attendu) => {
    expect(normaliserPrefixe(saisie, n)).toBe(attendu);
  });

  it.each([
    ['', 0],
    ['  ', 0],
    ['49,90', 49.9],
    ['1 250 €', 1250],
    ['1.005', 1.01],
    ['12,344', 12.34],
    ['-5', undefined],
    ['abc', undefined],
  ])('catalogue price %j reads %j', (saisie, attendu) => {
    expect(prixArticle(saisie)).toBe(attendu);
  });

  it('catalogue labels compare without case or accents', () => {
    expect(cleLibelle('  Créa SITE ')).toBe(cleLibelle('crea site'));
    expect(cleLibelle('Œuvre')).not.toBe(cleLibelle('oeuvre'));
  });

  // The settings number fields of the fee, the rate and the prices.
  it.each([
    ['30', { min: 40, max: 10000, label: "L'indemnité forfaitaire", messageMin: 'Le montant légal est de 40 € entre professionnels (art. D441-5 du code de commerce).' },
      { erreur: 'Le montant légal est de 40 € entre professionnels (art. D441-5 du code de commerce).' }],
    ['40', { min: 40, max: 10000, label: "L'indemnité forfaitaire", value: 45 }, { valeur: 40 }],
    ['40', { min: 40, max: 10000, label: "L'indemnité forfaitaire", value: 40 }, null],
    ['10 001', { min: 40, max: 10000, label: "L'indemnité forfaitaire" }, { erreur: "L'indemnité forfaitaire ne peut pas dépasser 10 000 €." }],
    ['100,5 %', { min: 0, max: 100, label: 'Le taux de pénalités', unite: '%' }, { erreur: 'Le taux de pénalités ne peut pas dépasser 100 %.' }],
    ['-1', { min: 0, max: 100, label: "L'escompte", unite: '%' }, { erreur: "L'escompte ne peut pas être inférieur à 0 %." }],
    ['douze', { min: 0, max: 100, label: 'Le prix' }, { erreur: 'Le prix : saisissez un nombre (ex. 1,5).' }],
    ['', { min: 0, max: 100, label: 'Le prix', value: 3 }, null],
  ] as [string, Parameters<typeof lireSaisieNombre>[1], unknown][])('typed %j', (saisie, champ, attendu) => {
    const r = lireSaisieNombre(saisie, champ);
    expect(r && 'erreur' in r ? { erreur: r.erreur.replace(/\u202f/g, ' ') } : r).toEqual(attendu);
  });

  it.each([
    ['', undefined],
    ['https://api.test.plateforme.fr/v1', undefined],
    ['http://127.0.0.1:8080', undefined],
    ['http://localhost:9000/api', undefined],
    ['http://api.plateforme.fr', 'https://'],
    ['ftp://api.plateforme.fr', 'https://'],
    ['api.plateforme.fr', 'adresse complète'],
    ['http://127.0.0.1.evil.fr', 'https://'],
  ])('platform address %j', (adresse, attendu) => {
    const r = refusEndpoint(adresse);
    if (attendu === undefined) expect(r).toBeUndefined();
    else expect(r).toContain(attendu);
  });
});
