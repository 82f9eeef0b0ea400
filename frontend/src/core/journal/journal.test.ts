import { afterEach, describe, expect, it, vi } from 'vitest';
import * as journal from './journal';
import { resumeJournal } from './resume';
import { installerPont, attendreTour } from '../../test/support';

afterEach(() => vi.unstubAllGlobals());

function avecPile(message: string, pile: string | undefined): Error {
  const e = new Error(message);
  e.stack = pile;
  return e;
}

describe('journal module', () => {
  it('exports exactly its seven functions', () => {
    expect(Object.keys(journal).sort()).toEqual(
      ['installerCaptureGlobale', 'journalChemin', 'journalLire', 'journalVider', 'logAvert', 'logErreur', 'logInfo'].sort(),
    );
  });

  it.each<[unknown, string]>([
    [avecPile('Sans pile', undefined), 'Sans pile'],
    [avecPile('Une ligne', 'Error: Une ligne'), 'Une ligne | '],
    [avecPile('Deux', 'Error: Deux\n    at f (a.js:1:1)'), 'Deux | at f (a.js:1:1)'],
    [
      avecPile('Cinq', 'Error: Cinq\n    at a (x:1)\n    at b (x:2)\n    at c (x:3)\n    at d (x:4)'),
      'Cinq | at a (x:1)     at b (x:2)     at c (x:3)',
    ],
    ['un texte', 'un texte'],
    [{ a: 1 }, '[object Object]'],
    [404, '404'],
  ])('logErreur(%s)', (erreur, message) => {
    const pont = installerPont();
    journal.logErreur('interface', erreur);
    expect(pont.journal).toEqual([{ level: 'ERREUR', source: 'interface', message }]);
  });

  it('logInfo and logAvert write their levels', () => {
    const pont = installerPont();
    journal.logInfo('demarrage', 'prêt');
    journal.logAvert('stockage', 'attention');
    expect(pont.journal.map((l) => l.level)).toEqual(['INFO', 'AVERT']);
  });

  it('a failing write shows nothing and throws nothing', async () => {
    vi.stubGlobal('window', {});
    expect(() => journal.logErreur('x', new Error('y'))).not.toThrow();
    vi.stubGlobal('window', { __CALVORIN__: { invoke: () => { throw new Error('canal fermé'); } } });
    expect(() => journal.logInfo('x', 'y')).not.toThrow();
    await attendreTour();
  });

  it('reads the journal through its commands', async () => {
    const pont = installerPont();
    pont.reponses.set('journal_read', () => 'l1\n');
    pont.reponses.set('journal_path', () => '/j/calvorin.log');
    pont.reponses.set('journal_clear', () => null);
    await expect(journal.journalLire()).resolves.toBe('l1\n');
    await journal.journalLire(400);
    await journal.journalChemin();
    await journal.journalVider();
    expect(pont.appels.map((a) => [a.cmd, a.args])).toEqual([
      ['journal_read', { lines: 300 }],
      ['journal_read', { lines: 400 }],
      ['journal_path', {}],
      ['journal_clear', {}],
    ]);
  });

  it('the global capture journals uncaught errors and rejections', () => {
    const ecouteurs = new Map<string, (e: unknown) => void>();
    const pont = installerPont();
    (window as unknown as { addEventListener: unknown }).addEventListener = (t: string, f: (e: unknown) => void) =>
      ecouteurs.set(t, f);
    journal.installerCaptureGlobale();
    ecouteurs.get('error')!({ error: avecPile('boum', undefined), message: 'Uncaught Error: boum' });
    ecouteurs.get('error')!({ error: null, message: 'Script error.' });
    ecouteurs.get('unhandledrejection')!({ reason: 'refus' });
    expect(pont.journal).toEqual([
      { level: 'ERREUR', source: 'exception', message: 'boum' },
      { level: 'ERREUR', source: 'exception', message: 'Script error.' },
      { level: 'ERREUR', source: 'promesse-rejetee', message: 'refus' },
    ]);
  });
});

describe('journal card counts', () => {
  it.each<[string, string]>([
    ['', '0 ligne · aucune erreur'],
    ['a\n', '1 ligne · aucune erreur'],
    ['a\r\n\r\n\nb\n', '2 lignes · aucune erreur'],
    ['x [ERREUR] y\nz', '2 lignes · 1 erreur'],
    ['2026-01-01 10:00:00 [INFO] ui — texte « [ERREUR] » cité\n[ERREUR]\n', '2 lignes · 2 erreurs'],
  ])('%j', (texte, sousTitre) => {
    expect(resumeJournal(texte).sousTitre).toBe(sousTitre);
  });
});
