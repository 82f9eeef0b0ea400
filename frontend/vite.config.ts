import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';
import { readFileSync } from 'node:fs';
import { gardeDemarrage } from './outils/gardeDemarrage';

// Date helpers are tested against a zone with daylight saving; test workers
// inherit this before they start.
process.env.TZ = 'Europe/Paris';

const racine = __dirname;
const version = (JSON.parse(readFileSync(resolve(racine, 'package.json'), 'utf8')) as { version: string }).version;

// Printed documents carry their fonts inside the page (the PDF engine and the
// browser copy reach no asset of the program): the Latin files only, since
// the PDF keeps each font whole.
const LATIN =
  'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD';
const POLICES_DOCUMENT: { famille: string; poids: string; fichier: string; format: string }[] = [
  // Static faces: a PDF engine turns a variable font into glyph drawings.
  ...[400, 500, 600].map((p) => ({
    famille: 'Inter', poids: String(p), fichier: `@fontsource/inter/files/inter-latin-${p}-normal.woff2`, format: 'woff2',
  })),
  ...[500, 600, 700].map((p) => ({
    famille: 'Inter Tight', poids: String(p), fichier: `@fontsource/inter-tight/files/inter-tight-latin-${p}-normal.woff2`, format: 'woff2',
  })),
  ...[400, 500].map((p) => ({
    famille: 'JetBrains Mono', poids: String(p), fichier: `@fontsource/jetbrains-mono/files/jetbrains-mono-latin-${p}-normal.woff2`, format: 'woff2',
  })),
];

function policesDocument(): Plugin {
  const ID = 'virtual:polices-document';
  return {
    name: 'polices-document',
    resolveId: (id) => (id === ID ? '\0' + ID : null),
    load(id) {
      if (id !== '\0' + ID) return null;
      const css = POLICES_DOCUMENT.map((p) => {
        const chemin = resolve(racine, 'node_modules', p.fichier);
        this.addWatchFile(chemin);
        const donnees = readFileSync(chemin).toString('base64');
        return (
          `@font-face{font-family:'${p.famille}';font-style:normal;font-display:swap;font-weight:${p.poids};` +
          `src:url(data:font/woff2;base64,${donnees}) format('${p.format}');unicode-range:${LATIN}}`
        );
      }).join('');
      return `export default ${JSON.stringify(css)};`;
    },
  };
}

// The files of the faces the first screen draws with (core/design/fonts.ts)
// are fetched as the page's head is read, beside its script.
const POLICES_PREMIER_ECRAN = [
  /^inter-latin-(ext-)?wght-normal-/,
  /^inter-tight-latin-(400|500|600|700)-normal-.*\.woff2$/,
  /^jetbrains-mono-latin-(400|500)-normal-.*\.woff2$/,
];

function prechargerPolices(): Plugin {
  return {
    name: 'precharger-polices',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        if (!ctx.bundle || !ctx.filename.endsWith('index.html')) return html;
        const liens = Object.keys(ctx.bundle)
          .filter((f) => POLICES_PREMIER_ECRAN.some((r) => r.test(f.replace(/^.*\//, ''))))
          .sort()
          .map((f) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="./${f}">`);
        return html.replace('</title>', '</title>\n    ' + liens.join('\n    '));
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), policesDocument(), gardeDemarrage(), prechargerPolices()],
  define: { __APP_VERSION__: JSON.stringify(version) },
  // Relative asset paths: the shell serves dist from its own embedded origin.
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    rollupOptions: {
      input: {
        index: resolve(racine, 'index.html'),
        splash: resolve(racine, 'splash.html'),
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'outils/**/*.test.ts'],
    setupFiles: ['src/test/regles.ts'],
    environment: 'node',
    env: { TZ: 'Europe/Paris' },
    // Tests that load the stores afresh take seconds on a machine shared by
    // several builds; the margin is for that load, not a speed target.
    testTimeout: 30_000,
  },
});
