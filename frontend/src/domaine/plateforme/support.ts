// Lookups shared by the Factur-X builder and the e-reporting: unit words to
// UN/ECE Recommendation 20 codes, country names to ISO 3166 alpha-2 codes.
import { useInvoicesStore, type InvoiceRecord } from '../ventes/stores';
import { activityProfile, vatReturnCadence } from '../gestion/statut';
import type { ProfileRecord } from '../../core/profiles/profil';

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

// ---------------------------------------------------------------- e-reporting deadlines

/** First day of the first period that has to be reported. */
export const DEBUT_EREPORTING = '2027-09-01';

export const MOIS_EREPORTING = [
  'janvier', 'février', 'mars', 'avril', 'mai', 'juin',
  'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre',
] as const;

export type CadenceEreporting = 'mensuelle' | 'bimestrielle';

/** A deadline as the calendar shows it. */
export interface EcheanceEreporting {
  date: string;
  label: string;
  meta: string;
}

type ProfilEreporting = Partial<ProfileRecord> | null | undefined;

const TEXTE_EREPORTING =
  "ventes à des particuliers ou à l'étranger, encaissements de prestations — transmis par votre plateforme agréée";

/** "de mars", "d'avril". */
export function deMois(nom: string): string {
  return (/^[aeiou]/i.test(nom) ? "d'" : 'de ') + nom;
}

const jourIso = (annee: number, mois1: number, jour: number) =>
  `${String(annee).padStart(4, '0')}-${String(mois1).padStart(2, '0')}-${String(jour).padStart(2, '0')}`;
const joursDuMois = (annee: number, mois1: number) => new Date(annee, mois1, 0).getDate();

export function cadenceEreporting(profil: ProfilEreporting): CadenceEreporting {
  return activityProfile(profil).collecteTva ? 'mensuelle' : 'bimestrielle';
}

/** The e-reporting deadlines that fall in the year, period after period. */
export function echeancesEreporting(profil: ProfilEreporting, annee: number): EcheanceEreporting[] {
  const sortie: EcheanceEreporting[] = [];
  // Month index counted from year 0: month m of year a is a * 12 + m (m from 0).
  const mois = (index: number) => ({ annee: Math.floor(index / 12), m: ((index % 12) + 12) % 12 });
  const compte = (index: number) => {
    const { annee: a, m } = mois(index);
    return jourIso(a, m + 1, 1) >= DEBUT_EREPORTING;
  };
  if (!activityProfile(profil).collecteTva) {
    // Two-month periods: November of the year before, then every odd month.
    for (let debut = annee * 12 - 2; debut <= annee * 12 + 10; debut += 2) {
      if (!compte(debut)) continue;
      const limite = mois(debut + 2);
      if (limite.annee !== annee) continue;
      const premier = mois(debut);
      const second = mois(debut + 1);
      const d = Math.min(30, joursDuMois(limite.annee, limite.m + 1));
      sortie.push({
        date: jourIso(limite.annee, limite.m + 1, 25),
        label: `E-reporting ${MOIS_EREPORTING[premier.m]}\u2013${MOIS_EREPORTING[second.m]} ${premier.annee} (transactions et paiements)`,
        meta: `au plus tard entre le 25 et le ${d} selon votre entreprise ; ${TEXTE_EREPORTING}`,
      });
    }
    return sortie;
  }
  const regime = activityProfile(profil).tva;
  const mensuelleOption = profil?.tva_ca3_mensuelle === true;
  for (let index = annee * 12 - 1; index <= annee * 12 + 11; index++) {
    if (!compte(index)) continue;
    const { annee: a, m } = mois(index);
    const nom = MOIS_EREPORTING[m];
    const libelleMois = `${nom} ${a}`;
    const suivant = mois(index + 1);
    const n = jourIso(suivant.annee, suivant.m + 1, 10);
    const nDansAnnee = suivant.annee === annee;
    if (vatReturnCadence(regime, a, mensuelleOption) === 'mensuelle') {
      const dernier = joursDuMois(a, m + 1);
      if (a === annee) {
        sortie.push({ date: jourIso(a, m + 1, 20), label: `E-reporting transactions du 1er au 10 ${nom}`, meta: TEXTE_EREPORTING });
        sortie.push({
          date: jourIso(a, m + 1, Math.min(30, dernier)),
          label: `E-reporting transactions du 11 au 20 ${nom}`,
          meta: m === 1 ? `février : date à confirmer sur votre plateforme ; ${TEXTE_EREPORTING}` : TEXTE_EREPORTING,
        });
      }
      if (nDansAnnee) {
        sortie.push({
          date: n,
          label: `E-reporting : transactions du 21 au ${dernier} ${nom} et paiements ${deMois(libelleMois)}`,
          meta: `avant le 10 ; ${TEXTE_EREPORTING}`,
        });
      }
    } else if (nDansAnnee) {
      sortie.push({ date: n, label: `E-reporting ${libelleMois} (transactions et paiements)`, meta: `avant le 10 ; ${TEXTE_EREPORTING}` });
    }
  }
  return sortie;
}
