// The assistant's read-only tools over the large data set (2,000 invoices,
// 500 clients, 5,000 revenue entries), executor alone, no model:
//   npm run bench:outils-ia   (CALVORIN_BENCH_RUNS to change the number of runs)
// Run through vite-node, which reads the interface's TypeScript as it stands.
import { jeuDeDonnees } from './fixtures.mjs';
import { mediane } from './statistiques.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 31);
const donnees = new Map(Object.entries(jeuDeDonnees({ devis: 300 })));
globalThis.localStorage = {
  get length() { return donnees.size; },
  key: (i) => [...donnees.keys()][i] ?? null,
  getItem: (k) => donnees.get(k) ?? null,
  setItem: (k, v) => void donnees.set(k, String(v)),
  removeItem: (k) => void donnees.delete(k),
};

const { executeTool } = await import('../src/ai/outils/index.ts');

const ms = (n) => n.toFixed(2) + ' ms';

async function mesurer(nom, entree, cible) {
  const temps = [];
  let taille = 0;
  for (let i = 0; i < PASSES + 3; i++) {
    const debut = performance.now();
    taille = (await executeTool(nom, entree)).length;
    if (i >= 3) temps.push(performance.now() - debut); // the first passes load the stores and warm the JIT
  }
  const m = mediane(temps);
  console.log(`${nom} ${JSON.stringify(entree)} : médiane ${ms(m)} (max ${ms(Math.max(...temps))}), ${taille.toLocaleString('fr-FR')} caractères — cible ${cible} ms ${m < cible ? 'tenue' : 'manquée'}`);
  return m < cible;
}

const tenues = [
  await mesurer('list_clients', {}, 50),
  await mesurer('list_invoices', {}, 250),
  await mesurer('list_invoices', { status: 'unpaid' }, 250),
  await mesurer('list_quotes', {}, 250),
  await mesurer('summarize_revenue', {}, 50),
];
console.log(tenues.every(Boolean) ? 'Cibles tenues.' : 'Cible manquée.');
