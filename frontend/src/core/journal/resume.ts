/** Line and error counts of a journal text, and the card's sub-line. */
export function resumeJournal(texte: string): { lignes: number; erreurs: number; sousTitre: string } {
  const morceaux = texte.split(/\r?\n/).filter((l) => l.length > 0);
  const lignes = morceaux.length;
  const erreurs = morceaux.filter((l) => l.includes('[ERREUR]')).length;
  const sousTitre =
    `${lignes} ligne${lignes > 1 ? 's' : ''}` +
    (erreurs === 0 ? ' · aucune erreur' : ` · ${erreurs} erreur${erreurs > 1 ? 's' : ''}`);
  return { lignes, erreurs, sousTitre };
}
