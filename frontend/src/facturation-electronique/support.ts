// Lookups shared by the Factur-X builder and the e-reporting: unit words to
// UN/ECE Recommendation 20 codes, country names to ISO 3166 alpha-2 codes.
import { useInvoicesStore, type InvoiceRecord } from '../factures/stores';

const table = (lignes: [string, string[]][]): ReadonlyMap<string, string> => {
  const m = new Map<string, string>();
  for (const [code, mots] of lignes) for (const mot of mots) m.set(mot, code);
  return m;
};

export const CODES_UNITE: ReadonlyMap<string, string> = table([
  ['HUR', ['h', 'hr', 'hrs', 'heure', 'heures']],
  ['MIN', ['min', 'mn', 'minute', 'minutes']],
  ['DAY', ['j', 'jr', 'jrs', 'jour', 'jours', 'journee', 'journees']],
  ['WEE', ['sem', 'semaine', 'semaines']],
  ['MON', ['mois']],
  ['ANN', ['an', 'ans', 'annee', 'annees']],
  ['MTR', ['m', 'ml', 'm.l', 'metre', 'metres', 'metre lineaire', 'metres lineaires']],
  ['CMT', ['cm']],
  ['MMT', ['mm']],
  ['KMT', ['km']],
  ['MTK', ['m2', 'm²', 'metre carre', 'metres carres']],
  ['MTQ', ['m3', 'm³', 'metre cube', 'metres cubes']],
  ['KGM', ['kg']],
  ['GRM', ['g']],
  ['TNE', ['t', 'tonne', 'tonnes']],
  ['LTR', ['l', 'litre', 'litres']],
  ['CLT', ['cl']],
  ['KWH', ['kwh']],
  ['C62', ['u', 'un', 'unite', 'unites']],
  ['H87', ['pc', 'pce', 'pces', 'piece', 'pieces']],
  ['LO', ['lot', 'lots']],
  ['SET', ['ens', 'ensemble', 'ensembles', 'kit']],
  ['PR', ['paire', 'paires']],
  ['LS', ['forfait', 'forfaits', 'fft', 'ft', 'forf']],
]);

export const PAYS_ISO: ReadonlyMap<string, string> = table([
  ['FR', ['FRANCE', 'FRANCE METROPOLITAINE']],
  ['MC', ['MONACO']],
  ['DE', ['ALLEMAGNE']],
  ['AT', ['AUTRICHE']],
  ['BE', ['BELGIQUE']],
  ['BG', ['BULGARIE']],
  ['CY', ['CHYPRE']],
  ['HR', ['CROATIE']],
  ['DK', ['DANEMARK']],
  ['ES', ['ESPAGNE']],
  ['EE', ['ESTONIE']],
  ['FI', ['FINLANDE']],
  ['GR', ['GRECE']],
  ['HU', ['HONGRIE']],
  ['IE', ['IRLANDE']],
  ['IT', ['ITALIE']],
  ['LV', ['LETTONIE']],
  ['LT', ['LITUANIE']],
  ['LU', ['LUXEMBOURG']],
  ['MT', ['MALTE']],
  ['NL', ['PAYS BAS', 'HOLLANDE']],
  ['PL', ['POLOGNE']],
  ['PT', ['PORTUGAL']],
  ['RO', ['ROUMANIE']],
  ['SK', ['SLOVAQUIE']],
  ['SI', ['SLOVENIE']],
  ['SE', ['SUEDE']],
  ['CZ', ['REPUBLIQUE TCHEQUE', 'TCHEQUIE']],
  ['CH', ['SUISSE']],
  ['GB', ['ROYAUME UNI', 'GRANDE BRETAGNE', 'ANGLETERRE']],
  ['NO', ['NORVEGE']],
  ['IS', ['ISLANDE']],
  ['AD', ['ANDORRE']],
  ['CA', ['CANADA']],
  ['US', ['ETATS UNIS', 'USA', 'ETATS UNIS D AMERIQUE']],
  ['MA', ['MAROC']],
  ['TN', ['TUNISIE']],
  ['DZ', ['ALGERIE']],
  ['SN', ['SENEGAL']],
  ['CI', ['COTE D IVOIRE']],
  ['JP', ['JAPON']],
  ['CN', ['CHINE']],
  ['AU', ['AUSTRALIE']],
  ['BR', ['BRESIL']],
  ['MX', ['MEXIQUE']],
  ['IL', ['ISRAEL']],
  ['TR', ['TURQUIE']],
  ['IN', ['INDE']],
]);

export const PAYS_UE: readonly string[] = Object.freeze([
  'AT', 'BE', 'BG', 'HR', 'CY', 'CZ', 'DK', 'EE', 'FI', 'FR', 'DE', 'GR', 'HU', 'IE',
  'IT', 'LV', 'LT', 'LU', 'MT', 'NL', 'PL', 'PT', 'RO', 'SK', 'SI', 'ES', 'SE',
]);

const sansAccents = (texte: string): string => texte.normalize('NFD').replace(/[\u0300-\u036f]/g, '');

export function codeUnite(unite: unknown): string {
  const brut = typeof unite === 'string' ? unite : unite == null ? '' : String(unite);
  if (brut.trim() === '') return 'C62';
  const mot = sansAccents(brut.trim().toLowerCase()).replace(/\.$/, '').replace(/\s+/g, ' ');
  return CODES_UNITE.get(mot) ?? CODES_UNITE.get(mot.replace(/\s+/g, '')) ?? 'C62';
}

function normaliserPays(pays: unknown): string {
  const brut = typeof pays === 'string' ? pays : pays == null ? '' : String(pays);
  return sansAccents(brut).replace(/[-'’.]/g, ' ').replace(/\s+/g, ' ').trim().toUpperCase();
}

export function codePays(pays: unknown): string {
  const nom = normaliserPays(pays);
  if (/^[A-Z]{2}$/.test(nom)) return nom;
  return PAYS_ISO.get(nom) ?? 'FR';
}

export function paysReconnu(pays: unknown): boolean {
  const nom = normaliserPays(pays);
  return nom === '' || /^[A-Z]{2}$/.test(nom) || PAYS_ISO.has(nom);
}

/** Issue date of the invoice a credit note corrects, or of the credit note an invoice deducts. */
export function dateFactureReferencee(
  facture: Pick<InvoiceRecord, 'doc_type'> & { rectifies?: unknown; credit_ref?: unknown },
  profil: { id?: unknown },
): string | undefined {
  const numero = facture.doc_type === 'avoir' ? facture.rectifies : facture.credit_ref;
  if (typeof numero !== 'string' || numero === '') return undefined;
  const trouvee = useInvoicesStore
    .getState()
    .items.find((f) => f.number === numero && f.profile_id === profil.id);
  return typeof trouvee?.issued_at === 'string' && trouvee.issued_at !== '' ? trouvee.issued_at : undefined;
}
