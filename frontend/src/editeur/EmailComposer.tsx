// The "Envoyer par email" dialog of the quote and invoice lists.
import { useEffect, useId, useRef, useState } from 'react';
import { Icon } from '../core/components/Icon';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { executerVoie, messageInitial, sujetInitial, type Voie } from '../email/composer';
import { smtpDuProfil, smtpPret } from '../email/smtp';

export interface EmailComposerProps {
  /** The document's HTML. */
  html: string;
  /** The document's file base, with or without ".pdf". */
  filename: string;
  kindLabel: string;
  docNumber: string;
  defaultTo?: string;
  clientName?: string;
  onClose: () => void;
}

export function EmailComposer({ html, filename, kindLabel, docNumber, defaultTo, clientName, onClose }: EmailComposerProps) {
  const profil = useProfilesStore((s) => s.current);
  const pret = smtpPret(profil);
  const smtp = smtpDuProfil(profil);
  const [to, setTo] = useState(defaultTo ?? '');
  const [subject, setSubject] = useState(() => sujetInitial(kindLabel, docNumber, profil));
  const [message, setMessage] = useState(() => messageInitial(kindLabel, docNumber, clientName, profil));
  const [occupe, setOccupe] = useState(false);
  const id = useId();
  const occupeRef = useRef(false);
  const fermer = useRef(onClose);
  fermer.current = onClose;

  const fermerSiLibre = () => {
    if (!occupeRef.current) fermer.current();
  };

  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      fermerSiLibre();
    };
    window.addEventListener('keydown', touche);
    return () => window.removeEventListener('keydown', touche);
  }, []);

  const lancer = async (voie: Voie) => {
    if (occupeRef.current) return;
    const fini = await executerVoie(voie, { html, filename, clientName, to, subject, message }, () => {
      occupeRef.current = true;
      setOccupe(true);
    });
    occupeRef.current = false;
    setOccupe(false);
    if (fini) fermer.current();
  };

  return (
    <div
      onClick={fermerSiLibre}
      style={{
        position: 'fixed', inset: 0, zIndex: 110, background: 'rgba(0,0,0,0.55)', backdropFilter: 'blur(4px)',
        display: 'flex', alignItems: 'center', justifyContent: 'center',
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Envoyer par email"
        aria-busy={occupe}
        className="g-card"
        onClick={(e) => e.stopPropagation()}
        style={{ width: 560, maxWidth: '92vw', padding: 0, boxShadow: 'var(--g-shadow-lg)' }}
      >
        <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <h2 className="g-h2">Envoyer par email</h2>
            <div style={{ fontSize: 12, color: 'var(--g-ink-3)', marginTop: 2 }}>
              {kindLabel} {docNumber} · PDF en pièce jointe
            </div>
          </div>
          <button type="button" className="g-iconbtn g-ghost" aria-label="Fermer" disabled={occupe} onClick={fermerSiLibre}>
            <Icon name="x" size={14} />
          </button>
        </div>

        <div style={{ padding: 18, display: 'flex', flexDirection: 'column', gap: 12 }}>
          {!pret && (
            <div
              data-notice="mode-simple"
              style={{ padding: '10px 12px', borderRadius: 10, background: 'var(--g-pending-soft)', fontSize: 12.5, lineHeight: 1.5 }}
            >
              <b>Mode simple actif.</b> Le PDF sera enregistré dans votre dossier Téléchargements et votre logiciel email
              s'ouvrira avec le destinataire et le sujet pré-remplis. Vous n'avez qu'à glisser la pièce jointe.
              <br />
              <small>Pour un envoi automatique en 1 clic, configurez SMTP dans Paramètres → Email.</small>
            </div>
          )}
          <div>
            <label className="g-field-label" htmlFor={id + 'a'}>À</label>
            <input
              id={id + 'a'}
              className="g-input"
              type="email"
              autoFocus
              placeholder="client@exemple.fr"
              value={to}
              onChange={(e) => setTo(e.target.value)}
            />
          </div>
          <div>
            <label className="g-field-label" htmlFor={id + 'o'}>Objet</label>
            <input id={id + 'o'} className="g-input" value={subject} onChange={(e) => setSubject(e.target.value)} />
          </div>
          <div>
            <label className="g-field-label" htmlFor={id + 'm'}>Message</label>
            <textarea
              id={id + 'm'}
              className="g-textarea"
              value={message}
              onChange={(e) => setMessage(e.target.value)}
              style={{ minHeight: 160, resize: 'vertical', whiteSpace: 'pre-wrap' }}
            />
          </div>
          {pret && (
            <div data-expediteur style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>
              Expédié depuis <b>{smtp.from}</b> via {smtp.host}:{smtp.port}
            </div>
          )}
        </div>

        <div style={{ padding: '12px 18px', borderTop: '1px solid var(--g-line)', display: 'flex', justifyContent: 'flex-end', gap: 8, flexWrap: 'wrap' }}>
          <button type="button" className="g-btn g-btn-ghost" disabled={occupe} onClick={fermerSiLibre}>
            Annuler
          </button>
          <button
            type="button"
            className="g-btn"
            disabled={occupe}
            title="Génère le PDF + ouvre la composition Gmail (web) pré-remplie"
            onClick={() => void lancer('webmail')}
          >
            Gmail
          </button>
          <button
            type="button"
            className="g-btn"
            disabled={occupe}
            title="Génère le PDF + ouvre votre logiciel email installé (Outlook, Mail…)"
            onClick={() => void lancer('logiciel')}
          >
            Outlook / Mail
          </button>
          {pret && (
            <button type="button" className="g-btn g-btn-accent" disabled={occupe} onClick={() => void lancer('auto')}>
              <Icon name="send" size={13} />
              {occupe ? 'Envoi…' : 'Envoyer auto'}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
