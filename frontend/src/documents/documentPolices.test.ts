// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { generateQuoteHtml } from './documentHtml';

describe('fonts of the printed page', () => {
  it('come from the page itself, Latin faces only, and nothing asks an outside address', () => {
    const html = generateQuoteHtml({ number: 'DEV-1', client: 'X', items: [{ label: 'a', qty: 1, unit_price: 1 }] }, { name: 'Moi' });
    const importe = /<style>@import url\("data:text\/css;charset=utf-8,([^"]+)"\);/.exec(html);
    expect(importe).not.toBeNull();
    const polices = decodeURIComponent((importe?.[1] ?? '').replace(/\\\)/g, ')'));
    const faces = Array.from(polices.matchAll(/font-family:'([^']+)';font-style:normal;font-display:swap;font-weight:(\d+);src:url\(data:font\/woff2;base64,[A-Za-z0-9+/=]+\) format\('woff2'\);unicode-range:U\+0000-00FF,/g), (m) => `${m[1]} ${m[2]}`);
    expect(faces).toEqual(['Inter 400', 'Inter 500', 'Inter 600', 'Inter Tight 500', 'Inter Tight 600', 'Inter Tight 700', 'JetBrains Mono 400', 'JetBrains Mono 500']);
    expect(html).not.toMatch(/https?:\/\//);
  });
});
