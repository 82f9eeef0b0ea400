// Minimal static server for the built interface, on a free loopback port.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

export function servir(racine) {
  const serveur = createServer(async (req, res) => {
    const chemin = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const relatif = normalize(chemin === '/' ? '/index.html' : chemin).replace(/^([/\\])+/, '');
    const fichier = join(racine, relatif);
    if (!fichier.startsWith(racine + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const contenu = await readFile(fichier);
      res.writeHead(200, { 'content-type': TYPES[extname(fichier)] ?? 'application/octet-stream' });
      res.end(contenu);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve, reject) => {
    serveur.once('error', reject);
    serveur.listen(0, '127.0.0.1', () => {
      const { port } = serveur.address();
      resolve({
        base: `http://127.0.0.1:${port}/`,
        fermer: () => new Promise((fin) => serveur.close(() => fin())),
      });
    });
  });
}
