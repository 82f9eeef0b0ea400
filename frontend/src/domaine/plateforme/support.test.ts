import { beforeEach, describe, expect, it } from 'vitest';
import { codePays, codeUnite, dateFactureReferencee, paysReconnu, PAYS_UE } from './support';
import { useInvoicesStore } from '../ventes/stores';
import type { InvoiceRecord } from '../ventes/records';

describe('codeUnite', () => {
  it.each([
    ['Heures', 'HUR'],
    ['heure.', 'HUR'],
    ['  H  ', 'HUR'],
    ['journées', 'DAY'],
    ['m²', 'MTK'],
    ['m 2', 'MTK'],
    ['Mètres  carrés', 'MTK'],
    ['m³', 'MTQ'],
    ['m.l.', 'MTR'],
    ['Pièces', 'H87'],
    ['kWh', 'KWH'],
    ['Forfait', 'LS'],
    ['carton', 'C62'],
    ['', 'C62'],
    ['   ', 'C62'],
    [undefined, 'C62'],
  ])('%j gives %s', (unite, code) => {
    expect(codeUnite(unite)).toBe(code);
  });
});

describe('codePays and paysReconnu', () => {
  it.each([
    ['Suisse', 'CH', true],
    ['  belgique ', 'BE', true],
    ['de', 'DE', true],
    ['Pays-Bas', 'NL', true],
    ['États-Unis d’Amérique', 'US', true],
    ["Côte d'Ivoire", 'CI', true],
    ['R.-U.', 'FR', false],
    ['Bretagne', 'FR', false],
    ['', 'FR', true],
    [undefined, 'FR', true],
  ])('%j gives %s (known: %s)', (pays, code, connu) => {
    expect(codePays(pays)).toBe(code);
    expect(paysReconnu(pays)).toBe(connu);
  });

  it('lists the 27 member states, France included, Switzerland not', () => {
    expect(new Set(PAYS_UE).size).toBe(27);
    expect(PAYS_UE).toContain('FR');
    expect(PAYS_UE).not.toContain('CH');
  });
});

describe('dateFactureReferencee', () => {
  const enregistrement = (champs: Partial<InvoiceRecord>) => ({ id: `iv-${champs.number}`, profile_id: 'p1', ...champs }) as InvoiceRecord;
  beforeEach(() => {
    useInvoicesStore.setState({
      items: [
        enregistrement({ number: 'F-2026-0001', issued_at: '2026-01-15' }),
        enregistrement({ number: 'AV-2026-0001', issued_at: '2026-02-01', doc_type: 'avoir' }),
        enregistrement({ number: 'F-2026-0001', issued_at: '2025-12-31', profile_id: 'p2' }),
      ],
    });
  });

  it.each([
    ['a credit note, its corrected invoice', { doc_type: 'avoir', rectifies: 'F-2026-0001' }, 'p1', '2026-01-15'],
    ['the same number in another profile', { doc_type: 'avoir', rectifies: 'F-2026-0001' }, 'p2', '2025-12-31'],
    ['an invoice, its deducted credit note', { credit_ref: 'AV-2026-0001' }, 'p1', '2026-02-01'],
    ['an invoice reads credit_ref, not rectifies', { rectifies: 'F-2026-0001' }, 'p1', undefined],
    ['an unknown number', { doc_type: 'avoir', rectifies: 'F-2026-0099' }, 'p1', undefined],
    ['no reference', { doc_type: 'avoir' }, 'p1', undefined],
  ])('%s', (_cas, facture, profil, attendu) => {
    expect(dateFactureReferencee(facture, { id: profil })).toBe(attendu);
  });
});
