// Every document of the corpus passes the Factur-X XSD and the three official
// Schematron sets with no fatal assertion.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { generateFacturXXml } from './index';
import { corpus } from './corpus.fixtures';
import { estFatale, validerDossier, type Assertion, type Rapport } from '../test/validateursFacturX';

// Rules about the buyer's French electronic address (its SIREN as routing
// address), which do not bind a buyer established abroad.
const ADRESSE_FRANCAISE_ACHETEUR = /^BR-FR-(11|12|21)(_|$)/;

const cas = corpus();
const TEMOIN = 'temoin-invalide';
const dossier = mkdtempSync(join(tmpdir(), 'calvorin-facturx-'));
let rapports: Map<string, Rapport>;

beforeAll(async () => {
  const entree = join(dossier, 'xml');
  mkdirSync(entree);
  for (const c of cas) writeFileSync(join(entree, `${c.nom}.xml`), generateFacturXXml(c.facture, c.profil, c.acheteur, c.options));
  // A known-bad document: the validators must report it, or the run proves nothing.
  const c = cas[0];
  const faux = generateFacturXXml(c.facture, c.profil, c.acheteur, c.options)
    .replace('<ram:TypeCode>380</ram:TypeCode>', '<ram:TypeCode>380</ram:TypeCode>\n<ram:Inconnu>x</ram:Inconnu>')
    .replace(/<ram:GrandTotalAmount>[^<]*</, '<ram:GrandTotalAmount>1.00<');
  writeFileSync(join(entree, `${TEMOIN}.xml`), faux);
  rapports = await validerDossier(entree, join(dossier, 'svrl'));
}, 180_000);

afterAll(() => rmSync(dossier, { recursive: true, force: true }));

describe('corpus Factur-X', () => {
  it('names every document apart, so that no report hides another', () => {
    expect(new Set(cas.map((c) => c.nom)).size).toBe(cas.length);
  });

  it('reports the schema error and the broken total of a known-bad document', () => {
    const r = rapports.get(`${TEMOIN}.xml`)!;
    expect(r.schema.join('\n')).toContain('Inconnu');
    expect(r.assertions.filter(estFatale).map((a) => a.id)).toContain('BR-CO-15');
  });

  it.each(cas.map((c) => [c.nom, c] as const))('%s passes the XSD and the Schematron sets', (nom, c) => {
    const r = rapports.get(`${nom}.xml`)!;
    expect(r.schema).toEqual([]);
    const bloquantes = r.assertions
      .filter(estFatale)
      .filter((a: Assertion) => !(c.etranger && a.jeu === 'brfr' && ADRESSE_FRANCAISE_ACHETEUR.test(a.id)));
    expect(bloquantes.map((a) => `${a.jeu} ${a.id}: ${a.texte}`)).toEqual([]);
  });
});
