// "/facturation-electronique": connect the profile to the approved platform,
// check that it can receive invoices, and follow what was deposited.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Card } from '../../core/components/Card';
import { Champ } from '../../core/components/formulaire';
import { Icon } from '../../core/components/Icon';
import { Frame } from '../../core/navigation/Frame';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import {
  annulerConnexion,
  connecterManuellement,
  connecterPlateforme,
  DATE_RECEPTION_OBLIGATOIRE,
  dateLongue,
  deconnecterPlateforme,
  inscrireAnnuaire,
  joursRestants,
  lienPortabilite,
  motifAnnuaire,
  ouvrirAdresse,
  PLATEFORME,
  sirenEntreprise,
  verifierJoignabilite,
  type PaStatus,
} from '../../plateforme/connexion';
import { demarrerSuiviPlateforme } from '../../plateforme/suivi';
import { SentInvoicesTracking } from './SentInvoicesTracking';
import { DeadlineCards, InvoicesToSendCard, ReceivedInvoicesCard } from './CartesFactures';
import { EReportingPanel } from './EReportingPanel';
import { FaqCard, NoteAutrePlateforme } from './AideFacturation';

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

export function EInvoicingScreen() {
  const nom = useProfilesStore((s) => s.current.name);
  return (
    <Frame crumbs={[nom, 'Facturation électronique']}>
      <div data-ecran="facturation-electronique" style={{ display: 'flex', flexDirection: 'column', gap: 16, padding: 24 }}>
        <Corps />
      </div>
    </Frame>
  );
}

function Corps() {
  const profil = useProfilesStore((s) => s.current);
  const connecte = texte(profil.pdp_connected_at) !== '';
  // The page's last status belongs to the profile it was read for.
  const [statut, setStatut] = useState<{ profil: string; valeur: PaStatus } | null>(null);
  const dernier = statut && statut.profil === profil.id ? statut.valeur : null;
  const joignable = dernier ? dernier.can_receive : typeof profil.pdp_can_receive === 'boolean' ? profil.pdp_can_receive : undefined;

  useEffect(() => {
    if (connecte) demarrerSuiviPlateforme();
  }, [connecte]);

  const garder = (profileId: string) => (s: PaStatus | null) => {
    if (s) setStatut({ profil: profileId, valeur: s });
  };

  return (
    <>
      <header>
        <h1 className="g-h1">Facturation électronique</h1>
        <p className="g-sub">{`Obligatoire à partir du ${dateLongue(DATE_RECEPTION_OBLIGATOIRE)}. Une seule action à faire, elle prend deux minutes.`}</p>
      </header>
      <Bandeau connecte={connecte} joignable={joignable} />
      {connecte && <ReceivedInvoicesCard joignable={joignable} />}
      {connecte && <InvoicesToSendCard />}
      {connecte && <SentInvoicesTracking />}
      {connecte ? (
        <CarteConnectee statut={dernier} garder={garder} oublier={() => setStatut(null)} />
      ) : (
        <CarteAConnecter garder={garder} />
      )}
      <EReportingPanel />
      <DeadlineCards connecte={connecte} />
      <FaqCard />
      <NoteAutrePlateforme />
    </>
  );
}

function Bandeau({ connecte, joignable }: { connecte: boolean; joignable: boolean | undefined }) {
  const profil = useProfilesStore((s) => s.current);
  const jours = joursRestants(DATE_RECEPTION_OBLIGATOIRE);
  const titre = connecte
    ? joignable === true
      ? 'Vous êtes prêt pour la facturation électronique'
      : joignable === false
        ? "Connecté, mais vous n'êtes pas encore joignable"
        : 'Connecté — vérifiez que vous êtes bien joignable'
    : jours > 0
      ? `Il vous reste ${jours} jours pour être en règle`
      : 'La réception électronique est obligatoire depuis le 1er septembre 2026';
  const entrees = Array.isArray(profil.pdp_directory_entries) ? (profil.pdp_directory_entries as string[]) : [];
  return (
    <div
      data-bandeau={connecte ? 'connecte' : 'a-connecter'}
      style={{ display: 'flex', gap: 12, padding: 14, borderRadius: 10, background: connecte ? 'var(--g-revenue-soft)' : 'var(--g-accent-soft)' }}
    >
      <Icon name={connecte ? 'circle-check' : 'info'} size={18} />
      <div>
        <b>{titre}</b>
        <div style={{ fontSize: 13 }}>
          {connecte ? (
            <>
              Plateforme connectée
              {texte(profil.pdp_company_name) !== '' && ` — ${profil.pdp_company_name}`}
              {joignable === true && entrees.length > 0 && (
                <>
                  {' · adresse de réception : '}
                  <b className="g-mono">{entrees.join(', ')}</b>
                </>
              )}
            </>
          ) : (
            "Sans plateforme agréée, vos fournisseurs ne pourront plus vous facturer — et après une mise en demeure restée sans suite pendant 3 mois, l'amende est de 500 €, puis 1 000 € par période de 3 mois."
          )}
        </div>
      </div>
    </div>
  );
}

function CarteAConnecter({ garder }: { garder: (id: string) => (s: PaStatus | null) => void }) {
  const profil = useProfilesStore((s) => s.current);
  const navigate = useNavigate();
  const siren = sirenEntreprise(profil);
  const [attente, setAttente] = useState(false);
  const [annulation, setAnnulation] = useState(false);
  const [manuel, setManuel] = useState(false);
  const [identifiant, setIdentifiant] = useState(texte(profil.pdp_client_id));
  const [secret, setSecret] = useState('');
  const [connexion, setConnexion] = useState(false);

  const autoriser = async () => {
    const id = profil.id;
    setAttente(true);
    try {
      garder(id)(await connecterPlateforme(id));
    } finally {
      setAttente(false);
      setAnnulation(false);
    }
  };
  const manuelle = async () => {
    const id = profil.id;
    setConnexion(true);
    try {
      garder(id)(await connecterManuellement(id, identifiant, secret));
    } finally {
      setConnexion(false);
    }
  };

  return (
    <Card title={`Connectez-vous à ${PLATEFORME.nom}`}>
      <div data-carte-connexion style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
        <p>
          {`${PLATEFORME.nom} est une `}
          <b>plateforme agréée par l'État</b>
          {` (${PLATEFORME.prix}). C'est elle qui achemine vos factures et vous inscrit à l'annuaire officiel.`}
        </p>
        {!siren && (
          <div data-sans-siret style={{ padding: 12, borderRadius: 8, background: 'var(--g-pending-soft)' }}>
            <b>Votre SIRET n'est pas renseigné</b>
            <div>
              Sans lui, la plateforme ne peut pas pré-remplir votre inscription et vous devrez saisir votre SIREN à la main. Renseignez-le d'abord, ce sera plus simple.
            </div>
            <button type="button" className="g-btn" onClick={() => navigate('/parametres')}>
              <Icon name="settings" size={13} /> Renseigner mon SIRET
            </button>
          </div>
        )}
        <div style={{ padding: 12, borderRadius: 8, background: 'var(--g-sunken)' }}>
          <p>
            {`Votre navigateur va s'ouvrir sur ${PLATEFORME.nom}`}
            {siren && (
              <>
                {' avec votre SIREN '}
                <b className="g-mono">{siren}</b>
                {' déjà rempli'}
              </>
            )}
            {'. Créez votre compte si vous n\'en avez pas, cliquez '}
            <b>Autoriser</b>
            {', et vous revenez ici automatiquement connecté. '}
            <b>Aucune clé à copier.</b>
          </p>
          <div style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
            <button type="button" className="g-btn g-btn-accent" disabled={attente} onClick={() => void autoriser()}>
              <Icon name="link" size={14} /> {attente ? 'En attente de votre autorisation…' : 'Connecter ma facturation électronique'}
            </button>
            {attente && (
              <>
                <button
                  type="button"
                  className="g-btn"
                  disabled={annulation}
                  onClick={() => {
                    setAnnulation(true);
                    void annulerConnexion();
                  }}
                >
                  {annulation ? 'Annulation…' : 'Annuler'}
                </button>
                <span style={{ fontSize: 12.5, color: 'var(--g-ink-3)' }}>
                  Terminez l'autorisation dans votre navigateur. Cette page se mettra à jour toute seule. Vous pouvez renoncer à tout moment avec « Annuler ».
                </span>
              </>
            )}
          </div>
        </div>
        <div>
          <button type="button" className="g-btn g-btn-ghost" onClick={() => setManuel(!manuel)}>
            {manuel ? 'Masquer' : 'Problème ? Saisir mes identifiants à la main'}
          </button>
        </div>
        {manuel && (
          <div data-formulaire-manuel style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
            <div style={{ padding: 10, borderRadius: 8, background: 'var(--g-info-soft)' }}>
              {`Sur ${PLATEFORME.nom} : `}
              <b>Applications</b>
              {' → '}
              <b>Nouvelle application</b>
              {", choisissez votre entreprise, puis copiez l'identifiant et la clé secrète (elle ne s'affiche qu'une seule fois)."}
            </div>
            <div style={{ display: 'flex', gap: 10 }}>
              <Champ label="Identifiant (client ID)" style={{ flex: 1 }}>
                <input className="g-input" value={identifiant} placeholder="Collez l'identifiant" autoComplete="off" spellCheck={false} onChange={(e) => setIdentifiant(e.target.value)} />
              </Champ>
              <Champ label="Clé secrète (client secret)" style={{ flex: 1 }}>
                <input className="g-input" type="password" value={secret} placeholder="Collez la clé secrète" autoComplete="off" spellCheck={false} onChange={(e) => setSecret(e.target.value)} />
              </Champ>
            </div>
            <div>
              <button type="button" className="g-btn g-btn-primary" disabled={connexion || identifiant.trim() === '' || secret.trim() === ''} onClick={() => void manuelle()}>
                {connexion ? 'Connexion…' : 'Connecter et vérifier'}
              </button>
            </div>
          </div>
        )}
      </div>
    </Card>
  );
}

function CarteConnectee({
  statut,
  garder,
  oublier,
}: {
  statut: PaStatus | null;
  garder: (id: string) => (s: PaStatus | null) => void;
  oublier: () => void;
}) {
  const profil = useProfilesStore((s) => s.current);
  const [verification, setVerification] = useState(false);
  const [inscription, setInscription] = useState(false);
  const joignable = statut ? statut.can_receive : typeof profil.pdp_can_receive === 'boolean' ? profil.pdp_can_receive : undefined;
  const entrees = (statut?.entries ?? []).filter((e) => !e.is_replyto);
  const inscrire = statut !== null && !statut.can_receive;

  const verifier = async () => {
    const id = profil.id;
    setVerification(true);
    try {
      garder(id)(await verifierJoignabilite(id));
    } finally {
      setVerification(false);
    }
  };
  const sInscrire = async () => {
    const id = profil.id;
    setInscription(true);
    try {
      garder(id)(await inscrireAnnuaire(id));
    } finally {
      setInscription(false);
    }
  };

  return (
    <Card
      title={
        <>
          <Icon name="circle-check" size={15} /> {`Votre compte ${PLATEFORME.nom} est connecté`}
        </>
      }
    >
      <div data-carte-connexion="connecte" style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
        <p>
          {`Connexion établie le ${dateLongue(texte(profil.pdp_connected_at))}. `}
          {joignable === true
            ? 'Vous pouvez recevoir vos factures fournisseurs, et émettre les vôtres le moment venu.'
            : joignable === false
              ? "⚠ Votre inscription à l'annuaire n'est pas active : vous ne recevrez aucune facture tant que ce point n'est pas réglé."
              : "Vérifiez maintenant que vous êtes bien inscrit à l'annuaire — une plateforme connectée ne suffit pas à vous rendre joignable."}
        </p>
        {!statut && (
          <div style={{ padding: 10, borderRadius: 8, background: 'var(--g-info-soft)' }}>
            {'Être connecté ne garantit pas d\'être '}
            <b>joignable</b>
            {". Vérifiez votre inscription à l'annuaire pour en avoir le cœur net."}
          </div>
        )}
        {statut && (
          <div data-joignable={String(statut.can_receive)} style={{ padding: 10, borderRadius: 8, background: statut.can_receive ? 'var(--g-revenue-soft)' : 'var(--g-expense-soft)' }}>
            {statut.can_receive ? (
              <>
                <b>
                  <Icon name="check" size={13} /> Vous êtes joignable
                </b>
                {' — vos fournisseurs peuvent vous envoyer leurs factures électroniques.'}
              </>
            ) : (
              <>
                <b>
                  <Icon name="info" size={13} /> Vous n'êtes pas encore joignable
                </b>
                {entrees.length === 0 ? (
                  <p>
                    {'Votre compte est connecté mais '}
                    <b>aucune adresse de réception n'existe dans l'annuaire</b>
                    {". Sans elle, vos fournisseurs ne peuvent pas vous adresser de facture électronique. Cliquez sur le bouton ci-dessous : Calvorin s'en charge, sans quitter l'application."}
                  </p>
                ) : (
                  <>
                    <p>
                      {"Votre compte est bien connecté, mais votre inscription à l'annuaire n'est pas active. La cause la plus fréquente : "}
                      <b>votre SIREN est déjà enregistré chez une autre plateforme agréée</b>
                      {' (souvent via un expert-comptable, une banque, ou une inscription oubliée). Vos factures arrivent alors là-bas, pas ici.'}
                    </p>
                    <p>
                      {`Contactez ${PLATEFORME.nom} pour demander la `}
                      <b>portabilité</b>
                      {' de votre adresse — c\'est prévu par la réforme et votre SIREN ne change pas.'}
                    </p>
                  </>
                )}
              </>
            )}
            {entrees.map((e) => (
              <div key={e.identifier} data-entree={e.identifier}>
                <span className="g-mono">{`${e.identifier} — ${e.status}`}</span>
                {!statut.can_receive && e.status_message && (
                  <div>
                    <i>{`Motif indiqué par l'annuaire : ${motifAnnuaire(e.status_message)}`}</i>
                    {/d[ée]j[àa] active/i.test(e.status_message) && (
                      <button type="button" className="g-btn" onClick={() => void ouvrirAdresse(lienPortabilite(profil, e.status_message!))}>
                        <Icon name="mail" size={13} /> {`Demander la portabilité à ${PLATEFORME.nom}`}
                      </button>
                    )}
                  </div>
                )}
              </div>
            ))}
          </div>
        )}
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          {inscrire && (
            <button type="button" className="g-btn g-btn-accent" disabled={inscription} onClick={() => void sInscrire()}>
              <Icon name="plus" size={13} /> {inscription ? 'Inscription en cours…' : "M'inscrire à l'annuaire maintenant"}
            </button>
          )}
          <button type="button" className={inscrire ? 'g-btn' : 'g-btn g-btn-accent'} disabled={verification} onClick={() => void verifier()}>
            <Icon name="check" size={13} /> {verification ? 'Vérification…' : 'Vérifier que je suis joignable'}
          </button>
          <button type="button" className="g-btn" onClick={() => void ouvrirAdresse(PLATEFORME.site)}>
            <Icon name="link" size={13} /> {`Ouvrir ${PLATEFORME.nom}`}
          </button>
          <button
            type="button"
            className="g-btn g-btn-ghost"
            onClick={() => {
              const id = profil.id;
              void deconnecterPlateforme(id).then((ok) => ok && oublier());
            }}
          >
            Déconnecter
          </button>
        </div>
      </div>
    </Card>
  );
}
