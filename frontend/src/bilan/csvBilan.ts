// The consolidated CSV of the year for the accountant.
import { LINE_CATEGORY_LABEL, type InvoiceRecord } from '../factures/records';
import type { ExpenseRecord } from '../fiscal/stores';
import type { AnnualStatement } from '../fiscal/bilan';
import { libelleCategorie } from '../fiscal/depenses';
import { lineAmount } from '../fiscal/datesDocuments';
import { compteCharge, compteProduit } from '../comptabilite/comptes';

const cellule = (v: unknown) => '"' + (v === undefined || v === null ? '' : String(v)).replace(/"/g, '""') + '"';
const ligne = (...cellules: unknown[]) => cellules.map(cellule).join(',');
const m = (n: unknown) => (Number(n) || 0).toFixed(2);

export function libelleCategorieLigne(cle: string): string {
  if (cle === 'uncategorized') return 'Sans catégorie';
  return Object.hasOwn(LINE_CATEGORY_LABEL, cle) ? LINE_CATEGORY_LABEL[cle as keyof typeof LINE_CATEGORY_LABEL] : cle;
}

export function facturesPayeesDuTexte(factures: readonly InvoiceRecord[], idProfil: string, annee: number): InvoiceRecord[] {
  return factures.filter((f) => f.profile_id === idProfil && f.status === 'paid' && typeof f.paid_at === 'string' && f.paid_at.startsWith(String(annee)));
}

export function csvBilan(
  s: AnnualStatement,
  nomProfil: string,
  annee: number,
  societeBeneficiaire: boolean,
  factures: readonly InvoiceRecord[],
  depenses: readonly ExpenseRecord[],
  genereLe: Date = new Date(),
): string {
  const l: string[] = [
    '### Bilan Calvorin ' + annee + ' — ' + nomProfil,
    '### Généré le ' + genereLe.toLocaleString('fr-FR'),
    '',
    '### 1. RÉCAPITULATIF',
    ligne('Libellé', 'Montant HT'),
    ligne('CA encaissé total', m(s.totalCA)),
    ligne('Charges déductibles', m(s.totalExpensesHT)),
  ];
  if (s.totalDotation > 0) l.push(ligne('Dotation amortissements', m(s.totalDotation)));
  if (s.masseSalariale > 0) l.push(ligne('Masse salariale chargée', m(s.masseSalariale)));
  l.push(ligne('Résultat', m(s.resultat)));
  if (societeBeneficiaire) l.push(ligne('IS estimé (15%/25%)', m(s.isAmount)), ligne('Résultat net après IS', m(s.resultat - s.isAmount)));
  l.push('', '### 2. FACTURES PAYÉES — DÉTAIL PAR LIGNE', ligne('N° facture', 'Date paiement', 'Client', 'Code client', 'Réf. ligne', 'Catégorie', 'Compte PCG', 'Description', 'Qté', 'P.U. HT', 'Total HT'));
  for (const f of factures) {
    for (const li of Array.isArray(f.items) ? f.items : []) {
      const cat = typeof li.category === 'string' ? li.category : '';
      const c = compteProduit(cat);
      l.push(ligne(f.number, String(f.paid_at ?? '').slice(0, 10), f.client, f.client_code, li.ref, cat === '' ? '' : libelleCategorieLigne(cat), c.code + ' ' + c.libelle, li.label, m(li.qty), m(li.unit_price), m(lineAmount(li))));
    }
  }
  l.push('', '### 3. DÉPENSES', ligne('Date', 'Fournisseur', 'Catégorie', 'Compte PCG', 'HT', 'TVA', 'TTC', 'Moyen', 'Notes'));
  for (const d of depenses) {
    const c = compteCharge(d.category);
    l.push(ligne(d.date, d.vendor, libelleCategorie(String(d.category ?? '')), c.code + ' ' + c.libelle, m(d.amount_ht), m(d.vat_amount), m(d.amount_ttc), d.payment_method, d.notes));
  }
  l.push('', '### 4. CA PAR CATÉGORIE', ligne('Catégorie', 'Montant HT'));
  for (const [k, v] of s.caByCategory) l.push(ligne(libelleCategorieLigne(k), m(v)));
  l.push('', '### 5. CHARGES PAR CATÉGORIE', ligne('Catégorie', 'Montant HT'));
  for (const [k, v] of s.expensesByCategory) l.push(ligne(libelleCategorie(k), m(v)));
  return '\uFEFF' + l.join('\n');
}
