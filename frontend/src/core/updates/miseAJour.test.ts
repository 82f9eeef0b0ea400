import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { ETAT_UPDATER_INITIAL, useUpdaterStore, type EtatUpdater } from '../stores/useUpdaterStore';
import {
  MESSAGE_RESEAU,
  MESSAGE_SIGNATURE,
  installerMiseAJour,
  messageErreurMiseAJour,
  oublierMiseAJourPourTests,
  planifierVerifications,
  preparerFermeture,
  repousserMiseAJour,
  verifierMiseAJour,
} from './miseAJour';
import { legendeProgression, largeurProgression } from './progression';
import { BarreProgression } from './UpdateProgress';
import { ligneEtat, sousTitreCarte } from './UpdateCard';
import { nativeInvoke } from '../../lib/api/native';

type Reponse = unknown | ((args: Record<string, unknown>) => unknown);

/** A fake desktop shell: each facility answers from `reponses`; every call and journal line is kept. */
function shellFactice(reponses: Record<string, Reponse>) {
  const appels: { cmd: string; args: Record<string, unknown> }[] = [];
  const ecouteurs = new Map<string, (m: { event: string; payload: unknown }) => void>();
  const ordre: string[] = [];
  const pont = {
    invoke: (cmd: string, args: Record<string, unknown> = {}) => {
      appels.push({ cmd, args });
      if (cmd === 'journal_write') {
        ordre.push('journal');
        return Promise.resolve(null);
      }
      const r = reponses[cmd];
      if (r instanceof Error) return Promise.reject(r);
      const v = typeof r === 'function' ? (r as (a: Record<string, unknown>) => unknown)(args) : r;
      return v instanceof Promise ? v : Promise.resolve(v ?? null);
    },
    listen: (event: string, cb: (m: { event: string; payload: unknown }) => void) => {
      ecouteurs.set(event, cb);
      return () => ecouteurs.delete(event);
    },
  };
  const emettre = (event: string, payload: unknown) => ecouteurs.get(event)?.({ event, payload });
  const journal = () =>
    appels.filter((a) => a.cmd === 'journal_write').map((a) => `${a.args.level} ${a.args.message as string}`);
  const evenements: string[] = [];
  vi.stubGlobal('window', {
    __CALVORIN__: pont,
    dispatchEvent: (e: Event) => {
      evenements.push(e.type);
      ordre.push('evenement');
      return true;
    },
  });
  vi.stubGlobal('document', { activeElement: { blur: () => ordre.push('blur') } });
  return { appels, emettre, journal, evenements, ordre, ecouteurs };
}

const MAJ = (version: string, body = '  Corrections.\n ') => ({
  rid: 7,
  currentVersion: '0.9.78',
  version,
  date: '2026-12-01',
  body,
  rawJson: {},
});

const etat = (): EtatUpdater => useUpdaterStore.getState();

beforeEach(() => {
  vi.stubEnv('DEV', false);
  useUpdaterStore.setState({ ...ETAT_UPDATER_INITIAL });
  oublierMiseAJourPourTests();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
});

describe('messageErreurMiseAJour', () => {
  it.each([
    ['Invalid signature for the package', MESSAGE_SIGNATURE],
    [new Error('La SIGNATURE ne correspond pas'), MESSAGE_SIGNATURE],
    ['network error: Could not resolve host', MESSAGE_RESEAU],
    ['DNS failure', MESSAGE_RESEAU],
    ['Failed to connect', MESSAGE_RESEAU],
    ['error sending request', MESSAGE_RESEAU],
    ['operation timed out', MESSAGE_RESEAU],
    ['timeout', MESSAGE_RESEAU],
    ['Time Out', MESSAGE_RESEAU],
    [{ message: 'the connection reset' }, MESSAGE_RESEAU],
    ['Le paquet est trop volumineux.', 'Le paquet est trop volumineux.'],
    ['timetable', 'timetable'],
  ])('%s', (e, attendu) => {
    expect(messageErreurMiseAJour(e)).toBe(attendu);
  });
});

describe('verifierMiseAJour', () => {
  it('is inert outside the desktop shell, through the mobile bridge and in a development build', async () => {
    expect(await verifierMiseAJour(true)).toBeNull();
    const shell = shellFactice({ 'plugin:updater|check': MAJ('1.0.0') });
    vi.stubEnv('DEV', true);
    expect(await verifierMiseAJour(true)).toBeNull();
    vi.stubEnv('DEV', false);
    (window as unknown as Record<string, unknown>).CalvorinNative = { invoke: () => '' };
    expect(await verifierMiseAJour(true)).toBeNull();
    await installerMiseAJour();
    expect(shell.appels).toEqual([]);
    expect(etat()).toEqual(ETAT_UPDATER_INITIAL);
    expect(planifierVerifications).not.toThrow();
  });

  it('walks the states: found, postponed, automatic checks keep the postponement, a manual one clears it', async () => {
    let reponse: unknown = MAJ('1.0.0');
    const shell = shellFactice({ 'plugin:updater|check': () => reponse });
    const avant = Date.now();
    const p = verifierMiseAJour(false);
    expect(etat().etat).toBe('recherche');
    expect(await p).toBe('1.0.0');
    expect(etat()).toMatchObject({ etat: 'disponible', version: '1.0.0', notes: 'Corrections.', date: '2026-12-01' });
    expect(etat().derniereVerif).toBeGreaterThanOrEqual(avant);
    expect(shell.appels[0]).toEqual({ cmd: 'plugin:updater|check', args: { timeout: 30000 } });
    expect(shell.journal()).toEqual(['INFO Version 1.0.0 disponible (actuelle 0.9.78).']);

    repousserMiseAJour();
    expect(etat().repoussee).toBe('1.0.0');
    await verifierMiseAJour(false);
    expect(etat().repoussee).toBe('1.0.0');
    // the earlier handle is released before the new one is held
    expect(shell.appels.filter((a) => a.cmd === 'plugin:resources|close')).toEqual([
      { cmd: 'plugin:resources|close', args: { rid: 7 } },
    ]);
    await verifierMiseAJour(true);
    expect(etat().repoussee).toBeNull();

    reponse = MAJ('1.0.1', '   ');
    await verifierMiseAJour(false);
    expect(etat()).toMatchObject({ version: '1.0.1', notes: null });

    reponse = null;
    expect(await verifierMiseAJour(true)).toBeNull();
    expect(etat()).toMatchObject({ etat: 'a-jour', version: null, notes: null, date: null });
  });

  it('starts nothing while a check, a download or an install runs', async () => {
    const shell = shellFactice({ 'plugin:updater|check': MAJ('1.0.0') });
    for (const e of ['recherche', 'telechargement', 'installation'] as const) {
      useUpdaterStore.setState({ etat: e, version: '2.0.0' });
      expect(await verifierMiseAJour(true)).toBe('2.0.0');
      expect(etat().etat).toBe(e);
    }
    expect(shell.appels).toEqual([]);
  });

  it('a failure without an offer is an error; with an offer held the offer stays', async () => {
    let echec = true;
    const shell = shellFactice({
      'plugin:updater|check': () => (echec ? Promise.reject('network error: Connection refused') : MAJ('1.0.0')),
    });
    expect(await verifierMiseAJour(false)).toBeNull();
    expect(etat()).toMatchObject({ etat: 'erreur', erreur: MESSAGE_RESEAU, version: null, derniereVerif: null });
    expect(ligneEtat(etat(), true)).toBe(MESSAGE_RESEAU);
    expect(shell.journal()).toEqual(['AVERT Vérification impossible : network error: Connection refused']);

    echec = false;
    await verifierMiseAJour(true);
    const trouvee = etat().derniereVerif;
    echec = true;
    expect(await verifierMiseAJour(false)).toBe('1.0.0');
    expect(etat()).toMatchObject({ etat: 'disponible', version: '1.0.0', erreur: null, derniereVerif: trouvee });
    await verifierMiseAJour(true);
    expect(shell.journal().at(-1)).toBe('ERREUR network error: Connection refused');
    expect(etat().etat).toBe('disponible');
  });
});

describe('installerMiseAJour', () => {
  it('downloads with progress, closes the page, installs and restarts', async () => {
    vi.useFakeTimers();
    const vus: Partial<EtatUpdater>[] = [];
    const shell = shellFactice({
      'plugin:updater|check': MAJ('1.0.0'),
      'plugin:updater|download': (args: Record<string, unknown>) => {
        const canal = args.onEvent as string;
        shell.emettre(canal, { event: 'Started', data: { contentLength: 3145728 } });
        shell.emettre(canal, { event: 'Progress', data: { chunkLength: 1048576 } });
        shell.emettre(canal, { event: 'Progress', data: { chunkLength: 524288 } });
        vus.push({ ...etat() });
        shell.emettre(canal, { event: 'Finished' });
        return 12;
      },
    });
    const fin = installerMiseAJour();
    await vi.runAllTimersAsync();
    await fin;
    expect(vus[0]).toMatchObject({ etat: 'telechargement', recu: 1572864, total: 3145728 });
    expect(legendeProgression('telechargement', 1572864, 3145728)).toBe('Téléchargement… 50 % (1,5 Mo / 3,0 Mo)');
    const cmds = shell.appels.map((a) => a.cmd).filter((c) => c !== 'journal_write');
    // no handle held: a manual check comes first
    expect(cmds).toEqual([
      'plugin:updater|check',
      'plugin:updater|download',
      'plugin:updater|install',
      'plugin:process|restart',
    ]);
    expect(shell.appels.find((a) => a.cmd === 'plugin:updater|install')?.args).toEqual({ updateRid: 7, bytesRid: 12 });
    expect(shell.ecouteurs.size).toBe(0);
    expect(shell.evenements).toEqual(['calvorin:avant-fermeture']);
    expect(shell.journal()).toContain('INFO Installation de la version 1.0.0.');
    expect(etat().etat).toBe('installation');
  });

  it('a refused signature keeps the offer and nothing is installed; a retry downloads again', async () => {
    let signatureRefusee = true;
    const shell = shellFactice({
      'plugin:updater|check': MAJ('1.0.0'),
      'plugin:updater|download': () =>
        signatureRefusee ? Promise.reject('La signature du paquet ne correspond pas à la clé.') : 3,
      'plugin:updater|install': () => Promise.reject("Le dossier /opt/calvorin n'est pas modifiable."),
    });
    await verifierMiseAJour(false);
    await installerMiseAJour();
    expect(etat()).toMatchObject({ etat: 'erreur', erreur: MESSAGE_SIGNATURE, version: '1.0.0' });
    expect(shell.evenements).toEqual([]);
    expect(shell.appels.some((a) => a.cmd === 'plugin:updater|install')).toBe(false);
    expect(shell.journal().at(-1)).toBe('ERREUR La signature du paquet ne correspond pas à la clé.');

    signatureRefusee = false;
    vi.useFakeTimers();
    const fin = installerMiseAJour();
    await vi.runAllTimersAsync();
    await fin;
    expect(etat()).toMatchObject({ etat: 'erreur', erreur: "Le dossier /opt/calvorin n'est pas modifiable.", version: '1.0.0' });
    expect(shell.appels.filter((a) => a.cmd === 'plugin:updater|check')).toHaveLength(1);
    expect(shell.appels.some((a) => a.cmd === 'plugin:process|restart')).toBe(false);
    // the package of the failed install is released
    expect(shell.appels.at(-1)).toEqual({ cmd: 'plugin:resources|close', args: { rid: 3 } });
  });

  it('with nothing published, a click checks, reads "à jour" and downloads nothing', async () => {
    const shell = shellFactice({ 'plugin:updater|check': null });
    await installerMiseAJour();
    expect(etat().etat).toBe('a-jour');
    expect(ligneEtat(etat(), true)).toBe('Calvorin est à jour.');
    expect(shell.appels.map((a) => a.cmd)).toEqual(['plugin:updater|check']);
  });
});

describe('a version the system package manager installs', () => {
  it('is offered as available, and nothing is downloaded', async () => {
    const shell = shellFactice({
      'plugin:updater|check': { ...MAJ('1.0.0'), systemInstall: true },
      'plugin:updater|download': 5,
    });
    expect(await verifierMiseAJour(false)).toBe('1.0.0');
    expect(etat()).toMatchObject({ etat: 'disponible', version: '1.0.0', parLeSysteme: true });
    expect(ligneEtat(etat(), true)).toBe('La version 1.0.0 est disponible.');
    await installerMiseAJour();
    expect(shell.appels.map((a) => a.cmd).filter((c) => c !== 'journal_write')).toEqual(['plugin:updater|check']);
    expect(etat()).toMatchObject({ etat: 'disponible', erreur: null });
  });
});

describe('preparerFermeture', () => {
  it('blurs, announces, pauses, waits for the core calls and pauses again', async () => {
    vi.useFakeTimers();
    let finir: (v: unknown) => void = () => {};
    const shell = shellFactice({ lent: () => new Promise((ok) => (finir = ok)) });
    const lent = nativeInvoke('lent');
    let fini = false;
    const p = preparerFermeture().then(() => (fini = true));
    expect(shell.ordre).toEqual(['blur', 'evenement']);
    await vi.advanceTimersByTimeAsync(600 + 500);
    finir(null);
    await lent;
    await vi.advanceTimersByTimeAsync(100);
    expect(fini).toBe(false);
    await vi.advanceTimersByTimeAsync(300);
    expect(fini).toBe(true);
    await p;
    expect(shell.journal()).toEqual([]);
  });

  it('goes on after 10 s of calls still in flight, and says so', async () => {
    vi.useFakeTimers();
    const shell = shellFactice({ lent: () => new Promise(() => {}) });
    void nativeInvoke('lent');
    const p = preparerFermeture();
    await vi.advanceTimersByTimeAsync(600 + 10_000 + 100 + 300);
    await p;
    expect(shell.journal()).toEqual(['AVERT Appels natifs encore en cours après 10 s — installation quand même.']);
  });
});

describe('planifierVerifications', () => {
  it('checks 8 s after the start, then every 6 h, until stopped', async () => {
    vi.useFakeTimers();
    const shell = shellFactice({ 'plugin:updater|check': null });
    const checks = () => shell.appels.filter((a) => a.cmd === 'plugin:updater|check').length;
    const arreter = planifierVerifications();
    await vi.advanceTimersByTimeAsync(7_999);
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(21_600_000 - 8_000);
    expect(checks()).toBe(2);
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(checks()).toBe(3);
    arreter();
    await vi.advanceTimersByTimeAsync(3 * 21_600_000);
    expect(checks()).toBe(3);
  });
});

describe('checks off at start-up', () => {
  it('the facility says so: no automatic check runs, the card says why and names the running version', async () => {
    vi.useFakeTimers();
    const shell = shellFactice({ 'plugin:updater|info': { checks: false, currentVersion: '0.9.0' }, 'plugin:updater|check': null });
    const arreter = planifierVerifications();
    await vi.advanceTimersByTimeAsync(3 * 21_600_000);
    arreter();
    expect(shell.appels.filter((a) => a.cmd === 'plugin:updater|check')).toEqual([]);
    expect(ligneEtat(etat(), true)).toBe('Les vérifications de mises à jour sont désactivées pour cette session.');
    expect(sousTitreCarte(null, etat().versionCourante)).toBe('Version installée : 0.9.0');
  });

  it('checks allowed, or a facility that does not answer: the schedule runs; a found update names the running version', async () => {
    for (const info of [{ checks: true, currentVersion: '0.9.78' }, new Error('Command plugin:updater|info not found')]) {
      useUpdaterStore.setState({ ...ETAT_UPDATER_INITIAL });
      vi.useFakeTimers();
      const shell = shellFactice({ 'plugin:updater|info': info, 'plugin:updater|check': { ...MAJ('1.0.0'), currentVersion: '0.9.5' } });
      const arreter = planifierVerifications();
      await vi.advanceTimersByTimeAsync(8_000);
      arreter();
      expect(shell.appels.filter((a) => a.cmd === 'plugin:updater|check')).toHaveLength(1);
      expect(etat().verificationsCoupees).toBe(false);
      expect(sousTitreCarte(null, etat().versionCourante)).toBe('Version installée : 0.9.5');
      vi.useRealTimers();
    }
  });
});

describe('UpdateProgress', () => {
  it.each([
    ['telechargement', 1572864, 3145728, 'Téléchargement… 50 % (1,5 Mo / 3,0 Mo)', '50%'],
    ['telechargement', 0, null, 'Téléchargement… 0,0 Mo', '30%'],
    ['telechargement', 3670016, 0, 'Téléchargement… 3,5 Mo', '30%'],
    ['telechargement', 1, 200, 'Téléchargement… 1 % (0,0 Mo / 0,0 Mo)', '1%'],
    ['telechargement', 5000, 4000, 'Téléchargement… 100 % (0,0 Mo / 0,0 Mo)', '100%'],
    ['installation', 10, null, 'Fermeture de Calvorin et installation…', '100%'],
  ] as const)('%s %d / %s', (e, recu, total, legende, largeur) => {
    expect(legendeProgression(e, recu, total)).toBe(legende);
    expect(largeurProgression(e, recu, total)).toBe(largeur);
    const page = renderToStaticMarkup(createElement(BarreProgression, { etat: e, recu, total }));
    expect(page).toContain(legende);
    expect(page).toContain(`width:${largeur}`);
  });
});
