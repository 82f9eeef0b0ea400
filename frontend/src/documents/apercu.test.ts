// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { dessinerApercu, preparerApercu, previewTitle, sanitizePreviewHtml } from './apercu';

const parser = (html: string) => new DOMParser().parseFromString(html, 'text/html');

describe('document preview', () => {
  it.each<[string, string, string]>([
    ['script element', '<p>a</p><script>alert(1)</script>', '<p>a</p>'],
    ['frames, objects, embeds, bases and forms', '<iframe src="x"></iframe><object></object><embed><base href="/"><form><input></form><p>b</p>', '<p>b</p>'],
    ['event handlers in any case', '<img src="l.png" onerror="x()" OnLoad="y()"><p onclick="z()">c</p>', '<img src="l.png"><p>c</p>'],
    ['script addresses', '<a href="  JavaScript:alert(1)">1</a><a href="vbscript:x">2</a><img src="data:text/html,<b>">' +
      '<svg><a xlink:href="javascript:y"><text>3</text></a></svg>',
      '<a>1</a><a>2</a><img><svg><a><text>3</text></a></svg>'],
    ['addresses that stay', '<a href="https://calvorin.fr">w</a><img src="data:image/png;base64,AAAA">',
      '<a href="https://calvorin.fr">w</a><img src="data:image/png;base64,AAAA">'],
  ])('sanitising removes %s', (_cas, html, attendu) => {
    expect(sanitizePreviewHtml(parser(html)).body.innerHTML).toBe(attendu);
  });

  it('keeps the style text without its imports, and the body markup', () => {
    const html =
      '<!doctype html><html><head><title>t</title><style>@import url("data:text/css,x");\n.page{color:red}</style>' +
      "<style>@import 'autre.css' screen; b{font-weight:700}</style></head>" +
      '<body><div class="page-root"><div class="page" onclick="x()">Texte</div></div><script>y()</script></body></html>';
    const { style, noeuds } = preparerApercu(html);
    expect(style).toBe('\n.page{color:red}\n b{font-weight:700}');
    const bloc = document.createElement('div');
    bloc.append(...noeuds);
    expect(bloc.innerHTML).toBe('<div class="page-root"><div class="page">Texte</div></div>');
  });

  it('draws into the sheet shadow root, again on each change, and runs none of the document', () => {
    const feuille = document.createElement('div');
    document.body.appendChild(feuille);
    (window as unknown as { touche: number }).touche = 0;
    dessinerApercu(feuille, '<style>.page{margin:0}</style><div class="page" onmouseover="window.touche=1">Un</div><script>window.touche=2</script>');
    const racine = feuille.shadowRoot;
    expect(racine).not.toBeNull();
    expect(racine?.querySelector('.page')?.textContent).toBe('Un');
    expect(racine?.querySelector('style')?.textContent).toBe('.page{margin:0}');
    racine?.querySelector('.page')?.dispatchEvent(new MouseEvent('mouseover'));
    dessinerApercu(feuille, '<div class="page">Deux</div>');
    expect(feuille.shadowRoot).toBe(racine);
    expect(racine?.querySelectorAll('.page')).toHaveLength(1);
    expect(racine?.querySelector('.page')?.textContent).toBe('Deux');
    expect((window as unknown as { touche: number }).touche).toBe(0);
    expect(feuille.childNodes).toHaveLength(0);
  });

  it.each<[string, string]>([
    ['Aperçu du devis DEV-2026-0001', 'devis DEV-2026-0001'],
    ['aperçu de la facture F-1', 'facture F-1'],
    ['APERCU des avoirs', 'avoirs'],
    ['Aperçu — Facture F-1', 'Facture F-1'],
    ['Aperçu : bulletin', 'bulletin'],
    ['Aperçu · bulletin', 'bulletin'],
    ['Aperçu - Devis', 'Devis'],
    ['Aperçu', 'Aperçu'],
    ['  Facture F-2  ', 'Facture F-2'],
    ['Aperçus', 'Aperçus'],
    ['Aperçu desserts', 'desserts'],
  ])('title %j shows as %j', (titre, attendu) => {
    expect(previewTitle(titre)).toBe(attendu);
  });
});
