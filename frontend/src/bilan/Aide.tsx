// The round "?" beside a card title: its text is the tooltip and the accessible label.
export function Aide({ texte }: { texte: string }) {
  return (
    <span
      title={texte}
      aria-label={texte}
      role="img"
      data-aide=""
      style={{ display: 'inline-flex', alignItems: 'center', justifyContent: 'center', width: 16, height: 16, borderRadius: '50%', fontSize: 10.5, fontWeight: 600, marginLeft: 6, background: 'var(--g-line-soft)', color: 'var(--g-ink-2)', cursor: 'help', verticalAlign: 'middle' }}
    >
      ?
    </span>
  );
}

/** A row of a figures table: label and amount. */
export function Rangee({ libelle, valeur, gras, data }: { libelle: string; valeur: string; gras?: boolean; data?: string }) {
  return (
    <tr style={gras ? { fontWeight: 600 } : undefined} data-rangee={data ?? libelle}>
      <td>{libelle}</td>
      <td className="g-tnum" style={{ textAlign: 'right' }}>{valeur}</td>
    </tr>
  );
}
