// SIRET input that fills the legal identity from the public company directory.
import { useState } from 'react';
import { Icon } from '../core/components/Icon';
import { validerSiret } from '../core/format/identifiants';
import { rechercherEntreprise, type EntrepriseTrouvee } from './rechercheEntreprise';
import { ERREUR } from '../core/components/formulaire';

export function SiretLookupField({
  value,
  onChange,
  onResolved,
}: {
  value: string;
  onChange: (v: string) => void;
  onResolved: (c: EntrepriseTrouvee) => void;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [found, setFound] = useState<{ name?: string; address?: string; ape?: string } | null>(null);

  const chercher = async (valeur: string) => {
    if (!/^(\d{9}|\d{14})$/.test(valeur.replace(/\s+/g, ''))) {
      setError(null);
      setFound(null);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const issue = await rechercherEntreprise(valeur);
      if (issue && 'entreprise' in issue) {
        const c = issue.entreprise;
        setFound({ name: c.name, address: c.address, ape: c.ape });
        onResolved(c);
      } else if (issue) {
        setFound(null);
        setError(issue.erreur);
      }
    } finally {
      setBusy(false);
    }
  };

  const verdict = value.trim() !== '' && !error ? validerSiret(value) : { ok: true };
  return (
    <div style={{ minWidth: 0 }} data-champ="siret">
      <label className="g-field-label" htmlFor="siret-recherche">
        SIRET <span style={{ fontWeight: 400, color: 'var(--g-ink-4)' }}>14 chiffres · auto-complétion INSEE</span>
      </label>
      <div style={{ display: 'flex', gap: 6 }}>
        <input id="siret-recherche" className="g-input g-mono" data-sans-correction="" style={{ flex: 1, minWidth: 0 }} placeholder="ex. 53210987600045" value={value}
          onChange={(e) => onChange(e.target.value)} onBlur={(e) => void chercher(e.target.value)} />
        <button type="button" className="g-iconbtn" title="Rechercher cette entreprise dans la base SIRENE"
          aria-label="Rechercher cette entreprise dans la base SIRENE" disabled={busy} onClick={() => void chercher(value)}>
          {busy ? '…' : <Icon name="search" size={14} />}
        </button>
      </div>
      {found && (
        <div data-entreprise-trouvee="" style={{ display: 'flex', gap: 8, marginTop: 6, padding: '8px 10px', borderRadius: 8, fontSize: 12.5,
          background: 'var(--g-revenue-soft)', color: 'var(--g-ink-2)' }}>
          <span style={{ color: 'var(--g-revenue)' }}><Icon name="check" size={14} /></span>
          <div>
            <b>{found.name}</b>
            {found.ape ? ' · APE ' + found.ape : ''}
            {found.address ? <div>{found.address}</div> : null}
          </div>
        </div>
      )}
      {error && <div style={ERREUR} role="alert">{error}</div>}
      {!verdict.ok && verdict.reason && <div style={ERREUR}>{verdict.reason}</div>}
    </div>
  );
}
