// Assistant-wide state fed by the assistant screen and read by the tools:
// the addresses the user typed in the active conversation, and the file
// attached to the last message sent. Neither is stored.

export interface AttachedFile {
  name: string;
  mime: string;
  /** The whole decoded content, for a text file only. */
  text?: string;
}

/** Web addresses the user typed in the active conversation. */
export const userUrls: Set<string> = new Set();

const MOTIF_URL = /https?:\/\/[^\s<>"'«»)]+/gi;
const PONCTUATION_FINALE = /[.,;:!?]+$/;

/** The http(s) addresses found in a text, trailing punctuation removed. */
export function urlsInText(texte: unknown): string[] {
  if (typeof texte !== 'string') return [];
  const trouvees: string[] = [];
  for (const m of texte.matchAll(MOTIF_URL)) {
    const adresse = m[0].replace(PONCTUATION_FINALE, '');
    if (adresse) trouvees.push(adresse);
  }
  return trouvees;
}

/** Adds the addresses of one message the user sends. */
export function addUserUrls(texte: unknown): void {
  for (const u of urlsInText(texte)) userUrls.add(u);
}

/** Replaces the set with the addresses of the given user texts (a change of conversation). */
export function replaceUserUrls(textes: readonly unknown[]): void {
  userUrls.clear();
  for (const t of textes) addUserUrls(t);
}

/** The file attached to the last message sent; `current` is null without one. */
export const attachedFile: { current: AttachedFile | null } = { current: null };

export function setAttachedFile(fichier: AttachedFile | null | undefined): void {
  attachedFile.current = fichier ?? null;
}
