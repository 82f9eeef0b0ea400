// E-reporting of one period over the large set (2,000 invoices, 500 clients,
// 5,000 revenue records, 1,000 expenses), the profile under the real VAT
// regime: `syntheseEreporting` and the three differences with the platform.
// The worst case: every invoice moved into the measured month, a third of the
// clients private persons and a tenth companies abroad, and the platform
// holding half of what is due, some of it with other amounts.
//   npm run bench:ereporting      (CALVORIN_BENCH_RUNS to change the number of runs)
// Run through vite-node, which reads the interface's TypeScript as it stands.
import { jeuDeDonnees } from './fixtures.mjs';
import { periodeEreporting } from '../src/plateforme/ereporting.ts';
import { differenceInternational, differencePaiements, differenceTransactions, syntheseEreporting } from '../src/plateforme/synthese.ts';
import { mediane } from './statistiques.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 31);
const MOIS = '2026-03';
const jeu = jeuDeDonnees({ reelTva: true });
const profil = { ...JSON.parse(jeu['calvorin.profiles']).all[0], siren: '732829320', tva_intracom: 'FR44732829320' };
const clients = JSON.parse(jeu['calvorin.local_clients']).map((c, i) =>
  i % 10 === 0 ? { ...c, name: `Nordwind ${i} GmbH`, country: 'Allemagne', siret: '' } : i % 3 === 0 ? { ...c, name: `Camille Durand ${i}`, siret: '' } : c,
);
const nomClient = new Map(JSON.parse(jeu['calvorin.local_clients']).map((c, i) => [c.name, clients[i].name]));
const jourDuMois = (i) => `${MOIS}-${String(1 + (i % 28)).padStart(2, '0')}`;
const factures = JSON.parse(jeu['calvorin.local_invoices']).map((f, i) => ({
  ...f,
  client: nomClient.get(f.client) ?? f.client,
  issued_at: jourDuMois(i),
  paid_at: f.paid_at ? jourDuMois(i + 3 > 27 ? i : i + 3) : f.paid_at,
  tva_snapshot: undefined,
  items: f.items.map((l, j) => ({ ...l, tva_rate: [20, 10, 5.5][(i + j) % 3], category: ['prestation', 'marchandise', 'main-oeuvre'][(i + j) % 3] })),
}));
const periode = periodeEreporting(profil, `${MOIS}-15`);
const aujourdhui = `${MOIS}-31`;

// What the platform holds: every other line of each collection, one in five with other amounts.
const s0 = syntheseEreporting(profil, factures, clients, periode, aujourdhui);
const plus1 = (t) => (Number(t) + 1).toFixed(2);
function autreMontant(payload) {
  const p = JSON.parse(JSON.stringify(payload));
  if (p.tax_subtotals?.[0]?.taxable_amount) p.tax_subtotals[0].taxable_amount = plus1(p.tax_subtotals[0].taxable_amount);
  if (p.subtotals?.[0]?.amount) p.subtotals[0].amount = plus1(p.subtotals[0].amount);
  if (p.total?.tax_exclusive_amount) p.total.tax_exclusive_amount = plus1(p.total.tax_exclusive_amount);
  return p;
}
const moitie = (lignes) => lignes.filter((_, i) => i % 2 === 0).map((l, i) => (i % 5 === 0 ? autreMontant(l.payload) : l.payload));
const plateforme = {
  transactions: moitie(differenceTransactions(s0.transactions, [], periode)),
  paiements: moitie(differencePaiements(s0.paiements, [], periode)),
  ...(() => {
    const d = differenceInternational(s0.international, s0.paiementsInternationaux, [], []);
    return { factures: moitie(d.factures), paiementsInt: moitie(d.paiements) };
  })(),
};

const ms = (n) => n.toFixed(3) + ' ms';

function mesurer(nom, calcul, cible) {
  const temps = [];
  let froid = 0;
  let r;
  for (let i = 0; i < PASSES + 3; i++) {
    const debut = performance.now();
    r = calcul();
    const duree = performance.now() - debut;
    if (i === 0) froid = duree;
    if (i >= 3) temps.push(duree); // the first passes warm the JIT
  }
  const m = mediane(temps);
  console.log(`${nom} : médiane ${ms(m)} (min ${ms(Math.min(...temps))}, max ${ms(Math.max(...temps))}), premier passage ${ms(froid)} — objectif ${cible} ms ${m < cible ? 'tenu' : 'MANQUÉ'}`);
  return r;
}

console.log(
  `Période ${periode.libelle} : ${s0.transactions.length} cumuls jour × catégorie, ${s0.paiements.length} jours d'encaissement, ` +
    `${s0.international.length} factures et ${s0.paiementsInternationaux.length} encaissements hors de France, ${s0.b2bFrance.length} factures réseau`,
);
const r = mesurer(
  'syntheseEreporting + les trois écarts',
  () => {
    const s = syntheseEreporting(profil, factures, clients, periode, aujourdhui);
    return {
      t: differenceTransactions(s.transactions, plateforme.transactions, periode),
      p: differencePaiements(s.paiements, plateforme.paiements, periode),
      i: differenceInternational(s.international, s.paiementsInternationaux, plateforme.factures, plateforme.paiementsInt),
    };
  },
  50,
);
console.log(`  lignes à envoyer : ${r.t.length} ventes, ${r.p.length} encaissements, ${r.i.factures.length} factures et ${r.i.paiements.length} encaissements hors de France ; ${r.i.divergentes.length} divergences`);
mesurer('syntheseEreporting seule', () => syntheseEreporting(profil, factures, clients, periode, aujourdhui), 50);
