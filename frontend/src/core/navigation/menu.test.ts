import { describe, expect, it } from 'vitest';
import { PROFIL_PAR_DEFAUT, type ProfileRecord } from '../profiles/profil';
import { entreeActive, NAV_GROUPS, pagesVisibles, sousTitreProfil } from './menu';

const p = (champs: Record<string, unknown>) => ({ ...PROFIL_PAR_DEFAUT, ...champs }) as ProfileRecord;
const libelles = (profil: ProfileRecord) => pagesVisibles(profil).map((g) => [g.label ?? null, g.entries.map((e) => e.label)]);

describe('pagesVisibles', () => {
  it('a micro-entrepreneur in franchise sees no VAT, statement or employees', () => {
    expect(libelles(PROFIL_PAR_DEFAUT)).toEqual([
      [null, ['Tableau de bord', 'Calvorin AI']],
      ['Documents', ['Premier contact', 'Devis', 'Factures', 'Facture électronique', 'Clients', 'Documents']],
      ['Revenus & fiscalité', ['Hub revenus', 'Dépenses', 'URSSAF', 'Impôts annuels', 'Calendrier']],
      ['Outils', ['Lecteur CSV', 'Aide & docs', 'Paramètres']],
    ]);
  });

  it('a company with employees sees everything, with its social charges', () => {
    const groupes = pagesVisibles(p({ regime: 'sasu', has_employees: true }));
    expect(groupes[1].entries.map((e) => e.id)).toEqual(['premier-contact', 'quotes', 'invoices', 'einvoicing', 'clients', 'documents', 'salaries']);
    expect(groupes[2].entries.map((e) => e.label)).toEqual(['Hub revenus', 'Dépenses', 'TVA', 'Charges sociales', 'Impôts annuels', 'Bilan', 'Calendrier']);
  });

  it('has_employees must be exactly true; a farm sees MSA', () => {
    expect(pagesVisibles(p({ has_employees: 'oui' }))[1].entries.some((e) => e.id === 'salaries')).toBe(false);
    expect(pagesVisibles(p({ categorie_fiscale: 'ba' }))[2].entries.find((e) => e.id === 'urssaf')?.label).toBe('MSA');
  });

  it('leaves the menu table itself unchanged', () => {
    pagesVisibles(p({ regime: 'sasu' }));
    expect(NAV_GROUPS[2].entries.find((e) => e.id === 'urssaf')?.label).toBe('URSSAF');
  });
});

describe('sousTitreProfil', () => {
  it.each<[Record<string, unknown>, string]>([
    [{}, 'Micro-entrepreneur · BNC'],
    [{ categorie_fiscale: 'bic_vente' }, 'Micro-entrepreneur · BIC ventes'],
    [{ categorie_fiscale: 'ba' }, 'Micro-BA (agricole)'],
    [{ regime: 'ei' }, 'EI au réel · BIC services'],
    [{ regime: 'sasu' }, 'SASU · IS'],
    [{ forme_juridique: 'eurl', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'franchise' }, 'EURL · IR'],
    [{ forme_juridique: 'autre', regime_fiscal: 'reel_normal', categorie_fiscale: 'bnc', regime_tva: 'franchise', sub: '' }, 'Activité personnalisée'],
    [{ forme_juridique: 'autre', regime_fiscal: 'reel_normal', categorie_fiscale: 'bnc', regime_tva: 'franchise', sub: 'Association' }, 'Association'],
  ])('%j reads %s', (champs, attendu) => {
    expect(sousTitreProfil(p(champs))).toBe(attendu);
  });
});

describe('active entry', () => {
  it.each<[string, string, boolean]>([
    ['/devis/edition/q-123', '/devis', true],
    ['/devis', '/devis', true],
    ['/devisxyz', '/devis', false],
    ['/', '/', true],
    ['/devis', '/', false],
  ])('%s activates %s: %s', (chemin, cible, attendu) => {
    expect(entreeActive(chemin, cible)).toBe(attendu);
  });
});
