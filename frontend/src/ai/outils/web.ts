// The web page the model asks for: only an address of the http(s) schemes,
// without credentials, and with a query or fragment only when the user typed
// it (so the model cannot smuggle data out through the address).
import { fetchUrl } from '../../lib/api/commands';
import { json, toolError, type Entree } from './commun';
import { userUrls } from './etat';

export const LIMITE_TEXTE = 50_000;

export function checkToolUrl(url: unknown): { url: string } | { error: string } {
  const brut = typeof url === 'string' ? url.trim() : '';
  if (brut === '') return { error: 'URL manquante.' };
  let adresse: URL;
  try {
    adresse = new URL(brut);
  } catch {
    return { error: `Adresse invalide : « ${brut} ».` };
  }
  if (adresse.protocol !== 'http:' && adresse.protocol !== 'https:') {
    return { error: 'Seules les adresses http:// ou https:// sont autorisées.' };
  }
  if (adresse.username !== '' || adresse.password !== '') return { error: 'Adresse refusée (identifiants dans l\'URL).' };
  const normalisee = adresse.href;
  const avecDonnees = adresse.search !== '' || adresse.hash !== '' || /[?#]/.test(brut);
  if (avecDonnees && !userUrls.has(brut) && !userUrls.has(normalisee) && !ecriteParLUtilisateur(normalisee)) {
    return {
      error:
        "Adresse refusée : elle contient des paramètres et n'a pas été écrite par l'utilisateur. Ne consultez que les adresses données par l'utilisateur, sans y ajouter de données.",
    };
  }
  return { url: normalisee };
}

function ecriteParLUtilisateur(normalisee: string): boolean {
  for (const u of userUrls) {
    try {
      if (new URL(u.trim()).href === normalisee) return true;
    } catch {
      // not an address
    }
  }
  return false;
}

const ELEMENTS_RETIRES = /<(script|style|head)\b[^>]*>[\s\S]*?<\/\1\s*>/gi;

/** The readable text of a page: each character reference decoded once. */
export function htmlToText(html: unknown): string {
  const texte = (typeof html === 'string' ? html : html == null ? '' : String(html))
    .replace(ELEMENTS_RETIRES, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/&nbsp;/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ')
    .trim();
  return texte.slice(0, LIMITE_TEXTE);
}

export async function fetchUrlTool(e: Entree): Promise<string> {
  const verifiee = checkToolUrl(e.url);
  if ('error' in verifiee) return toolError(verifiee.error);
  let page: unknown;
  try {
    page = await fetchUrl(verifiee.url);
  } catch (err) {
    const texte = err instanceof Error ? err.message : String(err);
    return toolError("Impossible de récupérer l'URL : " + texte);
  }
  const texte = htmlToText(page);
  return json({ url: e.url, length: texte.length, text: texte });
}

