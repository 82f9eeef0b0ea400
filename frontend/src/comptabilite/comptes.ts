// The chart of accounts the exports write, and the cent arithmetic that keeps
// every entry balanced.
export { enCentimes } from '../fiscal/centimes';

export interface Compte {
  code: string;
  libelle: string;
}

const PRODUITS: Record<string, Compte> = {
  marchandise: { code: '707', libelle: 'Ventes de marchandises' },
  'main-oeuvre': { code: '706', libelle: 'Prestations de services' },
  prestation: { code: '706', libelle: 'Prestations de services' },
  'sous-traitance': { code: '704', libelle: 'Travaux / études' },
};
const PRODUITS_ANNEXES: Compte = { code: '708', libelle: 'Produits des activités annexes' };

export function compteProduit(categorie: unknown): Compte {
  return typeof categorie === 'string' && Object.hasOwn(PRODUITS, categorie) ? PRODUITS[categorie] : PRODUITS_ANNEXES;
}

const HONORAIRES: Compte = { code: '6226', libelle: 'Honoraires' };
const CHARGES: Record<string, Compte> = {
  achats_marchandises: { code: '607', libelle: 'Achats de marchandises' },
  fournitures_bureau: { code: '6064', libelle: 'Fournitures administratives' },
  loyer: { code: '613', libelle: 'Locations' },
  energie: { code: '606', libelle: 'Achats non stockés (énergie)' },
  internet_telephone: { code: '626', libelle: 'Frais postaux et télécom' },
  deplacements: { code: '625', libelle: 'Déplacements, missions' },
  repas: { code: '6256', libelle: 'Missions et réceptions' },
  formation: { code: '6333', libelle: 'Formation professionnelle' },
  assurance: { code: '616', libelle: "Primes d'assurance" },
  honoraires_compta: HONORAIRES,
  honoraires_avocat: HONORAIRES,
  honoraires_autre: HONORAIRES,
  abonnements_logiciel: { code: '6181', libelle: 'Abonnements / documentation' },
  materiel: { code: '2183', libelle: 'Matériel (immobilisation)' },
  petit_outillage: { code: '6063', libelle: 'Petit équipement / outillage' },
  frais_bancaires: { code: '627', libelle: 'Services bancaires' },
  cotisations_sociales: { code: '646', libelle: "Cotisations sociales de l'exploitant" },
  impots_taxes: { code: '635', libelle: 'Impôts et taxes' },
  sous_traitance: { code: '611', libelle: 'Sous-traitance générale' },
  autre: { code: '628', libelle: 'Divers' },
};

export function compteCharge(categorie: unknown): Compte {
  return typeof categorie === 'string' && Object.hasOwn(CHARGES, categorie) ? CHARGES[categorie] : CHARGES.autre;
}

/** "706" → "706000": the six-character account number of the file. */
export function numeroCompte(code: string): string {
  return code.padEnd(6, '0');
}

/** Whole cents written "1234,56", without sign. */
export function texteCentimes(centimes: number): string {
  const a = Math.abs(Math.round(centimes));
  return Math.floor(a / 100) + ',' + String(a % 100).padStart(2, '0');
}
