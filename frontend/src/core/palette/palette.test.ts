import { describe, expect, it } from 'vitest';
import { PROFIL_PAR_DEFAUT } from '../profiles/profil';
import { correspondRecherche, groupesPalette, normaliserRecherche, resultatsPalette, selectionDeplacee, selectionValide, type SourcesPalette } from './palette';

const micro = { ...PROFIL_PAR_DEFAUT, id: 'p-a', regime: 'auto-entrepreneur' };
const ferme = { ...PROFIL_PAR_DEFAUT, id: 'p-a', forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'ba', regime_tva: 'franchise' };

const sources = (extra: Partial<SourcesPalette> = {}): SourcesPalette => ({
  profil: micro,
  clients: [
    { id: 'c1', profile_id: 'p-a', name: 'Atelier Mésange', contact: 'Lou Martin', city: 'Lyon' },
    { id: 'c2', profile_id: 'p-b', name: 'Atelier Voisin', city: 'Lyon' },
  ],
  devis: [{ id: 'q1', profile_id: 'p-a', number: 'DEV-2026-0001', client: 'Atelier Mésange', subject: 'Échéance du site' }],
  factures: [
    { id: 'f1', profile_id: 'p-a', number: 'F-2026-0001', client: 'Atelier Mésange', subject: 'Audit' },
    { id: 'f9', profile_id: 'p-b', number: 'F-2026-0009', client: 'Atelier Voisin', subject: 'Audit' },
  ],
  ...extra,
});

const ids = (q: string, s = sources()) => resultatsPalette(q, s).map((r) => r.id);

describe('normalising and matching', () => {
  it.each([
    ['Échéance', 'echeance'],
    ['ÉCHÉANCE', 'echeance'],
    ['  Agréée ', '  agreee '],
  ])('%s normalises to %s', (texte, attendu) => expect(normaliserRecherche(texte)).toBe(attendu));

  it.each([
    ['', [], true],
    ['lyon', ['', undefined, 'Lyon'], true],
    ['ÉCH', ['echeance'], true],
    ['xyz', ['abc', ''], false],
  ] as const)('%j in %j: %s', (q, champs, attendu) => expect(correspondRecherche(q, champs)).toBe(attendu));
});

describe('the result list', () => {
  it.each([
    ['facturx', 'route:/facturation-electronique'],
    ['pdp', 'route:/facturation-electronique'],
    ['plateforme agréée', 'route:/facturation-electronique'],
    ['2042', 'route:/impots'],
    ['déclaration de revenus', 'route:/impots'],
    ['msa', 'route:/urssaf'],
  ])('%s finds %s', (q, id) => expect(ids(q)).toContain(id));

  it('msa finds the social page under the label the profile gives it', () => {
    const r = resultatsPalette('msa', sources({ profil: ferme })).find((x) => x.id === 'route:/urssaf');
    expect(r?.label).toBe('MSA');
  });

  it('a slash lists every visible page first, hidden pages never', () => {
    const r = resultatsPalette('/', sources());
    expect(r.every((x) => x.group === 'Navigation')).toBe(true);
    expect(r.map((x) => x.id)).not.toContain('route:/tva');
    expect(r.map((x) => x.id)).not.toContain('route:/salaries');
    expect(r[0]).toMatchObject({ id: 'route:/', label: 'Tableau de bord', icon: 'home' });
  });

  it('accents and case: echeance and ÉCHÉANCE find the quote by its subject', () => {
    for (const q of ['echeance', 'ÉCHÉANCE']) expect(ids(q)).toEqual(['quote:q1']);
  });

  it("another profile's records are never listed, even when they match", () => {
    expect(ids('voisin')).toEqual([]);
    expect(ids('F-2026-0009')).toEqual([]);
    expect(ids('atelier')).toEqual(['client:c1', 'quote:q1', 'invoice:f1']);
  });

  it('rows carry label, hint and route by kind', () => {
    const r = resultatsPalette('mésange', sources());
    expect(r.map((x) => [x.group, x.label, x.hint, x.icon, x.action])).toEqual([
      ['Clients', 'Atelier Mésange', 'Lou Martin · Lyon', 'users', { path: '/clients', state: { recherche: 'Atelier Mésange' } }],
      ['Devis', 'DEV-2026-0001 — Atelier Mésange', 'Échéance du site', 'file', { path: '/devis/edition/q1' }],
      ['Factures', 'F-2026-0001 — Atelier Mésange', 'Audit', 'receipt', { path: '/factures/edition/f1' }],
    ]);
    expect(resultatsPalette('nouve', sources()).map((x) => [x.id, x.action.path])).toEqual([
      ['action:new-quote', '/devis/nouveau'],
      ['action:new-invoice', '/factures/nouvelle'],
      ['action:premier-contact', '/premier-contact'],
    ]);
  });

  it('an empty query gives pages, clients, quotes, invoices, actions; many records push the actions out at 60', () => {
    const petit = resultatsPalette('', sources());
    const groupes = groupesPalette(petit).map((g) => g.group);
    expect(groupes).toEqual(['Navigation', 'Clients', 'Devis', 'Factures', 'Actions']);
    const clients = Array.from({ length: 80 }, (_, i) => ({ id: 'c' + i, profile_id: 'p-a', name: 'Client ' + i }));
    const grand = resultatsPalette('', sources({ clients }));
    expect(grand).toHaveLength(60);
    expect(grand.some((x) => x.group === 'Actions')).toBe(false);
    expect(groupesPalette(grand).flatMap((g) => g.rows.map((r) => r.index))).toEqual(Array.from({ length: 60 }, (_, i) => i));
  });
});

describe('the selection', () => {
  it.each([
    // selection, rows now, kept
    [4, 3, 2],
    [2, 3, 2],
    [0, 0, 0],
    [5, 5, 4],
    [1, 10, 1],
  ])('on row %i with %i rows left: %i', (s, n, attendu) => expect(selectionValide(s, n)).toBe(attendu));

  it.each([
    [0, 3, 1, 1],
    [2, 3, 1, 2],
    [0, 3, -1, 0],
    [2, 3, -1, 1],
    [0, 0, 1, 0],
  ] as const)('from %i of %i rows, %i moves to %i', (s, n, sens, attendu) => expect(selectionDeplacee(s, n, sens)).toBe(attendu));
});
