// Totals of every invoice of the large data set, with both formulas:
//   npm run bench:montants      (CALVORIN_BENCH_RUNS to change the number of runs)
// Run through vite-node, which reads the interface's TypeScript as it stands.
import { jeuDeDonnees } from './fixtures.mjs';
import { montantsFacture, regimeTvaDocument, totauxDocument } from '../src/domaine/ventes/montants.ts';
import { mediane } from './statistiques.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 51);
const donnees = jeuDeDonnees();
const factures = JSON.parse(donnees['calvorin.local_invoices']);
const [profilFixture] = JSON.parse(donnees['calvorin.profiles']).all;
// The same invoices for a profile that charges VAT, lines at 20 %, 10 % and the default rate.
const profilTva = { ...profilFixture, forme_juridique: 'ei', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie' };
const facturesTva = factures.map((f, i) => ({
  ...f,
  items: f.items.map((l, j) => ({ ...l, tva_rate: (i + j) % 3 === 0 ? undefined : (i + j) % 3 === 1 ? 20 : 10 })),
}));

const ms = (n) => n.toFixed(2) + ' ms';

function mesurer(nom, liste, profil, calcul) {
  let controle = 0;
  const temps = [];
  let froid = 0;
  for (let i = 0; i < PASSES + 3; i++) {
    const debut = performance.now();
    for (const f of liste) controle += calcul(f, profil);
    const duree = performance.now() - debut;
    if (i === 0) froid = duree;
    if (i >= 3) temps.push(duree); // the first passes warm the JIT
  }
  console.log(`${nom} : médiane ${ms(mediane(temps))} (min ${ms(Math.min(...temps))}, max ${ms(Math.max(...temps))}), premier passage ${ms(froid)} [contrôle ${controle.toFixed(2)}]`);
  return mediane(temps);
}

const parMontants = (f, p) => montantsFacture(f, p).netAPayer;
const parTotaux = (f, p) => totauxDocument(f.items, regimeTvaDocument(p, f)).ttc;
const lesDeux = (f, p) => parMontants(f, p) + parTotaux(f, p);

console.log(`${factures.length.toLocaleString('fr-FR')} factures, ${PASSES} passes (cible : moins de 20 ms pour les deux formules)`);
const resultats = [
  mesurer('montantsFacture, franchise', factures, profilFixture, parMontants),
  mesurer('totauxDocument, franchise', factures, profilFixture, parTotaux),
  mesurer('les deux, franchise', factures, profilFixture, lesDeux),
  mesurer('montantsFacture, TVA collectée', facturesTva, profilTva, parMontants),
  mesurer('totauxDocument, TVA collectée', facturesTva, profilTva, parTotaux),
  mesurer('les deux, TVA collectée', facturesTva, profilTva, lesDeux),
];
console.log(Math.max(...resultats) < 20 ? 'Cible tenue.' : 'Cible manquée.');
