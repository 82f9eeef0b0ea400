const MO = 1_048_576;

/** Percent of the download, when the size is known and not 0. */
export function pourcentTelechargement(recu: number, total: number | null): number | null {
  if (typeof total !== 'number' || total === 0) return null;
  return Math.min(100, Math.floor((recu / total) * 100 + 0.5));
}

/** Size in Mo with one decimal and a decimal comma: 3 670 016 bytes read "3,5 Mo". */
export function tailleMo(octets: number): string {
  return (Math.round((octets / MO) * 10) / 10).toFixed(1).replace('.', ',') + ' Mo';
}

export function legendeProgression(etat: string, recu: number, total: number | null): string {
  if (etat === 'installation') return 'Fermeture de Calvorin et installation…';
  const p = pourcentTelechargement(recu, total);
  if (p !== null) return 'Téléchargement… ' + p + ' % (' + tailleMo(recu) + ' / ' + tailleMo(total as number) + ')';
  return 'Téléchargement… ' + tailleMo(recu);
}

/** Width of the bar's fill. */
export function largeurProgression(etat: string, recu: number, total: number | null): string {
  if (etat === 'installation') return '100%';
  const p = pourcentTelechargement(recu, total);
  return p !== null ? p + '%' : '30%';
}
