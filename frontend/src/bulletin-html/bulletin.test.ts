// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { generateBulletinHtml } from '.';
import { payrollBreakdown } from '../fiscal/paie';
import type { EmployeeRecord } from '../domaine/gestion/stores';

const lire = (html: string) => new DOMParser().parseFromString(html, 'text/html');
const nb = (t: string | null | undefined) => String(t ?? '').replace(/[\u202f\u00a0]/g, ' ');

const salarie = (patch: Partial<EmployeeRecord> = {}): EmployeeRecord => ({
  id: 'emp-1', profile_id: 'p', first_name: 'Léa', last_name: 'Martin', role: 'Développeuse', contract: 'cdi', hired_at: '2025-09-15',
  gross_monthly: 2000, weekly_hours: 35, cadre: false, dfs_rate: 0, absences: [], cp_taken: 0, created_at: '2026-01-01T00:00:00Z', ...patch,
});
const PROFIL = { name: 'Atelier Roux', address: '3 rue des Lilas, Lyon', siret: '73282932000074' };

/** Text of each amount row, by its label. */
function lignes(doc: Document): Map<string, string> {
  const m = new Map<string, string>();
  for (const tr of doc.querySelectorAll('tr')) {
    const [a, b] = tr.querySelectorAll('td');
    if (a && b) m.set(nb(a.textContent), nb(b.textContent));
  }
  return m;
}

describe('generateBulletinHtml', () => {
  it('a whole French page, no title element, no outside address, the program fonts', () => {
    const html = generateBulletinHtml(salarie(), PROFIL, 'mai 2026');
    const doc = lire(html);
    expect(html.startsWith('<!DOCTYPE html>')).toBe(true);
    expect(doc.documentElement.lang).toBe('fr');
    expect(doc.querySelector('title')).toBeNull();
    expect(doc.querySelector('meta[charset]')?.getAttribute('charset')).toBe('utf-8');
    expect(html).not.toMatch(/https?:\/\//);
    expect(doc.querySelector('style')?.textContent).toMatch(/^@import url\("data:text\/css/);
    expect(nb(doc.body.textContent)).toContain('Atelier Roux');
    expect(nb(doc.body.textContent)).toContain('3 rue des Lilas, Lyon · SIRET 73282932000074');
    expect(nb(doc.body.textContent)).toContain('ESTIMATION — non conforme légalement');
  });

  it('amounts with two decimals, as the estimator gives them', () => {
    const k = payrollBreakdown(2000);
    const l = lignes(lire(generateBulletinHtml(salarie(), PROFIL, 'mai 2026')));
    expect(l.get('Salaire brut')).toBe('2 000,00 €');
    expect(l.get('Coût total employeur')).toBe('2 198,01 €');
    expect(l.get('Total cotisations salariales (20,8 %)')).toBe('−416,81 €');
    expect(l.get('− CSG / CRDS (9,7 % sur 98,25 % du brut)')).toBe('−' + nb(k.csg_crds.toFixed(2).replace('.', ',')) + ' €');
    const net = lire(generateBulletinHtml(salarie(), PROFIL, 'mai 2026')).querySelector('.net strong');
    expect(nb(net?.textContent)).toBe('1 583,20 €');
  });

  it.each<[string, Partial<EmployeeRecord>, { dfs: boolean; reduction: boolean; retraite: string; pied: string }]>([
    ['non-executive, low wage: reduction row and box', {}, { dfs: false, reduction: true, retraite: '− Retraite compl. AGIRC-ARRCO + CEG', pied: 'AGIRC-ARRCO non-cadre' }],
    ['executive at 6,000: no reduction', { cadre: true, gross_monthly: 6000 }, { dfs: false, reduction: false, retraite: '− Retraite compl. AGIRC-ARRCO (cadre) + CEG + APEC', pied: 'AGIRC-ARRCO cadre' }],
    ['DFS 30 %', { dfs_rate: 0.3 }, { dfs: true, reduction: true, retraite: '− Retraite compl. AGIRC-ARRCO + CEG', pied: 'AGIRC-ARRCO non-cadre' }],
  ])('%s', (_cas, patch, attendu) => {
    const doc = lire(generateBulletinHtml(salarie(patch), PROFIL, 'mai 2026'));
    const l = lignes(doc);
    const texte = nb(doc.body.textContent);
    expect(l.has('− Abattement DFS (frais professionnels 30 %)')).toBe(attendu.dfs);
    expect(l.has('= Brut abattu (assiette cotisations)')).toBe(attendu.dfs);
    expect(l.has('− Réduction générale (Fillon)')).toBe(attendu.reduction);
    expect(doc.querySelector('.info') !== null).toBe(attendu.reduction);
    expect(l.has(attendu.retraite)).toBe(true);
    expect(texte).toContain(attendu.pied + ', tranches T1/T2 PASS');
    expect(l.get('Poste · statut')).toBe('Développeuse · ' + (patch.cadre ? 'Cadre' : 'Non-cadre'));
  });

  it('optional identity rows only when set', () => {
    const sans = lignes(lire(generateBulletinHtml(salarie({ hired_at: '' }), PROFIL, 'mai 2026')));
    expect(sans.has("Date d'embauche")).toBe(false);
    expect(sans.has('N° SS')).toBe(false);
    expect(sans.has('Convention collective')).toBe(false);
    const avec = lignes(lire(generateBulletinHtml(salarie({ ssn: '1 85 05 78 006 084 36', convention_collective: '3056' }), PROFIL, 'mai 2026')));
    expect(avec.get("Date d'embauche")).toBe('15 sept. 2025');
    expect(avec.get('N° SS')).toBe('1 85 05 78 006 084 36');
    expect(avec.get('Contrat')).toBe('CDI · 35 h/sem.');
  });

  it('part time: the salary as entered, against a part-time SMIC reference', () => {
    const l = lignes(lire(generateBulletinHtml(salarie({ weekly_hours: 17.5, gross_monthly: 1000 }), PROFIL, 'mai 2026')));
    expect(l.get('Salaire brut')).toBe('1 000,00 €');
    expect(l.get('− Réduction générale (Fillon)')).toBe('−314,09 €');
    expect(l.get('Contrat')).toBe('CDI · 17,5 h/sem.');
  });

  it('markup characters in names show as characters and never make markup', () => {
    const doc = lire(
      generateBulletinHtml(
        salarie({ first_name: '<img src=x onerror=alert(1)>', last_name: 'A&B <b>', role: '"x"' }),
        { name: '<script>alert(1)</script>', address: 'a > b' },
        '<i>mai</i>',
      ),
    );
    expect(doc.querySelector('img, script, b, i')).toBeNull();
    expect(lignes(doc).get('Salarié')).toBe('<img src=x onerror=alert(1)> A&B <b>');
    expect(doc.querySelector('h1')?.textContent).toBe('<script>alert(1)</script>');
    expect(nb(doc.body.textContent)).toContain('<i>mai</i>');
  });
});

describe('printable pages keep the text of signs and brackets', () => {
  // Ligatures and contextual forms (a minus or bracket beside digits) are
  // glyphs without a character: the PDF text would lose them.
  const pages: [string, () => Promise<string>][] = [
    ['payslip', async () => generateBulletinHtml(salarie(), PROFIL, 'mai 2026')],
    ['attestation', async () => (await import('../attestation-html')).generateAttestationHtml(PROFIL, '1.0')],
    ['supplier sheet', async () => (await import('../fiche-fournisseur-html')).generateFicheFournisseurHtml(PROFIL)],
    ['minutes', async () => (await import('../registres-html')).generatePvAssemblee(PROFIL, { annee: 2026, resultat: -389.09, associes: [] } as never)],
  ];
  it.each(pages)('%s', async (_n, page) => {
    const style = lire(await page()).querySelector('style')?.textContent ?? '';
    const corps = /(?:^|[}\s])body[^{]*\{([^}]*)\}/.exec(style.replace(/@import[^;]*;/g, ''))?.[1] ?? '';
    expect(corps).toContain('font-variant-ligatures:none');
    for (const f of ['"calt" 0', '"clig" 0', '"liga" 0', '"tnum" 0']) expect(corps).toContain(f);
  });
});
