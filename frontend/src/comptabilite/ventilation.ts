// How one paid invoice or credit note splits over the accounts: each line's HT
// to the product account of its own category, the HT counted in turnover (net
// of deducted deposits) shared among those accounts to the cent, and its VAT
// rate by rate as the invoice itself states it. The FEC and the consolidated
// statement both read it, so their figures agree line for line.
import type { ProfileRecord } from '../core/profiles/profil';
import { montantLigne, montantsFacture, parTauxFacture } from '../domaine/ventes/montants';
import type { InvoiceRecord, LineRecord } from '../domaine/ventes/records';
import { enCentimes, repartirCentimes } from '../fiscal/centimes';
import { lineTaxActivity } from '../fiscal/datesDocuments';
import { invoiceRevenueHt } from '../domaine/gestion/revenus';
import { taxActivityOfProfile, type TaxActivity } from '../domaine/gestion/statut';
import { compteProduit, type Compte } from './comptes';

type Profil = Partial<ProfileRecord>;
export type FactureVentilee = Pick<InvoiceRecord, 'items' | 'total_ht' | 'acompte_deposit' | 'doc_type'> &
  Partial<Pick<InvoiceRecord, 'tva_emission' | 'nature_op' | 'acompte_deposit_ttc' | 'credit_applied'>>;

/**
 * A line without category is booked as the editor shows it ("automatique"):
 * goods or services by the invoice's nature, else by the profile's activity.
 */
export function compteProduitDeLigne(ligne: Partial<LineRecord>, facture: { nature_op?: unknown }, activite: TaxActivity): Compte {
  const c = ligne.category;
  if (typeof c === 'string' && c !== '') return compteProduit(c);
  return compteProduit(lineTaxActivity({ ...ligne, category: '' }, facture, activite) === 'bic-ventes' ? 'marchandise' : 'prestation');
}

export interface LigneVentilee {
  ligne: Partial<LineRecord>;
  compte: Compte;
  /** The line as printed, in cents; negative on a credit note. */
  centimes: number;
}

export interface VentilationVente {
  lignes: LigneVentilee[];
  /** HT by account, in the order accounts first occur; adds up to `ht`. */
  produits: { compte: Compte; centimes: number }[];
  /** VAT by rate, in the order rates first occur; adds up to `tva`. */
  tva: { taux: number; centimes: number }[];
  ht: number;
  tvaTotale: number;
  /** What the client account carries: `ht` + `tvaTotale`. */
  ttc: number;
}

export function ventilationVente(f: FactureVentilee, profil: Profil): VentilationVente {
  const avoir = f.doc_type === 'avoir';
  const signe = (c: number) => (avoir ? -Math.abs(c) : c);
  const activite = taxActivityOfProfile(profil);
  const items = Array.isArray(f.items) ? f.items : [];
  const lignes = items.map((l) => ({ ligne: l, compte: compteProduitDeLigne(l, f, activite), centimes: signe(Math.round(montantLigne(l) * 100)) }));
  const parCompte = new Map<string, { compte: Compte; centimes: number }>();
  for (const l of lignes) {
    const p = parCompte.get(l.compte.code);
    if (p) p.centimes += l.centimes;
    else parCompte.set(l.compte.code, { compte: l.compte, centimes: l.centimes });
  }
  if (parCompte.size === 0) {
    const compte = compteProduitDeLigne({}, f, activite);
    parCompte.set(compte.code, { compte, centimes: 0 });
  }
  const ht = enCentimes(invoiceRevenueHt(f));
  const comptes = [...parCompte.values()];
  const partsHt = repartirCentimes(ht, comptes.map((p) => p.centimes));
  const produits = comptes.map((p, i) => ({ compte: p.compte, centimes: partsHt[i] }));

  const taux = parTauxFacture(f, profil).map((t) => ({ taux: t.taux, centimes: signe(enCentimes(t.tva)) }));
  let tvaTotale = taux.reduce((s, t) => s + t.centimes, 0);
  const m = montantsFacture(f, profil);
  // The deposit invoices carried their own VAT: the balance carries the rest.
  if (!avoir && taux.length > 0 && m.acompteHt > 0) tvaTotale -= enCentimes(m.acompteTtc) - enCentimes(m.acompteHt);
  const partsTva = repartirCentimes(tvaTotale, taux.map((t) => t.centimes));
  return { lignes, produits, tva: taux.map((t, i) => ({ taux: t.taux, centimes: partsTva[i] })), ht, tvaTotale, ttc: ht + tvaTotale };
}
