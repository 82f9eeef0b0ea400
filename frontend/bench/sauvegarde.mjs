// Backups in the real program over the whole large data set, then over ten
// years of data (20,000 invoices): "Sauvegarder
// maintenant" up to its notice (snapshot built, file written and flushed,
// settings recorded), and a restore from the list up to its notice (safety
// copy written, every key stored by the core), after which the page reloads.
//   npm run bench:sauvegarde   (after ./scripts/build.sh)
//   CALVORIN_BENCH_RUNS (10)
import { fileURLToPath } from 'node:url';
import { DIX_ANS, jeuDeDonnees } from './fixtures.mjs';
import { resume } from './banc.mjs';
import { ouvrirProgramme, planter } from './programme.mjs';

const PASSES = Number(process.env.CALVORIN_BENCH_RUNS ?? 10);
const PASSES_RESTAURATION = Math.max(3, Math.round(PASSES / 2));

// In the page: clicks, then waits for a new notice holding `texte`.
async function cliquerJusquaNotice({ portee, bouton, confirmer, texte }) {
  const notices = () => [...document.querySelectorAll('.g-toast')].filter((n) => n.textContent.includes(texte));
  const avant = new Set(notices());
  const trouver = (sel, nom) => [...document.querySelectorAll(sel + ' button')].find((b) => b.textContent.trim() === nom);
  const b = trouver(portee, bouton);
  if (!b) throw new Error('bouton absent : ' + bouton);
  let t0 = performance.now();
  b.click();
  if (confirmer) {
    await new Promise((ok) => {
      const voir = () => (trouver('[role="dialog"]', confirmer) ? ok() : requestAnimationFrame(voir));
      voir();
    });
    t0 = performance.now();
    trouver('[role="dialog"]', confirmer).click();
  }
  await new Promise((ok, ko) => {
    const limite = performance.now() + 60000;
    const voir = () => {
      if (notices().some((n) => !avant.has(n))) return ok();
      const erreur = [...document.querySelectorAll('.g-toast[data-tone="error"]')].find((n) => !avant.has(n));
      if (erreur) return ko(new Error(erreur.textContent));
      if (performance.now() > limite) return ko(new Error('délai dépassé'));
      requestAnimationFrame(voir);
    };
    voir();
  });
  return performance.now() - t0;
}

const SECTION = '[data-carte="sauvegarde-auto"] [data-etat-sauvegarde]';

async function allerALaSection(programme) {
  await programme.executer('window.__avantRechargement = true; location.hash = "#/parametres?section=data"; location.reload(); return true;');
  await programme.attendre(`return !window.__avantRechargement && !!document.querySelector('${SECTION}');`, 120000, 20);
}

export async function mesurerSauvegardes(programme, jeu = 'gros jeu de données') {
  await allerALaSection(programme);
  const ecritures = [];
  for (let i = 0; i < PASSES + 1; i++) {
    const t = await programme.evaluer(cliquerJusquaNotice, { portee: '[data-carte="sauvegarde-auto"]', bouton: 'Sauvegarder maintenant', texte: 'Sauvegarde enregistrée' });
    if (i > 0) ecritures.push(t);
  }
  console.log(`« Sauvegarder maintenant » (${jeu}), clic → fichier écrit et réglages notés, médiane de ${PASSES} : ${resume(ecritures)}`);

  const restaurations = [];
  for (let i = 0; i < PASSES_RESTAURATION; i++) {
    await allerALaSection(programme);
    await programme.attendre('return !!document.querySelector("[data-sauvegarde]");', 30000);
    const t = await programme.evaluer(cliquerJusquaNotice, {
      portee: '[data-sauvegarde]',
      bouton: 'Restaurer',
      confirmer: 'Restaurer',
      texte: 'restaurée',
    });
    restaurations.push(t);
  }
  // The restore reloads the page on its own; until then its keys refuse other writes.
  await allerALaSection(programme);
  console.log(
    `Restauration depuis la liste (${jeu}), confirmation → copie de sûreté écrite et données enregistrées par le cœur (le rechargement suit), médiane de ${PASSES_RESTAURATION} : ${resume(restaurations)}`,
  );
}

async function principal() {
  const programme = await ouvrirProgramme();
  try {
    await planter(programme, jeuDeDonnees({}));
    await mesurerSauvegardes(programme);
    await planter(programme, jeuDeDonnees(DIX_ANS));
    await mesurerSauvegardes(programme, 'jeu de dix ans');
  } finally {
    await programme.fermer();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await principal();
