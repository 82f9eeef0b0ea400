import { afterEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { installerPont, type PontFactice } from '../../test/support';
import {
  CHAMPS_LEGAUX,
  contenuLegal,
  controlerModificationDevis,
  controlerModificationFacture,
  DevisVerrouilleError,
  empreinteFacture,
  scellerDans,
  scellerToutesDans,
  verifierEmpreinte,
  type AccesScellement,
} from './verrou';
import type { InvoiceRecord, QuoteRecord } from './records';

const fixture = (nom: string) => readFileSync(new URL('./fixtures/' + nom, import.meta.url), 'utf8');
const documents = JSON.parse(fixture('scellement.json')) as Record<string, InvoiceRecord>;
// Written by hand and hashed by `sha256sum`, outside the program.
const empreintes = new Map(
  fixture('empreintes.sha256')
    .trim()
    .split('\n')
    .map((l) => l.split(/\s+/))
    .map(([h, f]) => [f.replace(/\.txt$/, ''), h]),
);

afterEach(() => vi.unstubAllGlobals());

describe('canonical legal content and fingerprint', () => {
  it.each(Object.keys(documents))('%s is byte-identical to the hand-written text and its sha256sum', async (nom) => {
    expect(contenuLegal(documents[nom])).toBe(fixture(nom + '.txt'));
    expect(await empreinteFacture(documents[nom])).toBe(empreintes.get(nom));
  });

  it('fields outside the legal content leave the fingerprint alone; a legal one changes it', async () => {
    const d = documents['facture-simple'];
    const h = await empreinteFacture(d);
    const scelle = { ...d, empreinte_sha256: h };
    expect(await verifierEmpreinte({ ...scelle, subject: 'autre', notes: 'x', status: 'paid', paid_at: '2026-02-01' })).toBe(true);
    expect(await verifierEmpreinte({ ...scelle, total_ht: 301 })).toBe(false);
    expect(await verifierEmpreinte(d)).toBeUndefined();
  });

  it.each<[string, Partial<InvoiceRecord>, string]>([
    ['a unit adds a last member; an empty one adds none', { items: [{ label: 'a', qty: 1, unit_price: 2, unit: 'h' }, { label: 'b', qty: 1, unit_price: 2, unit: '' }] },
      '"items":[{"label":"a","qty":1,"unit_price":2,"total":2,"tva_rate":null,"category":null,"ref":null,"unit":"h"},{"label":"b","qty":1,"unit_price":2,"total":2,"tva_rate":null,"category":null,"ref":null}]'],
    ['a missing quantity gives a null total and no qty member', { items: [{ label: 'a', unit_price: 2 } as never] },
      '"items":[{"label":"a","unit_price":2,"total":null,"tva_rate":null,"category":null,"ref":null}]'],
    ['a stored null deposit TTC is written, an empty deposit list is not', { acompte_deposit_ttc: null as never, acompte_refs: [] },
      '"is_acompte":null,"acompte_deposit_ttc":null}'],
    ['no VAT snapshot, no member', {}, '"is_acompte":null}'],
  ])('%s', (_n, champs, extrait) => {
    const base = { id: 'iv-1', profile_id: 'p', number: 'F-1', status: 'issued', client: 'C', subject: '', issued_at: '2026-01-01', items: [], total_ht: 0 };
    expect(contenuLegal({ ...base, ...champs } as InvoiceRecord)).toContain(extrait);
  });
});

describe('legal lock', () => {
  let pont: PontFactice;
  const emise = (champs: Partial<InvoiceRecord> = {}): InvoiceRecord =>
    ({ ...documents['facture-simple'], ...champs }) as InvoiceRecord;
  const refus = (stocke: InvoiceRecord, patch: Partial<InvoiceRecord>): string | null => {
    pont = installerPont();
    try {
      controlerModificationFacture(stocke, patch);
      return null;
    } catch (e) {
      return (e as Error).message;
    }
  };
  const phrase = (labels: string) =>
    `La facture F-2026-0001 est déjà émise : ses éléments légaux (${labels}) ne peuvent plus être modifiés. Pour la corriger, émettez un avoir qui l'annule, puis un nouveau document.`;

  it('freezes the 21 legal fields in their order', () => {
    expect(CHAMPS_LEGAUX).toEqual([
      'profile_id', 'number', 'doc_type', 'issued_at', 'service_date', 'client', 'client_code', 'client_address', 'client_siren',
      'delivery_address', 'nature_op', 'items', 'total_ht', 'acompte_deposit', 'credit_applied', 'credit_ref', 'rectifies',
      'is_acompte', 'tva_emission', 'acompte_deposit_ttc', 'acompte_refs',
    ]);
  });

  it.each<[string, Partial<InvoiceRecord>, string, string]>([
    ['lines', { items: [] }, 'items', 'lignes'],
    ['the amount', { total_ht: 299 }, 'total_ht', 'montant'],
    ['a service date added', { service_date: '2026-01-10' }, 'service_date', 'date de prestation'],
    ['the deducted credit note, named once', { credit_ref: 'AV-2026-0001', credit_applied: 12 }, 'credit_applied, credit_ref', 'avoir déduit'],
    ['the VAT regime', { tva_emission: { collecte: false, taux_defaut: 0 } }, 'tva_emission', 'régime de TVA'],
    ['a return to draft', { status: 'draft' }, 'statut brouillon', 'statut brouillon'],
    ['both a legal field and draft: the fields win', { status: 'draft', number: 'F-2026-0002' }, 'number', 'numéro'],
  ])('refuses %s, with its journal line and sentence', (_n, patch, raisons, labels) => {
    expect(refus(emise(), patch)).toBe(phrase(labels));
    expect(pont.journal).toEqual([{ level: 'AVERT', source: 'factures', message: `Modification refusée sur F-2026-0001 (émise) : ${raisons}.` }]);
  });

  it('a credit note speaks of itself; a changed seal is refused once one is stored', () => {
    expect(refus(emise({ number: 'AV-2026-0001', doc_type: 'avoir' }), { client: 'X' })).toBe(
      "L'avoir AV-2026-0001 est déjà émis : ses éléments légaux (client) ne peuvent plus être modifiés. Pour le corriger, émettez un avoir qui l'annule, puis un nouveau document.",
    );
    expect(refus(emise({ empreinte_sha256: 'a'.repeat(64) }), { empreinte_at: '2026-01-01T00:00:00Z' })).toBe(phrase('empreinte'));
    expect(pont.journal[0].message).toBe('Modification refusée sur F-2026-0001 (émise) : empreinte.');
  });

  it.each<[string, InvoiceRecord, Partial<InvoiceRecord>]>([
    ['subject, due date, conditions and payment', emise(), { subject: 'x', due_at: '2026-03-01', conditions: 'y', status: 'paid', paid_at: '2026-02-01', paid_month: '2026-02', payment_mode: 'cb' }],
    ['a legal field given its same value', emise(), { items: [{ label: 'Audit', qty: 2, unit_price: 150, total: 300 }], client: 'Studio' }],
    ['the first seal', emise(), { empreinte_sha256: 'b'.repeat(64), empreinte_at: '2026-01-01T00:00:00Z' }],
    ['anything on a draft', emise({ status: 'draft' }), { items: [], number: 'F-9' }],
    ['platform fields', emise({ status: 'annulee' }), { pa_sent_id: 12, pa_sent_at: '2026-01-02T00:00:00Z', quote_id: 'q-1' }],
  ])('lets through %s', (_n, stocke, patch) => {
    expect(refus(stocke, patch)).toBeNull();
    expect(pont.journal).toEqual([]);
  });

  it('an accepted quote keeps its content unless its status moves back', () => {
    const devis = { id: 'q-1', profile_id: 'p', number: 'DEV-2026-0002', status: 'accepted', items: [], client: 'C' } as unknown as QuoteRecord;
    expect(() => controlerModificationDevis(devis, { items: [{ label: 'x', qty: 1, unit_price: 1 }] })).toThrow(DevisVerrouilleError);
    expect(() => controlerModificationDevis(devis, { subject: 'Nouveau' })).toThrow(
      'Le devis DEV-2026-0002 est accepté ou converti : son contenu ne peut plus être modifié. Dupliquez-le pour en faire une nouvelle version.',
    );
    expect(() => controlerModificationDevis(devis, { items: [{ label: 'x', qty: 1, unit_price: 1 }], status: 'sent' })).not.toThrow();
    expect(() => controlerModificationDevis(devis, { notes: 'libre', acompte_received: 100, status: 'converted' })).not.toThrow();
    expect(() => controlerModificationDevis({ ...devis, status: 'sent' }, { items: [], status: 'accepted' })).not.toThrow();
    try {
      controlerModificationDevis(devis, { client: 'D' });
    } catch (e) {
      expect((e as Error).name).toBe('DevisVerrouilleError');
    }
  });
});

describe('sealing', () => {
  function acces(items: InvoiceRecord[]): AccesScellement & { liste: InvoiceRecord[]; ecritures: number; items: () => InvoiceRecord[] } {
    const a = {
      liste: items,
      ecritures: 0,
      items: () => a.liste,
      ecrire: (l: InvoiceRecord[]) => {
        a.liste = l;
        a.ecritures += 1;
      },
    };
    return a;
  }

  it('seals only issued documents without a seal, keeping what changed meanwhile', async () => {
    installerPont();
    const a = acces([documents['facture-simple'], { ...documents['facture-simple'], id: 'iv-b', status: 'draft' }]);
    const attente = scellerDans(a, 'iv-simple01', false);
    a.liste = [{ ...a.liste[0], notes: 'pendant' }, a.liste[1]];
    await attente;
    expect(a.liste[0]).toMatchObject({ notes: 'pendant', empreinte_sha256: empreintes.get('facture-simple') });
    expect(a.liste[0].empreinte_at).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect('empreinte_retroactive' in a.liste[0]).toBe(false);
    await scellerDans(a, 'iv-b', false);
    await scellerDans(a, 'iv-simple01', true);
    await scellerDans(a, 'iv-inconnu', true);
    expect(a.ecritures).toBe(1);
  });

  it('the start-up pass seals each one after the fact and says how many', async () => {
    const pont = installerPont();
    const avoir = documents['avoir-complet'];
    const a = acces([documents['facture-simple'], { ...avoir, empreinte_sha256: 'c'.repeat(64) }, { ...avoir, id: 'iv-3', status: 'paid' }]);
    expect(await scellerToutesDans(a)).toBe(2);
    expect(a.liste.map((d) => [d.empreinte_sha256, d.empreinte_retroactive])).toEqual([
      [empreintes.get('facture-simple'), true],
      ['c'.repeat(64), undefined],
      [empreintes.get('avoir-complet'), true],
    ]);
    expect(pont.journal).toEqual([{ level: 'AVERT', source: 'factures', message: '2 facture(s) émise(s) scellée(s) a posteriori (empreinte SHA-256).' }]);
    pont.journal.length = 0;
    expect(await scellerToutesDans(a)).toBe(0);
    expect(pont.journal).toEqual([]);
  });

  it('without Web Crypto nothing is sealed; a failing write is journalled, not raised', async () => {
    const pont = installerPont();
    const a = acces([documents['facture-simple']]);
    vi.stubGlobal('crypto', {});
    await scellerDans(a, 'iv-simple01', false);
    expect(a.ecritures).toBe(0);
    vi.unstubAllGlobals();
    const suivant = installerPont();
    a.ecrire = () => {
      throw new Error('disque plein');
    };
    await expect(scellerDans(a, 'iv-simple01', false)).resolves.toBeUndefined();
    expect(pont.journal).toEqual([]);
    expect(suivant.journal).toMatchObject([{ level: 'ERREUR', source: 'factures', message: expect.stringMatching(/^disque plein/) }]);
  });
});
