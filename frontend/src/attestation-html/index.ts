// The publisher's individual attestation of conformity of the invoicing software.
import type { ProfileRecord } from '../core/profiles/profil';
import { dateDuJour, echapperHtml as e, pageHtml } from '../documents/pageAdministrative';

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

function section(titre: string, points: string[]): string {
  return `<h3>${titre}</h3><ul>` + points.map((p) => `<li>${p}</li>`).join('') + '</ul>';
}

export function generateAttestationHtml(profil: Partial<ProfileRecord>, version: string): string {
  const siret = texte(profil.siret);
  const adresse = texte(profil.address);
  const utilisateur =
    '<b>' + e(profil.name) + '</b>' + (siret !== '' ? ' (SIRET ' + e(siret) + ')' : '') + (adresse !== '' ? '<br>' + e(adresse) : '');
  const corps =
    '<h1>Attestation individuelle de conformité</h1>' +
    '<p class="sous">Logiciel de facturation — article 286-I-3° bis du Code général des impôts (loi de finances 2016)</p>' +
    `<p>Je soussigné, représentant la société <b>Orvane</b>, éditeur du logiciel <b>Calvorin</b> (version ${e(version)}), atteste que ce logiciel, utilisé par :</p>` +
    `<div class="cadre">${utilisateur}</div>` +
    "<p>satisfait aux conditions d'<b>inaltérabilité, de sécurisation, de conservation et d'archivage</b> des données (conditions « ISCA ») prévues au 3° bis du I de l'article 286 du CGI, pour les opérations de facturation et d'enregistrement des règlements des clients.</p>" +
    section('1. Inaltérabilité', [
      'Les factures émises (statut « émise » ou « payée ») ne peuvent être ni modifiées ni supprimées.',
      "Toute correction s'effectue exclusivement par l'émission d'une <b>facture d'avoir</b> rattachée à la facture d'origine.",
      'La numérotation des factures est <b>séquentielle, chronologique et sans rupture</b>.',
    ]) +
    section('2. Sécurisation', [
      "Les données sont stockées <b>localement</b> sur le poste de l'utilisateur (aucune transmission cloud non sollicitée).",
      "L'accès à l'application est protégé par le système d'exploitation de l'utilisateur.",
    ]) +
    section('3. Conservation', [
      'Les données de facturation et de règlement sont conservées et restituables sur toute la durée légale (6 ans minimum, 10 ans recommandé).',
      'Des sauvegardes manuelles (export complet) sont disponibles à tout moment.',
    ]) +
    section('4. Archivage', [
      "Le logiciel permet l'export des écritures au format <b>FEC</b> (Fichier des Écritures Comptables), du livre des recettes et du registre des achats.",
      'Les devis, factures et avoirs sont exportables en PDF. Les factures entre entreprises sont produites au format structuré de la norme EN 16931 (XML CII), transmis par la plateforme agréée ou embarqué dans un PDF/A-3 (export Factur-X, conformité PDF/A-3B contrôlée avec le validateur veraPDF).',
    ]) +
    '<div class="signatures"><div>Fait le<br><b>' + dateDuJour(true) + '</b></div>' +
    '<div style="text-align:right">Pour l\'éditeur<br><b>Orvane — Calvorin</b></div></div>' +
    `<p class="pied">Document à conserver par l'utilisateur et à présenter en cas de contrôle de l'administration fiscale. Cette attestation couvre la version ${e(version)} de Calvorin. En cas de mise à jour majeure du logiciel, une nouvelle attestation peut être générée. La présente attestation ne vaut pas certification NF525 ; elle constitue l'attestation individuelle de l'éditeur prévue par la loi.</p>`;
  return pageHtml(
    'max-width:820px;margin:28px auto;padding:48px 56px;',
    corps,
    'h1{font-size:22px;margin:0 0 4px}.sous{color:#5E574B;margin-top:0}.cadre{background:#F5F4F0;border-radius:8px;padding:12px 16px;margin:12px 0}' +
      'h3{font-size:14px;margin:18px 0 6px}.signatures{display:flex;justify-content:space-between;margin-top:32px}.pied{margin-top:28px;font-size:11px;color:#5E574B}',
  );
}
