// The model's document lines turned into stored lines. A line whose label is
// unchanged keeps what the model does not see or repeat (reference, unit,
// category, VAT rate).
import { parseMontant, validerLignes } from '../../core/format/validation';
import type { LineRecord } from '../../domaine/ventes/records';
import { LINE_CATEGORIES } from './catalogue';
import { enTexte, estObjet, normaliseName, optionalText, roundCents } from './commun';

export type ResultatLignes = { lines: LineRecord[]; total_ht: number } | { error: string };

const aMembre = (o: Record<string, unknown>, cle: string): boolean => Object.prototype.hasOwnProperty.call(o, cle);

export function normaliseLines(
  items: unknown,
  precedentes: readonly Partial<LineRecord>[] | null | undefined,
  tvaPermise: boolean,
): ResultatLignes {
  if (!Array.isArray(items) || items.length === 0) {
    return { error: '`items` doit être une liste non vide de lignes { label, qty, unit_price }.' };
  }
  const reserve = (Array.isArray(precedentes) ? precedentes : []).map((l) => ({ ...l }));
  const lignes: LineRecord[] = [];
  for (let i = 0; i < items.length; i++) {
    const n = i + 1;
    const item: Record<string, unknown> = estObjet(items[i]) ? (items[i] as Record<string, unknown>) : {};
    const label = optionalText(item.label);
    let match: Partial<LineRecord> | undefined;
    if (label !== undefined) {
      const cle = normaliseName(label);
      const j = reserve.findIndex((l) => normaliseName(l.label) === cle);
      if (j >= 0) match = reserve.splice(j, 1)[0];
    }
    if (label === undefined && !match) return { error: `Ligne ${n} : libellé manquant.` };
    const qty = aMembre(item, 'qty') ? parseMontant(item.qty) : match ? parseMontant(match.qty) : undefined;
    if (qty === undefined) {
      return { error: `Ligne ${n} : quantité manquante ou illisible (« ${enTexte(item.qty)} »). Aucune modification n'a été enregistrée.` };
    }
    const prix = aMembre(item, 'unit_price') ? parseMontant(item.unit_price) : match ? parseMontant(match.unit_price) : undefined;
    if (prix === undefined) {
      return {
        error: `Ligne ${n} : prix unitaire manquant ou illisible (« ${enTexte(item.unit_price)} »). Aucune modification n'a été enregistrée.`,
      };
    }
    const ligne: LineRecord = {
      ref: match?.ref,
      unit: match?.unit,
      category: match?.category,
      tva_rate: match?.tva_rate,
      label: label ?? String(match?.label ?? ''),
      qty,
      unit_price: prix,
      total: roundCents(qty * prix),
    };
    if (item.category !== undefined && item.category !== null && item.category !== '') {
      if (typeof item.category !== 'string' || !(LINE_CATEGORIES as readonly string[]).includes(item.category)) {
        return { error: `Ligne ${n} : catégorie inconnue (« ${enTexte(item.category)} »).` };
      }
      ligne.category = item.category;
    }
    const unite = optionalText(item.unit);
    if (unite !== undefined) ligne.unit = unite;
    if (item.tva_rate !== undefined && item.tva_rate !== null && item.tva_rate !== '') {
      if (!tvaPermise) {
        return { error: "L'entreprise est en franchise de TVA (art. 293 B du CGI) : n'indiquez pas de taux de TVA sur les lignes." };
      }
      const taux = parseMontant(item.tva_rate);
      if (taux === undefined) return { error: `Ligne ${n} : taux de TVA illisible.` };
      ligne.tva_rate = taux;
    }
    if (!tvaPermise) delete ligne.tva_rate;
    for (const k of Object.keys(ligne)) if (ligne[k] === undefined) delete ligne[k];
    lignes.push(ligne);
  }
  const e = validerLignes(lignes);
  if (e) return { error: e };
  return { lines: lignes, total_ht: roundCents(lignes.reduce((s, l) => s + (l.total ?? 0), 0)) };
}

/** The tool view of a stored line. */
export function lineSummary(l: Partial<LineRecord>, index: number): Record<string, unknown> {
  const qty = Number(l.qty) || 0;
  const prix = Number(l.unit_price) || 0;
  const total = typeof l.total === 'number' && Number.isFinite(l.total) ? l.total : qty * prix;
  return {
    index,
    label: l.label,
    qty: l.qty,
    unit: l.unit,
    unit_price: l.unit_price,
    total_ht: roundCents(total),
    tva_rate: l.tva_rate,
    category: l.category,
  };
}
