import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { definirStockage, reinitialiserEtatStockage } from '../core/storage/stockage';
import { StockageFactice } from '../test/support';
import { PROFILS_TEST, estProfilTest, installerProfilsDeTest, retirerProfilsDeTest } from './profilsTest';

let s: StockageFactice;
const mettre = (cle: string, v: unknown) => s.donnees.set(cle, typeof v === 'string' ? v : JSON.stringify(v));
const lu = (cle: string) => JSON.parse(s.donnees.get(cle) ?? 'null');
const reel = (id: string) => ({ id, name: 'Réel ' + id, initials: 'RE' });
const MAINTENANT = new Date('2026-05-10T09:00:00Z');

beforeEach(() => {
  s = new StockageFactice();
  definirStockage(s);
  reinitialiserEtatStockage();
});
afterEach(() => definirStockage(null));

describe('test profiles', () => {
  it('install twice: six added then none, nothing duplicated, real records and the current profile kept', () => {
    mettre('calvorin.profiles', { current: 'x-p-test-1', all: [reel('default'), reel('x-p-test-1'), { ...reel('p-test-ancien') }] });
    mettre('calvorin.local_clients', [{ id: 'c-1', profile_id: 'default', name: 'Vrai client' }, { id: 'c-v', profile_id: 'p-test-ancien' }]);
    mettre('calvorin.documents', [{ id: 'doc-1', profile_id: 'p-test-ae' }, { id: 'doc-2', profile_id: 'default' }]);
    expect(installerProfilsDeTest(MAINTENANT)).toEqual({ added: 6, total: 6 });
    expect(installerProfilsDeTest(MAINTENANT)).toEqual({ added: 0, total: 6 });
    const profils = lu('calvorin.profiles');
    expect(profils.current).toBe('x-p-test-1');
    expect(profils.all.map((p: { id: string }) => p.id)).toEqual(['default', 'x-p-test-1', ...PROFILS_TEST.map((p) => p.id)]);
    const clients = lu('calvorin.local_clients');
    expect(clients).toHaveLength(1 + 12);
    expect(clients[0].name).toBe('Vrai client');
    expect(clients.slice(1, 3).map((c: { id: string; code: string }) => [c.id, c.code])).toEqual([['c-test-p-test-ae-1', 'CL0001'], ['c-test-p-test-ae-2', 'CL0002']]);
    expect(lu('calvorin.documents')).toEqual([{ id: 'doc-2', profile_id: 'default' }]);
    const devis = lu('calvorin.local_quotes').map((q: { number: string; total_ht: number }) => [q.number, q.total_ht]);
    expect(devis.slice(0, 2)).toEqual([['DEV-2026-0001', 5480], ['DC2026-0001', 5480]]);
    expect(lu('calvorin.local_invoices').at(-1)).toMatchObject({ number: 'FC-2026-0001', status: 'issued', issued_at: '2026-05-10', due_at: '2026-06-09' });
    expect(lu('calvorin.assets').map((a: { profile_id: string }) => a.profile_id)).not.toContain('p-test-ae');
    expect(lu('calvorin.employees').map((e: { id: string }) => e.id)).toEqual(['emp-test-p-test-ei-salaries-1', 'emp-test-p-test-ei-salaries-2']);
    expect(lu('calvorin.activities').map((a: { kind: string }) => a.kind)).toEqual(['service', 'service', 'service', 'service', 'service', 'product']);
  });

  it('only the franchise profiles go without VAT amounts on their expenses', () => {
    installerProfilsDeTest(MAINTENANT);
    const sansTva = new Set(lu('calvorin.expenses').filter((e: { vat_amount?: number }) => e.vat_amount === undefined).map((e: { profile_id: string }) => e.profile_id));
    expect([...sansTva]).toEqual(['p-test-ae', 'p-test-ei-bnc']);
    expect(lu('calvorin.expenses').find((e: { id: string }) => e.id === 'ex-test-p-test-msa-1')).toMatchObject({ amount_ht: 119.99, amount_ttc: 143.99, vat_amount: 24 });
  });

  it.each<[string, unknown, string]>([
    ['no profile stored', null, 'p-test-ae'],
    ['a real profile stored, current an old test one', { current: 'p-test-ancien', all: [reel('p-test-ancien'), reel('p-1')] }, 'p-1'],
    ['a test profile current', { current: 'p-test-msa', all: [reel('p-1'), reel('p-test-msa')] }, 'p-test-msa'],
  ])('install with %s: current %s', (_cas, profils, courant) => {
    if (profils) mettre('calvorin.profiles', profils);
    installerProfilsDeTest(MAINTENANT);
    expect(lu('calvorin.profiles').current).toBe(courant);
  });

  it.each<[string, string[], string, string]>([
    ['the current one a test profile', ['p-1', 'p-2'], 'p-test-ae', 'p-1'],
    ['no real profile left', [], 'p-test-ae', 'default'],
    ['a real current profile', ['p-1', 'p-2'], 'p-2', 'p-2'],
  ])('removing with %s', (_cas, reels, avant, apres) => {
    mettre('calvorin.profiles', { current: avant, all: reels.map(reel) });
    installerProfilsDeTest(MAINTENANT);
    mettre('calvorin.profiles', { ...lu('calvorin.profiles'), current: avant });
    expect(retirerProfilsDeTest()).toEqual({ removed: 6 });
    expect(lu('calvorin.profiles')).toEqual({ current: apres, all: reels.map(reel) });
    expect(lu('calvorin.local_clients')).toEqual([]);
    expect(retirerProfilsDeTest()).toEqual({ removed: 0 });
  });

  it('cleans the invoice counters and a pending proposal of test profiles; leaves unreadable values alone', () => {
    mettre('calvorin.invoice_counters', { 'p-test-ae:2026': 4, 'default:2026': 7 });
    mettre('calvorin.proposals', [{ id: 'pr-1', profile_id: 'p-test-ae' }, { id: 'pr-2', profile_id: 'default' }]);
    mettre('calvorin.proposals.pending', 'pr-1');
    mettre('calvorin.local_quotes', 'pas une liste');
    installerProfilsDeTest(MAINTENANT);
    expect(lu('calvorin.invoice_counters')).toEqual({ 'default:2026': 7 });
    expect(s.donnees.has('calvorin.proposals.pending')).toBe(false);
    expect(s.donnees.get('calvorin.local_quotes')).toBe('pas une liste');
    mettre('calvorin.proposals.pending', 'pr-2');
    mettre('calvorin.invoice_counters', 'illisible');
    retirerProfilsDeTest();
    expect(s.donnees.get('calvorin.proposals.pending')).toBe('pr-2');
    expect(s.donnees.get('calvorin.invoice_counters')).toBe('illisible');
  });

  it.each([['p-test-ae', true], ['p-test-', true], ['x-p-test-1', false], ['', false], [undefined, false]])('%j is a test profile: %s', (id, attendu) => {
    expect(estProfilTest(id)).toBe(attendu);
  });
});
