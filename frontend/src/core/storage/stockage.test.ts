import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  definirStockage,
  ecrireBrut,
  ecrireJson,
  effacerCle,
  estErreurQuota,
  horodatageQuarantaine,
  libelleCle,
  lireListe,
  lireObjet,
  lireStockage,
  mesurerStockage,
  reinitialiserEtatStockage,
} from './stockage';
import { useToastStore } from '../notices/toast';
import { attendreTour, installerPont, StockageFactice, type PontFactice } from '../../test/support';

const INSTANT = Date.UTC(2026, 2, 5, 14, 7, 9, 123);
const COPIE_FACTURES = 'calvorin.local_invoices.corrompu.2026-03-05T14-07-09-123';
const AVIS_ILLISIBLE = (libelle: string) =>
  `Une partie de vos données (${libelle}) était illisible au démarrage. Elle a été mise à l'abri, pas effacée. Restaurez votre dernière sauvegarde : Paramètres → Sauvegarde & données.`;
const AVIS_REFUS = (libelle: string) =>
  `Modification non enregistrée : les anciennes données (${libelle}) n'ont pas encore pu être mises à l'abri. Libérez de l'espace ou restaurez une sauvegarde.`;
const AVIS_PLEIN =
  "Espace de stockage plein : votre dernière modification n'a PAS été enregistrée. Exportez une sauvegarde (Paramètres → Sauvegarde & données), puis libérez de la place (logo ou filigrane trop lourds, anciennes conversations IA).";

let s: StockageFactice;
let pont: PontFactice;
let maintenant = INSTANT;

const notices = () => useToastStore.getState().items.map((n) => ({ tone: n.tone, message: n.message, ttl: n.ttl }));
// Error notices write their own "interface" line; the layer's lines are "stockage".
const lignes = () => pont.journal.filter((l) => l.source === 'stockage');

beforeEach(() => {
  s = new StockageFactice();
  definirStockage(s);
  maintenant = INSTANT;
  reinitialiserEtatStockage(() => maintenant);
  useToastStore.setState({ items: [] });
  pont = installerPont();
  pont.reponses.set('sauvegarde_secours', (a) => `/sauvegardes/Secours/secours-${String(a.cle)}.txt`);
});

afterEach(() => {
  definirStockage(null);
  vi.unstubAllGlobals();
});

describe('reading', () => {
  it.each<[string | null]>([[null], ['']])('a key holding %j reads as absent, without quarantine', (brut) => {
    if (brut !== null) s.donnees.set('calvorin.local_clients', brut);
    expect(lireListe('calvorin.local_clients')).toEqual([]);
    expect(notices()).toEqual([]);
    expect(pont.appels).toEqual([]);
  });

  it('returns any JSON value without a shape test, null included', () => {
    s.donnees.set('calvorin.x', 'null');
    expect(lireStockage('calvorin.x', 'repli')).toBeNull();
    s.donnees.set('calvorin.local_quotes', '[{"id":"q-1"}]');
    expect(lireListe('calvorin.local_quotes')).toEqual([{ id: 'q-1' }]);
  });

  it.each<[string, string, (raison: string) => boolean]>([
    ['calvorin.local_invoices', '{}', (r) => r === 'forme inattendue'],
    ['calvorin.local_invoices', 'null', (r) => r === 'forme inattendue'],
    ['calvorin.local_invoices', '[', (r) => r.startsWith('JSON invalide : ')],
  ])('quarantines %s holding %j', async (cle, brut, raisonAttendue) => {
    s.donnees.set(cle, brut);
    expect(lireListe(cle)).toEqual([]);

    expect(s.donnees.has(cle)).toBe(false);
    expect(s.donnees.get(COPIE_FACTURES)).toBe(brut);
    const ligne = lignes()[0];
    expect(ligne.level).toBe('AVERT');
    const m = /^Données illisibles dans « calvorin\.local_invoices » \((\d+) caractères, (.*)\)\. Copie conservée sous « (.*) »\.$/.exec(ligne.message);
    expect(m).not.toBeNull();
    expect(Number(m![1])).toBe(brut.length);
    expect(raisonAttendue(m![2])).toBe(true);
    expect(m![3]).toBe(COPIE_FACTURES);

    expect(pont.appels.find((a) => a.cmd === 'sauvegarde_secours')?.args).toEqual({ dossier: null, cle, contenu: brut });
    expect(notices()).toEqual([{ tone: 'error', message: AVIS_ILLISIBLE('factures'), ttl: 30000 }]);
    await attendreTour();
    expect(lignes()[1]).toEqual({
      level: 'AVERT',
      source: 'stockage',
      message: 'Copie disque des données illisibles de « calvorin.local_invoices » : /sauvegardes/Secours/secours-calvorin.local_invoices.txt',
    });
  });

  it('lireObjet refuses an array', () => {
    s.donnees.set('calvorin.pa_statuts', '[]');
    expect(lireObjet('calvorin.pa_statuts', { vide: true })).toEqual({ vide: true });
    expect(notices()[0].message).toBe(AVIS_ILLISIBLE('pa_statuts'));
  });

  it('quarantines the same unreadable text once per page', () => {
    s.donnees.set('calvorin.local_clients', '{oups');
    lireListe('calvorin.local_clients');
    // The same text is found again under the key (written back by another page).
    s.donnees.set('calvorin.local_clients', '{oups');
    maintenant += 1000;
    lireListe('calvorin.local_clients');
    expect(Array.from(s.donnees.keys()).filter((k) => k.includes('.corrompu.'))).toHaveLength(1);
    expect(lignes()).toHaveLength(1);
    expect(notices()).toHaveLength(1);
    expect(pont.appels.filter((a) => a.cmd === 'sauvegarde_secours')).toHaveLength(1);
  });

  it('after a quarantine whose copy succeeded, the next write stores normally', () => {
    s.donnees.set('calvorin.local_clients', 'pas du json');
    lireListe('calvorin.local_clients');
    expect(ecrireJson('calvorin.local_clients', [{ id: 'c-1' }])).toBe(true);
    expect(s.donnees.get('calvorin.local_clients')).toBe('[{"id":"c-1"}]');
  });

  it('a storage full at quarantine time leaves the value in place and blocks writes until the disk copy', async () => {
    let finir: (chemin: string) => void = () => {};
    pont.reponses.set('sauvegarde_secours', () => new Promise<string>((r) => (finir = r)));
    s.donnees.set('calvorin.local_invoices', '[{"id":');
    s.capacite = s.utilise();

    expect(lireListe('calvorin.local_invoices')).toEqual([]);
    expect(s.donnees.get('calvorin.local_invoices')).toBe('[{"id":');
    expect(lignes()[0].message).toMatch(/Copie locale impossible \(quota\) : écritures suspendues sur cette clé\.$/);

    s.capacite = Infinity;
    expect(ecrireJson('calvorin.local_invoices', [])).toBe(false);
    expect(s.donnees.get('calvorin.local_invoices')).toBe('[{"id":');
    expect(lignes()[1]).toEqual({
      level: 'AVERT',
      source: 'stockage',
      message: "Écriture refusée sur « calvorin.local_invoices » : l'ancienne valeur illisible n'a pas encore été mise à l'abri.",
    });
    expect(notices()[1]).toEqual({ tone: 'error', message: AVIS_REFUS('factures'), ttl: 15000 });

    finir('/secours.txt');
    await attendreTour();
    expect(ecrireJson('calvorin.local_invoices', [])).toBe(true);
    expect(s.donnees.get('calvorin.local_invoices')).toBe('[]');
  });

  it('a failed disk copy keeps the key blocked and journals the error', async () => {
    pont.reponses.set('sauvegarde_secours', () => {
      throw 'Copie de secours impossible : disque plein';
    });
    s.donnees.set('calvorin.local_quotes', '{');
    s.capacite = s.utilise();
    lireListe('calvorin.local_quotes');
    await attendreTour();
    expect(lignes().at(-1)).toEqual({ level: 'ERREUR', source: 'stockage', message: 'Copie de secours impossible : disque plein' });
    s.capacite = Infinity;
    expect(ecrireBrut('calvorin.local_quotes', '[]')).toBe(false);
    expect(s.donnees.get('calvorin.local_quotes')).toBe('{');
  });

  it('a key whose reading throws gives the fallback, then refuses writes for the life of the page', () => {
    s.donnees.set('calvorin.local_revenue', '[{"id":"r-1"}]');
    s.illisibles.add('calvorin.local_revenue');
    expect(lireListe('calvorin.local_revenue')).toEqual([]);
    expect(lignes()).toEqual([{ level: 'ERREUR', source: 'stockage', message: expect.stringContaining('lecture refusée') }]);
    expect(notices()).toEqual([]);
    expect(Array.from(s.donnees.keys())).toEqual(['calvorin.local_revenue']);

    s.illisibles.clear();
    expect(lireListe('calvorin.local_revenue')).toEqual([{ id: 'r-1' }]);
    expect(ecrireJson('calvorin.local_revenue', [])).toBe(false);
    expect(s.donnees.get('calvorin.local_revenue')).toBe('[{"id":"r-1"}]');
    expect(lignes()[1].message).toBe(
      "Écriture refusée sur « calvorin.local_revenue » : l'ancienne valeur illisible n'a pas encore été mise à l'abri.",
    );
    expect(notices()).toEqual([{ tone: 'error', message: AVIS_REFUS('recettes'), ttl: 15000 }]);
  });
});

describe('writing', () => {
  it('a full storage journals every attempt and shows its notice at most every 30 s', () => {
    s.donnees.set('calvorin.local_clients', 'x'.repeat(2048 - 'calvorin.local_clients'.length));
    s.capacite = s.utilise();
    const essai = () => ecrireJson('calvorin.local_clients', ['y'.repeat(4000)]);

    expect(essai()).toBe(false);
    maintenant += 10000;
    expect(essai()).toBe(false);
    expect(lignes().map((l) => l.message)).toEqual([
      'Quota localStorage atteint en écrivant « calvorin.local_clients » (2 Ko utilisés).',
      'Quota localStorage atteint en écrivant « calvorin.local_clients » (2 Ko utilisés).',
    ]);
    expect(notices()).toEqual([{ tone: 'error', message: AVIS_PLEIN, ttl: 20000 }]);

    maintenant = INSTANT + 31000;
    expect(essai()).toBe(false);
    expect(notices()).toHaveLength(2);
    expect(s.donnees.get('calvorin.local_clients')!.length).toBe(2048 - 'calvorin.local_clients'.length);
  });

  it('another write error gives an error line and a 15 s notice with its text', () => {
    s.erreurEcriture = new Error('disque protégé');
    expect(ecrireBrut('calvorin.local_invoices', '[]')).toBe(false);
    expect(lignes()[0]).toMatchObject({ level: 'ERREUR', message: expect.stringMatching(/^disque protégé/) });
    expect(notices()).toEqual([{ tone: 'error', message: 'Enregistrement impossible (factures) : disque protégé', ttl: 15000 }]);
  });

  it('a value that cannot be serialised writes nothing and shows nothing', () => {
    const cyclique: Record<string, unknown> = {};
    cyclique.moi = cyclique;
    expect(ecrireJson('calvorin.x', cyclique)).toBe(false);
    expect(ecrireJson('calvorin.x', undefined)).toBe(false);
    expect(s.donnees.size).toBe(0);
    expect(notices()).toEqual([]);
    expect(lignes().map((l) => l.level)).toEqual(['ERREUR', 'ERREUR']);
  });

  it('writes compact JSON and removes keys', () => {
    expect(ecrireJson('calvorin.x', { a: [1, 2] })).toBe(true);
    expect(s.donnees.get('calvorin.x')).toBe('{"a":[1,2]}');
    effacerCle('calvorin.x');
    effacerCle('calvorin.absente');
    expect(s.donnees.size).toBe(0);
  });
});

describe('helpers', () => {
  it.each<[string, string]>([
    ['calvorin.pa_statuts', 'pa_statuts'],
    ['calvorin.local_revenue', 'recettes'],
    ['calvorin.quote_counters', 'quote_counters'],
    ['calvorin.documents.customCategories', 'catégories de documents'],
    ['autre.cle', 'autre.cle'],
  ])('libelleCle(%s)', (cle, libelle) => {
    expect(libelleCle(cle)).toBe(libelle);
  });

  it.each<[unknown, boolean]>([
    [new DOMException('x', 'QuotaExceededError'), true],
    [new DOMException('x', 'NS_ERROR_DOM_QUOTA_REACHED'), true],
    [new DOMException('x', 'SecurityError'), false],
    [Object.assign(new DOMException('x'), {}), false],
    [new Error('QuotaExceededError'), false],
    [{ name: 'QuotaExceededError', code: 22 }, false],
    ['QuotaExceededError', false],
  ])('estErreurQuota(%s)', (e, attendu) => {
    expect(estErreurQuota(e)).toBe(attendu);
  });

  it('time stamp of a quarantine copy', () => {
    expect(horodatageQuarantaine(INSTANT)).toBe('2026-03-05T14-07-09-123');
  });

  it('mesurerStockage counts every key, largest first, and the quarantine copies', () => {
    s.donnees.set('k'.repeat(1000), '');
    s.donnees.set('autre', 'abc');
    const copie = 'calvorin.local_quotes.corrompu.2026-01-01T00-00-00-000';
    s.donnees.set(copie, 'x'.repeat(2000));
    const m = mesurerStockage();
    expect(m.total).toBe(1000 + 8 + copie.length + 2000);
    expect(m.parCle.map((e) => e.caracteres)).toEqual([copie.length + 2000, 1000, 8]);
    expect(m.quarantaines).toBe(1);
  });

  it('mesurerStockage keeps what it counted when the walk throws', () => {
    s.donnees.set('a', '1');
    s.donnees.set('b', '22');
    s.illisibles.add('b');
    expect(mesurerStockage()).toEqual({ total: 2, parCle: [{ cle: 'a', caracteres: 2 }], quarantaines: 0 });
  });
});
