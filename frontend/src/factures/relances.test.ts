// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { demarrerStores, dateFigeeEtGlobauxRendus } from '../test/support';
import { PROFIL_PAR_DEFAUT } from '../core/profiles/profil';
import type { InvoiceRecord } from '../domaine/ventes/records';

vi.mock('virtual:polices-document', () => ({ default: "@font-face{font-family:'Inter';src:url(data:font/woff2;base64,AAAA)}" }));

const profil = {
  ...PROFIL_PAR_DEFAUT, id: 'p-a', name: 'Atelier Lumière', owner: 'Jeanne Roy', address: '3 rue Haute\n69001 Lyon, France',
  siret: '73282932000074', siren: '732829320', penalty_rate: 10, recovery_fee: 40,
};
const profils = { current: 'p-a', all: [profil] };

// 73 days before 10 March 2026.
const facture = (extra: Partial<InvoiceRecord> = {}) =>
  ({
    id: 'iv-1', profile_id: 'p-a', number: 'F-2025-0042', status: 'overdue', client: 'Studio Nord', contact: 'M. Martin',
    client_address: '8 quai Est\n75010 Paris', issued_at: '2025-11-27', due_at: '2025-12-27', subject: 'Site',
    items: [{ label: 'Site', qty: 1, unit_price: 1000, total: 1000 }], total_ht: 1000, ...extra,
  }) as InvoiceRecord;

const parseur = new DOMParser();
const plat = (t: string | null | undefined) => (t ?? '').replace(/[\u202f\u00a0]/g, ' ').replace(/\s+/g, ' ').trim();

async function lettre(f: InvoiceRecord, niveau: 1 | 2 | 3, extra: { profil?: object; docs?: InvoiceRecord[]; clients?: object[] } = {}) {
  const p = { ...profil, ...extra.profil };
  await demarrerStores({
    'calvorin.profiles': { ...profils, all: [p] },
    'calvorin.local_invoices': [f, ...(extra.docs ?? [])],
    'calvorin.local_clients': extra.clients ?? [],
  });
  const { lettreDeRelance } = await import('./relances');
  const html = lettreDeRelance(f, p, niveau);
  const doc = parseur.parseFromString(html, 'text/html');
  return { html, doc, texte: plat(doc.body.textContent) };
}

dateFigeeEtGlobauxRendus();

const pro = { client_siren: '552 100 554' };

describe('reminder letters', () => {
  it.each<[string, Partial<InvoiceRecord>, string[], string[]]>([
    [
      'a professional client', pro,
      [
        'Principal restant dû : 1 000,00 €',
        'Pénalités de retard estimées (article L441-10 du Code de commerce) : 20,00 €',
        'Indemnité forfaitaire de recouvrement (article D441-5 du Code de commerce) : 40,00 €',
        'Total à régler : 1 060,00 €',
      ],
      ['1231-6'],
    ],
    [
      'a private client', {},
      ['Principal restant dû : 1 000,00 €', 'Total à régler : 1 000,00 €'],
      ['Pénalités', 'Indemnité'],
    ],
  ])('the formal notice to %s', async (_n, extra, lignes, absents) => {
    const { doc, texte } = await lettre(facture(extra), 3);
    expect(Array.from(doc.querySelectorAll('li'), (li) => plat(li.textContent))).toEqual(lignes);
    expect(plat(doc.querySelector('h1')?.textContent)).toBe('Mise en demeure de payer');
    expect(texte).toContain('Objet : F-2025-0042 — mise en demeure');
    expect(texte).toContain('demeure impayée (73 jours de retard)');
    for (const a of absents) expect(texte).not.toContain(a);
    if (!extra.client_siren) {
      expect(texte).toContain('À défaut de paiement, la somme due portera intérêts au taux légal à compter de la présente mise en demeure (article 1231-6 du Code civil).');
    }
  });

  it.each<[string, string, string]>([
    ['one day late', '2026-03-09', '(1 jour de retard)'],
    ['two days late', '2026-03-08', '(2 jours de retard)'],
    ['not yet due', '2026-03-20', '(0 jour de retard)'],
  ])('a first reminder %s', async (_n, echeance, attendu) => {
    const { doc, texte } = await lettre(facture({ due_at: echeance }), 1);
    expect(plat(doc.querySelector('h1')?.textContent)).toBe('Relance — facture en attente de règlement');
    expect(texte).toContain(attendu);
    expect(texte).toContain('Objet : F-2025-0042 — relance');
    expect(texte).toContain('émise le 27 novembre 2025');
    expect(texte).toContain('Reste à régler : 1 000,00 €.');
  });

  it.each<[string, Partial<InvoiceRecord>, object[], string | undefined]>([
    ['a SIREN on the invoice', pro, [], "conformément à l'article L441-10 du Code de commerce, tout retard de paiement entraîne de plein droit des pénalités de retard au taux annuel de 10 % ainsi qu'une indemnité forfaitaire de 40,00 € pour frais de recouvrement (article D441-5)."],
    ['a card of type pro', {}, [{ id: 'c-1', profile_id: 'p-a', name: ' studio nord', code: 'CL1', client_type: 'pro' }], 'au taux annuel de 10 %'],
    ['a card with a SIRET', {}, [{ id: 'c-1', profile_id: 'p-a', name: 'Studio Nord', code: 'CL1', siret: '552 100 554 00012' }], 'au taux annuel de 10 %'],
    ['a card of type particulier despite its SIREN', {}, [{ id: 'c-1', profile_id: 'p-a', name: 'Studio Nord', code: 'CL1', client_type: 'particulier', siren: '552100554' }], undefined],
    ['an unknown client', {}, [], undefined],
  ])('a second reminder to %s', async (_n, extra, clients, rappel) => {
    const { texte } = await lettre(facture(extra), 2, { clients });
    expect(texte).toContain('2ᵉ relance — facture impayée');
    expect(texte).toContain('Malgré notre précédente relance, la facture F-2025-0042, échue le 27 décembre 2025, reste impayée (73 jours de retard).');
    expect(texte).toContain('Nous vous demandons de régulariser votre situation sous 8 jours.');
    if (rappel) expect(texte).toContain(rappel);
    else expect(texte).not.toContain('L441-10');
  });

  it('a professional client without a rate or a fee gets neither', async () => {
    const { texte } = await lettre(facture(pro), 2, { profil: { penalty_rate: 0, recovery_fee: 0 } });
    expect(texte).toContain('entraîne de plein droit des pénalités de retard.');
    const notice = await lettre(facture(pro), 3, { profil: { penalty_rate: undefined, recovery_fee: undefined } });
    expect(Array.from(notice.doc.querySelectorAll('li'), (li) => plat(li.textContent)).at(-1)).toBe('Total à régler : 1 040,00 €');
  });

  it('the amount due is the rest, followed by the invoice total, the deposit and the credit note', async () => {
    const tva = { tva_emission: { collecte: true, taux_defaut: 20 } };
    const avoir = facture({
      id: 'iv-2', number: 'AV-2026-0001', doc_type: 'avoir', status: 'issued', rectifies: 'F-2025-0042', total_ht: -100,
      items: [{ label: 'Geste', qty: 1, unit_price: -100, total: -100 }], ...tva,
    });
    const { texte } = await lettre(facture({ ...tva, acompte_deposit: 300, acompte_deposit_ttc: 360 }), 1, { docs: [avoir] });
    expect(texte).toContain(
      'Reste à régler : 720,00 € TTC (facture de 1 200,00 € TTC ; acompte déjà réglé : 360,00 € ; avoir émis sur cette facture : 120,00 €).',
    );
  });

  it('prints outside texts as text, never as markup', async () => {
    const piege = '<b>Evil</b> & "Co"';
    const { doc, html } = await lettre(facture({ client: piege, number: 'F<1>' }), 2, { profil: { name: '<i>Moi</i>' } });
    expect(doc.querySelector('.recipient b')?.textContent).toBe(piege);
    expect(doc.querySelector('.issuer-name b')?.textContent).toBe('<i>Moi</i>');
    expect(doc.querySelectorAll('i')).toHaveLength(0);
    expect(html).toContain('&lt;b&gt;Evil&lt;/b&gt; &amp; &quot;Co&quot;');
    expect(plat(doc.querySelector('.objet')?.textContent)).toBe('Objet : F<1> — relance');
  });

  it('page: the header, place and date, signatory, footer and the fonts of the program', async () => {
    const { doc, html } = await lettre(facture(), 1);
    expect(html.startsWith('<!DOCTYPE html>')).toBe(true);
    expect(doc.documentElement.lang).toBe('fr');
    expect(doc.querySelectorAll('style')).toHaveLength(1);
    expect(doc.querySelector('style')?.textContent?.startsWith('@import url("data:text/css;charset=utf-8,')).toBe(true);
    expect(html).not.toMatch(/https?:\/\//);
    expect(plat(doc.querySelector('.issuer .muted')?.textContent)).toBe('Jeanne Roy EI3 rue Haute69001 Lyon, FranceSIRET 73282932000074');
    expect(doc.querySelector('.issuer .muted')?.innerHTML).toBe('Jeanne Roy EI<br>3 rue Haute<br>69001 Lyon, France<br>SIRET 73282932000074<br>');
    expect(doc.querySelector('.recipient .muted')?.innerHTML).toBe('M. Martin<br>8 quai Est<br>75010 Paris');
    expect(plat(doc.querySelector('.lieu-date')?.textContent)).toBe('France, le 10 mars 2026');
    expect(plat(doc.querySelector('.signature')?.textContent)).toBe('Jeanne Roy EI');
    expect(plat(doc.querySelector('.footer')?.textContent)).toBe('Jeanne Roy EI · SIREN 732829320 · Document généré par Calvorin le 10 mars 2026');
  });

  it.each<[string, object, string]>([
    ['a sole trader typed with EI signs once with it', { owner: 'Jeanne Roy EI' }, 'Jeanne Roy EI'],
    ['a sole trader without owner signs with the name', { owner: '' }, 'Atelier Lumière EI'],
    ['a company signs with its manager', { forme_juridique: 'sarl', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie' }, 'Jeanne Roy'],
    ['a company without owner signs with its name', { owner: '', forme_juridique: 'sarl', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie' }, 'Atelier Lumière'],
  ])('%s', async (_n, p, signe) => {
    const { doc } = await lettre(facture(), 1, { profil: p });
    expect(plat(doc.querySelector('.signature')?.textContent)).toBe(signe);
  });

  it.each([
    ['2026-03-09', 1],
    ['2026-03-10', 0],
    ['2026-04-01', 0],
    ['2025-03-10T18:30:00', 365],
    ['plus tard', 0],
    ['', 0],
  ])('days late of %s: %i', async (echeance, attendu) => {
    await demarrerStores({ 'calvorin.profiles': profils });
    const { joursDeRetard } = await import('./relances');
    expect(joursDeRetard(echeance)).toBe(attendu);
  });
});
