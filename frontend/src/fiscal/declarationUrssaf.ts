// Figures and texts of the declaration page of "/urssaf", kept out of the
// components so that each rule can be checked from a table of cases.
import { dateLocale, daysBetween, jourLocal } from '../core/format/dates';
import { formatEuro, formatLongDate, formatPercent, NOMS_MOIS, pluriel } from '../core/format/format';
import { declarationPeriod, firstDeclarablePeriodStart, nextBusinessDay, overduePeriods, periodKey, premierePeriodeProposee, type CadenceDeclaration, type DeclarationPeriod } from './periodes';
import { cfpRate, microRates, profileMicroRate, type MicroContributions } from './micro';
import { acreWindow } from './indications';
import { taxActivityOfProfile, vlActive } from '../domaine/gestion/statut';
import { LINE_CATEGORY_LABEL } from '../domaine/ventes/records';
import type { DeclarationRecord, RevenueRecord } from '../domaine/gestion/stores';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Profil = any;

export const pasDe = (v: CadenceDeclaration) => (v === 'monthly' ? 1 : 3);

/** The period shown at an offset: offset 0 is the previous month or quarter. */
export function periodeAuDecalage(v: CadenceDeclaration, decalage: number, aujourdhui: Date): DeclarationPeriod {
  const n = pasDe(v);
  const ref = dateLocale(aujourdhui.getFullYear(), aujourdhui.getMonth() + 1 - n + decalage * n, 1);
  return declarationPeriod(v, ref, aujourdhui);
}

const indexMois = (d: Date) => d.getFullYear() * 12 + d.getMonth();

/** Offset shown first: the oldest overdue period, else the first of eight not yet paid. */
export function decalageAutomatique(
  profil: Profil,
  v: CadenceDeclaration,
  declarations: readonly DeclarationRecord[],
  recettes: readonly RevenueRecord[],
  aujourdhui: Date,
): number {
  const p = { ...profil, cadence: v };
  const retards = overduePeriods(p, declarations, recettes, aujourdhui);
  const zero = periodeAuDecalage(v, 0, aujourdhui);
  const decalageDe = (debut: Date) => Math.round((indexMois(debut) - indexMois(zero.start)) / pasDe(v));
  if (retards.length > 0) return decalageDe(retards[0].periode.start);
  // The same first period as the menu card and the home screen.
  const premier = decalageDe(premierePeriodeProposee(p, v, declarations, recettes, aujourdhui).start);
  for (let o = premier; o < premier + 8; o++) {
    const cle = periodKey(v, periodeAuDecalage(v, o, aujourdhui).start);
    const d = declarations.find((x) => x.profile_id === profil.id && x.period_key === cle);
    if (!d || !d.paid_at) return o;
  }
  return premier;
}

export type Ton = 'rev' | 'info' | 'exp' | 'pen' | 'mute';

/**
 * `premiere`: the first declarable period of the activity (the overdue list's
 * anchor, `firstDeclarablePeriodStart`). A period that ends before it is not
 * due, and without one nothing is late: the page then says what the menu card,
 * the home screen and the overdue alert say.
 */
export function statutPeriode(
  p: DeclarationPeriod,
  d: DeclarationRecord | undefined,
  aujourdhui: Date,
  premiere: DeclarationPeriod | null,
): { badge: string; ton: Ton; ligne: string; retard: boolean } {
  const e = nextBusinessDay(p.due);
  const jour = dateLocale(aujourdhui.getFullYear(), aujourdhui.getMonth() + 1, aujourdhui.getDate());
  const avant = !d && premiere !== null && p.end < premiere.start;
  const echue = !d && !avant && e < jour;
  const retard = echue && premiere !== null;
  const badge: [string, Ton] = d?.paid_at
    ? ['Payée', 'rev']
    : d
      ? ['Déclarée', 'info']
      : avant
        ? ['Non due', 'mute']
        : retard
          ? ['En retard', 'exp']
          : p.daysLeft <= 30
            ? ['À déclarer', 'pen']
            : ['À venir', 'mute'];
  let ligne: string;
  if (avant && premiere) ligne = 'Avant la première période à déclarer (' + premiere.label + ')';
  else if (d || (echue && !retard)) ligne = 'Échéance le ' + formatLongDate(p.due);
  else if (retard) ligne = 'Échéance dépassée le ' + formatLongDate(p.due) + ' · J+' + Math.abs(p.daysLeft);
  else {
    const reste = daysBetween(jour, e);
    ligne =
      'Échéance le ' + formatLongDate(e) + (e.getTime() !== p.due.getTime() ? ' (reportée au jour ouvré)' : '') + ' · ' + (reste === 0 ? "aujourd'hui" : 'J−' + reste);
  }
  return { badge: badge[0], ton: badge[1], ligne, retard };
}

/** The first declarable period in the view's cadence, or null when nothing dates the activity. */
export function premierePeriodeDeclarable(
  profil: Profil,
  v: CadenceDeclaration,
  declarations: readonly DeclarationRecord[],
  recettes: readonly RevenueRecord[],
  aujourdhui: Date,
): DeclarationPeriod | null {
  const ancre = firstDeclarablePeriodStart({ ...profil, cadence: v }, v, declarations, recettes);
  return ancre ? declarationPeriod(v, ancre, aujourdhui) : null;
}

export interface TauxAffiches {
  t: number;
  q: number;
  mixte: boolean;
  social: number;
  cfp: number;
  vl: number;
  acre: boolean;
  libelleCategorie: string;
}

export function tauxAffiches(profil: Profil, r: MicroContributions, p: { start: Date; end: Date }): TauxAffiches {
  const q = profileMicroRate(profil, p);
  const t = r.ca > 0 ? r.taux_effectif : q;
  const c = taxActivityOfProfile(profil);
  const annee = p.start.getFullYear();
  const base = microRates(c, vlActive(profil), annee);
  const cfpC = cfpRate(profil, c, annee);
  const mixte = r.details.length > 1;
  const un = r.details.length === 1 ? r.details[0] : null;
  const social = un ? un.taux_social : q - cfpC - base.ir;
  const cfp = un ? un.taux_cfp : cfpC;
  const vl = un ? un.taux_ir : base.ir;
  const plein = base.social + cfpC + base.ir;
  const acre = r.acre_applique || (acreWindow(profil) !== null && plein - q > 1e-9);
  return { t, q, mixte, social, cfp, vl, acre, libelleCategorie: base.label };
}

export const pct = (f: number) => formatPercent(f, 1);
export const eur2 = (n: number) => formatEuro(n, true);
export const eur0 = (n: number) => formatEuro(n, false);

export function sousTitre(v: CadenceDeclaration, a: TauxAffiches, vl: boolean, reductionAcre: number): string {
  return (
    'Régime auto-entrepreneur · ' +
    (v === 'monthly' ? 'Cadence mensuelle' : 'Cadence trimestrielle') +
    ' ·' +
    ' taux ' +
    pct(a.t) +
    ' (' +
    (a.mixte ? 'mixte selon activités' : a.libelleCategorie) +
    (vl ? ' · avec versement libératoire' : ' · sans versement libératoire') +
    (a.acre ? ' · ACRE −' + Math.round(reductionAcre * 100) + ' %' : '') +
    ')'
  );
}

export function texteRetards(liste: { periode: { label: string }; joursRetard: number }[], site: string): { gras: string; suite: string } | null {
  if (liste.length === 0) return null;
  const gras = liste.length === 1 ? "Une déclaration échue n'a pas été enregistrée" : `${liste.length} déclarations échues n'ont pas été enregistrées`;
  const periodes = liste.map((o) => `${o.periode.label} (J+${o.joursRetard})`).join(', ');
  return {
    gras,
    suite: ` : ${periodes}. Déclarez-les au plus vite sur ${site} (même à 0 €) : chaque déclaration manquante entraîne une pénalité. Si c'est déjà fait, enregistrez-la ici avec « Déclarer ».`,
  };
}

export function texteComprendre(a: TauxAffiches, vl: boolean): string {
  return a.mixte
    ? 'Taux mixte : chaque activité est cotisée selon sa propre catégorie (ventes 12,3 % · services BIC 21,2 % · BNC 25,6 %). Réglez la catégorie de chaque activité dans Paramètres → Activités.'
    : `Taux calculés selon votre profil : ${a.libelleCategorie}${vl ? ' · avec versement libératoire IR' : ' · sans versement libératoire'}. Si vous avez plusieurs catégories (ventes + services), réglez-les par activité dans Paramètres → Activités.`;
}

export const texteMoisRenseignes = (n: number) =>
  n > 0 ? `${pluriel(n, 'mois')} renseigné${n > 1 ? 's' : ''}` : 'Aucune entrée de revenu pour cette période';

/** A month counts in the period when its 15th day lies in it. */
export function moisDansPeriode(mois: string, p: { start: Date; end: Date }): boolean {
  const m = /^(\d{4})-(\d{2})/.exec(mois);
  if (!m) return false;
  const quinze = dateLocale(Number(m[1]), Number(m[2]), 15);
  return quinze >= p.start && quinze <= p.end;
}

export function moisDeLaPeriode(profilId: string, recettes: readonly RevenueRecord[], p: { start: Date; end: Date }): { mois: string; libelle: string; montant: number }[] {
  const somme = new Map<string, number>();
  for (const r of recettes) {
    if (r.profile_id !== profilId || typeof r.month !== 'string' || !moisDansPeriode(r.month, p)) continue;
    const k = r.month.slice(0, 7);
    somme.set(k, (somme.get(k) ?? 0) + (Number(r.amount) || 0));
  }
  return [...somme.entries()]
    .sort((a, b) => a[0].localeCompare(b[0]))
    .map(([mois, montant]) => ({ mois, libelle: `${NOMS_MOIS[Number(mois.slice(5, 7)) - 1]} ${mois.slice(0, 4)}`, montant }));
}

interface LigneFacture {
  total?: unknown;
  qty?: unknown;
  unit_price?: unknown;
  category?: unknown;
}
interface FactureLue {
  profile_id?: string;
  status?: unknown;
  paid_at?: unknown;
  paid_month?: unknown;
  acompte_deposit?: unknown;
  doc_type?: unknown;
  items?: unknown;
}

/** Paid invoices' lines by line category, deposits prorated and credit notes negative. */
export function ventilationParCategorieLigne(profilId: string, factures: readonly FactureLue[], p: { start: Date; end: Date }): Map<string, number> {
  const carte = new Map<string, number>();
  for (const f of factures) {
    if (f.profile_id !== profilId || f.status !== 'paid' || typeof f.paid_at !== 'string' || !f.paid_at) continue;
    const mois = typeof f.paid_month === 'string' && f.paid_month ? f.paid_month : jourLocal(f.paid_at).slice(0, 7);
    if (!moisDansPeriode(mois, p)) continue;
    const lignes = Array.isArray(f.items) ? (f.items as LigneFacture[]) : [];
    const totalLigne = (l: LigneFacture) => (typeof l.total === 'number' ? l.total : (Number(l.qty) || 0) * (Number(l.unit_price) || 0));
    const somme = lignes.reduce((s, l) => s + totalLigne(l), 0);
    const acompte = Number(f.acompte_deposit) || 0;
    const facteur = somme > 0 && acompte > 0 ? Math.max(0, (somme - acompte) / somme) : 1;
    const avoir = f.doc_type === 'avoir' || f.doc_type === 'credit_note';
    for (const l of lignes) {
      const t = totalLigne(l);
      const montant = (avoir ? -Math.abs(t) : t) * facteur;
      const c = typeof l.category === 'string' && l.category ? l.category : 'uncategorized';
      carte.set(c, (carte.get(c) ?? 0) + montant);
    }
  }
  return carte;
}

export function libelleCategorieLigne(c: string): string {
  if (c === 'uncategorized') return 'Sans catégorie';
  return (LINE_CATEGORY_LABEL as Record<string, string>)[c] ?? c;
}

/** The typed turnover: spaces removed, first comma as the point, the number at the start. */
export function lireCaSaisi(texte: string): number | null {
  const s = texte.replace(/\s+/g, '').replace(',', '.');
  const m = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?/.exec(s);
  if (!m) return null;
  const n = Number(m[0]);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

export function libelleCle(cle: string): string {
  const i = cle.indexOf(':');
  const reste = i >= 0 ? cle.slice(i + 1) : cle;
  const t = /^(\d{4})-T([1-4])$/.exec(reste);
  if (t) return `T${t[2]} ${t[1]}`;
  const m = /^(\d{4})-(\d{2})$/.exec(reste);
  if (m && Number(m[2]) >= 1 && Number(m[2]) <= 12) return `${NOMS_MOIS[Number(m[2]) - 1]} ${m[1]}`;
  return reste;
}

export const SITE_MICRO = 'autoentrepreneur.urssaf.fr';
export const SITE_MSA = 'msa.fr';
