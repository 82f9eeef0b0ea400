// VAT summary, annual statement and the year-end files of one year holding
// the whole large set (2,000 invoices, 500 clients, 5,000 revenue records,
// 1,000 expenses), its profile under the real VAT regime:
//   npm run bench:bilan      (CALVORIN_BENCH_RUNS to change the number of runs)
// Run through vite-node, which reads the interface's TypeScript as it stands.
import { jeuDeDonnees } from './fixtures.mjs';
import { vatPeriod, vatSummary } from '../src/fiscal/tva.ts';
import { annualStatement } from '../src/fiscal/bilan.ts';
import { buildFEC, buildLivreRecettes, buildRegistreAchats } from '../src/comptabilite/index.ts';
import { csvBilan } from '../src/bilan/csvBilan.ts';
import { mediane } from './statistiques.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 31);
const ANNEE = 2026;
const jeu = jeuDeDonnees({ reelTva: true, depensesEcran: true });
const profil = JSON.parse(jeu['calvorin.profiles']).all[0];
// Every record moved into the year, the lines given real rates and categories.
const dansLAnnee = (t) => (typeof t === 'string' && /^\d{4}/.test(t) ? ANNEE + t.slice(4) : t);
const factures = JSON.parse(jeu['calvorin.local_invoices']).map((f, i) => ({
  ...f,
  issued_at: dansLAnnee(f.issued_at),
  paid_at: dansLAnnee(f.paid_at),
  tva_snapshot: undefined,
  items: f.items.map((l, j) => ({ ...l, tva_rate: [20, 10, 5.5][(i + j) % 3], category: ['prestation', 'marchandise', 'main-oeuvre'][(i + j) % 3] })),
}));
const revenus = JSON.parse(jeu['calvorin.local_revenue']).map((r) => ({ ...r, month: dansLAnnee(r.month) }));
const depenses = JSON.parse(jeu['calvorin.expenses']).map((d) => ({ ...d, date: dansLAnnee(d.date) }));
const annee = vatPeriod('year', ANNEE, 0);

const ms = (n) => n.toFixed(3) + ' ms';

function mesurer(nom, calcul, cible) {
  const temps = [];
  let froid = 0;
  let taille = 0;
  for (let i = 0; i < PASSES + 3; i++) {
    const debut = performance.now();
    const r = calcul();
    const duree = performance.now() - debut;
    taille = typeof r === 'string' ? r.length : taille;
    if (i === 0) froid = duree;
    if (i >= 3) temps.push(duree); // the first passes warm the JIT
  }
  const m = mediane(temps);
  console.log(`${nom} : médiane ${ms(m)} (min ${ms(Math.min(...temps))}, max ${ms(Math.max(...temps))}), premier passage ${ms(froid)}${taille ? ` [${taille} caractères]` : ''} — objectif ${cible} ms ${m < cible ? 'tenu' : 'MANQUÉ'}`);
}

mesurer('vatSummary de l\'année', () => vatSummary(factures, depenses, profil.id, annee.start, annee.end, 20, { profile: profil, revenue: revenus }), 50);
mesurer('annualStatement de l\'année', () => annualStatement(profil, factures, depenses, revenus, [], [], ANNEE), 50);
mesurer('FEC', () => buildFEC(factures, depenses, profil, ANNEE), 1000);
mesurer('Registre des achats', () => buildRegistreAchats(depenses, profil.id, ANNEE), 1000);
mesurer('Livre des recettes', () => buildLivreRecettes(factures, profil.id, ANNEE, revenus, []), 1000);
const st = annualStatement(profil, factures, depenses, revenus, [], [], ANNEE);
mesurer('CSV consolidé', () => csvBilan(st, profil, ANNEE, false, st.facturesPayees, st.depenses), 1000);
