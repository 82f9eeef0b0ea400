import { describe, expect, it } from 'vitest';
import { PROFIL_PAR_DEFAUT, type ProfileRecord } from '../core/profiles/profil';
import { dateLocale } from '../core/format/dates';
import { formatEuro, formatPercent } from '../core/format/format';
import { incomeTaxOfExtraIncome, microIncomeTax } from '../fiscal/impot';
import { tnsContributions } from '../fiscal/independants';
import { microContributionsOverPeriod, revenueByTaxActivity } from '../fiscal/micro';
import type { DeclarationRecord, RevenueRecord } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import {
  bandeauTva,
  estimationNet,
  jourEtMois,
  ligneCotisation,
  ligneEstimation,
  pastilleJours,
  plafondMicro,
  prochaineDeclaration,
  texteCotisationsSociales,
  texteDe,
} from './cartes';
import { activityProfile } from '../domaine/gestion/statut';
import { decalageAutomatique, periodeAuDecalage } from '../fiscal/declarationUrssaf';

const NNBSP = '\u202f';
const profil = (extra: Partial<ProfileRecord> = {}): ProfileRecord => ({
  ...PROFIL_PAR_DEFAUT,
  id: 'p-a',
  forme_juridique: 'ei',
  regime_fiscal: 'micro',
  categorie_fiscale: 'bnc',
  regime_tva: 'franchise',
  cadence: 'quarterly',
  ...extra,
});
const activites: ActivityRecord[] = [
  { id: 'a-1', profile_id: 'p-a', name: 'Conseil', kind: 'service', color: 'red', archived: false },
  { id: 'a-2', profile_id: 'p-a', name: 'Boutique', kind: 'ecommerce', color: 'blue', archived: false, tax_activity_override: 'bic-ventes' },
  { id: 'a-s', profile_id: 'p-a', name: 'Pose', kind: 'service', color: 'green', archived: false, tax_activity_override: 'bic-services' },
];
const rec = (month: string, amount: number, activity_id = 'a-1', profile_id = 'p-a') =>
  ({ id: 'r-' + month + amount + activity_id, profile_id, activity_id, amount, month, created_at: '' }) as RevenueRecord;
const decl = (period_key: string, paid = false, profile_id = 'p-a') =>
  ({ id: 'd-' + period_key, profile_id, period_key, ca_declared: 0, amount_due: 0, declared_at: '2026-01-01', paid_at: paid ? '2026-01-02' : null }) as DeclarationRecord;
const jour = (a: number, m: number, j: number) => dateLocale(a, m, j);
const T1_2026 = [rec('2026-01', 1000), rec('2026-02', 234.5), rec('2026-03', 0)];

describe('sidebar contribution card', () => {
  it.each([
    ['msa', profil({ categorie_fiscale: 'ba' }), 'MSA', 'Acomptes trimestriels mar/jun/sep · régul. déc.'],
    ['assimilated employee', profil({ forme_juridique: 'sasu', regime_fiscal: 'is' }), 'Charges sociales', "DSN mensuelle via paie · pas d'acompte"],
    ['TNS', profil({ regime_fiscal: 'reel_simplifie' }), 'URSSAF (TNS)', 'Acomptes provisionnels · revenus déclarés au printemps (2042-C-PRO)'],
    ['cipav', profil({ regime_fiscal: 'reel_simplifie', caisse_liberale: 'cipav' }), 'URSSAF (TNS)', 'Acomptes provisionnels · revenus déclarés au printemps (2042-C-PRO)'],
  ])('%s: a reminder of how the status pays', (_n, p, titre, texte) => {
    expect(ligneCotisation(p, [], [], jour(2026, 4, 18))).toEqual({ titre, texte, coche: false });
  });

  const PAYEES_8 = ['2026-T1', '2026-T2', '2026-T3', '2026-T4', '2027-T1', '2027-T2', '2027-T3', '2027-T4'].map((k) => decl('quarterly:' + k, true));
  it.each([
    ['(e) with revenue, 12 days to 30 April', profil(), [], T1_2026, jour(2026, 4, 18), `T1 2026 à déclarer dans 12j (CA 1${NNBSP}234,50 €).`, false],
    ['(e) without revenue', profil(), [], [], jour(2026, 4, 18), 'T1 2026 à déclarer dans 12j.', false],
    ['annual cadence is quarterly', profil({ cadence: 'annual' }), [], T1_2026, jour(2026, 4, 18), `T1 2026 à déclarer dans 12j (CA 1${NNBSP}234,50 €).`, false],
    ['(c) declared, not paid', profil(), [decl('quarterly:2026-T1')], T1_2026, jour(2026, 4, 18), 'T1 2026 déclarée, en attente de prélèvement.', true],
    ['(f) paid moves to the next period', profil(), [decl('quarterly:2026-T1', true)], T1_2026, jour(2026, 4, 18), 'T2 2026 dans 104 jours.', false],
    ['(a) overdue since 30 April', profil(), [], T1_2026, jour(2026, 5, 5), 'T1 2026 non déclarée — en retard (J+5).', false],
    ['(a) two overdue', profil({ date_debut_activite: '2025-07-01' }), [], [], jour(2026, 5, 5), 'T4 2025 non déclarée — en retard (J+92) · 1 autre.', false],
    ['(a) three overdue', profil({ date_debut_activite: '2025-04-01' }), [], [], jour(2026, 5, 5), 'T3 2025 non déclarée — en retard (J+186) · 2 autres.', false],
    ['(d) late without any record to anchor on', profil(), [], [], jour(2026, 5, 5), 'T1 2026 en retard (J+5).', false],
    ['eight paid: the ninth, unpaid', profil(), PAYEES_8, [], jour(2026, 4, 18), 'T1 2028 dans 745 jours.', false],
    ['(b) nine paid: stops on the ninth', profil(), [...PAYEES_8, decl('quarterly:2028-T1', true)], [], jour(2026, 4, 18), 'T1 2028 payée — prochaine échéance bientôt.', true],
    ["another profile's declaration does not count", profil(), [decl('quarterly:2026-T1', false, 'p-b')], T1_2026, jour(2026, 4, 18), `T1 2026 à déclarer dans 12j (CA 1${NNBSP}234,50 €).`, false],
  ])('%s', (_n, p, declarations, recettes, aujourdhui, texte, coche) => {
    expect(ligneCotisation(p, declarations, recettes, aujourdhui)).toEqual({ titre: 'URSSAF', texte, coche });
  });
});

describe('next declaration card', () => {
  it('nothing declared, no start date, no revenue: the previous period at 0 € with a J+ chip once due', () => {
    const n = prochaineDeclaration(profil(), [], [], activites, jour(2026, 5, 5));
    expect(n.titre).toBe('Prochaine déclaration · T1 2026');
    expect(n.contributions.ca).toBe(0);
    expect(texteDe(ligneEstimation(n.contributions))).toBe('Aucun CA sur la période : la déclaration à 0 € reste obligatoire.');
    expect(pastilleJours(n.jours)).toBe('J+5');
    expect(pastilleJours(prochaineDeclaration(profil(), [], [], activites, jour(2026, 4, 18)).jours)).toBe('J-12');
  });

  it('three overdue quarters: the oldest in the title, the two others below', () => {
    const p = profil({ date_debut_activite: '2025-12-01' });
    const n = prochaineDeclaration(p, [], [], activites, jour(2026, 12, 16));
    expect(n.titre).toBe('Déclaration en retard · T1 2026');
    expect(n.autres).toBe('+ 2 autres périodes échues non déclarées (T2 2026, T3 2026)');
    expect(n.jours).toBe(-n.retard[0].joursRetard);
    expect(pastilleJours(n.jours)).toBe('J+230');
    const deux = prochaineDeclaration(p, [decl('quarterly:2026-T3')], [], activites, jour(2026, 12, 16));
    expect(deux.autres).toBe('+ 1 autre période échue non déclarée (T2 2026)');
  });

  it('a due date on a Saturday before a Sunday holiday moves to Monday 2 November', () => {
    const n = prochaineDeclaration(profil(), [], [rec('2026-07', 500)], activites, jour(2026, 10, 5));
    expect(jourEtMois(n.echeance)).toBe('2 novembre');
    expect(n.jours).toBe(28);
  });

  it('walks at most five declared periods, where the sidebar walks eight paid ones', () => {
    const cles = ['2026-T1', '2026-T2', '2026-T3', '2026-T4', '2027-T1'].map((k) => decl('quarterly:' + k));
    expect(prochaineDeclaration(profil(), cles, [], activites, jour(2026, 4, 18)).titre).toBe('Prochaine déclaration · T2 2027');
    const six = [...cles, decl('quarterly:2027-T2')];
    const n = prochaineDeclaration(profil(), six, [], activites, jour(2026, 4, 18));
    expect([n.titre, n.declaree]).toEqual(['Période T2 2027 (à venir)', true]);
    // Declared but unpaid: the sidebar stays on the first.
    expect(ligneCotisation(profil(), six, [], jour(2026, 4, 18)).texte).toBe('T1 2026 déclarée, en attente de prélèvement.');
  });

  it.each([
    ['one activity', profil(), [rec('2026-01', 1000)], ''],
    ['two tax activities: mixte', profil(), [rec('2026-01', 1000), rec('2026-02', 500, 'a-2')], ' mixte'],
    ['versement libératoire', profil({ ir_release: true }), [rec('2026-01', 1000)], ''],
    ['ACRE', profil({ acre: true, date_debut_activite: '2025-12-01' }), [rec('2026-01', 1000)], ''],
  ])('estimate line: %s, the engine total and rate', (_n, p, recettes, mixte) => {
    const n = prochaineDeclaration(p, [], recettes, activites, jour(2026, 4, 18));
    const c = microContributionsOverPeriod(p, recettes, activites, { start: jour(2026, 1, 1), end: jour(2026, 3, 31) });
    expect(n.contributions).toEqual(c);
    let suite = 'CFP';
    if (c.ir_liberatoire > 0) suite += ' + versement libératoire';
    if (c.acre_applique) suite += ', ACRE';
    expect(texteDe(ligneEstimation(n.contributions))).toBe(
      `Prélèvement estimé : ≈ ${formatEuro(c.total)} (${formatPercent(c.taux_effectif)}${mixte} : cotisations + ${suite})`,
    );
    if (p.ir_release) expect(suite).toContain('versement libératoire');
    if (p.acre) expect(suite).toContain('ACRE');
  });

  it.each([
    [{ hasIs: true, organisme: 'urssaf_salarie' }, 'charges sur salaire', 'Société à l\'IS, dirigeant assimilé salarié'],
    [{ hasIs: true, organisme: 'urssaf_tns' }, 'TNS', "Société à l'IS, gérant majoritaire (TNS)"],
    [{ hasIs: false, organisme: 'urssaf_salarie' }, 'charges sur salaire', 'Assimilé salarié'],
    [{ hasIs: false, organisme: 'msa' }, 'MSA', 'Exploitant agricole'],
    [{ hasIs: false, organisme: 'cipav' }, 'TNS', 'Travailleur non salarié au réel'],
  ] as const)('social contributions card %j', (a, genre, debut) => {
    const t = texteCotisationsSociales(a);
    expect(t.titre).toBe('Cotisations sociales · ' + genre);
    expect(t.texte.startsWith(debut)).toBe(true);
  });
});

describe('VAT franchise banner', () => {
  const ventes = profil({ categorie_fiscale: 'bic_vente' });
  const e = (n: number) => formatEuro(n);
  it.each([
    ['services at 30 000 € (80 %)', profil(), [rec('2026-02', 30000)], 'attention', 'Vous approchez du seuil de franchise TVA.'],
    ['services at 29 999 €', profil(), [rec('2026-02', 29999)], 'ok', `Vous n'avez pas à facturer la TVA (franchise en base, art. 293 B du CGI). Seuil 2026 : ${e(37500)} HT (majoré ${e(41250)}). Vous en êtes à ${e(29999)} (80 %).`],
    ['services at exactly the base (strict >)', profil(), [rec('2026-02', 37500)], 'attention', `Vous approchez du seuil de franchise TVA. Encore ${e(0)} avant`],
    ['services just above the base', profil(), [rec('2026-02', 37501)], 'attention', 'Seuil de base de franchise TVA dépassé en 2026.'],
    ['services above the raised threshold', profil(), [rec('2026-02', 41251)], 'alerte', `Seuil majoré de franchise TVA dépassé. Votre CA 2026 (${e(41251)} HT) dépasse ${e(41250)}`],
    ['sales 60 000 € with 40 000 € of services', ventes, [rec('2026-02', 20000, 'a-1'), rec('2026-03', 40000, 'a-s')], 'attention',
      `Seuil de base de franchise TVA dépassé en 2026. CA ${e(40000)} HT de services pour un seuil de ${e(37500)}. La franchise est maintenue jusqu'au 31 décembre 2026 tant que vous restez sous ${e(41250)} ; vous facturerez la TVA à partir du 1ᵉʳ janvier 2027.`],
    ['sales with 42 000 € of services', ventes, [rec('2026-02', 18000, 'a-1'), rec('2026-03', 42000, 'a-s')], 'alerte',
      `Seuil majoré de franchise TVA dépassé. Votre CA 2026 (${e(42000)} HT de services) dépasse ${e(41250)} : la TVA est due dès le jour du dépassement.`],
    ['last year above the base, this year low', profil(), [rec('2025-06', 40000), rec('2026-01', 1000)], 'alerte',
      `Franchise de TVA à vérifier. Votre CA 2025 (${e(40000)} HT) dépassait le seuil de base de ${e(37500)} : la franchise est en principe perdue depuis le 1ᵉʳ janvier 2026.`],
    ['sales at 80 % of 85 000 €', ventes, [rec('2026-02', 68000)], 'attention', `Vous approchez du seuil de franchise TVA. Encore ${e(17000)} avant le seuil de base de ${e(85000)} (TVA au 1ᵉʳ janvier suivant), et ${e(25500)} avant le seuil majoré de ${e(93500)} (TVA immédiate).`],
  ])('%s', (_n, p, recettes, niveau, debut) => {
    const total = (y: string) => recettes.filter((r) => r.month.startsWith(y)).reduce((s, r) => s + r.amount, 0);
    const b = bandeauTva(p, recettes, activites, 2026, total('2026'), total('2025'))!;
    expect(b.niveau).toBe(niveau);
    expect(texteDe(b.message).startsWith(debut)).toBe(true);
  });

  it('bold parts of the base message, and no banner when VAT is collected or for a farm', () => {
    const b = bandeauTva(profil(), [rec('2026-02', 38000)], activites, 2026, 38000, 0)!;
    expect(b.message.filter((m) => m.gras).map((m) => m.t)).toEqual([
      'Seuil de base de franchise TVA dépassé en 2026.', "maintenue jusqu'au 31 décembre 2026", '1ᵉʳ janvier 2027',
    ]);
    expect(bandeauTva(profil({ regime_tva: 'reel_simplifie' }), [rec('2026-02', 38000)], activites, 2026, 38000, 0)).toBeNull();
    expect(bandeauTva(profil({ categorie_fiscale: 'ba' }), [rec('2026-02', 38000)], activites, 2026, 38000, 0)).toBeNull();
  });
});

describe('net estimate', () => {
  const annee = { start: jour(2026, 1, 1), end: jour(2026, 12, 31) };
  const depenses = [
    { id: 'e1', profile_id: 'p-a', date: '2026-02-10', amount_ht: 100, vat_amount: 20 },
    { id: 'e2', profile_id: 'p-a', date: '2026-03-10', amount_ht: 100, amount_ttc: 110 },
    { id: 'e3', profile_id: 'p-a', date: '2025-03-10', amount_ht: 999 },
    { id: 'e4', profile_id: 'p-b', date: '2026-03-10', amount_ht: 999 },
  ];
  const recettes = [rec('2026-01', 20000), rec('2026-03', 4000)];

  it('micro at the scale: the URSSAF contributions and the micro income tax', () => {
    const p = profil({ ir_parts: 2, ir_autres_revenus: 30000 });
    const e = estimationNet(p, recettes, activites, depenses, 2026)!;
    const c = microContributionsOverPeriod(p, recettes, activites, annee);
    const ir = microIncomeTax(p, revenueByTaxActivity(p, recettes, activites, annee), { versementLiberatoire: c.ir_liberatoire, parts: 2, autresRevenus: 30000 });
    expect(e.cotisations).toBe(c.total - c.ir_liberatoire);
    expect(e.impot).toBe(ir.ir);
    // No VAT recovered: TTC, or HT plus VAT.
    expect(e.depenses).toBe(230);
    expect(e.net).toBe(24000 - e.cotisations - e.impot - 230);
    expect(e.part).toBe(Math.round((e.net / 24000) * 100));
    expect(e.indication).toBe(
      `Cotisations + CFP (même calcul que l'écran URSSAF) · IR au barème 2026 après abattement, foyer de 2 parts avec ${formatEuro(30000)} d'autres revenus du foyer (à ajuster dans Impôts annuels)`,
    );
  });

  it('versement libératoire, ACRE, and a year past the last scale', () => {
    const vl = estimationNet(profil({ ir_release: true, acre: true, date_debut_activite: '2026-01-01' }), recettes, activites, [], 2026)!;
    expect(vl.indication).toBe("Cotisations + CFP (ACRE incluse, même calcul que l'écran URSSAF) · IR = versement libératoire");
    const apres = estimationNet(profil(), [rec('2027-01', 1000)], activites, [], 2027)!;
    expect(apres.indication).toContain('IR au barème 2026 (dernier publié) après abattement, foyer de 1 part sans autre revenu du foyer');
  });

  it('real regime: TNS contributions on the profit, scale for one part', () => {
    const p = profil({ regime_fiscal: 'reel_simplifie', regime_tva: 'reel_simplifie', acre: true });
    const e = estimationNet(p, recettes, activites, depenses, 2026)!;
    expect(e.depenses).toBe(200);
    const t = tnsContributions(23800, false, true, 2026);
    expect(e.cotisations).toBe(t.total);
    expect(e.impot).toBe(incomeTaxOfExtraIncome(Math.max(0, 23800 - t.total), 1, 0).ir);
    expect(e.net).toBe(24000 - 200 - t.total - e.impot);
    expect(e.indication).toBe('EI au réel (bêta) · cotisations TNS par tranches sur le bénéfice · IR au barème pour 1 part — indicatif');
  });

  it.each([
    ['corporate tax', profil({ forme_juridique: 'eurl', regime_fiscal: 'is' }), recettes],
    ['assimilated employee', profil({ forme_juridique: 'sasu', regime_fiscal: 'is' }), recettes],
    ['farm', profil({ categorie_fiscale: 'ba' }), recettes],
    ['no revenue this year', profil(), [rec('2025-05', 1000)]],
  ])('hidden for %s', (_n, p, r) => expect(estimationNet(p, r, activites, [], 2026)).toBeNull());

  it('a negative net stays negative', () => {
    const e = estimationNet(profil(), [rec('2026-01', 1000)], activites, [{ profile_id: 'p-a', date: '2026-01-02', amount_ht: 5000 }], 2026)!;
    expect(e.net).toBeLessThan(0);
  });
});

describe('micro ceiling', () => {
  it.each([
    ['BNC, comfortable', profil(), 50000, 10, { libelle: 'Services BNC (libéral)', plafond: 83600, rythme: 5000, projection: 60000, reste: 33600, pourcent: 60, depasse: false, services: null }],
    ['BNC, projected over, gauge capped', profil(), 90000, 10, { plafond: 83600, projection: 108000, reste: 0, pourcent: 100, depasse: true }],
    ['BIC services', profil({ categorie_fiscale: 'bic_services' }), 0, 1, { libelle: 'Prestations de services BIC', rythme: 0, projection: 0, pourcent: 0, depasse: false }],
    ['farm', profil({ categorie_fiscale: 'ba' }), 60000, 12, { libelle: 'Micro-BA', plafond: 120000, pourcent: 50 }],
  ])('%s', (_n, p, total, mois, attendu) => {
    expect(plafondMicro(p, [], activites, 2026, total, mois)).toMatchObject(attendu);
  });

  it('sales: the ceiling of sales and the services part', () => {
    const p = profil({ categorie_fiscale: 'bic_vente' });
    const r = [rec('2026-01', 50000, 'a-2'), rec('2026-02', 90000, 'a-s')];
    expect(plafondMicro(p, r, activites, 2026, 140000, 2)).toMatchObject({ libelle: 'Vente / restauration / hébergement', plafond: 203100, services: 90000 });
    expect(plafondMicro(profil({ regime_fiscal: 'reel_simplifie' }), r, activites, 2026, 1, 1)).toBeNull();
    expect(activityProfile(p).plafondCa).toBe(203100);
  });
});

describe('the three declaration views start from the same first period', () => {
  // The menu card, the home card and "/urssaf" name the same period: none of
  // them calls a period before the activity late.
  const urssaf = (p: ProfileRecord, ds: DeclarationRecord[], rs: RevenueRecord[], auj: Date) => {
    const v = p.cadence === 'monthly' ? 'monthly' : 'quarterly';
    return periodeAuDecalage(v, decalageAutomatique(p, v, ds, rs, auj), auj).label;
  };
  const DEC = [rec('2026-12', 1950)];
  it.each([
    ['first receipt in December, nothing declared', profil(), [], DEC, jour(2026, 12, 16), 'T4 2026', 'T4 2026 dans 47 jours.'],
    ['first receipt in December, T4 declared and paid', profil(), [decl('quarterly:2026-T4', true)], DEC, jour(2026, 12, 16), 'T1 2027', 'T1 2027 dans 135 jours.'],
    ['monthly, first receipt this month', profil({ cadence: 'monthly' }), [], DEC, jour(2026, 12, 16), 'Décembre 2026', 'Décembre 2026 dans 47 jours.'],
    ['start date known: the quarter after the start one', profil({ date_debut_activite: '2026-11-05' }), [], DEC, jour(2026, 12, 16), 'T1 2027', 'T1 2027 dans 135 jours.'],
    ['an older receipt keeps the previous quarter', profil(), [], [rec('2026-08', 10), ...DEC], jour(2026, 10, 5), 'T3 2026', 'T3 2026 à déclarer dans 28j (CA 10,00 €).'],
    ['nothing to anchor on: the previous quarter', profil(), [], [], jour(2026, 12, 16), 'T3 2026', 'T3 2026 en retard (J+44).'],
  ])('%s', (_n, p, ds, rs, auj, label, texte) => {
    const accueil = prochaineDeclaration(p, ds, rs, activites, auj);
    expect([accueil.periode.label, urssaf(p, ds, rs, auj)]).toEqual([label, label]);
    expect(ligneCotisation(p, ds, rs, auj).texte).toBe(texte);
    if (accueil.retard.length === 0) expect(accueil.titre).toMatch(/^(Prochaine déclaration · |Période )/);
  });
});
