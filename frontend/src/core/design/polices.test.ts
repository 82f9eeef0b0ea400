// The glyphs of the display face, read from the font files the interface
// embeds: a character the face lacks is drawn with no width by the window.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { formatEuro, pourGrandsChiffres } from '../format/format';

/** Advance widths (in em) of the characters, or null for those without a glyph; a WOFF 1 file. */
function avances(chemin: string, codes: number[]): (number | null)[] {
  const b = readFileSync(chemin);
  const tables: Record<string, Buffer> = {};
  for (let i = 0; i < b.readUInt16BE(12); i++) {
    const o = 44 + i * 20;
    const [off, comp, orig] = [b.readUInt32BE(o + 4), b.readUInt32BE(o + 8), b.readUInt32BE(o + 12)];
    const brut = b.subarray(off, off + comp);
    tables[b.toString('latin1', o, o + 4)] = comp < orig ? inflateSync(brut) : brut;
  }
  const cmap = tables.cmap;
  let sub = -1;
  for (let i = 0; i < cmap.readUInt16BE(2); i++) {
    const off = cmap.readUInt32BE(8 + i * 8);
    if (cmap.readUInt16BE(4 + i * 8) === 3 && cmap.readUInt16BE(6 + i * 8) === 1 && cmap.readUInt16BE(off) === 4) sub = off;
  }
  const seg2 = cmap.readUInt16BE(sub + 6);
  const fins = sub + 14;
  const debuts = fins + seg2 + 2;
  const deltas = debuts + seg2;
  const decalages = deltas + seg2;
  const glyphe = (c: number): number => {
    for (let i = 0; i < seg2 / 2; i++) {
      if (c > cmap.readUInt16BE(fins + i * 2)) continue;
      const debut = cmap.readUInt16BE(debuts + i * 2);
      if (c < debut) return 0;
      const delta = cmap.readInt16BE(deltas + i * 2);
      const r = cmap.readUInt16BE(decalages + i * 2);
      if (r === 0) return (c + delta) & 0xffff;
      const g = cmap.readUInt16BE(decalages + i * 2 + r + (c - debut) * 2);
      return g === 0 ? 0 : (g + delta) & 0xffff;
    }
    return 0;
  };
  const metriques = tables.hhea.readUInt16BE(34);
  const unites = tables.head.readUInt16BE(18);
  return codes.map((c) => {
    const g = glyphe(c);
    return g === 0 ? null : tables.hmtx.readUInt16BE(Math.min(g, metriques - 1) * 4) / unites;
  });
}

const FICHIERS = resolve(__dirname, '../../../node_modules/@fontsource/inter-tight/files');
const FACES = [400, 500, 600, 700].map((poids) => `${FICHIERS}/inter-tight-latin-${poids}-normal.woff`);

describe('large figures in the display face', () => {
  it.each(FACES)('%s draws every character of a large amount with its width', (face) => {
    const [etroite, insecable] = avances(face, [0x202f, 0xa0]);
    // The face has no narrow no-break space: the locale's separator would vanish.
    expect(etroite).toBeNull();
    expect(insecable).toBeGreaterThan(0.15);
    const textes = [formatEuro(1950), formatEuro(1234567.5, true), formatEuro(-28.66, true), `Mai en cours · ${formatEuro(1950)} encaissés.`];
    for (const t of textes.map(pourGrandsChiffres)) {
      const largeurs = avances(face, [...t].map((c) => c.codePointAt(0)!));
      expect(largeurs.every((l) => l !== null && l > 0), t).toBe(true);
    }
  });
});
