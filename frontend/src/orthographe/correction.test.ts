// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { FAUTES_DE_FRAPPE, MOTS_ACCENTUES, SIGLES, SPELLING_DICTIONARY, sansAccents } from './dictionnaire';
import { champCorrigeable, corrigerAvantCurseur, corrigerMot, corrigerTexte, ecrireValeur, surSaisie } from './correction';
import { messageCorrection, placerPastille } from './BoutonCorriger';

describe('the dictionary', () => {
  it('holds 225 accent rows, 15 typos and 8 acronyms under unique keys', () => {
    expect([MOTS_ACCENTUES.length, FAUTES_DE_FRAPPE.length, SIGLES.length]).toEqual([225, 15, 8]);
    expect(SPELLING_DICTIONARY.size).toBe(248);
  });
  it('keys an accent row by its correction without accents, in lower case', () => {
    for (const m of MOTS_ACCENTUES) {
      expect(SPELLING_DICTIONARY.get(sansAccents(m))).toBe(m);
      expect(sansAccents(m)).toMatch(/^[a-z]+$/);
    }
    for (const k of SPELLING_DICTIONARY.keys()) expect(k).toBe(k.toLowerCase());
  });
});

describe('one word', () => {
  it.each<[string, string | null]>([
    ['tres', 'très'], ['Tres', 'Très'], ['TRES', null], ['tva', 'TVA'], ['Tva', 'TVA'], ['a', null],
    ['ca', 'ça'], ['Ca', 'Ça'], ['CA', null], ['paiments', 'paiements'], ['très', null], ['maison', null],
    ['dévelopement', 'développement'], ['etat', 'état'],
  ])('%s → %s', (mot, attendu) => expect(corrigerMot(mot)).toBe(attendu));
});

describe('a whole field', () => {
  it.each<[string, string, number]>([
    ['les  paiments  ht', 'les paiements HT', 3],
    ["l'etat du developement", "l'état du développement", 2],
    ['Rien à corriger.', 'Rien à corriger.', 0],
    ['écrire à contact@tres.fr ou www.tres.fr/tres, fichier mon_tres', 'écrire à contact@tres.fr ou www.tres.fr/tres, fichier mon_tres', 0],
    ['tres.tres', 'très.tres', 1],
    ['12tres', '12très', 1],
  ])('%j', (texte, attendu, nb) => expect(corrigerTexte(texte)).toEqual({ texte: attendu, nb }));
});

describe('before the caret', () => {
  it.each<[string, number, { valeur: string; curseur: number } | null]>([
    ['tres ', 5, { valeur: 'très ', curseur: 5 }],
    ['Tres,', 5, { valeur: 'Très,', curseur: 5 }],
    ['TRES ', 5, null],
    ['tva.', 4, { valeur: 'TVA.', curseur: 4 }],
    ["l'etat ", 7, { valeur: "l'état ", curseur: 7 }],
    ['tres', 4, null],
    [' ', 1, null],
    ['a ', 2, null],
    ['paiments fin', 9, { valeur: 'paiements fin', curseur: 10 }],
    ['x@tres.', 7, null],
    ['smtp.tres.', 10, null],
    ['http://tres ', 12, null],
    ['fichier_tres ', 13, null],
    ['un acces ', 9, { valeur: 'un accès ', curseur: 9 }],
  ])('%j at %i', (valeur, curseur, attendu) => expect(corrigerAvantCurseur(valeur, curseur)).toEqual(attendu));
});

describe('which fields', () => {
  const champ = (html: string) => {
    document.body.innerHTML = html;
    return document.querySelector('[data-t]');
  };
  it.each<[string, boolean]>([
    ['<input data-t>', true],
    ['<input data-t type="text">', true],
    ['<textarea data-t></textarea>', true],
    ['<input data-t type="email">', false],
    ['<input data-t type="number">', false],
    ['<input data-t type="password">', false],
    ['<input data-t type="search">', false],
    ['<input data-t readonly>', false],
    ['<textarea data-t disabled></textarea>', false],
    ['<input data-t data-sans-correction>', false],
    ['<div class="g-search"><input data-t></div>', false],
    ['<input data-t placeholder="Rechercher…">', false],
    ['<input data-t placeholder="Nom, RECHERCHE">', false],
    ['<div data-t contenteditable>x</div>', false],
  ])('%s → %s', (html, attendu) => expect(champCorrigeable(champ(html))).toBe(attendu));

  it('writes a value as typed, and the typing listener ignores its own writes, pastes and selections', () => {
    document.body.innerHTML = '<input id="c">';
    const c = document.getElementById('c') as HTMLInputElement;
    const vus: string[] = [];
    c.addEventListener('input', () => vus.push(c.value));
    document.addEventListener('input', surSaisie, true);
    const taper = (valeur: string, type: string, debut = valeur.length, fin = debut) => {
      c.value = valeur;
      c.setSelectionRange(debut, fin);
      c.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: type }));
    };
    taper('tres ', 'insertFromPaste');
    expect(c.value).toBe('tres ');
    taper('tres ', 'deleteContentBackward');
    expect(c.value).toBe('tres ');
    taper('tres ', 'insertText', 0, 5);
    expect(c.value).toBe('tres ');
    taper('tres ', 'insertText');
    expect(c.value).toBe('très ');
    expect(c.selectionStart).toBe(5);
    ecrireValeur(c, 'tres ');
    expect(c.value).toBe('tres ');
    document.removeEventListener('input', surSaisie, true);
    expect(vus.at(-1)).toBe('tres ');
  });
});

describe('the pill', () => {
  it.each<[{ top: number; right: number }, number, { top: number; left: number }]>([
    [{ top: 100, right: 500 }, 1200, { top: 91, left: 404 }],
    [{ top: 2, right: 50 }, 1200, { top: 4, left: 4 }],
    [{ top: 100, right: 1300 }, 1200, { top: 91, left: 1090 }],
  ])('sits at the top-right corner of %j', (r, w, attendu) => expect(placerPastille(r, w)).toEqual(attendu));

  it.each<[number, boolean, string]>([
    [3, false, '3 corrections (dictionnaire — IA indisponible).'],
    [1, false, '1 correction (dictionnaire — IA indisponible).'],
    [2, true, "Texte corrigé par l'IA. Cliquez « Rétablir » pour revenir en arrière."],
  ])('notice for %i corrections, AI %s', (nb, ia, texte) => expect(messageCorrection(nb, ia)).toBe(texte));
});

describe('the switches', () => {
  it('each action writes both fields', async () => {
    vi.resetModules();
    const stock = new Map<string, string>();
    vi.stubGlobal('localStorage', { getItem: (k: string) => stock.get(k) ?? null, setItem: (k: string, v: string) => stock.set(k, v), removeItem: (k: string) => stock.delete(k), key: () => null, length: 0, clear: () => stock.clear() });
    const { useOrthographeStore } = await import('../core/stores/useOrthographeStore');
    useOrthographeStore.getState().setFrappe(false);
    expect(JSON.parse(stock.get('calvorin.orthographe') ?? '')).toEqual({ frappe: false, pastille: true });
    useOrthographeStore.getState().setPastille(false);
    expect(JSON.parse(stock.get('calvorin.orthographe') ?? '')).toEqual({ frappe: false, pastille: false });
    vi.unstubAllGlobals();
  });
});
