// The side panel: every field written to the store as it is typed.
import type { ReactNode } from 'react';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { estEmailValide, estTelephoneValide } from '../core/format/validation';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useClientsStore, useInvoicesStore, useQuotesStore } from '../domaine/ventes/stores';
import type { ClientRecord } from '../domaine/ventes/records';
import { montantHt } from '../core/format/format';
import { CountryField } from './CountryField';
import { LIMITES_CLIENT, MESSAGE_EMAIL, MESSAGE_NOM_VIDE, MESSAGE_TELEPHONE, TAGS_CLIENT, documentsDuNom, verifierSiretClient } from './clients';

function Champ({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label style={{ display: 'block' }}>
      <span className="g-field-label">{label}</span>
      {children}
    </label>
  );
}

export function ClientDrawer({ client, onClose, onDelete }: { client: ClientRecord; onClose: () => void; onDelete: () => void }) {
  const idProfil = useProfilesStore((s) => s.current.id);
  const devis = useQuotesStore((s) => s.items);
  const factures = useInvoicesStore((s) => s.items);
  const liesDevis = documentsDuNom(devis.filter((q) => q.profile_id === idProfil), client.name);
  const liesFactures = documentsDuNom(factures.filter((f) => f.profile_id === idProfil), client.name);
  const n = liesDevis.length + liesFactures.length;

  const ecrire = (patch: Partial<ClientRecord>) => useClientsStore.getState().update(client.id, patch);
  const texte = (k: keyof ClientRecord, label: string, options: { placeholder?: string; onBlur?: (v: string) => void } = {}) => (
    <Champ label={label}>
      <input
        className="g-input"
        value={String(client[k] ?? '')}
        data-sans-correction={k === 'email' || k === 'phone' || k === 'postal' || k === 'siret' ? '' : undefined}
        maxLength={(LIMITES_CLIENT as Record<string, number>)[k]}
        placeholder={options.placeholder}
        onChange={(e) => ecrire({ [k]: e.target.value })}
        onBlur={options.onBlur ? (e) => options.onBlur?.(e.target.value) : undefined}
      />
    </Champ>
  );

  return (
    <div onClick={onClose} style={{ position: 'fixed', inset: 0, zIndex: 100, background: 'rgba(0,0,0,0.35)' }}>
      <aside
        role="dialog"
        aria-label={'Fiche ' + client.name}
        data-panneau-client={client.id}
        onClick={(e) => e.stopPropagation()}
        style={{ position: 'absolute', top: 0, right: 0, bottom: 0, width: 540, maxWidth: '100vw', background: 'var(--g-surface)', overflowY: 'auto', boxShadow: 'var(--g-shadow-lg)' }}
      >
        <header className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <h2 className="g-h2">{client.name}</h2>
            <div className="g-mono" style={{ fontSize: 11.5, color: 'var(--g-ink-3)' }}>{client.code}</div>
            <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>Édition en direct · tous les champs sont enregistrés à la frappe</div>
          </div>
          <button type="button" className="g-iconbtn g-ghost" title="Supprimer ce client" aria-label="Supprimer ce client" onClick={onDelete}>
            <Icon name="trash" size={14} />
          </button>
          <button type="button" className="g-iconbtn g-ghost" title="Fermer" aria-label="Fermer" onClick={onClose}>
            <Icon name="x" size={14} />
          </button>
        </header>
        <div style={{ padding: 18, display: 'flex', flexDirection: 'column', gap: 14 }}>
          <h3 className="g-h3">Identité</h3>
          {texte('name', 'Nom', { placeholder: 'Nom / Raison sociale', onBlur: (v) => v.trim() === '' && toast.error(MESSAGE_NOM_VIDE) })}
          {texte('contact', 'Contact', { placeholder: 'Nom du contact' })}
          {texte('email', 'Email', { onBlur: (v) => v.trim() !== '' && !estEmailValide(v) && toast.error(MESSAGE_EMAIL) })}
          {texte('phone', 'Téléphone', { onBlur: (v) => v.trim() !== '' && !estTelephoneValide(v) && toast.error(MESSAGE_TELEPHONE) })}
          {texte('address', 'Adresse')}
          <div style={{ display: 'grid', gridTemplateColumns: '1fr 2fr', gap: 10 }}>
            {texte('postal', 'CP')}
            {texte('city', 'Ville')}
          </div>
          <Champ label="Pays">
            <CountryField value={client.country ?? ''} onChange={(v) => ecrire({ country: v })} listId={'pays-' + client.id} />
          </Champ>
          <Champ label="Type de client">
            <select
              className="g-select"
              value={client.client_type ?? ''}
              onChange={(e) => ecrire({ client_type: (e.target.value || undefined) as ClientRecord['client_type'] })}
            >
              <option value="">Type : déduit du SIREN</option>
              <option value="pro">Professionnel</option>
              <option value="particulier">Particulier</option>
            </select>
          </Champ>
          {texte('siret', 'SIRET', {
            placeholder: 'SIRET ou SIREN (entreprises françaises)',
            onBlur: (v) => {
              const m = verifierSiretClient(v);
              if (m) toast.error(m);
            },
          })}
          <h3 className="g-h3">Statut</h3>
          <select className="g-select" aria-label="Statut" value={client.tag} onChange={(e) => ecrire({ tag: e.target.value })}>
            {TAGS_CLIENT.map((t) => (
              <option key={t.id} value={t.id}>{t.label}</option>
            ))}
          </select>
          <h3 className="g-h3">Notes</h3>
          <textarea
            className="g-textarea"
            aria-label="Notes"
            rows={4}
            maxLength={LIMITES_CLIENT.notes}
            placeholder="Préférences, méthode de paiement, contexte…"
            value={client.notes ?? ''}
            onChange={(e) => ecrire({ notes: e.target.value })}
          />
          <h3 className="g-h3">Documents liés ({n})</h3>
          {n === 0 ? (
            <div style={{ fontSize: 12.5, color: 'var(--g-ink-3)' }}>Aucun devis ni facture lié à ce client.</div>
          ) : (
            <ul data-documents-lies="" style={{ listStyle: 'none', padding: 0, margin: 0, display: 'flex', flexDirection: 'column', gap: 6 }}>
              {[...liesDevis.map((d) => ({ d, nature: 'Devis' })), ...liesFactures.map((d) => ({ d, nature: 'Facture' }))].map(({ d, nature }) => (
                <li key={d.id} style={{ display: 'flex', gap: 8, fontSize: 12.5 }}>
                  <span className="g-mono">{d.number}</span>
                  <span style={{ flex: 1 }}>{nature}</span>
                  <span className="g-tnum">{montantHt(d.total_ht)}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      </aside>
    </div>
  );
}
