// Dates of the calendar: every deadline of the profile's regimes, computed
// from the stores on each change of the range of years; only the personal
// events are stored.
import { dateLocale, daysBetween, jourLocal, toIsoDate } from '../core/format/dates';
import { NOMS_MOIS, formatDecimales } from '../core/format/format';
import { validerDate, validerTexte } from '../core/format/validation';
import type { ProfileRecord } from '../core/profiles/profil';
import { declarationPeriod, isPublicHoliday, nextBusinessDay, overduePeriods, periodKey, urssafCadence } from '../fiscal/periodes';
import { activityProfile, vatReturnCadence, vlActive, VAT_SIMPLIFIED_LAST_YEAR } from '../domaine/gestion/statut';
import { isoDateOf } from '../fiscal/datesDocuments';
import type { CalendarEventRecord, DeclarationRecord, RevenueRecord } from '../domaine/gestion/stores';
import { estAEncaisser, resteAPayer } from '../domaine/ventes/paiements';
import type { InvoiceRecord, QuoteRecord } from '../domaine/ventes/records';
import { echeancesEreporting } from '../domaine/plateforme/support';

export type KindEntree = 'urssaf' | 'declared' | 'invoice-due' | 'invoice-paid' | 'quote-validity' | 'fiscal' | 'custom';

export interface EntreeCalendrier {
  date: string;
  kind: KindEntree;
  label: string;
  amount?: number;
  meta?: string;
  customId?: string;
}

/** The legend, in its order, with each kind's icon. */
export const LEGENDE: readonly { kind: KindEntree; label: string; icon: string }[] = [
  { kind: 'urssaf', label: 'Échéance URSSAF', icon: 'calendar' },
  { kind: 'declared', label: 'URSSAF déclarée', icon: 'check' },
  { kind: 'invoice-due', label: 'Facture due', icon: 'receipt' },
  { kind: 'invoice-paid', label: 'Facture payée', icon: 'check' },
  { kind: 'quote-validity', label: 'Devis qui expire', icon: 'file' },
  { kind: 'fiscal', label: 'Échéance fiscale (TVA, impôts, CFE…)', icon: 'euro' },
  { kind: 'custom', label: 'Événement personnel', icon: 'bell' },
];

export const ICONE_KIND: Record<KindEntree, string> = Object.fromEntries(LEGENDE.map((l) => [l.kind, l.icon])) as Record<KindEntree, string>;

export const JOURS_SEMAINE = ['Lun', 'Mar', 'Mer', 'Jeu', 'Ven', 'Sam', 'Dim'] as const;

const minuscule = (m: number) => NOMS_MOIS[m].toLowerCase();
const iso = (annee: number, mois1: number, jour: number) => toIsoDate(dateLocale(annee, mois1, jour));

// ---------------------------------------------------------------- tax dates

/** The second day after 1 May that is neither a weekend day nor a public holiday. */
export function deuxiemeJourOuvreApresPremierMai(annee: number): string {
  const j = dateLocale(annee, 5, 1);
  let comptes = 0;
  while (comptes < 2) {
    j.setDate(j.getDate() + 1);
    if (j.getDay() !== 0 && j.getDay() !== 6 && !isPublicHoliday(j)) comptes++;
  }
  return toIsoDate(j);
}

/** Online filing deadline of the annual tax forms. */
export function dateLimiteLiasse(annee: number): string {
  const [a, m, j] = deuxiemeJourOuvreApresPremierMai(annee).split('-').map(Number);
  return iso(a, m, j + 15);
}

export interface DatesDeclarationRevenus {
  /** Online deadlines of zones 0 (departments 01 to 19), 1 (20 to 54) and 2 (55 and above, overseas). */
  zones: readonly [string, string, string];
  /** Paper deadline. */
  papier: string;
}

/** Income declaration deadlines by year: a new year is one more row. */
export const DATES_DECLARATION_REVENUS: Readonly<Record<number, DatesDeclarationRevenus>> = {
  2026: { zones: ['2026-05-21', '2026-05-28', '2026-06-04'], papier: '2026-05-19' },
};

/** "5 mai". */
export function jourEtMois(texteIso: string): string {
  const [, m, j] = texteIso.split('-').map(Number);
  return `${j} ${minuscule(m - 1)}`;
}

/** Department read from the first five-digit group of an address ("974" overseas), or null. */
export function departementDeLAdresse(adresse: unknown): string | null {
  if (typeof adresse !== 'string') return null;
  const cp = /(?<!\d)\d{5}(?!\d)/.exec(adresse);
  if (!cp) return null;
  return cp[0].startsWith('97') ? cp[0].slice(0, 3) : cp[0].slice(0, 2);
}

export function dateDeclarationRevenus(annee: number, adresse: unknown): { date: string; meta: string } {
  const ligne = DATES_DECLARATION_REVENUS[annee];
  if (!ligne) return { date: iso(annee, 5, 20), meta: 'date indicative — calendrier publié au printemps, selon votre département' };
  const dep = departementDeLAdresse(adresse);
  if (dep === null) {
    const [a, b, c] = ligne.zones.map(jourEtMois);
    return { date: ligne.zones[0], meta: `en ligne : ${a}, ${b} ou ${c} selon votre département (papier : ${jourEtMois(ligne.papier)})` };
  }
  const n = dep.startsWith('97') ? 97 : Number(dep);
  const zone = n <= 19 ? 0 : n <= 54 ? 1 : 2;
  return { date: ligne.zones[zone], meta: 'en ligne, département ' + dep };
}

// ---------------------------------------------------------------- entries

/** Years computed for a displayed year D and the current year N. */
export function anneesDuCalendrier(affichee: number, courante: number): { debut: number; fin: number } {
  return { debut: Math.min(affichee, courante) - 1, fin: Math.max(affichee, courante) + 1 };
}

export interface DonneesCalendrier {
  profil: Partial<ProfileRecord>;
  factures: readonly InvoiceRecord[];
  devis: readonly QuoteRecord[];
  declarations: readonly DeclarationRecord[];
  recettes: readonly RevenueRecord[];
  evenements: readonly CalendarEventRecord[];
}

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const META_CA3 = 'date limite entre le 15 et le 24 selon votre espace professionnel';
const LIBELLE_PAS = "Acompte d'impôt sur le revenu (prélèvement à la source)";
const META_PAS = 'prélevé automatiquement par l\'administration ; montant dans « Gérer mon prélèvement à la source »';

function debutActivite(profil: Partial<ProfileRecord>): { date: string; annee: number } | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(texte(profil.date_debut_activite));
  return m ? { date: `${m[1]}-${m[2]}-${m[3]}`, annee: Number(m[1]) } : null;
}

function entreesUrssaf(d: DonneesCalendrier, debut: number, fin: number, sortie: EntreeCalendrier[]): void {
  const { profil } = d;
  const cadence = urssafCadence(profil);
  const s = debutActivite(profil);
  const declarees = new Map<string, DeclarationRecord>();
  for (const x of d.declarations) if (x.profile_id === profil.id && !declarees.has(x.period_key)) declarees.set(x.period_key, x);
  const parMois = new Map<string, number>();
  for (const r of d.recettes) {
    if (r.profile_id !== profil.id || typeof r.month !== 'string') continue;
    parMois.set(r.month.slice(0, 7), (parMois.get(r.month.slice(0, 7)) ?? 0) + (Number(r.amount) || 0));
  }
  const pas = cadence === 'monthly' ? 1 : 3;
  for (let a = debut; a <= fin; a++) {
    for (let m = 1; m <= 12; m += pas) {
      const p = declarationPeriod(cadence, dateLocale(a, m, 1));
      if (s && toIsoDate(p.end) < s.date) continue;
      const cle = periodKey(cadence, p.start);
      const date = toIsoDate(nextBusinessDay(p.due));
      const faite = declarees.get(cle);
      if (faite) {
        sortie.push({ date, kind: 'declared', label: 'Déclarée URSSAF ' + p.label, amount: Number(faite.ca_declared) || 0, meta: texte(faite.ref_number) });
        continue;
      }
      let ca = 0;
      for (let k = 0; k < pas; k++) ca += parMois.get(toIsoDate(dateLocale(a, m + k, 1)).slice(0, 7)) ?? 0;
      sortie.push({ date, kind: 'urssaf', label: 'Déclaration URSSAF ' + p.label, amount: ca, meta: ca > 0 ? 'CA à déclarer' : 'Aucun CA enregistré' });
    }
  }
}

function entreesDocuments(d: DonneesCalendrier, sortie: EntreeCalendrier[]): void {
  const { profil } = d;
  const factures = d.factures.filter((f) => f.profile_id === profil.id);
  // Only credit notes change what is left to pay.
  const avoirs = factures.filter((f) => f.doc_type === 'avoir');
  for (const f of factures) {
    if (estAEncaisser(f) && texte(f.due_at) !== '') {
      sortie.push({ date: jourLocal(f.due_at), kind: 'invoice-due', label: 'Facture ' + f.number + ' due', amount: resteAPayer(f, profil, avoirs), meta: f.client });
    } else if (f.status === 'paid') {
      const jour = isoDateOf(f.paid_at);
      if (!jour) continue;
      const label = f.doc_type === 'avoir' ? 'Avoir ' + f.number + ' soldé' : 'Facture ' + f.number + ' payée';
      sortie.push({ date: jour, kind: 'invoice-paid', label, amount: Number(f.total_ht) || 0, meta: f.client });
    }
  }
  for (const q of d.devis) {
    if (q.profile_id !== profil.id || texte(q.valid_until) === '' || (q.status !== 'sent' && q.status !== 'draft')) continue;
    sortie.push({ date: jourLocal(q.valid_until), kind: 'quote-validity', label: 'Devis ' + q.number + ' expire', amount: Number(q.total_ht) || 0, meta: q.client });
  }
}

function entreesFiscales(profil: Partial<ProfileRecord>, annee: number, sortie: EntreeCalendrier[]): void {
  const ap = activityProfile(profil, annee);
  const fiscal = (date: string, label: string, meta?: string) => sortie.push(meta === undefined ? { date, kind: 'fiscal', label } : { date, kind: 'fiscal', label, meta });
  const a = debutActivite(profil)?.annee;
  const Y = annee;
  if (ap.collecteTva) {
    const cadence = vatReturnCadence(ap.tva, Y, profil.tva_ca3_mensuelle === true);
    if (cadence === 'mensuelle') {
      for (let m = 0; m < 12; m++) fiscal(iso(Y, m + 2, 15), `Déclaration TVA (CA3) — ${NOMS_MOIS[m]} ${Y}`, META_CA3);
    } else if (cadence === 'trimestrielle') {
      for (let t = 1; t <= 4; t++) fiscal(iso(Y, t * 3 + 1, 15), `Déclaration TVA (CA3) T${t} ${Y}`, META_CA3);
    } else if (cadence === 'annuelle') {
      fiscal(
        deuxiemeJourOuvreApresPremierMai(Y + 1),
        `Déclaration TVA annuelle (CA12) ${Y}`,
        Y === VAT_SIMPLIFIED_LAST_YEAR ? `dernière CA12 : régime simplifié supprimé au 1er janvier ${Y + 1}` : '2e jour ouvré après le 1er mai',
      );
      fiscal(iso(Y, 7, 15), `Acompte TVA de juillet ${Y} (55 %)`, 'à payer entre le 15 et le 24 juillet');
      fiscal(iso(Y, 12, 15), `Acompte TVA de décembre ${Y} (40 %)`, 'à payer entre le 15 et le 24 décembre');
    }
  }
  if (ap.hasIs) {
    for (const [m, nom] of [[3, 'mars'], [6, 'juin'], [9, 'sept.'], [12, 'déc.']] as const) fiscal(iso(Y, m, 15), `Acompte IS — 15 ${nom} ${Y}`);
    fiscal(iso(Y, 5, 15), `Solde IS ${Y - 1} (relevé 2572)`, 'exercice clos le 31 décembre');
  }
  const liasse = ap.liasseFiscale;
  if (liasse === '2031' || liasse === '2035' || liasse === '2065') {
    fiscal(dateLimiteLiasse(Y), `Liasse ${liasse} (exercice ${Y - 1})`, 'télédéclaration ; papier : ' + jourEtMois(deuxiemeJourOuvreApresPremierMai(Y)));
  }
  const micro = ap.regime === 'micro';
  if (ap.hasIrPersonnel && (a === undefined || Y > a)) {
    const r = dateDeclarationRevenus(Y, profil.address);
    fiscal(r.date, `Déclaration de revenus ${micro ? '2042-C-PRO' : '2042'} (revenus ${Y - 1})`, r.meta);
  }
  if (a === undefined || Y > a) fiscal(iso(Y, 12, 15), `Paiement CFE ${Y}`, micro ? 'exonérée si votre CA est inférieur à 5 000 €' : undefined);
  if (ap.hasBilanGreffe) fiscal(iso(Y, 7, 31), `Dépôt des comptes au greffe (exercice ${Y - 1})`, 'date indicative : 7 mois après la clôture');
  if (profil.has_employees === true) {
    for (let m = 0; m < 12; m++) fiscal(iso(Y, m + 1, 15), 'DSN — paie ' + NOMS_MOIS[(m + 11) % 12]);
  }
}

function entreesEreportingEtPas(profil: Partial<ProfileRecord>, annee: number, sortie: EntreeCalendrier[]): void {
  for (const e of echeancesEreporting(profil, annee)) sortie.push({ date: e.date, kind: 'fiscal', label: e.label, meta: e.meta });
  if (!activityProfile(profil, annee).hasIrPersonnel || vlActive(profil)) return;
  const trimestriel = profil.pas_acomptes_trimestriels === true;
  const s = debutActivite(profil);
  const premier = s ? iso(s.annee + 1, 9, 1) : '';
  const mois = trimestriel ? [2, 5, 8, 11] : [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
  for (const m of mois) {
    const date = iso(annee, m, 15);
    if (date < premier) continue;
    sortie.push({ date, kind: 'fiscal', label: LIBELLE_PAS + (trimestriel ? ' — trimestriel' : ''), meta: META_PAS });
  }
}

/** Every entry of the range of years, sorted by date; equal dates keep the order of their families. */
export function entreesCalendrier(d: DonneesCalendrier, debut: number, fin: number): EntreeCalendrier[] {
  const sortie: EntreeCalendrier[] = [];
  if (activityProfile(d.profil).hasUrssafMicroPage) entreesUrssaf(d, debut, fin, sortie);
  entreesDocuments(d, sortie);
  for (let a = debut; a <= fin; a++) entreesFiscales(d.profil, a, sortie);
  if (debut <= 2027 && 2027 <= fin) {
    sortie.push({ date: '2027-09-01', kind: 'fiscal', label: 'Facturation électronique obligatoire (émission + e-reporting)', meta: 'PME et micro-entreprises' });
  }
  for (let a = debut; a <= fin; a++) entreesEreportingEtPas(d.profil, a, sortie);
  for (const e of d.evenements) {
    if (e.profile_id !== d.profil.id) continue;
    sortie.push({ date: e.date, kind: 'custom', label: e.label, meta: e.notes, customId: e.id });
  }
  // Array sort is stable: equal dates keep the order above.
  return sortie.sort((x, y) => (x.date < y.date ? -1 : x.date > y.date ? 1 : 0));
}

/** Entries by day. */
export function entreesParJour(entrees: readonly EntreeCalendrier[]): Map<string, EntreeCalendrier[]> {
  const carte = new Map<string, EntreeCalendrier[]>();
  for (const e of entrees) {
    const l = carte.get(e.date);
    if (l) l.push(e);
    else carte.set(e.date, [e]);
  }
  return carte;
}

// ---------------------------------------------------------------- upcoming list

export const NOMBRE_PROCHAINES = 8;

/** Overdue URSSAF periods first, then what is still to come; paid and declared entries left out. */
export function prochainesEcheances(
  d: Pick<DonneesCalendrier, 'profil' | 'declarations' | 'recettes'>,
  entrees: readonly EntreeCalendrier[],
  aujourdhui: Date,
): EntreeCalendrier[] {
  const liste: EntreeCalendrier[] = [];
  if (activityProfile(d.profil).hasUrssafMicroPage) {
    for (const o of overduePeriods(d.profil, d.declarations, d.recettes, aujourdhui)) {
      liste.push({
        date: toIsoDate(nextBusinessDay(o.periode.due)),
        kind: 'fiscal',
        label: `Déclaration URSSAF ${o.periode.label} — en retard (J+${o.joursRetard})`,
        meta: 'Échéance dépassée, déclaration non enregistrée',
      });
    }
  }
  const jour = toIsoDate(aujourdhui);
  for (const e of entrees) {
    if (liste.length >= NOMBRE_PROCHAINES) break;
    if (e.date >= jour && e.kind !== 'invoice-paid' && e.kind !== 'declared') liste.push(e);
  }
  return liste.slice(0, NOMBRE_PROCHAINES);
}

/** "en retard depuis 3 jours", "aujourd'hui", "demain", "dans 12 jours". */
export function distanceTexte(date: string, aujourdhui: Date): string {
  const n = daysBetween(aujourdhui, date);
  if (n < 0) return `en retard depuis ${-n} jour${-n > 1 ? 's' : ''}`;
  if (n === 0) return "aujourd'hui";
  if (n === 1) return 'demain';
  return `dans ${n} jours`;
}

const JOUR_SEMAINE = new Intl.DateTimeFormat('fr-FR', { weekday: 'long' });

/** "mardi 5 mai". */
export function jourSemaineEtMois(texteIso: string): string {
  const [a, m, j] = texteIso.split('-').map(Number);
  return `${JOUR_SEMAINE.format(dateLocale(a, m, j))} ${j} ${minuscule(m - 1)}`;
}

export const montantDeuxDecimales = (n: number): string => formatDecimales(n === 0 ? 0 : n) + ' €';

/** The tooltip of an entry in a day cell. */
export function infoBulle(e: EntreeCalendrier): string {
  if (e.kind === 'custom') return e.label + ' — cliquez pour modifier';
  return e.label + (e.amount !== undefined ? ' — ' + montantDeuxDecimales(e.amount) : '') + (e.meta ? ' · ' + e.meta : '');
}

/** Monday-first weeks of the month, padded with empty cells (null). */
export function grilleDuMois(annee: number, mois0: number): (string | null)[] {
  const premier = dateLocale(annee, mois0 + 1, 1);
  const decalage = (premier.getDay() + 6) % 7;
  const jours = dateLocale(annee, mois0 + 2, 0).getDate();
  const cellules: (string | null)[] = Array.from({ length: decalage }, () => null);
  for (let j = 1; j <= jours; j++) cellules.push(iso(annee, mois0 + 1, j));
  while (cellules.length % 7 !== 0) cellules.push(null);
  return cellules;
}

// ---------------------------------------------------------------- personal events

export const LONGUEUR_TITRE = 120;
export const LONGUEUR_NOTES = 500;

/** The first failed check of an event entry, in the order the form reads. */
export function erreurEvenement(s: { label: string; date: string; notes: string }, anneeMax: number): string | undefined {
  return (
    validerTexte(s.label, "Le titre de l'événement", LONGUEUR_TITRE, { required: true }) ??
    validerDate(s.date, "La date de l'événement", { required: true, minYear: 1990, maxYear: anneeMax }) ??
    validerTexte(s.notes, 'Les notes', LONGUEUR_NOTES)
  );
}

