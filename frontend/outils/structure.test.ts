// The interface's import layout: every folder of src/ stands on one level, and
// a file imports only its own folder or a folder of a lower level, so no two
// screens lean on each other and nothing below reaches up. Tests and their
// helpers (src/test/) stand aside.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const racine = path.resolve(__dirname, '../src');

// From the bottom. A new folder of src/ gets its line here before it builds.
const NIVEAUX: readonly (readonly string[])[] = [
  // The call path to the core.
  ['lib'],
  // Storage, profiles, formats, components, navigation.
  ['core'],
  // Every business record type and its store, with the rules that only read them.
  ['domaine'],
  // Engines: functions of records and profiles.
  ['fiscal'],
  // Printable pages, file names, PDF export, preview.
  ['documents'],
  // Built on the documents: administrative pages, Factur-X, registers, e-mail,
  // spelling, backups.
  ['attestation-html', 'bulletin-html', 'fiche-fournisseur-html', 'registres-html', 'facturx', 'facturx-pdf', 'comptabilite', 'email', 'orthographe', 'sauvegarde'],
  // Services: the e-invoicing platform client, the assistant's loop and tools.
  ['plateforme', 'ai'],
  // Pieces shared by the document editors.
  ['editeur'],
  // Screens, one folder per area.
  [
    'aide', 'archive', 'assistant', 'bilan', 'calendrier', 'clients', 'depenses', 'devis', 'facturation-electronique', 'factures',
    'impots', 'outils', 'parametres', 'premier-contact', 'premier-demarrage', 'revenus', 'salaries', 'tableau-de-bord', 'tva', 'urssaf',
  ],
  // The route table and the lazy screens.
  ['app'],
  // App.tsx, main.tsx.
  ['(racine)'],
];
const A_PART = new Set(['test']);

// What an engine may read besides its own folder and the domain.
const FISCAL_LIT = ['domaine/', 'core/format/', 'core/profiles/profil.ts'];

const niveau = new Map<string, number>();
NIVEAUX.forEach((dossiers, n) => dossiers.forEach((d) => niveau.set(d, n)));

const estTest = (p: string) => /\.test\.tsx?$/.test(p) || p.includes(`${path.sep}test${path.sep}`);

function fichiers(dossier: string, out: string[] = []): string[] {
  for (const e of fs.readdirSync(dossier, { withFileTypes: true })) {
    const p = path.join(dossier, e.name);
    if (e.isDirectory()) fichiers(p, out);
    else if (/\.tsx?$/.test(e.name) && !estTest(p)) out.push(p);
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
    if (cible && /\.tsx?$/.test(cible)) deps.add(cible);
  }
  graphe.set(f, [...deps]);
}
const rel = (p: string) => path.relative(racine, p).split(path.sep).join('/');
const zone = (p: string) => {
  const parts = rel(p).split('/');
  return parts.length > 1 ? parts[0] : '(racine)';
};

function cercles<T>(noeuds: Iterable<T>, suivants: (n: T) => Iterable<T>, nom: (n: T) => string): string[] {
  const etat = new Map<T, 1 | 2>();
  const pile: T[] = [];
  const trouves: string[] = [];
  const visiter = (n: T) => {
    etat.set(n, 1);
    pile.push(n);
    for (const d of suivants(n)) {
      if (etat.get(d) === 1) trouves.push(pile.slice(pile.indexOf(d)).map(nom).join(' -> '));
      else if (!etat.has(d)) visiter(d);
    }
    pile.pop();
    etat.set(n, 2);
  };
  for (const n of noeuds) if (!etat.has(n)) visiter(n);
  return trouves;
}

describe('import layout', () => {
  it('gives every folder of src/ one level, once', () => {
    const ecrits = NIVEAUX.flat();
    expect(ecrits.filter((d, i) => ecrits.indexOf(d) !== i)).toEqual([]);
    const presents = fs.readdirSync(racine, { withFileTypes: true }).filter((e) => e.isDirectory() && !A_PART.has(e.name)).map((e) => e.name);
    expect(presents.filter((d) => !niveau.has(d))).toEqual([]);
    expect(ecrits.filter((d) => d !== '(racine)' && !presents.includes(d))).toEqual([]);
  });

  it('imports only its own folder or a lower level', () => {
    const fleches: string[] = [];
    for (const [f, deps] of graphe) {
      const a = zone(f);
      for (const d of deps) {
        const b = zone(d);
        if (b !== a && !((niveau.get(b) ?? Infinity) < (niveau.get(a) ?? -Infinity))) fleches.push(`${rel(f)} -> ${rel(d)}`);
      }
    }
    expect(fleches).toEqual([]);
  });

  it('keeps the engines to the domain and the formats', () => {
    const fleches: string[] = [];
    for (const [f, deps] of graphe) {
      if (zone(f) !== 'fiscal') continue;
      for (const d of deps) {
        const cible = rel(d);
        if (zone(d) !== 'fiscal' && !FISCAL_LIT.some((p) => cible.startsWith(p))) fleches.push(`${rel(f)} -> ${cible}`);
      }
    }
    expect(fleches).toEqual([]);
  });

  it('holds no import circle between files or between folders', () => {
    expect(cercles(graphe.keys(), (n) => graphe.get(n) ?? [], rel)).toEqual([]);
    const dossiers = new Map<string, Set<string>>();
    for (const [f, deps] of graphe) {
      const a = zone(f);
      if (!dossiers.has(a)) dossiers.set(a, new Set());
      for (const d of deps) if (zone(d) !== a) dossiers.get(a)!.add(zone(d));
    }
    expect(cercles(dossiers.keys(), (n) => dossiers.get(n) ?? [], (n) => n)).toEqual([]);
  });
});
