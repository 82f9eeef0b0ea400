import { describe, expect, it } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { barres, boiteInfobulle, etiquettesEchelle, formatEuroGraphe, geometrieJauge, hautEchelleLigne, pointsSparkline, rangeSurvolee, xLigne, yLigne } from './geometrie';
import { LineChart } from './LineChart';
import { BarChart } from './BarChart';

describe('line chart scale', () => {
  it.each<[number, number, string[]]>([
    [950, 1050, ['0k', '1k', '1k']],
    [10000, 10500, ['0k', '5k', '11k']],
    [2345, 3150, ['0k', '2k', '3k']],
    [0, 1000, ['0k', '1k', '1k']],
    [-50, 1000, ['0k', '1k', '1k']],
  ])('largest value %d gives top %d and labels %j', (max, haut, etiquettes) => {
    expect(hautEchelleLigne(max)).toBeCloseTo(haut, 6);
    expect(etiquettesEchelle(hautEchelleLigne(max))).toEqual(etiquettes);
  });

  it('places rows across the plot and values up its height', () => {
    expect([xLigne(0, 3, 540), xLigne(1, 3, 540), xLigne(2, 3, 540)]).toEqual([40, 284, 528]);
    expect([yLigne(0, 1000, 200), yLigne(1000, 1000, 200)]).toEqual([174, 14]);
  });

  it('one row sits at the left edge and any hover shows it', () => {
    expect(xLigne(0, 1, 540)).toBe(40);
    expect([rangeSurvolee(40, 1, 540), rangeSurvolee(500, 1, 540)]).toEqual([0, 0]);
  });

  it.each<[number, number, number | null]>([
    [35, 12, null],
    [36, 12, 0],
    [532, 12, 11],
    [533, 12, null],
    [284, 12, 6],
    [100, 0, null],
  ])('pointer at %d over %d rows hovers %s', (x, n, attendu) => {
    expect(rangeSurvolee(x, n, 540)).toBe(attendu);
  });

  it('draws points with one decimal, the grid and the month labels', () => {
    const svg = renderToStaticMarkup(
      createElement(LineChart, { data: [{ month: 'janv.', a: 333 }, { month: 'févr.' }], series: [{ key: 'a', label: 'A', color: 'red' }] }),
    );
    expect(svg).toContain('d="M40.0 123.3 L528.0 174.0"');
    expect(svg.match(/<line /g)).toHaveLength(5);
    expect(svg).toContain('>févr.<');
    expect(svg).toContain('class="g-chart"');
  });
});

describe('bar chart', () => {
  it('all zero values draw bars of height 0 and keep their labels', () => {
    const g = barres([0, 0], 540, 180);
    expect(g.map((b) => b.hauteur)).toEqual([0, 0]);
    expect(g.map((b) => b.centre)).toEqual([157, 407]);
    const svg = renderToStaticMarkup(createElement(BarChart, { data: [{ label: 'T1', value: 0 }, { label: 'T2', value: 0, faded: true }] }));
    expect(svg).toContain('>T1<');
    expect(svg).toContain('opacity="0.35"');
  });

  it('the tallest bar reaches 1/1.1 of the plot', () => {
    const [a, b] = barres([50, 100], 540, 180);
    expect(b.hauteur).toBeCloseTo(148 / 1.1, 6);
    expect(a.hauteur).toBeCloseTo(74 / 1.1, 6);
    expect(b.largeur).toBe(150);
  });
});

describe('tooltip', () => {
  const lignes = [{ label: 'Services', color: 'x', value: '1 234 €' }];
  it('opens right of the point, left near the right edge, 4 from the left edge when both fail', () => {
    expect(boiteInfobulle(100, 14, 540, lignes)).toEqual({ x: 110, y: 16, w: 110, h: 32 });
    expect(boiteInfobulle(500, 14, 540, lignes).x).toBe(380);
    expect(boiteInfobulle(60, 14, 150, lignes).x).toBe(4);
  });
  it('grows with its longest line', () => {
    expect(boiteInfobulle(0, 0, 540, [{ label: 'x'.repeat(20), color: '', value: 'y'.repeat(10) }]).w).toBe(188);
  });
});

describe('gauge and sparkline', () => {
  it('clamps the gauge fraction', () => {
    expect(geometrieJauge(200, 100, 220).p).toBe(1);
    expect(geometrieJauge(-5, 100, 220).p).toBe(0);
    const g = geometrieJauge(50, 100, 220);
    expect(g).toMatchObject({ r: 96, cx: 110, cy: 118 });
    expect(g.valeur).toBe('M 14.0 118.0 A 96 96 0 0 1 110.0 22.0');
  });
  it('a sparkline whose values differ by less than 1 is nearly flat', () => {
    const p = pointsSparkline([10, 10.5], 100, 30);
    expect(p[0]).toEqual([2, 28]);
    expect(p[1][1]).toBeCloseTo(15, 6);
  });
});

it('chart value text', () => {
  expect(formatEuroGraphe(12345.5)).toBe('12\u202f346 €');
  expect(formatEuroGraphe(-2.5)).toBe('\u22123 €');
});
