import { describe, expect, it } from 'vitest';
import { friendlyError, messageErreur } from './erreurs';

const CREDITS = "Vous n'avez plus de crédits IA. Ils sont rechargés à chaque renouvellement de votre abonnement.";
const APPAREIL = "Cet appareil n'est plus reconnu par le service IA. Reconnectez votre compte dans Paramètres → Abonnement.";
const LIMITE = "Trop de requêtes envoyées à l'IA (limite atteinte). Patientez quelques secondes puis réessayez.";
const LOURDE = 'La pièce jointe est trop lourde (5 Mo maximum).';
const VOLUMINEUSE =
  "La demande est trop volumineuse pour l'IA en une fois (ex. trop de clients à créer d'un coup). Découpez en plusieurs lots plus petits (10-15 éléments).";
const SERVEUR = "Le serveur de l'IA a rencontré une erreur temporaire. Réessayez dans un instant.";
const RESEAU = 'Problème de connexion réseau. Vérifiez votre accès internet puis réessayez.';

describe('friendlyError', () => {
  it.each<[unknown, string]>([
    ['__NO_CREDITS__', CREDITS],
    ['proxy: __NO_CREDITS__ 500', CREDITS],
    ['HTTP 401', APPAREIL],
    // A number inside a word of any script is no status code.
    ['é401', 'Erreur : é401'],
    ['réf. 401é', 'Erreur : réf. 401é'],
    ['code ж429', 'Erreur : code ж429'],
    ['(401)', APPAREIL],
    ['status 403 from proxy', APPAREIL],
    ['Unauthorized', APPAREIL],
    ['Authentication failed', APPAREIL],
    ['429', LIMITE],
    ['Rate limit reached', LIMITE],
    ['rate_limit_error', LIMITE],
    ['ratelimit', LIMITE],
    ['Too Many Requests', LIMITE],
    ['429 quota exceeded', LIMITE],
    ['HTTP 413', LOURDE],
    ['Pièce trop volumineuse', LOURDE],
    ['HTTP 400', VOLUMINEUSE],
    ['context window length exceeded', VOLUMINEUSE],
    ['maximum of 4096 tokens', VOLUMINEUSE],
    ['prompt is too long', VOLUMINEUSE],
    ['quota 402', CREDITS],
    ['insufficient balance', CREDITS],
    ['Credit exhausted', CREDITS],
    ['HTTP 503 Service Unavailable', SERVEUR],
    ['Internal Server Error', SERVEUR],
    ['Service IA injoignable (vérifiez votre connexion)', RESEAU],
    [new TypeError('Failed to fetch'), RESEAU],
    ['request timed out', RESEAU],
    ['code 4013', 'Erreur : code 4013'],
    ['x_401', 'Erreur : x_401'],
    ['a503b', 'Erreur : a503b'],
    [new Error('Fichier introuvable.'), 'Erreur : Fichier introuvable.'],
    ['Error:   Le fichier est verrouillé.', 'Erreur : Le fichier est verrouillé.'],
    ['error: casse gardée', 'Erreur : error: casse gardée'],
    [new RangeError('hors bornes'), 'Erreur : RangeError: hors bornes'],
    ['La réponse de l\'IA est vide.', "Erreur : La réponse de l'IA est vide."],
  ])('%s', (entree, attendu) => {
    expect(friendlyError(entree)).toBe(attendu);
  });
});

describe('messageErreur', () => {
  it.each<[unknown, string]>([
    [new Error('Nom invalide.'), 'Nom invalide.'],
    ['Erreur: déjà préfixé', 'Erreur: déjà préfixé'],
    ['network down', RESEAU],
    [{ toString: () => 'objet' }, 'objet'],
  ])('%s', (entree, attendu) => {
    expect(messageErreur(entree)).toBe(attendu);
  });
});
