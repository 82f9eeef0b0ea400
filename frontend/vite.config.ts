import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';
import { readFileSync } from 'node:fs';

// Date helpers are tested against a zone with daylight saving; test workers
// inherit this before they start.
process.env.TZ = 'Europe/Paris';

const racine = __dirname;
const version = (JSON.parse(readFileSync(resolve(racine, 'package.json'), 'utf8')) as { version: string }).version;

export default defineConfig({
  plugins: [react()],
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
    include: ['src/**/*.test.ts'],
    environment: 'node',
    env: { TZ: 'Europe/Paris' },
  },
});
