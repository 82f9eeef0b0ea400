import { useState } from 'react';
import { parseMontant } from '../format/validation';
import { toast } from '../notices/toast';

export interface CommitNumberFieldProps {
  value: number | undefined | null;
  onCommit: (n: number) => void;
  min?: number;
  max?: number;
  label: string;
  unite?: string;
  placeholder?: string;
  messageMin?: string;
  /** Given by the label above the field, which names it. */
  id?: string;
}

const formeRepos = (v: number | undefined | null): string =>
  v === undefined || v === null || Number.isNaN(v)
    ? ''
    : new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 4, useGrouping: false }).format(v);

const formeBorne = (n: number): string => new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 3 }).format(n);

/**
 * Checks a typed number against the field's bounds: the number to commit, or
 * the French sentence of the refusal, or null to leave the value unchanged.
 */
export function lireSaisieNombre(
  saisie: string,
  champ: Pick<CommitNumberFieldProps, 'value' | 'min' | 'max' | 'label' | 'unite' | 'messageMin'>,
): { valeur: number } | { erreur: string } | null {
  const texte = saisie.replace(/[€%]/g, '').trim();
  if (texte === '') return null;
  const n = parseMontant(texte);
  if (n === undefined || !Number.isFinite(n)) return { erreur: champ.label + ' : saisissez un nombre (ex. 1,5).' };
  const suffixe = champ.unite ? ' ' + champ.unite : ' €';
  if (champ.min !== undefined && n < champ.min) {
    return { erreur: champ.messageMin ?? champ.label + ' ne peut pas être inférieur à ' + formeBorne(champ.min) + suffixe + '.' };
  }
  if (champ.max !== undefined && n > champ.max) {
    return { erreur: champ.label + ' ne peut pas dépasser ' + formeBorne(champ.max) + suffixe + '.' };
  }
  return n === champ.value ? null : { valeur: n };
}

/** Numeric field of the settings: commits on leaving, within its bounds. */
export function CommitNumberField(props: CommitNumberFieldProps) {
  const { value, onCommit, placeholder, id } = props;
  const [enCours, setEnCours] = useState<string | null>(null);
  const valider = () => {
    if (enCours === null) return;
    setEnCours(null);
    const r = lireSaisieNombre(enCours, props);
    if (r === null) return;
    if ('erreur' in r) toast.error(r.erreur);
    else onCommit(r.valeur);
  };
  return (
    <input
      id={id}
      className="g-input g-mono"
      data-sans-correction=""
      inputMode="decimal"
      placeholder={placeholder}
      value={enCours ?? formeRepos(value)}
      onFocus={() => setEnCours(formeRepos(value))}
      onChange={(e) => setEnCours(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.currentTarget.blur();
      }}
      onBlur={valider}
    />
  );
}
