// The payslip estimate of one employee for one month, a standalone page
// saved as it is or handed to the PDF export. It carries no title element:
// the export names such a page after the file.
import type { ProfileRecord } from '../core/profiles/profil';
import { formatDateCourte } from '../core/format/format';
import { SANS_SUBSTITUTIONS, argent, echapperHtml as e, importPolicesDocument } from '../documents/documentHtml';
import { CONTRACT_LABEL, payrollBreakdown } from '../fiscal/paie';
import type { EmployeeRecord } from '../domaine/gestion/stores';

// One decimal at most, French style: rates and hours.
const POURCENT = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 });
const pourcent = (ratio: number): string => POURCENT.format(ratio * 100).replace(/\u202f/g, '\u00a0') + ' %';
const texte = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const nombre = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const moins = (n: number): string => '−' + argent(n);

const ligne = (libelle: string, montant: string, style = ''): string =>
  `<tr${style ? ` style="${style}"` : ''}><td>${libelle}</td><td class="m">${montant}</td></tr>`;
const ligneRetenue = (libelle: string, n: number): string => `<tr class="ret"><td>− ${libelle}</td><td class="m">${moins(n)}</td></tr>`;

// Amounts keep the font's plain glyphs: tabular figures and the contextual
// forms of signs and brackets next to digits come out of the PDF without their text.
const STYLE = `
body{margin:0;font-family:'Inter',system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;font-size:12px;line-height:1.5;color:#1A1A17;background:#FAFAF7;${SANS_SUBSTITUTIONS}}
.page{max-width:800px;margin:28px auto;background:#fff;padding:40px 48px;border-radius:6px;box-shadow:0 2px 12px rgba(26,26,23,.08)}
.tete{display:flex;justify-content:space-between;gap:24px;border-bottom:2px solid #1A1A17;padding-bottom:14px;margin-bottom:18px}
.tete h1{font-size:16px;margin:0 0 4px}
.gris{color:#7A776E}
.droite{text-align:right}
.titre{font-size:15px;font-weight:700}
.badge{display:inline-block;margin-top:6px;padding:2px 8px;border-radius:4px;background:#FFF3CD;color:#7A5500;font-size:10.5px;font-weight:600}
table{width:100%;border-collapse:collapse;margin:0 0 16px}
td,th{padding:5px 8px;border-bottom:1px solid #EEECE6;text-align:left;vertical-align:top}
th{font-size:11px;text-transform:uppercase;letter-spacing:.04em;color:#7A776E}
.m{text-align:right;white-space:nowrap}
.ret td{color:#C0392B}
.total td{font-weight:700}
.net{background:#EAF5EF;border-radius:6px;padding:14px 18px;display:flex;justify-content:space-between;align-items:center;margin:0 0 20px}
.net strong{font-size:22px;font-weight:700;color:#2A6E58}
h2{font-size:13px;margin:20px 0 8px}
.info{background:#EAF0F5;border-radius:6px;padding:10px 14px;font-size:11px;margin:0 0 16px}
.pied{font-size:10px;color:#A8A59B;border-top:1px solid #E3E0D8;padding-top:10px;margin-top:20px}
`;

/** `monthLabel`: "mai 2026". */
export function generateBulletinHtml(employee: EmployeeRecord, profile: Partial<ProfileRecord>, monthLabel: string): string {
  const heures = nombre(employee.weekly_hours);
  const dfs = nombre(employee.dfs_rate);
  const cadre = employee.cadre === true;
  const k = payrollBreakdown(nombre(employee.gross_monthly), {
    cadre,
    dfs_rate: dfs,
    temps_partiel: heures > 0 && heures < 35 ? heures / 35 : 1,
  });
  const siret = texte(profile.siret).trim();
  const adresse = texte(profile.address);
  const contrat = CONTRACT_LABEL[employee.contract] ?? texte(employee.contract);

  const identite = [
    `<tr><td><strong>Salarié</strong></td><td>${e(employee.first_name)} ${e(employee.last_name)}</td></tr>`,
    `<tr><td>Poste · statut</td><td>${e(employee.role)} · ${cadre ? 'Cadre' : 'Non-cadre'}</td></tr>`,
    `<tr><td>Contrat</td><td>${e(contrat)} · ${POURCENT.format(heures)} h/sem.</td></tr>`,
    texte(employee.hired_at) !== '' ? `<tr><td>Date d'embauche</td><td>${e(formatDateCourte(employee.hired_at))}</td></tr>` : '',
    texte(employee.ssn).trim() !== '' ? `<tr><td>N° SS</td><td>${e(employee.ssn)}</td></tr>` : '',
    texte(employee.convention_collective).trim() !== ''
      ? `<tr><td>Convention collective</td><td>${e(employee.convention_collective)}</td></tr>`
      : '',
  ].join('');

  const avecDfs = dfs > 0;
  const salaire = [
    ligne('Salaire brut', argent(k.brut)),
    avecDfs ? ligne(`− Abattement DFS (frais professionnels ${pourcent(Math.min(0.3, Math.max(0, dfs)))})`, moins(k.abattement_dfs)) : '',
    avecDfs ? ligne('= Brut abattu (assiette cotisations)', argent(k.brut_abattu)) : '',
    ligneRetenue('Sécurité sociale (maladie, vieillesse)', k.secu_vieillesse_sal),
    ligneRetenue(cadre ? 'Retraite compl. AGIRC-ARRCO (cadre) + CEG + APEC' : 'Retraite compl. AGIRC-ARRCO + CEG', k.agirc_arrco_sal + k.ceg_sal + k.apec_sal),
    ligneRetenue('CSG / CRDS (9,7 % sur 98,25 % du brut)', k.csg_crds),
    `<tr class="total"><td>Total cotisations salariales (${pourcent(k.rate_salarial)})</td><td class="m">${moins(k.charges_salariales)}</td></tr>`,
  ].join('');

  const reduction = k.reduction_fillon > 0;
  const patronal = [
    ligne('Maladie-maternité', argent(k.maladie)),
    ligne('Allocations familiales', argent(k.allocations_fam)),
    ligne('Vieillesse (plafonnée + déplafonnée)', argent(k.vieillesse_pat)),
    ligne('Retraite compl. AGIRC-ARRCO + CEG (patronal)', argent(k.agirc_arrco_pat + k.ceg_pat)),
    ligne('Accidents du travail (AT/MP)', argent(k.atmp)),
    ligne('Assurance chômage + AGS', argent(k.chomage_ags)),
    ligne('FNAL + formation + apprentissage', argent(k.fnal + k.formation + k.apprentissage)),
    ligne('Sous-total charges patronales (avant Fillon)', argent(k.charges_patronales_brutes)),
    reduction ? ligne('− Réduction générale (Fillon)', moins(k.reduction_fillon), 'color:#2A6E58') : '',
    `<tr class="total"><td>Total charges patronales (${pourcent(k.rate_patronal)})</td><td class="m">${argent(k.charges_patronales_nettes)}</td></tr>`,
    `<tr class="total" style="font-size:14px"><td>Coût total employeur</td><td class="m">${argent(k.cout_total)}</td></tr>`,
  ].join('');

  return (
    '<!DOCTYPE html>\n<html lang="fr"><head><meta charset="utf-8">' +
    `<style>${importPolicesDocument()}${STYLE}</style></head><body><div class="page">` +
    '<div class="tete"><div>' +
    `<h1>${e(profile.name)}</h1>` +
    `<div class="gris">${e(adresse)}${siret !== '' ? ' · SIRET ' + e(siret) : ''}</div>` +
    '</div><div class="droite">' +
    `<div class="titre">Bulletin de paie</div><div>${e(monthLabel)}</div>` +
    '<div class="badge">ESTIMATION — non conforme légalement</div>' +
    '</div></div>' +
    `<table class="identite">${identite}</table>` +
    `<table class="salaire"><thead><tr><th>Élément</th><th class="m">Montant</th></tr></thead><tbody>${salaire}</tbody></table>` +
    `<div class="net"><span>Net à payer (estimé)</span><strong>${argent(k.net)}</strong></div>` +
    '<h2>Charges patronales (coût employeur)</h2>' +
    `<table class="patronal"><tbody>${patronal}</tbody></table>` +
    (reduction
      ? `<div class="info">💡 <strong>Réduction générale</strong> (ex-Fillon) appliquée : ${argent(k.reduction_fillon)} sur ce bulletin.</div>`
      : '') +
    '<div class="pied">⚠ Ce document est une <strong>estimation 2026</strong> produite par Calvorin avec barème CSG/CRDS, AGIRC-ARRCO ' +
    (cadre ? 'cadre' : 'non-cadre') +
    ', tranches T1/T2 PASS et réduction générale dégressive. Le bulletin officiel + la DSN passent obligatoirement par un logiciel de paie agréé ou votre expert-comptable. Les taux AT/MP et certaines spécificités conventionnelles ne sont pas modélisés (taux par défaut 1 %).</div>' +
    '</div></body></html>'
  );
}
