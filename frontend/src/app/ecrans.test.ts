import { describe, expect, it, vi } from 'vitest';
import { ECRANS, ecranDeLaRoute, ecranDiffere, prechargerEcrans } from './ecrans';

describe('ecranDeLaRoute', () => {
  it.each([
    ['', undefined],
    ['#/', undefined],
    ['#/tva', ECRANS.tva],
    ['#/inconnue/route', undefined],
    ['#/devis', ECRANS.devis],
    ['#/devis/', ECRANS.devis],
    ['#/devis/nouveau', ECRANS.editeurDevis],
    ['#/devis/edition/dv-abc123def', ECRANS.editeurDevis],
    ['#/factures?statut=payee', ECRANS.factures],
    ['#/factures/nouvelle', ECRANS.editeurFacture],
    ['#/factures/edition/fa-abc123def', ECRANS.editeurFacture],
    ['#/clients', ECRANS.clients],
    ['#/documents', ECRANS.documents],
    ['#/parametres', ECRANS.parametres],
    ['#/depenses', ECRANS.depenses],
    ['#/revenus', ECRANS.revenus],
    ['#/bilan', ECRANS.bilan],
    ['#/salaries', ECRANS.salaries],
    ['#/calendrier', ECRANS.calendrier],
    ['#/facturation-electronique', ECRANS.facturationElectronique],
    ['#/urssaf', ECRANS.urssaf],
    ['#/impots', ECRANS.impots],
    ['#/assistant', ECRANS.assistant],
    ['#/premier-contact', ECRANS.premierContact],
  ])('%s', (hash, attendu) => {
    expect(ecranDeLaRoute(hash)).toBe(attendu);
  });
});

describe('ecranDiffere', () => {
  it('loads once, and tries again after a failed load', async () => {
    const Ecran = () => null;
    const charger = vi.fn().mockRejectedValueOnce(new Error('réseau')).mockResolvedValue(Ecran);
    const ecran = ecranDiffere(charger);
    await expect(ecran.precharger()).rejects.toThrow('réseau');
    await expect(ecran.precharger()).resolves.toBe(Ecran);
    await ecran.precharger();
    expect(charger).toHaveBeenCalledTimes(2);
  });
});

describe('prechargerEcrans', () => {
  it('loads the daily screens one after another, past a failure, and leaves the others to their visit', async () => {
    const appels: string[] = [];
    const espions = Object.entries(ECRANS).map(([nom, ecran]) =>
      vi.spyOn(ecran, 'precharger').mockImplementation(() => {
        appels.push(nom);
        return nom === 'devis' ? Promise.reject(new Error('absent')) : Promise.resolve(() => null);
      }),
    );
    let enAttente: (() => void) | undefined;
    prechargerEcrans((suite) => (enAttente = suite));
    for (let i = 0; i < 20 && enAttente; i++) {
      const suite = enAttente;
      enAttente = undefined;
      suite();
      await new Promise((r) => setTimeout(r, 0));
      // one screen at a time: the next waits for the previous load and an idle moment
      expect(appels.length).toBeLessThanOrEqual(i + 1);
    }
    expect(appels).toEqual(['factures', 'devis', 'clients', 'editeurFacture', 'editeurDevis', 'revenus', 'depenses', 'tva']);
    for (const e of espions) e.mockRestore();
  });
});
