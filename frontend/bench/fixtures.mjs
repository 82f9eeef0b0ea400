// A large, realistic data set for the start-up benchmark: one profile with
// several years of activity. Deterministic (seeded), so runs compare.
function aleatoire(graine) {
  let x = graine >>> 0;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 4294967296;
  };
}

const PROFIL = 'p-bench0001';
const VILLES = ['Lyon', 'Nantes', 'Bordeaux', 'Lille', 'Rennes', 'Toulouse', 'Grenoble', 'Strasbourg', 'Montpellier', 'Dijon'];
const PRESTATIONS = [
  ['Développement d’une fonctionnalité', 650, 'jour'],
  ['Atelier de cadrage', 480, 'jour'],
  ['Maintenance mensuelle', 290, 'forfait'],
  ['Audit d’accessibilité', 1200, 'forfait'],
  ['Formation équipe', 900, 'jour'],
  ['Hébergement annuel', 180, 'an'],
];

const id = (r, prefixe) => prefixe + r().toString(36).slice(2, 11);
const jour = (r, anneeMin, anneeMax) => {
  const a = anneeMin + Math.floor(r() * (anneeMax - anneeMin + 1));
  const m = 1 + Math.floor(r() * 12);
  const j = 1 + Math.floor(r() * 28);
  return `${a}-${String(m).padStart(2, '0')}-${String(j).padStart(2, '0')}`;
};
const hex = (r, n) => Array.from({ length: n }, () => Math.floor(r() * 16).toString(16)).join('');

/**
 * Ten years of books of a busy freelancer: the sizes the interface must stay
 * instant with. Dates run from 2017 to 2026, expenses in the screen's form.
 */
export const DIX_ANS = Object.freeze({ factures: 20000, clients: 5000, recettes: 50000, depenses: 10000, devis: 2000, depensesEcran: true, depuis: 2017 });

/** `nonScellees` issued invoices, spread over the list, are left without a seal. */
/**
 * `depensesEcran` writes the expenses as the expenses screen records them
 * (`vendor`, the 20 category keys, payment-method keys), from their own
 * sequence, so the other collections stay as they were; `salaries` employees
 * with their absences come from theirs too; `reelTva` puts the profile under
 * the real regime, collecting and recovering VAT; `depuis` is the first year
 * of the dates.
 */
export function jeuDeDonnees({ factures = 2000, clients = 500, recettes = 5000, depenses = 1000, nonScellees = 0, devis = 0, depensesEcran = false, salaries = 0, reelTva = false, depuis = 2022 } = {}) {
  const r = aleatoire(20260101);
  const listeClients = Array.from({ length: clients }, (_, i) => {
    const ville = VILLES[i % VILLES.length];
    return {
      id: id(r, 'c-'),
      profile_id: PROFIL,
      code: 'CL' + String(i + 1).padStart(4, '0'),
      name: `Société ${ville} ${i + 1}`,
      contact: `Camille Martin ${i + 1}`,
      email: `contact${i + 1}@exemple.fr`,
      phone: '04 72 00 ' + String(10 + (i % 90)).padStart(2, '0') + ' ' + String(10 + ((i * 7) % 90)).padStart(2, '0'),
      address: `${1 + (i % 120)} rue de la République`,
      city: ville,
      postal_code: String(69001 + (i % 9)),
      country: 'France',
      siret: String(10000000000000 + i * 7919),
      notes: i % 5 === 0 ? 'Relancer en fin de trimestre.' : '',
      tag: i % 3 === 0 ? 'récurrent' : '',
      archived: false,
      created_at: `2022-01-0${1 + (i % 9)}T09:00:00.000Z`,
    };
  });

  const listeFactures = Array.from({ length: factures }, (_, i) => {
    const client = listeClients[Math.floor(r() * listeClients.length)];
    const emise = jour(r, depuis, 2026);
    const lignes = Array.from({ length: 2 + Math.floor(r() * 3) }, () => {
      const [label, prix, unite] = PRESTATIONS[Math.floor(r() * PRESTATIONS.length)];
      const qty = 1 + Math.floor(r() * 5);
      return { label, qty, unit_price: prix, total: qty * prix, tva_rate: 0, category: 'service', ref: '', unit: unite };
    });
    const ht = lignes.reduce((s, l) => s + l.total, 0);
    const payee = r() < 0.85;
    const scellee = nonScellees === 0 || i % Math.floor(factures / nonScellees) !== 0;
    const sceau = hex(r, 64);
    return {
      id: id(r, 'iv-'),
      profile_id: PROFIL,
      doc_type: 'facture',
      number: `F-${emise.slice(0, 4)}-${String(i + 1).padStart(4, '0')}`,
      status: payee ? 'paid' : 'issued',
      client: client.name,
      client_id: client.id,
      client_address: `${client.address}, ${client.postal_code} ${client.city}`,
      client_email: client.email,
      client_siret: client.siret,
      subject: 'Prestations du mois',
      items: lignes,
      total_ht: ht,
      total_tva: 0,
      total_ttc: ht,
      issued_at: emise,
      due_at: emise,
      paid_at: payee ? emise : null,
      paid_month: payee ? emise.slice(0, 7) : null,
      payment_method: 'virement',
      notes: '',
      conditions: 'Paiement à 30 jours. Pénalités de retard : 10 %. Indemnité forfaitaire de recouvrement : 40 €.',
      tva_snapshot: { regime: 'franchise', mention: 'TVA non applicable, art. 293 B du CGI' },
      ...(scellee ? { empreinte_sha256: sceau, empreinte_at: emise + 'T10:00:00.000Z' } : {}),
    };
  });

  const listeRecettes = Array.from({ length: recettes }, (_, i) => ({
    id: id(r, 'r-'),
    profile_id: PROFIL,
    activity_id: i % 4 === 0 ? 'a-bench002' : 'a-service-p-benc',
    month: jour(r, depuis, 2026).slice(0, 7),
    amount: Math.round(r() * 300000) / 100,
    source: i % 2 === 0 ? 'facture' : 'manuel',
    invoice_number: i % 2 === 0 ? listeFactures[i % listeFactures.length].number : null,
    note: '',
    created_at: '2024-03-01T10:00:00.000Z',
  }));

  const listeDepenses = Array.from({ length: depenses }, (_, i) => {
    const ht = Math.round(r() * 50000) / 100;
    return {
      id: id(r, 'ex-'),
      profile_id: PROFIL,
      date: jour(r, depuis, 2026),
      label: ['Abonnement logiciel', 'Train Paris', 'Matériel informatique', 'Repas client'][i % 4],
      category: ['logiciel', 'deplacement', 'materiel', 'repas'][i % 4],
      supplier: 'Fournisseur ' + (1 + (i % 40)),
      amount_ht: ht,
      vat_amount: Math.round(ht * 20) / 100,
      amount_ttc: Math.round(ht * 120) / 100,
      payment_method: 'carte',
      receipt: null,
      created_at: '2024-03-01T10:00:00.000Z',
    };
  });

  const CATEGORIES = [
    'achats_marchandises', 'fournitures_bureau', 'loyer', 'energie', 'internet_telephone', 'deplacements', 'repas', 'formation',
    'assurance', 'honoraires_compta', 'honoraires_avocat', 'honoraires_autre', 'abonnements_logiciel', 'materiel', 'petit_outillage',
    'frais_bancaires', 'cotisations_sociales', 'impots_taxes', 'sous_traitance', 'autre',
  ];
  const MOYENS = ['cb', 'virement', 'prélèvement', 'cheque', 'espèces'];
  const re = aleatoire(20260303);
  const depensesDeLEcran = () =>
    Array.from({ length: depenses }, (_, i) => {
      const ht = Math.round(re() * 50000) / 100;
      const tva = Math.round(ht * 20) / 100;
      return {
        id: id(re, 'ex-'),
        profile_id: PROFIL,
        date: jour(re, depuis, 2026),
        vendor: 'Fournisseur ' + (1 + (i % 40)) + (i % 7 === 0 ? ' Énergie' : ''),
        category: CATEGORIES[i % CATEGORIES.length],
        amount_ht: ht,
        vat_amount: tva,
        amount_ttc: Math.round((ht + tva) * 100) / 100,
        ...(i % 3 === 0 ? { notes: 'Justificatif n° ' + (i + 1) } : {}),
        payment_method: MOYENS[i % MOYENS.length],
        created_at: '2024-03-01T10:00:00.000Z',
      };
    });

  const profils = {
    current: PROFIL,
    all: [{
      id: PROFIL, initials: 'AB', owner: 'Alex Bernard', name: 'Atelier Bernard', sub: '', siret: '', siren: '', ape: '',
      address: '', iban: '', bic: '', bank: '', regime: 'auto-entrepreneur', activityType: '', tax_activity: 'bnc-liberal',
      ir_release: false, cadence: 'quarterly', penalty_rate: 10, recovery_fee: 40, discount_rate: 0, payment_method_default: 'virement',
      social_regime: 'urssaf', client_prefix: 'CL', quote_prefix: 'DEV-', invoice_prefix: 'F-',
    }],
  };

  // Quotes draw from their own sequence: the other collections stay as they were.
  const rd = aleatoire(20260202);
  const statuts = ['draft', 'sent', 'sent', 'accepted', 'refused', 'converted'];
  const listeDevis = Array.from({ length: devis }, (_, i) => {
    const client = listeClients[Math.floor(rd() * listeClients.length)];
    const emise = jour(rd, depuis, 2026);
    const lignes = Array.from({ length: 2 + Math.floor(rd() * 3) }, () => {
      const [label, prix, unite] = PRESTATIONS[Math.floor(rd() * PRESTATIONS.length)];
      const qty = 1 + Math.floor(rd() * 5);
      return { label, qty, unit_price: prix, total: qty * prix, category: 'prestation', unit: unite };
    });
    return {
      id: id(rd, 'q-'),
      profile_id: PROFIL,
      number: `DEV-${emise.slice(0, 4)}-${String(i + 1).padStart(4, '0')}`,
      status: statuts[Math.floor(rd() * statuts.length)],
      client: client.name,
      client_code: client.code,
      client_address: `${client.address}, ${client.postal_code} ${client.city}`,
      subject: 'Refonte du site',
      items: lignes,
      total_ht: lignes.reduce((s, l) => s + l.total, 0),
      conditions: 'Règlement à réception de facture. Délai d\'acceptation : 30 jours.',
      issued_at: emise,
      valid_until: emise,
    };
  });

  // Employees too: their own sequence, a few absences each, one contract in ten ended.
  const rs = aleatoire(20260303);
  const contrats = ['cdi', 'cdi', 'cdi', 'cdd', 'alternance', 'stage', 'interim'];
  const absences = ['conge_paye', 'maladie', 'rtt', 'sans_solde', 'autre'];
  const listeSalaries = Array.from({ length: salaries }, (_, i) => {
    const contrat = contrats[Math.floor(rs() * contrats.length)];
    const heures = rs() < 0.2 ? 24 : 35;
    return {
      id: id(rs, 'emp-'),
      profile_id: PROFIL,
      first_name: ['Camille', 'Léa', 'Hugo', 'Nina', 'Jules', 'Inès'][i % 6],
      last_name: `Martin${i + 1}`,
      role: ['Menuisier', 'Assistante', 'Développeur', 'Commercial'][i % 4],
      contract: contrat,
      hired_at: jour(rs, 2020, 2026),
      ...(contrat !== 'cdi' ? { contract_end: i % 10 === 0 ? '2025-12-31' : '2027-06-30' } : {}),
      gross_monthly: Math.round((1900 + rs() * 4000) * (heures / 35)),
      weekly_hours: heures,
      cadre: rs() < 0.3,
      dfs_rate: i % 9 === 0 ? 0.1 : 0,
      absences: Array.from({ length: 1 + Math.floor(rs() * 6) }, () => {
        const debut = jour(rs, 2025, 2026);
        return { id: id(rs, 'abs-').slice(0, 11), type: absences[Math.floor(rs() * absences.length)], start: debut, end: debut };
      }),
      cp_taken: Math.floor(rs() * 10),
      created_at: '2024-03-01T10:00:00.000Z',
    };
  });

  if (salaries > 0) profils.all[0].has_employees = true;
  // A sole trader under the real regime, collecting and recovering VAT.
  if (reelTva) {
    Object.assign(profils.all[0], { regime: 'ei-reel', forme_juridique: 'ei', regime_fiscal: 'reel_normal', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal', tax_activity: 'bic-services', siren: '123456789' });
  }

  return {
    ...(devis > 0 ? { 'calvorin.local_quotes': JSON.stringify(listeDevis) } : {}),
    ...(salaries > 0 ? { 'calvorin.employees': JSON.stringify(listeSalaries) } : {}),
    'calvorin.onboarded': '1',
    'calvorin.profiles': JSON.stringify(profils),
    'calvorin.local_clients': JSON.stringify(listeClients),
    'calvorin.local_invoices': JSON.stringify(listeFactures),
    'calvorin.local_revenue': JSON.stringify(listeRecettes),
    'calvorin.expenses': JSON.stringify(depensesEcran ? depensesDeLEcran() : listeDepenses),
  };
}
