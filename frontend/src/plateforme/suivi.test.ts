import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { demarrerStores } from '../test/support';

const PROFIL = {
  id: 'p', name: 'Atelier', owner: 'A', initials: 'A', siren: '732829320', forme_juridique: 'ei', regime_fiscal: 'reel_normal',
  categorie_fiscale: 'bic_services', regime_tva: 'reel_normal', pdp_connected_at: '2027-09-01T00:00:00.000Z', pdp_client_id: 'cid',
};
const AUTRE = { ...PROFIL, id: 'q', name: 'Autre' };
const facture = (n: number, plus: object = {}) => ({
  id: 'iv-' + n, profile_id: 'p', number: 'F-' + n, status: 'issued', client: 'Studio', client_siren: '552100554', issued_at: '2027-09-10',
  items: [{ label: 'Conseil', qty: 1, unit_price: 100, total: 100, tva_rate: 20, category: 'prestation' }], total_ht: 100,
  tva_emission: { collecte: true, taux_defaut: 20 }, pa_sent_id: n, ...plus,
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function demarrer(factures: object[], profil: object = PROFIL, statuts?: object) {
  const s = await demarrerStores({
    'calvorin.profiles': { current: (profil as { id: string }).id, all: [profil, AUTRE] },
    'calvorin.local_invoices': factures,
    ...(statuts ? { 'calvorin.pa_statuts': statuts } : {}),
  });
  const suivi = await import('./suivi');
  const stores = await import('../domaine/plateforme/stores');
  const toasts = (await import('../core/notices/toast')).useToastStore;
  const messages = () => toasts.getState().items.map((t) => t.message);
  const appels = (cmd: string) => s.pont.appels.filter((a) => a.cmd === cmd).map((a) => a.args);
  return { ...s, suivi, stores, messages, appels, etat: () => stores.usePaStatutsStore.getState() };
}

const ev = (id: number, invoice_id: number, code: string, plus: object = {}) => ({ id, invoice_id, code, date: '2027-09-20T10:00:00Z', ...plus });

describe('event sync', () => {
  it('a profile not connected calls nothing', async () => {
    const { suivi, pont } = await demarrer([facture(1)], { ...PROFIL, pdp_connected_at: undefined });
    expect(await suivi.releverSuivi(false)).toBe(0);
    suivi.reconstruireFileEncaissements(new Set(['iv-1']));
    await suivi.traiterFileEncaissements();
    expect(pont.appels.filter((a) => a.cmd.startsWith('pa_'))).toEqual([]);
  });

  it('keeps only this profile’s invoices, moves the cursor, probes five, warns once, and runs single-flight', async () => {
    const factures = [1, 2, 3, 4, 5, 6, 7].map((n) => facture(n));
    const { suivi, pont, etat, messages, appels } = await demarrer([...factures, facture(90, { profile_id: 'q' })]);
    pont.reponses.set('pa_invoice_events', (a) =>
      a.invoiceId === null
        ? { evenements: [ev(10, 1, 'fr:210', { motif_code: 'PU_ERR' }), ev(11, 90, 'fr:205'), ev(12, 55, 'fr:205'), ev(13, 1, 'api:sent')], dernier_id: 13 }
        : { evenements: [ev(100 + Number(a.invoiceId), Number(a.invoiceId), 'fr:203')], dernier_id: null },
    );
    const [a, b] = [suivi.releverSuivi(false), suivi.releverSuivi(false)];
    expect(a).toBe(b);
    expect(await a).toBe(7);
    expect(Object.keys(etat().factures).sort()).toEqual(['p:1', 'p:2', 'p:3', 'p:4', 'p:5', 'p:6']);
    expect(etat().curseurs).toEqual({ p: 13 });
    expect(appels('pa_invoice_events').map((x) => x.invoiceId)).toEqual([null, 2, 3, 4, 5, 6]);
    expect(appels('pa_invoice_events').every((x) => x.profileId === 'p' && x.refreshToken === null && x.clientSecret === null)).toBe(true);
    expect(messages()).toContain(
      "Facture F-1 — refusée par le client : prix unitaire erroné (PU_ERR). Votre client l'a refusée. Elle n'est pas due en l'état : émettez une facture corrigée (et un avoir si besoin).",
    );
    expect(messages()).toContain('7 nouvel(s) événement(s) de suivi.');
    pont.reponses.set('pa_invoice_events', () => ({ evenements: [], dernier_id: 13 }));
    await suivi.releverSuivi(false);
    expect(appels('pa_invoice_events').at(-2)).toMatchObject({ startingAfterId: 13 });
    expect(messages()).toContain('Suivi à jour : rien de nouveau.');
  });

  it('a failure keeps the cursor and the last sync time', async () => {
    const { suivi, pont, etat, messages } = await demarrer([facture(1)], PROFIL, { factures: {}, curseurs: { p: 4 }, releves: { p: 'hier' }, file: [] });
    pont.reponses.set('pa_invoice_events', () => {
      throw 'Lecture du suivi des factures refusée (HTTP 503 Service Unavailable).';
    });
    expect(await suivi.releverSuivi(false)).toBe(0);
    expect(etat()).toMatchObject({ curseurs: { p: 4 }, releves: { p: 'hier' } });
    expect(messages()).toContain("SUPER PDP rencontre une panne temporaire de son côté. Réessayez dans quelques minutes : rien n'est perdu.");
  });
});

describe('payment queue', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2027-10-01T10:00:00Z'));
  });
  const payee = (n: number, plus: object = {}) => facture(n, { status: 'paid', paid_at: '2027-10-01', ...plus });

  it('a payment recorded now goes after ten minutes, once; one found goes only on "Transmettre"', async () => {
    const { suivi, pont, etat, messages, appels } = await demarrer([payee(1), payee(2), payee(3, { items: [{ label: 'Bois', qty: 1, unit_price: 50, total: 50, category: 'marchandise' }] })]);
    pont.reponses.set('pa_invoice_events', () => ({ evenements: [], dernier_id: null }));
    pont.reponses.set('pa_mark_invoice_paid', (a) => ({ id: 500 + Number(a.invoiceId), code: 'fr:212', date: '2027-10-01T10:10:00Z' }));
    suivi.reconstruireFileEncaissements(new Set(['iv-1']));
    expect(etat().file.map((i) => [i.invoice_id, i.confirmation_requise, i.montants])).toEqual([
      ['iv-1', false, [{ taux: '20.00', montant: '120.00' }]],
      ['iv-2', true, [{ taux: '20.00', montant: '120.00' }]],
    ]);
    expect(messages()[0]).toMatch(/^Facture F-1 payée : son statut « Encaissée » sera transmis à votre plateforme dans 10 minutes/);
    await suivi.traiterFileEncaissements();
    expect(appels('pa_mark_invoice_paid')).toEqual([]);
    vi.setSystemTime(new Date('2027-10-01T10:10:01Z'));
    await suivi.traiterFileEncaissements();
    await suivi.traiterFileEncaissements();
    expect(appels('pa_mark_invoice_paid')).toEqual([
      { clientId: 'cid', invoiceId: 1, date: '2027-10-01', montants: [{ taux: '20.00', montant: '120.00' }], refreshToken: null, clientSecret: null, apiBaseUrl: null, profileId: 'p' },
    ]);
    expect(etat().file.map((i) => i.invoice_id)).toEqual(['iv-2']);
    expect(etat().factures['p:1'].evenements[0].code).toBe('fr:212');
    suivi.reconstruireFileEncaissements(new Set(['iv-1']));
    expect(etat().file.map((i) => i.invoice_id)).toEqual(['iv-2']);
    await suivi.transmettreMaintenant('iv-2');
    expect(appels('pa_mark_invoice_paid')).toHaveLength(2);
    expect(etat().file).toEqual([]);
  });

  it('backs off, gives up at the eighth failure, and a "Transmettre" finding "fr:212" sends nothing', async () => {
    const { suivi, pont, etat, messages, appels, stores } = await demarrer([payee(1)]);
    pont.reponses.set('pa_mark_invoice_paid', () => {
      throw 'Impossible de joindre la plateforme : timed out';
    });
    let encaissee = false;
    pont.reponses.set('pa_invoice_events', (a) => ({ evenements: encaissee ? [ev(9, Number(a.invoiceId), 'fr:212')] : [], dernier_id: null }));
    suivi.reconstruireFileEncaissements(new Set(['iv-1']));
    let t = Date.parse('2027-10-01T10:10:01Z');
    for (let n = 1; n <= 7; n++) {
      vi.setSystemTime(t);
      await suivi.traiterFileEncaissements();
      t += 2 ** n * 60_000 + 1000;
    }
    expect(etat().file[0]).toMatchObject({ etat: 'attente', tentatives: 7 });
    expect(Date.parse(etat().file[0].prochain_essai!) - (t - 2 ** 7 * 60_000 - 1000)).toBe(128 * 60_000);
    vi.setSystemTime(t);
    await suivi.traiterFileEncaissements();
    expect(etat().file[0]).toMatchObject({ etat: 'bloque', tentatives: 8 });
    expect(messages()).toContain(
      "Le statut « Encaissée » de la facture F-1 n'a pas pu être transmis après 8 essais : Impossible de joindre SUPER PDP. Vérifiez votre connexion internet, puis réessayez.",
    );
    expect(appels('pa_mark_invoice_paid')).toHaveLength(8);
    encaissee = true;
    await suivi.transmettreMaintenant('iv-1');
    expect(appels('pa_mark_invoice_paid')).toHaveLength(8);
    expect(etat().file).toEqual([]);
    expect(stores.usePaStatutsStore.getState().factures['p:1'].evenements.map((e) => e.code)).toEqual(['fr:212']);
  });

  it('an item declined while the runner waited is not sent; unpaid and refused invoices leave the queue', async () => {
    const { suivi, pont, etat, appels, stores } = await demarrer([payee(1), payee(2)]);
    let liberer!: () => void;
    pont.reponses.set('pa_mark_invoice_paid', (a) => new Promise((r) => (liberer = () => r({ id: 7, code: 'fr:212', date: 'x', invoice_id: a.invoiceId }))));
    suivi.reconstruireFileEncaissements(new Set(['iv-1', 'iv-2']));
    vi.setSystemTime(new Date('2027-10-01T10:10:01Z'));
    const run = suivi.traiterFileEncaissements();
    await vi.waitFor(() => expect(liberer).toBeTypeOf('function'));
    suivi.ignorerEncaissement('iv-2');
    liberer();
    await run;
    expect(appels('pa_mark_invoice_paid').map((a) => a.invoiceId)).toEqual([1]);
    expect(etat().file).toMatchObject([{ invoice_id: 'iv-2', etat: 'ignore' }]);
    stores.ajouterEvenements('p', 2, [{ id: 3, code: 'fr:210', date: 'x' }]);
    suivi.reconstruireFileEncaissements();
    expect(etat().file).toHaveLength(1);
  });

  it('at start an item cut off while sending waits for the user again', async () => {
    const item = { profile_id: 'p', invoice_id: 'iv-1', invoice_number: 'F-1', pa_id: 1, date: '2027-10-01', montants: [], prevu_le: '2027-10-01T00:00:00.000Z', tentatives: 0, etat: 'envoi', confirmation_requise: false, cree_le: 'x' };
    const { suivi, etat, appels, pont } = await demarrer([payee(1)], { ...PROFIL, pdp_connected_at: undefined }, { factures: {}, curseurs: {}, releves: {}, file: [item] });
    pont.reponses.set('pa_invoice_events', () => ({ evenements: [], dernier_id: null }));
    suivi.demarrerSuiviPlateforme();
    suivi.demarrerSuiviPlateforme();
    expect(etat().file[0]).toMatchObject({ etat: 'attente', confirmation_requise: true });
    expect(appels('pa_mark_invoice_paid')).toEqual([]);
  });
});
