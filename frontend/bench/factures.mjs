// Invoice list in headless Chromium over the large data set (2,000 invoices):
// first render of "/factures", one keystroke in its search, and one payment
// recorded, from the click to the list redrawn.
//   npm run bench:factures      (CALVORIN_BENCH_RUNS to change the number of runs)
import { jeuDeDonnees } from './fixtures.mjs';
import { ouvrirBanc, pageAvecDonnees, resume } from './banc.mjs';
import { allerA, confirmerPaiement, frappesRecherche, premiereImageListe } from './scenarios.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 15);

const { serveur, contexte, fermer } = await ouvrirBanc();

try {
  const page = await pageAvecDonnees(contexte, serveur, jeuDeDonnees());

  // From the route change to the first frame holding the list's rows.
  const liste = [];
  for (let i = 0; i < PASSES + 1; i++) {
    await page.evaluate(allerA, { route: '#/', selecteur: '[data-ecran="tableau-de-bord"]' });
    const t = await page.evaluate(premiereImageListe, { route: '#/factures', ligne: 'tr[data-facture]' });
    if (i > 0) liste.push(t);
  }

  // One character typed in the search, to the next frame.
  const frappes = await page.evaluate(frappesRecherche, PASSES * 2);

  // One payment: the confirm click, the stores written, the list redrawn without that row's button.
  const paiements = [];
  for (let i = 0; i < PASSES; i++) {
    const bouton = page.locator('tr[data-facture] button[title="Payée"]').first();
    const numero = await bouton.evaluate((b) => b.closest('tr').dataset.facture);
    await bouton.click();
    await page.getByRole('button', { name: 'Confirmer le paiement' }).waitFor();
    paiements.push(await page.evaluate(confirmerPaiement, numero));
  }

  console.log(`Liste des factures (2 000 factures), changement de route → première image avec les lignes, médiane de ${PASSES} : ${resume(liste)}`);
  console.log(`Une frappe dans la recherche → image suivante, médiane de ${PASSES * 2} : ${resume(frappes)}`);
  console.log(`Un paiement enregistré, clic → liste redessinée, médiane de ${PASSES} : ${resume(paiements)}`);
  await page.close();
} finally {
  await fermer();
}
