// Cards of the attestation of conformity and of the supplier sheet.
import { Card } from '../core/components/Card';
import { toast } from '../core/notices/toast';
import { APP_VERSION } from '../core/navigation/menu';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { activityProfile } from '../domaine/gestion/statut';
import { downloadHtml } from '../documents/fichiers';
import { nomFichierProfil } from '../documents/pageAdministrative';
import { messageErreur, openPath } from '../lib/api/commands';

export const SITE_AVIS_SIRENE = 'https://avis-situation-sirene.insee.fr';
export const SITE_RNE = 'https://data.inpi.fr';
export const SITE_KBIS = 'https://www.monidenum.fr';
export const SITE_URSSAF = 'https://www.urssaf.fr';

/** Opens an address in the system browser, else in a new tab. */
async function ouvrirLien(adresse: string): Promise<void> {
  try {
    await openPath(adresse);
  } catch {
    window.open(adresse, '_blank', 'noopener');
  }
}

export function ConformitySection() {
  const generer = async () => {
    try {
      const { generateAttestationHtml } = await import('../attestation-html');
      const profil = useProfilesStore.getState().current;
      downloadHtml(nomFichierProfil('attestation-conformite-', profil.name), generateAttestationHtml(profil, APP_VERSION));
      toast.ok('Attestation de conformité générée.');
    } catch (erreur) {
      toast.error(messageErreur(erreur));
    }
  };
  return (
    <Card title="Conformité — loi anti-fraude TVA" subtitle="Inaltérabilité des factures + attestation de l'éditeur (art. 286-I-3° bis CGI).">
      <p style={{ margin: '0 0 12px', fontSize: 13, lineHeight: 1.55 }}>
        Calvorin respecte les conditions <b>inaltérabilité, sécurisation, conservation, archivage</b> : une facture émise ne peut être ni modifiée ni supprimée (correction par avoir uniquement), numérotation continue, export FEC et registres disponibles. Téléchargez l'attestation individuelle à conserver et présenter en cas de contrôle fiscal.
      </p>
      <button type="button" className="g-btn" onClick={() => void generer()}>Générer l'attestation de conformité</button>
    </Card>
  );
}

export type ConseilFournisseur = 'commercant' | 'artisan' | 'liberal' | 'societe';

export function conseilFournisseur(profil: Partial<ProfileRecord>): ConseilFournisseur {
  const a = activityProfile(profil);
  if (a.forme === 'ei' && a.categorie === 'bic_vente') return 'commercant';
  if (a.forme === 'ei' && (a.categorie === 'bic_services' || profil.registre_type === 'rm' || profil.registre_type === 'rne')) return 'artisan';
  if (a.forme === 'ei') return 'liberal';
  return 'societe';
}

function Conseil({ cas }: { cas: ConseilFournisseur }) {
  switch (cas) {
    case 'commercant':
      return (
        <>
          <b>Commerçant : vous êtes immatriculé au RCS.</b> Fournissez un <b>extrait Kbis de moins de 3 mois</b> (gratuit pour le chef d'entreprise sur MonIdenum) ou, à défaut, l'avis de situation Sirene, accompagné de votre RIB.
        </>
      );
    case 'artisan':
      return (
        <>
          <b>Artisan ou prestataire commercial :</b> fournissez l'<b>attestation d'immatriculation au Registre national des entreprises (RNE)</b> ({SITE_RNE.replace('https://', '')}) ou, si vous êtes aussi au RCS, un extrait Kbis — et l'<b>avis de situation Sirene</b> (gratuit, instantané), avec votre RIB.
        </>
      );
    case 'liberal':
      return (
        <>
          <b>Profession libérale : vous n'avez pas de Kbis.</b> Le document officiel équivalent est l'<b>avis de situation Sirene</b> (gratuit, instantané). Répondez à votre client : « Je vous transmets mon avis de situation Sirene, accompagné de mon RIB. »
        </>
      );
    default:
      return (
        <>
          En tant que société, fournissez un <b>extrait KBIS de moins de 3 mois</b> + RIB. Le KBIS est gratuit pour le représentant légal sur MonIdenum.
        </>
      );
  }
}

export function SupplierSheetSection() {
  const profil = useProfilesStore((s) => s.current);
  const ei = activityProfile(profil).forme === 'ei';
  const siret = String(profil.siret ?? '').replace(/\s+/g, '');
  const generer = async () => {
    try {
      const { generateFicheFournisseurHtml } = await import('../fiche-fournisseur-html');
      const p = useProfilesStore.getState().current;
      downloadHtml(nomFichierProfil('fiche-fournisseur-', p.name), generateFicheFournisseurHtml(p));
      toast.ok('Fiche fournisseur générée.');
    } catch (erreur) {
      toast.error(messageErreur(erreur));
    }
  };
  return (
    <Card title="Référencement fournisseur (grandes entreprises)"
      subtitle="Pièces à fournir pour être créé comme fournisseur : fiche d'identité + RIB + avis SIRENE / KBIS.">
      <p style={{ margin: '0 0 12px', fontSize: 13, lineHeight: 1.55 }} data-conseil={conseilFournisseur(profil)}>
        <Conseil cas={conseilFournisseur(profil)} />
      </p>
      <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
        <button type="button" className="g-btn" onClick={() => void generer()}>Générer la fiche fournisseur</button>
        {ei ? (
          <button type="button" className="g-btn" disabled={siret.length !== 14}
            title={siret.length !== 14 ? 'Renseignez un SIRET valide d\'abord' : 'Télécharger l\'avis SIRENE officiel'}
            onClick={() => void ouvrirLien(SITE_AVIS_SIRENE + '/identification/pdf/' + encodeURIComponent(siret))}>
            Avis de situation SIRENE (PDF officiel)
          </button>
        ) : (
          <button type="button" className="g-btn" onClick={() => void ouvrirLien(SITE_KBIS)}>Obtenir mon KBIS (MonIdenum)</button>
        )}
        <button type="button" className="g-btn" title="Attestation de vigilance URSSAF — souvent demandée pour les contrats > 5 000 €"
          onClick={() => void ouvrirLien(SITE_URSSAF)}>
          Attestation de vigilance URSSAF
        </button>
      </div>
    </Card>
  );
}
