// Typing into the browser's date fields.

/**
 * Types 31 February over `avant` (a day, or "" for an empty field) and tells
 * whether the field now holds a day that does not exist. The order of the
 * day and month boxes follows the system's locale: both are tried.
 */
export async function taperJourInexistant(page, champ, avant = '') {
  for (const frappe of ['31022026', '02312026']) {
    await champ.fill(avant);
    await champ.blur();
    await champ.click({ position: { x: 8, y: 8 } });
    await page.keyboard.type(frappe);
    if (await champ.evaluate((e) => e.validity.badInput)) return true;
  }
  return false;
}
