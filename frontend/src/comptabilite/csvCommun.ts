// CSV rules shared by the receipts book and the purchase register.
import { enCentimes } from '../fiscal/centimes';
import { texteCentimes } from './comptes';

const LIBELLE_MODE: Record<string, string> = {
  virement: 'Virement',
  cheque: 'Chèque',
  espèces: 'Espèces',
  especes: 'Espèces',
  cb: 'Carte bancaire',
  lcr: 'LCR',
  prélèvement: 'Prélèvement',
  prelevement: 'Prélèvement',
  plateforme: 'Plateforme / marketplace',
};

export function libelleModeReglement(mode: unknown): string {
  const m = typeof mode === 'string' ? mode : '';
  if (m === '') return '—';
  return LIBELLE_MODE[m] ?? m;
}

// A lone CR splits a row for most readers as surely as a LF: it is quoted too.
export function celluleCsv(valeur: unknown): string {
  if (valeur === undefined || valeur === null) return '';
  if (valeur instanceof Montant) return valeur.texte;
  const t = String(valeur);
  return /[";,\n\r]/.test(t) ? '"' + t.replace(/"/g, '""') + '"' : t;
}

/** An amount cell, to the cent as the totals count it: its decimal comma is the number's own and is never quoted. */
export class Montant {
  readonly texte: string;
  constructor(n: number) {
    const c = enCentimes(Number(n) || 0);
    this.texte = (c < 0 ? '-' : '') + texteCentimes(c);
  }
}

export function montantCsv(n: number): Montant {
  return new Montant(n);
}

export function lignesCsv(lignes: readonly (readonly unknown[])[]): string {
  return lignes.map((l) => l.map(celluleCsv).join(';')).join('\r\n');
}
