import { paysReconnu } from '../domaine/plateforme/support';
import { PAYS_SUGGERES } from './clients';

export function CountryField({ value, onChange, listId, label }: { value: string; onChange: (v: string) => void; listId: string; label?: string }) {
  const inconnu = value.trim() !== '' && !paysReconnu(value);
  return (
    <div>
      <input
        className="g-input"
        aria-label={label ?? 'Pays'}
        maxLength={60}
        placeholder="Pays (France si vide)"
        list={listId}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      <datalist id={listId}>
        {PAYS_SUGGERES.map((p) => (
          <option key={p} value={p} />
        ))}
      </datalist>
      {inconnu && (
        <div role="note" style={{ color: 'var(--g-expense)', fontSize: 12, marginTop: 4 }}>
          Pays non reconnu : saisissez son nom en français (ex. Allemagne) ou son code ISO (ex. DE). Tant qu'il n'est pas reconnu, le client est traité comme français.
        </div>
      )}
    </div>
  );
}
