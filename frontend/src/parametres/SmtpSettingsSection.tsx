// Settings section "email": the profile's SMTP account. The password field
// is never bound to the profile: it goes to the secret store on leaving it.
import { cloneElement, useEffect, useId, useState, type ReactElement } from 'react';
import { Card } from '../core/components/Card';
import { ToggleRow } from '../core/components/ToggleRow';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { openPath } from '../lib/api/commands';
import {
  FOURNISSEURS,
  apresBasculeSsl,
  apresPort,
  enregistrerMotDePasse,
  modifierSmtp,
  placeholderMotDePasse,
  smtpDuProfil,
} from '../email/smtp';

function Champ({ label, children }: { label: string; children: ReactElement }) {
  const id = useId();
  return (
    <div>
      <label className="g-field-label" htmlFor={id}>{label}</label>
      {cloneElement(children, { id })}
    </div>
  );
}

export function SmtpSettingsSection() {
  const profil = useProfilesStore((s) => s.current);
  const smtp = smtpDuProfil(profil);
  // The typed port is shown as typed while the field has the focus.
  const [portSaisi, setPortSaisi] = useState<string | null>(null);
  const [motDePasse, setMotDePasse] = useState('');
  useEffect(() => {
    setPortSaisi(null);
    setMotDePasse('');
  }, [profil.id]);

  const quitterMotDePasse = async () => {
    if (await enregistrerMotDePasse(motDePasse)) setMotDePasse('');
  };

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Email (SMTP)</h1>
        <div className="g-sub">
          Pour envoyer devis et factures par email directement depuis Calvorin. On utilise <b>votre propre serveur SMTP</b>{' '}
          (Gmail, Outlook, OVH, etc.) — les emails partent de votre adresse, pas d'un service tiers.
        </div>
      </div>
      <Card title="Configuration SMTP">
        <div style={{ display: 'grid', gridTemplateColumns: '2fr 1fr', gap: 12 }}>
          <Champ label="Serveur SMTP (hôte)">
            <input className="g-input" data-sans-correction="" value={smtp.host} placeholder="smtp.exemple.fr" onChange={(e) => modifierSmtp({ host: e.target.value })} />
          </Champ>
          <Champ label="Port">
            <input
              className="g-input"
              data-sans-correction=""
              inputMode="numeric"
              placeholder="587 (TLS) ou 465 (SSL)"
              value={portSaisi ?? String(smtp.port)}
              onChange={(e) => {
                setPortSaisi(e.target.value);
                modifierSmtp(apresPort(smtp, e.target.value));
              }}
              onBlur={() => setPortSaisi(null)}
            />
          </Champ>
          <Champ label="Utilisateur (login)">
            <input className="g-input" data-sans-correction="" value={smtp.user} autoComplete="off" onChange={(e) => modifierSmtp({ user: e.target.value })} />
          </Champ>
          <Champ label="Mot de passe">
            <input
              className="g-input"
              type="password"
              autoComplete="new-password"
              placeholder={placeholderMotDePasse(smtp)}
              value={motDePasse}
              onChange={(e) => setMotDePasse(e.target.value)}
              onBlur={() => void quitterMotDePasse()}
            />
          </Champ>
          <Champ label="Adresse expéditeur">
            <input className="g-input" data-sans-correction="" type="email" value={smtp.from} onChange={(e) => modifierSmtp({ from: e.target.value })} />
          </Champ>
          <Champ label="Nom affiché">
            <input className="g-input" value={smtp.from_name} placeholder={profil.name} onChange={(e) => modifierSmtp({ from_name: e.target.value })} />
          </Champ>
        </div>
        <div style={{ marginTop: 14 }}>
          <ToggleRow
            label="Connexion SSL (port 465)"
            sub="Désactivé = STARTTLS sur port 587 (recommandé pour Gmail / Outlook)"
            checked={smtp.secure}
            onChange={() => {
              setPortSaisi(null);
              modifierSmtp(apresBasculeSsl(smtp));
            }}
          />
        </div>
      </Card>
      <div
        data-aide="fournisseurs"
        style={{ padding: '12px 14px', borderRadius: 10, background: 'var(--g-sunken)', fontSize: 12.5, lineHeight: 1.7 }}
      >
        <div>
          <b>Gmail :</b> activez la{' '}
          <a
            href={FOURNISSEURS.gmail.motsDePasseApplication}
            onClick={(e) => {
              e.preventDefault();
              openPath(FOURNISSEURS.gmail.motsDePasseApplication).catch(() => undefined);
            }}
          >
            validation en 2 étapes
          </a>{' '}
          puis générez un <b>mot de passe d'application</b>. Hôte {FOURNISSEURS.gmail.hote}, port {FOURNISSEURS.gmail.port}, STARTTLS.
        </div>
        <div>
          <b>Outlook :</b> hôte {FOURNISSEURS.outlook.hote}, port {FOURNISSEURS.outlook.port}, STARTTLS.
        </div>
        <div>
          <b>OVH :</b> hôte {FOURNISSEURS.ovh.hote}, port {FOURNISSEURS.ovh.port}, SSL coché.
        </div>
      </div>
    </div>
  );
}
