import { afterEach, describe, expect, it, vi } from 'vitest';
import { attendreTour, installerPont, StockageFactice } from '../../test/support';
import { definitionStatut, resumeStatutFacture, texteMotif, evenementsFacture, versEvenementSuivi, type EvenementSuivi, type EncaissementEnFile } from './statuts';

const ev = (id: number, code: string, plus: Partial<EvenementSuivi> = {}): EvenementSuivi => ({ id, code, date: `2027-01-${String(id).padStart(2, '0')}T10:00:00Z`, ...plus });

describe('shown status of an invoice', () => {
  it.each([
    ['a newer platform rejection beats the lifecycle', [ev(5, 'fr:203'), ev(7, 'api:rejected')], 'api:rejected', 'Rejetée par la plateforme du client'],
    ['a later lifecycle status wins back', [ev(9, 'fr:205'), ev(5, 'fr:203'), ev(7, 'api:rejected')], 'fr:205', 'Approuvée'],
    ['the latest processing step without lifecycle', [ev(1, 'api:uploaded'), ev(2, 'api:sent')], 'api:sent', 'Transmise'],
    ['a lifecycle status beats a newer processing step', [ev(1, 'fr:200'), ev(2, 'api:sent')], 'fr:200', 'Déposée'],
    ['administration flows only: the last event', [ev(1, 'ppf:f1-ack'), ev(2, 'ppf:f6-rejected')], 'ppf:f6-rejected', 'ppf:f6-rejected'],
  ])('%s', (_nom, evenements, code, libelle) => {
    const r = resumeStatutFacture(evenements)!;
    expect(r.code).toBe(code);
    expect(r.def.libelle).toBe(libelle);
  });

  it('nothing for no event; an unknown code keeps its own text as label', () => {
    expect(resumeStatutFacture([])).toBeUndefined();
    expect(resumeStatutFacture([ev(3, 'xyz:42')])).toMatchObject({
      code: 'xyz:42',
      def: { libelle: 'xyz:42', aide: 'Statut transmis par la plateforme.', ton: 'info' },
      alerteAdministration: false,
    });
  });

  it('a reason comes from an earlier event unless the tone is ok', () => {
    const avant = ev(2, 'api:received', { motif_code: 'PU_ERR', motif: 'Prix de la ligne 2' });
    expect(resumeStatutFacture([avant, ev(4, 'fr:210')])!.motif).toBe('prix unitaire erroné (PU_ERR) — Prix de la ligne 2');
    expect(resumeStatutFacture([avant, ev(4, 'fr:205')])!.motif).toBeUndefined();
    expect(resumeStatutFacture([avant, ev(4, 'fr:207', { motif: 'Quantité' })])!.motif).toBe('Quantité');
  });

  it('an administration rejection raises the alert without taking the status', () => {
    const r = resumeStatutFacture([ev(1, 'fr:201'), ev(2, 'ppf:f1-rejected'), ev(3, 'ppf:x-ack-error')])!;
    expect(r).toMatchObject({ code: 'fr:201', alerteAdministration: true });
    expect(resumeStatutFacture([ev(1, 'fr:201'), ev(2, 'ppf:f1-ack')])!.alerteAdministration).toBe(false);
  });

  it.each([
    [{ motif_code: 'DOUBLON' }, 'facture en double (DOUBLON)'],
    [{ motif_code: 'ZZZ', motif: 'libre' }, 'ZZZ — libre'],
    [{ motif: 'libre' }, 'libre'],
    [{}, undefined],
    [{ motif_code: 'constructor' }, 'constructor'],
  ])('reason text of %j', (e, attendu) => expect(texteMotif(e)).toBe(attendu));

  it('lookups do not reach inherited keys; events are read field by field', () => {
    expect(definitionStatut('toString').libelle).toBe('toString');
    expect(versEvenementSuivi({ id: 4, code: 'fr:212', date: 'd', motif: '', extra: 1, libelle: 'Encaissée' })).toEqual({ id: 4, code: 'fr:212', date: 'd', libelle: 'Encaissée' });
    expect(evenementsFacture({ 'p:3': { profile_id: 'p', pa_id: 3, evenements: [ev(1, 'fr:200')] } }, 'p', 3)).toHaveLength(1);
    expect(evenementsFacture({}, 'p', 3)).toEqual([]);
    expect(evenementsFacture({ 'p:': { profile_id: 'p', pa_id: 0, evenements: [ev(1, 'fr:200')] } }, 'p', '')).toEqual([]);
  });
});

describe('tracking store operations', () => {
  let s: StockageFactice;
  afterEach(() => vi.unstubAllGlobals());

  async function demarrer() {
    vi.resetModules();
    s = new StockageFactice();
    vi.stubGlobal('localStorage', s);
    installerPont();
    const m = await import('./stores');
    await attendreTour();
    return m;
  }
  const lu = () => JSON.parse(s.donnees.get('calvorin.pa_statuts') ?? 'null');
  const item = (invoice_id: string, plus: Partial<EncaissementEnFile> = {}): EncaissementEnFile => ({
    profile_id: 'p', invoice_id, invoice_number: 'F-1', pa_id: 3, date: '2027-10-01', montants: [{ taux: '20.00', montant: '120.00' }],
    prevu_le: '2027-10-01T10:10:00.000Z', tentatives: 0, etat: 'attente', confirmation_requise: false, cree_le: '2027-10-01T10:00:00.000Z', ...plus,
  });

  it('events merge without duplicates, sorted, and are saved whole', async () => {
    const m = await demarrer();
    m.ajouterEvenements('p', 3, [ev(5, 'fr:203'), ev(2, 'fr:200')]);
    m.ajouterEvenements('p', 3, [ev(5, 'fr:203'), ev(1, 'api:uploaded')]);
    const avant = s.ecritures;
    m.ajouterEvenements('p', 3, [ev(2, 'fr:200')]);
    m.ajouterEvenements('p', 3, []);
    expect(s.ecritures).toBe(avant);
    expect(lu().factures['p:3']).toEqual({ profile_id: 'p', pa_id: 3, evenements: [ev(1, 'api:uploaded'), ev(2, 'fr:200'), ev(5, 'fr:203')] });
    expect(Object.keys(lu())).toEqual(['factures', 'curseurs', 'releves', 'file']);
  });

  it("a sync's events of many invoices are merged and saved in one write", async () => {
    const m = await demarrer();
    m.ajouterEvenements('p', 3, [ev(1, 'api:uploaded')]);
    const avant = s.ecritures;
    m.ajouterEvenementsDeFactures('p', new Map([[3, [ev(1, 'api:uploaded'), ev(4, 'fr:205')]], [7, [ev(2, 'fr:200')]], [8, []]]));
    expect(s.ecritures).toBe(avant + 1);
    expect(lu().factures['p:3'].evenements).toEqual([ev(1, 'api:uploaded'), ev(4, 'fr:205')]);
    expect(lu().factures['p:7']).toEqual({ profile_id: 'p', pa_id: 7, evenements: [ev(2, 'fr:200')] });
    m.ajouterEvenementsDeFactures('p', [[3, [ev(4, 'fr:205')]]]);
    expect(s.ecritures).toBe(avant + 1);
  });

  it('cursors only grow; the sync time is set', async () => {
    const m = await demarrer();
    m.setCurseur('p', 10);
    m.setCurseur('p', 4);
    m.setCurseur('q', 0);
    m.setReleve('p', '2027-10-01T10:00:00.000Z');
    expect(lu()).toMatchObject({ curseurs: { p: 10 }, releves: { p: '2027-10-01T10:00:00.000Z' } });
  });

  it('the queue keeps one item per invoice; updates merge and drop absent fields', async () => {
    const m = await demarrer();
    m.mettreEnFile(item('i1', { prochain_essai: '2027-10-02T00:00:00.000Z' }));
    m.mettreEnFile(item('i1', { invoice_number: 'autre' }));
    m.mettreEnFile(item('i2'));
    m.majFile('i1', { tentatives: 1, prochain_essai: undefined, derniere_erreur: 'HTTP 500' });
    m.majFile('inconnue', { etat: 'bloque' });
    expect(lu().file[0]).toEqual({ ...item('i1'), tentatives: 1, derniere_erreur: 'HTTP 500' });
    m.retirerDeFile('i1');
    expect(m.usePaStatutsStore.getState().file.map((i) => i.invoice_id)).toEqual(['i2']);
  });
});
