// The demo data set, swapped in for the user's own data and back, and the
// full reset. Both work on local storage directly; the caller reloads.
import { effacerCle, lireBrut, stockageLocal } from '../core/storage/stockage';
import { useOnboardingStore } from '../domaine/stores';
import { addDaysIso, toIsoDate as isoDate } from '../core/format/dates';
import { CLE_DEMO_ACTIVE, EcritureGroupee, REFUS_STOCKAGE } from './instantane';

export const CLE_DEMO_COPIE = 'calvorin.demo_backup';

export const CLES_DEMO = [
  'calvorin.profiles',
  'calvorin.activities',
  'calvorin.local_clients',
  'calvorin.local_quotes',
  'calvorin.local_invoices',
  'calvorin.local_revenue',
  'calvorin.declarations',
  'calvorin.onboarded',
] as const;

export const ID_PROFIL_DEMO = 'p-demo-atelier';
export const NOM_ENTREPRISE_DEMO = 'Studio Pixel Démo';

type Objet = Record<string, unknown>;

const mois = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
const ilYA = (jours: number, jour: string) => addDaysIso(jour, -jours);
const instant = (jour: string) => new Date(jour + 'T09:00:00').toISOString();

export function genererDemo(maintenant: Date = new Date()): Record<(typeof CLES_DEMO)[number], string> {
  const jour = isoDate(maintenant);
  const annee = maintenant.getFullYear();
  const P = ID_PROFIL_DEMO;
  const profil = {
    id: P,
    name: NOM_ENTREPRISE_DEMO,
    initials: 'SP',
    owner: 'Camille Exemple',
    sub: 'Micro-entrepreneur · BNC',
    regime: 'auto-entrepreneur',
    forme_juridique: 'ei',
    regime_fiscal: 'micro',
    categorie_fiscale: 'bnc',
    regime_tva: 'franchise',
    tax_activity: 'bnc-liberal',
    activityType: 'Profession libérale',
    cadence: 'quarterly',
    ir_release: false,
    penalty_rate: 10,
    recovery_fee: 40,
    date_debut_activite: `${annee - 1}-10-01`,
    siret: '90000000700015',
    siren: '900000007',
    ape: '6201Z',
    address: '12 rue de l’Exemple, 75011 Paris',
    iban: 'FR7630001007947234567890134',
    bic: 'EXEMFRPPXXX',
    bank: 'Banque Exemple',
    quote_prefix: 'DEV-',
    invoice_prefix: 'F-',
    payment_method_default: 'virement',
    client_prefix: 'CL',
  };
  const activites = [
    { id: 'a-demo-web', profile_id: P, name: 'Sites et applications web', kind: 'service', color: 'var(--g-accent)', archived: false },
    { id: 'a-demo-marketplace', profile_id: P, name: 'Ventes d’assets 3D', kind: 'marketplace', color: 'oklch(0.72 0.09 215)', archived: false },
    { id: 'a-demo-formation', profile_id: P, name: 'Formations IA', kind: 'service', color: 'oklch(0.65 0.08 290)', archived: false },
  ];
  const fiches: [string, string, string, string, string, number, string | null, string | null, string | null][] = [
    ['Agence Lumière', 'Claire Martin', 'Paris', '75010', 'récurrent', 310, '01 23 45 67 89', '90000000800014', 'Refonte annuelle du site.'],
    ['Librairie du Canal', 'Hugo Bernard', 'Paris', '75019', 'récurrent', 260, null, '90000000900013', 'Boutique en ligne.'],
    ['Brasserie des Pentes', 'Inès Petit', 'Lyon', '69001', 'actif', 190, '04 72 00 00 00', '90000001000019', null],
    ['Atelier Céramique Loire', 'Marc Durand', 'Nantes', '44000', 'actif', 150, null, null, 'Site vitrine et réservations.'],
    ['Cabinet Rhône Conseil', 'Sophie Leroy', 'Lyon', '69003', 'actif', 120, '04 78 00 00 00', '90000001100018', 'Formation IA en équipe.'],
    ['Laboratoire Orsay Tech', 'Paul Moreau', 'Orsay', '91400', 'en retard', 95, null, null, 'Relancer pour la facture en retard.'],
  ];
  const clients = fiches.map(([name, contact, city, postal, tag, age, phone, siret, notes], i) => {
    const c: Objet = {
      id: `c-demo-${i + 1}`,
      profile_id: P,
      code: `CL${String(i + 1).padStart(4, '0')}`,
      name,
      contact,
      email: `contact${i + 1}@example.com`,
      address: `${10 + i} avenue de la Démo`,
      city,
      postal,
      country: 'France',
      tag,
      client_type: 'professionnel',
      created_at: instant(ilYA(age, jour)),
    };
    if (phone) c.phone = phone;
    if (siret) {
      c.siret = siret;
      c.siren = siret.slice(0, 9);
    }
    if (notes) c.notes = notes;
    return c;
  });
  const ligne = (label: string, qty: number, unit_price: number) => ({ label, qty, unit_price, total: qty * unit_price, category: 'service' });
  const totalDe = (items: { total: number }[]) => items.reduce((s, l) => s + l.total, 0);
  const devisDefs: [number, string, number, { label: string; qty: number; unit_price: number; total: number; category: string }[]][] = [
    [0, 'draft', 2, [ligne('Maquettes', 1, 1500), ligne('Intégration', 2, 400)]],
    [1, 'sent', 9, [ligne('Audit de performance', 1, 1800), ligne('Corrections', 2, 450), ligne('Rapport', 1, 300)]],
    [2, 'accepted', 21, [ligne('Formation IA (journée)', 3, 1200), ligne('Support de cours', 1, 400)]],
    [3, 'accepted', 40, [ligne('Boutique en ligne', 1, 4800), ligne('Paiement en ligne', 1, 1200), ligne('Formation', 1, 800)]],
    [4, 'converted', 62, [ligne('Site vitrine', 1, 3200), ligne('Réservations', 1, 900)]],
  ];
  const devis = devisDefs.map(([ci, status, age, items], i) => {
    const emis = ilYA(age, jour);
    const c = clients[ci];
    const q: Objet = {
      id: `q-demo-${i + 1}`,
      profile_id: P,
      number: `DEV-${annee}-${String(i + 5).padStart(4, '0')}`,
      client: c.name,
      client_code: c.code,
      contact: c.contact,
      client_address: `${c.address}, ${c.postal} ${c.city}`,
      subject: items[0].label,
      items,
      total_ht: totalDe(items),
      status,
      issued_at: emis,
      created_at: instant(emis),
    };
    if (status !== 'draft') q.valid_until = addDaysIso(emis, 30);
    return q;
  });
  // [client, age of issue, status, days to payment or due, quote]
  const factDefs: [number, number, string, number, string | null][] = [
    [0, 150, 'paid', 20, null],
    [1, 135, 'paid', 15, null],
    [0, 120, 'paid', 25, null],
    [2, 100, 'paid', 10, null],
    [3, 88, 'paid', 18, 'q-demo-5'],
    [4, 70, 'paid', 12, 'q-demo-3'],
    [1, 45, 'paid', 14, null],
    [3, 5, 'issued', 25, 'q-demo-4'],
    [4, 3, 'issued', 27, 'q-demo-3'],
    [5, 52, 'overdue', 30, 'q-demo-2'],
  ];
  const montants = [2400, 3100, 2800, 4500, 4100, 3800, 2650, 6000, 2300, 3000];
  const factures = factDefs.map(([ci, age, status, delai, quote], i) => {
    const emis = ilYA(age, jour);
    const c = clients[ci];
    const items = [ligne(i % 2 === 0 ? 'Développement web' : 'Accompagnement et formation', 1, montants[i])];
    const f: Objet = {
      id: `iv-demo-${String(i + 1).padStart(2, '0')}`,
      profile_id: P,
      number: `F-${annee}-${String(i + 1).padStart(4, '0')}`,
      doc_type: 'facture',
      status,
      client: c.name,
      client_code: c.code,
      contact: c.contact,
      client_address: `${c.address}, ${c.postal} ${c.city}`,
      client_siren: c.siren,
      nature_op: 'services',
      subject: items[0].label,
      items,
      total_ht: montants[i],
      issued_at: emis,
      service_date: emis,
      due_at: status === 'issued' ? addDaysIso(jour, delai) : addDaysIso(emis, 30),
      created_at: instant(emis),
    };
    if (quote) f.quote_id = quote;
    if (status === 'paid') {
      const paye = addDaysIso(emis, delai);
      f.paid_at = paye;
      f.paid_month = paye.slice(0, 7);
      f.payment_mode = 'virement';
    }
    return f;
  });
  const revenus: Objet[] = factures
    .filter((f) => f.status === 'paid')
    .map((f, i) => ({
      id: `r-iv-${i + 1}`,
      profile_id: P,
      activity_id: 'a-demo-web',
      amount: f.total_ht,
      month: f.paid_month,
      notes: `Facture ${f.number} · ${f.client}`,
      source_doc: f.number,
      created_at: instant(f.paid_at as string),
    }));
  const marketplace = [380, 420, 510, 460, 540, 590];
  for (let n = 5; n >= 0; n--) {
    const d = new Date(maintenant.getFullYear(), maintenant.getMonth() - n, 14);
    revenus.push({
      id: `r-mk-${n}`,
      profile_id: P,
      activity_id: 'a-demo-marketplace',
      amount: marketplace[5 - n],
      month: mois(d),
      notes: 'Ventes du mois sur la place de marché',
      created_at: instant(isoDate(d)),
    });
  }
  revenus.push({
    id: 'r-form-1',
    profile_id: P,
    activity_id: 'a-demo-formation',
    amount: 1200,
    month: mois(maintenant),
    notes: 'Formation IA en entreprise',
    created_at: instant(jour),
  });
  const decl: [string, number, string, string][] = [
    [`quarterly:${annee - 1}-T4`, 7240, `${annee}-01-28`, `${annee}-01-31`],
    [`quarterly:${annee}-T1`, 6440, `${annee}-04-27`, `${annee}-04-30`],
    [`quarterly:${annee}-T2`, 6930, `${annee}-07-27`, `${annee}-07-31`],
  ];
  const declarations = decl.map(([period_key, ca, declare, paye], i) => ({
    id: `d-demo-${i + 1}`,
    profile_id: P,
    period_key,
    ca_declared: ca,
    amount_due: Math.round(ca * 0.256),
    ref_number: `URSSAF-DEMO-${i + 1}`,
    declared_at: instant(declare),
    paid_at: instant(paye),
  }));
  return {
    'calvorin.profiles': JSON.stringify({ current: P, all: [profil] }),
    'calvorin.activities': JSON.stringify(activites),
    'calvorin.local_clients': JSON.stringify(clients),
    'calvorin.local_quotes': JSON.stringify(devis),
    'calvorin.local_invoices': JSON.stringify(factures),
    'calvorin.local_revenue': JSON.stringify(revenus),
    'calvorin.declarations': JSON.stringify(declarations),
    'calvorin.onboarded': '1',
  };
}

export function demoChargee(): boolean {
  return lireBrut(CLE_DEMO_ACTIVE) === '1';
}

/** The user's own data is set aside: loaded, or a copy left by an earlier load. */
export function copieDemoPresente(): boolean {
  return lireBrut(CLE_DEMO_COPIE) !== null;
}

export const MESSAGE_COPIE_EXISTANTE =
  'Une copie de vos données mise de côté par le jeu de démo existe déjà : déchargez la démo avant de la charger à nouveau.';

function remettre(copie: Record<string, string | null>, ecriture: EcritureGroupee): void {
  for (const cle of CLES_DEMO) {
    const v = copie[cle];
    if (typeof v === 'string') ecriture.brut(cle, v);
    else effacerCle(cle);
  }
}

/**
 * Loads the demo data set. A load that fails part-way puts the user's data
 * back and throws; nothing of the demo stays.
 */
export async function chargerDemo(maintenant: Date = new Date()): Promise<void> {
  if (copieDemoPresente() || demoChargee()) throw new Error(MESSAGE_COPIE_EXISTANTE);
  const copie: Record<string, string | null> = {};
  for (const cle of CLES_DEMO) copie[cle] = lireBrut(cle);
  const premiere = new EcritureGroupee();
  try {
    premiere.json(CLE_DEMO_COPIE, copie);
    await premiere.terminer();
  } catch {
    effacerCle(CLE_DEMO_COPIE);
    throw new Error(`Le jeu de démo n'a pas été chargé : ${REFUS_STOCKAGE}. Vos données n'ont pas été modifiées.`);
  }
  const ecriture = new EcritureGroupee();
  try {
    const demo = genererDemo(maintenant);
    for (const cle of CLES_DEMO) ecriture.brut(cle, demo[cle]);
    ecriture.brut(CLE_DEMO_ACTIVE, '1');
    await ecriture.terminer();
  } catch {
    const retour = new EcritureGroupee();
    let remis = true;
    try {
      remettre(copie, retour);
      await retour.terminer();
    } catch {
      remis = false;
    }
    effacerCle(CLE_DEMO_ACTIVE);
    if (remis) effacerCle(CLE_DEMO_COPIE);
    throw new Error(
      remis
        ? `Le jeu de démo n'a pas pu être chargé : ${REFUS_STOCKAGE}. Vos données ont été remises en place.`
        : `Le jeu de démo n'a pas pu être chargé : ${REFUS_STOCKAGE}. Vos données restent dans la copie de la démo : libérez de la place puis déchargez la démo.`,
    );
  }
}

/** Puts the user's data back; the copy stays when storage refuses it. */
export async function dechargerDemo(): Promise<void> {
  const brut = lireBrut(CLE_DEMO_COPIE);
  let copie: Record<string, unknown> | null = null;
  if (brut !== null) {
    try {
      const v: unknown = JSON.parse(brut);
      if (v !== null && typeof v === 'object' && !Array.isArray(v)) copie = v as Record<string, unknown>;
    } catch {
      copie = null;
    }
  }
  const ecriture = new EcritureGroupee();
  try {
    if (copie) {
      const textes: Record<string, string | null> = {};
      for (const cle of CLES_DEMO) textes[cle] = typeof copie[cle] === 'string' ? (copie[cle] as string) : null;
      remettre(textes, ecriture);
    } else {
      for (const cle of CLES_DEMO) effacerCle(cle);
    }
    await ecriture.terminer();
  } catch {
    throw new Error(`La démo n'a pas pu être déchargée : ${REFUS_STOCKAGE}. Vos données restent dans la copie de la démo.`);
  }
  effacerCle(CLE_DEMO_COPIE);
  effacerCle(CLE_DEMO_ACTIVE);
  await ecrituresEtVerif();
}

async function ecrituresEtVerif(): Promise<void> {
  await new EcritureGroupee().terminer();
}

/** The reset word, as the dialog accepts it. */
export function motReinitialisationValide(texte: string): boolean {
  return texte.trim().toUpperCase() === 'RÉINITIALISER';
}

/** Erases every key of the interface; the native settings, secrets and backups stay. */
export async function effacerToutLeStockage(): Promise<void> {
  const s = stockageLocal();
  const cles: string[] = [];
  for (let i = 0; i < s.length; i++) {
    const k = s.key(i);
    if (k !== null) cles.push(k);
  }
  for (const k of cles) effacerCle(k);
  useOnboardingStore.getState().reset();
  await ecrituresEtVerif();
}

export async function reinitialiserTout(): Promise<void> {
  await effacerToutLeStockage();
  window.location.reload();
}

