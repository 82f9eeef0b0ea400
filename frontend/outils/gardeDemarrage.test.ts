import { describe, expect, it } from 'vitest';
import { lourdsAuDemarrage, type MorceauConstruit } from './gardeDemarrage';

const morceau = (fileName: string, modules: string[], imports: string[] = [], isEntry = false): MorceauConstruit => ({
  type: 'chunk',
  fileName,
  name: fileName.replace(/\.js$/, ''),
  isEntry,
  imports,
  modules: Object.fromEntries(modules.map((m) => [m, {}])),
});
const sortie = (...m: MorceauConstruit[]) => Object.fromEntries(m.map((x) => [x.fileName, x]));

const PDF = '/app/node_modules/pdf-lib/es/api/PDFDocument.js';
const REACT = '/app/node_modules/react-dom/index.js';

describe('lourdsAuDemarrage', () => {
  it.each([
    ['only loaded on use', sortie(morceau('index.js', [REACT], [], true), morceau('pdf.js', [PDF])), []],
    ['inside the entry', sortie(morceau('index.js', [REACT, PDF], [], true)), [`index.js : ${PDF} (index.js)`]],
    [
      'in a chunk the entry imports, through another',
      sortie(morceau('index.js', [REACT], ['a.js'], true), morceau('a.js', ['/app/src/a.ts'], ['b.js']), morceau('b.js', ['/app/node_modules/pako/index.js'])),
      ['index.js : /app/node_modules/pako/index.js (b.js)'],
    ],
    ['the document fonts in the entry', sortie(morceau('index.js', ['\0virtual:polices-document'], [], true)), ['index.js : virtual:polices-document (index.js)']],
    ['a test page built from the same configuration', sortie(morceau('apercu.js', [REACT, PDF], [], true)), []],
    [
      'a cycle of static imports ends',
      sortie(morceau('index.js', [REACT], ['a.js'], true), morceau('a.js', [], ['index.js'])),
      [],
    ],
  ])('%s', (_cas, construit, attendu) => {
    expect(lourdsAuDemarrage(construit)).toEqual(attendu);
  });
});
