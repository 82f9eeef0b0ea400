import { describe, expect, it } from 'vitest';
import { classerFacture, factureDeclarable, montantsEncaisses, periodeEreporting, ventilationTva } from './ereporting';

const franchise = { id: 'p', forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise' };
const normal = { id: 'p', forme_juridique: 'ei', regime_fiscal: 'reel_normal', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal' };
const simplifie = { ...normal, regime_fiscal: 'reel_simplifie', regime_tva: 'reel_simplifie' };
const TVA20 = { collecte: true, taux_defaut: 20 };
const carte = (name: string, plus: object = {}) => ({ id: 'c-' + name, profile_id: 'p', name, ...plus }) as never;
const ligne = (total: number, category = 'prestation', tva_rate = 20) => ({ label: 'x', qty: 1, unit_price: total, total, category, tva_rate });

describe('classification of a sale', () => {
  it.each<[string, object, object[], string, string, string]>([
    ['Belgian company form', { client: 'Brouwerij Noord BVBA' }, [carte('Brouwerij Noord BVBA', { country: 'Belgique' })], 'b2b_international', 'BE', 'Entreprise établie hors de France (BE).'],
    ['Belgian private person', { client: 'Noord Verhuur' }, [carte('Noord Verhuur', { country: 'Belgique' })], 'b2c', 'BE', "Client établi hors de France (BE) sans identifiant d'entreprise : traité comme un particulier."],
    ['unknown country', { client: 'Kerlo' }, [carte('Kerlo', { country: 'Bretagne' })], 'b2c', 'FR', 'Pas de SIREN sur la facture ni dans la fiche client : traité comme un particulier. Pays « Bretagne » non reconnu dans la fiche client : traité comme la France — corrigez-le (code ISO, ex. « DE »).'],
    ['French company', { client: 'Studio', client_siren: '552 100 554' }, [], 'b2b_france', 'FR', "Entreprise française (SIREN) : passe par la facture électronique, pas par l'e-reporting."],
    ['no card', { client: 'Inconnu' }, [], 'b2c', 'FR', 'Aucune fiche client à ce nom : traité comme un particulier — à vérifier.'],
    ['deposited', { client: 'Noord Verhuur', pa_sent_id: 3 }, [carte('Noord Verhuur', { country: 'Belgique' })], 'b2b_france', 'BE', 'Déposée sur le réseau : déclarée par la facture électronique elle-même.'],
  ])('%s', (_n, facture, clients, destination, pays, raison) => {
    expect(classerFacture(facture, franchise, clients as never)).toEqual({ destination, pays, raison });
  });
});

describe('amounts by category and rate', () => {
  it.each<[string, object, string, object[]]>([
    ['deposit deducted', { items: [ligne(1000)], acompte_deposit: 300, tva_emission: TVA20 }, 'FR', [{ categorie: 'TPS1', taux: 20, ht: 700, tva: 140 }]],
    ['credit note of goods', { doc_type: 'avoir', items: [ligne(-100, 'marchandise')], tva_emission: TVA20 }, 'FR', [{ categorie: 'TLB1', taux: 20, ht: -100, tva: -20 }]],
    ['buyer in Switzerland', { items: [ligne(100)], tva_emission: TVA20 }, 'CH', [{ categorie: 'TPS1', taux: 0, ht: 100, tva: 0 }]],
    ['buyer in Spain', { items: [ligne(100, 'prestation', 10)], tva_emission: TVA20 }, 'ES', [{ categorie: 'TPS1', taux: 10, ht: 100, tva: 10 }]],
    ['a credit note with a half cent of VAT, as printed', { doc_type: 'avoir', items: [ligne(-10.05, 'prestation', 10), ligne(-0.25, 'prestation', 2.1)], tva_emission: TVA20 }, 'FR', [{ categorie: 'TPS1', taux: 10, ht: -10.05, tva: -1.01 }, { categorie: 'TPS1', taux: 2.1, ht: -0.25, tva: -0.01 }]],
    ['lines to the cent, as printed', { items: [{ label: 'a', qty: 1, unit_price: 0.125, tva_rate: 20, category: 'prestation' }, { label: 'b', qty: 1, unit_price: 0.125, tva_rate: 20, category: 'prestation' }], tva_emission: TVA20 }, 'FR', [{ categorie: 'TPS1', taux: 20, ht: 0.26, tva: 0.05 }]],
    ['uncategorised line of a mixed invoice', { nature_op: 'mixte', items: [{ label: 'a', qty: 2, unit_price: 10 }, ligne(5, 'marchandise')], tva_emission: TVA20 }, 'FR', [{ categorie: 'TPS1', taux: 20, ht: 20, tva: 4 }, { categorie: 'TLB1', taux: 20, ht: 5, tva: 1 }]],
  ])('%s', (_n, facture, pays, attendu) => expect(ventilationTva(facture, normal, pays)).toEqual(attendu));

  it('collected amounts: services only, reduced by the deposits received', () => {
    const f = { items: [ligne(500), ligne(500, 'marchandise')], acompte_deposit: 200, acompte_deposit_ttc: 240, tva_emission: TVA20 };
    expect(montantsEncaisses(f, normal, 'FR')).toEqual([{ taux: 20, montant: 480 }]);
    expect(montantsEncaisses(f, { ...normal, tva_option_debits: true }, 'FR')).toBeNull();
    expect(montantsEncaisses({ items: [ligne(300, 'prestation', 0)], tva_emission: { collecte: false, taux_defaut: 0 } }, franchise, 'FR')).toEqual([{ taux: 0, montant: 300 }]);
    expect(montantsEncaisses({ items: [ligne(300, 'marchandise')], tva_emission: TVA20 }, normal, 'FR')).toBeNull();
    expect(montantsEncaisses({ doc_type: 'avoir', items: [ligne(-300)], tva_emission: TVA20 }, normal, 'FR')).toBeNull();
  });

  it('a cancelled invoice counts only with its issued credit note', () => {
    const annulee = { number: 'F-1', status: 'annulee', profile_id: 'p' };
    expect(factureDeclarable(annulee, [])).toBe(false);
    expect(factureDeclarable(annulee, [{ doc_type: 'avoir', status: 'issued', rectifies: 'F-1', profile_id: 'p' }])).toBe(true);
    expect(factureDeclarable(annulee, [{ doc_type: 'avoir', status: 'draft', rectifies: 'F-1', profile_id: 'p' }])).toBe(false);
    expect(factureDeclarable({ status: 'draft' }, [])).toBe(false);
  });
});

describe('reporting period', () => {
  it.each<[string, object, string, number, object]>([
    ['franchise', franchise, '2028-04-15', 0, { debut: '2028-03-01', fin: '2028-04-30', libelle: 'mars–avril 2028', cadence: 'bimestrielle', echeance: 'entre le 25 et le 30 de mai 2028' }],
    ['franchise, one back', franchise, '2028-04-15', -1, { debut: '2028-01-01', fin: '2028-02-29', libelle: 'janvier–février 2028' }],
    ['quarterly returns', simplifie, '2028-07-03', 0, { debut: '2028-07-01', fin: '2028-07-31', libelle: 'juillet 2028', cadence: 'mensuelle', echeance: "avant le 10 d'août 2028" }],
    ['monthly returns', { ...simplifie, tva_ca3_mensuelle: true }, '2028-07-03', 0, { echeance: 'par décade, au plus tard 10 jours après chaque décade' }],
    ['over the year end', franchise, '2027-12-31', 0, { debut: '2027-11-01', fin: '2027-12-31', libelle: 'novembre–décembre 2027', echeance: 'entre le 25 et le 30 de janvier 2028' }],
  ])('%s', (_n, profil, date, decalage, attendu) => expect(periodeEreporting(profil, date, decalage)).toMatchObject(attendu));
});
