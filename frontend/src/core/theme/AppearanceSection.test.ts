import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { createElement } from 'react';
import { AppearanceSection, descriptionTheme } from './AppearanceSection';

describe('Apparence', () => {
  it.each([
    ['auto', 'dark', 'Suit le système — actuellement sombre'],
    ['auto', 'light', 'Suit le système — actuellement clair'],
    ['dark', 'dark', 'Sombre, clair, ou suivi du système'],
  ])('%s / %s', (mode, effective, texte) => {
    expect(descriptionTheme(mode, effective)).toBe(texte);
    const page = renderToStaticMarkup(createElement(AppearanceSection, { mode, effective, setMode: () => {} }));
    expect(page).toContain(texte);
    expect(page).not.toContain('Windows');
  });
});
