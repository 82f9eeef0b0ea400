import { describe, expect, it } from 'vitest';
import { PROFIL_PAR_DEFAUT } from '../core/profiles/profil';
import type { ClientRecord, InvoiceRecord, QuoteRecord } from '../domaine/ventes/records';
import { facturesDuDevis } from '../domaine/ventes/montants';
import {
  avoirsParFacture,
  compteursFactures,
  csvFactures,
  devisAFacturer,
  documentsDuProfil,
  enteteFactures,
  facturesVisibles,
  filtrerFactures,
  garderSelonOnglet,
  libelleStatutExport,
  modeParDefaut,
  niveauRelanceSuivant,
  sousTitreFactures,
  titreRelance,
} from './liste';
import { dansLeFuseau } from '../test/fuseau';
import { depotPropose, raisonSansSiren, sirenDestinataire } from '../plateforme/destinataire';

const AUJ = '2026-03-10';
const TVA20 = { ...PROFIL_PAR_DEFAUT, id: 'p-a', regime: 'sasu', regime_tva: 'reel-normal', tva_rate_default: 20 };

const doc = (extra: Partial<InvoiceRecord>): InvoiceRecord =>
  ({
    id: 'iv-' + (extra.number ?? 'x'), profile_id: 'p-a', number: 'F-2026-0001', status: 'issued', client: 'Studio', subject: 'Site',
    issued_at: '2026-03-01', due_at: '2026-04-01', items: [{ label: 'Design', qty: 1, unit_price: 100, total: 100 }], total_ht: 100, ...extra,
  }) as InvoiceRecord;

const DOCS = [
  doc({ number: 'F-2026-0001', status: 'paid', paid_at: '2026-03-05', client: 'Boulangerie Martin' }),
  doc({ number: 'F-2026-0002', due_at: '2026-03-09', client: 'Studio "Nord"', total_ht: 1234.5 }),
  doc({ number: 'F-2026-0003', status: 'relance-1', due_at: '2026-02-01' }),
  doc({ number: 'F-2026-0004', due_at: '2026-05-01', subject: 'Maintenance' }),
  doc({ number: 'AV-2026-0001', doc_type: 'avoir', status: 'paid', solde_par: 'F-2026-0001', total_ht: -50 }),
];

describe('invoice list', () => {
  it('subtitle counts every document but the counters only invoices', () => {
    expect(sousTitreFactures([], AUJ)).toBe(
      "Aucune facture pour l'instant. Une facture est créée à partir d'un devis accepté que vous convertissez.",
    );
    expect(sousTitreFactures(DOCS, AUJ)).toBe('5 documents · 1 payée · 1 en attente · 2 en retard');
    expect(sousTitreFactures([DOCS[0]], AUJ)).toBe('1 document · 1 payée · 0 en attente · 0 en retard');
  });

  it.each<[string, 'all' | 'pending' | 'paid' | 'overdue', string, string[]]>([
    ['every document', 'all', '', ['F-2026-0001', 'F-2026-0002', 'F-2026-0003', 'F-2026-0004', 'AV-2026-0001']],
    ['awaiting payment, credit notes apart', 'pending', '', ['F-2026-0002', 'F-2026-0003', 'F-2026-0004']],
    ['paid', 'paid', '', ['F-2026-0001', 'AV-2026-0001']],
    ['overdue, a reminded one included', 'overdue', '', ['F-2026-0002', 'F-2026-0003']],
    ['search by client, case ignored', 'all', 'boulANGERIE', ['F-2026-0001']],
    ['search by subject inside a tab', 'pending', 'mainten', ['F-2026-0004']],
    ['search by the plain HT total', 'all', '1234.5', ['F-2026-0002']],
    ['search by number', 'all', 'av-', ['AV-2026-0001']],
  ])('%s', (_, filtre, recherche, attendus) => {
    expect(filtrerFactures(DOCS, filtre, recherche, AUJ).map((d) => d.number)).toEqual(attendus);
  });

  it.each<[Partial<InvoiceRecord>, string]>([
    [{ doc_type: 'avoir', status: 'paid', solde_par: 'F-2026-0007' }, 'soldé (facture F-2026-0007)'],
    [{ doc_type: 'avoir', status: 'paid' }, 'remboursé'],
    [{ doc_type: 'avoir', status: 'draft' }, 'brouillon'],
    [{ doc_type: 'avoir', status: 'issued' }, 'émis'],
    [{ status: 'relance-2' }, 'relance 2'],
    [{ status: 'annulee' }, 'annulée'],
    [{ status: 'bizarre' }, 'bizarre'],
  ])('status word of %o', (extra, mot) => {
    expect(libelleStatutExport(doc(extra))).toBe(mot);
  });

  it('CSV: byte-order mark, quoted cells, semicolons, CRLF and decimal commas', () => {
    const csv = csvFactures(
      [
        doc({ number: 'F-2026-0002', client: 'Studio "Nord"', total_ht: 1234.5, items: [{ label: 'A', qty: 1, unit_price: 1234.5, total: 1234.5, tva_rate: 20 }], is_acompte: true }),
        doc({ number: 'AV-2026-0001', doc_type: 'avoir', status: 'paid', solde_par: 'F-2026-0001', paid_at: '2026-03-05T10:00:00', payment_mode: 'cheque', due_at: undefined, items: [{ label: 'A', qty: 1, unit_price: -50, total: -50 }], total_ht: -50 }),
      ],
      TVA20,
    );
    expect(csv.startsWith('\uFEFF"Numéro";"Type";"Client";"Description";"Émise";"Échéance";"Statut";"Payée le";"Mode de règlement";"Total HT";"TVA";"Total TTC"\r\n')).toBe(true);
    const lignes = csv.slice(1).split('\r\n');
    expect(lignes).toHaveLength(3);
    expect(lignes[1]).toBe('"F-2026-0002";"Acompte";"Studio ""Nord""";"Site";"2026-03-01";"2026-04-01";"émise";"";"";"1234,50";"246,90";"1481,40"');
    expect(lignes[2]).toBe('"AV-2026-0001";"Avoir";"Studio";"Site";"2026-03-01";"";"soldé (facture F-2026-0001)";"2026-03-05";"Chèque";"-50,00";"-10,00";"-60,00"');
  });

  it.each<[string, string, string]>([
    ['Europe/Paris', '2026-03-05T23:30:00Z', '2026-03-06'],
    ['America/New_York', '2026-03-06T03:00:00Z', '2026-03-05'],
  ])('CSV in %s: an instant %s is written as the local day %s', (zone, instant, jour) => {
    dansLeFuseau(zone, () => {
      const ligne = csvFactures([doc({ status: 'paid', issued_at: instant, paid_at: instant })], TVA20).slice(1).split('\r\n')[1];
      expect(ligne.split(';')[4]).toBe('"' + jour + '"');
      expect(ligne.split(';')[7]).toBe('"' + jour + '"');
    });
  });

  it.each<[string | undefined, unknown, string]>([
    ['cheque', 'cb', 'cheque'],
    [undefined, 'cb', 'cb'],
    [undefined, undefined, 'virement'],
    ['bitcoin', 'cb', 'virement'],
    ['espèces', undefined, 'espèces'],
  ])('payment mode %s over the profile default %s', (facture, profil, attendu) => {
    expect(modeParDefaut({ payment_method: facture }, profil)).toBe(attendu);
  });

  it.each<[string, 1 | 2 | 3, string]>([
    ['issued', 1, 'Générer une lettre de relance'],
    ['overdue', 1, 'Générer une lettre de relance'],
    ['relance-1', 2, 'Générer la 2ᵉ relance'],
    ['relance-2', 3, 'Générer la mise en demeure'],
    ['recouvrement', 3, 'Générer la mise en demeure'],
  ])('reminder after %s', (statut, niveau, titre) => {
    expect(niveauRelanceSuivant(statut)).toBe(niveau);
    expect(titreRelance(statut)).toBe(titre);
  });
});

describe('what the list keeps beside a store list', () => {
  const STATUTS = ['draft', 'issued', 'paid', 'overdue', 'relance-1', 'relance-2', 'recouvrement', 'annulee'];
  // Two profiles, every status, invoices and credit notes over several years, due dates either side of today.
  const TOUS: InvoiceRecord[] = Array.from({ length: 240 }, (_, i) => {
    const annee = 2019 + (i % 8);
    const avoir = i % 7 === 3;
    return doc({
      id: 'iv-' + i,
      profile_id: i % 3 === 0 ? 'p-b' : 'p-a',
      number: `${avoir ? 'AV' : 'F'}-${annee}-${String(i).padStart(4, '0')}`,
      doc_type: avoir ? 'avoir' : 'facture',
      status: STATUTS[(i * 5) % STATUTS.length],
      rectifies: avoir ? `F-${2019 + ((i - 1) % 8)}-${String(i - 1).padStart(4, '0')}` : undefined,
      due_at: i % 4 === 0 ? undefined : `${annee + (i % 5 === 0 ? 7 : 0)}-0${1 + (i % 9)}-15`,
      client: i % 2 ? 'Studio Nord' : 'Boulangerie',
      total_ht: 100 + i,
    });
  });
  const QUOTES = Array.from({ length: 30 }, (_, i) => ({
    id: 'q-' + i, profile_id: i % 3 === 0 ? 'p-b' : 'p-a', number: 'D-' + i, status: i % 2 ? 'accepted' : 'sent', total_ht: 500,
  })) as QuoteRecord[];

  it('gives what the plain functions give, for each profile and day', () => {
    for (const profil of ['p-a', 'p-b', 'p-c']) {
      const documents = documentsDuProfil(TOUS, profil);
      expect(documents).toEqual(TOUS.filter((d) => d.profile_id === profil));
      expect(documentsDuProfil(TOUS, profil)).toBe(documents);
      for (const jour of [AUJ, '2030-01-01']) {
        const e = enteteFactures(documents, jour);
        expect(e.compteurs).toEqual(compteursFactures(documents, jour));
        expect(e.sousTitre).toBe(sousTitreFactures(documents, jour));
        for (const onglet of ['all', 'pending', 'paid', 'overdue'] as const) {
          expect(e.parOnglet[onglet]).toBe(documents.filter((d) => garderSelonOnglet(d, onglet, jour)).length);
          for (const recherche of ['', '  ', 'studio', 'av-2020']) {
            expect(facturesVisibles(documents, onglet, recherche, jour)).toEqual(filtrerFactures(documents, onglet, recherche, jour));
          }
        }
      }
      const avoirs = avoirsParFacture(documents);
      if (profil === 'p-a') expect(avoirs.size).toBeGreaterThan(0);
      for (const f of documents) {
        const attendus = documents.filter((a) => a.doc_type === 'avoir' && a.status !== 'draft' && a.rectifies === f.number);
        expect(avoirs.get(f.number) ?? []).toEqual(attendus);
      }
      expect(devisAFacturer(QUOTES, TOUS, profil)).toEqual(
        QUOTES.filter((q) => q.profile_id === profil && q.status === 'accepted' && facturesDuDevis(q, TOUS).definitives.length === 0),
      );
    }
  });

  it('follows a few changed records of a list as a full pass over it finds them', () => {
    const devis = QUOTES.filter((q) => q.profile_id === 'p-a' && q.status === 'accepted');
    const lie = (n: number, q: QuoteRecord, extra: Partial<InvoiceRecord> = {}) =>
      doc({ id: 'iv-l' + n, number: 'F-2027-' + n, quote_id: q.id, total_ht: 500, is_acompte: false, ...extra });
    const payer = (l: InvoiceRecord[], k: number) => l.map((d, i) => (i === k ? { ...d, status: 'paid', paid_at: AUJ } : d));
    const v0 = [lie(1, devis[0], { status: 'draft' }), ...documentsDuProfil(TOUS, 'p-a')];
    const iAvoir = v0.findIndex((d) => d.doc_type === 'avoir' && d.status !== 'draft');
    const iSimple = v0.findIndex((d, i) => i > 0 && d.status === 'issued' && d.doc_type !== 'avoir');
    const versions: InvoiceRecord[][] = [v0];
    const suivante = (f: (l: InvoiceRecord[]) => InvoiceRecord[]) => versions.push(f(versions[versions.length - 1]));
    suivante((l) => payer(l, iSimple)); // a payment of a direct invoice
    suivante((l) => l.map((d, i) => (i === iAvoir ? { ...d, status: 'draft' } : d))); // a credit note back to draft
    suivante((l) => [lie(2, devis[1]), ...l]); // a new invoice of a quote
    suivante((l) => payer(l, 1)); // the invoice of a quote paid
    suivante((l) => l.map((d, i) => (i === 0 ? { ...d, quote_id: devis[2].id } : d))); // moved to another quote
    suivante((l) => l.filter((_, i) => i !== 3)); // one removed
    suivante((l) => payer(l, l.length - 1));
    // Each day in its own pass: the counts follow the list within one day.
    for (const jour of [AUJ, '2030-01-01']) for (const v of versions) expect(enteteFactures(v, jour).compteurs).toEqual(compteursFactures(v, jour));
    for (const v of versions) {
      const groupes = new Map<string, InvoiceRecord[]>();
      for (const a of v.filter((d) => d.doc_type === 'avoir' && d.status !== 'draft')) groupes.set(a.rectifies!, [...(groupes.get(a.rectifies!) ?? []), a]);
      expect(new Map(avoirsParFacture(v))).toEqual(groupes);
      const liees = (q: QuoteRecord) => v.filter((f) => f.quote_id === q.id && f.doc_type !== 'avoir' && f.status !== 'annulee');
      for (const q of devis) expect(facturesDuDevis(q, v).liees).toEqual(liees(q));
      expect(devisAFacturer(QUOTES, v, 'p-a')).toEqual(devis.filter((q) => liees(q).length === 0));
    }
  });

  it('works a new store list out again', () => {
    const avant = documentsDuProfil(TOUS, 'p-a');
    expect(enteteFactures(avant, AUJ).parOnglet.paid).toBeGreaterThan(0);
    const apres = TOUS.map((d) => (d.profile_id === 'p-a' && d.status === 'paid' ? { ...d, status: 'issued' } : d));
    const documents = documentsDuProfil(apres, 'p-a');
    expect(documents).not.toBe(avant);
    expect(enteteFactures(documents, AUJ).parOnglet.paid).toBe(0);
    expect(facturesVisibles(documents, 'paid', '', AUJ)).toEqual([]);
    const devis = QUOTES.filter((q) => q.profile_id === 'p-a' && q.status === 'accepted');
    const facture = doc({ id: 'iv-q', number: 'F-2026-0999', quote_id: devis[0].id, total_ht: 500, is_acompte: false });
    expect(devisAFacturer(QUOTES, [...apres, facture], 'p-a').map((q) => q.id)).toEqual(devis.slice(1).map((q) => q.id));
    expect(devisAFacturer(QUOTES, apres, 'p-a').map((q) => q.id)).toEqual(devis.map((q) => q.id));
  });
});

describe('buyer on the network', () => {
  const fiche = (extra: Partial<ClientRecord>) => ({ id: 'c-1', profile_id: 'p-a', name: 'Studio', created_at: '', ...extra }) as ClientRecord;
  it.each<[string, Partial<InvoiceRecord>, Partial<ClientRecord> | null, string | null]>([
    ['SIREN on the invoice', { client_siren: '732 829 320' }, null, '732829320'],
    ['SIRET of the card gives its first nine digits', {}, { siret: '73282932000074' }, '732829320'],
    ['a bad invoice value is skipped for the card', { client_siren: '1234' }, { siren: '732829320' }, '732829320'],
    ['a foreign card gives none, even with a SIRET', {}, { country: 'Belgique', siret: '73282932000074' }, null],
    ['nothing anywhere', {}, { name: ' studio ' }, null],
  ])('%s', (_, extra, carte, attendu) => {
    const clients = carte ? [fiche(carte)] : [];
    expect(sirenDestinataire(doc(extra), TVA20, clients)).toBe(attendu);
    expect(raisonSansSiren(doc(extra), TVA20, clients) === null).toBe(attendu !== null);
  });

  it('the deposit is offered only to a connected profile', () => {
    expect(depotPropose(doc({}), TVA20)).toBe(false);
    const connecte = { ...TVA20, pdp_connected_at: '2026-03-01T10:00:00Z' };
    expect(depotPropose(doc({}), connecte)).toBe(true);
    expect(depotPropose(doc({ status: 'draft' }), connecte)).toBe(false);
    expect(depotPropose(doc({ pa_sent_id: 12 }), connecte)).toBe(true);
  });
});
