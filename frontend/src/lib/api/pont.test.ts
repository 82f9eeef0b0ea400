// The script the desktop shell injects as `window.__CALVORIN__`, run over a
// stand-in of the engine's message channel: what it posts for each call.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { PontBureau } from './native';

const SCRIPT = readFileSync(resolve(__dirname, '../../../../src/shell/bridge.js'), 'utf8');
const LONG = 65536;

function pont(reponse: unknown = { ok: true, value: null }) {
  const postes: unknown[] = [];
  const fenetre: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        calvorin: {
          postMessage: async (message: unknown) => {
            postes.push(message);
            return JSON.stringify(reponse);
          },
        },
      },
    },
  };
  const installer = new Function('window', 'return (' + SCRIPT + ')')(fenetre) as (token: string) => void;
  installer('jeton');
  return { invoke: (fenetre.__CALVORIN__ as PontBureau).invoke, postes };
}

describe('pont du bureau', () => {
  it('envoie un long texte à côté de l’en-tête, tel quel, et le reste dans l’en-tête', async () => {
    const valeur = '[{"n":"Facture \\"1\\" \u2028 😀 \u0000"}]'.padEnd(LONG + 10, ' ');
    const { invoke, postes } = pont();
    await invoke('stockage_ecrire', { cle: 'calvorin.local_invoices', valeur });
    expect(postes).toHaveLength(1);
    const [entete, texte] = postes[0] as [string, string];
    expect(texte).toBe(valeur);
    expect(JSON.parse(entete)).toEqual({
      cmd: 'stockage_ecrire',
      token: 'jeton',
      args: { cle: 'calvorin.local_invoices' },
      raw: 'valeur',
    });
  });

  it('garde le texte unique pour le reste', async () => {
    const court = 'x'.repeat(LONG - 1);
    const seul = '\ud800'.padEnd(LONG + 1, 'y'); // no UTF-8 form: refused the usual way
    const cas: { args: unknown; attendu: unknown }[] = [
      { args: { cle: 'k', valeur: court }, attendu: { cle: 'k', valeur: court } },
      { args: { cle: 'k', valeur: seul }, attendu: { cle: 'k', valeur: seul } },
      { args: [court + 'zz'], attendu: [court + 'zz'] },
      { args: undefined, attendu: {} },
      { args: { toJSON: () => ({ v: 1 }), valeur: court + 'zz' }, attendu: { v: 1 } },
    ];
    for (const { args, attendu } of cas) {
      const { invoke, postes } = pont();
      await invoke('c', args as Record<string, unknown>);
      expect(typeof postes[0]).toBe('string');
      expect(JSON.parse(postes[0] as string)).toEqual({ cmd: 'c', token: 'jeton', args: attendu });
    }
  });

  it('joint le plus long de plusieurs longs textes', async () => {
    const { invoke, postes } = pont();
    const a = 'a'.repeat(LONG);
    const b = 'b'.repeat(LONG + 1);
    await invoke('c', { a, b, n: 3 });
    const [entete, texte] = postes[0] as [string, string];
    expect(texte).toBe(b);
    expect(JSON.parse(entete)).toEqual({ cmd: 'c', token: 'jeton', args: { a, n: 3 }, raw: 'b' });
  });

  it('rend la valeur de la réponse ou rejette avec son texte', async () => {
    const valeur = 'v'.repeat(LONG);
    await expect(pont({ ok: true, value: [1] }).invoke('c', { valeur })).resolves.toEqual([1]);
    await expect(pont({ ok: false, error: 'Disque plein.' }).invoke('c', { valeur })).rejects.toBe('Disque plein.');
  });
});
