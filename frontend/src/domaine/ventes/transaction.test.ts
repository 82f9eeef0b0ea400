import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StockageBureau, TexteEnMorceaux, type Envoi } from '../../core/storage/bureau';
import { ecrireJson, lireBrut, reinitialiserEtatStockage, stockageLocal } from '../../core/storage/stockage';
import { attendreTour, installerPont, StockageFactice } from '../../test/support';
import { ErreurStockage, participant, toutOuRien } from './transaction';

const FACTURES = 'calvorin.local_invoices';
const RECETTES = 'calvorin.local_revenue';

describe('an all-or-nothing operation over long lists on the desktop', () => {
  let core: Map<string, string>;

  beforeEach(() => {
    installerPont();
    const factures = JSON.stringify(Array.from({ length: 3000 }, (_, i) => ({ id: `iv-${i}`, status: 'issued' })));
    const recettes = JSON.stringify(Array.from({ length: 3000 }, (_, i) => ({ id: `r-${i}`, amount: i })));
    core = new Map([[FACTURES, factures], [RECETTES, recettes]]);
    vi.stubGlobal('window', { ...window, __CALVORIN_STOCKAGE__: { entries: [...core] } });
    vi.stubGlobal('localStorage', new StockageFactice());
    reinitialiserEtatStockage();
    const s = stockageLocal() as StockageBureau;
    expect(s).toBeInstanceOf(StockageBureau);
    // The core's copy, written whole or spliced.
    const envoi: Envoi = async (cle, texte, partie) => {
      await Promise.resolve();
      const ancien = core.get(cle) ?? '';
      const v = partie ? ancien.slice(0, partie.debut) + partie.texte + ancien.slice(partie.fin) : texte();
      if (v === null) core.delete(cle);
      else core.set(cle, v);
      return null;
    };
    (s as unknown as { envoyer: Envoi }).envoyer = envoi;
  });
  afterEach(() => {
    reinitialiserEtatStockage();
    vi.unstubAllGlobals();
  });

  it('puts a list back as it stood when the operation fails after writing it, and never joins the lists to keep them', async () => {
    const lu = (cle: string) => JSON.parse(lireBrut(cle)!) as { id: string }[];
    // Held as their records' texts, as the stores write them.
    const factures = lu(FACTURES);
    const recettes = lu(RECETTES);
    expect(ecrireJson(FACTURES, factures)).toBe(true);
    expect(ecrireJson(RECETTES, recettes)).toBe(true);
    await attendreTour();
    const avant = core.get(RECETTES);

    const joint = vi.spyOn(TexteEnMorceaux.prototype, 'texte');
    const participants = [participant(RECETTES), participant(FACTURES)];
    const ajoutee = [{ id: 'r-n', amount: 5 }, ...recettes];
    toutOuRien(participants, (etape) => etape(() => ecrireJson(RECETTES, ajoutee)));
    await attendreTour();
    const apresSucces = core.get(RECETTES);
    expect(apresSucces).toBe(JSON.stringify(ajoutee));

    expect(() =>
      toutOuRien(participants, (etape) => {
        etape(() => ecrireJson(RECETTES, [{ id: 'r-m', amount: 7 }, ...ajoutee]));
        etape(() => ecrireJson(FACTURES, factures.map((f, i) => (i === 5 ? { ...f, status: 'paid' } : f))));
        throw new ErreurStockage();
      }),
    ).toThrow(ErreurStockage);
    await attendreTour();
    // Kept, compared and put back as spans: no list text joined on the way.
    expect(joint).not.toHaveBeenCalled();
    joint.mockRestore();
    expect(lireBrut(RECETTES)).toBe(apresSucces);
    expect(core.get(RECETTES)).toBe(apresSucces);
    expect(lireBrut(FACTURES)).toBe(JSON.stringify(factures));
    expect(core.get(FACTURES)).toBe(JSON.stringify(factures));
    expect(avant).toBe(JSON.stringify(recettes));
  });
});
