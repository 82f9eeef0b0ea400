import { describe, expect, it } from 'vitest';
import { dateFigeeEtGlobauxRendus } from '../../test/support';
import { MICRO, MICRO_TVA, demarrerOutils } from '../../test/outils';

dateFigeeEtGlobauxRendus();

const depense = (id: string, vendor: string, date: string, extra: Record<string, unknown> = {}) => ({
  id, profile_id: 'p-a', vendor, date, category: 'fournitures_bureau', amount_ht: 100, amount_ttc: 120, vat_amount: 20,
  payment_method: 'cb', created_at: date + 'T10:00:00Z', ...extra,
});
const BASE = { date: '2026-03-01', vendor: 'Bureau Vallée', category: 'fournitures_bureau' };

describe('expenses', () => {
  it('stores the VAT from HT and TTC for a company subject to VAT', async () => {
    const { appel, s } = await demarrerOutils({}, [MICRO_TVA]);
    expect(await appel('create_expense', { ...BASE, amount_ht: 100, amount_ttc: 120 })).toMatchObject({
      ok: true, category: 'Fournitures bureau', amount_ht: 100, cout_retenu: 100,
    });
    expect(s.useExpensesStore.getState().items[0]).toMatchObject({ amount_ht: 100, amount_ttc: 120, vat_amount: 20, payment_method: 'cb' });
  });

  it('keeps what was paid under the franchise and says so', async () => {
    const { appel, s } = await demarrerOutils({}, [MICRO]);
    expect(await appel('create_expense', { ...BASE, amount_ht: 100, amount_ttc: 120 })).toMatchObject({
      amount_ht: 120, cout_retenu: 120, note: "Franchise de TVA : la TVA payée n'est pas récupérable, le coût retenu est le TTC.",
    });
    const d = s.useExpensesStore.getState().items[0];
    expect(d).toMatchObject({ amount_ht: 120, amount_ttc: 120 });
    expect(d.vat_amount).toBeUndefined();
  });

  it.each([
    [{ amount_ht: 100, vat_amount: 20, amount_ttc: 125 }, 'Montants incohérents : HT (100) + TVA (20) ≠ TTC (125).'],
    [{ amount_ht: 100, amount_ttc: 90 }, 'Le TTC ne peut pas être inférieur au HT.'],
    [{ amount_ht: 100, date: '2026-03-11' }, 'La date de la dépense (2026-03-11) est dans le futur.'],
    [{ amount_ht: 100, category: 'voyage' }, expect.stringMatching(/^Catégorie invalide : « voyage ». Valeurs : achats_marchandises, fournitures_bureau, .*, autre\.$/)],
    [{ amount_ht: 100, payment_method: 'paypal' }, 'Moyen de paiement inconnu (« paypal »).'],
    [{ amount_ht: 'cent' }, 'Le montant HT : saisissez un nombre (ex. 1 200 ou 1200,50).'],
  ])('create_expense refuses %j', async (extra, message) => {
    const { appel, s } = await demarrerOutils({}, [MICRO_TVA]);
    expect(await appel('create_expense', { ...BASE, ...extra })).toEqual({ error: message });
    expect(s.useExpensesStore.getState().items).toHaveLength(0);
  });

  it('update_expense lists the candidates of an ambiguous vendor, then updates the one dated', async () => {
    const { appel, s } = await demarrerOutils(
      { 'calvorin.expenses': [depense('ex-1', 'Orange Pro', '2026-02-01'), depense('ex-2', 'Orange', '2026-03-01')] },
      [MICRO_TVA],
    );
    expect(await appel('update_expense', { vendor: 'orange', notes: 'box' })).toEqual({
      error: 'Plusieurs dépenses correspondent (2). Précisez la date ou le fournisseur exact.',
      candidates: [
        { date: '2026-02-01', vendor: 'Orange Pro', amount_ht: 100 },
        { date: '2026-03-01', vendor: 'Orange', amount_ht: 100 },
      ],
    });
    expect(await appel('update_expense', { vendor: 'orange', date: '2026-03-01', amount_ht: 200, amount_ttc: 240 })).toEqual({
      ok: true, id: 'ex-2', changes: ['amount_ht', 'amount_ttc', 'vat_amount'],
    });
    expect(s.useExpensesStore.getState().items.find((d) => d.id === 'ex-2')).toMatchObject({ amount_ht: 200, amount_ttc: 240, vat_amount: 40 });
    expect(await appel('update_expense', { vendor: 'orange pro', new_date: '2026-04-01' })).toEqual({
      error: 'La date de la dépense (2026-04-01) est dans le futur.',
    });
    expect(await appel('delete_expense', { vendor: 'Free' })).toEqual({ error: "Dépense 'Free' introuvable." });
    expect(await appel('delete_expense', { vendor: 'orange pro' })).toEqual({ ok: true, deleted_vendor: 'Orange Pro', deleted_date: '2026-02-01' });
  });

  it('lists and sums with the cost retained under the franchise', async () => {
    const { appel } = await demarrerOutils({
      'calvorin.expenses': [
        depense('ex-1', 'Orange', '2026-02-01', { category: 'internet_telephone' }),
        depense('ex-2', 'Papeterie', '2026-01-10'),
        depense('ex-3', 'Papeterie', '2025-12-10'),
      ],
    }, [MICRO]);
    expect(await appel('list_expenses', { from: '2026-01-01', vendor: 'PAPETÉRIE' })).toMatchObject({
      count: 1, affichees: 1, total_ht: 100, cout_total_retenu: 120, tva_recuperable: false,
    });
    expect(await appel('summarize_expenses', { from: '2026-01-01', to: '2026-12-31' })).toEqual({
      count: 2, total_ht: 200, cout_total_retenu: 240, tva_recuperable: false,
      by_category: [
        { category: 'internet_telephone', label: 'Internet & téléphone', cout_retenu: 120 },
        { category: 'fournitures_bureau', label: 'Fournitures bureau', cout_retenu: 120 },
      ],
    });
  });
});

describe('employees', () => {
  const SALARIE = { first_name: 'Léa', last_name: 'Martin', role: 'Assistante', gross_monthly: 2000 };

  it.each([
    [{ weekly_hours: 0.5 }, 'La durée hebdomadaire doit être comprise entre 1 et 48 heures (durée maximale légale).'],
    [{ weekly_hours: 49 }, 'La durée hebdomadaire doit être comprise entre 1 et 48 heures (durée maximale légale).'],
    [{ gross_monthly: 0 }, 'Salaire brut mensuel invalide : « 0 ». Attendu un nombre supérieur à 0.'],
    [{ contract: 'freelance' }, 'Contrat inconnu (« freelance »). Valeurs : cdi, cdd, alternance, stage, interim.'],
    [{ hired_at: '2026-03-01', contract_end: '2026-02-01' }, "La fin de contrat précède la date d'embauche."],
  ])('create_employee refuses %j', async (extra, message) => {
    const { appel, s } = await demarrerOutils();
    expect(await appel('create_employee', { ...SALARIE, ...extra })).toEqual({ error: message });
    expect(s.useEmployeesStore.getState().items).toHaveLength(0);
  });

  it('create_employee stores 35 hours, today and a non-cadre by default; update_employee patches', async () => {
    const { appel, s } = await demarrerOutils();
    const r = await appel('create_employee', { ...SALARIE, gross_monthly: '2000,5', cadre: 'oui' });
    expect(r).toMatchObject({ ok: true, nom: 'Léa Martin' });
    const e = s.useEmployeesStore.getState().items[0];
    expect(e).toMatchObject({ weekly_hours: 35, hired_at: '2026-03-10', contract: 'cdi', cadre: false, gross_monthly: 2000.5 });
    expect(await appel('update_employee', { employee_id: 'emp-x' })).toEqual({ error: 'Salarié emp-x introuvable.' });
    expect(await appel('update_employee', { employee_id: e.id, archived: 'yes' })).toEqual({ error: 'Aucune modification fournie.' });
    expect(await appel('update_employee', { employee_id: e.id, gross_monthly: 2100, archived: true })).toEqual({
      ok: true, employee_id: e.id, champs_modifies: ['gross_monthly', 'archived'],
    });
    expect((await appel('list_employees')).count).toBe(0);
    expect((await appel('list_employees', { include_archived: true })).employees[0]).toMatchObject({ nom: 'Léa Martin', brut_mensuel: 2100, archive: true });
  });
});

describe('fixed assets', () => {
  it('create_asset without category stores "autre" over 5 years; 0 years is refused', async () => {
    const { appel, s } = await demarrerOutils();
    expect(await appel('create_asset', { label: 'Portable', amount_ht: 1200, acquired_at: '2026-01-15', duration_years: 0 })).toEqual({
      error: "La durée d'amortissement doit être un nombre entier d'années, entre 1 et 50.",
    });
    expect(await appel('create_asset', { label: 'Portable', amount_ht: '1200,00', acquired_at: '2026-01-15', category: 'ordinateur' })).toEqual({
      error: 'Catégorie inconnue : « ordinateur ». Valeurs possibles : materiel_info, materiel_outillage, mobilier, vehicule, agencement, logiciel, autre.',
    });
    const r = await appel('create_asset', { label: 'Portable', amount_ht: 1200, acquired_at: '2026-01-15' });
    expect(r).toMatchObject({ ok: true, libelle: 'Portable', duree_ans: 5, dotation_annee_en_cours: 240, note: expect.stringMatching(/^Micro-entreprise/) });
    expect(s.useAssetsStore.getState().items[0]).toMatchObject({ category: 'autre', duration_years: 5 });
    expect(await appel('list_assets', { year: 2026 })).toMatchObject({ count: 1, annee: 2026, dotation_totale: 240 });
    expect(await appel('delete_asset', { asset_id: 'as-x' })).toEqual({ error: 'Immobilisation as-x introuvable.' });
    expect(await appel('delete_asset', { asset_id: r.asset_id })).toEqual({ ok: true, asset_id: r.asset_id });
  });
});

describe('calendar', () => {
  const ev = (id: string, date: string, label: string) => ({ id, profile_id: 'p-a', date, label, created_at: '' });

  it('delete_calendar_event on a shared label needs the date and lists the candidates', async () => {
    const { appel, s } = await demarrerOutils({
      'calvorin.calendar_events': [ev('ev-1', '2026-03-12', 'RDV comptable'), ev('ev-2', '2026-04-12', 'RDV comptable'), ev('ev-3', '2026-03-20', 'Salon')],
    });
    expect(await appel('delete_calendar_event', { match_label: 'rdv' })).toEqual({
      error: "Plusieurs correspondances pour « rdv » : « RDV comptable », « RDV comptable ». Demandez à l'utilisateur lequel, puis réessayez avec le nom exact.",
      candidats: [{ date: '2026-03-12', label: 'RDV comptable' }, { date: '2026-04-12', label: 'RDV comptable' }],
    });
    expect(await appel('delete_calendar_event', { match_label: 'rdv', match_date: '2026-04-12' })).toEqual({ ok: true, deleted: 'RDV comptable', date: '2026-04-12' });
    expect(s.useCalendarEventsStore.getState().items.map((e) => e.id)).toEqual(['ev-1', 'ev-3']);
    expect(await appel('update_calendar_event', { match_label: 'salon', new_date: '2026-03-21', new_label: 'Salon pro' })).toEqual({
      ok: true, id: 'ev-3', label: 'Salon', changes: ['date', 'label'],
    });
  });

  it('create_calendar_event asks for an absolute date', async () => {
    const { appel } = await demarrerOutils();
    expect(await appel('create_calendar_event', { date: 'demain', label: 'Appel' })).toEqual({
      error:
        "La date de l'événement : date invalide (format attendu AAAA-MM-JJ). Convertissez la date relative (« demain »…) en AAAA-MM-JJ à partir de la date du jour.",
    });
    expect(await appel('create_calendar_event', { date: '2026-03-11', label: '  Appel  ', notes: 'Banque' })).toMatchObject({
      ok: true, date: '2026-03-11', label: 'Appel',
    });
    expect((await appel('list_calendar_events', { from: '2026-03-11', to: '2026-03-11' })).events).toEqual([
      { id: expect.any(String), date: '2026-03-11', label: 'Appel', notes: 'Banque' },
    ]);
  });
});

