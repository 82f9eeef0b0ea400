import { describe, expect, it } from 'vitest';
import { JSON_INEXPLOITABLE, mixColour, nomFichierProposition, propositionDuModele, resolveTheme, slugProposition } from '../../domaine/ia/propositions/donnees';
import { renderProposalHtml } from './rendu';

describe('proposal from the model', () => {
  it.each([null, [], 'texte', 3, true])('%j is refused with the extraction sentence', (v) => {
    expect(() => propositionDuModele(v)).toThrow(JSON_INEXPLOITABLE);
  });

  it('members of the wrong kind are dropped, the rest kept', () => {
    expect(
      propositionDuModele({
        title: 'Site', client: 42, contact: null, intro: ['x'], inconnu: 'y',
        sections: [{ heading: 'A', text: 3, items: ['un', 2, 'deux'] }, 'pas un objet'],
        deliverables: ['L1', { x: 1 }],
        pricing: { total: '5 500', breakdown: [{ label: 'P1', amount: 2000 }, { label: 1, amount: 'beaucoup' }, 9], notes: false },
        images: [{ url: 'https://i/1.png', caption: 'Vue' }, { url: 5 }, { url: 'https://i/2.png', caption: 3 }],
        theme: { accent: '#123', background: 0 },
      }),
    ).toEqual({
      title: 'Site',
      sections: [{ heading: 'A', items: ['un', 'deux'] }],
      deliverables: ['L1'],
      pricing: { total: 5500, breakdown: [{ label: 'P1', amount: 2000 }, {}] },
      images: [{ url: 'https://i/1.png', caption: 'Vue' }, { url: 'https://i/2.png' }],
      theme: { accent: '#123' },
    });
  });
});

describe('theme and file name', () => {
  it('a theme giving only the accent keeps the other emerald colours', () => {
    expect(resolveTheme({ accent: 'red', text: '' })).toEqual({
      background: '#FAFAF9', hero_gradient_from: 'oklch(0.30 0.08 175)', hero_gradient_to: 'oklch(0.20 0.06 165)', accent: 'red', text: '#1A1A17', surface: '#fff',
    });
  });

  it.each([['33', 20], ['cc', 80], ['15', 8], ['aa', 67], ['1a', 10], ['99', 60], ['66', 40]])('mix %s gives %i %', (hh, p) => {
    expect(mixColour('#000', hh)).toBe(`color-mix(in srgb, #000 ${p}%, transparent)`);
  });

  it.each<[string, string]>([
    ['Refonte du Showroom — Été 2027 !', 'refonte-du-showroom-ete-2027'],
    ['  ...Ça -- marche?? ', 'ca-marche'],
    ['', 'sans-titre'],
    ['!!!', 'sans-titre'],
    ['a'.repeat(50), 'a'.repeat(40)],
  ])('slug of %j', (titre, slug) => expect(slugProposition(titre)).toBe(slug));

  it('an empty title names the file proposition-sans-titre-<date>.html', () => {
    expect(nomFichierProposition(undefined, '2026-12-16')).toBe('proposition-sans-titre-2026-12-16.html');
  });
});

describe('renderProposalHtml', () => {
  const profil = { name: 'Studio <B>', owner: 'Léa', siret: '' };

  it('texts, colours and image addresses cannot become markup', () => {
    const html = renderProposalHtml(
      {
        title: 'Titre "x"', client: '<script>alert(1)</script>', contact: "O'Neil", date: '1 janvier 2027',
        theme: { accent: 'red;}</style><script>x()</script>' },
        images: [{ url: 'https://i/a.png" onerror="x()', caption: '<b>légende</b>' }],
      },
      profil,
    );
    expect(html).not.toContain('<script>');
    expect(html).toContain('&lt;script&gt;alert(1)&lt;/script&gt;');
    expect(html.match(/<\/style>/g)).toHaveLength(1);
    expect(html).toContain('red;}&lt;/style&gt;');
    expect(html).toContain('src="https://i/a.png%22 onerror=%22x()"');
    expect(html).toContain('alt="%3Cb%3Elégende%3C/b%3E"');
    expect(html).toContain('<div class="caption">&lt;b&gt;légende&lt;/b&gt;</div>');
    expect(html).toContain('<title>Titre &quot;x&quot; — &lt;script&gt;alert(1)&lt;/script&gt;</title>');
    expect(html).toContain('O&#39;Neil');
    expect(html).toContain('Studio &lt;B&gt;');
  });

  it('optional blocks only when present; closing block and footer always', () => {
    const html = renderProposalHtml({ title: 'T', client: 'ab' }, { name: 'Studio' });
    for (const absent of ['Aperçu', 'Approche &amp; plan', 'Livrables', 'Budget proposé', 'class="intro"', 'class="conclusion"']) expect(html).not.toContain(absent);
    expect(html).toContain('Prêts à démarrer ?');
    expect(html).toContain('<footer><span>Studio · </span>');
    expect(html).toContain('<div class="avatar">AB</div>');
    expect(html).toContain('background:#FAFAF9');
  });

  it('amounts are whole euros in French form, the SIRET in the footer', () => {
    const html = renderProposalHtml(
      { title: 'T', client: 'C', pricing: { total: 5500.4, breakdown: [{ label: 'Phase 1', amount: 2000 }] }, call_to_action: 'On y va ?' },
      { name: 'Studio', siret: '12345678900011' },
    ).replace(/\u202f/g, ' ');
    expect(html).toContain('<div class="total">5 500 €</div>');
    expect(html).toContain('<span>Phase 1</span><span>2 000 €</span>');
    expect(html).toContain('Studio · SIRET 12345678900011');
    expect(html).toContain('On y va ?');
  });
});
