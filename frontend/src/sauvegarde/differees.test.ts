import { describe, expect, it, vi } from 'vitest';

// The desktop storage as the page gets it at start, before any module reads
// it: the long lists named, not given; each read from the core on first use.
describe('a backup taken before any screen read the long lists', () => {
  it('holds every long list whole, each read from the core once', async () => {
    vi.resetModules();
    const { StockageBureau } = await import('../core/storage/bureau');
    const { definirStockage } = await import('../core/storage/stockage');
    const factures = Array.from({ length: 3000 }, (_, i) => ({
      id: `fac-${i}`,
      profile_id: 'default',
      number: `F-2016-${String(i).padStart(4, '0')}`,
      notes: i % 7 ? '' : 'Réglée, « virement » \\"SEPA\\" [acompte] 💶',
    }));
    const revenus = Array.from({ length: 500 }, (_, i) => ({ id: `rec-${i}`, profile_id: 'default', amount: i * 12.5 }));
    const tenues = new Map([
      ['calvorin.local_invoices', JSON.stringify(factures)],
      ['calvorin.local_revenue', JSON.stringify(revenus)],
    ]);
    const lues: string[] = [];
    const lire = (cle: string) => {
      lues.push(cle);
      return tenues.get(cle)!;
    };
    definirStockage(
      new StockageBureau([['calvorin.theme', 'sombre']], () => Promise.resolve(null), () => {}, undefined, [...tenues.keys()], lire),
    );
    const { buildBackup, SECTIONS } = await import('./instantane');
    const sauvegarde = buildBackup();
    expect(lues.sort()).toEqual([...tenues.keys()].sort());
    const texte = JSON.stringify(sauvegarde);
    const relue = JSON.parse(texte) as Record<string, unknown>;
    for (const { section, cle } of SECTIONS) {
      if (tenues.has(cle)) expect(JSON.stringify(relue[section])).toBe(tenues.get(cle));
    }
    buildBackup();
    expect(lues).toHaveLength(2);
    definirStockage(null);
  });
});
