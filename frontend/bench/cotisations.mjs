// Micro contributions of a profile over 24 months from 5,000 revenue records,
// month by month and merged, and the same period taken as a whole:
//   npm run bench:cotisations      (CALVORIN_BENCH_RUNS to change the number of runs)
// Run through vite-node, which reads the interface's TypeScript as it stands.
import { microContributions, microContributionsOverPeriod, revenueByTaxActivity } from '../src/fiscal/micro.ts';
import { mediane } from './statistiques.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 51);
const profil = { id: 'p1', categorie_fiscale: 'bic_services', registre_type: 'rm', acre: true, date_debut_activite: '2025-05-12', ir_release: true };
const activites = [
  { id: 'a-serv', profile_id: 'p1', name: 'Services', kind: 'service', color: '', archived: false },
  { id: 'a-shop', profile_id: 'p1', name: 'Boutique', kind: 'ecommerce', color: '', archived: false, tax_activity_override: 'bic-ventes' },
  { id: 'a-conseil', profile_id: 'p1', name: 'Conseil', kind: 'other', color: '', archived: false, tax_activity_override: 'bnc-liberal' },
];
const recettes = Array.from({ length: 5000 }, (_, i) => {
  const m = i % 24;
  return {
    id: 'r-' + i,
    profile_id: i % 10 === 9 ? 'p2' : 'p1',
    activity_id: activites[i % 3].id,
    amount: 50 + ((i * 37) % 900) - (i % 97 === 0 ? 400 : 0),
    month: `${2025 + Math.floor(m / 12)}-${String((m % 12) + 1).padStart(2, '0')}`,
    created_at: '2025-01-01T00:00:00Z',
  };
});
const periode = { start: '2025-01-01', end: '2026-12-31' };

const ms = (n) => n.toFixed(3) + ' ms';

function mesurer(nom, calcul) {
  let controle = 0;
  const temps = [];
  let froid = 0;
  for (let i = 0; i < PASSES + 3; i++) {
    const debut = performance.now();
    controle += calcul().total;
    const duree = performance.now() - debut;
    if (i === 0) froid = duree;
    if (i >= 3) temps.push(duree); // the first passes warm the JIT
  }
  console.log(`${nom} : médiane ${ms(mediane(temps))} (min ${ms(Math.min(...temps))}, max ${ms(Math.max(...temps))}), premier passage ${ms(froid)} [contrôle ${controle.toFixed(2)}]`);
  return mediane(temps);
}

const mois = mesurer('24 mois, mois par mois et fusionnés', () => microContributionsOverPeriod(profil, recettes, activites, periode));
mesurer('24 mois pris en bloc', () => microContributions(profil, revenueByTaxActivity(profil, recettes, activites, periode), periode));
const CIBLE = 10;
console.log(mois < CIBLE ? `objectif ${CIBLE} ms tenu` : `objectif ${CIBLE} ms MANQUÉ`);
