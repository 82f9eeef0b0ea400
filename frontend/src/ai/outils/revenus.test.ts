import { describe, expect, it } from 'vitest';
import { dateFigeeEtGlobauxRendus } from '../../test/support';
import { MICRO, MICRO_TVA, demarrerOutils, profil } from '../../test/outils';

dateFigeeEtGlobauxRendus();

const CONSEIL = { id: 'a-1', profile_id: 'p-a', name: 'Conseil', kind: 'service', color: '#000', archived: false };
const ANCIENNE = { id: 'a-2', profile_id: 'p-a', name: 'Ateliers', kind: 'service', color: '#000', archived: true };
const recette = (id: string, amount: number, month: string, extra: Record<string, unknown> = {}) => ({
  id, profile_id: 'p-a', activity_id: 'a-1', amount, month, created_at: month + '-15T10:00:00Z', ...extra,
});
const DEBUT_2025 = { ...MICRO, date_debut_activite: '2025-01-01' };

describe('manual revenue', () => {
  it('create_revenue refuses an amount an invoice already booked that month, unless allow_duplicate is true', async () => {
    const { appel, s } = await demarrerOutils({
      'calvorin.activities': [CONSEIL],
      'calvorin.local_revenue': [recette('r-1', 500, '2026-02', { source_doc: 'F-2026-0004' })],
    });
    expect(await appel('create_revenue', { activity_name: 'conseil', amount: '500,00', month: '2026-02' })).toEqual({
      error:
        "Ce revenu est déjà enregistré : 500 € encaissés en 2026-02 par la facture F-2026-0004. L'ajouter compterait deux fois le même encaissement (chiffre d'affaires et cotisations). Ne réessayez avec allow_duplicate=true que si l'utilisateur confirme qu'il s'agit d'un second encaissement distinct.",
    });
    expect(await appel('create_revenue', { activity_name: 'conseil', amount: 500, month: '2026-02', allow_duplicate: 'true' })).toHaveProperty('error');
    const r = await appel('create_revenue', { activity_name: 'conseil', amount: 500, month: '2026-02', allow_duplicate: true, payment_mode: 'cb' });
    expect(r).toMatchObject({ ok: true, activity: 'Conseil', amount: 500, month: '2026-02' });
    expect(s.useRevenueStore.getState().items[0]).toMatchObject({ activity_id: 'a-1', payment_mode: 'cb' });
  });

  it.each([
    [{ month: '2026-13' }, 'Le mois : format attendu AAAA-MM.'],
    [{ date: '2026-01-31' }, 'La date (2026-01-31) ne tombe pas dans le mois indiqué (2026-02).'],
    [{ month: '2026-04' }, 'Ce revenu est daté dans le futur : enregistrez-le une fois encaissé.'],
    [{ amount: 0 }, 'Le montant doit être supérieur à 0.'],
    [{ activity_name: 'Ateliers' }, "L'activité « Ateliers » introuvable. Activités disponibles : Conseil."],
    [{ payment_mode: 'bitcoin' }, 'Mode de règlement inconnu (« bitcoin »). Valeurs : virement, cheque, espèces, cb, lcr, prelevement, plateforme, autre.'],
  ])('create_revenue refuses %j', async (extra, message) => {
    const { appel, s } = await demarrerOutils({ 'calvorin.activities': [CONSEIL, ANCIENNE] });
    expect(await appel('create_revenue', { activity_name: 'Conseil', amount: 100, month: '2026-02', ...extra })).toEqual({ error: message });
    expect(s.useRevenueStore.getState().items).toHaveLength(0);
  });

  it('summarizes a year and lists activities, archived ones included', async () => {
    const { appel } = await demarrerOutils({
      'calvorin.activities': [CONSEIL, { ...ANCIENNE, tax_activity_override: 'bic-ventes' }],
      'calvorin.local_revenue': [recette('r-1', 100.105, '2026-01'), recette('r-2', 200, '2026-01'), recette('r-3', 50, '2025-12')],
    });
    expect(await appel('summarize_revenue', { year: '2026' })).toEqual({ year: 2026, total: 300.11, by_month: { '2026-01': 300.105 }, count: 2 });
    expect(await appel('summarize_revenue', { year: 1890 })).toEqual({ error: 'Année invalide : « 1890 ».' });
    expect((await appel('list_activities')).activities).toEqual([
      { name: 'Conseil', kind: 'service', archived: false, categorie_urssaf: 'bnc-liberal' },
      { name: 'Ateliers', kind: 'service', archived: true, categorie_urssaf: 'bic-ventes' },
    ]);
  });

  it('create_activity checks kind, category and names, archived ones included', async () => {
    const { appel, s } = await demarrerOutils({ 'calvorin.activities': [CONSEIL, ANCIENNE] });
    expect(await appel('create_activity', { name: 'Vente' })).toEqual({ error: 'name et kind requis.' });
    expect(await appel('create_activity', { name: 'Vente', kind: 'product' })).toEqual({
      error: 'Type inconnu (« product »). Valeurs : service, marketplace, ecommerce, other.',
    });
    expect(await appel('create_activity', { name: 'Vente', kind: 'ecommerce', tax_activity_override: 'bic-vente' })).toEqual({
      error: 'Catégorie URSSAF inconnue (« bic-vente »). Valeurs exactes : bnc-liberal, bic-services, bic-ventes, liberal-cipav.',
    });
    expect(await appel('create_activity', { name: 'ateliers', kind: 'service' })).toEqual({ error: 'Une activité « Ateliers » existe déjà (archivée).' });
    expect(await appel('create_activity', { name: 'Vente', kind: 'ecommerce', tax_activity_override: 'bic-ventes' })).toMatchObject({
      ok: true, name: 'Vente', kind: 'ecommerce', categorie_urssaf: 'bic-ventes',
    });
    expect(s.useActivitiesStore.getState().items).toHaveLength(3);
  });
});

describe('URSSAF declarations', () => {
  it('refuses the current quarter, naming the first day of the next one', async () => {
    const { appel } = await demarrerOutils({}, [DEBUT_2025]);
    expect(await appel('declare_urssaf', { period: 'quarterly:2026-T1' })).toEqual({
      error: "La période T1 2026 n'est pas terminée : elle pourra être déclarée à partir du 2026-04-01.",
    });
  });

  it.each([
    [{}, 'Période manquante. Format attendu : « quarterly:2026-T2 » ou « monthly:2026-05 » (voir list_urssaf_periods).'],
    [{ period: 'quarterly:2025-T5' }, 'Période invalide : « quarterly:2025-T5 ». Format attendu : « quarterly:2026-T2 » ou « monthly:2026-05 ».'],
    [{ period: 'monthly:2025-12' }, "Votre cadence de déclaration est trimestrielle : la période doit être au format « quarterly:AAAA-TN ». Si la cadence a changé, mettez d'abord le profil à jour."],
    [{ period: 'quarterly:2025-T4', ca_override: -1 }, 'Le CA déclaré ne peut pas être négatif. Corrigez la valeur (-1).'],
  ])('declare_urssaf refuses %j', async (entree, message) => {
    const { appel } = await demarrerOutils({}, [DEBUT_2025]);
    expect(await appel('declare_urssaf', entree)).toEqual({ error: message });
  });

  it('records a declaration, replaces an unpaid one, refuses a paid one and undoes it', async () => {
    const { appel, s } = await demarrerOutils(
      { 'calvorin.activities': [CONSEIL], 'calvorin.local_revenue': [recette('r-1', 1000, '2025-11')] },
      [DEBUT_2025],
    );
    const r = await appel('declare_urssaf', { key: 'quarterly:2025-T4', ref_number: 'A1' });
    expect(r).toMatchObject({ ok: true, period: 'quarterly:2025-T4', libelle: 'T4 2025', ca_declared: 1000, acre_appliquee: false });
    expect(r.amount_due).toBeGreaterThan(0);
    expect(r.rappel).toBe('Enregistré dans Calvorin uniquement : la déclaration se fait sur autoentrepreneur.urssaf.fr.');
    const zero = await appel('declare_urssaf', { period: 'quarterly:2025-T4', ca_override: 0 });
    expect(zero).toMatchObject({ ca_declared: 0, amount_due: 0 });
    expect(s.useDeclarationsStore.getState().items).toHaveLength(1);
    expect(await appel('mark_urssaf_paid', { period: 'quarterly:2025-T4' })).toEqual({ ok: true, period: 'quarterly:2025-T4', paid_at: '2026-03-10' });
    expect(await appel('mark_urssaf_paid', { period: 'quarterly:2025-T4' })).toEqual({ error: 'La période quarterly:2025-T4 est déjà marquée payée.' });
    expect(await appel('declare_urssaf', { period: 'quarterly:2025-T4' })).toEqual({
      error: "La période quarterly:2025-T4 est déjà déclarée ET payée. Utilisez undo_urssaf pour l'annuler d'abord si c'est bien l'intention.",
    });
    expect(await appel('undo_urssaf', { period: 'quarterly:2025-T4' })).toEqual({ ok: true, undone: 'quarterly:2025-T4' });
    expect(await appel('undo_urssaf', { period: 'quarterly:2025-T4' })).toEqual({ error: "Déclaration 'quarterly:2025-T4' introuvable." });
    expect(await appel('mark_urssaf_paid', {})).toEqual({ error: 'Période manquante. Reprenez la valeur `key` renvoyée par list_urssaf_periods.' });
  });

  it('lists overdue periods first, then six quarters from four ago to the next, each key once', async () => {
    const { appel } = await demarrerOutils(
      { 'calvorin.declarations': [{ id: 'd-1', profile_id: 'p-a', period_key: 'quarterly:2025-T3', ca_declared: 0, amount_due: 0, declared_at: '2025-10-20T00:00:00Z' }] },
      [{ ...MICRO, date_debut_activite: '2024-07-01' }],
    );
    const r = await appel('list_urssaf_periods');
    const cles = r.periods.map((p: { key: string }) => p.key);
    expect(r.en_retard.map((p: { key: string }) => p.key)).toEqual(['quarterly:2024-T4', 'quarterly:2025-T1', 'quarterly:2025-T2', 'quarterly:2025-T4']);
    expect(cles).toEqual([
      'quarterly:2024-T4', 'quarterly:2025-T1', 'quarterly:2025-T2', 'quarterly:2025-T4',
      'quarterly:2025-T3', 'quarterly:2026-T1', 'quarterly:2026-T2',
    ]);
    expect(r.periods[3]).toMatchObject({ debut: '2025-10-01', fin: '2025-12-31', echeance: '2026-02-02', etat: 'en_retard' });
    const etat = (k: string) => r.periods.find((p: { key: string }) => p.key === k).etat;
    expect(etat('quarterly:2025-T3')).toBe('declaree_non_payee');
    expect(etat('quarterly:2025-T4')).toBe('en_retard');
    expect(etat('quarterly:2026-T1')).toBe('en_cours');
    expect(r.rappel).toContain('autoentrepreneur.urssaf.fr');
  });

  it('answers only for a micro-entrepreneur', async () => {
    const reel = profil('p-a', { forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'franchise' });
    const { appel } = await demarrerOutils({}, [reel]);
    expect((await appel('list_urssaf_periods')).error).toMatch(/^Ces outils ne concernent que la déclaration trimestrielle ou mensuelle/);
    expect((await appel('declare_urssaf', { period: 'quarterly:2025-T4' })).error).toMatch(/^Ces outils/);
  });
});

describe('tax figures', () => {
  it('tva_summary under the franchise answers assujetti_tva false whatever the period', async () => {
    const { appel } = await demarrerOutils();
    for (const entree of [{}, { mode: 'year', year: 2025 }, { mode: 'month', index: 2 }]) {
      expect(await appel('tva_summary', entree)).toMatchObject({ assujetti_tva: false, tva_collectee: 0, tva_nette: 0, message: expect.stringContaining('293 B') });
    }
    expect(await appel('tva_summary', { mode: 'week' })).toEqual({ error: 'Mode inconnu (« week »). Valeurs : month, quarter, year.' });
    expect(await appel('tva_summary', { mode: 'quarter', index: 5 })).toEqual({ error: 'index doit être un trimestre de 1 à 4.' });
    expect(await appel('tva_summary', { mode: 'month', index: 0 })).toEqual({ error: 'index doit être un mois de 1 à 12.' });
  });

  it('tva_summary for a company that collects VAT names its period', async () => {
    const { appel } = await demarrerOutils({}, [MICRO_TVA]);
    expect(await appel('tva_summary', { mode: 'month', year: 2026, index: 2 })).toMatchObject({
      periode: 'février 2026', assujetti_tva: true, tva_nette: 0, sens: 'à reverser',
    });
  });

  it('impots_summary with the versement libératoire names the boxes 5TA, 5TB, 5TE', async () => {
    const activites = [
      { id: 'a-v', profile_id: 'p-a', name: 'Boutique', kind: 'ecommerce', color: '', archived: false, tax_activity_override: 'bic-ventes' },
      { id: 'a-s', profile_id: 'p-a', name: 'Services', kind: 'service', color: '', archived: false, tax_activity_override: 'bic-services' },
      { ...CONSEIL, tax_activity_override: 'bnc-liberal' },
    ];
    const { appel } = await demarrerOutils(
      {
        'calvorin.activities': activites,
        'calvorin.local_revenue': [
          recette('r-1', 1000, '2026-01', { activity_id: 'a-v' }),
          recette('r-2', 2000, '2026-01', { activity_id: 'a-s' }),
          recette('r-3', 3000, '2026-02'),
        ],
      },
      [{ ...MICRO, ir_release: true }],
    );
    const r = await appel('impots_summary', { year: 2026 });
    expect(r).toMatchObject({ annee: 2026, regime: 'micro', chiffre_affaires: 6000, versement_liberatoire: true });
    expect(r.cases_2042_c_pro.map((c: { case: string }) => c.case)).toEqual(['5TA', '5TB', '5TE']);
    expect(r.cases_2042_c_pro[0]).toMatchObject({ montant_a_declarer: 1000, abattement_forfaitaire: '71 % (minimum 305 €)' });
    expect(r.ir_deja_paye_par_versement_liberatoire).toBeGreaterThan(0);
    expect(r).not.toHaveProperty('hypotheses');
  });

  it('bilan_summary of a micro-entrepreneur warns that it is a cash follow-up', async () => {
    const { appel } = await demarrerOutils({
      'calvorin.activities': [CONSEIL],
      'calvorin.local_revenue': [recette('r-1', 1000, '2026-01')],
      'calvorin.expenses': [{ id: 'ex-1', profile_id: 'p-a', date: '2026-01-05', vendor: 'Papeterie', category: 'fournitures_bureau', amount_ht: 50, payment_method: 'cb', created_at: '' }],
    });
    const r = await appel('bilan_summary', { year: 2026 });
    expect(r).toMatchObject({ annee: 2026, ca_encaisse: 1000, dont_revenus_saisis: 1000, charges: 50 });
    expect(r.avertissement).toMatch(/^Micro-entreprise : pas de bilan comptable/);
    expect(r.charges_par_categorie).toEqual({ 'Fournitures bureau': 50 });
  });
});
