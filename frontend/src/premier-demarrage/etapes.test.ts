import { describe, expect, it } from 'vitest';
import type { ProfileRecord } from '../core/profiles/profil';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import { DATE_INEXISTANTE } from '../core/format/validation';
import { alignerGraines, etapeActivite, etapeFacturation, etapeLegale, etapeProfil, etatInitial, refusLogo, type EtatAssistant } from './etapes';

const BASE: EtatAssistant = etatInitial({ name: 'Mon entreprise' });
const avec = (patch: Partial<EtatAssistant>): EtatAssistant => ({ ...BASE, ...patch });
const erreurDe = (r: object) => ('erreur' in r ? (r as { erreur: string }).erreur : undefined);
const champsDe = (r: object) => ('champs' in r ? (r as { champs: Partial<ProfileRecord> }).champs : undefined);

describe('wizard start values', () => {
  it('takes the profile, leaving the default name and the farm category out', () => {
    expect(BASE).toMatchObject({ name: '', owner: '', mode: 'micro', categorie: null, cadence: 'quarterly', penaltyRate: 10, recoveryFee: 40, logo: null });
    const e = etatInitial({
      name: 'Atelier', regime: 'ei-bic-reel', categorie_fiscale: 'ba', caisse_liberale: 'cipav', cadence: 'monthly', acre: true,
      ir_release: true, penalty_rate: 12, logo_url: 'data:image/png;base64,AA',
    });
    expect(e).toMatchObject({ name: 'Atelier', mode: 'reel', categorie: null, caisse: 'cipav', cadence: 'monthly', acre: true, irRelease: true, penaltyRate: 12 });
  });
});

describe('wizard checks', () => {
  it('step 2 checks the business name before the owner and writes both trimmed', () => {
    expect(erreurDe(etapeProfil(avec({ owner: '' })))).toBe("Le nom de l'activité est obligatoire.");
    expect(erreurDe(etapeProfil(avec({ name: 'Studio' })))).toBe(
      'Vos prénom et nom est obligatoire. Ils figurent obligatoirement sur vos factures d\'entrepreneur individuel.',
    );
    expect(erreurDe(etapeProfil(avec({ name: 'x'.repeat(121), owner: 'A' })))).toContain('maximum 120');
    expect(champsDe(etapeProfil(avec({ name: ' Studio ', owner: ' Léa Roy ' })))).toEqual({ name: 'Studio', owner: 'Léa Roy' });
  });

  it.each([
    [{}, 'Choisissez la nature de votre activité'],
    [{ categorie: 'bnc', dateDebut: '2026-02-30' }, "La date de début d'activité n'est pas valide."],
    [{ categorie: 'bnc', acre: true }, "Indiquez votre date de début d'activité"],
    // 31/02 typed with ACRE on: an impossible day, not a missing one.
    [{ categorie: 'bnc', acre: true, dateDebut: DATE_INEXISTANTE }, "La date de début d'activité n'est pas valide."],
  ] as const)('step 3 refuses %j', (patch, texte) => {
    expect(erreurDe(etapeActivite(avec(patch), {}))).toContain(texte);
  });

  // Each row: the choices of steps 2 and 3, the profile before, the legal fields written.
  it.each([
    ['micro BNC with the Cipav', { mode: 'micro', categorie: 'bnc', caisse: 'cipav', irRelease: true, cadence: 'monthly' }, {},
      { regime: 'auto-entrepreneur', regime_fiscal: 'micro', caisse_liberale: 'cipav', tax_activity: 'liberal-cipav', ir_release: true, cadence: 'monthly',
        activityType: 'Profession libérale', sub: 'Micro-entrepreneur · BNC' }],
    ['real BNC keeps the cadence and drops the VL', { mode: 'reel', categorie: 'bnc', irRelease: true, cadence: 'monthly' }, { cadence: 'annual' },
      { regime: 'ei-bnc-reel', regime_fiscal: 'reel_simplifie', ir_release: false, cadence: 'annual', tax_activity: 'bnc-liberal', sub: 'EI au réel · BNC' }],
    ['real sales with no cadence yet', { mode: 'reel', categorie: 'bic_vente' }, { cadence: '' },
      { regime: 'ei-bic-reel', cadence: 'quarterly', tax_activity: 'bic-ventes', caisse_liberale: null }],
    ['a fund chosen under BNC is dropped for BIC', { categorie: 'bic_services', caisse: 'cipav' }, { regime_tva: 'reel_normal' },
      { tax_activity: 'bic-services', caisse_liberale: null, regime_tva: 'reel_normal', is_agricole: false, social_regime: 'urssaf' }],
  ] as const)('step 3: %s', (_nom, patch, profil, attendu) => {
    const champs = champsDe(etapeActivite(avec(patch as Partial<EtatAssistant>), profil));
    expect(champs).toMatchObject({ forme_juridique: 'ei', categorie_fiscale: patch.categorie, ...attendu });
  });

  it('step 3 removes the start date when the field is empty', () => {
    const champs = champsDe(etapeActivite(avec({ categorie: 'bnc' }), { date_debut_activite: '2025-01-01' }));
    expect(champs).toHaveProperty('date_debut_activite', undefined);
    expect(JSON.parse(JSON.stringify({ date_debut_activite: '2025-01-01', ...champs }))).not.toHaveProperty('date_debut_activite');
  });

  it.each([
    [{}, undefined, { siret: '', siren: '', address: '', iban: '' }],
    [{ siret: '732 829 320 00074' }, undefined, { siret: '73282932000074', siren: '732829320' }],
    [{ siret: '73282932000075' }, 'SIRET', undefined],
    [{ siren: '732829321' }, 'SIREN', undefined],
    [{ siret: '73282932000074', siren: '552100554' }, 'Le SIRET doit commencer par les 9 chiffres du SIREN', undefined],
    [{ iban: 'fr76 3000 6000 0112 3456 7890 189' }, undefined, { iban: 'FR7630006000011234567890189' }],
    [{ iban: 'FR76 3000 6000 0112 3456 7890 188' }, 'IBAN', undefined],
    [{ address: 'x'.repeat(401) }, "L'adresse est trop long", undefined],
  ])('step 4 with %j', (patch, erreur, champs) => {
    const r = etapeLegale(avec(patch));
    if (erreur) expect(erreurDe(r)).toContain(erreur);
    else expect(champsDe(r)).toMatchObject(champs as object);
  });

  it.each([
    [{ recoveryFee: 39 }, "L'indemnité de recouvrement doit être au moins 40. Le montant légal est de 40 € (art. D441-5 du code de commerce)."],
    [{ recoveryFee: 0 }, "L'indemnité de recouvrement doit être au moins 40. Le montant légal est de 40 € (art. D441-5 du code de commerce)."],
    [{ recoveryFee: 10001 }, "L'indemnité de recouvrement dépasse"],
    [{ penaltyRate: 100.5 }, 'Le taux de pénalités dépasse'],
    [{ penaltyRate: -1 }, 'Le taux de pénalités ne peut pas être négatif'],
  ])('step 5 refuses %j', (patch, texte) => {
    expect(erreurDe(etapeFacturation(avec(patch)))).toContain(texte);
  });

  it('step 5 accepts a zero or full rate and the legal fee', () => {
    expect(champsDe(etapeFacturation(avec({ penaltyRate: 0, recoveryFee: 40, bic: 'CMCIFR2A' })))).toEqual({
      bic: 'CMCIFR2A', bank: '', penalty_rate: 0, recovery_fee: 40, logo_url: '',
    });
    expect(champsDe(etapeFacturation(avec({ penaltyRate: 100 })))).toHaveProperty('penalty_rate', 100);
  });

  it.each([
    [512_000, 'image/png', undefined],
    [512_001, 'image/png', 'Logo trop lourd : 500 Ko (maximum 500 Ko). Réduisez l\'image puis réessayez.'],
    [2_000_000, 'image/jpeg', 'Logo trop lourd : 1953 Ko (maximum 500 Ko). Réduisez l\'image puis réessayez.'],
    [1000, 'application/pdf', 'Le logo doit être une image (PNG, JPG ou SVG).'],
  ])('a logo of %i bytes (%s)', (size, type, attendu) => {
    expect(refusLogo({ size, type })).toBe(attendu);
  });
});

describe('seed activity alignment', () => {
  const act = (id: string, patch: Partial<ActivityRecord> = {}): ActivityRecord =>
    ({ id, profile_id: 'p-1', name: 'Services', kind: 'service', color: 'c', archived: false, ...patch }) as ActivityRecord;
  const autre = act('a-service-p-2', { profile_id: 'p-2' });

  it('keeps the first untouched seed, sets its kind and drops the other seeds of the profile', () => {
    const r = alignerGraines([act('a-services-p-1'), act('a-ecom-p-1', { kind: 'ecommerce' }), autre], [], 'p-1', 'bic_vente');
    expect(r?.map((a) => [a.id, a.kind, a.name])).toEqual([['a-services-p-1', 'ecommerce', 'Activité principale'], ['a-service-p-2', 'service', 'Services']]);
    expect(r?.[0].color).toBe('oklch(0.78 0.10 60)');
    // A plain service seed keeps its name.
    expect(alignerGraines([act('a-service-p-1', { name: 'Conseil' })], [], 'p-1', 'bnc')?.[0]).toMatchObject({ name: 'Conseil', kind: 'service' });
  });

  it.each([
    ['a revenue on a seed', [act('a-service-p-1')], [{ activity_id: 'a-service-p-1' }]],
    ['an activity created by the user', [act('a-service-p-1'), act('a-k3j4h5g')], []],
    ['a seed with its own rate', [act('a-service-p-1', { tax_activity_override: 'bic-services' })], []],
    ['no activity', [autre], []],
  ])('changes nothing with %s', (_nom, activites, revenus) => {
    expect(alignerGraines(activites, revenus, 'p-1', 'bic_vente')).toBeNull();
  });
});
