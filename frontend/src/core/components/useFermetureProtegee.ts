// Close guard of the entry dialogs: a dirty form asks before it is dropped,
// and Escape closes through the same question.
import { useCallback, useEffect, useRef } from 'react';
import { confirmer } from '../../lib/api/native';

export const QUESTION_FERMETURE = 'Fermer sans enregistrer ? Votre saisie sera perdue.';

export function useFermetureProtegee(fermer: () => void, modifie: boolean, question: string = QUESTION_FERMETURE): () => void {
  const etat = useRef({ fermer, modifie, question });
  etat.current = { fermer, modifie, question };
  const enQuestion = useRef(false);
  const fermerProtege = useCallback(() => {
    if (!etat.current.modifie) {
      etat.current.fermer();
      return;
    }
    if (enQuestion.current) return;
    enQuestion.current = true;
    void confirmer(etat.current.question).then((oui) => {
      enQuestion.current = false;
      if (oui) etat.current.fermer();
    });
  }, []);
  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      fermerProtege();
    };
    window.addEventListener('keydown', touche);
    return () => window.removeEventListener('keydown', touche);
  }, [fermerProtege]);
  return fermerProtege;
}
