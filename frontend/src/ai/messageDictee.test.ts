import { expect, it } from 'vitest';
import { messageDictee } from './messageDictee';

it.each<[string, string]>([
  ['Enregistrement trop court — rien n\'a été capté.', 'Enregistrement trop court — rien n\'a été capté.'],
  ['Le service IA a renvoyé une erreur. __NO_CREDITS__', "Vous n'avez plus de crédits IA. Ils sont rechargés à chaque renouvellement de votre abonnement."],
])('dictation message %j', (brut, affiche) => expect(messageDictee(brut)).toBe(affiche));
