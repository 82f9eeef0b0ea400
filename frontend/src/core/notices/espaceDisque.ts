// The core's free-space watch over the data folder: when the disk is nearly
// full, the web engine's storage writes fail silently, so the user is told.
import { ecouterEvenement } from '../../lib/api/native';

export const EVENEMENT_ESPACE_DISQUE = 'calvorin://free-space';

export const MESSAGE_ESPACE_DISQUE =
  "Espace disque presque épuisé : il reste moins de 64 Mo sur le disque des données de Calvorin. " +
  "Vos modifications risquent de ne pas être enregistrées tant que de la place n'aura pas été libérée.";

/** Whether the payload says space is low; null for anything else. */
export function lireEspaceDisque(charge: unknown): boolean | null {
  if (charge === null || typeof charge !== 'object') return null;
  const faible = (charge as { low?: unknown }).low;
  return typeof faible === 'boolean' ? faible : null;
}

/** Calls `rappel` with each state the core announces; returns the function that stops. */
export function suivreEspaceDisque(rappel: (faible: boolean) => void): () => void {
  return ecouterEvenement(EVENEMENT_ESPACE_DISQUE, (charge) => {
    const faible = lireEspaceDisque(charge);
    if (faible !== null) rappel(faible);
  });
}
