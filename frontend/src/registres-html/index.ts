// Approval of the year's accounts: a sole partner's decisions or the minutes
// of an ordinary general meeting.
import type { ProfileRecord } from '../core/profiles/profil';
import { argent, dateDuJour, echapperHtml as e, pageHtml } from '../documents/pageAdministrative';

export interface Associe {
  name: string;
  parts: number;
}

export interface EntreeRegistres {
  exercice: number;
  resultat: number;
  affectation: 'report' | 'reserve' | 'dividendes';
  dividendes?: number;
  associes: Associe[];
}

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const LIBELLES_FORME: Record<string, string> = { ei: 'EI', eurl: 'EURL', sarl: 'SARL', sasu: 'SASU', sas: 'SAS', sci: 'SCI', autre: 'Autre' };

function entete(profil: Partial<ProfileRecord>): string {
  const forme = texte(profil.forme_juridique) || 'autre';
  const capital = typeof profil.legal_capital === 'number' ? ' au capital de ' + argent(profil.legal_capital) : '';
  const adresse = texte(profil.address);
  const siret = texte(profil.siret);
  const siren = texte(profil.siren);
  return (
    '<div class="entete"><b>' + e(profil.name) + '</b> — ' + e(LIBELLES_FORME[forme] ?? forme) + capital + '<br>' +
    (adresse !== '' ? e(adresse) + '<br>' : '') +
    (siret !== '' ? 'SIRET ' + e(siret) + (siren !== '' ? ' · RCS ' + e(siren) : '') : '') +
    '</div>'
  );
}

function page(profil: Partial<ProfileRecord>, corps: string): string {
  return pageHtml(
    'max-width:800px;margin:32px auto;padding:48px 56px;',
    entete(profil) + corps +
      '<p class="pied">Document généré par Calvorin le ' + dateDuJour(false) + ' · à consigner dans le registre légal de la société</p>',
    '.entete{color:#5E574B;border-bottom:1px solid #E4DDD0;padding-bottom:12px;margin-bottom:24px}h1,.titre{text-align:center}' +
      'h1{font-size:20px;margin:0}.titre{margin-top:4px;color:#5E574B}h3{color:#2A6E58;font-size:14px;margin:20px 0 6px}' +
      '.signature{width:260px;margin-left:auto;margin-top:32px}.pied{text-align:center;font-size:11px;color:#5E574B;margin-top:32px}' +
      'table{width:100%;border-collapse:collapse}td,th{border-bottom:1px solid #E4DDD0;padding:6px;text-align:left}',
  );
}

export function generateDecisionAssocieUnique(profil: Partial<ProfileRecord>, entree: EntreeRegistres): string {
  const owner = texte(profil.owner);
  const an = e(entree.exercice);
  const dividende = entree.dividendes ?? 0;
  const affectation =
    entree.affectation === 'dividendes'
      ? `<li>Distribution d'un dividende de <b>${argent(dividende)}</b> à l'associé unique ;</li>` +
        `<li>Affectation du solde, soit ${argent(entree.resultat - dividende)}, en report à nouveau.</li>`
      : entree.affectation === 'reserve'
        ? `<li>Affectation de l'intégralité du résultat, soit ${argent(entree.resultat)}, au compte de réserves.</li>`
        : `<li>Affectation de l'intégralité du résultat, soit ${argent(entree.resultat)}, en report à nouveau.</li>`;
  return page(
    profil,
    "<h1>DÉCISIONS DE L'ASSOCIÉ UNIQUE</h1>" +
      `<p class="titre">Approbation des comptes de l'exercice clos le 31 décembre ${an}</p>` +
      `<p>Le soussigné, <b>${owner !== '' ? e(owner) : '[associé unique]'}</b>, associé unique de la société <b>${e(profil.name)}</b>, après avoir pris connaissance des comptes annuels de l'exercice clos le 31 décembre ${an}, prend les décisions suivantes :</p>` +
      '<h3>Première décision — Approbation des comptes</h3>' +
      `<p>L'associé unique approuve les comptes annuels (bilan, compte de résultat et annexe) de l'exercice clos le 31 décembre ${an}, tels qu'ils lui ont été présentés, faisant ressortir un résultat net de <b>${argent(entree.resultat)}</b>.</p>` +
      '<h3>Deuxième décision — Affectation du résultat</h3>' +
      `<p>L'associé unique décide d'affecter le résultat de l'exercice comme suit :</p><ul>${affectation}</ul>` +
      '<h3>Troisième décision — Quitus</h3>' +
      "<p>L'associé unique donne quitus entier et sans réserve au gérant / président pour sa gestion au cours de l'exercice écoulé.</p>" +
      `<div class="signature">Fait à ____________, le ${dateDuJour(false)}<br><br><br><b>${owner !== '' ? e(owner) : "L'associé unique"}</b></div>`,
  );
}

/** Partners of the minutes and the total of their parts (100 when they sum to 0). */
export function partsDesAssocies(profil: Partial<ProfileRecord>, associes: readonly Associe[]): { associes: Associe[]; total: number } {
  const owner = texte(profil.owner);
  const liste = associes.length > 0 ? [...associes] : [{ name: owner !== '' ? owner : 'Associé', parts: 100 }];
  const somme = liste.reduce((s, a) => s + (Number(a.parts) || 0), 0);
  return { associes: liste, total: somme === 0 ? 100 : somme };
}

export function generatePvAssemblee(profil: Partial<ProfileRecord>, entree: EntreeRegistres): string {
  const { associes, total } = partsDesAssocies(profil, entree.associes);
  const an = e(entree.exercice);
  const dividende = entree.dividendes ?? 0;
  const dividendes = entree.affectation === 'dividendes';
  const affectation = dividendes
    ? `<li>Distribution d'un dividende global de <b>${argent(dividende)}</b>, réparti entre les associés au prorata de leur participation ;</li>` +
      `<li>Affectation du solde, soit ${argent(entree.resultat - dividende)}, en report à nouveau.</li>`
    : `<li>Affectation de l'intégralité du résultat, soit ${argent(entree.resultat)}, en report à nouveau.</li>`;
  const repartition = dividendes
    ? '<h3>Répartition des dividendes</h3><table><tr><th>Associé</th><th>Parts</th><th>Dividende</th></tr>' +
      associes
        .map((a) => {
          const parts = Number(a.parts) || 0;
          return `<tr><td>${e(a.name)}</td><td>${((parts / total) * 100).toFixed(1)} %</td><td>${argent((dividende * parts) / total)}</td></tr>`;
        })
        .join('') +
      '</table>'
    : '';
  return page(
    profil,
    "<h1>PROCÈS-VERBAL D'ASSEMBLÉE GÉNÉRALE ORDINAIRE</h1>" +
      `<p class="titre">Exercice clos le 31 décembre ${an}</p>` +
      `<p>Le ${dateDuJour(false)}, les associés de la société <b>${e(profil.name)}</b> se sont réunis en assemblée générale ordinaire au siège social, sur convocation de la gérance.</p>` +
      `<p>Sont présents les associés représentant l'intégralité des ${e(total)} parts/actions composant le capital.</p>` +
      '<h3>Première résolution — Approbation des comptes</h3>' +
      `<p>L'assemblée approuve les comptes annuels de l'exercice clos le 31 décembre ${an}, faisant ressortir un résultat net de <b>${argent(entree.resultat)}</b>. Cette résolution est adoptée à l'unanimité.</p>` +
      `<h3>Deuxième résolution — Affectation du résultat</h3><ul>${affectation}</ul>` +
      repartition +
      '<h3>Troisième résolution — Quitus</h3>' +
      "<p>L'assemblée donne quitus aux dirigeants pour leur gestion. Adoptée à l'unanimité.</p>" +
      "<p>L'ordre du jour étant épuisé, la séance est levée.</p>" +
      `<div class="signature">Le Président de séance<br><br><br><b>${e(texte(profil.owner))}</b></div>`,
  );
}
