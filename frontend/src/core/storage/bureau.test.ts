import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import {
  deplacerStockageWeb,
  LONGUEUR_PARTIELLE,
  partieChangee,
  partieDesMorceaux,
  Decoupe,
  StockageBureau,
  TexteEnMorceaux,
  type Envoi,
  type Partie,
} from './bureau';
import { jsonDe, morceauxJson } from './serialisation';
import { definirStockage, ecrireJson, lireListe, mesurerStockage, nombreEchecsEcriture, reinitialiserEtatStockage, stockageLocal } from './stockage';
import { useToastStore } from '../notices/toast';
import { attendreTour, installerPont, StockageFactice, type PontFactice } from '../../test/support';

const AVIS_PLEIN =
  "Espace de stockage plein : votre dernière modification n'a PAS été enregistrée. Exportez une sauvegarde (Paramètres → Sauvegarde & données), puis libérez de la place (logo ou filigrane trop lourds, anciennes conversations IA).";
const DISQUE_PLEIN = "Le disque est plein : libérez de l'espace puis réessayez.";

// The core's side: every change it received, in order; `refus` makes it refuse.
function coeur() {
  const recus: { cmd: string; args: Record<string, unknown> }[] = [];
  const etat = { refus: null as string | null };
  const envoi: Envoi = (cle, texte) => {
    const valeur = texte();
    recus.push(valeur === null ? { cmd: 'stockage_effacer', args: { cle } } : { cmd: 'stockage_ecrire', args: { cle, valeur } });
    return etat.refus ? Promise.reject(etat.refus) : Promise.resolve(null);
  };
  return { recus, etat, envoi };
}

const appliquer = (ancien: string, p: Partie) => ancien.slice(0, p.debut) + p.texte + ancien.slice(p.fin);

// The core as it splices: its own copy of each value, a span checked against
// it, a key whose span was refused taking only a whole value next.
function coeurPartiel(valeurs: Map<string, string>) {
  const recus: string[] = [];
  const incertaines = new Set<string>();
  const etat = { plein: false };
  const envoi: Envoi = async (cle, texte, partie) => {
    const valeur = partie ? null : texte();
    recus.push(partie ? 'stockage_modifier' : valeur === null ? 'stockage_effacer' : 'stockage_ecrire');
    await Promise.resolve();
    if (partie) {
      const ancien = valeurs.get(cle);
      if (ancien === undefined || incertaines.has(cle) || partie.fin > ancien.length) {
        incertaines.add(cle);
        throw 'La modification sort de sa valeur.';
      }
      const nouveau = appliquer(ancien, partie);
      if (nouveau.length !== partie.longueur) {
        incertaines.add(cle);
        throw 'La modification ne donne pas la longueur attendue.';
      }
      valeurs.set(cle, nouveau);
    } else {
      incertaines.delete(cle);
      if (valeur === null) valeurs.delete(cle);
      else valeurs.set(cle, valeur);
    }
    if (etat.plein) throw DISQUE_PLEIN;
    return null;
  };
  return { recus, etat, envoi };
}

describe('the changed span of a long value', () => {
  const long = 'é'.repeat(LONGUEUR_PARTIELLE);
  const emoji = '\u{1F600}';
  it('is the least span between the shared start and end, never splitting a surrogate pair', () => {
    const cas: [string, string, string, Partial<Partie> | null][] = [
      ['middle', long + 'abc' + long, long + 'aXc' + long, { debut: long.length + 1, texte: 'X' }],
      ['start', 'a' + long, 'b' + long, { debut: 0, texte: 'b' }],
      ['end appended', long, long + ',{"id":2}', { debut: long.length, texte: ',{"id":2}' }],
      ['deletion', long + 'xyz' + long, long + long, { debut: long.length, texte: '' }],
      ['unchanged', long, long, { debut: long.length, texte: '' }],
      ['same high half, new low half', long + '\u{1F600}' + long, long + '\u{1F601}' + long, { debut: long.length, texte: '\u{1F601}' }],
      ['same low half, new high half', long + '\u{1F600}' + long, long + '\u{10600}' + long, { debut: long.length, texte: '\u{10600}' }],
      ['pair inserted after a pair', long + emoji + long, long + emoji + emoji + long, {}],
      ['short value', 'abc', 'abd', null],
      ['mostly changed', long, 'x'.repeat(long.length), null],
    ];
    for (const [quoi, ancien, nouveau, attendu] of cas) {
      const p = partieChangee(ancien, nouveau);
      if (attendu === null) {
        expect(p, quoi).toBeNull();
        continue;
      }
      expect(p, quoi).not.toBeNull();
      expect(p, quoi).toMatchObject(attendu);
      expect(appliquer(ancien, p!), quoi).toBe(nouveau);
      expect(p!.longueur, quoi).toBe(nouveau.length);
      for (const [texte, i] of [[ancien, p!.debut], [ancien, p!.fin], [nouveau, p!.debut]] as const) {
        const u = texte.charCodeAt(i);
        expect(u >= 0xdc00 && u <= 0xdfff, `${quoi} : limite ${i} dans une paire`).toBe(false);
      }
      expect(() => encodeURIComponent(p!.texte), quoi).not.toThrow();
    }
    expect(partieChangee(undefined, long)).toBeNull();
  });

  it('is found from the records that changed, as the comparison of the whole texts finds it', () => {
    const fiche = (i: number, notes = '') => ({ id: `fac-${i}`, client: 'Société Générale', total: '1 200,00 €', notes });
    const base = Array.from({ length: 900 }, (_, i) => fiche(i));
    const n = base.length;
    const texte = (...l: object[]) => l.map((r) => JSON.stringify(r)).join(',');
    // Edits give the span of the comparison of the whole texts; an insertion
    // or removal gives the records' own texts (the comparison may place an
    // equal span elsewhere, where neighbouring records look alike).
    const COMME_LE_TEXTE = null;
    const cas: [string, (l: object[]) => object[], string | null][] = [
      ['edit first', (l) => [fiche(0, 'payée'), ...l.slice(1)], COMME_LE_TEXTE],
      ['edit middle', (l) => l.map((r, i) => (i === 200 ? fiche(200, 'relance envoyée') : r)), COMME_LE_TEXTE],
      ['edit last', (l) => [...l.slice(0, -1), fiche(n - 1, 'x')], COMME_LE_TEXTE],
      ['edit two near', (l) => l.map((r, i) => (i === 300 || i === 310 ? fiche(i, 'b') : r)), COMME_LE_TEXTE],
      ['insert first', (l) => [fiche(-1), ...l], texte(fiche(-1)) + ','],
      ['insert middle', (l) => [...l.slice(0, 100), fiche(-2), ...l.slice(100)], texte(fiche(-2)) + ','],
      ['append', (l) => [...l, fiche(n)], ',' + texte(fiche(n))],
      ['delete first', (l) => l.slice(1), ''],
      ['delete middle', (l) => [...l.slice(0, 150), ...l.slice(152)], ''],
      ['delete last', (l) => l.slice(0, -1), ''],
      ['record equal in text, new object', (l) => l.map((r, i) => (i === 7 ? fiche(7) : r)), COMME_LE_TEXTE],
      ['unchanged', (l) => l, COMME_LE_TEXTE],
      ['same high half, new low half', (l) => l.map((r, i) => (i === 9 ? fiche(9, '\u{1F600}') : r)), COMME_LE_TEXTE],
      ['then the low half changes', (l) => l.map((r, i) => (i === 9 ? fiche(9, '\u{1F601}') : r)), COMME_LE_TEXTE],
      ['non-ASCII after a pair', (l) => l.map((r, i) => (i === 9 ? fiche(9, '\u{1F601}é’') : r)), COMME_LE_TEXTE],
    ];
    let liste: object[] = base;
    let ancien = new TexteEnMorceaux(morceauxJson(liste)!);
    for (const [quoi, changer, attendu] of cas) {
      const suivante = changer(liste);
      const nouveau = new TexteEnMorceaux(morceauxJson(suivante)!);
      const p = partieDesMorceaux(ancien, nouveau);
      expect(nouveau.texte(), quoi).toBe(JSON.stringify(suivante));
      expect(nouveau.longueur, quoi).toBe(nouveau.texte().length);
      expect(p, quoi).not.toBeNull();
      if (attendu === COMME_LE_TEXTE) expect(p, quoi).toEqual(partieChangee(ancien.texte(), nouveau.texte()));
      else expect(p!.texte, quoi).toBe(attendu);
      expect(appliquer(ancien.texte(), p!), quoi).toBe(nouveau.texte());
      liste = suivante;
      ancien = nouveau;
    }
    // Short, emptied or mostly changed (two records far apart): whole, as for the comparison of texts.
    const loin = new TexteEnMorceaux(morceauxJson(liste.map((r, i) => (i === 3 || i === 890 ? fiche(i, 'b') : r)))!);
    expect(partieDesMorceaux(ancien, loin)).toBeNull();
    const court = new TexteEnMorceaux(morceauxJson([fiche(1)])!);
    expect(partieDesMorceaux(court, new TexteEnMorceaux(morceauxJson([fiche(2)])!))).toBeNull();
    expect(partieDesMorceaux(ancien, new TexteEnMorceaux([]))).toBeNull();
    expect(partieDesMorceaux(new TexteEnMorceaux([]), ancien)).toBeNull();
    expect(partieDesMorceaux(ancien, new TexteEnMorceaux(morceauxJson(liste.map((_, i) => fiche(i, 'tout')))!))).toBeNull();
  });

  it('goes as a span, and whole with no notice when the core does not hold what the page thinks', async () => {
    const liste = (n: number) => JSON.stringify(Array.from({ length: n }, (_, i) => ({ id: `fac-${i}`, t: '1 200,00 €' })));
    const page = liste(3000);
    const valeurs = new Map([['calvorin.local_invoices', page]]);
    const c = coeurPartiel(valeurs);
    const echecs: unknown[] = [];
    const s = new StockageBureau(valeurs, c.envoi, (_, e) => echecs.push(e));
    const un = page.replace('"fac-10"', '"fac-10b"');
    await s.setItem('calvorin.local_invoices', un);
    expect(c.recus).toEqual(['stockage_modifier']);
    expect(valeurs.get('calvorin.local_invoices')).toBe(un);
    // The core's copy differs: this span, and the one sent before its answer, are refused.
    valeurs.set('calvorin.local_invoices', liste(2999));
    const deux = un.replace('"fac-20"', '"fac-20b"');
    const trois = deux.replace('"fac-30"', '"fac-30b"');
    const r2 = s.setItem('calvorin.local_invoices', deux);
    const r3 = s.setItem('calvorin.local_invoices', trois);
    expect(await Promise.all([r2, r3])).toEqual([true, true]);
    await s.ecrituresTerminees();
    expect(c.recus.slice(1)).toEqual(['stockage_modifier', 'stockage_modifier', 'stockage_ecrire']);
    expect(valeurs.get('calvorin.local_invoices')).toBe(trois);
    expect(echecs).toEqual([]);
    // A real failure is still reported, the value kept in memory.
    c.etat.plein = true;
    const quatre = trois.replace('"fac-40"', '"fac-40b"');
    expect(await s.setItem('calvorin.local_invoices', quatre)).toBe(false);
    expect(echecs).toEqual([DISQUE_PLEIN]);
    expect(s.getItem('calvorin.local_invoices')).toBe(quatre);
  });
});

describe('serialisation of a stored value', () => {
  it('gives the text of JSON.stringify, for lists and for everything else', () => {
    const date = new Date(Date.UTC(2026, 0, 2));
    const cas: unknown[] = [
      [],
      [{ id: 'seul' }],
      [undefined],
      [{ id: 'fac-1', total: 1200.5, lignes: [{ l: 'Pose “carrelage” €' }] }, { id: 'fac-2', x: undefined, f: () => 1 }],
      [1, 'a', null, undefined, () => 0, Symbol('s'), true, [2, [3]], date, { toJSON: () => 'propre' }],
      // eslint-disable-next-line no-sparse-arrays
      [1, , 3],
      { current: 'p', all: [{ id: 'p' }] },
      'texte',
      42,
      null,
      undefined,
    ];
    for (const valeur of cas) {
      expect(jsonDe(valeur)).toBe(JSON.stringify(valeur));
      expect(jsonDe(valeur)).toBe(JSON.stringify(valeur)); // and again, from what was kept
    }
  });

  it('reuses the text of an unchanged record, and redoes a replaced one', () => {
    const a = { id: 'a', n: 1 };
    const b = { id: 'b', n: 2 };
    const espion = vi.spyOn(JSON, 'stringify');
    jsonDe([a, b]);
    espion.mockClear();
    const b2 = { ...b, n: 3 };
    expect(jsonDe([a, b2])).toBe('[{"id":"a","n":1},{"id":"b","n":3}]');
    expect(espion.mock.calls.map((c) => c[0])).toEqual([b2]);
    espion.mockRestore();
  });

  it('fails as JSON.stringify does on a cycle', () => {
    const r: Record<string, unknown> = { id: 'r' };
    const liste = [r];
    r.moi = liste;
    expect(() => jsonDe(liste)).toThrow(TypeError);
  });
});

describe('desktop storage', () => {
  let pont: PontFactice;
  beforeEach(() => {
    reinitialiserEtatStockage();
    useToastStore.setState({ items: [] });
    pont = installerPont();
  });
  afterEach(() => {
    reinitialiserEtatStockage();
    vi.unstubAllGlobals();
  });

  it('reads from the values given at start and sends every change in order', async () => {
    const c = coeur();
    const s = new StockageBureau([['calvorin.theme', 'sombre'], ['__proto__', '[]']], c.envoi, () => {});
    expect(s.getItem('calvorin.theme')).toBe('sombre');
    expect(s.getItem('__proto__')).toBe('[]');
    expect(s.getItem('absente')).toBeNull();
    s.setItem('calvorin.a', '1');
    s.setItem('calvorin.theme', 'clair');
    s.removeItem('__proto__');
    s.removeItem('absente'); // nothing held, nothing sent
    expect(c.recus).toEqual([
      { cmd: 'stockage_ecrire', args: { cle: 'calvorin.a', valeur: '1' } },
      { cmd: 'stockage_ecrire', args: { cle: 'calvorin.theme', valeur: 'clair' } },
      { cmd: 'stockage_effacer', args: { cle: '__proto__' } },
    ]);
    expect([s.length, s.key(0), s.key(1), s.key(2)]).toEqual([2, 'calvorin.theme', 'calvorin.a', null]);
  });

  it('knows the fingerprint of a long value the page holds: given at start until it changes, else asked of the core in order', async () => {
    const c = coeur();
    const cle = 'calvorin.local_revenue';
    const texte = '[' + '1,'.repeat(40000) + '1]';
    const demandes: string[] = [];
    const reponses: (() => void)[] = [];
    // The core answers each request later, in order.
    const demander = (k: string) => {
      demandes.push(k);
      return new Promise<string | null>((fin) => reponses.push(() => fin('E' + demandes.length)));
    };
    const s = new StockageBureau([['calvorin.theme', 'clair']], c.envoi, () => {}, undefined, [cle, 'calvorin.b'], () => texte, [
      [cle, 'E0'],
      ['calvorin.theme', 'pas une longue'],
    ], demander);
    expect([s.empreinteDeDepart(cle), s.empreinteDeDepart('calvorin.theme'), s.empreinteDeDepart('calvorin.b')]).toEqual(['E0', undefined, undefined]);
    expect(s.getItem(cle)).toBe(texte); // read: still the value the fingerprint is of
    expect(s.empreinteDeDepart(cle)).toBe('E0');
    const tenue = s.empreinte(cle);
    reponses.shift()!();
    expect(await tenue).toBe('E1');
    // A change sent between the request and its answer: the answer may not be of the page's value.
    const avant = s.empreinte(cle);
    s.setItem(cle, texte + ' ');
    expect(s.empreinteDeDepart(cle)).toBeUndefined();
    reponses.shift()!();
    expect(await avant).toBeNull();
    // A refused change, until the core holds the page's value again.
    c.etat.refus = DISQUE_PLEIN;
    s.setItem(cle, texte);
    await attendreTour();
    expect(await s.empreinte(cle)).toBeNull();
    expect(demandes).toHaveLength(2);
  });

  it('a derived value goes whole, and its refusal is neither shown nor sent again', async () => {
    const c = coeur();
    const echecs: string[] = [];
    const s = new StockageBureau([], c.envoi, (cle) => echecs.push(cle));
    c.etat.refus = DISQUE_PLEIN;
    expect(await s.ecrireDerivee('calvorin.resume', 'x'.repeat(70000))).toBe(false);
    expect(await s.ecrireDerivee('calvorin.resume', 'y'.repeat(70000))).toBe(false);
    c.etat.refus = null;
    expect(await s.ecrireDerivee('calvorin.resume', 'z'.repeat(70000) + 'z')).toBe(true);
    expect(c.recus.map((r) => [r.cmd, (r.args.valeur as string)[0]])).toEqual([
      ['stockage_ecrire', 'x'],
      ['stockage_ecrire', 'y'],
      ['stockage_ecrire', 'z'],
    ]);
    expect([echecs, s.enAttente(), s.getItem('calvorin.resume')?.length]).toEqual([[], [], 70001]);
    await s.ecrituresTerminees();
  });

  it('reads a long value from the core once, when first needed, and never takes a failed read for an empty key', () => {
    const c = coeur();
    const lues: string[] = [];
    const tenues = new Map([['calvorin.local_invoices', '[{"id":"fac-1"}]'], ['calvorin.expenses', '[]']]);
    let enPanne = true;
    const lire = (cle: string) => {
      lues.push(cle);
      if (enPanne && cle === 'calvorin.expenses') throw new Error('illisible');
      return tenues.get(cle)!;
    };
    const differees = ['calvorin.local_invoices', 'calvorin.expenses', 'calvorin.local_quotes'];
    const s = new StockageBureau([['calvorin.theme', 'sombre']], c.envoi, () => {}, undefined, differees, lire);
    expect(lues).toEqual([]);
    expect([s.length, s.key(1), s.key(3)]).toEqual([4, 'calvorin.local_invoices', 'calvorin.local_quotes']);
    expect(s.getItem('calvorin.local_invoices')).toBe('[{"id":"fac-1"}]');
    expect(s.getItem('calvorin.local_invoices')).toBe('[{"id":"fac-1"}]');
    expect(() => s.getItem('calvorin.expenses')).toThrow('illisible');
    enPanne = false;
    expect(s.getItem('calvorin.expenses')).toBe('[]');
    expect(lues).toEqual(['calvorin.local_invoices', 'calvorin.expenses', 'calvorin.expenses']);
    // Written or removed before it was read: the core is told, nothing read.
    const long = '[' + 'x'.repeat(LONGUEUR_PARTIELLE) + ']';
    s.setItem('calvorin.local_quotes', long);
    s.removeItem('calvorin.local_quotes');
    expect(lues).toHaveLength(3);
    expect(c.recus.map((r) => r.cmd)).toEqual(['stockage_ecrire', 'stockage_effacer']);
    expect(s.contient('calvorin.local_quotes')).toBe(false);
  });

  it('a long value the core did not give is unreadable to the stores, and kept from being overwritten', () => {
    vi.stubGlobal('window', {
      ...window,
      __CALVORIN_STOCKAGE__: { entries: [], differees: ['calvorin.local_clients'] },
    });
    vi.stubGlobal('XMLHttpRequest', class {
      status = 0;
      responseText = '';
      open() {}
      overrideMimeType() {}
      send() {
        this.status = 404;
      }
    });
    expect(lireListe('calvorin.local_clients')).toEqual([]);
    expect(ecrireJson('calvorin.local_clients', [{ id: 'c-2' }])).toBe(false);
    expect(pont.appels.filter((a) => a.cmd.startsWith('stockage_'))).toEqual([]);
  });

  it('clear removes every key, each removal sent to the core', () => {
    const c = coeur();
    const s = new StockageBureau([['calvorin.a', '1'], ['calvorin.b', '2']], c.envoi, () => {});
    s.clear();
    expect([s.length, s.getItem('calvorin.a')]).toEqual([0, null]);
    expect(c.recus).toEqual([
      { cmd: 'stockage_effacer', args: { cle: 'calvorin.a' } },
      { cmd: 'stockage_effacer', args: { cle: 'calvorin.b' } },
    ]);
  });

  it('a refused write shows the full-storage notice and keeps the value in memory', async () => {
    const c = coeur();
    vi.stubGlobal('window', { ...window, __CALVORIN_STOCKAGE__: { entries: [['calvorin.local_clients', '[{"id":"c-1"}]']] } });
    vi.stubGlobal('localStorage', new StockageFactice());
    reinitialiserEtatStockage();
    // The switch picks the desktop storage once the shell gave its values.
    const s = stockageLocal() as StockageBureau;
    expect(s).toBeInstanceOf(StockageBureau);
    (s as unknown as { envoyer: Envoi }).envoyer = c.envoi;
    c.etat.refus = DISQUE_PLEIN;
    const avant = nombreEchecsEcriture();
    expect(ecrireJson('calvorin.local_clients', [{ id: 'c-1' }, { id: 'c-2' }])).toBe(true);
    await attendreTour();
    expect(lireListe('calvorin.local_clients')).toEqual([{ id: 'c-1' }, { id: 'c-2' }]);
    expect(nombreEchecsEcriture()).toBe(avant + 1);
    expect(useToastStore.getState().items.map((n) => n.message)).toEqual([AVIS_PLEIN]);
    const journal = pont.journal.filter((l) => l.source === 'stockage').map((l) => l.message);
    expect(journal).toContain(DISQUE_PLEIN);
    expect(journal.some((m) => m.startsWith('Quota localStorage atteint en écrivant « calvorin.local_clients »'))).toBe(true);
    // mesurerStockage counts the desktop storage's keys.
    expect(mesurerStockage().parCle.map((p) => p.cle)).toEqual(['calvorin.local_clients']);
  });

  it('sends every refused key again whole, with the next stored change or when space comes back', async () => {
    const c = coeur();
    const ecouteurs: ((m: { payload: unknown }) => void)[] = [];
    const w = window as unknown as { __CALVORIN__: { listen: unknown } };
    w.__CALVORIN__.listen = (ev: string, f: (m: { payload: unknown }) => void) => {
      if (ev === 'calvorin://free-space') ecouteurs.push(f);
      return () => {};
    };
    const long = JSON.stringify(Array.from({ length: 3000 }, (_, i) => ({ id: `fac-${i}` })));
    vi.stubGlobal('window', {
      ...window,
      __CALVORIN_STOCKAGE__: { entries: [['calvorin.local_invoices', long], ['calvorin.theme', 'clair']] },
    });
    vi.stubGlobal('localStorage', new StockageFactice());
    reinitialiserEtatStockage();
    const s = stockageLocal() as StockageBureau;
    (s as unknown as { envoyer: Envoi }).envoyer = c.envoi;
    const avis = () => useToastStore.getState().items.filter((n) => n.message === AVIS_PLEIN);

    c.etat.refus = DISQUE_PLEIN;
    const edite = long.replace('"fac-10"', '"fac-10b"');
    expect(ecrireJson('calvorin.local_invoices', JSON.parse(edite))).toBe(true);
    s.removeItem('calvorin.theme');
    await s.ecrituresTerminees();
    expect(s.enAttente()).toEqual(['calvorin.local_invoices', 'calvorin.theme']);
    expect(avis()).toHaveLength(1);

    // Space back: another key is stored, and both refused ones go again, whole.
    c.etat.refus = null;
    c.recus.length = 0;
    await s.setItem('calvorin.a', '1');
    await s.renvoyerRefusees();
    expect(c.recus).toEqual([
      { cmd: 'stockage_ecrire', args: { cle: 'calvorin.a', valeur: '1' } },
      { cmd: 'stockage_ecrire', args: { cle: 'calvorin.local_invoices', valeur: edite } },
      { cmd: 'stockage_effacer', args: { cle: 'calvorin.theme' } },
    ]);
    expect(s.enAttente()).toEqual([]);
    expect(avis()).toHaveLength(0);

    // Refused again, then the free-space watch says space is back.
    c.etat.refus = DISQUE_PLEIN;
    await s.setItem('calvorin.a', '2');
    expect(avis()).toHaveLength(1);
    c.etat.refus = null;
    c.recus.length = 0;
    for (const f of ecouteurs) f({ payload: { low: false, free_bytes: 1 << 30 } });
    await s.renvoyerRefusees();
    await s.ecrituresTerminees();
    expect(c.recus).toEqual([{ cmd: 'stockage_ecrire', args: { cle: 'calvorin.a', valeur: '2' } }]);
    expect(avis()).toHaveLength(0);
  });

  it('a list written as its records goes as spans, and the core holds its JSON text', async () => {
    const liste = Array.from({ length: 3000 }, (_, i) => ({ id: `fac-${i}`, t: '1 200,00 €' }));
    const valeurs = new Map([['calvorin.local_invoices', JSON.stringify(liste)]]);
    const c = coeurPartiel(valeurs);
    const s = new StockageBureau(new Map(valeurs), c.envoi, () => {});
    const ecrire = async (l: object[]) => {
      expect(await s.setListe('calvorin.local_invoices', morceauxJson(l)!)).toBe(true);
      expect(s.getItem('calvorin.local_invoices')).toBe(JSON.stringify(l));
      expect(valeurs.get('calvorin.local_invoices')).toBe(JSON.stringify(l));
    };
    const un = liste.map((r, i) => (i === 10 ? { ...r, t: '0,00 €' } : r));
    await ecrire(un); // against the text given at start
    const deux = [{ id: 'fac-n', t: '5 €' }, ...un.filter((_, i) => i !== 20)];
    await ecrire(deux); // from the records
    // A span the core refuses: the whole text goes, joined then.
    valeurs.set('calvorin.local_invoices', '[]');
    await ecrire(deux.slice(1));
    expect(c.recus).toEqual(['stockage_modifier', 'stockage_modifier', 'stockage_modifier', 'stockage_ecrire']);
  });

  it('a list written again follows the records that changed, the others not looked at, and the core holds its JSON text', async () => {
    const cle = 'calvorin.local_invoices';
    const liste = Array.from({ length: 3000 }, (_, i) => ({ id: `fac-${i}`, t: '1 200,00 €' }));
    const valeurs = new Map([[cle, JSON.stringify(liste)]]);
    const c = coeurPartiel(valeurs);
    const s = new StockageBureau(new Map(valeurs), c.envoi, () => {});
    definirStockage(s);
    onTestFinished(() => definirStockage(null));
    // An element whose text is not its own: made again at every write.
    let tic = 0;
    const horloge = { toJSON: () => `tic ${tic}` };
    // `lus`: how many records' texts were looked up at most (a few for what changed, not the list).
    const ecrire = async (l: readonly unknown[], lus?: number) => {
      const get = vi.spyOn(WeakMap.prototype, 'get');
      expect(ecrireJson(cle, l)).toBe(true);
      const n = get.mock.calls.length;
      get.mockRestore();
      if (lus !== undefined) expect(n).toBeLessThanOrEqual(lus);
      await s.ecrituresTerminees();
      expect(s.getItem(cle)).toBe(JSON.stringify(l));
      expect(valeurs.get(cle)).toBe(JSON.stringify(l));
    };
    await ecrire(liste); // against the text given at start: every record's text made
    const un = [{ id: 'fac-n', t: '5 €' }, ...liste];
    await ecrire(un, 5); // a record first, as a store adds one
    const deux = un.map((r, i) => (i === 10 ? { ...r, t: '0,00 €' } : r)).filter((_, i) => i !== 20);
    await ecrire(deux, 15); // the records between the two changes too
    const trois = [...deux.slice(0, 100), horloge, ...deux.slice(100)];
    await ecrire(trois);
    tic++;
    await ecrire(trois); // the same values, one text changed
    const quatre = trois.filter((e) => e !== horloge);
    await ecrire(quatre);
    await ecrire(quatre.slice(1), 5);
    await ecrire(Array.from({ length: 3000 }, (_, i) => ({ id: `x-${i}` }))); // nothing kept: whole
    expect(c.recus).toEqual([...Array(7).fill('stockage_modifier'), 'stockage_ecrire']);
  });

  it('a list read at start is found as its records in short tasks, a write rehearsed, and its first write sends only what changed', async () => {
    // Texts a walk over the list could stumble on: quotes, backslashes, brackets and commas in strings, nesting.
    const liste = Array.from({ length: 3000 }, (_, i) => ({
      id: `fac-${i}`,
      t: i % 7 === 0 ? 'dit "oui", [ou] {non} \\' + '\\'.repeat(i % 3) : '1 200,00 €',
      lignes: i % 5 === 0 ? [{ q: [1, [2]], d: '}' }] : [],
      n: i % 11 === 0 ? null : i / 3,
    }));
    const texte = JSON.stringify(liste);
    const aere = JSON.stringify(liste, null, 1); // as an older version might have written it
    const valeurs = new Map([
      ['calvorin.local_invoices', texte],
      ['calvorin.local_quotes', aere],
      ['calvorin.local_clients', texte],
    ]);
    const c = coeurPartiel(new Map(valeurs));
    const s = new StockageBureau(new Map(valeurs), c.envoi, () => {});
    const taches: (() => void)[] = [];
    const lues = JSON.parse(texte) as typeof liste;
    s.noterListeLue('calvorin.local_invoices', texte, lues);
    s.prendreMorceaux((suite) => taches.push(suite), 0);
    const devis = JSON.parse(aere) as typeof liste;
    s.noterListeLue('calvorin.local_quotes', aere, devis); // read after the start: taken too
    const rodage = vi.spyOn(JSON, 'stringify');
    let n = 0;
    while (taches.length > 0 && n++ < 10000) taches.shift()!();
    expect(n).toBeGreaterThan(2);
    expect(taches).toEqual([]); // every task done: taken a step a task, then left alone
    // Once taken, a write is rehearsed once over a copy of one record, and nothing is sent nor held of it.
    expect(rodage.mock.calls.map(([v]) => v)).toEqual([lues[1500]]);
    expect(rodage.mock.calls[0][0]).not.toBe(lues[1500]);
    rodage.mockRestore();
    expect(c.recus).toEqual([]);
    expect(s.getItem('calvorin.local_invoices')).toBe(texte);

    const espion = vi.spyOn(JSON, 'stringify');
    const une = lues.map((r, i) => (i === 1500 ? { ...r, t: '0,00 €' } : r));
    const morceaux = s.morceauxSuivis('calvorin.local_invoices', une)!;
    expect(espion).toHaveBeenCalledTimes(1); // the changed record alone
    espion.mockRestore();
    expect(morceaux).toEqual(une.map((r) => JSON.stringify(r)));
    expect(await s.setListe('calvorin.local_invoices', morceaux, une)).toBe(true);
    expect(s.getItem('calvorin.local_invoices')).toBe(JSON.stringify(une));
    // Spaced text: not taken, its first write compares the texts, and is right.
    expect(s.morceauxSuivis('calvorin.local_quotes', devis.slice(1))).toBeUndefined();
    expect(await s.setListe('calvorin.local_quotes', morceauxJson(devis.slice(1))!)).toBe(true);
    expect(s.getItem('calvorin.local_quotes')).toBe(JSON.stringify(devis.slice(1)));
    // A list written before its turn is found first, at once.
    const clients = JSON.parse(texte) as typeof liste;
    s.noterListeLue('calvorin.local_clients', texte, clients);
    const autres = [{ id: 'nouveau', t: '', lignes: [], n: 0 }, ...clients];
    const suivis = s.morceauxSuivis('calvorin.local_clients', autres)!;
    expect(suivis).toEqual(autres.map((r) => JSON.stringify(r)));
    expect(await s.setListe('calvorin.local_clients', suivis, autres)).toBe(true);
    expect(s.getItem('calvorin.local_clients')).toBe(JSON.stringify(autres));
    expect(c.recus).toEqual(['stockage_modifier', 'stockage_ecrire', 'stockage_modifier']);
  });

  it('finds where each element of a list ends, and refuses what is not a list joined by bare commas', () => {
    for (const v of [[1], [{ a: '"],' }, '\\"', [[]], null], Array.from({ length: 300 }, (_, i) => ({ i, s: 'x\\'.repeat(i % 4) + '"' }))]) {
      const t = JSON.stringify(v);
      const fins = new Decoupe(t).avancer()!;
      let debut = 1;
      expect(fins.map((f) => [t.slice(debut, (debut = f + 1) - 1)][0])).toEqual(v.map((e) => JSON.stringify(e)));
    }
    for (const t of ['[]', '[ 1]', '[1 ]', '[1, 2]', '[1 ,2]', '[1]\n', JSON.stringify([1, 2], null, 1), '{"a":1}']) expect(new Decoupe(t).avancer()).toBeNull();
  });

  it('takes the ends the core found once they fit the text, with no walk; walks when they do not', () => {
    const liste = Array.from({ length: 20000 }, (_, i) => ({ id: `fac-${i}`, n: i, t: i % 9 ? '1 200,00 €' : 'dit "oui", [ou] \\' }));
    const t = JSON.stringify(liste);
    expect(t.length).toBeGreaterThan(65536);
    const justes = new Decoupe(t).avancer()!;
    const prise = new Decoupe(t);
    expect(prise.connaitre(Uint32Array.from(justes))).toBe(true);
    expect(prise.avancer(0)).toEqual(justes); // a walk given no time would stop at its first look at the clock
    const decale = justes.map((f, i) => (i === 5 ? f + 1 : f));
    for (const fausses of [[], justes.slice(0, -1), decale, [...justes.slice(0, 3), justes[1], ...justes.slice(4)]]) {
      const d = new Decoupe(t);
      expect(d.connaitre(fausses)).toBe(false);
      expect(d.avancer(0)).toBeUndefined();
      expect(d.avancer()).toEqual(justes);
    }
  });

  it('asks the core for the ends of a list it read, under the number given with the text, never after a change', async () => {
    const liste = Array.from({ length: 3000 }, (_, i) => ({ id: `fac-${i}`, t: '1 200,00 €' }));
    const texte = JSON.stringify(liste);
    const fins = Uint32Array.from(new Decoupe(texte).avancer()!);
    const c = coeurPartiel(new Map([['calvorin.local_invoices', texte], ['calvorin.local_clients', texte]]));
    const demandes: string[][] = [];
    const s = new StockageBureau(
      [],
      c.envoi,
      () => {},
      undefined,
      ['calvorin.local_invoices', 'calvorin.local_clients', 'calvorin.local_quotes', 'calvorin.local_expenses'],
      (cle) => ({ texte, decoupe: cle === 'calvorin.local_quotes' ? undefined : `n-${cle}` }),
      [],
      undefined,
      // Read in the background, its ends with it.
      () => Promise.resolve({ texte, decoupe: 'n-fond', fins }),
      (cle, numero) => {
        demandes.push([cle, numero]);
        return Promise.resolve(fins);
      },
    );
    const lues = JSON.parse(texte) as typeof liste;
    s.noterListeLue('calvorin.local_invoices', s.getItem('calvorin.local_invoices')!, lues);
    const clients = s.getItem('calvorin.local_clients')!;
    const autre = clients.replace('"fac-1"', '"fac-1b"');
    void s.setItem('calvorin.local_clients', autre);
    s.noterListeLue('calvorin.local_clients', autre, JSON.parse(autre) as typeof liste);
    s.noterListeLue('calvorin.local_quotes', s.getItem('calvorin.local_quotes')!, JSON.parse(texte) as typeof liste);
    await s.lireEnFond('calvorin.local_expenses');
    const depenses = JSON.parse(texte) as typeof liste;
    s.noterListeLue('calvorin.local_expenses', s.getItem('calvorin.local_expenses')!, depenses);
    expect(demandes).toEqual([['calvorin.local_invoices', 'n-calvorin.local_invoices']]);
    await attendreTour();
    // Ends that fit took each list at once, no task asked for.
    for (const cle of ['calvorin.local_invoices', 'calvorin.local_expenses', 'calvorin.local_clients', 'calvorin.local_quotes'])
      expect(s.valeurTenue(cle) instanceof TexteEnMorceaux, cle).toBe(cle === 'calvorin.local_invoices' || cle === 'calvorin.local_expenses');
    const une = lues.map((r, i) => (i === 2000 ? { ...r, t: '0,00 €' } : r));
    const cherche = vi.spyOn(String.prototype, 'indexOf');
    const morceaux = s.morceauxSuivis('calvorin.local_invoices', une)!;
    const autres = s.morceauxSuivis('calvorin.local_expenses', depenses.slice(1))!;
    const surLeTexte = cherche.mock.contexts.filter((ctx) => String(ctx).length === texte.length).length;
    cherche.mockRestore();
    expect(surLeTexte).toBe(0);
    expect(morceaux).toEqual(une.map((r) => JSON.stringify(r)));
    expect(autres).toEqual(depenses.slice(1).map((r) => JSON.stringify(r)));
    expect(await s.setListe('calvorin.local_invoices', morceaux, une)).toBe(true);
    expect(c.recus.at(-1)).toBe('stockage_modifier');
    expect(s.getItem('calvorin.local_invoices')).toBe(JSON.stringify(une));
    // Taken before the start-up let the lists be taken: the write is rehearsed then, once, nothing sent.
    const envoyes = c.recus.length;
    const rodage = vi.spyOn(JSON, 'stringify');
    const taches: (() => void)[] = [];
    s.prendreMorceaux((suite) => taches.push(suite), 0);
    while (taches.length > 0) taches.shift()!();
    expect(rodage.mock.calls.map(([v]) => v)).toEqual([une[1500]]);
    rodage.mockRestore();
    expect(c.recus.length).toBe(envoyes);
  });

  it('after a refusal, a long value goes whole until the core holds it again', async () => {
    const page = JSON.stringify(Array.from({ length: 6000 }, (_, i) => ({ id: `fac-${i}` })));
    const valeurs = new Map([['calvorin.local_invoices', page]]);
    const c = coeurPartiel(new Map(valeurs));
    const s = new StockageBureau(valeurs, c.envoi, () => {});
    const plein: Envoi = () => Promise.reject(DISQUE_PLEIN);
    (s as unknown as { envoyer: Envoi }).envoyer = plein;
    expect(await s.setItem('calvorin.local_invoices', page.replace('"fac-1"', '"fac-1b"'))).toBe(false);
    (s as unknown as { envoyer: Envoi }).envoyer = c.envoi;
    const deux = page.replace('"fac-1"', '"fac-1b"').replace('"fac-2"', '"fac-2b"');
    expect(await s.setItem('calvorin.local_invoices', deux)).toBe(true);
    expect(c.recus).toEqual(['stockage_ecrire']);
    expect(await s.setItem('calvorin.local_invoices', deux.replace('"fac-3"', '"fac-3b"'))).toBe(true);
    expect(c.recus).toEqual(['stockage_ecrire', 'stockage_modifier']);
  });

  it('moves every key of the web view storage once, removing each only when stored', async () => {
    const c = coeur();
    const ancien = new StockageFactice();
    for (const [k, v] of [['calvorin.local_invoices', '[1]'], ['autre', 'x'], ['calvorin.theme', 'clair'], ['calvorin.refuse', 'r']])
      ancien.donnees.set(k, v);
    const envoi: Envoi = (cle, valeur) => (cle === 'calvorin.refuse' ? Promise.reject(DISQUE_PLEIN) : c.envoi(cle, valeur));
    const echecs: string[] = [];
    // The database already holds the theme: its value wins, the old copy goes.
    const s = new StockageBureau([['calvorin.theme', 'sombre']], envoi, (cle) => echecs.push(cle));
    deplacerStockageWeb(s, ancien);
    // Readable at once, before any answer.
    expect(s.getItem('calvorin.local_invoices')).toBe('[1]');
    expect(s.getItem('calvorin.theme')).toBe('sombre');
    expect(c.recus.map((r) => r.args.cle)).toEqual(['calvorin.local_invoices', 'autre']);
    expect([...ancien.donnees.keys()]).toEqual(['calvorin.local_invoices', 'autre', 'calvorin.refuse']);
    await attendreTour();
    // The refused key stays in the web view's storage, for the next start.
    expect([...ancien.donnees.entries()]).toEqual([['calvorin.refuse', 'r']]);
    expect(echecs).toEqual(['calvorin.refuse']);
    expect(s.getItem('calvorin.refuse')).toBe('r');
    // A move already done moves nothing.
    deplacerStockageWeb(s, new StockageFactice());
    expect(c.recus).toHaveLength(2);
  });

  it('a value changed in the old storage during the move is left there', async () => {
    const ancien = new StockageFactice();
    ancien.donnees.set('calvorin.a', '1');
    let repondre: () => void = () => {};
    const s = new StockageBureau([], () => new Promise((r) => (repondre = () => r(null))), () => {});
    deplacerStockageWeb(s, ancien);
    ancien.donnees.set('calvorin.a', '2');
    repondre();
    await attendreTour();
    expect(ancien.donnees.get('calvorin.a')).toBe('2');
  });

  it('the plain browser keeps its own local storage', () => {
    const local = new StockageFactice();
    vi.stubGlobal('localStorage', local);
    expect(stockageLocal()).toBe(local);
  });
});

describe('a write of many keys at once', () => {
  it('sends them in one call; held here only once stored, and no refused value is sent again over them', async () => {
    const c = coeur();
    const b = new StockageBureau([['calvorin.a', 'a0'], ['calvorin.b', 'b0']], c.envoi, () => {});
    c.etat.refus = DISQUE_PLEIN;
    await b.setItem('calvorin.a', 'a1');
    expect(b.enAttente()).toEqual(['calvorin.a']);
    c.etat.refus = null;
    let finir: (v: unknown) => void = () => {};
    const groupes: unknown[] = [];
    const groupe = b.ecrireGroupe(
      [
        { cle: 'calvorin.a', valeur: 'a2' },
        { cle: 'calvorin.b', valeur: null },
      ],
      (ecritures) => {
        groupes.push(ecritures);
        return new Promise((r) => (finir = r));
      },
    );
    // Another key stored meanwhile: the refused one is not sent again over the group.
    await b.setItem('calvorin.c', 'c1');
    expect(c.recus.filter((r) => r.args.cle === 'calvorin.a').map((r) => r.args.valeur)).toEqual(['a1']);
    expect(b.getItem('calvorin.b')).toBe('b0');
    finir(null);
    await groupe;
    expect(groupes).toHaveLength(1);
    expect([b.getItem('calvorin.a'), b.getItem('calvorin.b'), b.enAttente()]).toEqual(['a2', null, []]);

    // Refused: nothing changes here, and what was owed is owed again.
    c.etat.refus = DISQUE_PLEIN;
    await b.setItem('calvorin.c', 'c2');
    const refuse = b.ecrireGroupe([{ cle: 'calvorin.c', valeur: 'c3' }], () => Promise.reject(DISQUE_PLEIN));
    await expect(refuse).rejects.toBe(DISQUE_PLEIN);
    expect([b.getItem('calvorin.c'), b.enAttente()]).toEqual(['c2', ['calvorin.c']]);
  });
});
