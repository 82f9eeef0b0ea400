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
