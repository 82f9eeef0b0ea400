// A date field whose impossible day (31/02/2026) is told apart from an empty one.
import { useRef, useState, type InputHTMLAttributes } from 'react';
import { DATE_INEXISTANTE, validerDate } from '../format/validation';

type Proprietes = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'onChange'> & {
  value: string;
  onChange: (valeur: string) => void;
};

export function ChampDate({ value, onChange, onBlur, className = 'g-input', ...reste }: Proprietes) {
  return (
    <input
      {...reste}
      className={className}
      type="date"
      // The marker is never written back: the field keeps what was typed.
      value={value === DATE_INEXISTANTE ? '' : value}
      onChange={(e) => onChange(e.target.value === '' && e.target.validity.badInput ? DATE_INEXISTANTE : e.target.value)}
      onBlur={(e) => {
        // The value of a field being typed in, or emptied, stays empty: no change comes.
        const inexistante = e.target.value === '' && e.target.validity.badInput;
        if (e.target.value === '' && inexistante !== (value === DATE_INEXISTANTE)) onChange(inexistante ? DATE_INEXISTANTE : '');
        onBlur?.(e);
      }}
    />
  );
}

/**
 * For editors whose draft is saved as it is typed: an impossible day is held
 * by the screen, never by the draft (which gets ""), and saving it is refused
 * with the invalid-date sentence instead of "… est obligatoire.".
 */
export function useDatesInexistantes() {
  const [inexistantes, setInexistantes] = useState<ReadonlySet<string>>(() => new Set());
  // The values of the last render: a field filled since (by another field) is no longer impossible.
  const valeurs = useRef(new Map<string, string>());
  const estInexistante = (libelle: string) => inexistantes.has(libelle) && valeurs.current.get(libelle) === '';
  return {
    /** The value and change handler of the field named `libelle`. */
    champ(libelle: string, valeur: string, ecrire: (v: string) => void) {
      valeurs.current.set(libelle, valeur);
      return {
        value: inexistantes.has(libelle) && valeur === '' ? DATE_INEXISTANTE : valeur,
        onChange: (v: string) => {
          const inexistante = v === DATE_INEXISTANTE;
          setInexistantes((s) => {
            if (s.has(libelle) === inexistante) return s;
            const suite = new Set(s);
            if (inexistante) suite.add(libelle);
            else suite.delete(libelle);
            return suite;
          });
          ecrire(inexistante ? '' : v);
        },
      };
    },
    /** The sentence for the first impossible day still in a field, if any. */
    erreur(): string | undefined {
      const libelle = [...inexistantes].find(estInexistante);
      return libelle === undefined ? undefined : validerDate(DATE_INEXISTANTE, libelle);
    },
  };
}

export type DatesInexistantes = ReturnType<typeof useDatesInexistantes>;
