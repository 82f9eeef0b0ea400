// Turns any failure into the sentence shown to the user. The wording is the
// one the assistant screen relies on.

const PLUS_DE_CREDITS =
  "Vous n'avez plus de crédits IA. Ils sont rechargés à chaque renouvellement de votre abonnement.";

// A number standing alone: no letter or digit of any script right before or
// after it (JavaScript's \b takes "é" for a non-letter).
const seul = (nombre: string) => `(?<![\\p{L}\\p{N}_])(?:${nombre})(?![\\p{L}\\p{N}_])`;
const motif = (nombre: string, reste: string) => {
  const re = new RegExp(seul(nombre) + '|' + reste, 'iu');
  return (t: string) => re.test(t);
};

const REGLES: ReadonlyArray<{ test: (t: string) => boolean; phrase: string }> = [
  { test: (t) => t.includes('__NO_CREDITS__'), phrase: PLUS_DE_CREDITS },
  {
    test: motif('40[13]', 'unauthorized|forbidden|authentication'),
    phrase:
      "Cet appareil n'est plus reconnu par le service IA. Reconnectez votre compte dans Paramètres → Abonnement.",
  },
  {
    test: motif('429', 'rate.?limit|too many requests'),
    phrase:
      "Trop de requêtes envoyées à l'IA (limite atteinte). Patientez quelques secondes puis réessayez.",
  },
  {
    test: motif('413', 'trop volumineuse'),
    phrase: 'La pièce jointe est trop lourde (5 Mo maximum).',
  },
  {
    test: motif('400', 'context.*length|maximum.*tokens|too.*long|context_length_exceeded'),
    phrase:
      "La demande est trop volumineuse pour l'IA en une fois (ex. trop de clients à créer d'un coup). Découpez en plusieurs lots plus petits (10-15 éléments).",
  },
  { test: motif('402', 'quota|insufficient|credit'), phrase: PLUS_DE_CREDITS },
  {
    test: motif('5\\d\\d', 'server error|internal server'),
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
