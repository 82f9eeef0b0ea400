import { describe, expect, it } from 'vitest';
import { dateDepuisIso } from '../core/format/dates';
import {
  anneesDuCalendrier,
  dateDeclarationRevenus,
  dateLimiteLiasse,
  deuxiemeJourOuvreApresPremierMai,
  distanceTexte,
  entreesCalendrier,
  erreurEvenement,
  grilleDuMois,
  infoBulle,
  prochainesEcheances,
  type DonneesCalendrier,
  type EntreeCalendrier,
} from './calendrier';
import type { DeclarationRecord, RevenueRecord } from '../domaine/gestion/stores';
import type { InvoiceRecord, QuoteRecord } from '../domaine/ventes/records';

const MICRO = { id: 'p1', forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', cadence: 'quarterly', address: '' };
const donnees = (profil: Record<string, unknown>, autres: Partial<DonneesCalendrier> = {}): DonneesCalendrier => ({
  profil: { id: 'p1', ...profil },
  factures: [],
  devis: [],
  declarations: [],
  recettes: [],
  evenements: [],
  ...autres,
});
const fiscales = (e: EntreeCalendrier[], debut: string) => e.filter((x) => x.kind === 'fiscal' && x.label.startsWith(debut));

describe('dates of the tax forms and the income declaration', () => {
  it.each([
    // 1 May on a Friday: Monday 4 and Tuesday 5.
    [2026, '2026-05-05', '2026-05-20'],
    // On a Thursday: Friday 2, then Monday 5.
    [2025, '2025-05-05', '2025-05-20'],
    // On a Saturday: Monday 3 and Tuesday 4.
    [2027, '2027-05-04', '2027-05-19'],
    // Ascension on Thursday 3 May is skipped.
    [2035, '2035-05-04', '2035-05-19'],
    // 8 May on the Tuesday: 2029 starts on a Tuesday 1 May, Wednesday 2, Thursday 3.
    [2029, '2029-05-03', '2029-05-18'],
  ])('%i: second business day %s, tax forms %s', (annee, jour, liasse) => {
    expect(deuxiemeJourOuvreApresPremierMai(annee)).toBe(jour);
    expect(dateLimiteLiasse(annee)).toBe(liasse);
  });

  it.each([
    ['12 rue de la Paix, 13008 Marseille', '2026-05-21', 'en ligne, département 13'],
    ['3 allée des Pins 01000 Bourg-en-Bresse', '2026-05-21', 'en ligne, département 01'],
    ['33000 Bordeaux', '2026-05-28', 'en ligne, département 33'],
    ['20000 Ajaccio', '2026-05-28', 'en ligne, département 20'],
    ['75011 Paris', '2026-06-04', 'en ligne, département 75'],
    ['97400 Saint-Denis', '2026-06-04', 'en ligne, département 974'],
    ['Lieu-dit Le Moulin', '2026-05-21', 'en ligne : 21 mai, 28 mai ou 4 juin selon votre département (papier : 19 mai)'],
    ['', '2026-05-21', 'en ligne : 21 mai, 28 mai ou 4 juin selon votre département (papier : 19 mai)'],
  ])('2026, %j', (adresse, date, meta) => {
    expect(dateDeclarationRevenus(2026, adresse)).toEqual({ date, meta });
  });

  it('falls back to 20 May in a year without a row', () => {
    expect(dateDeclarationRevenus(2027, '33000 Bordeaux')).toEqual({
      date: '2027-05-20',
      meta: 'date indicative — calendrier publié au printemps, selon votre département',
    });
  });
});

describe('range of years', () => {
  it.each([
    [2027, 2026, 2025, 2028],
    [2026, 2026, 2025, 2027],
    [2019, 2026, 2018, 2027],
  ])('showing %i in %i computes %i to %i', (d, n, debut, fin) => {
    expect(anneesDuCalendrier(d, n)).toEqual({ debut, fin });
  });
});

describe('URSSAF declarations', () => {
  const recettes = [
    { id: 'r1', profile_id: 'p1', activity_id: 'a', amount: 1200, month: '2026-02', created_at: '' },
    { id: 'r2', profile_id: 'p1', activity_id: 'a', amount: 300, month: '2026-03', created_at: '' },
    { id: 'r3', profile_id: 'autre', activity_id: 'a', amount: 999, month: '2026-03', created_at: '' },
  ] as RevenueRecord[];
  const declarations = [
    { id: 'd1', profile_id: 'p1', period_key: 'quarterly:2026-T2', ca_declared: 4100, amount_due: 0, ref_number: 'REF-42', declared_at: '' },
  ] as DeclarationRecord[];

  it('quarterly: due date moved to a business day, declared or with the turnover to declare', () => {
    const e = entreesCalendrier(donnees(MICRO, { recettes, declarations }), 2026, 2026).filter((x) => x.kind === 'urssaf' || x.kind === 'declared');
    expect(e.map((x) => [x.date, x.kind, x.label, x.amount, x.meta])).toEqual([
      // T1 is due on Thursday 30 April.
      ['2026-04-30', 'urssaf', 'Déclaration URSSAF T1 2026', 1500, 'CA à déclarer'],
      // T2 is due on Friday 31 July.
      ['2026-07-31', 'declared', 'Déclarée URSSAF T2 2026', 4100, 'REF-42'],
      // T3 on Saturday 31 October, shown on Monday 2 November (1 November is a holiday, a Sunday).
      ['2026-11-02', 'urssaf', 'Déclaration URSSAF T3 2026', 0, 'Aucun CA enregistré'],
      // T4 on Sunday 31 January 2027, shown on Monday 1 February.
      ['2027-02-01', 'urssaf', 'Déclaration URSSAF T4 2026', 0, 'Aucun CA enregistré'],
    ]);
  });

  it('monthly, skipping the months ended before the start of activity', () => {
    const profil = { ...MICRO, cadence: 'monthly', date_debut_activite: '2026-03-10' };
    const e = entreesCalendrier(donnees(profil, { recettes }), 2026, 2026).filter((x) => x.kind === 'urssaf');
    expect(e).toHaveLength(10);
    expect(e[0]).toMatchObject({ label: 'Déclaration URSSAF Mars 2026', amount: 300, date: '2026-04-30' });
  });

  it('are absent without the micro URSSAF page', () => {
    const e = entreesCalendrier(donnees({ forme_juridique: 'sasu', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal' }), 2026, 2026);
    expect(e.some((x) => x.kind === 'urssaf' || x.kind === 'declared')).toBe(false);
  });
});

describe('invoices and quotes', () => {
  it('gives the due, paid and expiring documents of the profile only', () => {
    const facture = (champs: Partial<InvoiceRecord>) => ({ profile_id: 'p1', client: 'Atelier Mirabelle', items: [{ qty: 1, unit_price: 500 }], total_ht: 500, ...champs }) as InvoiceRecord;
    const factures = [
      facture({ id: 'i1', number: 'F-2026-0001', status: 'issued', due_at: '2026-06-30T00:00:00Z' }),
      facture({ id: 'i2', number: 'F-2026-0002', status: 'paid', paid_at: '2026-06-12' }),
      facture({ id: 'i3', number: 'AV-2026-0001', doc_type: 'avoir', status: 'paid', paid_at: '2026-06-13', total_ht: -100 }),
      facture({ id: 'i4', number: 'F-2026-0003', status: 'draft', due_at: '2026-06-30' }),
      facture({ id: 'i5', number: 'F-2026-0004', status: 'issued', due_at: '2026-06-30', profile_id: 'autre' }),
    ];
    const devis = [
      { id: 'q1', profile_id: 'p1', number: 'D-2026-0001', status: 'sent', valid_until: '2026-06-20', total_ht: 800, client: 'Maison Ardent' },
      { id: 'q2', profile_id: 'p1', number: 'D-2026-0002', status: 'accepted', valid_until: '2026-06-20', total_ht: 800, client: 'Maison Ardent' },
    ] as QuoteRecord[];
    const e = entreesCalendrier(donnees(MICRO, { factures, devis }), 2026, 2026).filter((x) => x.date.startsWith('2026-06') && x.kind !== 'fiscal');
    expect(e.map((x) => [x.date, x.kind, x.label, x.amount, x.meta])).toEqual([
      ['2026-06-12', 'invoice-paid', 'Facture F-2026-0002 payée', 500, 'Atelier Mirabelle'],
      ['2026-06-13', 'invoice-paid', 'Avoir AV-2026-0001 soldé', -100, 'Atelier Mirabelle'],
      ['2026-06-20', 'quote-validity', 'Devis D-2026-0001 expire', 800, 'Maison Ardent'],
      ['2026-06-30', 'invoice-due', 'Facture F-2026-0001 due', 500, 'Atelier Mirabelle'],
    ]);
  });
});

describe('tax deadlines', () => {
  const societe = { forme_juridique: 'sas', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal', address: '75011 Paris' };

  it('VAT: monthly CA3, December on 15 January', () => {
    const e = fiscales(entreesCalendrier(donnees(societe), 2026, 2026), 'Déclaration TVA');
    expect(e).toHaveLength(12);
    expect(e[0]).toMatchObject({ date: '2026-02-15', label: 'Déclaration TVA (CA3) — Janvier 2026', meta: 'date limite entre le 15 et le 24 selon votre espace professionnel' });
    expect(e[11]).toMatchObject({ date: '2027-01-15', label: 'Déclaration TVA (CA3) — Décembre 2026' });
  });

  it('VAT: annual CA12 up to the last simplified year, then quarterly', () => {
    const reel = { forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'reel_simplifie' };
    const e = entreesCalendrier(donnees(reel), 2025, 2027).filter((x) => x.label.includes('TVA'));
    expect(e.map((x) => [x.date, x.label, x.meta])).toEqual([
      ['2025-07-15', 'Acompte TVA de juillet 2025 (55 %)', 'à payer entre le 15 et le 24 juillet'],
      ['2025-12-15', 'Acompte TVA de décembre 2025 (40 %)', 'à payer entre le 15 et le 24 décembre'],
      ['2026-05-05', 'Déclaration TVA annuelle (CA12) 2025', '2e jour ouvré après le 1er mai'],
      ['2026-07-15', 'Acompte TVA de juillet 2026 (55 %)', 'à payer entre le 15 et le 24 juillet'],
      ['2026-12-15', 'Acompte TVA de décembre 2026 (40 %)', 'à payer entre le 15 et le 24 décembre'],
      ['2027-04-15', 'Déclaration TVA (CA3) T1 2027', 'date limite entre le 15 et le 24 selon votre espace professionnel'],
      ['2027-05-04', 'Déclaration TVA annuelle (CA12) 2026', 'dernière CA12 : régime simplifié supprimé au 1er janvier 2027'],
      ['2027-07-15', 'Déclaration TVA (CA3) T2 2027', 'date limite entre le 15 et le 24 selon votre espace professionnel'],
      ['2027-10-15', 'Déclaration TVA (CA3) T3 2027', 'date limite entre le 15 et le 24 selon votre espace professionnel'],
      ['2028-01-15', 'Déclaration TVA (CA3) T4 2027', 'date limite entre le 15 et le 24 selon votre espace professionnel'],
    ]);
    // No VAT under the franchise.
    expect(entreesCalendrier(donnees(MICRO), 2026, 2026).some((x) => x.label.includes('TVA'))).toBe(false);
  });

  it('a company: corporate tax, form 2065, accounts filing, CFE; no income declaration nor withholding', () => {
    const e = entreesCalendrier(donnees(societe), 2026, 2026).filter((x) => x.kind === 'fiscal' && !x.label.includes('TVA') && !x.label.startsWith('E-reporting'));
    expect(e.map((x) => [x.date, x.label, x.meta])).toEqual([
      ['2026-03-15', 'Acompte IS — 15 mars 2026', undefined],
      ['2026-05-15', 'Solde IS 2025 (relevé 2572)', 'exercice clos le 31 décembre'],
      ['2026-05-20', 'Liasse 2065 (exercice 2025)', 'télédéclaration ; papier : 5 mai'],
      ['2026-06-15', 'Acompte IS — 15 juin 2026', undefined],
      ['2026-07-31', 'Dépôt des comptes au greffe (exercice 2025)', 'date indicative : 7 mois après la clôture'],
      ['2026-09-15', 'Acompte IS — 15 sept. 2026', undefined],
      ['2026-12-15', 'Acompte IS — 15 déc. 2026', undefined],
      ['2026-12-15', 'Paiement CFE 2026', undefined],
    ]);
  });

  it.each([
    [{ ...MICRO, address: '33000 Bordeaux' }, 'Déclaration de revenus 2042-C-PRO (revenus 2025)', '2026-05-28', null],
    [{ forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'franchise', address: '13008 Marseille' }, 'Déclaration de revenus 2042 (revenus 2025)', '2026-05-21', 'Liasse 2035 (exercice 2025)'],
    [{ forme_juridique: 'ei', regime_fiscal: 'reel_normal', categorie_fiscale: 'bic_vente', regime_tva: 'franchise' }, 'Déclaration de revenus 2042 (revenus 2025)', '2026-05-21', 'Liasse 2031 (exercice 2025)'],
  ])('income declaration and tax form of %j', (profil, declaration, date, liasse) => {
    const e = entreesCalendrier(donnees(profil), 2026, 2026);
    expect(fiscales(e, 'Déclaration de revenus')).toEqual([expect.objectContaining({ label: declaration, date })]);
    expect(fiscales(e, 'Liasse').map((x) => x.label)).toEqual(liasse ? [liasse] : []);
    expect(fiscales(e, 'Paiement CFE')[0].meta).toBe(profil.regime_fiscal === 'micro' ? 'exonérée si votre CA est inférieur à 5 000 €' : undefined);
  });

  it('employees: a DSN on each 15th naming the month before', () => {
    const e = fiscales(entreesCalendrier(donnees({ ...societe, has_employees: true }), 2026, 2026), 'DSN');
    expect(e).toHaveLength(12);
    expect(e[0]).toMatchObject({ date: '2026-01-15', label: 'DSN — paie Décembre' });
    expect(e[1].label).toBe('DSN — paie Janvier');
  });

  it('withholding: monthly, quarterly, none with the VL', () => {
    const pas = (profil: Record<string, unknown>) => fiscales(entreesCalendrier(donnees(profil), 2026, 2026), "Acompte d'impôt");
    expect(pas(MICRO)).toHaveLength(12);
    expect(pas(MICRO)[0]).toMatchObject({
      date: '2026-01-15',
      label: "Acompte d'impôt sur le revenu (prélèvement à la source)",
      meta: "prélevé automatiquement par l'administration ; montant dans « Gérer mon prélèvement à la source »",
    });
    const trimestriel = pas({ ...MICRO, pas_acomptes_trimestriels: true });
    expect(trimestriel.map((x) => x.date)).toEqual(['2026-02-15', '2026-05-15', '2026-08-15', '2026-11-15']);
    expect(trimestriel[0].label).toBe("Acompte d'impôt sur le revenu (prélèvement à la source) — trimestriel");
    expect(pas({ ...MICRO, pas_acomptes_trimestriels: 'true' })).toHaveLength(12);
    expect(pas({ ...MICRO, ir_release: true })).toEqual([]);
  });

  it('a start of activity on 2026-03-10: nothing personal before 2027, first instalment on 15 September 2027', () => {
    const e = entreesCalendrier(donnees({ ...MICRO, date_debut_activite: '2026-03-10' }), 2025, 2028);
    const premier = (debut: string) => fiscales(e, debut)[0]?.date;
    expect(premier('Déclaration de revenus')).toBe('2027-05-20');
    expect(premier('Paiement CFE')).toBe('2027-12-15');
    expect(premier("Acompte d'impôt")).toBe('2027-09-15');
  });

  it('the e-invoicing start once, and the e-reporting deadlines of each year', () => {
    const e = entreesCalendrier(donnees(MICRO), 2026, 2028);
    expect(e.filter((x) => x.date === '2027-09-01').map((x) => [x.label, x.meta])).toEqual([
      ['Facturation électronique obligatoire (émission + e-reporting)', 'PME et micro-entreprises'],
    ]);
    expect(fiscales(e, 'E-reporting').map((x) => x.date)).toEqual([
      '2027-11-25', '2028-01-25', '2028-03-25', '2028-05-25', '2028-07-25', '2028-09-25', '2028-11-25',
    ]);
    expect(entreesCalendrier(donnees(MICRO), 2024, 2026).some((x) => x.date === '2027-09-01')).toBe(false);
  });

  it('personal events of the profile, after the other entries of their day', () => {
    const evenements = [
      { id: 'ev-1', profile_id: 'p1', date: '2026-12-15', label: 'Inventaire', notes: 'Réserve', created_at: '' },
      { id: 'ev-2', profile_id: 'autre', date: '2026-12-15', label: 'Ailleurs', created_at: '' },
    ];
    const jour = entreesCalendrier(donnees(MICRO, { evenements }), 2026, 2026).filter((x) => x.date === '2026-12-15');
    expect(jour.map((x) => x.kind + ':' + x.label)).toEqual([
      'fiscal:Paiement CFE 2026',
      "fiscal:Acompte d'impôt sur le revenu (prélèvement à la source)",
      'custom:Inventaire',
    ]);
    expect(jour[2]).toMatchObject({ meta: 'Réserve', customId: 'ev-1' });
  });
});

describe('upcoming deadlines', () => {
  const aujourdhui = dateDepuisIso('2026-12-16');
  const fiscal = (date: string, label = 'x'): EntreeCalendrier => ({ date, kind: 'fiscal', label });

  it('lists the overdue periods first, then six of nine upcoming ones, leaving out paid and declared entries', () => {
    // Started in January 2026 with nothing declared (the first quarter goes with the second): T2 (due 31 July) and T3 (2 November) are overdue.
    const profil = { ...MICRO, date_debut_activite: '2026-01-15' };
    const entrees: EntreeCalendrier[] = [
      fiscal('2026-12-01', 'passée'),
      { date: '2026-12-16', kind: 'invoice-paid', label: 'payée' },
      { date: '2026-12-17', kind: 'declared', label: 'déclarée' },
      ...['2026-12-16', '2026-12-17', '2026-12-20', '2027-01-05', '2027-01-10', '2027-01-15', '2027-02-01', '2027-03-01', '2027-04-01'].map((d, i) => fiscal(d, 'à venir ' + i)),
    ];
    const liste = prochainesEcheances({ profil, declarations: [], recettes: [] }, entrees, aujourdhui);
    expect(liste.map((x) => x.label)).toEqual([
      'Déclaration URSSAF T2 2026 — en retard (J+138)',
      'Déclaration URSSAF T3 2026 — en retard (J+44)',
      'à venir 0', 'à venir 1', 'à venir 2', 'à venir 3', 'à venir 4', 'à venir 5',
    ]);
    expect(liste[0]).toMatchObject({ date: '2026-07-31', kind: 'fiscal', meta: 'Échéance dépassée, déclaration non enregistrée' });
    expect(prochainesEcheances({ profil: MICRO, declarations: [], recettes: [] }, entrees.slice(0, 3), aujourdhui)).toEqual([]);
  });

  it.each([
    ['2026-12-13', 'en retard depuis 3 jours'],
    ['2026-12-15', 'en retard depuis 1 jour'],
    ['2026-12-16', "aujourd'hui"],
    ['2026-12-17', 'demain'],
    ['2027-01-05', 'dans 20 jours'],
    // Across the spring clock change.
    ['2027-03-30', 'dans 104 jours'],
  ])('%s is %s', (date, texte) => {
    expect(distanceTexte(date, aujourdhui)).toBe(texte);
  });

  it('tooltips', () => {
    expect(infoBulle({ date: '2026-12-16', kind: 'invoice-due', label: 'Facture F-1 due', amount: 1234.5, meta: 'Atelier' })).toBe('Facture F-1 due — 1\u202f234,50 € · Atelier');
    expect(infoBulle({ date: '2026-12-16', kind: 'fiscal', label: 'Paiement CFE 2026' })).toBe('Paiement CFE 2026');
    expect(infoBulle({ date: '2026-12-16', kind: 'custom', label: 'RDV', meta: 'notes' })).toBe('RDV — cliquez pour modifier');
  });
});

describe('month grid and event checks', () => {
  it('pads a Monday-first grid to whole weeks', () => {
    // December 2026 starts on a Tuesday and ends on a Thursday.
    const g = grilleDuMois(2026, 11);
    expect(g).toHaveLength(35);
    expect(g.slice(0, 2)).toEqual([null, '2026-12-01']);
    expect(g.slice(31)).toEqual(['2026-12-31', null, null, null]);
    // February 2027 starts on a Monday: four whole weeks.
    expect(grilleDuMois(2027, 1)).toHaveLength(28);
  });

  it.each([
    [{ label: '  ', date: '2026-12-16', notes: '' }, "Le titre de l'événement est obligatoire."],
    [{ label: 'x'.repeat(121), date: '2026-12-16', notes: '' }, "Le titre de l'événement est trop long (121 caractères, maximum 120)."],
    [{ label: 'RDV', date: '', notes: '' }, "La date de l'événement est obligatoire."],
    [{ label: 'RDV', date: '2026-02-30', notes: '' }, "La date de l'événement : date invalide (format attendu JJ/MM/AAAA)."],
    [{ label: 'RDV', date: '2037-01-01', notes: '' }, "La date de l'événement : l'année 2037 n'est pas plausible (attendu entre 1990 et 2036)."],
    [{ label: 'RDV', date: '2026-12-16', notes: 'n'.repeat(501) }, 'Les notes est trop long (501 caractères, maximum 500).'],
    [{ label: 'RDV', date: '2026-12-16', notes: '' }, undefined],
  ])('%j', (saisie, erreur) => {
    expect(erreurEvenement(saisie, 2036)).toBe(erreur);
  });
});
