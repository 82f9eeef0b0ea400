// Developer mode: six fictitious sole-trader profiles, one per legal case,
// each with a few records, installed next to the real profiles and removed
// without touching them. Works on local storage; the caller reloads.
import { ecrireJson, effacerCle, lireBrut } from '../core/storage/stockage';
import { CLES_PAR_PROFIL } from '../core/profiles/profil';
import { CLE_PROFILS } from '../core/profiles/useProfilesStore';
import { toIsoDate } from '../core/format/dates';

export const PREFIXE_PROFIL_TEST = 'p-test-';
export const CLE_MODE_DEVELOPPEUR = 'calvorin.mode_developpeur';

export function modeDeveloppeurActif(): boolean {
  try {
    return lireBrut(CLE_MODE_DEVELOPPEUR) === '1';
  } catch {
    return false;
  }
}

export function estProfilTest(id: unknown): boolean {
  return typeof id === 'string' && id !== '' && id.startsWith(PREFIXE_PROFIL_TEST);
}

export const CLES_PROFILS_TEST: readonly string[] = CLES_PAR_PROFIL;

type Profil = Record<string, unknown> & { id: string };

const COMMUN = {
  forme_juridique: 'ei',
  penalty_rate: 10,
  recovery_fee: 40,
  payment_method_default: 'virement',
  client_prefix: 'CL',
  discount_rate: 0,
  ir_release: false,
  activityType: 'service',
};

function profil(id: string, nom: string, initiales: string, sub: string, valeurs: Record<string, unknown>, identite: [string, string, string, string, string, string]): Profil {
  const [owner, siret, ape, address, iban, bank] = identite;
  return {
    ...COMMUN,
    id,
    name: nom,
    initials: initiales,
    sub,
    owner,
    siret,
    siren: siret.slice(0, 9),
    ape,
    address,
    iban,
    bic: 'TESTFRPPXXX',
    bank,
    tax_activity: '',
    ...valeurs,
  };
}

export const PROFILS_TEST: readonly Profil[] = [
  profil('p-test-ae', 'Auto-Entrepreneur Démo', 'AE', 'Micro-entrepreneur · BNC · franchise de TVA', {
    regime: 'auto-entrepreneur', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', cadence: 'quarterly',
    social_regime: 'urssaf', quote_prefix: 'DEV-', invoice_prefix: 'F-', tax_activity: 'bnc-liberal', ir_release: true,
  }, ['Alice Démo', '90000000100011', '6201Z', '1 rue de l’Essai, 75011 Paris', 'FR7630001007941234567890185', 'Banque Démo']),
  profil('p-test-ei-bic', 'EI BIC Réel Démo', 'EB', 'EI au réel simplifié · BIC services · TVA', {
    regime: 'ei-bic-reel', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie', cadence: 'annual',
    social_regime: 'urssaf', quote_prefix: 'DC', invoice_prefix: 'FC', discount_rate: 1.5, tva_rate_default: 20,
  }, ['Bruno Démo', '90000000200010', '4322A', '2 avenue du Test, 69003 Lyon', 'FR7630001007942234567890142', 'Banque Démo']),
  profil('p-test-ei-bnc', 'EI BNC Réel Démo', 'EN', 'EI au réel · BNC · franchise de TVA', {
    regime: 'ei-bnc-reel', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'franchise', cadence: 'annual',
    social_regime: 'urssaf', quote_prefix: 'DEV-', invoice_prefix: 'F-',
  }, ['Chloé Démo', '90000000300019', '7022Z', '3 place de l’Exemple, 33000 Bordeaux', 'FR7630001007943234567890196', 'Banque Démo']),
  profil('p-test-msa', 'Paysagiste MSA Démo', 'PM', 'EI au réel · paysagiste · MSA', {
    regime: 'ei-bic-reel', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie', cadence: 'annual',
    social_regime: 'msa', quote_prefix: 'DC', invoice_prefix: 'FC', is_agricole: true, discount_rate: 1.5, tva_rate_default: 20,
  }, ['Damien Démo', '90000000400018', '8130Z', '4 chemin des Essais, 49000 Angers', 'FR7630001007944234567890153', 'Banque Démo']),
  profil('p-test-liberal', 'Architecte Libéral Démo', 'AL', 'Libéral au réel · BNC · CIPAV', {
    regime: 'liberal-bnc-reel', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bnc', regime_tva: 'reel_simplifie', cadence: 'annual',
    social_regime: 'urssaf', quote_prefix: 'DEV-', invoice_prefix: 'F-', caisse_liberale: 'cipav', tva_rate_default: 20,
  }, ['Élise Démo', '90000000500017', '7111Z', '5 quai de la Maquette, 44000 Nantes', 'FR7630001007945234567890110', 'Banque Démo']),
  profil('p-test-ei-salaries', 'Menuiserie du Banc d’Essai (EI)', 'MB', 'EI au réel · menuiserie · 2 salariés', {
    regime: 'ei-bic-reel', regime_fiscal: 'reel_simplifie', categorie_fiscale: 'bic_vente', regime_tva: 'reel_normal', cadence: 'annual',
    social_regime: 'urssaf', quote_prefix: 'FAB-', invoice_prefix: 'FC-', has_employees: true, is_btp: true, tva_rate_default: 20,
  }, ['François Démo', '90000000600016', '1623Z', '6 rue des Copeaux, 21000 Dijon', 'FR7630001007946234567890167', 'Banque Démo']),
];

const arrondi = (n: number) => Math.round(n * 100) / 100;

/** "DC" + year, "DEV-" + year: a prefix without a dash is followed directly by the year. */
const numero = (prefixe: unknown, annee: number) => String(prefixe ?? '') + annee + '-0001';

const DEPENSES: [string, string, number, string, string][] = [
  ['01-15', 'Hébergement web Démo', 119.99, 'abonnements_logiciel', 'cb'],
  ['02-03', 'Électricité Démo', 240, 'energie', 'prélèvement'],
  ['02-20', 'Papeterie Démo', 86.5, 'fournitures_bureau', 'cb'],
  ['03-10', 'Train Démo', 154, 'deplacements', 'cb'],
  ['04-05', 'Cabinet comptable Démo', 180, 'honoraires_compta', 'virement'],
];

const CONVENTION = '3025 Bois et scieries de France (artisanat)';

/** The records of one test profile, by storage key. */
export function enregistrementsTest(p: Profil, maintenant: Date = new Date()): Record<string, Record<string, unknown>[]> {
  const P = p.id;
  const annee = maintenant.getFullYear();
  const instant = maintenant.toISOString();
  const aujourdhui = toIsoDate(maintenant);
  const dans30 = toIsoDate(new Date(maintenant.getTime() + 30 * 86_400_000));
  const clients = [
    {
      id: `c-test-${P}-1`, profile_id: P, code: 'CL0001', name: 'Société Démo Paris', contact: 'Jeanne Client', email: 'jeanne@demo-paris.test',
      address: '10 boulevard Démo', postal: '75008', city: 'Paris', country: 'France', siret: '90000000900013', client_type: 'professionnel',
      tag: 'récurrent', created_at: instant,
    },
    {
      id: `c-test-${P}-2`, profile_id: P, code: 'CL0002', name: 'Commerce Démo Lyon', contact: 'Paul Client', email: 'paul@demo-lyon.test',
      address: '20 rue Démo', postal: '69002', city: 'Lyon', country: 'France', client_type: 'professionnel', tag: 'actif', created_at: instant,
    },
  ];
  const [premier, second] = clients;
  const franchise = p.regime_tva === 'franchise';
  const records: Record<string, Record<string, unknown>[]> = {
    'calvorin.local_clients': clients,
    'calvorin.local_quotes': [
      {
        id: `q-test-${P}`, profile_id: P, number: numero(p.quote_prefix, annee), client: premier.name, client_code: 'CL0001',
        contact: premier.contact, client_address: premier.address + ', ' + premier.postal + ' ' + premier.city, subject: 'Prestation démo — phase 1',
        items: [
          { label: 'Conception', qty: 1, unit_price: 1800, total: 1800, category: 'prestation' },
          { label: 'Réalisation', qty: 1, unit_price: 3200, total: 3200, category: 'main-oeuvre' },
          { label: 'Fournitures', qty: 1, unit_price: 480, total: 480, category: 'marchandise' },
        ],
        total_ht: 5480, conditions: 'Acompte 30% à la signature. Solde à la livraison.', status: 'sent', issued_at: aujourdhui, valid_until: dans30,
      },
    ],
    'calvorin.local_invoices': [
      {
        id: `iv-test-${P}`, profile_id: P, number: numero(p.invoice_prefix, annee), doc_type: 'facture', client: second.name, client_code: 'CL0002',
        contact: second.contact, client_address: second.address + ', ' + second.postal + ' ' + second.city, subject: 'Acompte projet été 2026',
        items: [{ label: 'Acompte', qty: 1, unit_price: 1200, total: 1200, category: 'prestation' }],
        total_ht: 1200, status: 'issued', issued_at: aujourdhui, due_at: dans30,
      },
    ],
    'calvorin.activities': [
      {
        id: `a-test-${P}`, profile_id: P, name: 'Prestations principales', kind: p.categorie_fiscale === 'bic_vente' ? 'product' : 'service',
        color: 'var(--g-accent)', archived: false,
      },
    ],
    'calvorin.expenses': DEPENSES.map(([jour, vendor, montant, category, payment_method], i) => ({
      id: `ex-test-${P}-${i + 1}`, profile_id: P, date: `${annee}-${jour}`, vendor, category, amount_ht: montant, payment_method, created_at: instant,
      ...(franchise ? {} : { amount_ttc: arrondi(montant * 1.2), vat_amount: arrondi(montant * 0.2) }),
    })),
    'calvorin.assets':
      p.regime_fiscal === 'micro'
        ? []
        : [
            { id: `as-test-${P}-1`, profile_id: P, label: 'Ordinateur portable 14 pouces', category: 'materiel_info', amount_ht: 2200, acquired_at: '2024-06-15', duration_years: 3 },
            { id: `as-test-${P}-2`, profile_id: P, label: 'Véhicule utilitaire', category: 'vehicule', amount_ht: 18000, acquired_at: '2023-03-01', duration_years: 5 },
          ],
    'calvorin.employees': p.has_employees
      ? [
          {
            id: `emp-test-${P}-1`, profile_id: P, first_name: 'Marc', last_name: 'Rabot', role: 'Menuisier qualifié', ssn: '1 85 03 21 231 005 42',
            contract: 'cdi', hired_at: '2022-09-01', gross_monthly: 2400, weekly_hours: 35, cp_taken: 12, cadre: false, convention_collective: CONVENTION,
            dfs_rate: 0, created_at: instant,
            absences: [
              { id: 'abs-test1', type: 'conge_paye', start: `${annee}-08-01`, end: `${annee}-08-16` },
              { id: 'abs-test2', type: 'maladie', start: `${annee}-03-04`, end: `${annee}-03-06` },
            ],
          },
          {
            id: `emp-test-${P}-2`, profile_id: P, first_name: 'Léa', last_name: 'Varlope', role: 'Apprentie ébéniste', ssn: '2 05 11 21 231 017 88',
            contract: 'alternance', hired_at: '2024-09-02', contract_end: '2026-08-31', gross_monthly: 1100, weekly_hours: 35, cp_taken: 5, cadre: false,
            convention_collective: CONVENTION, dfs_rate: 0, created_at: instant, notes: "Contrat d'apprentissage 24 mois.",
            absences: [{ id: 'abs-test3', type: 'rtt', start: `${annee}-05-02`, end: `${annee}-05-02` }],
          },
        ]
      : [],
  };
  return records;
}

const CLES_GENEREES = [
  'calvorin.local_clients', 'calvorin.local_quotes', 'calvorin.local_invoices', 'calvorin.activities', 'calvorin.expenses', 'calvorin.assets', 'calvorin.employees',
];

/** The stored list of a key; null when the key holds something else than a readable list. */
function lireListeBrute(cle: string): unknown[] | null | undefined {
  const brut = lireBrut(cle);
  if (brut === null) return undefined;
  try {
    const v: unknown = JSON.parse(brut);
    return Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

const deTest = (r: unknown) => r !== null && typeof r === 'object' && estProfilTest((r as { profile_id?: unknown }).profile_id);

function purgerCle(cle: string): void {
  const liste = lireListeBrute(cle);
  if (!liste) return;
  const gardes = liste.filter((r) => !deTest(r));
  if (gardes.length !== liste.length) ecrireJson(cle, gardes);
}

function nettoyerReferences(): void {
  const brut = lireBrut('calvorin.invoice_counters');
  if (brut !== null) {
    try {
      const compteurs: unknown = JSON.parse(brut);
      if (compteurs !== null && typeof compteurs === 'object' && !Array.isArray(compteurs)) {
        const gardes = Object.fromEntries(Object.entries(compteurs).filter(([k]) => !estProfilTest(k.split(':')[0])));
        if (Object.keys(gardes).length !== Object.keys(compteurs).length) ecrireJson('calvorin.invoice_counters', gardes);
      }
    } catch {
      // an unreadable value stays as it is
    }
  }
  const enAttente = lireBrut('calvorin.proposals.pending');
  if (enAttente !== null) {
    const propositions = lireListeBrute('calvorin.proposals');
    const presente = Array.isArray(propositions) && propositions.some((p) => (p as { id?: unknown } | null)?.id === enAttente);
    if (!presente) effacerCle('calvorin.proposals.pending');
  }
}

interface Profils {
  current: string;
  all: Profil[];
}

function lireProfils(): Profils {
  const brut = lireBrut(CLE_PROFILS);
  if (brut !== null) {
    try {
      const v = JSON.parse(brut) as Partial<Profils> | null;
      if (v && typeof v === 'object' && Array.isArray(v.all)) {
        return { current: typeof v.current === 'string' ? v.current : 'default', all: v.all.filter((p): p is Profil => p !== null && typeof p === 'object') };
      }
    } catch {
      // read as absent
    }
  }
  return { current: 'default', all: [] };
}

export function installerProfilsDeTest(maintenant: Date = new Date()): { added: number; total: number } {
  const stocke = lireProfils();
  const ids = new Set(PROFILS_TEST.map((p) => p.id));
  const deja = stocke.all.filter((p) => ids.has(p.id)).length;
  const reels = stocke.all.filter((p) => !estProfilTest(p.id));
  const all = [...reels, ...PROFILS_TEST];
  const current = all.some((p) => p.id === stocke.current) ? stocke.current : reels[0]?.id ?? 'p-test-ae';
  ecrireJson(CLE_PROFILS, { current, all });

  const generes = PROFILS_TEST.map((p) => enregistrementsTest(p, maintenant));
  for (const cle of CLES_GENEREES) {
    const liste = lireListeBrute(cle);
    // A list that cannot be read is the user's data: never replaced by test records.
    if (liste === null) continue;
    ecrireJson(cle, [...(liste ?? []).filter((r) => !deTest(r)), ...generes.flatMap((g) => g[cle] ?? [])]);
  }
  for (const cle of CLES_PROFILS_TEST) if (!CLES_GENEREES.includes(cle)) purgerCle(cle);
  nettoyerReferences();
  return { added: PROFILS_TEST.length - deja, total: PROFILS_TEST.length };
}

export function retirerProfilsDeTest(): { removed: number } {
  const stocke = lireProfils();
  const gardes = stocke.all.filter((p) => !estProfilTest(p.id));
  const removed = stocke.all.length - gardes.length;
  const current = gardes.some((p) => p.id === stocke.current) ? stocke.current : gardes[0]?.id ?? 'default';
  ecrireJson(CLE_PROFILS, { current, all: gardes });
  for (const cle of CLES_PROFILS_TEST) purgerCle(cle);
  nettoyerReferences();
  return { removed };
}

export { installerProfilsDeTest as installerProfilsTest, retirerProfilsDeTest as supprimerProfilsTest };
