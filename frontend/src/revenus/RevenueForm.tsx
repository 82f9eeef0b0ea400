// Entry of a receipt that has no invoice.
import { forwardRef, useState } from 'react';
import { toast } from '../core/notices/toast';
import { formatDate } from '../core/format/format';
import { todayIso } from '../core/format/dates';
import { confirmer } from '../lib/api/native';
import { useRevenueStore } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import { MODES_REGLEMENT_REVENU, validerSaisieRevenu } from '../fiscal/revenusHub';
import { montantFr } from '../fiscal/depenses';
import { ChampDate } from '../core/components/ChampDate';

export const RevenueForm = forwardRef<HTMLInputElement, { activites: ActivityRecord[] }>(function RevenueForm({ activites }, refMontant) {
  const [choix, setChoix] = useState<string | undefined>(undefined);
  const activite = choix && activites.some((a) => a.id === choix) ? choix : activites[0]?.id ?? '';
  const [date, setDate] = useState(todayIso());
  const [montant, setMontant] = useState('');
  const [mode, setMode] = useState('virement');
  const [notes, setNotes] = useState('');
  const anneeMax = new Date().getFullYear() + 10;

  const enregistrer = async () => {
    const r = validerSaisieRevenu({ activity_id: activite, date, montant, payment_mode: mode, notes }, activites.length > 0);
    if (!r.ok) {
      toast.error(r.erreur);
      return;
    }
    if (date > todayIso()) {
      const oui = await confirmer('La date du ' + formatDate(date) + ' est dans le futur. Enregistrer quand même ce revenu ?');
      if (!oui) return;
    }
    useRevenueStore.getState().add(r.champs);
    toast.ok('Revenu enregistré : ' + montantFr(r.champs.amount) + ' € encaissés le ' + formatDate(date) + '.');
    setMontant('');
    setNotes('');
  };

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }} data-saisie-revenu="">
      <div>
        <span className="g-field-label">Source</span>
        {activites.length === 0 ? (
          <div className="g-sub">Ajoutez une activité dans Paramètres → Profils & activités.</div>
        ) : (
          <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap' }}>
            {activites.map((a) => (
              <button key={a.id} type="button" data-source={a.id} aria-pressed={activite === a.id} className={'g-btn' + (activite === a.id ? ' g-btn-primary' : ' g-btn-ghost')} onClick={() => setChoix(a.id)}>
                <span style={{ width: 8, height: 8, borderRadius: '50%', background: a.color, display: 'inline-block' }} /> {a.name}
              </button>
            ))}
          </div>
        )}
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 10 }}>
        <label>
          <span className="g-field-label">Date d'encaissement</span>
          <ChampDate name="date-encaissement" min="1990-01-01" max={`${anneeMax}-12-31`} value={date} onChange={setDate} />
        </label>
        <label>
          <span className="g-field-label">Montant encaissé</span>
          <input ref={refMontant} className="g-input" name="montant-encaisse" data-sans-correction="" inputMode="decimal" placeholder="0,00" value={montant} onChange={(e) => setMontant(e.target.value)} />
        </label>
        <label>
          <span className="g-field-label">Mode de règlement</span>
          <select className="g-select" name="mode-reglement" value={mode} onChange={(e) => setMode(e.target.value)}>
            {MODES_REGLEMENT_REVENU.map(([k, l]) => (
              <option key={k} value={k}>{l}</option>
            ))}
          </select>
        </label>
        <label>
          <span className="g-field-label">Client ou description (optionnel)</span>
          <input className="g-input" name="notes-revenu" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </label>
      </div>
      <div className="g-sub" style={{ fontSize: 12 }}>
        Pour une recette SANS facture. Une facture se déclare payée depuis l'écran Factures : le revenu est alors créé automatiquement. Ce revenu compte pour le mois de sa date d'encaissement (déclaration URSSAF, livre des recettes).
      </div>
      <button type="button" className="g-btn g-btn-accent" style={{ alignSelf: 'flex-start' }} onClick={() => void enregistrer()}>
        Enregistrer le revenu
      </button>
    </div>
  );
});
