import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { AssetRecord, EmployeeRecord, ExpenseRecord, RevenueRecord } from '../domaine/gestion/stores';
import { annualStatement, corporateTax, corporateTaxBrackets, expensesMatchedToAssets, monthsEmployed } from './bilan';
import { estimateEmployerCost } from './paie';
import { csvBilan } from '../bilan/csvBilan';
import { dansLeFuseau } from '../test/fuseau';
import { associesDuProfil, dividendes, lignesDas2, partSaisie } from '../bilan/cartesSociete';

const REEL = { id: 'p1', name: 'Ma Boîte', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie', forme_juridique: 'ei' };
const FRANCHISE = { ...REEL, regime_tva: 'franchise' };
const SARL_IS = { ...REEL, forme_juridique: 'sarl', regime_fiscal: 'is' };
const fac = (c: Partial<InvoiceRecord>) =>
  ({ id: 'i', profile_id: 'p1', number: 'F-1', client: 'C', status: 'paid', issued_at: '2026-01-02', paid_at: '2026-02-01', items: [{ label: 'l', qty: 1, unit_price: 1000, category: 'prestation' }], total_ht: 1000, ...c }) as InvoiceRecord;
const dep = (c: Partial<ExpenseRecord>) => ({ id: 'e1', profile_id: 'p1', date: '2026-03-10', vendor: 'V', category: 'loyer', amount_ht: 100, vat_amount: 20, payment_method: 'cb', created_at: '', ...c }) as ExpenseRecord;
const bien = (c: Partial<AssetRecord>) => ({ id: 'a1', profile_id: 'p1', label: 'PC', category: 'informatique', amount_ht: 1200.8, acquired_at: '2026-03-28', duration_years: 3, created_at: '', ...c }) as AssetRecord;
const sal = (c: Partial<EmployeeRecord>) => ({ id: 's', profile_id: 'p1', first_name: 'A', last_name: 'B', gross_monthly: 2000, cadre: false, dfs_rate: 0, hired_at: '2026-03-20', ...c }) as EmployeeRecord;

describe('annualStatement', () => {
  it('sums cashed turnover, credit notes, deposits and direct revenue by category', () => {
    const st = annualStatement(REEL, [
      fac({ acompte_deposit: 300, items: [{ label: 'a', qty: 1, unit_price: 600, category: 'marchandise' }, { label: 'b', qty: 1, unit_price: 400 }] }),
      fac({ doc_type: 'avoir', total_ht: -100, items: [{ label: 'l', qty: 1, unit_price: -100, category: 'marchandise' }] }),
      fac({ status: 'issued' }),
      fac({ paid_at: '2025-12-31' }),
    ], [], [
      { id: 'r', profile_id: 'p1', activity_id: 'a', amount: 50, month: '2026-05', created_at: '' } as RevenueRecord,
      { id: 'r2', profile_id: 'p1', activity_id: 'a', amount: 700, month: '2026-02', source_doc: 'F-1', created_at: '' } as RevenueRecord,
    ], [], [], 2026);
    expect([st.ca, st.directRevenue, st.totalCA, st.resultat]).toEqual([600, 50, 650, 650]);
    expect(Object.fromEntries(st.caByCategory)).toEqual({ marchandise: 420 - 100, uncategorized: 280 });
  });

  it('deducts only the depreciation of an expense matched to an asset', () => {
    const deux = [dep({ id: 'm1', category: 'materiel', amount_ht: 1200 }), dep({ id: 'm2', category: 'materiel', amount_ht: 1200, date: '2026-03-30' })];
    expect([...expensesMatchedToAssets(deux, [bien({})])]).toEqual(['m1']);
    expect(expensesMatchedToAssets(deux, [bien({ acquired_at: '2026-04-01' })]).size).toBe(0);
    const st = annualStatement(REEL, [], deux, [], [bien({})], [], 2026);
    expect([st.totalExpensesHT, st.materielAImmobiliser, st.totalDotation > 0]).toEqual([1200, 1200, true]);
    expect(st.resultat).toBeCloseTo(-1200 - st.totalDotation, 6);
  });

  it('costs expenses HT or paid, payroll only with employees declared, and corporate tax by bracket', () => {
    expect(annualStatement(FRANCHISE, [], [dep({})], [], [], [], 2026).totalExpensesHT).toBe(120);
    expect(annualStatement(REEL, [], [dep({})], [], [], [], 2026).expensesByCategory.get('loyer')).toBe(100);
    expect(annualStatement(REEL, [], [], [], [], [sal({})], 2026).masseSalariale).toBe(0);
    expect(annualStatement({ ...REEL, has_employees: true }, [], [], [], [], [sal({ contract_end: '2026-10-05' })], 2026).masseSalariale).toBeCloseTo(estimateEmployerCost(2000) * 8, 2);
    expect([corporateTax(30_000), corporateTax(50_000), corporateTax(-5)]).toEqual([4500, 8250, 0]);
    expect(annualStatement(SARL_IS, [fac({ total_ht: 50_000 })], [], [], [], [], 2026).isAmount).toBe(8250);
    expect(annualStatement(REEL, [fac({ total_ht: 50_000 })], [], [], [], [], 2026).isAmount).toBe(0);
  });

  it.each([
    [{ hired_at: '2026-03-20', contract_end: '2026-10-05' }, 8],
    [{ hired_at: '' }, 12],
    [{ hired_at: 'n/a' }, 12],
    [{ hired_at: '2024-01-01' }, 12],
    [{ hired_at: '2027-01-01' }, 0],
    [{ hired_at: '2024-01-01', contract_end: '2025-06-30' }, 0],
    [{ hired_at: '2026-12-31' }, 1],
  ])('months employed in 2026 of %o: %i', (e, n) => {
    expect(monthsEmployed(e as EmployeeRecord, 2026)).toBe(n);
  });
});

describe('consolidated CSV', () => {
  it('reads back cell for cell with Python csv', () => {
    const factures = [fac({ client: 'Dupont, "fils"\nSA', client_code: 'C01', items: [{ label: 'Conseil; audit', qty: 2, unit_price: 250, ref: 'R1', category: 'prestation' }, { label: 'x', qty: 1, unit_price: 500 }] })];
    const depenses = [dep({ notes: 'a "b"' })];
    const st = annualStatement(SARL_IS, factures, depenses, [], [], [], 2026);
    const texte = csvBilan(st, SARL_IS, 2026, true, factures, depenses, new Date(2026, 11, 16, 10, 0));
    expect(texte.startsWith('\uFEFF### Bilan Calvorin 2026 — Ma Boîte\n### Généré le ')).toBe(true);
    expect(texte).not.toContain('Dotation amortissements');
    const lu = JSON.parse(
      execFileSync('python3', ['-c', 'import csv,io,json,sys; print(json.dumps(list(csv.reader(io.StringIO(sys.stdin.read().lstrip("\\ufeff"), newline="")))))'], { input: texte, encoding: 'utf8' }),
    ) as string[][];
    const apres = (titre: string) => lu.slice(lu.findIndex((l) => l[0] === titre) + 1);
    expect(apres('### 1. RÉCAPITULATIF').slice(0, 6)).toEqual([
      ['Libellé', 'Montant HT'], ['CA encaissé total', '1000.00'], ['Charges déductibles', '100.00'], ['Résultat', '900.00'], ['IS estimé (15%/25%)', '135.00'], ['Résultat net après IS', '765.00'],
    ]);
    expect(apres('### 2. FACTURES PAYÉES — DÉTAIL PAR LIGNE').slice(0, 3)).toEqual([
      ['N° facture', 'Date paiement', 'Client', 'Code client', 'Réf. ligne', 'Catégorie', 'Compte PCG', 'Description', 'Qté', 'P.U. HT', 'Total HT'],
      ['F-1', '2026-02-01', 'Dupont, "fils"\nSA', 'C01', 'R1', 'Prestation', '706 Prestations de services', 'Conseil; audit', '2.00', '250.00', '500.00'],
      ['F-1', '2026-02-01', 'Dupont, "fils"\nSA', 'C01', '', '', '706 Prestations de services', 'x', '1.00', '500.00', '500.00'],
    ]);
    expect(apres('### 3. DÉPENSES')[1]).toEqual(['2026-03-10', 'V', 'Loyer professionnel', '613 Locations', '100.00', '20.00', '0.00', 'cb', 'a "b"']);
    expect(apres('### 4. CA PAR CATÉGORIE').slice(1, 3)).toEqual([['Prestation', '500.00'], ['Sans catégorie', '500.00']]);
    expect(apres('### 5. CHARGES PAR CATÉGORIE')).toEqual([['Catégorie', 'Montant HT'], ['Loyer professionnel', '100.00']]);
  });
});

describe('the consolidated CSV dates a payment by its local day', () => {
  it.each<[string, string, string]>([
    // Paid at 00:30 in Paris on 1 March: stored as the UTC 28 February.
    ['Europe/Paris', '2026-02-28T23:30:00Z', '2026-03-01'],
    ['America/New_York', '2026-03-01T03:00:00Z', '2026-02-28'],
    ['America/New_York', '2026-03-01', '2026-03-01'],
  ])('%s: paid %s is listed on %s', (zone, paidAt, jour) => {
    dansLeFuseau(zone, () => {
      const factures = [fac({ paid_at: paidAt })];
      const st = annualStatement(SARL_IS, factures, [], [], [], [], 2026);
      const ligne = csvBilan(st, SARL_IS, 2026, true, factures, [], new Date(2026, 11, 16)).split('\n').find((l) => l.startsWith('"F-1"'));
      expect(ligne).toContain('"F-1","' + jour + '"');
    });
  });
});

describe('every total of the statement is the sum of the figures it shows', () => {
  const lire = (texte: string) =>
    texte.replace(/^\uFEFF/, '').split('\n').map((l) => (l.startsWith('"') ? (JSON.parse('[' + l + ']') as string[]) : [l]));
  const section = (lu: string[][], titre: string) => {
    const debut = lu.findIndex((l) => l[0] === titre) + 2;
    const fin = lu.findIndex((l, i) => i >= debut && l[0] === '');
    return lu.slice(debut, fin < 0 ? undefined : fin);
  };
  const somme = (rangs: string[][], col: number) => rangs.reduce((t, r) => t + Math.round(Number(r[col]) * 100), 0) / 100;

  it.each<[string, Partial<InvoiceRecord>[], number]>([
    ['a balance invoice after its deposit', [
      { number: 'F-0', acompte_deposit: 0, total_ht: 900, items: [{ label: 'Acompte', qty: 1, unit_price: 900 }] },
      { number: 'F-2', total_ht: 3000, acompte_deposit: 900, acompte_refs: ['F-0'], items: [{ label: 'Pose', qty: 1, unit_price: 2000, category: 'prestation' }, { label: 'Bois', qty: 1, unit_price: 1000, category: 'marchandise' }] },
    ], 3000],
    ['half cents, a credit note stored positive and a line without category', [
      { number: 'F-1', total_ht: 10.015, items: [{ label: 'a', qty: 1, unit_price: 10.005, category: 'prestation' }, { label: 'b', qty: 1, unit_price: 0.01 }] },
      { number: 'F-3', total_ht: 33.335, items: [{ label: 'a', qty: 1, unit_price: 33.335, category: 'prestation' }] },
      { number: 'AV-1', doc_type: 'avoir', total_ht: 3.333, items: [{ label: 'a', qty: 1, unit_price: 3.333, category: 'marchandise' }] },
    ], 40.03],
  ])('%s', (_nom, champs, ca) => {
    const factures = champs.map((c, i) => fac({ id: 'i' + i, ...c }));
    const revenus = [{ id: 'r', profile_id: 'p1', activity_id: 'a', amount: 50.005, month: '2026-05', created_at: '' } as RevenueRecord];
    const st = annualStatement(SARL_IS, factures, [dep({ amount_ht: 10.005 }), dep({ id: 'e2', amount_ht: 0.015, category: 'energie' })], revenus, [], [], 2026);
    expect(st.ca).toBe(ca);
    const lu = lire(csvBilan(st, SARL_IS, 2026, st.resultat > 0, factures, st.depenses, new Date(2026, 11, 16)));
    const recap = new Map(section(lu, '### 1. RÉCAPITULATIF').map((r) => [r[0], Number(r[1])]));
    expect([recap.get('dont factures payées'), recap.get('dont recettes sans facture')]).toEqual([ca, 50.01]);
    expect(recap.get('CA encaissé total')).toBe(Math.round((ca + 50.01) * 100) / 100);
    expect(somme(section(lu, '### 2. FACTURES PAYÉES — DÉTAIL PAR LIGNE'), 10)).toBe(ca);
    expect(somme(section(lu, '### 4. CA PAR CATÉGORIE'), 1)).toBe(ca);
    expect(somme(section(lu, '### 5. CHARGES PAR CATÉGORIE'), 1)).toBe(recap.get('Charges déductibles'));
    const r = recap.get('Résultat') ?? NaN;
    expect(Math.round((recap.get('CA encaissé total')! - recap.get('Charges déductibles')!) * 100)).toBe(Math.round(r * 100));
    expect(Math.round((r - recap.get('IS estimé (15%/25%)')!) * 100)).toBe(Math.round(recap.get('Résultat net après IS')! * 100));
  });

  it('lists the deposit a balance invoice deducts as its own line, per account', () => {
    const f = fac({ number: 'F-2', total_ht: 3000, acompte_deposit: 900, acompte_refs: ['F-0'], items: [{ label: 'Pose', qty: 1, unit_price: 2000, category: 'prestation' }, { label: 'Bois', qty: 1, unit_price: 1000, category: 'marchandise' }] });
    const st = annualStatement(SARL_IS, [f], [], [], [], [], 2026);
    const lu = lire(csvBilan(st, SARL_IS, 2026, true, [f], [], new Date(2026, 11, 16)));
    expect(section(lu, '### 2. FACTURES PAYÉES — DÉTAIL PAR LIGNE').map((r) => [r[6], r[7], r[10]])).toEqual([
      ['706 Prestations de services', 'Pose', '2000.00'],
      ['707 Ventes de marchandises', 'Bois', '1000.00'],
      ['706 Prestations de services', 'Acompte déduit (facture F-0)', '-600.00'],
      ['707 Ventes de marchandises', 'Acompte déduit (facture F-0)', '-300.00'],
    ]);
  });

  it('nets corporate tax as shown: 114.35 − 17.15 = 97.20', () => {
    const st = annualStatement(SARL_IS, [fac({ total_ht: 114.345, items: [{ label: 'a', qty: 1, unit_price: 114.345 }] })], [], [], [], [], 2026);
    expect([st.resultat, st.isAmount]).toEqual([114.35, 17.15]);
    const recap = section(lire(csvBilan(st, SARL_IS, 2026, true, st.facturesPayees, [], new Date(2026, 11, 16))), '### 1. RÉCAPITULATIF');
    expect(recap.slice(-3)).toEqual([['Résultat', '114.35'], ['IS estimé (15%/25%)', '17.15'], ['Résultat net après IS', '97.20']]);
    // Above the reduced bracket, the two brackets shown add up to the tax.
    expect(corporateTaxBrackets(50_000.03)).toEqual({ reduit: 6375, normal: 1875.01 });
    expect(corporateTax(50_000.03)).toBe(8250.01);
  });
});

describe('company cards', () => {
  it('groups DAS2 fees by exact vendor above 1,200 €', () => {
    const d = (vendor: string, amount_ht: number, category = 'honoraires_compta') => dep({ vendor, amount_ht, category });
    expect(lignesDas2([d('Cabinet A', 1000), d('Cabinet A', 200), d('cabinet a', 1200.01, 'sous_traitance'), d('Loueur', 5000, 'loyer')])).toEqual([
      { beneficiaire: 'cabinet a', total: 1200.01, aDeclarer: true },
      { beneficiaire: 'Cabinet A', total: 1200, aDeclarer: false },
    ]);
  });

  it('simulates dividends and reads partners', () => {
    const r = dividendes(41_750, 60);
    expect([r.brut, r.pfu, r.net, r.reserve].map((n) => Math.round(n * 100) / 100)).toEqual([25_050, 7865.7, 17_184.3, 16_700]);
    expect(['60', 'abc', '', '150', '-3'].map(partSaisie)).toEqual([60, 0, 0, 100, 0]);
    expect(associesDuProfil([{ name: 'A', parts: 60 }, { parts: '30' }, null])).toEqual([{ name: 'A', parts: 60 }, { name: '', parts: 30 }, { name: '', parts: 0 }]);
  });
});
