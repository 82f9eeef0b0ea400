// The card "Immobilisations & amortissements": the profile's fixed assets,
// their depreciation and book value for a year, and the entry dialog.
import { useMemo, useState } from 'react';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { formatDate, formatDecimales, zeroSiNegligeable } from '../core/format/format';
import { todayIso } from '../core/format/dates';
import { confirmer } from '../lib/api/native';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { ASSET_CATEGORY_LABEL, DEFAULT_DURATION, dotationForYear, useAssetsStore, vncAtYear } from '../fiscal/immobilisations';
import { deCentimes, enCentimes } from '../fiscal/centimes';
import type { AssetRecord } from '../domaine/gestion/stores';
import { FenetreSaisie } from '../core/components/FenetreSaisie';
import { ChampDate } from '../core/components/ChampDate';
import { lireSaisieImmobilisation } from './saisieImmobilisation';

const euros = (n: number) => formatDecimales(zeroSiNegligeable(n)) + ' €';
type Categorie = keyof typeof ASSET_CATEGORY_LABEL;

const AIDE =
  "Un bien acheté > 500 € HT s'amortit linéairement sur sa durée d'usage (3 ans pour un ordi, 5 ans pour un véhicule, 10 ans pour du mobilier). Chaque année, une fraction est passée en charge (la « dotation »), ce qui réduit le bénéfice imposable sans sortie de trésorerie.";

function NouvelleImmobilisation({ onClose }: { onClose: () => void }) {
  const [label, setLabel] = useState('');
  const [categorie, setCategorie] = useState<Categorie>('materiel_info');
  const [duree, setDuree] = useState(String(DEFAULT_DURATION.materiel_info));
  const [montant, setMontant] = useState('');
  const [date, setDate] = useState(todayIso());
  const ajouter = () => {
    const r = lireSaisieImmobilisation({ label, montant, duree, date });
    if (!r.ok) {
      toast.error(r.erreur);
      return;
    }
    useAssetsStore.getState().add({ label: label.trim(), category: categorie, amount_ht: r.montant, acquired_at: date, duration_years: r.duree });
    toast.ok('Immobilisation « ' + label + ' » ajoutée.');
    onClose();
  };
  return (
    <FenetreSaisie
      titre="Nouvelle immobilisation"
      onClose={onClose}
      largeur={480}
      pied={
        <>
          <button type="button" className="g-btn g-btn-ghost" onClick={onClose}>Annuler</button>
          <button type="button" className="g-btn g-btn-accent" onClick={ajouter}>
            <Icon name="plus" size={14} /> Ajouter
          </button>
        </>
      }
    >
      <label>
        <span className="g-field-label">Désignation</span>
        <input className="g-input" name="designation" autoFocus placeholder="ex. MacBook Pro 16″" value={label} onChange={(e) => setLabel(e.target.value)} />
      </label>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 10 }}>
        <label>
          <span className="g-field-label">Catégorie</span>
          <select
            className="g-select"
            name="categorie"
            value={categorie}
            onChange={(e) => {
              const c = e.target.value as Categorie;
              setCategorie(c);
              setDuree(String(DEFAULT_DURATION[c]));
            }}
          >
            {Object.entries(ASSET_CATEGORY_LABEL).map(([k, l]) => (
              <option key={k} value={k}>{l}</option>
            ))}
          </select>
        </label>
        <label>
          <span className="g-field-label">Durée (années)</span>
          <input className="g-input" name="duree" type="number" min={1} max={30} step={1} value={duree} onChange={(e) => setDuree(e.target.value)} />
        </label>
        <label>
          <span className="g-field-label">Montant HT</span>
          <input className="g-input" name="montant" data-sans-correction="" inputMode="decimal" placeholder="0,00" value={montant} onChange={(e) => setMontant(e.target.value)} />
        </label>
        <label>
          <span className="g-field-label">Date d'acquisition</span>
          <ChampDate name="acquisition" value={date} onChange={setDate} />
        </label>
      </div>
    </FenetreSaisie>
  );
}

export function AssetsCard({ annee }: { annee: number }) {
  const idProfil = useProfilesStore((s) => s.current.id);
  const tous = useAssetsStore((s) => s.items);
  const biens = useMemo(() => tous.filter((a) => a.profile_id === idProfil), [tous, idProfil]);
  const [ouvert, setOuvert] = useState(false);
  // The sum of the rows as shown, as the statement deducts it.
  const dotation = deCentimes(biens.reduce((s, b) => s + enCentimes(dotationForYear(b, annee)), 0));
  const supprimer = async (b: AssetRecord) => {
    if (await confirmer("Supprimer l'immobilisation « " + b.label + ' » ?')) useAssetsStore.getState().remove(b.id);
  };
  return (
    <>
      <Card
        title={
          <>
            Immobilisations & amortissements{' '}
            <span title={AIDE} aria-label={AIDE} style={{ cursor: 'help', verticalAlign: 'middle' }}>
              <Icon name="help" size={13} />
            </span>
          </>
        }
        subtitle={'Dotation ' + annee + ' : ' + euros(dotation) + ' (déduite du résultat)'}
        action={
          <button type="button" className="g-btn" onClick={() => setOuvert(true)}>
            <Icon name="plus" size={14} /> Ajouter un bien
          </button>
        }
        padded={biens.length === 0}
      >
        {biens.length === 0 ? (
          <div className="g-sub">
            Aucune immobilisation. Ajoutez un bien {'>'}  500 € HT (ordinateur, machine, véhicule…) : il s'amortit sur sa durée d'usage et réduit votre bénéfice imposable chaque année.
          </div>
        ) : (
          <table className="g-table" data-immobilisations="">
            <thead>
              <tr>
                <th>Bien</th>
                <th>Acquis le</th>
                <th style={{ textAlign: 'right' }}>Montant HT</th>
                <th style={{ textAlign: 'right' }}>Durée</th>
                <th style={{ textAlign: 'right' }}>Dotation {annee}</th>
                <th style={{ textAlign: 'right' }}>VNC fin {annee}</th>
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {biens.map((b) => (
                <tr key={b.id} data-immobilisation={b.id}>
                  <td>
                    <div style={{ fontWeight: 500 }}>{b.label}</div>
                    <div className="g-sub" style={{ fontSize: 12 }}>{(ASSET_CATEGORY_LABEL as Record<string, string>)[b.category] ?? b.category}</div>
                  </td>
                  <td className="g-tnum">{formatDate(b.acquired_at)}</td>
                  <td className="g-tnum" style={{ textAlign: 'right' }}>{euros(Number(b.amount_ht) || 0)}</td>
                  <td className="g-tnum" style={{ textAlign: 'right' }}>{b.duration_years} ans</td>
                  <td className="g-tnum" style={{ textAlign: 'right' }} data-dotation="">{euros(dotationForYear(b, annee))}</td>
                  <td className="g-tnum" style={{ textAlign: 'right' }} data-vnc="">{euros(vncAtYear(b, annee))}</td>
                  <td>
                    <button type="button" className="g-iconbtn g-ghost" title="Supprimer" aria-label="Supprimer" onClick={() => void supprimer(b)}>
                      <Icon name="trash" size={14} />
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Card>
      {ouvert && <NouvelleImmobilisation onClose={() => setOuvert(false)} />}
    </>
  );
}
