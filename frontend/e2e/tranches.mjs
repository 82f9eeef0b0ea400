// What the first image of a long list holds, read in the page itself: a
// count taken by the test after a wait would see the slices drawn since.

/**
 * Goes to `route` and returns the rows `selecteur` of the first change of
 * the page that draws any (`n`) and the bottom of the last one (`fond`).
 */
export function premiereTranche(page, route, selecteur) {
  return page.evaluate(
    ({ route, selecteur }) =>
      new Promise((fin) => {
        const obs = new MutationObserver(() => {
          const lignes = document.querySelectorAll(selecteur);
          if (!lignes.length) return;
          obs.disconnect();
          fin({ n: lignes.length, fond: lignes[lignes.length - 1].getBoundingClientRect().bottom });
        });
        obs.observe(document.body, { childList: true, subtree: true });
        location.hash = route;
      }),
    { route, selecteur },
  );
}

/** Waits, without scrolling, for the rows `selecteur` to reach `hauteur` pixels; returns how many are drawn. */
export async function attendreLignesJusqua(page, selecteur, hauteur) {
  await page.waitForFunction(
    ({ selecteur, hauteur }) => {
      const lignes = document.querySelectorAll(selecteur);
      return lignes.length > 0 && lignes[lignes.length - 1].getBoundingClientRect().bottom > hauteur;
    },
    { selecteur, hauteur },
  );
  return page.locator(selecteur).count();
}
