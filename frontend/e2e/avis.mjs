// Notices in the page.

/**
 * Closes every notice shown, each by its own button, and waits until none is
 * left. Removing their nodes by hand would leave React to remove them again
 * when a notice's own time runs out, and the screen then fails.
 */
export async function fermerAvis(page) {
  await page.locator('[data-tone] button[aria-label="Fermer"]').evaluateAll((boutons) => boutons.forEach((b) => b.click()));
  await page.waitForFunction(() => !document.querySelector('[data-tone]'));
}

/**
 * Runs `action` (a click that shows a notice, then reloads the page shortly
 * after) and returns once the page has loaded again, with whether `texte` was
 * seen in an element matching `selecteur` before the reload. The watch is set
 * in the page before the click and notes what it sees in the tab's session
 * storage, which the reload keeps: a loaded machine can let the notice come
 * and go between two of the test's own looks, which a locator would miss.
 */
export async function vuAvantRecharge(page, action, texte, selecteur = 'body') {
  await page.evaluate(([texte, selecteur]) => {
    sessionStorage.removeItem('e2e.vu');
    const voir = () => {
      if ([...document.querySelectorAll(selecteur)].some((e) => e.textContent.includes(texte))) {
        sessionStorage.setItem('e2e.vu', '1');
        observateur.disconnect();
      }
    };
    const observateur = new MutationObserver(voir);
    observateur.observe(document.body, { childList: true, subtree: true, characterData: true });
  }, [texte, selecteur]);
  const recharge = page.waitForEvent('load');
  await action();
  await recharge;
  return page.evaluate(() => sessionStorage.getItem('e2e.vu') === '1');
}
