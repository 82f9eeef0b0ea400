import { describe, expect, it } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { lireSaisieNombre } from './CommitNumberField';
import { Icon, IconSprite } from './Icon';
import { NOMS_ICONES } from './icones';
import { Card } from './Card';
import { StatCard } from './StatCard';

describe('CommitNumberField', () => {
  const penalites = { value: 10, min: 0, max: 100, label: 'Le taux de pénalités', unite: '%' };
  const indemnite = { value: 40, min: 40, label: "L'indemnité forfaitaire", messageMin: "L'indemnité forfaitaire de recouvrement est d'au moins 40 € (article D441-5)." };
  it.each<[string, Parameters<typeof lireSaisieNombre>[1], ReturnType<typeof lireSaisieNombre>]>([
    ['12,5 %', penalites, { valeur: 12.5 }],
    ['150', penalites, { erreur: 'Le taux de pénalités ne peut pas dépasser 100 %.' }],
    ['-1', penalites, { erreur: 'Le taux de pénalités ne peut pas être inférieur à 0 %.' }],
    ['', penalites, null],
    [' % ', penalites, null],
    ['10', penalites, null],
    ['douze', penalites, { erreur: 'Le taux de pénalités : saisissez un nombre (ex. 1,5).' }],
    ['30', indemnite, { erreur: "L'indemnité forfaitaire de recouvrement est d'au moins 40 € (article D441-5)." }],
    ['1500', { value: 0, max: 1000.5, label: 'Le capital social' }, { erreur: 'Le capital social ne peut pas dépasser 1\u202f000,5 €.' }],
  ])('%j', (saisie, champ, attendu) => {
    expect(lireSaisieNombre(saisie, champ)).toEqual(attendu);
  });
});

describe('icons', () => {
  it('the set holds 52 distinct names and the sprite defines each once', () => {
    expect(NOMS_ICONES).toHaveLength(52);
    expect(new Set(NOMS_ICONES).size).toBe(52);
    const sprite = renderToStaticMarkup(createElement(IconSprite));
    for (const n of NOMS_ICONES) expect(sprite.split(`id="i-${n}"`)).toHaveLength(2);
  });
  it('an icon refers to its symbol; an unknown name draws an empty square', () => {
    expect(renderToStaticMarkup(createElement(Icon, { name: 'inconnue', size: 20 }))).toMatch(/width="20" height="20".*href="#i-inconnue"/);
  });
});

describe('cards', () => {
  it('a card without title or action has no head, even with a subtitle', () => {
    expect(renderToStaticMarkup(createElement(Card, { subtitle: 'seul' }, 'x'))).not.toContain('g-card-head');
    expect(renderToStaticMarkup(createElement(Card, { title: 'T', subtitle: 'S' }))).toContain('S</div>');
  });
  it.each<[number | undefined, [string, string, string] | null]>([
    [-4, ['baisse', 'arrowdown', '-4%']],
    [12, ['hausse', 'arrowup', '+12%']],
    [0, ['hausse', 'arrowup', '+0%']],
    [undefined, null],
  ])('a stat card with delta %s', (delta, attendu) => {
    const html = renderToStaticMarkup(createElement(StatCard, { label: 'CA', value: '1 200', delta }));
    if (attendu === null) return expect(html).not.toContain('data-delta');
    const [sens, icone, texte] = attendu;
    expect(html).toContain(`data-delta="${sens}"`);
    expect(html).toContain(`<use href="#i-${icone}"></use></svg>${texte}</span>`);
  });
});
