// The interface's import layout: the core (core/, lib/) depends on no
// feature folder, no module imports itself back through others, and a
// feature uses another feature's logic but never its screen pieces (the
// shared document editor pieces live in documents/).
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const racine = path.resolve(__dirname, '../src');
const PARTAGES = new Set(['core', 'lib', 'documents', 'app', '(racine)']);

function fichiers(dossier: string, out: string[] = []): string[] {
  for (const e of fs.readdirSync(dossier, { withFileTypes: true })) {
    const p = path.join(dossier, e.name);
    if (e.isDirectory()) fichiers(p, out);
    else if (/\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) && !p.includes(`${path.sep}test${path.sep}`)) out.push(p);
  }
  return out;
}

function resoudre(depuis: string, chemin: string): string | null {
  if (!chemin.startsWith('.')) return null;
  const base = path.resolve(path.dirname(depuis), chemin);
  for (const c of [base, base + '.ts', base + '.tsx', path.join(base, 'index.ts'), path.join(base, 'index.tsx')]) {
    if (fs.existsSync(c) && fs.statSync(c).isFile()) return c;
  }
  return null;
}

const graphe = new Map<string, string[]>();
for (const f of fichiers(racine)) {
  const texte = fs.readFileSync(f, 'utf8');
  const deps = new Set<string>();
  for (const m of texte.matchAll(/(?:import|export)\s[^'"]*?from\s+['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)|import\s+['"]([^'"]+)['"]/g)) {
    const cible = resoudre(f, m[1] ?? m[2] ?? m[3]);
    if (cible) deps.add(cible);
  }
  graphe.set(f, [...deps]);
}
const rel = (p: string) => path.relative(racine, p).split(path.sep).join('/');
const zone = (p: string) => {
  const parts = rel(p).split('/');
  return parts.length > 1 ? parts[0] : '(racine)';
};

describe('import layout', () => {
  it('the core imports no feature folder', () => {
    const fleches: string[] = [];
    for (const [f, deps] of graphe) {
      if (zone(f) !== 'core' && zone(f) !== 'lib') continue;
      for (const d of deps) if (zone(d) !== 'core' && zone(d) !== 'lib') fleches.push(`${rel(f)} -> ${rel(d)}`);
    }
    expect(fleches).toEqual([]);
  });

  it('holds no import circle', () => {
    const etat = new Map<string, 1 | 2>();
    const pile: string[] = [];
    const cercles: string[] = [];
    const visiter = (n: string) => {
      etat.set(n, 1);
      pile.push(n);
      for (const d of graphe.get(n) ?? []) {
        if (etat.get(d) === 1) cercles.push(pile.slice(pile.indexOf(d)).map(rel).join(' -> '));
        else if (!etat.has(d)) visiter(d);
      }
      pile.pop();
      etat.set(n, 2);
    };
    for (const n of graphe.keys()) if (!etat.has(n)) visiter(n);
    expect(cercles).toEqual([]);
  });

  it("no feature draws another feature's screen pieces", () => {
    const fleches: string[] = [];
    for (const [f, deps] of graphe) {
      const a = zone(f);
      if (PARTAGES.has(a)) continue;
      for (const d of deps) {
        const b = zone(d);
        if (b !== a && !PARTAGES.has(b) && d.endsWith('.tsx')) fleches.push(`${rel(f)} -> ${rel(d)}`);
      }
    }
    expect(fleches).toEqual([]);
  });
});
