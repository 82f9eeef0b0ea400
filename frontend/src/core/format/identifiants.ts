// Checks of the French business identifiers as they are typed. An empty field
// is valid: these identifiers are optional wherever they are asked.

export interface ResultatIdentifiant {
  ok: boolean;
  reason?: string;
}

const VALIDE: ResultatIdentifiant = Object.freeze({ ok: true }) as ResultatIdentifiant;
const refus = (reason: string): ResultatIdentifiant => ({ ok: false, reason });
const sansBlancs = (texte: unknown): string => (texte == null ? '' : String(texte)).replace(/\s+/g, '');

export function luhnValide(chiffres: string): boolean {
  if (!/^\d+$/.test(chiffres)) return false;
  let somme = 0;
  for (let i = 0; i < chiffres.length; i++) {
    let c = chiffres.charCodeAt(chiffres.length - 1 - i) - 48;
    if (i % 2 === 1) {
      c *= 2;
      if (c > 9) c -= 9;
    }
    somme += c;
  }
  return somme % 10 === 0;
}

function validerNumero(texte: unknown, nom: string, longueur: number, sansCle?: (n: string) => boolean): ResultatIdentifiant {
  const n = sansBlancs(texte);
  if (n === '') return VALIDE;
  if (!/^\d+$/.test(n)) return refus(`Le ${nom} ne doit contenir que des chiffres.`);
  if (n.length !== longueur) return refus(`Le ${nom} doit faire ${longueur} chiffres (vous en avez ${n.length}).`);
  if (sansCle?.(n)) return VALIDE;
  if (!luhnValide(n)) return refus(`Le ${nom} ne passe pas la vérification Luhn.`);
  return VALIDE;
}

export function validerSiren(texte: unknown): ResultatIdentifiant {
  return validerNumero(texte, 'SIREN', 9);
}

// The establishments of La Poste share one SIREN and carry no Luhn key.
const SIREN_LA_POSTE = '356000000';

export function validerSiret(texte: unknown): ResultatIdentifiant {
  return validerNumero(texte, 'SIRET', 14, (n) => n.startsWith(SIREN_LA_POSTE));
}

/** Remainder modulo 97 of the ISO 13616 digit string, read digit by digit. */
function resteIban(iban: string): number {
  const deplace = iban.slice(4) + iban.slice(0, 4);
  let reste = 0;
  for (const car of deplace) {
    const code = car.charCodeAt(0);
    const valeur = code >= 65 ? String(code - 55) : car;
    for (const chiffre of valeur) reste = (reste * 10 + (chiffre.charCodeAt(0) - 48)) % 97;
  }
  return reste;
}

export function validerIban(texte: unknown): ResultatIdentifiant {
  const iban = sansBlancs(texte).toUpperCase();
  if (iban === '') return VALIDE;
  if (!/^[A-Z]{2}\d{2}[A-Z0-9]{10,30}$/.test(iban)) {
    return refus("L'IBAN n'est pas au bon format (ex. FR76 3000 6000 0112 3456 7890 189).");
  }
  if (iban.startsWith('FR') && iban.length !== 27) {
    return refus(`Un IBAN français compte 27 caractères (vous en avez ${iban.length}).`);
  }
  if (resteIban(iban) !== 1) {
    return refus("L'IBAN ne passe pas la vérification de sa clé : un chiffre est probablement mal recopié.");
  }
  return VALIDE;
}

export function validerTvaIntracom(texte: unknown, siren?: unknown): ResultatIdentifiant {
  const numero = sansBlancs(texte).toUpperCase();
  if (numero === '') return VALIDE;
  if (!numero.startsWith('FR')) {
    return /^[A-Z]{2}[A-Z0-9]{2,13}$/.test(numero) ? VALIDE : refus('Format attendu : code pays + numéro (ex. FR32123456789).');
  }
  if (!/^FR[A-Z0-9]{2}\d{9}$/.test(numero)) {
    return refus('Un n° de TVA français compte « FR » + 2 caractères + les 9 chiffres du SIREN.');
  }
  const sirenDuNumero = numero.slice(4);
  const sirenDonne = sansBlancs(siren);
  if (sirenDonne.length === 9 && sirenDonne !== sirenDuNumero) {
    return refus(`Les 9 derniers chiffres doivent être votre SIREN (${sirenDonne}).`);
  }
  const cle = numero.slice(2, 4);
  if (/^\d\d$/.test(cle)) {
    const attendue = (12 + 3 * (Number(sirenDuNumero) % 97)) % 97;
    if (Number(cle) !== attendue) {
      return refus(`La clé ne correspond pas au SIREN (clé attendue : ${String(attendue).padStart(2, '0')}).`);
    }
  }
  return VALIDE;
}

export function validerApe(texte: unknown): ResultatIdentifiant {
  const code = sansBlancs(texte).toUpperCase();
  if (code === '' || /^\d{2}\.?\d{2}[A-Z]$/.test(code)) return VALIDE;
  return refus('Format attendu : 4 chiffres et une lettre (ex. 6201Z).');
}

export function coherenceSirenSiret(siren: unknown, siret: unknown): string | undefined {
  const a = sansBlancs(siren);
  const b = sansBlancs(siret);
  if (a.length === 9 && b.length === 14 && !b.startsWith(a)) {
    return "Le SIRET doit commencer par les 9 chiffres du SIREN : l'un des deux est mal recopié.";
  }
  return undefined;
}

export function dateIsoVersFr(date: string): string {
  return String(date ?? '').split('-').reverse().join('/');
}
