// The accounting module, loaded on demand: the registers and files a business
// must be able to present, built as text from the stores' records.
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { RevenueRecord } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import { invoiceRevenueHt } from '../domaine/gestion/revenus';
import { dateInYear, isoDateOf } from '../fiscal/datesDocuments';
import type { ExpenseRecord } from '../domaine/gestion/stores';
import { libelleCategorie } from '../fiscal/depenses';
import { activityProfile } from '../domaine/gestion/statut';
import type { ProfileRecord } from '../core/profiles/profil';
import { libelleModeReglement, lignesCsv, montantCsv } from './csvCommun';
import { compteCharge, enCentimes, numeroCompte, texteCentimes } from './comptes';
import { ventilationVente, type FactureVentilee } from './ventilation';
import { deCentimes } from '../fiscal/centimes';

export interface LigneLivreRecettes {
  date: string;
  tri: string;
  ref: string;
  client: string;
  nature: string;
  montant: number;
  mode: string;
}

type FactureLivre = Pick<InvoiceRecord, 'profile_id' | 'status' | 'paid_at' | 'number' | 'client' | 'items' | 'total_ht' | 'acompte_deposit' | 'doc_type' | 'payment_mode' | 'payment_method'>;

function natureFacture(f: FactureLivre): string {
  const categories = (Array.isArray(f.items) ? f.items : []).map((l) => (typeof l.category === 'string' ? l.category : ''));
  const vente = categories.includes('marchandise');
  const autre = categories.some((c) => c !== '' && c !== 'marchandise');
  if (vente && autre) return 'Vente et prestation';
  if (vente) return 'Vente';
  return 'Prestation';
}

export function lignesLivreRecettes(
  factures: readonly FactureLivre[],
  idProfil: string,
  annee: number,
  revenus: readonly RevenueRecord[] = [],
  activites: readonly ActivityRecord[] = [],
): LigneLivreRecettes[] {
  const deFactures: LigneLivreRecettes[] = [];
  for (const f of factures) {
    if (f.profile_id !== idProfil || f.status !== 'paid' || !dateInYear(f.paid_at, annee)) continue;
    const jour = isoDateOf(f.paid_at) ?? '';
    deFactures.push({
      date: jour,
      tri: jour,
      ref: f.number,
      client: f.client,
      nature: natureFacture(f),
      montant: invoiceRevenueHt(f),
      mode: libelleModeReglement(f.payment_mode || f.payment_method),
    });
  }
  const parId = new Map(activites.map((a) => [a.id, a]));
  const deRevenus: LigneLivreRecettes[] = [];
  for (const r of revenus) {
    if (r.profile_id !== idProfil || r.source_doc || typeof r.month !== 'string' || !r.month.startsWith(String(annee))) continue;
    const a = parId.get(r.activity_id);
    const vente = a?.tax_activity_override === 'bic-ventes' || a?.kind === 'ecommerce' || a?.kind === 'marketplace';
    deRevenus.push({
      date: r.date ? r.date : r.month + ' (date non renseignée)',
      tri: r.date ? r.date : r.month + '-00',
      ref: '—',
      client: r.notes ? r.notes : 'Recette sans facture',
      nature: vente ? 'Vente' : 'Prestation',
      montant: Number(r.amount) || 0,
      mode: libelleModeReglement(r.payment_mode),
    });
  }
  return [...deFactures, ...deRevenus].sort((x, y) => (x.tri < y.tri ? -1 : x.tri > y.tri ? 1 : 0));
}

export function buildLivreRecettes(
  factures: readonly FactureLivre[],
  idProfil: string,
  annee: number,
  revenus: readonly RevenueRecord[] = [],
  activites: readonly ActivityRecord[] = [],
): string {
  const lignes = lignesLivreRecettes(factures, idProfil, annee, revenus, activites);
  // The total adds the rows as written, to the cent.
  const total = deCentimes(lignes.reduce((s, l) => s + enCentimes(l.montant), 0));
  return lignesCsv([
    ['Date d\'encaissement', 'Référence', 'Client', 'Nature', 'Montant encaissé', 'Mode de règlement'],
    ...lignes.map((l) => [l.date, l.ref, l.client, l.nature, montantCsv(l.montant), l.mode]),
    ['', '', '', 'TOTAL ' + annee, montantCsv(total), ''],
  ]);
}

// ---- Purchase register

type DepenseCompta = Pick<ExpenseRecord, 'id' | 'profile_id' | 'date' | 'vendor' | 'category' | 'amount_ht' | 'amount_ttc' | 'vat_amount' | 'payment_method'>;

function depensesDeLAnnee<T extends DepenseCompta>(depenses: readonly T[], idProfil: string, annee: number): T[] {
  const a = String(annee);
  return depenses
    .filter((d) => d.profile_id === idProfil && typeof d.date === 'string' && d.date.startsWith(a))
    .sort((x, y) => (x.date < y.date ? -1 : x.date > y.date ? 1 : 0));
}

const siPositif = (n: unknown) => (Number(n) ? montantCsv(Number(n)) : '');

export function buildRegistreAchats(depenses: readonly DepenseCompta[], idProfil: string, annee: number): string {
  const lignes = depensesDeLAnnee(depenses, idProfil, annee);
  let ht = 0;
  let tva = 0;
  let ttc = 0;
  for (const d of lignes) {
    const h = enCentimes(Number(d.amount_ht) || 0);
    const v = enCentimes(Number(d.vat_amount) || 0);
    ht += h;
    tva += v;
    ttc += enCentimes(Number(d.amount_ttc) || 0) || h + v;
  }
  return lignesCsv([
    ['Date', 'Fournisseur', 'Catégorie', 'Montant HT', 'TVA', 'Montant TTC', 'Mode de règlement'],
    ...lignes.map((d) => [
      d.date,
      d.vendor,
      libelleCategorie(String(d.category ?? '')),
      montantCsv(Number(d.amount_ht) || 0),
      siPositif(d.vat_amount),
      siPositif(d.amount_ttc),
      libelleModeReglement(d.payment_method),
    ]),
    ['', '', 'TOTAL ' + annee, montantCsv(deCentimes(ht)), montantCsv(deCentimes(tva)), montantCsv(deCentimes(ttc)), ''],
  ]);
}

// ---- FEC

type ProfilCompta = Partial<ProfileRecord>;

export function fecFilename(profil: ProfilCompta, annee: number): string {
  const siren = typeof profil.siren === 'string' ? profil.siren.replace(/\s+/g, '') : '';
  return (siren !== '' ? siren : '000000000') + 'FEC' + annee + '1231.txt';
}

const COLONNES_FEC = [
  'JournalCode', 'JournalLib', 'EcritureNum', 'EcritureDate', 'CompteNum', 'CompteLib', 'CompAuxNum', 'CompAuxLib', 'PieceRef',
  'PieceDate', 'EcritureLib', 'Debit', 'Credit', 'EcritureLet', 'DateLet', 'ValidDate', 'Montantdevise', 'Idevise',
];

// A tab, a line break or any other control character inside a name would
// split the file's columns or lines: each becomes one space.
const CONTROLE = /[\u0000-\u001f\u007f-\u009f]/g;
const champFec = (v: unknown) => (v === undefined || v === null ? '' : String(v)).replace(CONTROLE, ' ');
const dateFec = (v: unknown) => champFec(v).replace(/-/g, '').slice(0, 8);

type FactureFec = FactureLivre & FactureVentilee & Pick<InvoiceRecord, 'issued_at'>;

export function buildFEC(factures: readonly FactureFec[], depenses: readonly DepenseCompta[], profil: ProfilCompta, annee: number): string {
  const idProfil = String(profil.id ?? '');
  const collecte = activityProfile(profil, annee).collecteTva;
  const lignes: string[] = [COLONNES_FEC.join('\t')];
  let numero = 0;

  // Amounts in whole cents; a negative amount goes to the other side.
  const ecrire = (
    journal: string, libJournal: string, date: string, compte: string, libCompte: string,
    piece: string, datePiece: string, libelle: string, debit: number, credit: number,
  ) => {
    const d = debit < 0 ? 0 : debit;
    const c = credit < 0 ? 0 : credit;
    const dd = d + (credit < 0 ? -credit : 0);
    const cc = c + (debit < 0 ? -debit : 0);
    lignes.push([
      journal, libJournal, String(numero).padStart(5, '0'), date, compte, champFec(libCompte), '', '', champFec(piece),
      datePiece, champFec(libelle), texteCentimes(dd), texteCentimes(cc), '', '', date, '0,00', 'EUR',
    ].join('\t'));
  };

  const ventes = factures
    .filter((f) => f.profile_id === idProfil && f.status === 'paid' && dateInYear(f.paid_at, annee))
    .map((f) => ({ f, jour: isoDateOf(f.paid_at) ?? '' }))
    .sort((x, y) => (x.jour < y.jour ? -1 : x.jour > y.jour ? 1 : 0));
  for (const { f, jour } of ventes) {
    numero++;
    // Each line's HT to its own account, one VAT line per rate: the client
    // account carries the invoice's own TTC and the entry balances to the cent.
    const v = ventilationVente(f, profil);
    const date = dateFec(jour);
    const datePiece = dateFec(f.issued_at || f.paid_at);
    const libelle = (f.doc_type === 'avoir' ? 'Avoir' : 'Facture') + ' ' + f.number + ' - ' + f.client;
    const vente = (compte: string, libCompte: string, debit: number, credit: number) =>
      ecrire('VT', 'Ventes', date, compte, libCompte, f.number, datePiece, libelle, debit, credit);
    vente('411000', 'Clients', v.ttc, 0);
    const produits = v.produits.filter((p) => p.centimes !== 0);
    for (const p of produits.length > 0 ? produits : v.produits.slice(0, 1)) vente(numeroCompte(p.compte.code), p.compte.libelle, 0, p.centimes);
    for (const t of v.tva) if (t.centimes !== 0) vente('445710', 'TVA collectée', 0, t.centimes);
  }

  for (const d of depensesDeLAnnee(depenses, idProfil, annee)) {
    numero++;
    const tvaExacte = Number(d.vat_amount) || 0;
    const ttcExact = Number(d.amount_ttc) || (Number(d.amount_ht) || 0) + tvaExacte;
    const charge = enCentimes(collecte ? Number(d.amount_ht) || 0 : ttcExact);
    const ttc = enCentimes(ttcExact);
    const date = dateFec(d.date);
    const piece = String(d.id ?? '').slice(-8);
    const compte = compteCharge(d.category);
    ecrire('AC', 'Achats', date, numeroCompte(compte.code), compte.libelle, piece, date, d.vendor, charge, 0);
    // Written from the rounded figures, on whichever side balances (TTC below HT included).
    if (collecte && ttc !== charge) ecrire('AC', 'Achats', date, '445660', 'TVA déductible', piece, date, d.vendor, ttc - charge, 0);
    ecrire('AC', 'Achats', date, '401000', 'Fournisseurs', piece, date, d.vendor, 0, ttc);
  }
  return lignes.join('\r\n');
}
