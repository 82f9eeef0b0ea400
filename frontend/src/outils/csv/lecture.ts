// Reading any delimited text file: encoding, separator, cells, and the loose
// numbers and dates used to sort and align them.

export interface TableCsv {
  headers: string[];
  rows: string[][];
}

export const HAUTEUR_LIGNE = 31;
export const MARGE_LIGNES = 12;
export const HAUTEUR_VUE_DEFAUT = 600;
const CANDIDATS = [';', '\t', ',', '|'] as const;
const LIGNES_EXAMINEES = 5;

export function decodeCsvBytes(octets: Uint8Array): { texte: string; encodage: string } {
  try {
    return { texte: new TextDecoder('utf-8', { fatal: true }).decode(octets), encodage: 'UTF-8' };
  } catch {
    return { texte: decoderWindows1252(octets), encodage: 'Windows-1252' };
  }
}

// 0x80-0x9F of Windows-1252; the rest of the code page is Latin-1. Written
// out because some runtimes decode the label as plain Latin-1.
const HAUT_1252 =
  '\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F' +
  '\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178';

function decoderWindows1252(octets: Uint8Array): string {
  const morceaux: string[] = [];
  const TAILLE = 8192;
  for (let i = 0; i < octets.length; i += TAILLE) {
    const bloc = octets.subarray(i, i + TAILLE);
    const codes = new Array<number>(bloc.length);
    for (let j = 0; j < bloc.length; j++) {
      const b = bloc[j];
      codes[j] = b >= 0x80 && b <= 0x9f ? HAUT_1252.charCodeAt(b - 0x80) : b;
    }
    morceaux.push(String.fromCharCode(...codes));
  }
  return morceaux.join('');
}

export function detectCsvSeparator(texte: string): string {
  const comptes = new Map<string, number>(CANDIDATS.map((c) => [c, 0]));
  let guillemets = false;
  let lignes = 0;
  for (const c of texte) {
    if (c === '"') {
      guillemets = !guillemets;
      continue;
    }
    if (guillemets) continue;
    if (c === '\n' && ++lignes >= LIGNES_EXAMINEES) break;
    const n = comptes.get(c);
    if (n !== undefined) comptes.set(c, n + 1);
  }
  let meilleur = ',';
  let max = 0;
  for (const c of CANDIDATS) {
    const n = comptes.get(c) ?? 0;
    if (n > max) {
      max = n;
      meilleur = c;
    }
  }
  return meilleur;
}

export function parseCsv(brut: string): TableCsv {
  const texte = brut.startsWith('\uFEFF') ? brut.slice(1) : brut;
  const sep = detectCsvSeparator(texte);
  const lignes: string[][] = [];
  let cellule = '';
  let ligne: string[] = [];
  let dedans = false;
  const n = texte.length;
  for (let i = 0; i < n; i++) {
    const c = texte[i];
    if (dedans) {
      if (c === '"') {
        if (texte[i + 1] === '"') {
          cellule += '"';
          i++;
        } else dedans = false;
      } else cellule += c;
    } else if (c === '"') {
      dedans = true;
    } else if (c === sep) {
      ligne.push(cellule);
      cellule = '';
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && texte[i + 1] === '\n') i++;
      ligne.push(cellule);
      lignes.push(ligne);
      cellule = '';
      ligne = [];
    } else cellule += c;
  }
  if (cellule !== '' || ligne.length > 0) {
    ligne.push(cellule);
    lignes.push(ligne);
  }
  const pleines = lignes.filter((l) => l.some((x) => x.trim() !== ''));
  if (pleines.length === 0) return { headers: [], rows: [] };
  const [tete, ...rows] = pleines;
  const headers = [...tete];
  const colonnes = rows.reduce((m, r) => Math.max(m, r.length), headers.length);
  while (headers.length < colonnes) headers.push('Colonne ' + (headers.length + 1));
  return { headers, rows };
}

const NOMBRE = /^[+-]?[0-9.,]+$/;

export function parseLooseNumber(cellule: string): number | null {
  let t = cellule.trim().replace(/[\s\u00A0\u202F]/g, '').replace(/[€%$£]$/, '').replace(/[\u2212\u2013]/g, '-');
  if (t === '' || !NOMBRE.test(t) || !/[0-9]/.test(t)) return null;
  const c = (t.match(/,/g) ?? []).length;
  const d = (t.match(/\./g) ?? []).length;
  if (c > 0 && d > 0) {
    const decimale = t.lastIndexOf(',') > t.lastIndexOf('.') ? ',' : '.';
    const autre = decimale === ',' ? '.' : ',';
    t = t.split(autre).join('');
    t = t.replace(decimale, '.');
  } else if (c > 1) t = t.replace(/,/g, '');
  else if (d > 1) t = t.replace(/\./g, '');
  else if (c === 1) t = t.replace(',', '.');
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

export function parseLooseDate(cellule: string): number | null {
  const t = cellule.trim();
  const iso = /^(\d{4})-(\d{2})-(\d{2})/.exec(t);
  if (iso) return Date.UTC(Number(iso[1]), Number(iso[2]) - 1, Number(iso[3]));
  const fr = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4}|\d{2})/.exec(t);
  if (fr) {
    const an = fr[3].length === 4 ? Number(fr[3]) : 2000 + Number(fr[3]);
    return Date.UTC(an, Number(fr[2]) - 1, Number(fr[1]));
  }
  return null;
}

export function foldForSearch(texte: string): string {
  return texte.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/** One search text per row; U+0001 between cells so a key never spans two. */
export function textesDeRecherche(rows: string[][]): string[] {
  return rows.map((r) => foldForSearch(r.join('\u0001')));
}

export function filtrer(rows: string[][], textes: string[], recherche: string): string[][] {
  const cle = foldForSearch(recherche.trim());
  if (cle === '') return rows;
  return rows.filter((_, i) => textes[i].includes(cle));
}

const COLLATEUR = new Intl.Collator('fr', { numeric: true });

/**
 * Rank of each distinct text in French order (equal ranks for texts the
 * collator holds equal): the sort then compares integers, and the collator
 * runs on the distinct values only, far fewer than the rows in most files.
 */
function rangsDesTextes(textes: string[]): Map<string, number> {
  const distincts = [...new Set(textes)].sort(COLLATEUR.compare);
  const rangs = new Map<string, number>();
  let rang = 0;
  distincts.forEach((t, i) => {
    if (i > 0 && COLLATEUR.compare(distincts[i - 1], t) !== 0) rang = i;
    rangs.set(t, rang);
  });
  return rangs;
}

export function trier(rows: string[][], colonne: number, sens: 'asc' | 'desc'): string[][] {
  const cles = rows.map((r, i) => {
    const cellule = r[colonne] ?? '';
    const date = parseLooseDate(cellule);
    return { r, i, cellule, date, nombre: date === null ? parseLooseNumber(cellule) : null, rang: 0 };
  });
  const rangs = rangsDesTextes(cles.map((k) => k.cellule));
  for (const k of cles) k.rang = rangs.get(k.cellule) ?? 0;
  const signe = sens === 'asc' ? 1 : -1;
  cles.sort((a, b) => {
    let v: number;
    if (a.date !== null && b.date !== null) v = signe * (a.date - b.date);
    else if (a.nombre !== null && b.nombre !== null) v = signe * (a.nombre - b.nombre);
    else if ((a.cellule === '') !== (b.cellule === '')) return a.cellule === '' ? 1 : -1;
    else v = signe * (a.rang - b.rang);
    return v !== 0 ? v : a.i - b.i;
  });
  return cles.map((k) => k.r);
}

/** The rows to draw around the visible area. */
export function fenetreVisible(n: number, defilement: number, hauteur: number): { debut: number; fin: number } {
  return {
    debut: Math.max(0, Math.floor(defilement / HAUTEUR_LIGNE) - MARGE_LIGNES),
    fin: Math.min(n, Math.ceil((defilement + hauteur) / HAUTEUR_LIGNE) + MARGE_LIGNES),
  };
}

export function estNombreAffiche(cellule: string): boolean {
  return cellule.trim() !== '' && parseLooseDate(cellule) === null && parseLooseNumber(cellule) !== null;
}

export function nomDuFichier(chemin: string): string {
  const sep = Math.max(chemin.lastIndexOf('/'), chemin.lastIndexOf('\\'));
  return chemin.slice(sep + 1) || 'csv';
}

const GROUPES = new Intl.NumberFormat('fr-FR');

export function sousTitre(colonnes: number, filtrees: number, total: number, recherche: string, encodage: string): string {
  const s = (n: number) => (n > 1 ? 's' : '');
  const filtre = recherche !== '' ? ` (filtrées sur ${GROUPES.format(total)})` : '';
  return `${colonnes} colonne${s(colonnes)} · ${GROUPES.format(filtrees)} ligne${s(filtrees)}${filtre} · ${encodage}`;
}

export function noticeChargement(t: TableCsv): { ton: 'warn' | 'ok'; texte: string } {
  if (t.headers.length === 0) return { ton: 'warn', texte: 'Le fichier est vide : aucune ligne à afficher.' };
  if (t.rows.length === 0) return { ton: 'warn', texte: "Le fichier ne contient qu'une ligne d'en-têtes, sans données." };
  const s = t.rows.length > 1 ? 's' : '';
  return { ton: 'ok', texte: `${t.rows.length} ligne${s} chargée${s}.` };
}
