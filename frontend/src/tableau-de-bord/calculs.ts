// Figures, texts and the activity feed of the home screen, derived at
// display time from the stored collections; nothing here is stored.
import { dateDepuisIso, dateLocale, daysBetween } from '../core/format/dates';
import { formatEuro } from '../core/format/format';
import { invoiceRevenueHt } from '../domaine/gestion/revenus';
import type { DeclarationRecord } from '../domaine/gestion/stores';
import type { InvoiceRecord, QuoteRecord } from '../domaine/ventes/records';
import { nombreEntier } from './cartes';

export type Onglet = 'month' | 'quarter' | 'year';

export const MOIS_COURTS = ['Jan', 'Fév', 'Mar', 'Avr', 'Mai', 'Jun', 'Jul', 'Aoû', 'Sep', 'Oct', 'Nov', 'Déc'] as const;

export interface Calendrier {
  Y: number;
  /** 0 for January. */
  M: number;
  Q: number;
  /** Position of the month in its quarter, 1 to 3. */
  P: number;
  precedent: { annee: number; trimestre: number };
}

export function calendrier(aujourdhui: Date): Calendrier {
  const Y = aujourdhui.getFullYear();
  const M = aujourdhui.getMonth();
  const Q = Math.floor(M / 3) + 1;
  return { Y, M, Q, P: (M % 3) + 1, precedent: Q === 1 ? { annee: Y - 1, trimestre: 4 } : { annee: Y, trimestre: Q - 1 } };
}

/** The revenue store's totals, all of the current profile. */
export interface TotauxRecettes {
  yearTotal: (annee: number) => number;
  quarterTotal: (annee: number, trimestre: number) => number;
  monthTotal: (annee: number, mois: number) => number;
}

export interface Chiffres {
  annee: number;
  anneePrecedente: number;
  mois: number;
  moisPrecedent: number;
  trimestre: number;
  base: number;
  moisEcoules: number;
  moyenne: number;
  projection: number;
  /** Whole percentage, or null without a base. */
  evolution: number | null;
}

export function chiffres(t: TotauxRecettes, c: Calendrier): Chiffres {
  const annee = t.yearTotal(c.Y);
  const moisEcoules = c.M + 1;
  let base = 0;
  for (let i = 0; i < c.P; i++) base += t.monthTotal(c.precedent.annee, (c.precedent.trimestre - 1) * 3 + i);
  const trimestre = t.quarterTotal(c.Y, c.Q);
  return {
    annee,
    anneePrecedente: t.yearTotal(c.Y - 1),
    mois: t.monthTotal(c.Y, c.M),
    moisPrecedent: c.M === 0 ? t.monthTotal(c.Y - 1, 11) : t.monthTotal(c.Y, c.M - 1),
    trimestre,
    base,
    moisEcoules,
    moyenne: Math.round(annee / moisEcoules),
    projection: Math.round((annee * 12) / moisEcoules),
    evolution: base !== 0 ? Math.round(((trimestre - base) / base) * 100) : null,
  };
}

export function titreTableau(onglet: Onglet, f: Chiffres, c: Calendrier): string {
  if (f.annee === 0) return 'Bienvenue. Créez votre premier devis pour démarrer.';
  if (onglet === 'month') return `${MOIS_COURTS[c.M]} en cours · ${formatEuro(f.mois)} encaissés.`;
  if (onglet === 'year') return `${c.Y} — ${formatEuro(f.annee)} sur ${c.M + 1} mois.`;
  return `T${c.Q} ${c.Y} en cours · ${formatEuro(f.trimestre)} encaissés.`;
}

export interface CarteChiffre {
  label: string;
  value: string;
  delta?: number;
  caption: string;
}

export function cartesChiffres(onglet: Onglet, f: Chiffres, c: Calendrier): CarteChiffre[] {
  const v = nombreEntier;
  const court = MOIS_COURTS[c.M];
  if (onglet === 'month')
    return [
      { label: `Revenu — ${court}`, value: v(f.mois), caption: `mois en cours · ${MOIS_COURTS[(c.M + 11) % 12]} : ${formatEuro(f.moisPrecedent)}` },
      { label: `Trimestre T${c.Q}`, value: v(f.trimestre), caption: 'cumul du trimestre' },
      { label: `Année ${c.Y}`, value: v(f.annee), caption: 'depuis le 1er janvier' },
    ];
  if (onglet === 'year')
    return [
      { label: `Année ${c.Y}`, value: v(f.annee), caption: 'depuis le 1er janvier' },
      { label: 'Moyenne mensuelle', value: v(f.moyenne), caption: `sur ${c.M + 1} mois` },
      { label: `Projection ${c.Y}`, value: v(f.projection), caption: 'extrapolation' },
    ];
  const n = c.precedent.trimestre;
  const legende =
    f.base === 0 ? '—' : c.P === 3 ? `vs. T${n}` : c.P === 1 ? `vs. 1er mois de T${n}` : `vs. 2 premiers mois de T${n}`;
  return [
    { label: `Trimestre T${c.Q}`, value: v(f.trimestre), ...(f.evolution ? { delta: f.evolution } : {}), caption: legende },
    { label: `Mois — ${court}`, value: v(f.mois), caption: 'mois en cours' },
    { label: `Année ${c.Y}`, value: v(f.annee), caption: 'cumulé' },
  ];
}

export function greetingLine(salutation: string, owner: unknown, name: unknown, dateLongue: string): string {
  const proprietaire = typeof owner === 'string' ? owner.trim() : '';
  const mot = proprietaire !== '' ? proprietaire.split(/\s+/)[0] : typeof name === 'string' ? name.trim() : '';
  return mot !== '' ? `${salutation} ${mot} — ${dateLongue}` : `${salutation} — ${dateLongue}`;
}

const JOUR_SEUL = /^\d{4}-\d{2}-\d{2}$/;

export function relativeDay(texte: unknown, aujourdhui: Date): string {
  if (typeof texte !== 'string' || texte === '') return '—';
  let jour: Date;
  if (JOUR_SEUL.test(texte)) jour = dateDepuisIso(texte);
  else {
    const instant = new Date(texte);
    if (Number.isNaN(instant.getTime())) return '—';
    jour = dateLocale(instant.getFullYear(), instant.getMonth() + 1, instant.getDate());
  }
  if (Number.isNaN(jour.getTime())) return '—';
  const d = daysBetween(jour, aujourdhui);
  if (d === 0) return "aujourd'hui";
  if (d === 1) return 'hier';
  if (d >= 2 && d <= 6) return `il y a ${d} j`;
  return `${String(jour.getDate()).padStart(2, '0')} ${MOIS_COURTS[jour.getMonth()]}`;
}

// ——— Recent activity ———

export type Ton = 'rev' | 'info' | 'acc' | 'exp' | 'mute';

export const COULEURS_TON: Record<Ton, [string, string]> = {
  rev: ['var(--g-revenue-soft)', 'var(--g-revenue)'],
  info: ['var(--g-info-soft)', 'var(--g-info)'],
  acc: ['var(--g-accent-soft)', 'var(--g-accent-ink)'],
  exp: ['var(--g-expense-soft)', 'var(--g-expense)'],
  mute: ['var(--g-sunken)', 'var(--g-ink-3)'],
};

export interface Evenement {
  icon: string;
  tone: Ton;
  title: string;
  meta: string;
  when: string;
  sortKey: string;
}

const TON_DEVIS: Record<string, Ton> = { sent: 'info', accepted: 'rev', refused: 'exp', converted: 'acc' };
const ICONE_DEVIS: Record<string, string> = { sent: 'send', accepted: 'check', converted: 'receipt' };
const GENRE_DEVIS: Record<string, string> = {
  draft: 'Devis brouillon',
  sent: 'Devis envoyé',
  accepted: 'Devis accepté',
  refused: 'Devis refusé',
};

const texte = (v: unknown) => (typeof v === 'string' ? v : '');
const centimes = (n: unknown) => formatEuro(Number(n) || 0, true);

/** "quarterly:2026-T2" gives T2 2026; any other key keeps what follows its first ":". */
export function periodeDeCle(cle: unknown): string {
  const k = texte(cle);
  const i = k.indexOf(':');
  const reste = i >= 0 ? k.slice(i + 1) : k;
  const t = /^(\d{4})-T(\d)$/.exec(reste);
  return t ? `T${t[2]} ${t[1]}` : reste;
}

type DevisLu = Pick<QuoteRecord, 'status' | 'client' | 'total_ht' | 'number' | 'issued_at'>;
type FactureLue = Pick<InvoiceRecord, 'doc_type' | 'status' | 'client' | 'total_ht' | 'acompte_deposit' | 'number' | 'issued_at' | 'paid_at'>;
type DeclarationLue = Pick<DeclarationRecord, 'period_key' | 'ca_declared' | 'amount_due' | 'declared_at'>;

/** An event before its texts are written: only those shown are. */
interface EvenementBrut {
  sortKey: string;
  ecrire: () => Evenement;
}

type Genre = 'devis' | 'emise' | 'payee' | 'declaration';
type Visite = (sortKey: string, genre: Genre, record: object) => void;

function evenementsBruts(...args: Parameters<typeof evenementsDansLOrdre>): EvenementBrut[] {
  return evenementsDansLOrdre(...args).sort(plusRecentDAbord);
}

const plusRecentDAbord = (a: EvenementBrut, b: EvenementBrut) => (a.sortKey < b.sortKey ? 1 : a.sortKey > b.sortKey ? -1 : 0);

/** Date key, kind and record of every event, in the order of the records; nothing is built. */
function visiterEvenements(devis: readonly DevisLu[], factures: readonly FactureLue[], declarations: readonly DeclarationLue[], visite: Visite): void {
  for (const q of devis) visite(texte(q.issued_at), 'devis', q);
  for (const f of factures) {
    if (f.status === 'draft') continue;
    visite(texte(f.issued_at), 'emise', f);
    const payee = texte(f.paid_at);
    if (f.doc_type !== 'avoir' && f.status === 'paid' && payee !== '') visite(payee, 'payee', f);
  }
  for (const d of declarations) visite(texte(d.declared_at), 'declaration', d);
}

function brut(sortKey: string, genre: Genre, record: object, aujourdhui: Date): EvenementBrut {
  if (genre === 'devis') {
    const q = record as DevisLu;
    return {
      sortKey,
      ecrire: () => {
        const s = texte(q.status);
        return {
          icon: ICONE_DEVIS[s] ?? 'file',
          tone: TON_DEVIS[s] ?? 'mute',
          title: `${GENRE_DEVIS[s] ?? 'Devis converti'} — ${texte(q.client)}`,
          meta: `${centimes(q.total_ht)} HT · ${texte(q.number)}`,
          when: relativeDay(q.issued_at, aujourdhui),
          sortKey,
        };
      },
    };
  }
  if (genre === 'emise') {
    const f = record as FactureLue;
    const avoir = f.doc_type === 'avoir';
    return {
      sortKey,
      ecrire: () => ({
        icon: 'receipt',
        tone: avoir ? 'mute' : 'info',
        title: `${avoir ? 'Avoir émis' : 'Facture émise'} — ${texte(f.client)}`,
        meta: `${centimes(f.total_ht)} HT · ${texte(f.number)}`,
        when: relativeDay(f.issued_at, aujourdhui),
        sortKey,
      }),
    };
  }
  if (genre === 'payee') {
    const f = record as FactureLue;
    return {
      sortKey,
      ecrire: () => ({
        icon: 'check',
        tone: 'rev',
        title: `Encaissement — ${texte(f.client)}`,
        meta: `${formatEuro(invoiceRevenueHt(f), true)} HT · ${texte(f.number)}`,
        when: relativeDay(f.paid_at, aujourdhui),
        sortKey,
      }),
    };
  }
  const d = record as DeclarationLue;
  return {
    sortKey,
    ecrire: () => ({
      icon: 'send',
      tone: 'acc',
      title: `Déclaration URSSAF ${periodeDeCle(d.period_key)}`,
      meta: `CA ${centimes(d.ca_declared)} · cotisations ${centimes(d.amount_due)}`,
      when: relativeDay(d.declared_at, aujourdhui),
      sortKey,
    }),
  };
}

/** Every event in the order of the records, not sorted. */
function evenementsDansLOrdre(devis: readonly DevisLu[], factures: readonly FactureLue[], declarations: readonly DeclarationLue[], aujourdhui: Date): EvenementBrut[] {
  const liste: EvenementBrut[] = [];
  visiterEvenements(devis, factures, declarations, (sortKey, genre, record) => liste.push(brut(sortKey, genre, record, aujourdhui)));
  return liste;
}

/** Every event of the profile's records, newest first (records taken already filtered to the profile). */
export function evenements(...args: Parameters<typeof evenementsBruts>): Evenement[] {
  return evenementsBruts(...args).map((e) => e.ecrire());
}

export const EVENEMENTS_AFFICHES = 6;

/**
 * The first events of `evenements`: the newest, in the same order (equal
 * dates in the order of the records), picked in one pass instead of sorting
 * years of records.
 */
export function evenementsRecents(...args: Parameters<typeof evenementsBruts>): Evenement[] {
  const [devis, factures, declarations, aujourdhui] = args;
  // Only an event that enters the six is built.
  const haut: EvenementBrut[] = [];
  visiterEvenements(devis, factures, declarations, (sortKey, genre, record) => {
    if (haut.length === EVENEMENTS_AFFICHES && !(sortKey > haut[haut.length - 1].sortKey)) return;
    let j = haut.length;
    while (j > 0 && haut[j - 1].sortKey < sortKey) j--;
    haut.splice(j, 0, brut(sortKey, genre, record, aujourdhui));
    if (haut.length > EVENEMENTS_AFFICHES) haut.pop();
  });
  return haut.map((e) => e.ecrire());
}
