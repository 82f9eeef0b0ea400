// Build guard: the script that runs before the first paint never carries the
// heavy libraries that only a few actions need.
import type { Plugin } from 'vite';

/** Modules that belong in chunks loaded on use: the PDF library with its compressor, the document fonts. */
export const LOURDS_HORS_DEMARRAGE: RegExp[] = [
  /\/node_modules\/pdf-lib\//,
  /\/node_modules\/@pdf-lib\//,
  /\/node_modules\/pako\//,
  /virtual:polices-document/,
];

/** What the guard reads of a built chunk. */
export interface MorceauConstruit {
  type: 'chunk' | 'asset';
  fileName: string;
  name?: string;
  isEntry?: boolean;
  imports?: string[];
  modules?: Record<string, unknown>;
}

/**
 * Each heavy module that a page's entry (by its input name: "index" for the
 * main window) runs before it starts, in the entry itself or in a chunk it
 * imports statically, as "entry: module (chunk)". Test pages built from the
 * same configuration bundle what they like.
 */
export function lourdsAuDemarrage(
  sortie: Record<string, MorceauConstruit>,
  entrees: string[] = ['index', 'splash'],
  lourds: RegExp[] = LOURDS_HORS_DEMARRAGE,
): string[] {
  const fautes: string[] = [];
  for (const entree of Object.values(sortie)) {
    if (entree.type !== 'chunk' || !entree.isEntry || !entrees.includes(entree.name ?? '')) continue;
    const vus = new Set<string>();
    const aVoir = [entree.fileName];
    for (let nom = aVoir.pop(); nom !== undefined; nom = aVoir.pop()) {
      const morceau = sortie[nom];
      if (vus.has(nom) || !morceau || morceau.type !== 'chunk') continue;
      vus.add(nom);
      for (const id of Object.keys(morceau.modules ?? {}))
        if (lourds.some((r) => r.test(id))) fautes.push(`${entree.fileName} : ${id.replace(/\0/g, '')} (${nom})`);
      aVoir.push(...(morceau.imports ?? []));
    }
  }
  return fautes;
}

export function gardeDemarrage(): Plugin {
  return {
    name: 'garde-demarrage',
    apply: 'build',
    generateBundle(_options, sortie) {
      const fautes = lourdsAuDemarrage(sortie as Record<string, MorceauConstruit>);
      if (fautes.length)
        this.error(
          'Une bibliothèque lourde est chargée avant le premier affichage ; importez-la avec import() là où elle sert :\n  ' +
            fautes.slice(0, 12).join('\n  ') +
            (fautes.length > 12 ? `\n  … et ${fautes.length - 12} autres` : ''),
        );
    },
  };
}
