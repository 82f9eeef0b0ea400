// Where each sale goes for e-reporting, its amounts by category and rate, the
// amounts collected at payment, and the reporting period of a date.
import type { ProfileRecord } from '../core/profiles/profil';
import type { ClientRecord, InvoiceRecord, LineRecord } from '../domaine/ventes/records';
import { auCentime, montantLigne, montantsFacture, natureOperation, tvaDeFacture } from '../domaine/ventes/montants';
import { activityProfile, vatReturnCadence } from '../domaine/gestion/statut';
import { ficheClient } from './destinataire';
import { cadenceEreporting, codePays, deMois, MOIS_EREPORTING, PAYS_UE, paysReconnu, type CadenceEreporting } from '../domaine/plateforme/support';

type Profil = Partial<ProfileRecord> | null | undefined;

export const CATEGORIES_EREPORTING: Readonly<Record<string, string>> = Object.freeze({
  TLB1: 'Livraisons de biens',
  TPS1: 'Prestations de services',
  TNT1: 'Opérations non taxables en France',
  TMA1: 'Opérations sous régime de la marge',
});

export type DestinationEreporting = 'b2b_france' | 'b2c' | 'b2b_international';

export interface ClassementFacture {
  destination: DestinationEreporting;
  pays: string;
  raison: string;
}

export interface LigneVentilation {
  categorie: string;
  taux: number;
  ht: number;
  tva: number;
}

export interface MontantEncaisseCalcule {
  taux: number;
  montant: number;
}

export interface PeriodeEreporting {
  debut: string;
  fin: string;
  libelle: string;
  cadence: CadenceEreporting;
  echeance: string;
}

export const FORMES_SOCIETE =
  /\b(gmbh|ag|ltd|limited|llc|inc|corp|plc|s\.?a\.?r?\.?l?\.?|s\.?l\.?|s\.?r\.?l\.?|b\.?v\.?|n\.?v\.?|s\.?p\.?a\.?|oy|ab|a\/s|aps|as|kg|ug|sprl|srl|bvba|pty|co\.?)\b/i;

const texte = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v));
const nombre = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : Number.isFinite(Number(v)) && v !== '' && v !== null ? Number(v) : 0);

export function classerFacture(
  facture: Partial<InvoiceRecord>,
  profil: Profil,
  clients?: readonly ClientRecord[],
): ClassementFacture {
  const fiche = ficheClient(facture, profil ?? {}, clients);
  const paysFiche = texte(fiche?.country);
  const pays = paysFiche.trim() === '' ? 'FR' : codePays(paysFiche);
  const brut = [facture.client_siren, fiche?.siren, fiche?.siret].map(texte).find((v) => v.trim() !== '') ?? '';
  const chiffres = brut.replace(/\D/g, '');
  const avertissement =
    paysFiche.trim() !== '' && !paysReconnu(paysFiche)
      ? ` Pays « ${paysFiche} » non reconnu dans la fiche client : traité comme la France — corrigez-le (code ISO, ex. « DE »).`
      : '';
  if (facture.pa_sent_id !== undefined && facture.pa_sent_id !== null) {
    return { destination: 'b2b_france', pays, raison: 'Déposée sur le réseau : déclarée par la facture électronique elle-même.' };
  }
  if (pays === 'FR') {
    if (chiffres.length === 9 || chiffres.length === 14) {
      return { destination: 'b2b_france', pays, raison: "Entreprise française (SIREN) : passe par la facture électronique, pas par l'e-reporting." + avertissement };
    }
    const raison = fiche
      ? 'Pas de SIREN sur la facture ni dans la fiche client : traité comme un particulier.'
      : 'Aucune fiche client à ce nom : traité comme un particulier — à vérifier.';
    return { destination: 'b2c', pays, raison: raison + avertissement };
  }
  if (brut.trim() !== '' || FORMES_SOCIETE.test(texte(facture.client))) {
    return { destination: 'b2b_international', pays, raison: `Entreprise établie hors de France (${pays}).` };
  }
  return { destination: 'b2c', pays, raison: `Client établi hors de France (${pays}) sans identifiant d'entreprise : traité comme un particulier.` };
}

export function tauxEreporting(ligne: Partial<LineRecord>, profil: Profil, pays: string, facture?: Partial<InvoiceRecord>): number {
  const regime = facture ? tvaDeFacture(facture, profil ?? {}) : undefined;
  const collecte = regime ? regime.collecte : activityProfile(profil).collecteTva;
  if (!collecte) return 0;
  if (pays !== 'FR' && !PAYS_UE.includes(pays)) return 0;
  if (typeof ligne.tva_rate === 'number' && Number.isFinite(ligne.tva_rate)) return ligne.tva_rate;
  if (regime && typeof regime.taux_defaut === 'number' && Number.isFinite(regime.taux_defaut)) return regime.taux_defaut;
  const parDefaut = profil?.tva_rate_default;
  if (parDefaut !== undefined && parDefaut !== null && parDefaut !== '' && Number.isFinite(Number(parDefaut))) return Number(parDefaut);
  return 20;
}

export function categorieOperation(ligne: Partial<LineRecord>, nature: string): string {
  const c = texte(ligne.category);
  if (c === 'marchandise') return 'TLB1';
  if (c !== '') return 'TPS1';
  return nature === 'biens' ? 'TLB1' : 'TPS1';
}

function ventiler(facture: Partial<InvoiceRecord>, profil: Profil, pays: string, acompte: number): LigneVentilation[] {
  const nature = texte(facture.nature_op) || natureOperation(facture.items, profil ?? {});
  const signe = facture.doc_type === 'avoir' ? -1 : 1;
  const groupes = new Map<string, LigneVentilation>();
  let brut = 0;
  for (const l of Array.isArray(facture.items) ? facture.items : []) {
    // Each line to the cent as the invoice prints it.
    const montant = Math.abs(montantLigne(l));
    const taux = tauxEreporting(l, profil, pays, facture);
    const categorie = categorieOperation(l, nature);
    const cle = `${categorie}|${taux}`;
    const g = groupes.get(cle) ?? { categorie, taux, ht: 0, tva: 0 };
    g.ht += montant;
    g.tva += (montant * taux) / 100;
    groupes.set(cle, g);
    brut += montant;
  }
  const deduit = facture.doc_type === 'avoir' ? 0 : acompte;
  const facteur = brut > 0 ? Math.max(0, (brut - deduit) / brut) : 0;
  const sortie: LigneVentilation[] = [];
  for (const g of groupes.values()) {
    // Rounded on the magnitude, so a credit note mirrors its invoice as printed.
    const ht = signe * auCentime(g.ht * facteur);
    const tva = signe * auCentime(g.tva * facteur);
    if (ht === 0 && tva === 0) continue;
    sortie.push({ categorie: g.categorie, taux: g.taux, ht: ht === 0 ? 0 : ht, tva: tva === 0 ? 0 : tva });
  }
  return sortie;
}

export function ventilationTva(facture: Partial<InvoiceRecord>, profil: Profil, pays: string): LigneVentilation[] {
  return ventiler(facture, profil, pays, nombre(facture.acompte_deposit));
}

export function montantsEncaisses(facture: Partial<InvoiceRecord>, profil: Profil, pays: string): MontantEncaisseCalcule[] | null {
  if (facture.doc_type === 'avoir') return null;
  if (activityProfile(profil).collecteTva && profil?.tva_option_debits === true) return null;
  const lignes = ventiler(facture, profil, pays, 0);
  const total = lignes.reduce((s, l) => s + l.ht + l.tva, 0);
  const services = lignes.filter((l) => l.categorie === 'TPS1');
  if (services.length === 0 || !(total > 0)) return null;
  const m = montantsFacture(facture, profil ?? {});
  const facteur = Math.max(0, (total - (m.acompteTtc + m.avoirDeduit)) / total);
  const parTaux = new Map<number, number>();
  for (const l of services) parTaux.set(l.taux, (parTaux.get(l.taux) ?? 0) + (l.ht + l.tva) * facteur);
  const sortie: MontantEncaisseCalcule[] = [];
  for (const [taux, somme] of parTaux) {
    const montant = auCentime(somme);
    if (montant > 0) sortie.push({ taux, montant });
  }
  return sortie.length > 0 ? sortie : null;
}

export function factureDeclarable(facture: Partial<InvoiceRecord>, factures: readonly Partial<InvoiceRecord>[]): boolean {
  if (facture.status === 'draft') return false;
  if (facture.status !== 'annulee') return true;
  return factures.some(
    (a) => a.doc_type === 'avoir' && a.status !== 'draft' && a.profile_id === facture.profile_id && texte(a.rectifies) !== '' && a.rectifies === facture.number,
  );
}

const deux = (n: number) => String(n).padStart(2, '0');
const jourLocal = (d: Date) => `${d.getFullYear()}-${deux(d.getMonth() + 1)}-${deux(d.getDate())}`;

function dateReference(date: unknown): Date {
  const t = texte(date).trim();
  let iso = /^\d{4}-\d\d-\d\d$/.test(t) ? t : '';
  if (iso === '' && t !== '') {
    const d = new Date(t);
    if (!Number.isNaN(d.getTime())) iso = jourLocal(d);
  }
  if (iso === '') iso = jourLocal(new Date());
  const [a, m, j] = iso.split('-').map(Number);
  return new Date(a, m - 1, j, 12);
}

export function periodeEreporting(profil: Profil, date: string, decalage = 0): PeriodeEreporting {
  const cadence = cadenceEreporting(profil);
  const duree = cadence === 'mensuelle' ? 1 : 2;
  const ref = dateReference(date);
  let index = ref.getFullYear() * 12 + ref.getMonth();
  if (duree === 2) index -= index % 2;
  index += decalage * duree;
  const mois = (i: number) => ({ annee: Math.floor(i / 12), m: ((i % 12) + 12) % 12 });
  const premier = mois(index);
  const dernier = mois(index + duree - 1);
  const suivant = mois(index + duree);
  const finJour = new Date(dernier.annee, dernier.m + 1, 0).getDate();
  const debut = `${premier.annee}-${deux(premier.m + 1)}-01`;
  const fin = `${dernier.annee}-${deux(dernier.m + 1)}-${deux(finJour)}`;
  const libelle =
    duree === 1
      ? `${MOIS_EREPORTING[premier.m]} ${premier.annee}`
      : `${MOIS_EREPORTING[premier.m]}\u2013${MOIS_EREPORTING[dernier.m]} ${dernier.annee}`;
  const activite = activityProfile(profil);
  const retour = activite.collecteTva ? vatReturnCadence(activite.tva, premier.annee, profil?.tva_ca3_mensuelle === true) : '';
  const moisSuivant = `${deMois(MOIS_EREPORTING[suivant.m])} ${suivant.annee}`;
  let echeance: string;
  if (activite.collecteTva && retour === 'mensuelle') echeance = 'par décade, au plus tard 10 jours après chaque décade';
  else if (activite.collecteTva && retour === 'trimestrielle') echeance = `avant le 10 ${moisSuivant}`;
  else echeance = `entre le 25 et le ${Math.min(30, new Date(suivant.annee, suivant.m + 1, 0).getDate())} ${moisSuivant}`;
  return { debut, fin, libelle, cadence, echeance };
}
