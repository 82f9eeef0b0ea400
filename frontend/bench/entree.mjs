// What the main page loads before its first paint: the entry script with the
// chunks it imports statically and the stylesheet, raw and compressed, beside
// the whole of the built scripts.
//   npm run bench:entree            (CALVORIN_DIST=dossier to read a build already made)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const RACINE = resolve(dirname(fileURLToPath(import.meta.url)), '..');
let sortie = process.env.CALVORIN_DIST;
let temporaire;
if (!sortie) {
  temporaire = sortie = mkdtempSync(join(tmpdir(), 'calvorin-entree-'));
  execFileSync(join(RACINE, 'node_modules', '.bin', 'vite'), ['build', '--outDir', sortie, '--logLevel', 'error'], { cwd: RACINE, stdio: 'inherit' });
}

try {
  const page = readFileSync(join(sortie, 'index.html'), 'utf8');
  const liens = [...page.matchAll(/<(?:script[^>]*type="module"[^>]*src|link[^>]*rel="(?:modulepreload|stylesheet)"[^>]*href)="\.?\/?([^"]+)"/g)].map((m) => m[1]);
  const tailles = (fichier) => {
    const octets = readFileSync(join(sortie, fichier));
    return {
      brut: octets.length,
      gzip: gzipSync(octets, { level: 9 }).length,
      brotli: brotliCompressSync(octets, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
    };
  };
  const ko = (n) => (n / 1024).toFixed(1).padStart(7) + ' Ko';
  const ligne = (nom, t) => console.log(`${nom.padEnd(44)} ${ko(t.brut)} brut ${ko(t.gzip)} gzip ${ko(t.brotli)} brotli`);
  const somme = (ts) => ts.reduce((a, t) => ({ brut: a.brut + t.brut, gzip: a.gzip + t.gzip, brotli: a.brotli + t.brotli }), { brut: 0, gzip: 0, brotli: 0 });

  console.log('Avant le premier affichage (index.html) :');
  const avant = liens.map((f) => {
    const t = tailles(f);
    ligne('  ' + f, t);
    return t;
  });
  ligne('  total', somme(avant));
  const scripts = readdirSync(join(sortie, 'assets')).filter((f) => f.endsWith('.js'));
  ligne(`Tous les scripts construits (${scripts.length} fichiers)`, somme(scripts.map((f) => tailles(join('assets', f)))));
} finally {
  if (temporaire) rmSync(temporaire, { recursive: true, force: true });
}
