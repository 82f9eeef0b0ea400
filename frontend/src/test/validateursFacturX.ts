// The official Factur-X / EN 16931 validators run over a folder of XML files:
// the XSD through xmllint, and the three Schematron sets through Saxon-HE in
// one JVM over the whole folder (each set compiled once).
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

const executer = promisify(execFile);

/** The shared reference folder beside the repository (or beside the main checkout of a worktree). */
export function dossierReference(): string {
  const git = (args: string[]): string => execFileSync('git', args, { cwd: __dirname, encoding: 'utf8' }).trim();
  const candidats = [
    join(git(['rev-parse', '--show-toplevel']), '..', 'shared', 'reference'),
    join(dirname(resolve(__dirname, git(['rev-parse', '--git-common-dir']))), '..', 'shared', 'reference'),
  ];
  const trouve = candidats.find((c) => existsSync(join(c, 'facturx')));
  if (!trouve) throw new Error(`Validateurs officiels introuvables (cherchés dans ${candidats.join(', ')}).`);
  return trouve;
}

export const JEUX_SCHEMATRON = {
  facturx: 'facturx/facturx-en16931/Factur-X_1.09_EN16931.xsl',
  en16931: 'en16931-cii/EN16931-CII-validation.xslt',
  brfr: 'facturx/cii-schematron-fr-ctc/BR-FR-Flux2-Schematron-CII.xslt',
} as const;

export type Jeu = keyof typeof JEUX_SCHEMATRON;

export interface Assertion {
  jeu: Jeu;
  id: string;
  flag: string | undefined;
  texte: string;
}

export interface Rapport {
  /** xmllint's messages about this file, empty when it is valid. */
  schema: string[];
  assertions: Assertion[];
}

const SAXON = '/usr/share/java/Saxon-HE.jar';

function lireSvrl(jeu: Jeu, svrl: string): Assertion[] {
  const sortie: Assertion[] = [];
  for (const m of svrl.matchAll(/<svrl:failed-assert\b([^>]*)>([\s\S]*?)<\/svrl:failed-assert>/g)) {
    const attr = (nom: string) => new RegExp(`\\b${nom}="([^"]*)"`).exec(m[1])?.[1];
    const texte = /<svrl:text>([\s\S]*?)<\/svrl:text>/.exec(m[2])?.[1].replace(/\s+/g, ' ').trim() ?? '';
    sortie.push({ jeu, id: attr('id') ?? '', flag: attr('flag'), texte });
  }
  return sortie;
}

/** A failed assertion is fatal when its flag says so or when it has none. */
export const estFatale = (a: Assertion): boolean => a.flag === undefined || a.flag === 'fatal';

export async function validerDossier(dossier: string, sortie: string): Promise<Map<string, Rapport>> {
  const reference = dossierReference();
  const fichiers = readdirSync(dossier).filter((f) => f.endsWith('.xml')).sort();
  const rapports = new Map<string, Rapport>(fichiers.map((f) => [f, { schema: [], assertions: [] }]));

  const xsd = join(reference, 'facturx/facturx-en16931/Factur-X_EN16931.xsd');
  const schema = executer('xmllint', ['--noout', '--schema', xsd, ...fichiers.map((f) => join(dossier, f))], {
    maxBuffer: 64 << 20,
  }).then(
    (r) => r.stderr,
    (e: { stderr?: string }) => e.stderr ?? String(e),
  );
  const jeux = Object.keys(JEUX_SCHEMATRON) as Jeu[];
  const feuilles = jeux.map((jeu) => `${jeu}=${pathToFileURL(join(reference, JEUX_SCHEMATRON[jeu])).href}`).join('|');
  // Client compiler and serial collector: a short run, light on a shared machine.
  const schematron = executer(
    'java',
    [
      '-XX:TieredStopAtLevel=1',
      '-XX:+UseSerialGC',
      '-cp',
      SAXON,
      'net.sf.saxon.Transform',
      '-it',
      `-xsl:${join(__dirname, 'schematronsFacturX.xsl')}`,
      `entree=${pathToFileURL(dossier).href}`,
      `sortie=${pathToFileURL(sortie).href}`,
      `feuilles=${feuilles}`,
    ],
    { maxBuffer: 64 << 20 },
  ).then(() => {
    for (const jeu of jeux)
      for (const f of fichiers) rapports.get(f)!.assertions.push(...lireSvrl(jeu, readFileSync(join(sortie, jeu, f), 'utf8')));
  });

  const messages = await schema;
  for (const ligne of messages.split('\n')) {
    const f = fichiers.find((x) => ligne.startsWith(join(dossier, x)));
    if (f && !ligne.endsWith(' validates')) rapports.get(f)!.schema.push(ligne);
  }
  await schematron;
  return rapports;
}
