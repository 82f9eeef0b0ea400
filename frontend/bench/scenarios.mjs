// Steps of the interface benchmarks written as functions run inside the page,
// so headless Chromium (page.evaluate) and the real program (WebDriver
// execute/async) measure with the same code. Each one stands alone: no
// closure over this module, only its argument.

/** Goes to `route` and waits for `selecteur`. */
export function allerA({ route, selecteur }) {
  return new Promise((fin) => {
    location.hash = route;
    const attendre = () => (document.querySelector(selecteur) ? fin(true) : requestAnimationFrame(attendre));
    attendre();
  });
}

/** From the route change to the first frame holding a `ligne` row. */
export function premiereImageListe({ route, ligne }) {
  return new Promise((fin) => {
    const debut = performance.now();
    location.hash = route;
    const attendre = () => {
      if (document.querySelector(ligne)) requestAnimationFrame(() => fin(performance.now() - debut));
      else requestAnimationFrame(attendre);
    };
    attendre();
  });
}

/** `n` characters typed in the list's search, alternately one and none, each to the next frame. */
export async function frappesRecherche(n) {
  const champ = document.querySelector('input[type="search"]');
  const regler = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const sortie = [];
  for (let i = 0; i < n; i++) {
    const texte = i % 2 === 0 ? 'S' : '';
    const debut = performance.now();
    regler.call(champ, texte);
    champ.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => requestAnimationFrame(() => r()));
    sortie.push(performance.now() - debut);
  }
  return sortie;
}

/** Opens the payment dialog of the first unpaid invoice; its number, once the dialog shows. */
export function ouvrirPaiement() {
  const bouton = document.querySelector('tr[data-facture] button[title="Payée"]');
  const numero = bouton.closest('tr').dataset.facture;
  bouton.click();
  const limite = performance.now() + 60000;
  return new Promise((fin, echec) => {
    const attendre = () => {
      const b = Array.from(document.querySelectorAll('[role="dialog"] button')).find((x) => x.textContent.trim() === 'Confirmer le paiement');
      if (b) fin(numero);
      else if (performance.now() > limite) echec(new Error('pas de dialogue de paiement pour ' + numero));
      else requestAnimationFrame(attendre);
    };
    attendre();
  });
}

/** The confirm click, the stores written, the list redrawn without that row's button. */
export function confirmerPaiement(numero) {
  return new Promise((fin, echec) => {
    const debut = performance.now();
    document.querySelector('[role="dialog"] .g-btn-accent').click();
    const attendre = () => {
      const r = document.querySelector(`tr[data-facture="${numero}"]`);
      if (!document.querySelector('[role="dialog"]') && r && !r.querySelector('button[title="Payée"]')) fin(performance.now() - debut);
      else if (performance.now() - debut > 60000) echec(new Error('liste pas redessinée après le paiement de ' + numero + ' : ' + Array.from(document.querySelectorAll('.g-toast'), (t) => t.textContent).join(' | ')));
      else requestAnimationFrame(attendre);
    };
    requestAnimationFrame(attendre);
  });
}

/**
 * Follows the start-up sealing pass, from `depart` (ms after the load) until
 * every invoice carries its seal and the list is written: that duration, the
 * longest gap between two frames seen meanwhile (the main thread kept busy),
 * and when the following began (frames before it are not seen).
 */
export function suivreScellement({ depart }) {
  const store = window.__calvorinStores.useInvoicesStore;
  const scellees = () => store.getState().items.every((f) => f.empreinte_sha256);
  const suiviDes = performance.now();
  if (scellees()) return { dejaFaite: true, suiviDes };
  return new Promise((fin) => {
    let precedente = suiviDes;
    let intervalle = 0;
    const image = (t) => {
      if (t >= depart) intervalle = Math.max(intervalle, t - Math.max(precedente, depart));
      precedente = t;
      suivante = requestAnimationFrame(image);
    };
    let suivante = requestAnimationFrame(image);
    const desabonner = store.subscribe(() => {
      if (!scellees()) return;
      const t = performance.now();
      desabonner();
      cancelAnimationFrame(suivante);
      fin({ duree: t - depart, intervalle: Math.max(intervalle, t - Math.max(precedente, depart)), suiviDes });
    });
  });
}

/** Clicks the employee row `id` and waits for the frame that shows its sheet. */
export function selectionSalarie(id) {
  return new Promise((fin) => {
    const debut = performance.now();
    document.querySelector(`tr[data-salarie="${id}"]`).click();
    const attendre = () => {
      if (document.querySelector(`[data-fiche-salarie="${id}"]`)) requestAnimationFrame(() => fin(performance.now() - debut));
      else requestAnimationFrame(attendre);
    };
    attendre();
  });
}

/** From the click on the sheet's "PDF" to the notice that the file is written (the export has checked it). */
export function pdfBulletin() {
  const avis = () => Array.from(document.querySelectorAll('[data-tone]'));
  const texte = (a) => a.textContent ?? '';
  const avant = new Set(avis());
  const debut = performance.now();
  document.querySelector('[title="Générer le pré-bulletin en PDF"]').click();
  const limite = debut + 300000;
  return new Promise((fin, echec) => {
    const attendre = () => {
      const neufs = avis().filter((a) => !avant.has(a));
      const ok = neufs.find((a) => texte(a).includes('Pré-bulletin PDF généré'));
      const ko = neufs.find((a) => /Échec PDF|La génération automatique du PDF a échoué/.test(texte(a)));
      if (ok) fin(performance.now() - debut);
      else if (ko) echec(new Error(texte(ko)));
      else if (performance.now() > limite) echec(new Error('pas de PDF en 5 minutes'));
      else setTimeout(attendre, 5);
    };
    attendre();
  });
}
