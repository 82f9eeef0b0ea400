import type { LineRecord } from '../../factures/records';
export function normaliseLines(
  _items: unknown,
  _precedentes: readonly Partial<LineRecord>[],
  _tvaPermise: boolean,
): { lines: LineRecord[]; total_ht: number } | { error: string } {
  return { error: '`items` doit être une liste non vide de lignes { label, qty, unit_price }.' };
}
