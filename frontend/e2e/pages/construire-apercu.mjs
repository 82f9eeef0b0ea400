// Builds the preview test page as one self-contained script (OUT/apercu.js),
// for the desktop test to execute inside the real program; with a second
// argument, another page of this folder (`impression` gives OUT/impression.js).
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const ICI = dirname(fileURLToPath(import.meta.url));
const sortie = process.argv[2];
const page = process.argv[3] ?? 'apercu';
if (!sortie) {
  console.error('usage : node construire-apercu.mjs DOSSIER');
  process.exit(2);
}
await build({
  configFile: resolve(ICI, '..', '..', 'vite.config.ts'),
  root: resolve(ICI, '..', '..'),
  logLevel: 'warn',
  build: {
    outDir: resolve(sortie),
    emptyOutDir: true,
    cssCodeSplit: false,
    rollupOptions: {
      input: resolve(ICI, page === 'apercu' ? 'apercu.tsx' : `${page}.ts`),
      output: { format: 'iife', inlineDynamicImports: true, entryFileNames: `${page}.js` },
    },
  },
});
