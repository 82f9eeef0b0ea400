// Issued invoices and credit notes shaped as the stored records, with the
// profile and buyer each one is exported with: the corpus run through the
// official validators.
import type { InvoiceRecord, LineRecord } from '../domaine/ventes/records';
import { PROFIL_PAR_DEFAUT, type ProfileRecord } from '../core/profiles/profil';
import type { AcheteurFacturX, OptionsFacturX } from './index';

/** Luhn check digit appended to a run of digits. */
function avecCle(debut: string): string {
  for (let c = 0; c <= 9; c++) {
    const s = debut + c;
    let somme = 0;
    for (let i = 0; i < s.length; i++) {
      let d = Number(s[s.length - 1 - i]);
      if (i % 2 === 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
      somme += d;
    }
    if (somme % 10 === 0) return s;
  }
  throw new Error('impossible');
}

export const siren = (debut: string): string => avecCle(debut.padEnd(8, '0').slice(0, 8));
export const siret = (s: string, etab = '0001'): string => avecCle(s + etab);
export const tvaFr = (s: string): string => `FR${String((12 + 3 * (Number(s) % 97)) % 97).padStart(2, '0')}${s}`;

const SIREN_VENDEUR = siren('8123456');
const SIREN_ACHETEUR = siren('4420195');

export const PROFIL_TVA: ProfileRecord = {
  ...PROFIL_PAR_DEFAUT,
  id: 'p-tva',
  name: 'Atelier Lumen SARL',
  address: '4 place du Marché, 69002 Lyon',
  siren: SIREN_VENDEUR,
  siret: siret(SIREN_VENDEUR),
  tva_intracom: tvaFr(SIREN_VENDEUR),
  iban: 'FR76 3000 6000 0112 3456 7890 189',
  bic: 'agri frpp',
  iban_holder: 'Atelier Lumen',
  penalty_rate: 10.5,
  recovery_fee: 40,
  discount_rate: 0,
  tax_activity: 'bic-services',
  payment_method_default: 'virement',
};

const SIREN_MICRO = siren('9012345');
export const PROFIL_FRANCHISE: ProfileRecord = {
  ...PROFIL_PAR_DEFAUT,
  id: 'p-micro',
  name: 'Julie Morel EI',
  address: '12 rue des Lilas\n75011 Paris',
  siren: '',
  siret: siret(SIREN_MICRO, '0002'),
  iban: 'FR7630006000011234567890189',
  bic: '',
  penalty_rate: 0,
  recovery_fee: 0,
  discount_rate: 1.5,
  vat_exempt: true,
};

export const PROFIL_VENTES: ProfileRecord = {
  ...PROFIL_TVA,
  id: 'p-ventes',
  name: 'Comptoir & Fils',
  tax_activity: 'bic-ventes',
  iban_holder: '',
  penalty_rate: 12,
  recovery_fee: 1250,
  discount_rate: 2,
};

export const ACHETEURS = {
  siren: { name: 'Bureau Véritas & Co', siren: SIREN_ACHETEUR, address: '8 avenue Foch', city: 'Paris', postal: '75008', country: 'France' },
  siret: { name: 'Menuiserie Roux', siren: siret(SIREN_ACHETEUR, '0003').replace(/(\d{3})(\d{3})(\d{3})(\d{5})/, '$1 $2 $3 $4'), address: '3 chemin du Moulin', city: 'Annecy', postal: '74000', country: '' },
  sansAdresse: { name: '  Studio Nord  ', siren: SIREN_ACHETEUR },
  belgique: { name: 'Brasserie Lambic SPRL', address: 'Rue Haute 12', city: 'Bruxelles', postal: '1000', country: 'Belgique' },
  allemagne: { name: 'Müller GmbH', address: 'Hauptstraße 5', city: 'Köln', postal: '50667', country: 'de' },
  suisse: { name: 'Horlogerie Favre SA', address: 'Rue du Rhône 40', city: 'Genève', postal: '1204', country: 'Suisse' },
  usa: { name: 'Acme Inc.', address: '1 Market Street', city: 'San Francisco', postal: '94105', country: 'États-Unis' },
} satisfies Record<string, AcheteurFacturX>;

export interface CasCorpus {
  nom: string;
  facture: InvoiceRecord;
  profil: ProfileRecord;
  acheteur: AcheteurFacturX;
  options?: OptionsFacturX;
  /** The buyer is outside France: no French electronic address. */
  etranger?: boolean;
}

const ligne = (label: string, qty: number, unit_price: number, autres: Partial<LineRecord> = {}): LineRecord => ({
  label,
  qty,
  unit_price,
  total: Math.round(qty * unit_price * 100) / 100,
  ...autres,
});

let compteur = 0;
function facture(champs: Partial<InvoiceRecord>): InvoiceRecord {
  compteur += 1;
  return {
    id: `iv-corpus${compteur}`,
    profile_id: 'p-tva',
    number: `F-2026-${String(compteur).padStart(4, '0')}`,
    status: 'issued',
    client: 'Client',
    subject: 'Prestation',
    items: [ligne('Prestation de conseil', 1, 500, { category: 'prestation', tva_rate: 20 })],
    total_ht: 500,
    issued_at: '2026-03-07',
    tva_emission: { collecte: true, taux_defaut: 20 },
    ...champs,
  };
}
const avoir = (champs: Partial<InvoiceRecord>): InvoiceRecord =>
  facture({ doc_type: 'avoir', number: `AV-2026-${String(compteur + 1).padStart(4, '0')}`, ...champs });

const FRANCHISE = { collecte: false, taux_defaut: 0, mention: 'TVA non applicable, art. 293 B du CGI' };

const LIGNES_MULTI = [
  ligne('Pose de carrelage', 12.5, 45, { category: 'main-oeuvre', unit: 'm²', tva_rate: 10 }),
  ligne('Carrelage grès cérame', 14, 32.9, { category: 'marchandise', unit: 'm2', tva_rate: 20 }),
  ligne('Livres techniques', 3, 18.5, { category: 'marchandise', unit: 'Pièces', tva_rate: 5.5 }),
  ligne('Déplacement', 1, 35, { category: 'autre', unit: 'forfait', tva_rate: 20 }),
];

const UNITES: LineRecord[] = ['h', 'Heures', 'heure.', 'j', 'jours', 'sem', 'mois', 'an', 'ml', 'cm', 'km', 'm³', 'kg', 'g', 't', 'l', 'cl', 'kWh', 'u', 'pce', 'lot', 'kit', 'paire', 'fft', 'carton', ''].map(
  (u, i) => ligne(`Article ${i + 1} (${u || 'sans unité'})`, i % 3 === 0 ? 2.5 : i + 1, 10 + i, { unit: u, category: 'prestation' }),
);

const MODES = ['virement', 'cheque', 'espèces', 'cb', 'lcr', 'prelevement', 'plateforme', 'autre'];

export function corpus(): CasCorpus[] {
  compteur = 0;
  const cas: CasCorpus[] = [];
  const ajouter = (c: CasCorpus) => cas.push(c);
  const fr = ACHETEURS.siren;

  ajouter({ nom: 'simple-20', facture: facture({}), profil: PROFIL_TVA, acheteur: fr });
  ajouter({
    nom: 'franchise',
    facture: facture({ profile_id: 'p-micro', tva_emission: FRANCHISE, items: [ligne('Séance de coaching', 3, 80, { unit: 'h', category: 'prestation' })] }),
    profil: PROFIL_FRANCHISE,
    acheteur: ACHETEURS.siret,
  });
  ajouter({
    nom: 'franchise-sans-categorie-echeance',
    facture: facture({ profile_id: 'p-micro', tva_emission: FRANCHISE, due_at: '2026-04-06', items: [ligne('Traduction', 2400, 0.085, { unit: 'u' }), ligne('Relecture', 1, 120)] }),
    profil: PROFIL_FRANCHISE,
    acheteur: fr,
  });
  ajouter({ nom: 'plusieurs-taux-mixte', facture: facture({ items: LIGNES_MULTI }), profil: PROFIL_TVA, acheteur: ACHETEURS.siret });
  ajouter({
    nom: 'taux-20-10-20',
    facture: facture({ items: [ligne('A', 1, 100, { tva_rate: 20 }), ligne('B', 2, 50, { tva_rate: 10 }), ligne('C', 1, 10, { tva_rate: 20 })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'ligne-a-zero',
    facture: facture({ items: [ligne('Formation', 1, 900, { tva_rate: 0, category: 'prestation' }), ligne('Support de cours', 1, 40, { tva_rate: 5.5, category: 'marchandise' })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'trois-fois-33-33',
    facture: facture({ items: [1, 2, 3].map((i) => ligne(`Lot ${i}`, 1, 33.33, { tva_rate: 20 })) }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'biens-seuls',
    facture: facture({ items: [ligne('Lampe', 4, 89.9, { category: 'marchandise', unit: 'pc', tva_rate: 20 })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'biens-par-activite',
    facture: facture({ profile_id: 'p-ventes', items: [ligne('Étagère chêne', 2, 149, { tva_rate: 20 }), ligne('Vis', 200, 0.05)] }),
    profil: PROFIL_VENTES,
    acheteur: fr,
  });
  ajouter({ nom: 'nature-stockee', facture: facture({ nature_op: 'mixte' }), profil: PROFIL_TVA, acheteur: fr });
  ajouter({
    nom: 'unites',
    facture: facture({ items: UNITES }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'quantites-fines',
    facture: facture({ items: [ligne('Hébergement', 1.333333, 30, { unit: 'mois', tva_rate: 20 }), ligne('Électricité', 123.45678, 0.2516, { unit: 'kwh', tva_rate: 20 })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'sans-total-stocke',
    facture: facture({ items: [{ label: 'Audit', qty: 1.5, unit_price: 333.33, tva_rate: 20 }, { label: 'Rapport', qty: 1, unit_price: 0.125, tva_rate: 20 }] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'libelle-long',
    facture: facture({ items: [ligne('Développement '.repeat(400) + 'R&D <test> "fin"', 1, 4200, { tva_rate: 20 })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'caracteres-de-controle',
    facture: facture({ items: [ligne('Copié\u0007 depuis\u000b un tableur\tavec\nretours', 1, 60, { tva_rate: 20 })], conditions: 'Net à 30 jours\u0001.' }),
    profil: { ...PROFIL_TVA, name: 'Atelier\u001f Lumen' },
    acheteur: { ...fr, name: 'Client\u0000 & <fils>' },
  });
  ajouter({
    nom: 'acompte',
    facture: facture({ is_acompte: true, subject: 'Acompte 30 %', items: [ligne('Acompte de 30 % sur devis DEV-2026-0003', 1, 300, { tva_rate: 20 })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'solde-apres-acompte',
    facture: facture({ acompte_deposit: 300, acompte_deposit_ttc: 360, acompte_refs: ['F-2026-0016'], items: [ligne('Rénovation cuisine', 1, 1000, { tva_rate: 20, category: 'main-oeuvre' })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'solde-ttc-calcule',
    facture: facture({ acompte_deposit: 250, items: [ligne('Pose', 1, 600, { tva_rate: 10, category: 'main-oeuvre' }), ligne('Fournitures', 1, 400, { tva_rate: 20, category: 'marchandise' })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({
    nom: 'solde-franchise',
    facture: facture({ profile_id: 'p-micro', tva_emission: FRANCHISE, acompte_deposit: 200, items: [ligne('Site vitrine', 1, 800, { category: 'prestation' })] }),
    profil: PROFIL_FRANCHISE,
    acheteur: fr,
  });
  ajouter({
    nom: 'avoir-total',
    facture: avoir({ rectifies: 'F-2026-0001', items: [ligne('Prestation de conseil', 1, -500, { category: 'prestation', tva_rate: 20 })], total_ht: -500 }),
    profil: PROFIL_TVA,
    acheteur: fr,
    options: { dateReference: '2026-03-07' },
  });
  ajouter({
    nom: 'avoir-partiel',
    facture: avoir({ rectifies: 'F-2026-0004', items: [LIGNES_MULTI[1]].map((l) => ({ ...l, qty: 2, unit_price: -l.unit_price, total: -65.8 })), total_ht: -65.8 }),
    profil: PROFIL_TVA,
    acheteur: ACHETEURS.siret,
    options: { dateReference: '2026-03-07' },
  });
  ajouter({
    nom: 'avoir-sans-total',
    facture: avoir({ rectifies: 'F-2026-0013', items: [{ label: 'Remise commerciale', qty: 1, unit_price: -49.99, tva_rate: 20 }], total_ht: -49.99 }),
    profil: PROFIL_TVA,
    acheteur: fr,
    options: { dateReference: '2026-02-27' },
  });
  ajouter({
    nom: 'avoir-franchise',
    facture: avoir({ profile_id: 'p-micro', tva_emission: FRANCHISE, rectifies: 'F-2026-0002', items: [ligne('Séance annulée', 1, -80, { unit: 'h' })], total_ht: -80 }),
    profil: PROFIL_FRANCHISE,
    acheteur: ACHETEURS.siret,
    options: { dateReference: '2026-03-07' },
  });
  ajouter({
    nom: 'avoir-deduit',
    facture: facture({ credit_ref: 'AV-2026-0020', credit_applied: 120, items: [ligne('Maintenance annuelle', 1, 1500, { tva_rate: 20 })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
    options: { dateReference: '2026-03-01' },
  });
  ajouter({
    nom: 'avoir-deduit-sans-date',
    facture: facture({ credit_ref: 'AV-2026-0021', credit_applied: 60, items: [ligne('Maintenance', 1, 250, { tva_rate: 20 })] }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({ nom: 'ue-belgique', facture: facture({ items: LIGNES_MULTI.slice(0, 2) }), profil: PROFIL_TVA, acheteur: ACHETEURS.belgique, etranger: true });
  ajouter({ nom: 'ue-allemagne', facture: facture({}), profil: PROFIL_TVA, acheteur: ACHETEURS.allemagne, etranger: true });
  ajouter({ nom: 'hors-ue-suisse', facture: facture({ items: LIGNES_MULTI }), profil: PROFIL_TVA, acheteur: ACHETEURS.suisse, etranger: true });
  ajouter({ nom: 'hors-ue-usa', facture: facture({ payment_method: 'cb' }), profil: PROFIL_TVA, acheteur: ACHETEURS.usa, etranger: true });
  ajouter({
    nom: 'franchise-etranger',
    facture: facture({ profile_id: 'p-micro', tva_emission: FRANCHISE, items: [ligne('Illustration', 1, 350)] }),
    profil: PROFIL_FRANCHISE,
    acheteur: ACHETEURS.suisse,
    etranger: true,
  });
  ajouter({
    nom: 'avoir-hors-ue',
    facture: avoir({ rectifies: 'F-2026-0028', items: [ligne('Prestation de conseil', 1, -500, { tva_rate: 20 })], total_ht: -500 }),
    profil: PROFIL_TVA,
    acheteur: ACHETEURS.suisse,
    options: { dateReference: '2026-03-07' },
    etranger: true,
  });
  ajouter({ nom: 'acheteur-siret', facture: facture({}), profil: PROFIL_TVA, acheteur: ACHETEURS.siret });
  ajouter({ nom: 'acheteur-sans-adresse', facture: facture({}), profil: PROFIL_TVA, acheteur: ACHETEURS.sansAdresse });
  ajouter({
    nom: 'siren-de-la-facture',
    facture: facture({ client_siren: siret(SIREN_ACHETEUR, '0009') }),
    profil: PROFIL_TVA,
    acheteur: { name: 'Garage Martin', address: '1 rue Neuve', city: 'Lille', postal: '59000', country: 'France' },
  });
  ajouter({
    nom: 'livraison-deux-lignes',
    facture: facture({ delivery_address: '12 rue des Lilas\n75011 Paris', service_date: '2026-03-02' }),
    profil: PROFIL_TVA,
    acheteur: fr,
  });
  ajouter({ nom: 'livraison-une-ligne', facture: facture({ delivery_address: 'Entrepôt B, quai 3' }), profil: PROFIL_TVA, acheteur: fr });
  ajouter({ nom: 'livraison-etranger', facture: facture({ delivery_address: 'Rue Haute 12, 1000 Bruxelles' }), profil: PROFIL_TVA, acheteur: ACHETEURS.belgique, etranger: true });
  ajouter({ nom: 'conditions-propres', facture: facture({ conditions: '  Paiement à 45 jours fin de mois.  ', due_at: '2026-04-30' }), profil: PROFIL_TVA, acheteur: fr });
  ajouter({ nom: 'echeance', facture: facture({ due_at: '2026-04-06' }), profil: PROFIL_TVA, acheteur: fr });
  ajouter({ nom: 'echeance-avant-emission', facture: facture({ due_at: '2026-03-01' }), profil: PROFIL_TVA, acheteur: fr });
  ajouter({ nom: 'date-instant', facture: facture({ issued_at: '2026-03-07T10:15:00.000Z', due_at: '2026-04-06' }), profil: PROFIL_TVA, acheteur: fr });
  ajouter({ nom: 'sans-titulaire-ni-bic', facture: facture({}), profil: { ...PROFIL_TVA, iban_holder: '', bic: '' }, acheteur: fr });
  ajouter({ nom: 'siret-vendeur-seul', facture: facture({}), profil: { ...PROFIL_TVA, siren: '' }, acheteur: fr });
  ajouter({ nom: 'penalites-suppletives', facture: facture({}), profil: { ...PROFIL_TVA, penalty_rate: 0, recovery_fee: undefined as unknown as number }, acheteur: fr });
  ajouter({ nom: 'mode-par-defaut-du-profil', facture: facture({}), profil: { ...PROFIL_TVA, payment_method_default: 'cheque' }, acheteur: fr });
  ajouter({ nom: 'taux-reduits', facture: facture({ items: [ligne('Médicament', 2, 7.2, { tva_rate: 2.1, category: 'marchandise' }), ligne('Repas', 3, 14.5, { tva_rate: 10, category: 'prestation' }), ligne('Billet', 1, 25, { tva_rate: 5.5 })] }), profil: PROFIL_TVA, acheteur: fr });
  ajouter({ nom: 'ligne-remise', facture: facture({ items: [ligne('Forfait annuel', 1, 1200, { tva_rate: 20 }), ligne('Remise fidélité', 1, -100, { tva_rate: 20 })] }), profil: PROFIL_TVA, acheteur: fr });
  ajouter({ nom: 'numero-prefixe-slash', facture: facture({ number: 'FA/2026/0042' }), profil: PROFIL_TVA, acheteur: fr });

  for (const mode of MODES) {
    ajouter({ nom: `mode-${mode}`, facture: facture({ payment_method: mode, due_at: '2026-04-06' }), profil: PROFIL_TVA, acheteur: fr });
    ajouter({
      nom: `mode-${mode}-franchise`,
      facture: facture({ profile_id: 'p-micro', tva_emission: FRANCHISE, payment_method: mode, items: [ligne('Atelier', 1, 150, { unit: 'j' })] }),
      profil: PROFIL_FRANCHISE,
      acheteur: fr,
    });
  }
  return cas;
}
