// Confirmation of the full reset: the word must be typed.
import { useState } from 'react';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { messageErreur } from '../lib/api/erreurs';
import { LIBELLES_SAUVEGARDE, resumeDonneesActuelles } from '../sauvegarde/instantane';
import { motReinitialisationValide } from '../sauvegarde/demo';
import { downloadBackup } from '../sauvegarde/downloadBackup';

export function ResetConfirmDialog({ onClose, onConfirm }: { onClose: () => void; onConfirm: () => void }) {
  const [mot, setMot] = useState('');
  const comptes = resumeDonneesActuelles();
  const factures = comptes.invoices ?? 0;
  const valide = motReinitialisationValide(mot);
  const exporter = () => {
    downloadBackup().then(
      () => toast.ok('Sauvegarde téléchargée. Vérifiez-la avant de réinitialiser.'),
      (e: unknown) => toast.error('Échec du téléchargement : ' + messageErreur(e)),
    );
  };
  return (
    <div
      onClick={onClose}
      data-dialogue="reinitialisation"
      style={{
        position: 'fixed', inset: 0, zIndex: 110, background: 'rgba(0,0,0,0.55)', backdropFilter: 'blur(4px)',
        display: 'flex', alignItems: 'center', justifyContent: 'center',
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Réinitialisation complète"
        className="g-card"
        onClick={(e) => e.stopPropagation()}
        style={{ width: 'min(520px, 92vw)', padding: 20, display: 'flex', flexDirection: 'column', gap: 12 }}
      >
        <div style={{ display: 'flex', alignItems: 'flex-start', gap: 8 }}>
          <div style={{ flex: 1 }}>
            <h2 className="g-h2" style={{ color: 'var(--g-expense)' }}>⚠ Réinitialisation complète</h2>
            <div className="g-sub">Action irréversible. Exportez une sauvegarde avant.</div>
          </div>
          <button type="button" className="g-btn g-btn-ghost g-btn-sm" aria-label="Fermer" onClick={onClose}>
            <Icon name="x" size={14} />
          </button>
        </div>
        <div style={{ fontSize: 13 }}>
          Cela va effacer <strong>toutes les données</strong> de Calvorin sur ce poste, pour tous les profils :
          <ul style={{ margin: '6px 0 0 18px' }}>
            {Object.entries(comptes)
              .filter(([, n]) => n > 0)
              .map(([cle, n]) => (
                <li key={cle}>{LIBELLES_SAUVEGARDE[cle] ?? cle} : {n}</li>
              ))}
            <li><strong>La numérotation des devis et factures</strong>, qui repartira de 0001</li>
            <li>Les réglages, le thème et les conversations avec l'assistant</li>
          </ul>
        </div>
        {factures > 0 && (
          <div data-avertissement="factures" style={{ fontSize: 12.5, padding: 10, borderRadius: 8, background: 'var(--g-expense-soft)', color: 'var(--g-expense)' }}>
            Vous avez {factures} {factures >= 2 ? 'factures' : 'facture'}. Une facture émise doit être conservée <strong>10 ans</strong> (art. L123-22 du code de commerce) et sa numérotation ne doit pas reprendre des numéros déjà utilisés.
            <div style={{ marginTop: 8 }}>
              <button type="button" className="g-btn g-btn-sm" onClick={exporter}>
                <Icon name="download" size={13} /> Exporter une sauvegarde d'abord
              </button>
            </div>
          </div>
        )}
        <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>
          Les mots de passe enregistrés sous forme chiffrée sur cet ordinateur et le lien avec votre compte ne sont pas concernés.
        </div>
        <label style={{ fontSize: 13 }} htmlFor="mot-reinitialisation">
          Pour confirmer, tapez <strong>RÉINITIALISER</strong> ci-dessous :
        </label>
        <input
          id="mot-reinitialisation"
          className="g-input g-mono"
          autoFocus
          placeholder="RÉINITIALISER"
          value={mot}
          onChange={(e) => setMot(e.target.value)}
        />
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
          <button type="button" className="g-btn" onClick={onClose}>Annuler</button>
          <button
            type="button"
            className="g-btn"
            disabled={!valide}
            onClick={() => valide && onConfirm()}
            style={valide ? { background: 'var(--g-expense)', color: '#fff', borderColor: 'var(--g-expense)' } : undefined}
          >
            <Icon name="trash" size={13} /> Confirmer la réinitialisation
          </button>
        </div>
      </div>
    </div>
  );
}
