import { describe, expect, it } from 'vitest';
import type { ProfileRecord } from '../core/profiles/profil';
import { generateAttestationHtml } from '../attestation-html';
import { generateDecisionAssocieUnique, generatePvAssemblee, partsDesAssocies, type EntreeRegistres } from '../registres-html';
import { generateFicheFournisseurHtml } from '../fiche-fournisseur-html';
import { conseilFournisseur } from '../parametres/DocumentsAdministratifs';
import { nomFichierProfil } from './pageAdministrative';

type P = Partial<ProfileRecord>;
const SOCIETE: P = { name: 'Studio <Nord>', owner: 'Léa & Co', forme_juridique: 'sarl', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie',
  siret: '73282932000074', siren: '732829320', address: '1 rue X', legal_capital: 1000 };
const nb = (t: string) => t.replace(/[\u202f\u00a0]/g, ' ');
const entree = (patch: Partial<EntreeRegistres> = {}): EntreeRegistres => ({ exercice: 2026, resultat: 12000, affectation: 'report', associes: [], ...patch });

describe('administrative documents', () => {
  it('every document is a whole page without title, with the profile escaped as text', () => {
    for (const html of [
      generateAttestationHtml(SOCIETE, '1.2.3'),
      generateDecisionAssocieUnique(SOCIETE, entree()),
      generatePvAssemblee(SOCIETE, entree()),
      generateFicheFournisseurHtml(SOCIETE),
    ]) {
      expect(html.startsWith('<!doctype html><html lang="fr"><head><meta charset="utf-8"><style>')).toBe(true);
      expect(html).not.toMatch(/<title/i);
      expect(html).toContain('<div class="page-root"><div class="page">');
      expect(html).toContain('Studio &lt;Nord&gt;');
      expect(html).not.toContain('<Nord>');
    }
  });

  it('the attestation names the user with SIRET and address only when set', () => {
    expect(generateAttestationHtml(SOCIETE, '1.2.3')).toContain('<b>Studio &lt;Nord&gt;</b> (SIRET 73282932000074)<br>1 rue X');
    const seul = generateAttestationHtml({ name: 'Solo' }, '1.2.3');
    expect(seul).toContain('<div class="cadre"><b>Solo</b></div>');
    expect(seul).toContain('(version 1.2.3)');
  });

  it.each([
    [[], [{ name: 'Léa & Co', parts: 100 }], 100],
    [[{ name: 'A', parts: 60 }, { name: 'B', parts: 40 }], [{ name: 'A', parts: 60 }, { name: 'B', parts: 40 }], 100],
    [[{ name: 'A', parts: 0 }, { name: 'B', parts: 0 }], [{ name: 'A', parts: 0 }, { name: 'B', parts: 0 }], 100],
    [[{ name: 'A', parts: 30 }], [{ name: 'A', parts: 30 }], 30],
  ])('partners %j', (associes, liste, total) => {
    expect(partsDesAssocies(SOCIETE, associes)).toEqual({ associes: liste, total });
  });

  it('the minutes without partners speak of the owner and 100 parts; no owner gives "Associé"', () => {
    expect(generatePvAssemblee(SOCIETE, entree())).toContain("l'intégralité des 100 parts/actions");
    expect(partsDesAssocies({}, []).associes).toEqual([{ name: 'Associé', parts: 100 }]);
  });

  it('a dividend is shared by parts; partners at 0 and 0 get 0.0 %', () => {
    const pv = nb(generatePvAssemblee(SOCIETE, entree({ affectation: 'dividendes', dividendes: 5000, associes: [{ name: 'A', parts: 60 }, { name: 'B', parts: 40 }] })));
    expect(pv).toContain('<tr><td>A</td><td>60.0 %</td><td>3 000,00 €</td></tr>');
    expect(pv).toContain('<tr><td>B</td><td>40.0 %</td><td>2 000,00 €</td></tr>');
    expect(pv).toContain('Affectation du solde, soit 7 000,00 €, en report à nouveau.');
    const zero = nb(generatePvAssemblee(SOCIETE, entree({ affectation: 'dividendes', dividendes: 100, associes: [{ name: 'A', parts: 0 }, { name: 'B', parts: 0 }] })));
    expect(zero).toContain('<tr><td>A</td><td>0.0 %</td><td>0,00 €</td></tr>');
  });

  it('with the allocation "report" neither register shows a dividend', () => {
    for (const html of [generatePvAssemblee(SOCIETE, entree()), generateDecisionAssocieUnique(SOCIETE, entree())]) {
      expect(html).not.toContain('dividende');
      expect(nb(html)).toContain("Affectation de l'intégralité du résultat, soit 12 000,00 €, en report à nouveau.");
    }
    expect(nb(generateDecisionAssocieUnique(SOCIETE, entree({ affectation: 'reserve' })))).toContain('soit 12 000,00 €, au compte de réserves.');
    expect(nb(generateDecisionAssocieUnique(SOCIETE, entree()))).toContain('SARL au capital de 1 000,00 €');
    expect(generateDecisionAssocieUnique({ name: 'X' }, entree())).toContain('<b>[associé unique]</b>');
  });

  it('the supplier sheet prints the franchise even with a VAT number, and leaves empty rows out', () => {
    const ei: P = { name: 'Solo', forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', tva_intracom: 'FR00123456789' };
    const html = generateFicheFournisseurHtml(ei);
    expect(html).toContain('TVA non applicable, art. 293 B du CGI (franchise en base)');
    expect(html).not.toContain('FR00123456789');
    expect(html).not.toContain('>SIRET<');
    expect(html).toContain("n'est pas immatriculée au RCS");
    const societe = generateFicheFournisseurHtml({ ...SOCIETE, rcs_ville: 'Nantes', registre_type: 'rm' });
    expect(nb(societe)).toContain('SARL au capital de 1 000 €');
    expect(societe).toContain('RM Nantes 732829320');
    expect(societe).toContain('Assujetti à la TVA — n° intracom. à compléter');
  });

  it.each([
    [{ forme_juridique: 'ei', categorie_fiscale: 'bic_vente' }, 'commercant'],
    [{ forme_juridique: 'ei', categorie_fiscale: 'bic_services' }, 'artisan'],
    [{ forme_juridique: 'ei', categorie_fiscale: 'bnc', registre_type: 'rne' }, 'artisan'],
    [{ forme_juridique: 'ei', categorie_fiscale: 'bnc' }, 'liberal'],
    [{ forme_juridique: 'sasu', categorie_fiscale: 'bic_vente' }, 'societe'],
  ])('supplier advice for %j', (profil, cas) => {
    expect(conseilFournisseur({ regime_fiscal: 'micro', regime_tva: 'franchise', ...profil })).toBe(cas);
  });

  it('file names turn each whitespace run into one dash', () => {
    expect(nomFichierProfil('attestation-conformite-', 'Studio  Nord\tEst')).toBe('attestation-conformite-Studio-Nord-Est.html');
  });
});
