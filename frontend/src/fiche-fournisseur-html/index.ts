// The supplier sheet large customers ask for before creating the user as a supplier.
import type { ProfileRecord } from '../core/profiles/profil';
import { activityProfile } from '../domaine/gestion/statut';
import { dateDuJour, echapperHtml as e, pageHtml } from '../documents/pageAdministrative';

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

function tableau(titre: string, lignes: [string, string][]): string {
  const rangs = lignes
    .filter(([, v]) => v !== '')
    .map(([l, v]) => `<tr><td class="l">${l}</td><td class="v">${e(v)}</td></tr>`)
    .join('');
  return `<h3>${titre}</h3><table>${rangs}</table>`;
}

export function generateFicheFournisseurHtml(profil: Partial<ProfileRecord>): string {
  const a = activityProfile(profil);
  const forme = texte(profil.forme_juridique);
  const ei = forme === 'ei';
  const siren = texte(profil.siren);
  const ville = texte(profil.rcs_ville);
  const capital = typeof profil.legal_capital === 'number' ? ' au capital de ' + new Intl.NumberFormat('fr-FR').format(profil.legal_capital) + ' €' : '';
  const registre = profil.registre_type === 'rm' || profil.registre_type === 'rne' ? 'RM' : 'RCS';
  const tva = a.mentionTvaFranchise
    ? 'TVA non applicable, art. 293 B du CGI (franchise en base)'
    : texte(profil.tva_intracom) !== ''
      ? texte(profil.tva_intracom)
      : 'Assujetti à la TVA — n° intracom. à compléter';
  const corps =
    `<h1>${e(profil.name)}</h1><p class="sous">Fiche de référencement fournisseur · établie le ${dateDuJour(true)}</p>` +
    tableau("Identité de l'entreprise", [
      ['Dénomination', texte(profil.name)],
      ['Représentant', texte(profil.owner)],
      ['Forme juridique', ei ? 'Entrepreneur Individuel (micro-entreprise / EI)' : forme.toUpperCase() + capital],
      ['SIRET', texte(profil.siret)],
      ['SIREN', siren],
      ['Code APE / NAF', texte(profil.ape)],
      ['Immatriculation', ville !== '' && siren !== '' ? registre + ' ' + ville + ' ' + siren : ''],
      ['Adresse', texte(profil.address)],
      ['Régime de TVA', tva],
    ]) +
    tableau('Coordonnées bancaires (RIB)', [
      ['Titulaire', texte(profil.name)],
      ['IBAN', texte(profil.iban)],
      ['BIC', texte(profil.bic)],
      ['Banque', texte(profil.bank)],
    ]) +
    tableau('Contact', [['Adresse', texte(profil.address)]]) +
    '<div class="note">' +
    (ei
      ? "<b>Note pour le service achats :</b> en tant que micro-entrepreneur / entrepreneur individuel, cette entreprise n'est pas immatriculée au RCS et ne dispose donc pas de KBIS. Le document officiel équivalent est l'<b>avis de situation au répertoire SIRENE</b> (délivré gratuitement par l'INSEE), joint à cette fiche."
      : '<b>Pièces jointes usuelles :</b> extrait KBIS de moins de 3 mois + RIB avec en-tête de la banque.') +
    '</div>' +
    "<p class=\"pied\">Document généré par Calvorin. Les informations ci-dessus engagent la responsabilité de l'entreprise émettrice. À accompagner du RIB officiel de la banque et, le cas échéant, de l'avis de situation SIRENE ou de l'extrait KBIS.</p>";
  return pageHtml(
    'max-width:800px;margin:28px auto;padding:44px 52px;',
    corps,
    'h1{font-size:22px;margin:0}.sous{color:#5E574B;margin-top:4px}h3{font-size:14px;margin:20px 0 6px}table{width:100%;border-collapse:collapse}' +
      'td{padding:6px 0;border-bottom:1px solid #EEE9DF}td.l{width:38%;color:#7C7566}td.v{font-weight:500}' +
      '.note{background:#F5F4F0;border-radius:8px;padding:12px 16px;margin-top:20px}.pied{font-size:11px;color:#5E574B;margin-top:24px}',
  );
}
