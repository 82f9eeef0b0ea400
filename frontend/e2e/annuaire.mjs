// Loopback stand-in for the public company directory: the answer depends on the number asked.
import { createServer } from 'node:http';

export const REPONSES = {
  '73282932000074': {
    status: 200,
    corps: {
      results: [
        {
          nom_raison_sociale: 'ATELIER DURAND',
          nom_complet: 'Atelier Durand (DURAND)',
          activite_principale: '62.01Z',
          siren: '732829320',
          siege: { siret: '73282932000074', adresse: '12 RUE DES LILAS', code_postal: '44000', libelle_commune: 'NANTES' },
        },
      ],
    },
  },
  '552100554': { status: 200, corps: { results: [{ nom_complet: 'SANS SIEGE', siren: '552100554', siege: { adresse: '3 PLACE X', libelle_commune: 'LYON' } }] } },
  '111111111': { status: 200, corps: { results: [] } },
  '429429429': { status: 429, corps: {} },
  '503503503': { status: 503, corps: {} },
  '404404404': { status: 404, corps: {} },
};

export function annuaireFactice() {
  const requetes = [];
  const serveur = createServer((req, res) => {
    const adresse = new URL(req.url ?? '/', 'http://x');
    requetes.push({ chemin: adresse.pathname, q: adresse.searchParams.get('q'), page: adresse.searchParams.get('page'),
      per_page: adresse.searchParams.get('per_page'), accept: req.headers.accept });
    const r = REPONSES[adresse.searchParams.get('q') ?? ''] ?? { status: 200, corps: { results: [] } };
    res.writeHead(r.status, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    res.end(JSON.stringify(r.corps));
  });
  return new Promise((resolve) => {
    serveur.listen(0, '127.0.0.1', () => {
      const { port } = serveur.address();
      resolve({ base: `http://127.0.0.1:${port}`, requetes, fermer: () => new Promise((fin) => serveur.close(() => fin())) });
    });
  });
}
