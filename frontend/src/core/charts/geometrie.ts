// Scale and placement rules of the charts, kept apart from the drawing.
import { formatDecimales } from '../format/format';

/** Chart value text: whole euros, French grouping, a space and "€". */
export function formatEuroGraphe(montant: number): string {
  return formatDecimales(montant, 0) + ' €';
}

export const MARGES_LIGNE = { gauche: 40, droite: 12, haut: 14, bas: 26 } as const;

/** Top of a line chart's scale from its largest value. */
export function hautEchelleLigne(plusGrand: number): number {
  const v = Number.isFinite(plusGrand) ? plusGrand : 0;
  return Math.max(1000, Math.ceil(v / 1000) * 1000 * 1.05);
}

/** Labels at 0, half and the top: thousands rounded, then "k". */
export function etiquettesEchelle(haut: number): string[] {
  return [0, 0.5, 1].map((f) => Math.round((haut * f) / 1000) + 'k');
}

export function xLigne(i: number, n: number, largeur: number): number {
  const W = largeur - 52;
  return 40 + (i / Math.max(1, n - 1)) * W;
}

export function yLigne(v: number, haut: number, hauteur: number): number {
  const H = hauteur - 40;
  return 14 + H - (v / haut) * H;
}

/** Row under the pointer, or null outside the plot's catch zone. */
export function rangeSurvolee(decalage: number, n: number, largeur: number): number | null {
  if (n === 0 || decalage < 36 || decalage > largeur - 8) return null;
  const W = largeur - 52;
  const f = Math.min(1, Math.max(0, (decalage - 40) / W));
  return Math.round(f * (n - 1));
}

export interface Barre {
  x: number;
  y: number;
  largeur: number;
  hauteur: number;
  centre: number;
}

export function barres(valeurs: number[], largeur: number, hauteur: number): Barre[] {
  const W = largeur - 40;
  const H = hauteur - 32;
  const n = valeurs.length;
  const S = W / Math.max(1, n);
  const T = Math.max(...valeurs, 1) * 1.1;
  const B = (W / Math.max(1, n)) * 0.6;
  return valeurs.map((v, i) => {
    const c = 32 + (i + 0.5) * S;
    const h = (v / T) * H;
    return { x: c - B / 2, y: 10 + H - h, largeur: B, hauteur: h, centre: c };
  });
}

export interface LigneInfobulle {
  label: string;
  color: string;
  value: string;
}

/** Box of a tooltip for a point at cx, kept inside the drawing. */
export function boiteInfobulle(cx: number, haut: number, largeurDessin: number, lignes: LigneInfobulle[]) {
  const L = lignes.reduce((m, l) => Math.max(m, l.label.length + l.value.length), 0);
  const w = Math.max(110, 8 + 6 * L);
  const h = 18 + 14 * lignes.length;
  let x = cx + 10;
  if (x + w > largeurDessin - 4) x = cx - w - 10;
  if (x < 4) x = 4;
  return { x, y: haut + 2, w, h };
}

export function pointArc(cx: number, cy: number, angle: number, rayon: number): [number, number] {
  return [cx + Math.cos(angle) * rayon, cy + Math.sin(angle) * rayon];
}

/** Geometry of the half-circle gauge. */
export function geometrieJauge(valeur: number, max: number, taille: number) {
  const r = taille / 2 - 14;
  const cx = taille / 2;
  const cy = taille / 2 + 8;
  const p = Math.min(1, Math.max(0, max > 0 ? valeur / max : 0));
  const arc = (fin: number) => {
    const [x0, y0] = pointArc(cx, cy, Math.PI, r);
    const [x1, y1] = pointArc(cx, cy, fin, r);
    return `M ${x0.toFixed(1)} ${y0.toFixed(1)} A ${r} ${r} 0 0 1 ${x1.toFixed(1)} ${y1.toFixed(1)}`;
  };
  return { r, cx, cy, p, piste: arc(2 * Math.PI), valeur: arc(Math.PI + Math.PI * p) };
}

export function pointsSparkline(points: number[], largeur: number, hauteur: number): [number, number][] {
  const n = points.length;
  const min = Math.min(...points);
  const max = Math.max(...points);
  const etendue = Math.max(1, max - min);
  return points.map((v, i) => [2 + (i * (largeur - 4)) / Math.max(1, n - 1), 2 + (hauteur - 4) - ((v - min) / etendue) * (hauteur - 4)]);
}

export const un = (n: number): string => n.toFixed(1);
