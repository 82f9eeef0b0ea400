// The one printable page of a quote, an invoice or a credit note. The same
// text serves the previews, the PDF, the printable fallback and the e-mail
// attachment. Its title is what the core compares with the PDF's /Title.
import policesDocument from 'virtual:polices-document';
import { NOMS_MOIS, avecSigneMoins } from '../core/format/format';
import { dateDepuisIso } from '../core/format/dates';
import type { ProfileRecord } from '../core/profiles/profil';
import { activityProfile } from '../domaine/gestion/statut';
import {
  arrondiCentime,
  montantLigne,
  natureOperation,
  regimeTvaDocument,
  totauxDocument,
  type AcompteDeduit,
  type RegimeTvaDocument,
} from '../domaine/ventes/montants';
import {
  contientMentionFranchise,
  identiteEI,
  mentionFranchiseTva,
  retirerMentionFranchise,
  signalerAssuranceBtpManquante,
  typeClientDocument,
} from '../domaine/ventes/mentions';
import { LIBELLE_MODE_REGLEMENT, LINE_CATEGORY_LABEL, type InvoiceRecord, type LineRecord, type QuoteRecord } from '../domaine/ventes/records';
import { acompteDeduit, useClientsStore } from '../domaine/ventes/stores';

type Profil = Partial<ProfileRecord>;
export type GenreDocument = 'DEVIS' | 'FACTURE' | 'AVOIR';

/** What the two generators hand to the template. */
export interface DocumentView {
  kind: GenreDocument;
  number: string;
  client?: string;
  client_code?: string;
  contact?: string;
  client_address?: string;
  subject?: string;
  items?: Partial<LineRecord>[];
  conditions?: string;
  issued_at?: string;
  valid_until?: string;
  due_at?: string;
  paid_at?: string;
  service_date?: string;
  acompte?: AcompteDeduit;
  is_acompte?: boolean;
  credit_applied?: number;
  credit_ref?: string;
  payment_method?: string;
  nature_op?: string;
  client_siren?: string;
  delivery_address?: string;
  tva: RegimeTvaDocument;
  type_client: 'pro' | 'particulier' | 'inconnu';
}

// ---------------------------------------------------------------- escaping

const ENTITES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Every text of a record, the profile or a rule goes through this before it enters the page. */
export function echapperHtml(texte: unknown): string {
  return String(texte ?? '').replace(/[&<>"']/g, (c) => ENTITES[c]);
}

/**
 * A value written as a CSS string inside the style element: no HTML escaping
 * (it would break data addresses), but nothing can end the string, the
 * address or the style element.
 */
export function chaineCss(texte: string, dansUneAdresse = false): string {
  let t = String(texte).replace(/[\\"]/g, (c) => '\\' + c);
  if (dansUneAdresse) t = t.replace(/\)/g, '\\)');
  // Line breaks cannot stand in a CSS string.
  t = t.replace(/</g, '\\3c ').replace(/\r\n?|\n|\f/g, '\\a ');
  return '"' + t + '"';
}

// ---------------------------------------------------------------- formats

const ARGENT = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const QUANTITE = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 3 });
const NOMBRE = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 3 });

const nombre = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
};
const texte = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const rempli = (v: unknown): boolean => texte(v).trim() !== '';

// The locale groups thousands with a narrow no-break space, which the Latin
// font files lack: the PDF would fetch a system font for it alone.
const insecable = (t: string): string => t.replace(/\u202f/g, '\u00a0');
export const argent = (n: number): string => insecable(avecSigneMoins(ARGENT.format(n === 0 ? 0 : n))) + ' €';
const nombreFr = (n: number): string => insecable(NOMBRE.format(n));

function quantite(ligne: Partial<LineRecord>): string {
  const unite = texte(ligne.unit).trim();
  return insecable(QUANTITE.format(nombre(ligne.qty))) + (unite !== '' ? ' ' + echapperHtml(unite) : '');
}

/** "7 octobre 2026"; "—" for nothing; an unreadable value as it was given. */
export function dateLongue(valeur: unknown): string {
  const t = texte(valeur);
  if (t === '') return '—';
  const d = dateDepuisIso(t);
  if (Number.isNaN(d.getTime())) return echapperHtml(t);
  return `${d.getDate()} ${NOMS_MOIS[d.getMonth()].toLowerCase()} ${d.getFullYear()}`;
}

/** Nine digits in three groups; any other text trimmed as typed. */
export function sirenClient(valeur: string): string {
  const chiffres = valeur.replace(/\D/g, '');
  const siren = chiffres.length === 14 ? chiffres.slice(0, 9) : chiffres.length === 9 ? chiffres : '';
  return siren !== '' ? siren.replace(/(\d{3})(\d{3})(\d{3})/, '$1 $2 $3') : valeur.trim();
}

const nomCompare = (v: unknown): string =>
  texte(v).normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/\s+/g, ' ').trim().toLowerCase();

const LIBELLE_MODE_DOCUMENT: Record<string, string> = {
  virement: 'Virement bancaire',
  cheque: 'Chèque',
  'espèces': 'Espèces',
  cb: 'Carte bancaire',
  lcr: 'LCR / traite',
};

/** The template's own labels; another stored mode prints with the pickers' label, else as stored. */
function libelleMode(mode: string): string {
  return LIBELLE_MODE_DOCUMENT[mode] ?? (LIBELLE_MODE_REGLEMENT as Record<string, string>)[mode] ?? mode;
}

const FORMES_SOCIETE = new Set(['eurl', 'sarl', 'sasu', 'sas']);
const forme = (profil: Profil): string => activityProfile(profil).forme;

function capital(profil: Profil): string | undefined {
  const v = profil.legal_capital;
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) && n > 0 ? nombreFr(n) + ' €' : undefined;
}

/** "SARL au capital de 1 000 €". */
function formeSociete(profil: Profil): string {
  const c = capital(profil);
  return forme(profil).toUpperCase() + (c ? ' au capital de ' + c : '');
}

let regleImportPolices: string | undefined;

/** The style rule that brings the program's own fonts into a standalone page (encoded once: it weighs hundreds of kilobytes). */
export function importPolicesDocument(): string {
  regleImportPolices ??= `@import url(${chaineCss('data:text/css;charset=utf-8,' + encodeURIComponent(policesDocument), true)});\n`;
  return regleImportPolices;
}

/** The legal footer line, unescaped. */
export function mentionPiedDePage(profil: Profil): string | undefined {
  const siren = texte(profil.siren).trim();
  const partSiren = siren !== '' ? ' · SIREN ' + siren : '';
  const f = forme(profil);
  if (f === 'ei') return (identiteEI(profil) ?? 'Entrepreneur individuel (EI)') + partSiren;
  if (FORMES_SOCIETE.has(f)) return formeSociete(profil) + partSiren;
  return siren !== '' ? 'SIREN ' + siren : undefined;
}

// ---------------------------------------------------------------- style

function feuilleDeStyle(view: DocumentView, profil: Profil): string {
  const piedDePage = chaineCss(`${view.kind} ${view.number} — page `) + ' counter(page) " / " counter(pages)';
  let filigrane = '';
  const adresse = texte(profil.watermark_url);
  if (adresse !== '') {
    const echelle = Number.isFinite(Number(profil.watermark_scale)) && rempli(profil.watermark_scale) ? Number(profil.watermark_scale) : 0.8;
    const opacite = Number.isFinite(Number(profil.watermark_opacity)) && rempli(profil.watermark_opacity) ? Number(profil.watermark_opacity) : 0.06;
    filigrane =
      `.page::before{content:"";position:absolute;inset:0;background-image:url(${chaineCss(adresse, true)});` +
      `background-position:center;background-repeat:no-repeat;background-size:${Math.round(echelle * 100)}%;` +
      `opacity:${opacite};pointer-events:none;z-index:0}.page>*{position:relative;z-index:1}`;
  }
  return (
    importPolicesDocument() +
    STYLE_COMMUN +
    filigrane +
    `@page{size:A4;margin:14mm 0 16mm 0;@bottom-center{content:${piedDePage};font-family:Inter,'Inter Variable',sans-serif;font-size:7.5pt;color:#A8A59B;${SANS_SUBSTITUTIONS}}}`
  );
}

/**
 * The fonts' substituted glyphs (contextual alternates such as the hyphen
 * between digits, tabular figures, ligatures) have no character of their
 * own, and a PDF engine that names each glyph by the font's character map
 * writes them as nothing: the printed text would lose amounts and numbers.
 */
export const SANS_SUBSTITUTIONS = `font-variant-ligatures:none;font-variant-numeric:normal;font-feature-settings:"calt" 0,"clig" 0,"liga" 0,"tnum" 0`;

const POLICE_TEXTE = "Inter,'Inter Variable',-apple-system,system-ui,sans-serif";
const POLICE_TITRES = "'Inter Tight',Inter,'Inter Variable',sans-serif";
const POLICE_CHASSE = "'JetBrains Mono',ui-monospace,monospace";

const STYLE_COMMUN = `
body,.page-root{margin:0;font-family:${POLICE_TEXTE};font-size:12.5px;line-height:1.5;color:#1A1A17;background:#FAFAF7;overflow-wrap:normal;word-break:normal;white-space:normal;text-align:left;-webkit-print-color-adjust:exact;print-color-adjust:exact;${SANS_SUBSTITUTIONS}}
.page-root *{box-sizing:border-box}
.page-root b{font-weight:600}
.page{background:#fff;max-width:800px;margin:32px auto;padding:36px 44px;border-radius:6px;box-shadow:0 1px 2px rgba(26,26,23,.06),0 8px 28px -12px rgba(26,26,23,.16);position:relative}
.head{display:flex;justify-content:space-between;align-items:flex-start;gap:24px;margin-bottom:22px}
.issuer{min-width:0}
.logo{display:block;object-fit:contain;border-radius:4px;margin-bottom:8px}
.issuer-name{font-family:${POLICE_TITRES};font-size:17px;font-weight:700;line-height:1.25;margin-bottom:4px}
.issuer-lines{font-size:10.5px;color:#7A776E;line-height:1.55}
.issuer-lines b{color:#46443E;font-weight:600}
.doc-type{text-align:right;flex-shrink:0;break-inside:avoid;page-break-inside:avoid}
.doc-kind{font-family:${POLICE_TITRES};font-size:22px;font-weight:700;color:#2A6E58;letter-spacing:.03em;line-height:1.2}
.doc-num{font-family:${POLICE_CHASSE};font-size:11.5px;color:#46443E}
.info{display:grid;grid-template-columns:1fr auto;gap:24px;border-top:1px solid #E6E3DC;padding-top:14px;margin-bottom:20px;break-inside:avoid;page-break-inside:avoid}
.titre{font-size:9px;text-transform:uppercase;letter-spacing:.08em;color:#A8A59B;font-weight:600;margin-bottom:3px}
.client-name{font-weight:600;font-size:13px}
.pre{white-space:pre-line}
.dates{display:grid;grid-template-columns:auto auto;column-gap:22px;row-gap:1px;text-align:right;align-content:start}
.dates .titre{margin:0}
.subject{font-family:${POLICE_TITRES};font-size:14px;font-weight:600;margin:0 0 12px;white-space:pre-line;overflow-wrap:anywhere;word-break:break-word}
table.items{width:100%;table-layout:fixed;border-collapse:collapse}
.items thead{display:table-header-group}
.items th{font-size:9px;text-transform:uppercase;letter-spacing:.08em;color:#A8A59B;font-weight:600;text-align:left;padding:7px 6px;border-top:1.5px solid #1A1A17;border-bottom:1px solid #E6E3DC}
.items td{padding:8px 6px;border-bottom:1px solid #F0EEE8;vertical-align:top}
.items .num{text-align:right;white-space:nowrap}
.items td.ref{font-family:${POLICE_CHASSE};font-size:10.5px;color:#46443E;overflow-wrap:anywhere}
.items .desc{white-space:pre-line;overflow-wrap:anywhere;word-break:break-word}
.items .cat{font-size:10px;color:#A8A59B;white-space:normal}
.items tr{break-inside:avoid;page-break-inside:avoid}
.items tr.longue{break-inside:auto;page-break-inside:auto}
.categories{margin-top:12px;background:#F0EEE8;border-radius:6px;padding:10px 12px;font-size:11px;break-inside:avoid;page-break-inside:avoid}
.categories .ligne{display:flex;justify-content:space-between;gap:16px}
.totals{margin:16px 0 0 auto;min-width:280px;width:max-content;max-width:100%;break-inside:avoid;page-break-inside:avoid}
.totals .ligne{display:flex;justify-content:space-between;gap:28px;padding:3px 0}
.totals .ligne span:last-child{white-space:nowrap}
.totals .ttc{border-top:1px solid #F0EEE8;margin-top:2px;padding-top:5px}
.totals .total{border-top:1.5px solid #1A1A17;margin-top:6px;padding-top:7px;font-family:${POLICE_TITRES};font-size:15px;font-weight:700}
.bottom{display:grid;grid-template-columns:1fr 1fr;gap:14px;margin-top:18px;break-inside:avoid;page-break-inside:avoid}
.bottom-seul{margin-top:18px;break-inside:avoid;page-break-inside:avoid}
.carte{border:1px solid #E6E3DC;border-radius:6px;padding:10px 12px;font-size:11px;break-inside:avoid;page-break-inside:avoid}
.carte .banque{font-size:10.5px;color:#7A776E}
.carte .reference{font-size:10px;margin-top:4px}
.legal-notice{margin-top:14px;border-left:3px solid #2A6E58;background:#FAFAF7;padding:8px 12px;font-size:10.5px;color:#46443E;break-inside:avoid;page-break-inside:avoid}
.legal-notice .titre{color:#2A6E58}
.nature{margin-top:12px;font-size:10px;color:#A8A59B}
.bon-pour-accord{margin:18px 0 0 auto;width:max-content;max-width:100%;border:1px dashed #A8A59B;border-radius:6px;padding:12px 16px 34px;font-size:11px;break-inside:avoid;page-break-inside:avoid}
.bon-pour-accord .date{font-size:10px;color:#7A776E}
.footer{margin-top:26px;padding-top:10px;border-top:1px solid #F0EEE8;text-align:center;font-family:${POLICE_CHASSE};font-size:9.5px;color:#A8A59B;break-inside:avoid;page-break-inside:avoid}
.footer .legal{font-family:${POLICE_TEXTE};font-size:10px;color:#7A776E;margin-bottom:4px;break-inside:avoid;page-break-inside:avoid}
@media print{body,.page-root{background:#fff}.page{box-shadow:none;margin:0;max-width:none;border-radius:0;padding:0 16mm}}
`;

// ---------------------------------------------------------------- blocks

function enTete(view: DocumentView, profil: Profil, tva: RegimeTvaDocument): string {
  const nom = texte(profil.name);
  const proprietaire = texte(profil.owner).trim();
  const f = forme(profil);
  const ei = f === 'ei' ? identiteEI(profil) : undefined;
  const memeNom = nomCompare(nom) === nomCompare(proprietaire);

  let titre: string;
  if (f === 'ei' && ei) titre = memeNom ? ei : nom;
  else if (f === 'ei') titre = nom + ' — EI';
  else titre = nom;

  const lignes: string[] = [];
  if (ei && !memeNom) lignes.push(`<b>${echapperHtml(ei)}</b><br>`);
  else if (!ei && proprietaire !== '') lignes.push(echapperHtml(proprietaire) + '<br>');
  if (rempli(profil.address)) lignes.push(`<span class="pre">${echapperHtml(texte(profil.address).trim())}</span><br>`);

  const identite: string[] = [];
  if (f === 'ei' && !ei) identite.push('Entrepreneur individuel (EI)');
  if (FORMES_SOCIETE.has(f)) identite.push(formeSociete(profil));
  const siret = texte(profil.siret).trim();
  const siren = texte(profil.siren).trim();
  if (siret !== '') identite.push('SIRET ' + siret);
  else if (siren !== '') identite.push('SIREN ' + siren);
  if (rempli(profil.ape)) identite.push('APE ' + texte(profil.ape).trim());
  const ville = texte(profil.rcs_ville).trim();
  if (ville !== '' && siren !== '') {
    const registre = profil.registre_type === 'rm' || profil.registre_type === 'rne' ? 'RM' : 'RCS';
    identite.push(`${registre} ${ville} ${siren}`);
  }
  if (identite.length > 0) lignes.push(identite.map(echapperHtml).join(' · ') + '<br>');

  if (tva.collecte) {
    const parts: string[] = [];
    if (rempli(profil.tva_intracom)) parts.push('TVA intracommunautaire : ' + echapperHtml(texte(profil.tva_intracom).trim()));
    if (tva.mention) parts.push(echapperHtml(tva.mention));
    lignes.push(parts.join('<br>'));
  } else {
    lignes.push(echapperHtml(tva.mention || mentionFranchiseTva(view.issued_at)));
  }

  let logo = '';
  if (rempli(profil.logo_url)) {
    const brut = Number(profil.logo_size);
    const cote = rempli(profil.logo_size) && Number.isFinite(brut) ? Math.min(80, Math.max(20, brut)) : 36;
    logo = `<img class="logo" alt="logo" src="${echapperHtml(texte(profil.logo_url))}" style="width:${cote}px;height:${cote}px">`;
  }

  const code = rempli(view.client_code) ? `<div class="doc-num">Client ${echapperHtml(texte(view.client_code).trim())}</div>` : '';
  return (
    '<div class="head"><div class="issuer">' +
    logo +
    `<div class="issuer-name">${echapperHtml(titre)}</div>` +
    `<div class="issuer-lines">${lignes.join('')}</div>` +
    '</div><div class="doc-type">' +
    `<div class="doc-kind">${view.kind}</div><div class="doc-num">${echapperHtml(view.number)}</div>${code}` +
    '</div></div>'
  );
}

function clientEtDates(view: DocumentView): string {
  const gauche: string[] = ['<div class="titre">Adressé à</div>', `<div class="client-name">${echapperHtml(view.client)}</div>`];
  if (rempli(view.contact)) gauche.push(`<div>${echapperHtml(view.contact)}</div>`);
  if (rempli(view.client_address)) gauche.push(`<div class="pre">${echapperHtml(view.client_address)}</div>`);
  if (rempli(view.client_siren)) gauche.push(`<div>SIREN ${echapperHtml(sirenClient(texte(view.client_siren)))}</div>`);
  if (rempli(view.delivery_address)) {
    gauche.push('<div class="titre" style="margin-top:10px">Adresse de livraison</div>');
    gauche.push(`<div class="pre">${echapperHtml(texte(view.delivery_address).trim())}</div>`);
  }

  let second: [string, string];
  if (rempli(view.valid_until)) second = ["Valable jusqu'au", dateLongue(view.valid_until)];
  else if (rempli(view.due_at)) second = ['Échéance', dateLongue(view.due_at)];
  else if (rempli(view.paid_at)) second = ['Payée le', dateLongue(view.paid_at)];
  else second = ['Mode', rempli(view.payment_method) ? echapperHtml(libelleMode(texte(view.payment_method))) : '—'];

  let dates =
    `<div class="titre">Émis le</div><div class="titre">${echapperHtml(second[0])}</div>` +
    `<div>${dateLongue(view.issued_at)}</div><div>${second[1]}</div>`;
  if (rempli(view.service_date) && view.is_acompte !== true) {
    dates += `<div class="titre" style="margin-top:6px">Prestation réalisée le</div><div style="margin-top:6px">${dateLongue(view.service_date)}</div>`;
  }
  return `<div class="info"><div class="to">${gauche.join('')}</div><div class="dates">${dates}</div></div>`;
}

const libelleCategorie = (c: string): string => (LINE_CATEGORY_LABEL as Record<string, string>)[c] ?? c;

/** A label whose printed height could exceed a sheet may break across sheets. */
export function estLigneLongue(label: unknown): boolean {
  let hauteur = 0;
  for (const part of texte(label).split(/\r\n|\r|\n/)) hauteur += Math.max(1, Math.ceil(part.length / 75));
  return hauteur > 12;
}

function tableDesLignes(lignes: Partial<LineRecord>[]): string {
  const avecRef = lignes.some((l) => rempli(l.ref));
  const avecUnite = lignes.some((l) => rempli(l.unit));
  const colonnes =
    (avecRef ? '<col style="width:72px">' : '') +
    `<col><col style="width:${avecUnite ? 72 : 50}px"><col style="width:90px"><col style="width:100px">`;
  const entete =
    (avecRef ? '<th>Réf.</th>' : '') + '<th>Description</th><th class="num">Qté</th><th class="num">P.U. HT</th><th class="num">Total HT</th>';
  const rangs = lignes.map((l) => {
    const categorie = texte(l.category);
    return (
      `<tr${estLigneLongue(l.label) ? ' class="longue"' : ''}>` +
      (avecRef ? `<td class="ref">${echapperHtml(texte(l.ref))}</td>` : '') +
      `<td class="desc">${echapperHtml(texte(l.label))}` +
      (categorie !== '' ? `<div class="cat">${echapperHtml(libelleCategorie(categorie))}</div>` : '') +
      '</td>' +
      `<td class="num">${quantite(l)}</td><td class="num">${argent(nombre(l.unit_price))}</td><td class="num">${argent(montantLigne(l))}</td></tr>`
    );
  });
  let tableau =
    `<table class="items"><colgroup>${colonnes}</colgroup><thead><tr>${entete}</tr></thead><tbody>${rangs.join('')}</tbody></table>`;

  const sommes = new Map<string, number>();
  for (const l of lignes) {
    const c = texte(l.category);
    if (c !== '') sommes.set(c, (sommes.get(c) ?? 0) + montantLigne(l));
  }
  if (sommes.size >= 2) {
    tableau +=
      '<div class="categories"><div class="titre">Détail par catégorie</div>' +
      Array.from(sommes, ([c, s]) => `<div class="ligne"><span>${echapperHtml(libelleCategorie(c))}</span><span>${argent(arrondiCentime(s))}</span></div>`).join('') +
      '</div>';
  }
  return tableau;
}

const ligneTotal = (libelle: string, montant: string, classe = 'ligne'): string =>
  `<div class="${classe}"><span>${libelle}</span><span>${montant}</span></div>`;

function totaux(view: DocumentView, lignes: Partial<LineRecord>[]): string {
  const t = totauxDocument(lignes, view.tva);
  const rangs: string[] = [ligneTotal('Total HT', argent(t.ht))];
  if (view.tva.collecte) {
    for (const b of t.parTaux) rangs.push(ligneTotal(`TVA ${nombreFr(b.taux)} %`, argent(b.tva)));
    rangs.push(ligneTotal('Total TTC', argent(t.ttc), 'ligne ttc'));
  } else {
    rangs.push(ligneTotal('TVA', 'Non applicable' + (/293\s*B/i.test(view.tva.mention ?? '') ? ' (art. 293 B CGI)' : '')));
  }
  const acompte = view.kind === 'FACTURE' && view.acompte && view.acompte.aDeduire > 0 ? view.acompte : undefined;
  if (acompte) {
    const n = acompte.numeros;
    let libelle = (n.length > 1 ? 'Acomptes versés' : 'Acompte versé') + (view.tva.collecte ? ' TTC' : '');
    if (n.length > 1) libelle += ' (factures ' + n.map(echapperHtml).join(', ') + ')';
    else if (n.length === 1) libelle += ' (facture ' + echapperHtml(n[0]) + ')';
    rangs.push(ligneTotal(libelle, '−' + argent(acompte.aDeduire)));
  }
  const avoir = nombre(view.credit_applied);
  if (view.kind === 'FACTURE' && avoir > 0) {
    rangs.push(ligneTotal('Avoir' + (rempli(view.credit_ref) ? ' ' + echapperHtml(view.credit_ref) : ''), '−' + argent(avoir)));
  }
  const deductions = (acompte?.aDeduire ?? 0) + (avoir > 0 ? avoir : 0);
  const libelleTotal = view.kind === 'DEVIS' ? 'Total à régler' : view.kind === 'AVOIR' ? "Montant de l'avoir" : 'Net à payer';
  const du = view.kind === 'AVOIR' ? arrondiCentime(t.ttc - deductions) : Math.max(0, arrondiCentime(t.ttc - deductions));
  rangs.push(ligneTotal(libelleTotal, argent(du), 'ligne total'));
  return `<div class="totals">${rangs.join('')}</div>`;
}

function conditionsEtReglement(view: DocumentView, profil: Profil): string {
  const cartes: string[] = [];
  if (rempli(view.conditions)) {
    cartes.push(`<div class="carte"><div class="titre">Conditions</div><div class="pre">${echapperHtml(view.conditions)}</div></div>`);
  }
  if (rempli(profil.iban)) {
    const mode = texte(view.payment_method) || texte(profil.payment_method_default) || 'virement';
    const titulaire = texte(profil.iban_holder).trim() || (forme(profil) === 'ei' ? identiteEI(profil) : undefined) || texte(profil.owner).trim();
    const lignes = [`<div class="titre">Règlement par ${echapperHtml(libelleMode(mode))}</div>`];
    if (titulaire) lignes.push(`<div><b>Bénéficiaire</b> ${echapperHtml(titulaire)}</div>`);
    lignes.push(`<div><b>IBAN</b> ${echapperHtml(texte(profil.iban).trim())}</div>`);
    if (rempli(profil.bic)) lignes.push(`<div><b>BIC</b> ${echapperHtml(texte(profil.bic).trim())}</div>`);
    if (rempli(profil.bank)) lignes.push(`<div class="banque">${echapperHtml(texte(profil.bank).trim())}</div>`);
    lignes.push(`<div class="reference">Référence à indiquer : <b>${echapperHtml(view.number)}</b></div>`);
    cartes.push(`<div class="carte">${lignes.join('')}</div>`);
  }
  if (cartes.length === 0) return '';
  return cartes.length === 2 ? `<div class="bottom">${cartes.join('')}</div>` : `<div class="bottom-seul">${cartes[0]}</div>`;
}

const NATURES = new Set(['biens', 'services', 'mixte']);

function natureDe(view: DocumentView, lignes: Partial<LineRecord>[], profil: Profil): string {
  return NATURES.has(texte(view.nature_op)) ? texte(view.nature_op) : natureOperation(lignes, profil);
}

const avis = (libelle: string, corps: string, marge?: number): string =>
  `<div class="legal-notice"${marge !== undefined ? ` style="margin-top:${marge}px"` : ''}><div class="titre">${libelle}</div><div>${corps}</div></div>`;

function avisLegaux(view: DocumentView, lignes: Partial<LineRecord>[], profil: Profil): string {
  const blocs: string[] = [];
  const type = view.type_client;
  let apresPro = false;
  if (type === 'pro' || type === 'inconnu') {
    const penalites = nombre(profil.penalty_rate);
    const escompte = nombre(profil.discount_rate);
    const parts = [
      penalites > 0
        ? `Pénalités de retard exigibles dès le jour suivant la date d'échéance, au taux annuel de <b>${nombreFr(penalites)} %</b>`
        : "Pénalités de retard exigibles dès le jour suivant la date d'échéance, au taux de refinancement de la Banque centrale européenne majoré de 10 points",
      escompte > 0 ? `Escompte pour paiement anticipé : <b>${nombreFr(escompte)} %</b>` : 'Escompte pour paiement anticipé : <b>néant</b>',
      'Indemnité forfaitaire pour frais de recouvrement en cas de retard de paiement : <b>40 €</b> (art. L441-10 et D441-5 du Code de commerce)',
    ];
    blocs.push(avis(type === 'pro' ? 'Conditions de paiement entre professionnels' : 'Clients professionnels', parts.join(' — ') + '.'));
    apresPro = true;
  }
  const mediateur = texte(profil.mediateur_nom).trim();
  if (type === 'particulier' || (type === 'inconnu' && mediateur !== '')) {
    const parts: string[] = [];
    if (mediateur !== '') {
      const adresse = texte(profil.mediateur_url).trim();
      parts.push(
        'En cas de litige non résolu avec nous, le client consommateur peut recourir gratuitement au médiateur de la consommation : <b>' +
          echapperHtml(mediateur) +
          '</b>' +
          (adresse !== '' ? ' (' + echapperHtml(adresse) + ')' : '') +
          ' — art. L612-1 du Code de la consommation',
      );
    }
    const nature = natureDe(view, lignes, profil);
    if (type === 'particulier' && (nature === 'biens' || nature === 'mixte')) {
      parts.push(
        'Les biens vendus bénéficient de la garantie légale de conformité de 2 ans (art. L217-3 et suivants du Code de la consommation) et de la garantie des vices cachés (art. 1641 et suivants du Code civil)',
      );
    }
    if (parts.length > 0) {
      blocs.push(avis(type === 'particulier' ? 'Information du consommateur' : 'Clients consommateurs', parts.join('. ') + '.', apresPro ? 6 : undefined));
    }
  }
  const assureur = texte(profil.assurance_nom).trim();
  if (profil.is_btp === true && assureur !== '') {
    const contrat = texte(profil.assurance_contrat).trim();
    const couverture = texte(profil.assurance_couverture).trim();
    blocs.push(
      avis(
        'Assurance professionnelle',
        'Assurance décennale souscrite auprès de <b>' +
          echapperHtml(assureur) +
          '</b>' +
          (contrat !== '' ? ' (contrat n° ' + echapperHtml(contrat) + ')' : '') +
          ' — couverture : ' +
          (couverture !== '' ? echapperHtml(couverture) : 'France métropolitaine') +
          '.',
        6,
      ),
    );
  }
  return blocs.join('');
}

function ligneNature(view: DocumentView, lignes: Partial<LineRecord>[], profil: Profil): string {
  const nature = natureDe(view, lignes, profil);
  const libelle = nature === 'mixte' ? 'Opération mixte (biens et services)' : nature === 'biens' ? 'Livraison de biens' : 'Prestation de services';
  const option = view.tva.collecte && profil.tva_option_debits === true ? " Option pour le paiement de la taxe d'après les débits." : '';
  return `<div class="nature">Nature de l'opération : ${libelle}.${option}</div>`;
}

const BON_POUR_ACCORD =
  '<div class="bon-pour-accord"><b>Cachet et signature précédés de la mention « BON POUR ACCORD »</b><br>' +
  '<span class="date">Date : ____________</span></div>';

function piedDePage(view: DocumentView, profil: Profil): string {
  const mention = mentionPiedDePage(profil);
  return (
    '<div class="footer">' +
    (mention ? `<div class="legal">${echapperHtml(mention)}</div>` : '') +
    `Calvorin · ${echapperHtml(texte(profil.name))} · ${dateLongue(view.issued_at)}</div>`
  );
}

/** The document's title element text, before escaping: the PDF must carry it as its /Title. */
export function titreDocument(view: Pick<DocumentView, 'kind' | 'number'>, profil: Profil): string {
  return `${view.kind} ${view.number} — ${texte(profil.name)}`;
}

export function renderDocumentHtml(view: DocumentView, profil: Profil): string {
  const lignes = Array.isArray(view.items) ? view.items : [];
  const titre = `${echapperHtml(view.kind)} ${echapperHtml(view.number)} — ${echapperHtml(texte(profil.name))}`;
  return (
    '<!doctype html><html lang="fr"><head><meta charset="utf-8">' +
    `<title>${titre}</title>` +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    `<style>${feuilleDeStyle(view, profil)}</style></head>` +
    '<body><div class="page-root"><div class="page">' +
    enTete(view, profil, view.tva) +
    clientEtDates(view) +
    (rempli(view.subject) ? `<h2 class="subject">${echapperHtml(view.subject)}</h2>` : '') +
    tableDesLignes(lignes) +
    totaux(view, lignes) +
    conditionsEtReglement(view, profil) +
    avisLegaux(view, lignes, profil) +
    ligneNature(view, lignes, profil) +
    (view.kind === 'DEVIS' ? BON_POUR_ACCORD : '') +
    piedDePage(view, profil) +
    '</div></div></body></html>'
  );
}

// ---------------------------------------------------------------- generators

const facultatif = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

export function generateQuoteHtml(quote: Partial<QuoteRecord>, profil: Profil): string {
  const tva = regimeTvaDocument(profil, quote as { tva_emission?: unknown });
  let conditions = facultatif(quote.conditions);
  if (tva.collecte && conditions !== undefined && contientMentionFranchise(conditions)) {
    conditions = facultatif(retirerMentionFranchise(conditions));
  }
  return renderDocumentHtml(
    {
      kind: 'DEVIS',
      number: texte(quote.number),
      client: facultatif(quote.client),
      client_code: facultatif(quote.client_code),
      contact: facultatif(quote.contact),
      client_address: facultatif(quote.client_address),
      subject: facultatif(quote.subject),
      items: Array.isArray(quote.items) ? quote.items : [],
      conditions,
      issued_at: facultatif(quote.issued_at),
      valid_until: facultatif(quote.valid_until),
      payment_method: facultatif(profil.payment_method_default),
      tva,
      type_client: typeClientDocument(quote),
    },
    profil,
  );
}

/** SIREN of the invoice, else the one of the client card of the same name in the invoice's profile. */
function sirenDeFacture(invoice: Partial<InvoiceRecord>): string | undefined {
  const propre = texte(invoice.client_siren).trim();
  if (propre !== '') return texte(invoice.client_siren);
  const nom = texte(invoice.client).trim().toLowerCase();
  if (nom === '') return undefined;
  try {
    const fiche = useClientsStore
      .getState()
      .items.find((c) => c.profile_id === invoice.profile_id && texte(c.name).trim().toLowerCase() === nom);
    if (!fiche) return undefined;
    return texte(fiche.siren).trim() || texte(fiche.siret).trim() || undefined;
  } catch {
    return undefined;
  }
}

export function generateInvoiceHtml(invoice: Partial<InvoiceRecord>, profil: Profil): string {
  signalerAssuranceBtpManquante(profil);
  const avoir = invoice.doc_type === 'avoir';
  const brutes = Array.isArray(invoice.items) ? invoice.items : [];
  // Every amount of a credit note prints positive.
  const items = avoir
    ? brutes.map((l) => {
        const total = l.total !== undefined && l.total !== null ? nombre(l.total) : nombre(l.qty) * nombre(l.unit_price);
        return { ...l, unit_price: Math.abs(nombre(l.unit_price)), total: Math.abs(total) };
      })
    : brutes;
  const tva = regimeTvaDocument(profil, invoice);
  const siren = sirenDeFacture(invoice);
  const credit = nombre(invoice.credit_applied);
  return renderDocumentHtml(
    {
      kind: avoir ? 'AVOIR' : 'FACTURE',
      number: texte(invoice.number),
      client: facultatif(invoice.client),
      client_code: facultatif(invoice.client_code),
      contact: facultatif(invoice.contact),
      client_address: facultatif(invoice.client_address),
      subject: facultatif(invoice.subject),
      items,
      conditions: facultatif(invoice.conditions),
      issued_at: facultatif(invoice.issued_at),
      due_at: facultatif(invoice.due_at),
      service_date: facultatif(invoice.service_date),
      paid_at: facultatif(invoice.paid_at),
      is_acompte: invoice.is_acompte === true,
      credit_applied: credit > 0 ? credit : undefined,
      credit_ref: facultatif(invoice.credit_ref),
      payment_method: facultatif(invoice.payment_method) ?? facultatif(profil.payment_method_default),
      nature_op: facultatif(invoice.nature_op),
      client_siren: siren,
      delivery_address: facultatif(invoice.delivery_address),
      tva,
      acompte: avoir ? undefined : acompteDeduit(invoice, profil, tva),
      type_client: typeClientDocument({ ...invoice, client_siren: siren }),
    },
    profil,
  );
}
