// Creation of one card with its checks, and the import of a pasted table.
import { useMemo, useState, type ReactNode } from 'react';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { useClientsStore } from '../domaine/ventes/stores';
import type { ClientRecord } from '../domaine/ventes/records';
import { CountryField } from './CountryField';
import { LIMITES_CLIENT, TAGS_CLIENT, analyserImport, ficheImportee, validerClient, type ChampsClient } from './clients';

function Dialogue({ titre, onClose, children, pied, large }: { titre: string; onClose: () => void; children: ReactNode; pied: ReactNode; large?: boolean }) {
  return (
    <div onClick={onClose} style={{ position: 'fixed', inset: 0, zIndex: 110, background: 'rgba(0,0,0,0.55)', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
      <div role="dialog" aria-modal="true" aria-label={titre} className="g-card" onClick={(e) => e.stopPropagation()} style={{ width: large ? 820 : 560, maxWidth: '94vw', maxHeight: '92vh', overflowY: 'auto', padding: 0 }}>
        <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <h2 className="g-h2" style={{ flex: 1 }}>{titre}</h2>
          <button type="button" className="g-iconbtn g-ghost" aria-label="Fermer" onClick={onClose}>
            <Icon name="x" size={14} />
          </button>
        </div>
        <div style={{ padding: 18, display: 'flex', flexDirection: 'column', gap: 12 }}>{children}</div>
        <div style={{ padding: '12px 18px', borderTop: '1px solid var(--g-line)', display: 'flex', justifyContent: 'flex-end', alignItems: 'center', gap: 8 }}>{pied}</div>
      </div>
    </div>
  );
}

const CHAMPS_FORMULAIRE: [keyof ChampsClient, string][] = [
  ['name', 'Nom *'], ['contact', 'Contact'], ['phone', 'Téléphone'], ['email', 'Email'], ['address', 'Adresse'],
  ['postal', 'CP'], ['city', 'Ville'], ['siret', 'SIRET / SIREN'],
];

/** Values that are identifiers, never prose. */
const CHAMPS_TECHNIQUES = new Set<keyof ChampsClient>(['phone', 'email', 'postal', 'siret']);

export function NewClientDialog({ onClose }: { onClose: () => void }) {
  const [champs, setChamps] = useState<ChampsClient>({ tag: 'actif' });
  const changer = (k: keyof ChampsClient, v: string) => setChamps((c) => ({ ...c, [k]: v }));
  const ajouter = () => {
    const message = validerClient(champs);
    if (message) {
      toast.error(message);
      return;
    }
    const { client_type, ...reste } = champs;
    const fiche = { ...reste, tag: champs.tag ?? 'actif', ...(client_type ? { client_type } : {}) };
    useClientsStore.getState().add(fiche as Omit<ClientRecord, 'id' | 'profile_id' | 'code' | 'created_at'>);
    toast.ok('Client « ' + String(champs.name).trim() + ' » ajouté.');
    onClose();
  };
  return (
    <Dialogue
      titre="Nouveau client"
      onClose={onClose}
      pied={
        <>
          <button type="button" className="g-btn g-btn-ghost" onClick={onClose}>Annuler</button>
          <button type="button" className="g-btn g-btn-accent" onClick={ajouter}>Ajouter</button>
        </>
      }
    >
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 10 }}>
        {CHAMPS_FORMULAIRE.map(([k, label]) => (
          <label key={k}>
            <span className="g-field-label">{label}</span>
            <input
              className="g-input"
              autoFocus={k === 'name'}
              data-sans-correction={CHAMPS_TECHNIQUES.has(k) ? '' : undefined}
              maxLength={(LIMITES_CLIENT as Record<string, number>)[k]}
              value={champs[k] ?? ''}
              onChange={(e) => changer(k, e.target.value)}
            />
          </label>
        ))}
        <label>
          <span className="g-field-label">Pays</span>
          <CountryField value={champs.country ?? ''} onChange={(v) => changer('country', v)} listId="pays-nouveau-client" />
        </label>
        <label>
          <span className="g-field-label">Type de client</span>
          <select className="g-select" value={champs.client_type ?? ''} onChange={(e) => changer('client_type', e.target.value)}>
            <option value="">Déduit du SIREN</option>
            <option value="pro">Professionnel</option>
            <option value="particulier">Particulier</option>
          </select>
        </label>
        <label>
          <span className="g-field-label">Tag</span>
          <select className="g-select" value={champs.tag} onChange={(e) => changer('tag', e.target.value)}>
            {TAGS_CLIENT.map((t) => (
              <option key={t.id} value={t.id}>{t.label}</option>
            ))}
          </select>
        </label>
      </div>
    </Dialogue>
  );
}

const s = (n: number) => (n > 1 ? 's' : '');

export function ClientImportDialog({ onClose }: { onClose: () => void }) {
  const [texte, setTexte] = useState('');
  const table = useMemo(() => analyserImport(texte), [texte]);
  const n = table.lignes.length;
  const colonnes = [...new Set(table.champs.filter((c): c is string => !!c))];
  const importer = () => {
    let ajoutes = 0;
    for (const ligne of table.lignes) {
      const fiche = ficheImportee(ligne);
      if (!fiche) continue;
      useClientsStore.getState().add(fiche);
      ajoutes++;
    }
    if (ajoutes === 0) {
      toast.error('Aucun client importé : colonne « nom » introuvable. Vérifiez que les noms sont dans une colonne (1re colonne idéalement).');
      return;
    }
    toast.ok(`${ajoutes} client${s(ajoutes)} importé${s(ajoutes)}.`);
    onClose();
  };
  return (
    <Dialogue
      large
      titre="Importer des clients en lot"
      onClose={onClose}
      pied={
        <>
          <span style={{ flex: 1, fontSize: 12, color: 'var(--g-ink-3)' }}>
            Les codes <span className="g-mono">CL0001</span>, <span className="g-mono">CL0002</span>… sont attribués automatiquement.
          </span>
          <button type="button" className="g-btn g-btn-ghost" onClick={onClose}>Annuler</button>
          <button type="button" className="g-btn g-btn-accent" disabled={n === 0} onClick={importer}>
            Importer {n} client{s(n)}
          </button>
        </>
      }
    >
      <div style={{ fontSize: 12.5, color: 'var(--g-ink-3)' }}>
        Collez depuis Excel, un tableur ou un fichier CSV/TSV. Première ligne = entêtes (optionnel). Colonnes reconnues : nom, email, téléphone, adresse, ville, code postal, pays, SIRET.
      </div>
      <textarea className="g-textarea g-mono" data-sans-correction="" aria-label="Tableau à importer" rows={8} value={texte} onChange={(e) => setTexte(e.target.value)} />
      {n > 0 && (
        <div data-apercu-import="">
          <div style={{ fontSize: 12.5, marginBottom: 6 }}>
            Aperçu — <b>{n}</b> ligne{s(n)} détectée{s(n)}. Colonnes : {colonnes.join(', ')}
          </div>
          <table className="g-table">
            <thead>
              <tr>
                <th>#</th>
                {colonnes.map((c, i) => <th key={i}>{c}</th>)}
              </tr>
            </thead>
            <tbody>
              {table.lignes.slice(0, 30).map((l, i) => (
                <tr key={i}>
                  <td>{i + 1}</td>
                  {colonnes.map((c, j) => <td key={j}>{l[c] ?? ''}</td>)}
                </tr>
              ))}
            </tbody>
          </table>
          {n > 30 && <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>… {n - 30} ligne(s) supplémentaires</div>}
        </div>
      )}
    </Dialogue>
  );
}
