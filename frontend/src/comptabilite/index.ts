// The accounting module, loaded on demand: the registers and files a business
// must be able to present, built as text from the stores' records.
import type { InvoiceRecord } from '../factures/records';
import type { RevenueRecord } from '../fiscal/stores';
import type { ActivityRecord } from '../fiscal/useActivitiesStore';
import { invoiceRevenueHt } from '../fiscal/revenus';
import { dateInYear, isoDateOf } from '../fiscal/datesDocuments';
import { libelleModeReglement, lignesCsv, montantCsv } from './csvCommun';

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
  const total = lignes.reduce((s, l) => s + l.montant, 0);
  return lignesCsv([
    ['Date d\'encaissement', 'Référence', 'Client', 'Nature', 'Montant encaissé', 'Mode de règlement'],
    ...lignes.map((l) => [l.date, l.ref, l.client, l.nature, montantCsv(l.montant), l.mode]),
    ['', '', '', 'TOTAL ' + annee, montantCsv(total), ''],
  ]);
}
