// Store lists are replaced on every change, never changed in place: what a
// screen derives from them holds while its arguments are the same, so a later
// visit finds its figures without walking years of records again.

/** `calcul` whose last result comes back while every argument is the same (Object.is). */
export function memoDernier<A extends readonly unknown[], R>(calcul: (...args: A) => R): (...args: A) => R {
  let derniers: A | null = null;
  let resultat: R;
  return (...args: A) => {
    if (derniers && derniers.length === args.length && derniers.every((x, i) => Object.is(x, args[i]))) return resultat;
    resultat = calcul(...args);
    derniers = args;
    return resultat;
  };
}
