// The consolidated CSV of the year for the accountant.
import { LINE_CATEGORY_LABEL, type InvoiceRecord } from '../domaine/ventes/records';
import type { ExpenseRecord } from '../domaine/gestion/stores';
import type { AnnualStatement } from '../fiscal/bilan';
import { libelleCategorie } from '../fiscal/depenses';
import type { ProfileRecord } from '../core/profiles/profil';
import { jourLocal } from '../core/format/dates';
import { auCentimeAffiche, deCentimes, ecartAffiche } from '../fiscal/centimes';
import { compteCharge } from '../comptabilite/comptes';
import { ventilationVente } from '../comptabilite/ventilation';

const cellule = (v: unknown) => '"' + (v === undefined || v === null ? '' : String(v)).replace(/"/g, '""') + '"';
const ligne = (...cellules: unknown[]) => cellules.map(cellule).join(',');
// To the cent as the statement counts it (1.005 is written 1.01).
const m = (n: unknown) => auCentimeAffiche(Number(n) || 0).toFixed(2);

export function libelleCategorieLigne(cle: string): string {
  if (cle === 'uncategorized') return 'Sans catégorie';
  return Object.hasOwn(LINE_CATEGORY_LABEL, cle) ? LINE_CATEGORY_LABEL[cle as keyof typeof LINE_CATEGORY_LABEL] : cle;
}

export function facturesPayeesDuTexte(factures: readonly InvoiceRecord[], idProfil: string, annee: number): InvoiceRecord[] {
  return factures.filter((f) => f.profile_id === idProfil && f.status === 'paid' && typeof f.paid_at === 'string' && f.paid_at.startsWith(String(annee)));
}

const texte = (v: unknown) => (typeof v === 'string' ? v : '');

function libelleAcompte(f: InvoiceRecord): string {
  const refs = Array.isArray(f.acompte_refs) ? f.acompte_refs.filter((r) => texte(r) !== '') : [];
  if (!(Number(f.acompte_deposit) > 0)) return 'Écart avec le total HT de la facture';
  return 'Acompte déduit' + (refs.length === 0 ? '' : (refs.length > 1 ? ' (factures ' : ' (facture ') + refs.join(', ') + ')');
}

/** Section 2 of one invoice: its lines as printed, then what its deposits take off each account. */
function lignesFacture(f: InvoiceRecord, profil: Partial<ProfileRecord>): string[] {
  const v = ventilationVente(f, profil);
  const debut = [f.number, jourLocal(f.paid_at), f.client, f.client_code];
  const rangs = v.lignes.map(({ ligne: li, compte, centimes }) => {
    const cat = texte(li.category);
    return ligne(...debut, li.ref, cat === '' ? '' : libelleCategorieLigne(cat), compte.code + ' ' + compte.libelle, li.label, m(li.qty), m(li.unit_price), m(deCentimes(centimes)));
  });
  for (const p of v.produits) {
    const ecart = p.centimes - v.lignes.reduce((t, l) => t + (l.compte.code === p.compte.code ? l.centimes : 0), 0);
    if (ecart !== 0) rangs.push(ligne(...debut, '', '', p.compte.code + ' ' + p.compte.libelle, libelleAcompte(f), '', '', m(deCentimes(ecart))));
  }
  return rangs;
}

export function csvBilan(
  s: AnnualStatement,
  profil: Partial<ProfileRecord>,
  annee: number,
  societeBeneficiaire: boolean,
  factures: readonly InvoiceRecord[],
  depenses: readonly ExpenseRecord[],
  genereLe: Date = new Date(),
): string {
  const l: string[] = [
    '### Bilan Calvorin ' + annee + ' — ' + texte(profil.name),
    '### Généré le ' + genereLe.toLocaleString('fr-FR'),
    '',
    '### 1. RÉCAPITULATIF',
    ligne('Libellé', 'Montant HT'),
    ligne('CA encaissé total', m(s.totalCA)),
  ];
  // Section 2 details the invoices only: the recap says which part that is.
  if (s.directRevenue !== 0) l.push(ligne('dont factures payées', m(s.ca)), ligne('dont recettes sans facture', m(s.directRevenue)));
  l.push(ligne('Charges déductibles', m(s.totalExpensesHT)));
  if (s.totalDotation > 0) l.push(ligne('Dotation amortissements', m(s.totalDotation)));
  if (s.masseSalariale > 0) l.push(ligne('Masse salariale chargée', m(s.masseSalariale)));
  l.push(ligne('Résultat', m(s.resultat)));
  if (societeBeneficiaire) l.push(ligne('IS estimé (15%/25%)', m(s.isAmount)), ligne('Résultat net après IS', m(ecartAffiche(s.resultat, s.isAmount))));
  l.push('', '### 2. FACTURES PAYÉES — DÉTAIL PAR LIGNE', ligne('N° facture', 'Date paiement', 'Client', 'Code client', 'Réf. ligne', 'Catégorie', 'Compte PCG', 'Description', 'Qté', 'P.U. HT', 'Total HT'));
  for (const f of factures) l.push(...lignesFacture(f, profil));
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
