// When the assistant's last answer asks for a go-ahead, the screen offers
// "Valider" / "Non" buttons under it.
import type { DisplayEntry } from '../domaine/ia/useConversationsStore';

const DEMANDES_FEU_VERT = [
  /(souhaitez|voulez)[- ]vous que je/i,
  /dois-je/i,
  /puis-je/i,
  /je proc[eè]de/i,
  // A word boundary that also knows accented letters ("je crée" then a space).
  /je (lance|cr[eé]e|enregistre|valide)(?![\p{L}\p{N}_])/iu,
  /vous confirmez/i,
  /confirmez[- ]vous/i,
  /on y va/i,
  /est-ce que je/i,
];

/** Whether an assistant text ending with "?" asks to go ahead. */
export function demandeFeuVert(texte: string): boolean {
  const t = texte.trim();
  return t.endsWith('?') && DEMANDES_FEU_VERT.some((r) => r.test(t));
}

export function reponsesRapidesVisibles(history: readonly DisplayEntry[], occupe: boolean): boolean {
  if (occupe) return false;
  const dernier = history.at(-1);
  return dernier?.role === 'assistant' && !(dernier.tool_calls && dernier.tool_calls.length > 0) && demandeFeuVert(dernier.content);
}

export const REPONSE_OUI = 'Oui, vas-y.';
export const REPONSE_NON = 'Non, attends.';
