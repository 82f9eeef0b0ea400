// Turns any failure into the sentence shown to the user. The wording is the
// one the assistant screen relies on.

const PLUS_DE_CREDITS =
  "Vous n'avez plus de crédits IA. Ils sont rechargés à chaque renouvellement de votre abonnement.";

const REGLES: ReadonlyArray<{ test: (t: string) => boolean; phrase: string }> = [
  { test: (t) => t.includes('__NO_CREDITS__'), phrase: PLUS_DE_CREDITS },
  {
    test: (t) => /\b40[13]\b|unauthorized|forbidden|authentication/i.test(t),
    phrase:
      "Cet appareil n'est plus reconnu par le service IA. Reconnectez votre compte dans Paramètres → Abonnement.",
  },
  {
    test: (t) => /\b429\b|rate.?limit|too many requests/i.test(t),
    phrase:
      "Trop de requêtes envoyées à l'IA (limite atteinte). Patientez quelques secondes puis réessayez.",
  },
  {
    test: (t) => /\b413\b|trop volumineuse/i.test(t),
    phrase: 'La pièce jointe est trop lourde (5 Mo maximum).',
  },
  {
    test: (t) => /\b400\b|context.*length|maximum.*tokens|too.*long|context_length_exceeded/i.test(t),
    phrase:
      "La demande est trop volumineuse pour l'IA en une fois (ex. trop de clients à créer d'un coup). Découpez en plusieurs lots plus petits (10-15 éléments).",
  },
  { test: (t) => /\b402\b|quota|insufficient|credit/i.test(t), phrase: PLUS_DE_CREDITS },
  {
    test: (t) => /\b5\d\d\b|server error|internal server/i.test(t),
    phrase: "Le serveur de l'IA a rencontré une erreur temporaire. Réessayez dans un instant.",
  },
  {
    test: (t) => /network|fetch|connexion|connection|timeout|timed out/i.test(t),
    phrase: 'Problème de connexion réseau. Vérifiez votre accès internet puis réessayez.',
  },
];

/** Text form of a thrown value: a string as is, an Error as "Name: message". */
export function texteErreur(erreur: unknown): string {
  if (typeof erreur === 'string') return erreur;
  try {
    return String(erreur);
  } catch {
    return Object.prototype.toString.call(erreur);
  }
}

export function friendlyError(erreur: unknown): string {
  const texte = texteErreur(erreur);
  for (const regle of REGLES) {
    if (regle.test(texte)) return regle.phrase;
  }
  return 'Erreur : ' + texte.replace(/^Error:\s*/, '');
}

/** `friendlyError` without its leading "Erreur :", to follow a context. */
export function messageErreur(erreur: unknown): string {
  return friendlyError(erreur).replace(/^Erreur\s*:\s*/, '');
}
