// Entry and edit of one expense, with the VAT quick buttons and the mileage
// allowance calculator.
import { useMemo, useState } from 'react';
import { toast } from '../core/notices/toast';
import { todayIso } from '../core/format/dates';
import { useFermetureProtegee } from '../core/components/useFermetureProtegee';
import { EXPENSE_CATEGORY_LABEL, useExpensesStore, type ExpenseRecord } from '../domaine/gestion/stores';
import { parseMontantStrict } from '../fiscal/montantStrict';
import {
  LIBELLE_BAREME_KILOMETRIQUE,
  indemniteKilometrique,
  montantFr,
  montantSaisie,
  saisieInitiale,
  tvaRapide,
  validerSaisieDepense,
  type SaisieDepense,
} from '../fiscal/depenses';
import { FenetreSaisie } from '../core/components/FenetreSaisie';
import { ChampDate } from '../core/components/ChampDate';

export const MOYENS_PAIEMENT: [string, string][] = [
  ['cb', 'Carte bancaire'],
  ['virement', 'Virement'],
  ['prélèvement', 'Prélèvement'],
  ['cheque', 'Chèque'],
  ['espèces', 'Espèces'],
];

const PUISSANCES: [number, string][] = [[3, '3 CV et moins'], [4, '4 CV'], [5, '5 CV'], [6, '6 CV'], [7, '7 CV et plus']];

function CalculIndemnite({ onUtiliser }: { onUtiliser: (montant: string) => void }) {
  const [ouvert, setOuvert] = useState(false);
  const [km, setKm] = useState('');
  const [cv, setCv] = useState(5);
  const [electrique, setElectrique] = useState(false);
  const lu = parseMontantStrict(km);
  const d = lu === undefined || lu < 0 ? 0 : lu;
  const r = indemniteKilometrique(d, cv, electrique, new Date().getFullYear());
  if (!ouvert) {
    return (
      <button type="button" className="g-btn g-btn-ghost" style={{ alignSelf: 'flex-start' }} onClick={() => setOuvert(true)}>
        {' '}Calculer l'indemnité km
      </button>
    );
  }
  return (
    <div className="g-card" data-indemnite-km="" style={{ padding: 12, display: 'flex', flexDirection: 'column', gap: 8, background: 'var(--g-bg-2, transparent)' }}>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 10 }}>
        <label>
          <span className="g-field-label">Km parcourus sur l'année</span>
          <input className="g-input" data-sans-correction="" inputMode="decimal" value={km} onChange={(e) => setKm(e.target.value)} />
        </label>
        <label>
          <span className="g-field-label">Puissance (CV)</span>
          <select className="g-select" value={cv} onChange={(e) => setCv(Number(e.target.value))}>
            {PUISSANCES.map(([v, l]) => (
              <option key={v} value={v}>{l}</option>
            ))}
          </select>
        </label>
      </div>
      <label style={{ display: 'flex', gap: 6, alignItems: 'center', fontSize: 13 }}>
        <input type="checkbox" checked={electrique} onChange={(e) => setElectrique(e.target.checked)} />
        Véhicule 100 % électrique (+20 %)
      </label>
      <div className="g-tnum" data-formule="" style={{ fontWeight: 500 }}>
        {r.formule} = {montantFr(r.montant)} €
      </div>
      <div className="g-sub" style={{ fontSize: 12 }}>
        Le barème s'applique au kilométrage ANNUEL total ({LIBELLE_BAREME_KILOMETRIQUE}).
      </div>
      <button
        type="button"
        className="g-btn g-btn-accent"
        style={{ alignSelf: 'flex-start' }}
        onClick={() => {
          onUtiliser(montantSaisie(r.montant));
          setOuvert(false);
        }}
      >
        Utiliser ce montant
      </button>
    </div>
  );
}

export function ExpenseDialog({ depense, recupereTva, onClose }: { depense?: ExpenseRecord; recupereTva: boolean; onClose: () => void }) {
  const initial = useMemo(() => saisieInitiale(depense, recupereTva, todayIso()), [depense, recupereTva]);
  const [s, setS] = useState<SaisieDepense>(initial);
  const modifie = (Object.keys(initial) as (keyof SaisieDepense)[]).some((k) => s[k] !== initial[k]);
  const fermer = useFermetureProtegee(onClose, modifie);
  const changer = (k: keyof SaisieDepense, v: string) => setS((x) => ({ ...x, [k]: v }));
  const anneeMax = new Date().getFullYear() + 10;

  const rapide = (taux: number) => {
    const r = tvaRapide(s.ht, taux);
    if (!r) {
      toast.warn("Saisissez d'abord le montant HT.");
      return;
    }
    setS((x) => ({ ...x, tva: r.tva, ttc: r.ttc }));
  };

  const enregistrer = () => {
    const r = validerSaisieDepense(s, recupereTva);
    if (!r.ok) {
      toast.error(r.erreur);
      return;
    }
    const store = useExpensesStore.getState();
    if (depense) {
      store.update(depense.id, r.champs);
      toast.ok('Dépense mise à jour.');
    } else {
      store.add(r.champs);
      toast.ok('Dépense enregistrée.');
    }
    onClose();
  };

  const calcul = s.category === 'deplacements' && <CalculIndemnite onUtiliser={(m) => changer(recupereTva ? 'ht' : 'ttc', m)} />;

  return (
    <FenetreSaisie
      titre={depense ? 'Modifier la dépense' : 'Nouvelle dépense'}
      onClose={fermer}
      pied={
        <>
          <button type="button" className="g-btn g-btn-ghost" onClick={fermer}>Annuler</button>
          <button type="button" className="g-btn g-btn-accent" onClick={enregistrer}>Enregistrer</button>
        </>
      }
    >
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 10 }}>
        <label>
          <span className="g-field-label">Date</span>
          <ChampDate name="date" min="1990-01-01" max={`${anneeMax}-12-31`} value={s.date} onChange={(v) => changer('date', v)} />
        </label>
        <label>
          <span className="g-field-label">Moyen de paiement</span>
          <select className="g-select" name="payment_method" value={s.payment_method} onChange={(e) => changer('payment_method', e.target.value)}>
            {MOYENS_PAIEMENT.map(([k, l]) => (
              <option key={k} value={k}>{l}</option>
            ))}
          </select>
        </label>
        <label>
          <span className="g-field-label">Fournisseur</span>
          <input className="g-input" name="vendor" autoFocus value={s.vendor} onChange={(e) => changer('vendor', e.target.value)} />
        </label>
        <label>
          <span className="g-field-label">Catégorie</span>
          <select className="g-select" name="category" value={s.category} onChange={(e) => changer('category', e.target.value)}>
            {Object.entries(EXPENSE_CATEGORY_LABEL).map(([k, l]) => (
              <option key={k} value={k}>{l}</option>
            ))}
          </select>
        </label>
      </div>
      {recupereTva ? (
        <>
          <label>
            <span className="g-field-label">Montant HT *</span>
            <input className="g-input" name="ht" data-sans-correction="" inputMode="decimal" placeholder="0,00" value={s.ht} onChange={(e) => changer('ht', e.target.value)} />
          </label>
          {calcul}
          <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 10 }}>
            <div>
              <label>
                <span className="g-field-label">TVA déductible</span>
                <input className="g-input" name="tva" data-sans-correction="" inputMode="decimal" value={s.tva} onChange={(e) => changer('tva', e.target.value)} />
              </label>
              <div style={{ display: 'flex', gap: 4, marginTop: 4 }}>
                {([[20, '20 %'], [10, '10 %'], [5.5, '5,5 %']] as [number, string][]).map(([t, l]) => (
                  <button key={t} type="button" className="g-btn g-btn-ghost" style={{ padding: '2px 8px', fontSize: 12 }} onClick={() => rapide(t)}>
                    {l}
                  </button>
                ))}
              </div>
            </div>
            <label>
              <span className="g-field-label">Montant TTC</span>
              <input className="g-input" name="ttc" data-sans-correction="" inputMode="decimal" placeholder="Calculé si la TVA est renseignée" value={s.ttc} onChange={(e) => changer('ttc', e.target.value)} />
            </label>
          </div>
        </>
      ) : (
        <>
          <label>
            <span className="g-field-label">Montant payé (TTC) *</span>
            <input className="g-input" name="ttc" data-sans-correction="" inputMode="decimal" placeholder="0,00" value={s.ttc} onChange={(e) => changer('ttc', e.target.value)} />
          </label>
          <div className="g-sub" style={{ fontSize: 12 }}>
            En franchise de TVA, la TVA payée au fournisseur n'est pas récupérable : saisissez le montant total réglé.
          </div>
          {calcul}
        </>
      )}
      <label>
        <span className="g-field-label">Notes</span>
        <textarea className="g-textarea" name="notes" rows={2} value={s.notes} onChange={(e) => changer('notes', e.target.value)} />
      </label>
    </FenetreSaisie>
  );
}
