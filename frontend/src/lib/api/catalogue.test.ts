// The wrappers against the core's own catalogue, as its test tool prints it:
// every wrapper names a command of the core and sends exactly that command's
// argument keys.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as api from './commands';
import * as journal from '../../core/journal/journal';
import * as bureau from '../../core/storage/bureau';

const MODULES: Record<string, Record<string, unknown>> = { commands: api, journal, stockage: bureau };

interface Commande {
  name: string;
  mode: string;
  args: { key: string; kind: string }[];
}

const outil = process.env.CALVORIN_INVOKE ?? resolve(__dirname, '../../../../build/tests/commands/calvorin-invoke');
// In CI the core is always built first: a missing tool is a failure there.
const disponible = existsSync(outil) || process.env.CI === 'true';

function catalogue(): Map<string, string[]> {
  const liste = JSON.parse(execFileSync(outil, ['--catalogue'], { encoding: 'utf8' })) as Commande[];
  return new Map(liste.map((c) => [c.name, c.args.map((a) => a.key).sort()]));
}

// Every exported function called with placeholder values; the calls reaching
// the bridge are kept.
async function appelsDesWrappers(): Promise<Map<string, { wrapper: string; keys: string[] }[]>> {
  const vus = new Map<string, { wrapper: string; keys: string[] }[]>();
  let courant = '';
  vi.stubGlobal('window', {
    __CALVORIN__: {
      invoke: async (cmd: string, args: unknown) => {
        const keys = args && typeof args === 'object' ? Object.keys(args as object).sort() : [];
        vus.set(cmd, [...(vus.get(cmd) ?? []), { wrapper: courant, keys }]);
        return null;
      },
      listen: () => () => {},
    },
  });
  for (const [nom, valeur] of Object.entries(MODULES).flatMap(([m, e]) =>
    Object.entries(e).map(([n, v]) => [`${m}.${n}`, v] as const),
  )) {
    if (typeof valeur !== 'function') continue;
    courant = nom;
    try {
      await (valeur as (...a: unknown[]) => unknown)('x', 'x', 'x', 'x', 'x', 'x', 'x');
    } catch {
      // a wrapper that reads its reply may fail on the placeholder one
    }
  }
  return vus;
}

afterEach(() => vi.unstubAllGlobals());

describe.skipIf(!disponible)('Catalogue du cœur et wrappers', () => {
  it('chaque wrapper appelle une commande du cœur avec exactement ses clés', async () => {
    const cles = catalogue();
    const appels = await appelsDesWrappers();
    const inconnues = [...appels.keys()].filter((c) => !cles.has(c));
    expect(inconnues).toEqual([]);
    expect(appels.size).toBeGreaterThan(40);  // the placeholder calls did reach the bridge
    const ecarts: string[] = [];
    for (const [cmd, liste] of appels)
      for (const { wrapper, keys } of liste)
        if (JSON.stringify(keys) !== JSON.stringify(cles.get(cmd)))
          ecarts.push(`${wrapper} → ${cmd} : ${keys.join(',')} au lieu de ${cles.get(cmd)?.join(',')}`);
    expect(ecarts).toEqual([]);
  });
});
