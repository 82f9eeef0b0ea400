// Common frame of the administrative documents saved as HTML files.

export function echapperHtml(v: unknown): string {
  return String(v ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

const ARGENT = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** French number with two decimals and " €". */
export function argent(n: unknown): string {
  const v = typeof n === 'number' && Number.isFinite(n) ? n : 0;
  return ARGENT.format(v) + ' €';
}

const MOIS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];

/** Today in French words: "05 mars 2026" with two digits, "5 mars 2026" without. */
export function dateDuJour(deuxChiffres: boolean, maintenant: Date = new Date()): string {
  const j = String(maintenant.getDate());
  return (deuxChiffres ? j.padStart(2, '0') : j) + ' ' + MOIS[maintenant.getMonth()] + ' ' + maintenant.getFullYear();
}

export const POLICE_INTER = 'https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700&display=swap';

export function pageHtml(styleDePage: string, corps: string, styles = ''): string {
  return (
    '<!doctype html><html lang="fr"><head><meta charset="utf-8"><style>' +
    `@import url('${POLICE_INTER}');` +
    'body{margin:0;font-family:Inter,system-ui,sans-serif;font-size:13px;color:#1A1A17;background:#FAFAF7;}' +
    '.page{background:#fff;border-radius:6px;box-shadow:0 1px 3px rgba(0,0,0,.08);' + styleDePage + '}' +
    styles +
    '</style></head><body><div class="page-root"><div class="page">' +
    corps +
    '</div></div></body></html>'
  );
}

/** The file name of a profile's document: whitespace runs become one dash. */
export function nomFichierProfil(prefixe: string, nomProfil: unknown): string {
  return prefixe + String(nomProfil ?? '').replace(/\s+/g, '-') + '.html';
}
