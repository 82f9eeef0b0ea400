import { describe, expect, it } from 'vitest';
import { dateFigeeEtGlobauxRendus } from '../../test/support';
import { demarrerOutils } from '../../test/outils';
import { ASSISTANT_TOOLS } from './catalogue';

dateFigeeEtGlobauxRendus();

// Every required text member of every tool, sent as a number, an object or a
// boolean, the other members absent.
const CAS = ASSISTANT_TOOLS.flatMap((t) =>
  (t.input_schema.required ?? [])
    .filter((k) => t.input_schema.properties[k]?.type === 'string')
    .flatMap((k) => [12345, { nom: 'x' }, true].map((v) => [t.name, k, v] as const)),
);

describe('required text members of the wrong kind', () => {
  it('covers the tools', () => {
    expect(new Set(CAS.map((c) => c[0])).size).toBeGreaterThan(20);
  });

  it.each(CAS)('%s: %s = %j counts as missing, writes nothing and never says "undefined"', async (nom, cle, valeur) => {
    const { appel, stockage } = await demarrerOutils();
    const avant = new Map(stockage.donnees);
    const r = await appel(nom, { [cle]: valeur });
    expect(new Map(stockage.donnees)).toEqual(avant);
    expect(typeof r.error).toBe('string');
    expect(JSON.stringify(r)).not.toContain('undefined');
    // The tool's own sentence for the member left out.
    expect(r).toEqual(await appel(nom, {}));
  });
});
