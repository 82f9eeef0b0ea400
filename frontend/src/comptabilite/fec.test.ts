import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { ExpenseRecord } from '../domaine/gestion/stores';
import { montantsFacture } from '../domaine/ventes/montants';
import { buildFEC, buildRegistreAchats, fecFilename } from './index';

const VERIFICATEUR = resolve(__dirname, '../../../tests/support/fec_check.py');
const REEL = { id: 'p1', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'reel_simplifie', forme_juridique: 'ei', siren: '123 456 789' };
const FRANCHISE = { ...REEL, regime_tva: 'franchise' };

const fac = (champs: Partial<InvoiceRecord>) =>
  ({ id: 'i', profile_id: 'p1', number: 'F-2026-0001', client: 'Dupont', status: 'paid', issued_at: '2026-03-01', paid_at: '2026-03-15', items: [{ label: 'x', qty: 1, unit_price: 1000, total: 1000, tva_rate: 20, category: 'prestation' }], total_ht: 1000, ...champs }) as InvoiceRecord;
const dep = (champs: Partial<ExpenseRecord>) =>
  ({ id: 'ex-abcdefgh12345678', profile_id: 'p1', date: '2026-04-02', vendor: 'Bureau Vallée', category: 'fournitures_bureau', amount_ht: 100, vat_amount: 20, payment_method: 'cb', created_at: '', ...champs }) as ExpenseRecord;

/** The Python structure check is the peer: it reads the file as a tax auditor's tool would. */
function verifierEnPython(texte: string): number {
  const f = join(mkdtempSync(join(tmpdir(), 'fec-')), 'f.txt');
  writeFileSync(f, texte, 'utf8');
  try {
    return Number(execFileSync('python3', [VERIFICATEUR, f], { encoding: 'utf8' }).trim());
  } catch (e) {
    throw new Error(String((e as { stdout?: string }).stdout ?? e));
  }
}
const lignes = (texte: string) => texte.split('\r\n').slice(1).map((l) => l.split('\t'));
const resume = (texte: string) => lignes(texte).map((l) => [l[2], l[4], l[11], l[12]].join(' '));

describe('FEC', () => {
  it('books a paid invoice, a credit note and a purchase as the examples say', () => {
    const texte = buildFEC(
      [
        fac({}),
        fac({ number: 'AV-2026-0001', doc_type: 'avoir', total_ht: -100, paid_at: '2026-05-02', issued_at: '', items: [{ label: 'x', qty: 1, unit_price: -100, tva_rate: 20 }] }),
        fac({ number: 'F-X', status: 'issued' }),
        fac({ number: 'F-Y', paid_at: '2025-12-31' }),
      ],
      [dep({})],
      REEL,
      2026,
    );
    const l = lignes(texte);
    expect(l[0]).toEqual(['VT', 'Ventes', '00001', '20260315', '411000', 'Clients', '', '', 'F-2026-0001', '20260301', 'Facture F-2026-0001 - Dupont', '1200,00', '0,00', '', '', '20260315', '0,00', 'EUR']);
    expect(resume(texte)).toEqual([
      '00001 411000 1200,00 0,00', '00001 706000 0,00 1000,00', '00001 445710 0,00 200,00',
      '00002 411000 0,00 120,00', '00002 706000 100,00 0,00', '00002 445710 20,00 0,00',
      '00003 606400 100,00 0,00', '00003 445660 20,00 0,00', '00003 401000 0,00 120,00',
    ]);
    expect(l[3][10]).toBe('Avoir AV-2026-0001 - Dupont');
    expect(l[3][9]).toBe('20260502');
    expect(l[6][8]).toBe('12345678');
    expect(verifierEnPython(texte)).toBe(3);
    expect(texte.startsWith('JournalCode\tJournalLib\tEcritureNum\tEcritureDate\tCompteNum\tCompteLib\tCompAuxNum\tCompAuxLib\tPieceRef\tPieceDate\tEcritureLib\tDebit\tCredit\tEcritureLet\tDateLet\tValidDate\tMontantdevise\tIdevise\r\n')).toBe(true);
  });

  it('books each line to its own account, one VAT line per rate, and leaves VAT out under the franchise', () => {
    const mixte = fac({ total_ht: 200, items: [{ label: 'a', qty: 1, unit_price: 100, tva_rate: 20, category: 'marchandise' }, { label: 'b', qty: 1, unit_price: 100, tva_rate: 5.5, category: 'prestation' }] });
    expect(resume(buildFEC([mixte], [], REEL, 2026))).toEqual([
      '00001 411000 225,50 0,00', '00001 707000 0,00 100,00', '00001 706000 0,00 100,00', '00001 445710 0,00 20,00', '00001 445710 0,00 5,50',
    ]);
    const franchise = fac({ tva_emission: { collecte: false, taux_defaut: 0 } });
    expect(resume(buildFEC([franchise], [], REEL, 2026))).toEqual(['00001 411000 1000,00 0,00', '00001 706000 0,00 1000,00']);
    expect(resume(buildFEC([], [dep({})], FRANCHISE, 2026))).toEqual(['00001 606400 120,00 0,00', '00001 401000 0,00 120,00']);
  });

  it('keeps 18 fields and balanced entries whatever the names and half cents hold', () => {
    const nom = 'Du\tpont\r\nSA\u0001\u007f\u0085; "fils"';
    const factures = [0.05, 0.15, 1.005, 2.675, 10.25, 33.35].flatMap((ht, i) =>
      [20, 10, 5.5, 2.1].map((taux, j) =>
        fac({ number: `F-${i}-${j}`, client: nom, total_ht: ht, paid_at: `2026-0${(i % 9) + 1}-1${j}`, items: [{ label: 'l', qty: 1, unit_price: ht, tva_rate: taux }] }),
      ),
    );
    factures.push(fac({ number: 'AV\t1', doc_type: 'avoir', client: nom, total_ht: -0.15, items: [{ label: 'l', qty: 1, unit_price: -0.15, tva_rate: 10 }] }));
    factures.push(fac({ number: 'F-fr', client: nom, tva_emission: { collecte: false, taux_defaut: 0 } }));
    const depenses = [
      dep({ vendor: nom, amount_ht: 100, vat_amount: 20, amount_ttc: 99.5 }),
      dep({ date: '2026-01-05', vendor: 'A\nB', amount_ht: 10.005, vat_amount: 2.001 }),
    ];
    const texte = buildFEC(factures, depenses, REEL, 2026);
    expect(verifierEnPython(texte)).toBe(factures.length + depenses.length);
    expect(lignes(texte).find((l) => l[0] === 'VT')?.[10]).toBe('Facture F-0-0 - Du pont  SA   ; "fils"');
    // TTC below HT: the deductible VAT line goes to the credit side.
    expect(lignes(texte).slice(-3).map((l) => [l[4], l[11], l[12]].join(' '))).toEqual(['606400 100,00 0,00', '445660 0,00 0,50', '401000 0,00 99,50']);
    expect(buildFEC([], [], REEL, 2026).split('\r\n')).toHaveLength(1);
  });

  describe('per line and per rate', () => {
    const VENTES = { ...REEL, categorie_fiscale: 'bic_vente', tax_activity: 'bic-ventes' };
    const l = (unit_price: number, tva_rate: number | undefined, category?: string, extra: object = {}) => ({ label: 'l', qty: 1, unit_price, tva_rate, category, ...extra });
    const moitie = [l(10.05, 10, 'prestation'), l(0.25, 2.1, 'marchandise')];
    // Each case: the document, the profile, the entry as written (account, debit, credit).
    const CAS: [string, Partial<InvoiceRecord>, object, string[]][] = [
      ['10.05 at 10 % and 0.25 at 2.1 %: the VAT and TTC of the invoice', { total_ht: 10.3, items: moitie }, REEL,
        ['411000 11,32 0,00', '706000 0,00 10,05', '707000 0,00 0,25', '445710 0,00 1,01', '445710 0,00 0,01']],
      ['its credit note, lines stored negative', { doc_type: 'avoir', total_ht: -10.3, items: moitie.map((x) => ({ ...x, unit_price: -x.unit_price })) }, REEL,
        ['411000 0,00 11,32', '706000 10,05 0,00', '707000 0,25 0,00', '445710 1,01 0,00', '445710 0,01 0,00']],
      ['a credit note whose lines are stored positive', { doc_type: 'avoir', total_ht: 10.3, items: moitie }, REEL,
        ['411000 0,00 11,32', '706000 10,05 0,00', '707000 0,25 0,00', '445710 1,01 0,00', '445710 0,01 0,00']],
      ['three lines at one rate: one rounding for the rate', { total_ht: 0.15, items: [l(0.05, 10, 'prestation'), l(0.05, 10, 'prestation'), l(0.05, 10, 'main-oeuvre')] }, REEL,
        ['411000 0,17 0,00', '706000 0,00 0,15', '445710 0,00 0,02']],
      ['automatic category of a services profile', { total_ht: 100, items: [l(100, 20)] }, REEL, ['411000 120,00 0,00', '706000 0,00 100,00', '445710 0,00 20,00']],
      ['automatic category of a goods seller', { total_ht: 100, items: [l(100, 20)] }, VENTES, ['411000 120,00 0,00', '707000 0,00 100,00', '445710 0,00 20,00']],
      ['automatic category of an invoice issued as goods', { total_ht: 100, nature_op: 'biens', items: [l(100, 20)] }, REEL, ['411000 120,00 0,00', '707000 0,00 100,00', '445710 0,00 20,00']],
      ['"autre" stays ancillary income', { total_ht: 150, items: [l(100, 20, 'autre'), l(50, 20, 'sous-traitance')] }, VENTES,
        ['411000 180,00 0,00', '708000 0,00 100,00', '704000 0,00 50,00', '445710 0,00 30,00']],
      ['a balance invoice: HT net of the deposit per account, the VAT its deposits did not carry', {
        total_ht: 1000, acompte_deposit: 300, acompte_deposit_ttc: 348, items: [l(600, 20, 'marchandise'), l(400, 10, 'prestation')] }, REEL,
        ['411000 812,00 0,00', '707000 0,00 420,00', '706000 0,00 280,00', '445710 0,00 84,00', '445710 0,00 28,00']],
      ['a line of zero and a line without rate at the snapshot rate', { total_ht: 33.33, tva_emission: { collecte: true, taux_defaut: 5.5 }, items: [l(0, 20, 'marchandise'), l(33.33, undefined, 'prestation')] }, REEL,
        ['411000 35,16 0,00', '706000 0,00 33,33', '445710 0,00 1,83']],
    ];

    it.each(CAS)('%s', (_nom, champs, profil, attendu) => {
      const f = fac(champs);
      const texte = buildFEC([f], [], profil, 2026);
      expect(lignes(texte).map((x) => [x[4], x[11], x[12]].join(' '))).toEqual(attendu);
      expect(verifierEnPython(texte)).toBe(1);
      // The client account holds what the document asks for, once its deposits are deducted.
      const m = montantsFacture(f, profil);
      const du = f.doc_type === 'avoir' ? -Math.abs(m.ttc) : m.ttc - m.acompteTtc;
      const client = lignes(texte)[0];
      expect(Number(client[11].replace(',', '.')) - Number(client[12].replace(',', '.'))).toBeCloseTo(du, 9);
    });

    it('a mixed-rate year passes the structure check, each entry balanced', () => {
      const factures = CAS.map(([, champs], i) => fac({ ...champs, number: 'F-' + i, paid_at: `2026-0${(i % 9) + 1}-15` }));
      const depenses = [dep({ amount_ht: 100, vat_amount: 12.75, amount_ttc: 112.75 }), dep({ amount_ht: 10.05, vat_amount: 1.01 })];
      const texte = buildFEC(factures, depenses, REEL, 2026);
      expect(verifierEnPython(texte)).toBe(factures.length + depenses.length);
      // A purchase at several rates carries its one VAT amount, the supplier its TTC.
      expect(lignes(texte).filter((x) => x[0] === 'AC').slice(0, 3).map((x) => [x[4], x[11], x[12]].join(' '))).toEqual(['606400 100,00 0,00', '445660 12,75 0,00', '401000 0,00 112,75']);
    });
  });

  it('names the file by SIREN and closing date', () => {
    expect(fecFilename(REEL, 2026)).toBe('123456789FEC20261231.txt');
    expect(fecFilename({ siren: '' }, 2025)).toBe('000000000FEC20251231.txt');
  });
});

describe('purchase register', () => {
  it('lists the year by date with its totals, TTC falling back to HT + VAT', () => {
    const texte = buildRegistreAchats(
      [
        dep({ date: '2026-05-01', vendor: 'Ligne\rcassée', amount_ht: 50, vat_amount: 0, amount_ttc: 50, category: 'inconnue', payment_method: '' }),
        dep({ vendor: 'EDF; agence', category: 'energie', amount_ttc: 0 }),
        dep({ date: '2025-12-31' }),
        dep({ profile_id: 'p2' }),
      ],
      'p1',
      2026,
    );
    expect(texte.split('\r\n')).toEqual([
      'Date;Fournisseur;Catégorie;Montant HT;TVA;Montant TTC;Mode de règlement',
      '2026-04-02;"EDF; agence";"Énergie (élec, gaz, eau)";100,00;20,00;;Carte bancaire',
      '2026-05-01;"Ligne\rcassée";inconnue;50,00;;50,00;—',
      ';;TOTAL 2026;150,00;20,00;170,00;',
    ]);
  });

  it('totals the rows as written, half cents included', () => {
    const texte = buildRegistreAchats([dep({ amount_ht: 10.005, vat_amount: 2.005, amount_ttc: 12.015 }), dep({ amount_ht: 10.005, vat_amount: 2.005 })], 'p1', 2026);
    expect(texte.split('\r\n').slice(1).map((l) => l.split(';').slice(3, 6).join(' '))).toEqual(['10,01 2,01 12,02', '10,01 2,01 ', '20,02 4,02 24,04']);
  });
});
