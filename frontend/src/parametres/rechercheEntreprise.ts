// Lookup of a company in the State's public company directory, straight from
// the web view (the security policy allows its host).

export const ANNUAIRE_ENTREPRISES = 'https://recherche-entreprises.api.gouv.fr';

export interface EntrepriseTrouvee {
  siret?: string;
  siren?: string;
  ape?: string;
  name?: string;
  address?: string;
}

export type IssueRecherche = { entreprise: EntrepriseTrouvee } | { erreur: string } | null;

const texte = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const estObjet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The French sentence for a failed lookup, from the failure's text. */
export function messageEchecRecherche(echec: string): string {
  if (/(^|\D)429(\D|$)/.test(echec)) {
    return "L'annuaire des entreprises est momentanément saturé. Réessayez dans une minute, ou saisissez votre SIRET à la main.";
  }
  if (/(^|\D)5\d\d(\D|$)/.test(echec)) {
    return "L'annuaire des entreprises est indisponible pour l'instant. Saisissez votre SIRET à la main — la recherche automatique refonctionnera plus tard.";
  }
  return "Impossible de joindre l'annuaire des entreprises. Vérifiez votre connexion internet ; vous pouvez aussi saisir votre SIRET à la main.";
}

/** The company a directory reply describes, or undefined when it names none. */
export function lireReponseAnnuaire(reponse: unknown, chiffres: string): EntrepriseTrouvee | undefined {
  const resultats = estObjet(reponse) && Array.isArray(reponse.results) ? reponse.results : [];
  const premier: unknown = resultats[0];
  if (!estObjet(premier)) return undefined;
  const siege = estObjet(premier.siege) ? premier.siege : {};
  const siren = texte(premier.siren);
  const raison = texte(premier.nom_raison_sociale);
  const name = raison !== undefined && raison !== '' ? raison : texte(premier.nom_complet) ?? '';
  const siret = texte(siege.siret) ?? (chiffres.length === 14 ? chiffres : siren !== undefined ? siren + '00000' : undefined);
  const address = [siege.adresse, siege.code_postal, siege.libelle_commune]
    .filter((x): x is string => typeof x === 'string' && x !== '')
    .join(' ');
  return { siret, siren, ape: texte(premier.activite_principale), name, address };
}

/**
 * One lookup: null when the typed value is neither a SIREN nor a SIRET (no
 * request), else the company or the sentence to show.
 */
export async function rechercherEntreprise(
  valeur: string,
  base: string = ANNUAIRE_ENTREPRISES,
  obtenir: typeof fetch = fetch,
): Promise<IssueRecherche> {
  const chiffres = valeur.replace(/\s+/g, '');
  if (!/^(\d{9}|\d{14})$/.test(chiffres)) return null;
  try {
    const adresse = base.replace(/\/+$/, '') + '/search?' + new URLSearchParams({ q: chiffres, page: '1', per_page: '1' }).toString();
    const r = await obtenir(adresse, { headers: { Accept: 'application/json' }, credentials: 'omit' });
    if (!r.ok) throw new Error('HTTP ' + r.status);
    const entreprise = lireReponseAnnuaire(await r.json(), chiffres);
    if (!entreprise) return { erreur: 'Aucune entreprise trouvée pour ce numéro.' };
    return { entreprise };
  } catch (echec) {
    return { erreur: messageEchecRecherche(String((echec as Error)?.message ?? echec)) };
  }
}
