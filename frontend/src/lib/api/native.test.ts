import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  appelsNatifsEnCours,
  attendreAppelsNatifs,
  confirmer,
  ecouterEvenement,
  isDesktopShell,
  isMobileBridge,
  MESSAGE_SANS_BUREAU,
  nativeInvoke,
  pickFiles,
} from './native';
import * as api from './commands';
import { useAiCreditsStore } from '../../domaine/ia/useAiCreditsStore';

type Appel = { cmd: string; args: unknown };

function bureau(reponse: (cmd: string, args: unknown) => unknown = () => null) {
  const appels: Appel[] = [];
  const invoke = vi.fn(async (cmd: string, args: unknown) => {
    appels.push({ cmd, args });
    return reponse(cmd, args);
  });
  vi.stubGlobal('window', { __CALVORIN__: { invoke, listen: () => () => {} } });
  return appels;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('hosts', () => {
  it('tells the host apart', () => {
    expect(isDesktopShell()).toBe(false);
    expect(isMobileBridge()).toBe(false);
    bureau();
    expect(isDesktopShell()).toBe(true);
  });

  it('rejects with a French sentence in a plain browser and restores the count', async () => {
    vi.stubGlobal('window', {});
    await expect(nativeInvoke('settings_get', { key: 'k' })).rejects.toBe(MESSAGE_SANS_BUREAU);
    expect(appelsNatifsEnCours()).toBe(0);
  });

  it.each<[string | undefined, unknown]>([
    ['', undefined],
    [undefined, undefined],
    ['null', null],
    ['{"a":1}', { a: 1 }],
  ])('mobile bridge answer %j gives %j', async (texte, attendu) => {
    const invoke = vi.fn(() => texte);
    vi.stubGlobal('window', { CalvorinNative: { invoke } });
    await expect(nativeInvoke('api_key_list')).resolves.toEqual(attendu);
    expect(invoke).toHaveBeenCalledWith('api_key_list', '{}');
  });

  it('mobile bridge text that is not JSON rejects', async () => {
    vi.stubGlobal('window', { CalvorinNative: { invoke: () => Promise.resolve('pas du json') } });
    await expect(nativeInvoke('x')).rejects.toBeInstanceOf(SyntaxError);
    expect(appelsNatifsEnCours()).toBe(0);
  });

  it('desktop passes an empty object when arguments are omitted and the rejection unchanged', async () => {
    const appels = bureau((cmd) => {
      if (cmd === 'boom') throw 'Clé inconnue.';
      return 42;
    });
    await expect(nativeInvoke('journal_path')).resolves.toBe(42);
    expect(appels[0]).toEqual({ cmd: 'journal_path', args: {} });
    await expect(nativeInvoke('boom', {})).rejects.toBe('Clé inconnue.');
    expect(appelsNatifsEnCours()).toBe(0);
  });
});

describe('events', () => {
  it('hands the payload to the listener and stops on request', () => {
    let rappelShell: (m: { event: string; payload: unknown }) => void = () => {};
    const stop = vi.fn();
    vi.stubGlobal('window', { __CALVORIN__: { invoke: async () => null, listen: (_e: string, cb: typeof rappelShell) => ((rappelShell = cb), stop) } });
    const recus: unknown[] = [];
    const arreter = ecouterEvenement('pa-refresh-token', (p) => recus.push(p));
    rappelShell({ event: 'pa-refresh-token', payload: 'rt-2' });
    arreter();
    expect(recus).toEqual(['rt-2']);
    expect(stop).toHaveBeenCalledOnce();
    vi.stubGlobal('window', {});
    expect(() => ecouterEvenement('x', () => {})()).not.toThrow();
  });
});

describe('attendreAppelsNatifs', () => {
  it('answers at once with 0 ms', async () => {
    await expect(attendreAppelsNatifs(0)).resolves.toBe(true);
    let finir: (v: unknown) => void = () => {};
    vi.stubGlobal('window', { __CALVORIN__: { invoke: () => new Promise((r) => (finir = r)), listen: () => () => {} } });
    const appel = nativeInvoke('lent');
    await expect(attendreAppelsNatifs(0)).resolves.toBe(false);
    finir(null);
    await appel;
    expect(appelsNatifsEnCours()).toBe(0);
  });

  it('resolves true about 300 ms after a 250 ms call started', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('window', {
      __CALVORIN__: { invoke: () => new Promise((r) => setTimeout(() => r(null), 250)), listen: () => () => {} },
    });
    const appel = nativeInvoke('lent');
    let resultat: boolean | undefined;
    void attendreAppelsNatifs().then((v) => (resultat = v));
    await vi.advanceTimersByTimeAsync(299);
    expect(resultat).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(resultat).toBe(true);
    await appel;
  });
});

describe('dialogs', () => {
  it('pickFiles without options: single selection, no filter; cancel gives []', async () => {
    const appels = bureau(() => null);
    await expect(pickFiles()).resolves.toEqual([]);
    expect(appels[0]).toEqual({ cmd: 'plugin:dialog|open', args: { multiple: false, directory: false } });
  });

  it('pickFiles with extensions adds one filter and wraps a single path', async () => {
    const appels = bureau(() => '/tmp/a.csv');
    await expect(pickFiles({ multiple: true, extensions: ['csv'] })).resolves.toEqual(['/tmp/a.csv']);
    expect(appels[0].args).toEqual({
      multiple: true,
      directory: false,
      filters: [{ name: 'Fichiers', extensions: ['csv'] }],
    });
  });

  it.each<[unknown, boolean]>([
    ['Confirmer', true],
    ['Annuler', false],
    [null, false],
  ])('confirmer on the desktop: %j gives %j', async (reponse, attendu) => {
    const appels = bureau(() => reponse);
    await expect(confirmer('Vider ?')).resolves.toBe(attendu);
    expect(appels[0]).toEqual({
      cmd: 'plugin:dialog|message',
      args: { message: 'Vider ?', title: 'Calvorin', kind: 'warning', buttons: { ok: 'Confirmer', cancel: 'Annuler' } },
    });
  });

  it('confirmer never fails', async () => {
    vi.stubGlobal('window', { __CALVORIN__: { invoke: () => Promise.reject(new Error('x')) } });
    await expect(confirmer('?')).resolves.toBe(false);
    vi.stubGlobal('window', { confirm: () => true });
    await expect(confirmer('?')).resolves.toBe(true);
  });
});

describe('command API', () => {
  it.each<[string, () => Promise<unknown>, string, unknown]>([
    ['declarationMarkPaid', () => api.declarationMarkPaid('d1'), 'declaration_mark_paid', { id: 'd1', refNumber: null }],
    ['openSite', () => api.openSite('https://x.fr'), 'open_path', { path: 'https://x.fr' }],
    ['secretSet', () => api.secretSet('smtp:moi', 's'), 'api_key_set', { provider: 'smtp:moi', value: 's' }],
    ['pdfExportViaChromium', () => api.pdfExportViaChromium('<p/>', '/o.pdf'), 'pdf_export_via_chromium', { input: { html: '<p/>', out_path: '/o.pdf' } }],
    ['aiQuoteFromFile', () => api.aiQuoteFromFile('anthropic', 'QUJD', 'image/png', ''), 'ai_quote_from_file', { input: { file_b64: 'QUJD', media_type: 'image/png', extra_context: null } }],
    ['paStatus', () => api.paStatus('cid'), 'pa_status', { clientId: 'cid', refreshToken: null, clientSecret: null, apiBaseUrl: null, profileId: null }],
    ['paCreateDirectoryEntry', () => api.paCreateDirectoryEntry('cid', '123456789'), 'pa_create_directory_entry', { clientId: 'cid', siren: '123456789', directory: null, effectiveDate: null, refreshToken: null, clientSecret: null, apiBaseUrl: null, profileId: null }],
    ['paInvoiceEvents', () => api.paInvoiceEvents('cid', 'rt', undefined, undefined, { invoiceId: 'i1', profileId: 'p1' }), 'pa_invoice_events', { clientId: 'cid', refreshToken: 'rt', clientSecret: null, apiBaseUrl: null, profileId: 'p1', startingAfterId: null, invoiceId: 'i1' }],
    ['paDisconnect', () => api.paDisconnect('p1'), 'pa_disconnect', { profileId: 'p1' }],
    ['paOauthCancel', () => api.paOauthCancel(), 'pa_oauth_cancel', {}],
    ['fetchUrl', () => api.fetchUrl('https://a.fr'), 'fetch_url', { url: 'https://a.fr' }],
    ['accountStatus', () => api.accountStatus(), 'account_status', {}],
  ])('%s', async (_nom, appel, commande, args) => {
    const appels = bureau();
    await appel();
    expect(appels).toEqual([{ cmd: commande, args }]);
  });

  it('aiCreditsChat feeds the credits store; aiChat reads the first choice', async () => {
    const appels = bureau(() => ({ choices: [{ message: { content: 'Salut' } }], credits: { spent: 3, balance: 97 } }));
    await expect(api.aiChat('x', [{ role: 'user', content: 'a' }], 'm')).resolves.toBe('Salut');
    expect(appels[0].args).toEqual({ input: { task: 'chat', messages: [{ role: 'user', content: 'a' }], tools: null, max_tokens: null } });
    expect(useAiCreditsStore.getState()).toMatchObject({ balance: 97, lastSpent: 3 });
  });

  it('aiChat gives "" when choices is not a list', async () => {
    bureau(() => ({ choices: {}, credits: { spent: 0, balance: 0 } }));
    await expect(api.aiChat('x', [])).resolves.toBe('');
  });

  it.each<[string, string]>([
    ['  «Bonjour, voici le texte.»\n', 'Bonjour, voici le texte.'],
    ['"Il a dit « oui »', 'Il a dit « oui '],
    ['Texte "cité" au milieu', 'Texte "cité" au milieu'],
    ['"début seul', 'début seul'],
  ])('aiFixSpelling cleans %j', async (reponse, attendu) => {
    const appels = bureau(() => ({ choices: [{ message: { content: reponse } }], credits: { spent: 1, balance: 1 } }));
    await expect(api.aiFixSpelling('p', 'texte')).resolves.toBe(attendu);
    const contenu = (appels[0].args as { input: { messages: { content: string }[] } }).input.messages[0].content;
    expect(contenu).toBe(api.CONSIGNE_ORTHOGRAPHE + '\n\ntexte');
  });
});
