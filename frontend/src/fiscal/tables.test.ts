// Names read from stored or imported data are never taken for members that
// every object inherits, and an amount of zero is never −0.
import { describe, expect, it } from 'vitest';
import { msaContributions } from './independants';
import { activityProfile } from '../domaine/gestion/statut';
import { taxActivityOfActivity } from '../domaine/gestion/useActivitiesStore';
import { lignesAvoir } from '../domaine/ventes/paiements';
import type { InvoiceRecord } from '../domaine/ventes/records';

const HERITES = ['toString', 'constructor', '__proto__', 'hasOwnProperty', 'valueOf'];

describe('names inherited from Object.prototype', () => {
  it.each(HERITES)('"%s" is an unknown name, read as such', (nom) => {
    const autre = msaContributions(30000, { activite: 'autre' });
    expect(msaContributions(30000, { activite: nom })).toEqual(autre);
    expect(taxActivityOfActivity({ tax_activity_override: nom }, { regime: 'auto-entrepreneur' })).toBe(
      taxActivityOfActivity({}, { regime: 'auto-entrepreneur' }),
    );
    const vue = activityProfile({ forme_juridique: nom, regime_fiscal: nom, categorie_fiscale: nom, regime_tva: 'franchise' }, 2026);
    expect(typeof vue.displayLabel).toBe('string');
    expect(vue.displayLabel).not.toMatch(/function|\[native code\]/);
  });
});

describe('amounts of zero', () => {
  it.each<[string, Record<string, unknown>]>([
    ['a stored total of −0', { label: 'x', qty: 1, unit_price: 0, total: -0 }],
    ['a price of zero', { label: 'x', qty: 2, unit_price: 0 }],
    ['a quantity of −0', { label: 'x', qty: -0, unit_price: 5 }],
  ])('a credit note line from %s is 0, never −0', (_n, ligne) => {
    const facture = { id: 'iv-1', number: 'F-2026-0001', items: [ligne] } as unknown as InvoiceRecord;
    const [l] = lignesAvoir(facture, 0, true);
    expect(Object.is(l.total, 0)).toBe(true);
    expect(Object.is(l.unit_price, -0)).toBe(false);
  });
});
