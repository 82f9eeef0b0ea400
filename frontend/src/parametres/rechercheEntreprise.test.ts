import { describe, expect, it, vi } from 'vitest';
import { ANNUAIRE_ENTREPRISES, lireReponseAnnuaire, messageEchecRecherche, rechercherEntreprise } from './rechercheEntreprise';

const SATURE = "L'annuaire des entreprises est momentanément saturé. Réessayez dans une minute, ou saisissez votre SIRET à la main.";
const INDISPONIBLE =
  "L'annuaire des entreprises est indisponible pour l'instant. Saisissez votre SIRET à la main — la recherche automatique refonctionnera plus tard.";
const INJOIGNABLE =
  "Impossible de joindre l'annuaire des entreprises. Vérifiez votre connexion internet ; vous pouvez aussi saisir votre SIRET à la main.";

const repondre = (status: number, corps: unknown) =>
  vi.fn(async () => new Response(typeof corps === 'string' ? corps : JSON.stringify(corps), { status })) as unknown as typeof fetch;

describe('company search', () => {
  it('asks the directory for the digits alone, first result only, as JSON without credentials', async () => {
    const obtenir = repondre(200, { results: [{ nom_raison_sociale: 'ACME', siren: '732829320', siege: { siret: '73282932000074' } }] });
    const r = await rechercherEntreprise(' 732 829 320 00074 ', ANNUAIRE_ENTREPRISES, obtenir);
    expect(r).toEqual({ entreprise: { siret: '73282932000074', siren: '732829320', ape: undefined, name: 'ACME', address: '' } });
    const [adresse, options] = (obtenir as unknown as ReturnType<typeof vi.fn>).mock.calls[0];
    expect(adresse).toBe('https://recherche-entreprises.api.gouv.fr/search?q=73282932000074&page=1&per_page=1');
    expect(options).toEqual({ headers: { Accept: 'application/json' }, credentials: 'omit' });
  });

  it.each(['5321098760004', '12345678', 'abc', '', '73282932000074 1'])('sends nothing for %j', async (valeur) => {
    const obtenir = repondre(200, {});
    expect(await rechercherEntreprise(valeur, ANNUAIRE_ENTREPRISES, obtenir)).toBeNull();
    expect(obtenir).not.toHaveBeenCalled();
  });

  it.each([
    [429, {}, SATURE],
    [503, {}, INDISPONIBLE],
    [500, {}, INDISPONIBLE],
    [404, {}, INJOIGNABLE],
    [200, 'pas du json', INJOIGNABLE],
    [200, { results: [] }, 'Aucune entreprise trouvée pour ce numéro.'],
    [200, {}, 'Aucune entreprise trouvée pour ce numéro.'],
  ])('status %i with %j', async (status, corps, texte) => {
    expect(await rechercherEntreprise('732829320', ANNUAIRE_ENTREPRISES, repondre(status, corps))).toEqual({ erreur: texte });
  });

  it('a network failure reads as unreachable', async () => {
    const obtenir = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    }) as unknown as typeof fetch;
    expect(await rechercherEntreprise('732829320', ANNUAIRE_ENTREPRISES, obtenir)).toEqual({ erreur: INJOIGNABLE });
  });

  it.each([
    ['HTTP 429', SATURE],
    ['HTTP 4290', INJOIGNABLE],
    ['HTTP 502', INDISPONIBLE],
    ['HTTP 5000', INJOIGNABLE],
    ['Load failed', INJOIGNABLE],
  ])('the failure %j', (echec, texte) => {
    expect(messageEchecRecherche(echec)).toBe(texte);
  });

  it.each([
    ['the registered name first, the full name as fallback',
      { nom_raison_sociale: '', nom_complet: 'Jean Dupont', activite_principale: '62.01Z', siren: '552100554', siege: { siret: '55210055400013' } }, '55210055400013',
      { name: 'Jean Dupont', ape: '62.01Z', siret: '55210055400013', siren: '552100554' }],
    ['no head-office SIRET: the typed 14 digits', { siren: '552100554', siege: {} }, '55210055400021', { siret: '55210055400021', name: '' }],
    ['no head-office SIRET for a SIREN: SIREN and 00000', { siren: '552100554' }, '552100554', { siret: '55210055400000' }],
    ['an address without postcode', { siege: { adresse: '3 PLACE X', code_postal: '', libelle_commune: 'LYON' } }, '552100554', { address: '3 PLACE X LYON' }],
  ])('%s', (_nom, premier, chiffres, attendu) => {
    expect(lireReponseAnnuaire({ results: [premier, { nom_complet: 'second' }] }, chiffres)).toMatchObject(attendu);
  });
});
