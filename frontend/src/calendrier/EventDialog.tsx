// Entry and edit of one personal event of the calendar.
import { useMemo, useState } from 'react';
import { toast } from '../core/notices/toast';
import { formatDate } from '../core/format/format';
import { useFermetureProtegee } from '../core/components/useFermetureProtegee';
import { FenetreSaisie } from '../core/components/FenetreSaisie';
import { Icon } from '../core/components/Icon';
import { useCalendarEventsStore, type CalendarEventRecord } from '../domaine/gestion/stores';
import { erreurEvenement, LONGUEUR_NOTES, LONGUEUR_TITRE } from './calendrier';
import { ChampDate } from '../core/components/ChampDate';

export function EventDialog({
  evenement,
  date,
  onClose,
  onSupprimer,
}: {
  evenement?: CalendarEventRecord;
  date: string;
  onClose: () => void;
  onSupprimer: (e: CalendarEventRecord) => void;
}) {
  const initial = useMemo(
    () => ({ label: evenement?.label ?? '', date: evenement?.date ?? date, notes: evenement?.notes ?? '' }),
    [evenement, date],
  );
  const [s, setS] = useState(initial);
  const modifie = s.label !== initial.label || s.date !== initial.date || s.notes !== initial.notes;
  const fermer = useFermetureProtegee(onClose, modifie);
  const anneeMax = new Date().getFullYear() + 10;

  const enregistrer = () => {
    const erreur = erreurEvenement(s, anneeMax);
    if (erreur) {
      toast.error(erreur);
      return;
    }
    const notes = s.notes.trim();
    const champs = { date: s.date, label: s.label.trim(), notes: notes === '' ? undefined : notes };
    const store = useCalendarEventsStore.getState();
    if (evenement) {
      store.update(evenement.id, champs);
      toast.ok('Événement modifié.');
    } else {
      if (champs.notes === undefined) delete champs.notes;
      store.add(champs);
      toast.ok('Événement ajouté le ' + formatDate(champs.date) + '.');
    }
    onClose();
  };

  return (
    <FenetreSaisie
      titre={evenement ? "Modifier l'événement" : 'Nouvel événement'}
      onClose={fermer}
      largeur={480}
      pied={
        <>
          {evenement && (
            <button
              type="button"
              className="g-btn g-btn-ghost"
              style={{ marginRight: 'auto', color: 'var(--g-expense)' }}
              onClick={() => {
                onClose();
                onSupprimer(evenement);
              }}
            >
              <Icon name="trash" size={13} /> Supprimer
            </button>
          )}
          <button type="button" className="g-btn g-btn-ghost" onClick={fermer}>Annuler</button>
          <button type="button" className="g-btn g-btn-accent" onClick={enregistrer}>Enregistrer</button>
        </>
      }
    >
      <form
        style={{ display: 'flex', flexDirection: 'column', gap: 12 }}
        onSubmit={(e) => {
          e.preventDefault();
          enregistrer();
        }}
      >
        <label>
          <span className="g-field-label">Titre *</span>
          <input
            className="g-input"
            name="label"
            autoFocus
            maxLength={LONGUEUR_TITRE}
            placeholder="ex. Rendez-vous Studio Lumen"
            value={s.label}
            onChange={(e) => setS((x) => ({ ...x, label: e.target.value }))}
          />
        </label>
        <label>
          <span className="g-field-label">Date *</span>
          <ChampDate name="date" min="1990-01-01" max={`${anneeMax}-12-31`} value={s.date} onChange={(v) => setS((x) => ({ ...x, date: v }))} />
        </label>
        <label>
          <span className="g-field-label">Notes (optionnel)</span>
          <textarea
            className="g-input"
            name="notes"
            rows={3}
            maxLength={LONGUEUR_NOTES}
            placeholder="Lieu, contexte, préparation…"
            value={s.notes}
            onChange={(e) => setS((x) => ({ ...x, notes: e.target.value }))}
          />
        </label>
        <button type="submit" hidden />
      </form>
    </FenetreSaisie>
  );
}
