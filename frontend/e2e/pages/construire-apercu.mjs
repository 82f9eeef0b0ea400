// Builds the preview test page as one self-contained script (OUT/apercu.js),
// for the desktop test to execute inside the real program.
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const ICI = dirname(fileURLToPath(import.meta.url));
const sortie = process.argv[2];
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
      input: resolve(ICI, 'apercu.tsx'),
      output: { format: 'iife', inlineDynamicImports: true, entryFileNames: 'apercu.js' },
    },
  },
});
