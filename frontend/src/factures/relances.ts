// Reminder letters of an overdue invoice, at three levels of firmness. Each
// is a standalone page: every outside text escaped, its fonts from the
// program. Penalties stay unrounded until they are printed.
import { formatNombre } from '../core/format/format';
import { dateDepuisIso, daysBetween, startOfToday, todayIso } from '../core/format/dates';
import type { ProfileRecord } from '../core/profiles/profil';
import { SANS_SUBSTITUTIONS, argent, dateLongue, echapperHtml, importPolicesDocument, mentionPiedDePage } from '../documents/documentHtml';
import { activityProfile } from '../domaine/gestion/statut';
import { identiteEI } from '../domaine/ventes/mentions';
import { montantsFacture, tvaDeFacture } from '../domaine/ventes/montants';
import { ficheClientParNom, resteAPayer } from '../domaine/ventes/paiements';
import type { ClientRecord, InvoiceRecord } from '../domaine/ventes/records';
import { useClientsStore } from '../domaine/ventes/stores';

type Profil = Partial<ProfileRecord>;
export type NiveauRelance = 1 | 2 | 3;

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const chiffres = (v: unknown): number => texte(v).replace(/\D/g, '').length;
const identifiantPro = (v: unknown): boolean => chiffres(v) === 9 || chiffres(v) === 14;

/** Whole days from the due date to today, both at local midnight; 0 when unreadable. */
export function joursDeRetard(echeance: unknown): number {
  const t = texte(echeance);
  if (t === '') return 0;
  const d = dateDepuisIso(t);
  if (Number.isNaN(d.getTime())) return 0;
  d.setHours(0, 0, 0, 0);
  return Math.max(0, daysBetween(d, startOfToday()));
}

/** Stricter than the documents' reading: an unknown client is not professional. */
export function clientEstPro(facture: Partial<InvoiceRecord>, clients: readonly ClientRecord[] = useClientsStore.getState().items): boolean {
  if (identifiantPro(facture.client_siren)) return true;
  const fiche = ficheClientParNom(facture.client, facture.profile_id, clients);
  if (!fiche) return false;
  if (fiche.client_type === 'pro' || fiche.client_type === 'particulier') return fiche.client_type === 'pro';
  return identifiantPro(chiffres(fiche.siren) > 0 ? fiche.siren : fiche.siret);
}

const nombreOu = (v: unknown, defaut: number): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : defaut;
};

const TITRES: Record<NiveauRelance, string> = {
  1: 'Relance — facture en attente de règlement',
  2: '2ᵉ relance — facture impayée',
  3: 'Mise en demeure de payer',
};

const jours = (n: number): string => `${n} ${n > 1 ? 'jours' : 'jour'} de retard`;

function signataire(profil: Profil): string {
  const proprietaire = texte(profil.owner).trim();
  const ei = activityProfile(profil).forme === 'ei';
  if (proprietaire !== '') return ei ? (identiteEI(profil) ?? proprietaire) : proprietaire;
  return texte(profil.name) + (ei ? ' EI' : '');
}

const lignesEchappees = (t: string): string => echapperHtml(t.trim()).replace(/\r?\n/g, '<br>');

const STYLE = `
*{box-sizing:border-box}
body,.page-root{font-family:Inter,system-ui,-apple-system,'Segoe UI',sans-serif;color:#1A1A17;background:#FAFAF7;font-size:13px;line-height:1.6;margin:0;${SANS_SUBSTITUTIONS}}
.page{max-width:800px;margin:32px auto;background:#fff;padding:44px 52px;border-radius:6px;box-shadow:0 1px 2px rgba(26,26,23,.06),0 8px 28px -12px rgba(26,26,23,.16)}
.head{display:flex;justify-content:space-between;gap:24px;margin-bottom:32px}
.issuer-name{font-size:15px}
.muted{color:#7A776E;font-size:11.5px}
.recipient{text-align:right}
.lieu-date{text-align:right}
h1{font-size:17px;color:#2A6E58;margin:24px 0 16px}
ul{padding-left:20px}
.footer{margin-top:40px;padding-top:16px;border-top:1px solid #EEE;font-size:10.5px;color:#7A776E}
.closing{margin-top:32px}
.signature{margin-top:24px}
`;

export function lettreDeRelance(facture: Partial<InvoiceRecord>, profil: Profil, niveau: NiveauRelance): string {
  const n = echapperHtml(texte(facture.number));
  const jr = joursDeRetard(facture.due_at);
  const pro = clientEstPro(facture);
  const c = montantsFacture(facture, profil);
  const suffixeTtc = tvaDeFacture(facture, profil).collecte ? ' TTC' : '';
  const reste = resteAPayer(facture, profil);

  const details: string[] = [];
  if (c.acompteTtc > 0) details.push(`acompte déjà réglé : ${argent(c.acompteTtc)}`);
  if (c.avoirDeduit > 0) details.push(`avoir déduit : ${argent(c.avoirDeduit)}`);
  if (c.netAPayer - reste >= 0.005) details.push(`avoir émis sur cette facture : ${argent(c.netAPayer - reste)}`);
  const du =
    `<b>${argent(reste)}</b>${suffixeTtc}` + (details.length > 0 ? ` (facture de ${argent(c.ttc)}${suffixeTtc} ; ${details.join(' ; ')})` : '');

  const taux = pro ? nombreOu(profil.penalty_rate, 0) : 0;
  const indemnite = pro ? nombreOu(profil.recovery_fee, 40) : 0;
  const penalites = taux > 0 ? (((reste * taux) / 100) * jr) / 365 : 0;
  const emise = dateLongue(facture.issued_at);
  const echue = dateLongue(facture.due_at);

  let corps: string;
  if (niveau === 1) {
    corps = `
    <p>Sauf erreur ou omission de notre part, nous constatons que la facture <b>${n}</b>, émise le ${emise}
      et échue le ${echue}, demeure impayée à ce jour (${jours(jr)}). Reste à régler : ${du}.</p>
    <p>Nous vous remercions de bien vouloir procéder à son règlement dans les meilleurs délais.
      Si votre paiement a été effectué entre-temps, merci de ne pas tenir compte de ce courrier.</p>`;
  } else if (niveau === 2) {
    const rappel = pro
      ? `
    <p>Nous vous rappelons que, conformément à l'article L441-10 du Code de commerce, tout retard de paiement
      entraîne de plein droit des <b>pénalités de retard</b>${taux > 0 ? ` au taux annuel de ${formatNombre(taux)} %` : ''}${
        indemnite > 0 ? ` ainsi qu'une <b>indemnité forfaitaire de ${argent(indemnite)}</b> pour frais de recouvrement (article D441-5)` : ''
      }.</p>`
      : '';
    corps = `
    <p>Malgré notre précédente relance, la facture <b>${n}</b>, échue le ${echue}, reste impayée (${jours(jr)}).
      Reste à régler : ${du}.</p>${rappel}
    <p>Nous vous demandons de régulariser votre situation sous <b>8 jours</b>.</p>`;
  } else {
    const liste = [`<li>Principal restant dû : ${du}</li>`];
    if (penalites > 0) liste.push(`<li>Pénalités de retard estimées (article L441-10 du Code de commerce) : <b>${argent(penalites)}</b></li>`);
    if (indemnite > 0) liste.push(`<li>Indemnité forfaitaire de recouvrement (article D441-5 du Code de commerce) : <b>${argent(indemnite)}</b></li>`);
    liste.push(`<li><b>Total à régler : ${argent(reste + penalites + indemnite)}</b></li>`);
    corps = `
    <p><b>Mise en demeure.</b> En dépit de nos relances successives, la facture <b>${n}</b>, échue le ${echue},
      demeure impayée (${jours(jr)}).</p>
    <p>Par la présente, nous vous mettons en demeure de régler la totalité des sommes dues, soit :</p>
    <ul>
      ${liste.join('\n      ')}
    </ul>${
      pro
        ? ''
        : `
    <p>À défaut de paiement, la somme due portera intérêts au taux légal à compter de la présente mise en demeure
      (article 1231-6 du Code civil).</p>`
    }
    <p>À défaut de règlement sous <b>8 jours</b> à compter de la réception de la présente, nous nous réservons le droit
      d'engager toute procédure de recouvrement (injonction de payer, contentieux) sans nouvel avis, les frais étant à votre charge.</p>`;
  }

  const signe = signataire(profil);
  const adresse = texte(profil.address).trim();
  const siret = texte(profil.siret).trim();
  const emetteur: string[] = [];
  if (texte(profil.owner).trim() !== '' || activityProfile(profil).forme === 'ei') emetteur.push(echapperHtml(signe) + '<br>');
  if (adresse !== '') emetteur.push(lignesEchappees(adresse) + '<br>');
  if (siret !== '') emetteur.push('SIRET ' + echapperHtml(siret) + '<br>');
  const destinataire = [texte(facture.contact).trim(), texte(facture.client_address).trim()].filter((t) => t !== '').map(lignesEchappees);
  const aujourdhui = dateLongue(todayIso());
  const lieu = adresse !== '' ? echapperHtml((adresse.split(',').pop() ?? '').trim()) + ', ' : '';
  const mention = mentionPiedDePage(profil);
  const titre = TITRES[niveau];

  return `<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>${echapperHtml(titre)} — ${n}</title>
<style>${importPolicesDocument()}${STYLE}</style>
</head>
<body>
<div class="page-root">
  <div class="page">
    <div class="head">
      <div class="issuer">
        <div class="issuer-name"><b>${echapperHtml(texte(profil.name))}</b></div>
        <div class="muted">${emetteur.join('')}</div>
      </div>
      <div class="recipient">
        <div><b>${echapperHtml(texte(facture.client))}</b></div>
        <div class="muted">${destinataire.join('<br>')}</div>
      </div>
    </div>
    <div class="lieu-date muted">${lieu}le ${aujourdhui}</div>
    <div class="objet muted">Objet : ${n} — ${niveau === 3 ? 'mise en demeure' : 'relance'}</div>
    <h1>${titre}</h1>
    <p>Madame, Monsieur,</p>${corps}
    <p>Pour toute question relative à cette facture, n'hésitez pas à nous contacter.</p>
    <div class="closing">
      <p>Veuillez agréer, Madame, Monsieur, l'expression de nos salutations distinguées.</p>
      <p class="signature"><b>${echapperHtml(signe)}</b></p>
    </div>
    <div class="footer">${mention ? echapperHtml(mention) + ' · ' : ''}Document généré par Calvorin le ${aujourdhui}</div>
  </div>
</div>
</body>
</html>
`;
}
