// The strict amount reader of the expense, mileage and revenue forms: unlike
// the lenient reader it refuses a text whose separators are ambiguous
// (1,234.56) rather than guess.
export function parseMontantStrict(valeur: unknown): number | undefined {
  if (typeof valeur === 'number') return Number.isFinite(valeur) ? valeur : undefined;
  if (valeur === null || valeur === undefined) return undefined;
  let t = String(valeur).replace(/[\s\u00A0\u202F€]/g, '');
  if (!/^-?[\d.,]+$/.test(t)) return undefined;
  const virgules = t.split(',').length - 1;
  if (virgules > 1) return undefined;
  if (virgules === 1) {
    if (t.indexOf('.', t.indexOf(',')) >= 0) return undefined;
    t = t.replace(/\./g, '').replace(',', '.');
  } else if (t.split('.').length > 2) {
    t = t.replace(/\./g, '');
  }
  if (!/^-?(\d+(\.\d*)?|\.\d+)$/.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}
