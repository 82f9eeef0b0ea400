// Common frame of the administrative documents saved as HTML files; the
// fonts travel inside the file, as in the other documents.
import { SANS_SUBSTITUTIONS, importPolicesDocument } from './documentHtml';
import { NOMS_MOIS } from '../core/format/format';

export { argent, echapperHtml } from './documentHtml';

/** Today in French words: "05 mars 2026" with two digits, "5 mars 2026" without. */
export function dateDuJour(deuxChiffres: boolean, maintenant: Date = new Date()): string {
  const j = String(maintenant.getDate());
  return (deuxChiffres ? j.padStart(2, '0') : j) + ' ' + NOMS_MOIS[maintenant.getMonth()].toLowerCase() + ' ' + maintenant.getFullYear();
}

export function pageHtml(styleDePage: string, corps: string, styles = ''): string {
  return (
    '<!doctype html><html lang="fr"><head><meta charset="utf-8"><style>' +
    importPolicesDocument() +
    'body{margin:0;font-family:Inter,system-ui,sans-serif;font-size:13px;color:#1A1A17;background:#FAFAF7;' + SANS_SUBSTITUTIONS + '}' +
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
