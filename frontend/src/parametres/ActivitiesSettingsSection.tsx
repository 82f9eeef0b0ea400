// Section "Activités": the current profile's revenue sources.
import { useState } from 'react';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { TYPES_ACTIVITE, colorFor, useActivitiesStore, type TypeActivite } from '../domaine/gestion/useActivitiesStore';
import { useRevenueStore } from '../domaine/gestion/stores';
import { confirmer } from '../lib/api/native';
import { Champ } from '../core/components/formulaire';
import { formatDecimales } from '../core/format/format';

const REGIMES_URSSAF: [string, string][] = [
  ['', '— Profil par défaut —'],
  ['bnc-liberal', 'BNC libéral (25,6%)'],
  ['bic-services', 'BIC services (21,2%)'],
  ['bic-ventes', 'BIC vente marchandises (12,3%)'],
  ['liberal-cipav', 'Libéral CIPAV (23,2%)'],
];


/** The confirmation of an activity's removal, which names the revenue tied to it. */
export function questionSuppressionActivite(nom: string, revenus: readonly { amount?: unknown }[]): string {
  const debut = 'Supprimer « ' + nom + ' » ?';
  const n = revenus.length;
  if (n === 0) return debut;
  const somme = revenus.reduce((s, r) => s + (Number(r.amount) || 0), 0);
  const plusieurs = n > 1;
  return (
    debut + '\n\n' +
    n + (plusieurs ? ' revenus' : ' revenu') + ' (' + formatDecimales(somme) + ' €) ' + (plusieurs ? 'sont rattachés.' : 'y est rattaché.') +
    " Ils resteront comptés dans votre chiffre d'affaires (URSSAF, impôts) mais n'apparaîtront plus dans le détail par activité." +
    '\n\nConseil : renommez plutôt l\'activité, ou réaffectez d\'abord ces revenus dans le Hub revenus.'
  );
}

function ListeTypes({ valeur, onChange, label }: { valeur: string; onChange: (k: TypeActivite) => void; label: string }) {
  return (
    <select className="g-select" aria-label={label} value={valeur} onChange={(e) => onChange(e.target.value as TypeActivite)}>
      {TYPES_ACTIVITE.map((t) => (
        <option key={t.kind} value={t.kind}>{t.label}</option>
      ))}
    </select>
  );
}

export function ActivitiesSettingsSection() {
  const idProfil = useProfilesStore((s) => s.current.id);
  const items = useActivitiesStore((s) => s.items);
  const { add, update, remove } = useActivitiesStore.getState();
  const activites = items.filter((a) => a.profile_id === idProfil);
  const [nom, setNom] = useState('');
  const [kind, setKind] = useState<TypeActivite>('service');

  const supprimer = async (id: string, n: string) => {
    const revenus = useRevenueStore.getState().items.filter((r) => r.activity_id === id);
    if (await confirmer(questionSuppressionActivite(n, revenus))) remove(id);
  };

  return (
    <>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Activités</h1>
        <div className="g-sub">Vos sources de revenu. Chaque revenu (facture, royalty, vente) est tagué par activité.</div>
      </div>
      <Card title="Activités enregistrées" padded={false}>
        <table className="g-table" style={{ width: '100%' }}>
          <thead>
            <tr>
              <th aria-label="Couleur" />
              <th>Nom</th>
              <th>Type</th>
              <th title="Taux URSSAF spécifique à cette activité (laisser vide pour utiliser celui du profil)">Régime URSSAF</th>
              <th aria-label="Actions" />
            </tr>
          </thead>
          <tbody>
            {activites.map((a) => (
              <tr key={a.id} data-activite={a.id}>
                <td><span style={{ display: 'inline-block', width: 10, height: 10, borderRadius: 999, background: a.color }} /></td>
                <td>
                  <input className="g-input" aria-label="Nom" style={{ border: 'none', background: 'transparent', width: '100%' }} value={a.name}
                    onChange={(e) => update(a.id, { name: e.target.value })} />
                </td>
                <td><ListeTypes label="Type" valeur={a.kind} onChange={(k) => update(a.id, { kind: k, color: colorFor(k) as string })} /></td>
                <td>
                  <select className="g-select" aria-label="Régime URSSAF" title="Taux URSSAF spécifique à cette activité (laisser vide pour utiliser celui du profil)"
                    value={typeof a.tax_activity_override === 'string' ? a.tax_activity_override : ''}
                    onChange={(e) => update(a.id, { tax_activity_override: e.target.value === '' ? undefined : e.target.value })}>
                    {REGIMES_URSSAF.map(([k, l]) => (
                      <option key={k} value={k}>{l}</option>
                    ))}
                  </select>
                </td>
                <td>
                  <button type="button" className="g-iconbtn g-ghost" title="Supprimer" aria-label="Supprimer" onClick={() => void supprimer(a.id, a.name)}>
                    <Icon name="trash" size={14} />
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <div style={{ display: 'flex', gap: 10, alignItems: 'flex-end', padding: 16, borderTop: '1px solid var(--g-line-soft)', flexWrap: 'wrap' }}>
          <Champ label="Nouvelle activité" style={{ flex: 1, minWidth: 200 }}>
            <input className="g-input" style={{ width: '100%' }} placeholder="Ex. Photographie, Coaching, Asset 3D…" value={nom} onChange={(e) => setNom(e.target.value)} />
          </Champ>
          <Champ label="Type">
            <ListeTypes label="Type de la nouvelle activité" valeur={kind} onChange={setKind} />
          </Champ>
          <button type="button" className="g-btn g-btn-accent" disabled={nom.trim() === ''}
            onClick={() => {
              add({ name: nom.trim(), kind, color: colorFor(kind) as string });
              setNom('');
            }}>
            Ajouter
          </button>
        </div>
      </Card>
    </>
  );
}
