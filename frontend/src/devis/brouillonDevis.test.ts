import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StockageFactice, demarrerStores } from '../test/support';
import { PROFIL_PAR_DEFAUT } from '../core/profiles/profil';
import type { BrouillonDevis } from './brouillonDevis';

const profils = { current: 'p-a', all: [{ ...PROFIL_PAR_DEFAUT, id: 'p-a', name: 'Atelier', regime: 'auto-entrepreneur' }] };
const CLE = 'calvorin.quoteDraft.p-a.new';

const carte = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id, profile_id: 'p-a', code: 'CL000' + id.slice(-1), name, tag: 'actif', created_at: '2026-01-01T00:00:00Z', ...extra,
});

async function charger(donnees: Record<string, unknown> = {}, session: Record<string, string> = {}) {
  const sessionStockage = new StockageFactice();
  for (const [k, v] of Object.entries(session)) sessionStockage.donnees.set(k, v);
  vi.stubGlobal('sessionStorage', sessionStockage);
  const d = await demarrerStores({ 'calvorin.profiles': profils, ...donnees });
  const m = await import('./brouillonDevis');
  const { useToastStore } = await import('../core/notices/toast');
  const notices = () => useToastStore.getState().items.map((n) => `${n.tone}: ${n.message}`);
  return { ...d, ...m, notices, session: sessionStockage };
}

const brouillon = (extra: Partial<BrouillonDevis> = {}): BrouillonDevis => ({
  client: 'Studio Nord', contact: '', client_address: '', subject: 'Site', delivery: '',
  items: [{ label: 'Maquettes', qty: 2, unit_price: 150, total: 0 }], conditions: 'Règlement à réception.', notes: '',
  issued_at: '2026-03-10', valid_until: '2026-04-09', ...extra,
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 2, 10, 9, 0, 0));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('devisDepuisBrouillon', () => {
  it('refuses in order: client and line first, then texts, lines, dates', async () => {
    const { devisDepuisBrouillon, notices } = await charger();
    const cas: [Partial<BrouillonDevis>, string | RegExp][] = [
      [{ client: '  ' }, 'Renseignez au moins le client et une ligne de prestation.'],
      [{ items: [{ label: ' ', qty: 1, unit_price: 10 }] }, 'Renseignez au moins le client et une ligne de prestation.'],
      // The line check comes before the dates, the name before the lines.
      [{ client: 'x'.repeat(401), items: [{ label: 'A', qty: 0, unit_price: 1 }], issued_at: '' }, 'Le nom du client est trop long (401 caractères, maximum 400).'],
      [{ items: [{ label: 'A', qty: 0, unit_price: 1 }], issued_at: '' }, 'Ligne 1 : la quantité doit être supérieure à 0.'],
      [{ items: [{ label: 'A', qty: 1, unit_price: 1, tva_rate: 7 }] }, /^Ligne 1 — le taux de TVA doit être un taux français en vigueur/],
      [{ issued_at: '' }, "La date d'émission est obligatoire."],
      [{ valid_until: '2026-02-30' }, 'La date de validité : date invalide (format attendu JJ/MM/AAAA).'],
      [{ valid_until: '2026-03-01' }, "La date de validité ne peut pas précéder la date d'émission."],
    ];
    for (const [extra, message] of cas) {
      expect(devisDepuisBrouillon(brouillon(extra), 'p-a')).toBeUndefined();
      const derniere = notices().at(-1)!.replace(/^error: /, '');
      if (typeof message === 'string') expect(derniere).toBe(message);
      else expect(derniere).toMatch(message);
    }
    const avant = notices().length;
    expect(devisDepuisBrouillon(brouillon({ client: '' }), 'p-a', true)).toBeUndefined();
    expect(notices()).toHaveLength(avant);
  });

  it('keeps labelled lines with their totals and trimmed units, and reads the deposit', async () => {
    const { devisDepuisBrouillon } = await charger();
    const champs = devisDepuisBrouillon(
      brouillon({
        subject: '  ',
        items: [
          { label: 'Pose', qty: 1.5, unit_price: 33.33, unit: ' h ' },
          { label: '', qty: 1, unit_price: 999 },
          { label: 'Déplacement', qty: 1, unit_price: 40, unit: '  ' },
        ],
        conditions: 'Règlement à réception. Acompte de 12,5 % à la commande.',
      }),
      'p-a',
    )!;
    expect(champs.items).toEqual([
      { label: 'Pose', qty: 1.5, unit_price: 33.33, unit: 'h', total: 50 },
      { label: 'Déplacement', qty: 1, unit_price: 40, total: 40 },
    ]);
    expect(champs).toMatchObject({ subject: 'Prestation', total_ht: 90, acompte_pct: 12.5, contact: undefined, delivery: undefined });
  });

  it('links the equal card, or one containing 3+ characters, else creates one from the address', async () => {
    const { devisDepuisBrouillon, notices, stores } = await charger({
      'calvorin.local_clients': [carte('c-1', 'Boulangerie Émile Dupont', { siret: '123 456 789 00012' }), carte('c-2', 'Nord')],
    });
    // Accents, case and spaces do not matter for an equal name.
    expect(devisDepuisBrouillon(brouillon({ client: '  boulangerie  emile dupont ' }), 'p-a')).toMatchObject({
      client: 'Boulangerie Émile Dupont', client_code: 'CL0001', client_type: 'pro',
    });
    // Three characters contained in a card's name take that card and its name.
    expect(devisDepuisBrouillon(brouillon({ client: 'émi' }), 'p-a')).toMatchObject({ client: 'Boulangerie Émile Dupont' });
    // A card's name contained in the typed one.
    expect(devisDepuisBrouillon(brouillon({ client: 'Studio Nord' }), 'p-a')).toMatchObject({ client: 'Nord', client_code: 'CL0002' });
    expect(devisDepuisBrouillon(brouillon({ client: 'Dupont', client_type: 'particulier' }), 'p-a')).toMatchObject({ client_type: 'particulier' });
    // Two characters never match by containment: a new card.
    const champs = devisDepuisBrouillon(brouillon({ client: 'No', client_address: '12 rue des Lilas, 45000 Orléans', contact: 'Léa' }), 'p-a')!;
    const creee = stores.useClientsStore.getState().items.find((c) => c.name === 'No')!;
    expect(creee).toMatchObject({ address: '12 rue des Lilas, 45000 Orléans', postal: '45000', city: 'Orléans', contact: 'Léa', tag: 'actif', code: 'CL0003' });
    expect(champs).toMatchObject({ client: 'No', client_code: 'CL0003' });
    expect(champs.client_type).toBeUndefined();
    expect(notices()).toContain('info: Nouveau client créé : No (CL0003)');
  });

  it('does not create a card for a preview', async () => {
    const { devisDepuisBrouillon, stores } = await charger();
    expect(devisDepuisBrouillon(brouillon({ client: 'Inconnu SARL' }), 'p-a', false, { creerFiche: false })).toMatchObject({ client: 'Inconnu SARL' });
    expect(stores.useClientsStore.getState().items).toHaveLength(0);
  });

  it('reads postcode and town from free addresses', async () => {
    const { villeDeAdresse } = await charger();
    const cas: [string, ReturnType<typeof villeDeAdresse>][] = [
      ['12 rue des Lilas, 45000 Orléans', { postal: '45000', city: 'Orléans' }],
      ['3 av. Foch 75016 Paris-16e', { postal: '75016', city: 'Paris-16e' }],
      ['Lieu-dit Les Granges 07200', {}],
      ['BP 123456 Lyon', {}],
    ];
    for (const [adresse, attendu] of cas) expect(villeDeAdresse(adresse)).toEqual(attendu);
  });
});

describe('deposit sentence', () => {
  it('adds, replaces and removes the sentence in the conditions', async () => {
    const { avecPhraseAcompte, retirerPhraseAcompte, pourcentageAffiche } = await charger();
    expect(avecPhraseAcompte('Règlement à réception.', 30)).toBe('Règlement à réception. Acompte de 30 % à la commande, solde à la livraison.');
    const avec40 = avecPhraseAcompte('Règlement à réception. Acompte de 30 % à la commande, solde à la livraison.', 40);
    expect(avec40).toBe('Règlement à réception. Acompte de 40 % à la commande, solde à la livraison.');
    expect(avecPhraseAcompte('', 150)).toBe('Acompte de 100 % à la commande, solde à la livraison.');
    expect(avecPhraseAcompte('A.  Acompte de 20 % à la commande, solde à la livraison B.', 0)).toBe('A. B. Acompte de 1 % à la commande, solde à la livraison.');
    expect(retirerPhraseAcompte(avec40)).toBe('Règlement à réception.');
    expect([pourcentageAffiche(avec40), pourcentageAffiche('Règlement.')]).toEqual([40, 30]);
  });
});

describe('saving and recovery', () => {
  const profilCtx = () => ({ ...PROFIL_PAR_DEFAUT, id: 'p-a', name: 'Atelier' });

  it('a PDF stored first, then a save as sent, gives one quote; a deleted one is added again', async () => {
    const { stockerAvantPdf, enregistrerBrouillon, stores, lu, stockage } = await charger();
    const ctx = { cle: CLE, brouillon: brouillon(), profil: profilCtx() };
    const stocke = stockerAvantPdf(ctx)!;
    expect(lu(CLE + '.cree')).toBe(stocke.id);
    expect(enregistrerBrouillon('sent', { ...ctx, brouillon: brouillon({ subject: 'Site v2' }) })).toBe(true);
    expect(stores.useQuotesStore.getState().items.map((q) => [q.id, q.status, q.subject])).toEqual([[stocke.id, 'sent', 'Site v2']]);

    // The quote named by ".cree" was deleted meanwhile: saving adds it, nothing is lost.
    stores.useQuotesStore.getState().remove(stocke.id);
    expect(stockage.donnees.has(CLE + '.cree')).toBe(true);
    expect(enregistrerBrouillon('draft', ctx)).toBe(true);
    const items = stores.useQuotesStore.getState().items;
    expect(items).toHaveLength(1);
    expect(items[0]).toMatchObject({ status: 'draft', client: 'Studio Nord', number: 'DEV-2026-0002' });
  });

  it('keeps the status of an existing quote with "keep", and reports the lock', async () => {
    const q = { id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'sent', client: 'Studio Nord', subject: 'Site', items: [], total_ht: 0, issued_at: '2026-03-01' };
    const { enregistrerBrouillon, stores, notices } = await charger({ 'calvorin.local_quotes': [q, { ...q, id: 'q-2', status: 'accepted' }] });
    const devis = (id: string) => stores.useQuotesStore.getState().items.find((x) => x.id === id)!;
    expect(enregistrerBrouillon('keep', { cle: 'k', brouillon: brouillon(), profil: profilCtx(), devis: devis('q-1') })).toBe(true);
    expect(devis('q-1')).toMatchObject({ status: 'sent', total_ht: 300 });
    expect(notices()).toContain('ok: Devis DEV-2026-0001 mis à jour.');
    expect(enregistrerBrouillon('keep', { cle: 'k', brouillon: brouillon(), profil: profilCtx(), devis: devis('q-2') })).toBe(false);
    expect(devis('q-2').total_ht).toBe(0);
    expect(notices().at(-1)).toMatch(/^error: /);
  });

  it('recovery stores the unfinished new quote as a draft and clears its keys', async () => {
    const { recupererBrouillonDevis, stores, stockage, notices, session } = await charger(
      { [CLE + '.dictee']: '"bonjour"', 'calvorin.onglet.p-a.devis': '/devis/nouveau' },
      { [CLE]: JSON.stringify(brouillon()) },
    );
    recupererBrouillonDevis();
    expect(stores.useQuotesStore.getState().items).toMatchObject([{ number: 'DEV-2026-0001', status: 'draft', total_ht: 300 }]);
    expect(notices()).toContain('ok: Le devis en cours à la fermeture de Calvorin est enregistré en brouillon (DEV-2026-0001).');
    for (const cle of [CLE, CLE + '.dictee', 'calvorin.onglet.p-a.devis']) expect(stockage.donnees.has(cle) || session.donnees.has(cle)).toBe(false);
  });

  it('recovery updates the quote of a PDF download, adds a deleted one again, and leaves an invalid draft', async () => {
    const q = { id: 'q-1', profile_id: 'p-a', number: 'DEV-2026-0001', status: 'draft', client: 'Studio Nord', subject: 'Ancien', items: [], total_ht: 0, issued_at: '2026-03-01' };
    let m = await charger({ 'calvorin.local_quotes': [q], [CLE]: brouillon(), [CLE + '.cree']: '"q-1"' });
    m.recupererBrouillonDevis();
    expect(m.stores.useQuotesStore.getState().items).toMatchObject([{ id: 'q-1', subject: 'Site', total_ht: 300 }]);
    expect(m.stockage.donnees.has(CLE + '.cree')).toBe(false);

    m = await charger({ [CLE]: brouillon(), [CLE + '.cree']: '"q-supprime"' });
    m.recupererBrouillonDevis();
    expect(m.stores.useQuotesStore.getState().items).toMatchObject([{ subject: 'Site', status: 'draft' }]);

    m = await charger({ [CLE]: brouillon({ client: '' }) });
    m.recupererBrouillonDevis();
    expect(m.stores.useQuotesStore.getState().items).toHaveLength(0);
    expect(m.stockage.donnees.has(CLE)).toBe(true);
    expect(m.notices()).toEqual([]);
  });
});

describe('draft routines', () => {
  it('reads local storage, then session storage, and falls back on unreadable text', async () => {
    const { session, stockage } = await charger({ a: '{"x":1}', vide: '', casse: '{' }, { a: '{"x":2}', b: '[3]' });
    const { lireBrouillon, effacerBrouillon } = await import('../core/stores/brouillons');
    expect([lireBrouillon('a', 0), lireBrouillon('b', 0), lireBrouillon('vide', 0), lireBrouillon('casse', 0), lireBrouillon('rien', 0)]).toEqual([
      { x: 1 }, [3], 0, 0, 0,
    ]);
    effacerBrouillon('a');
    expect([stockage.donnees.has('a'), session.donnees.has('a')]).toEqual([false, false]);
  });
});
