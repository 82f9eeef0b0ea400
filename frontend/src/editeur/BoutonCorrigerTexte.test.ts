import { afterEach, describe, expect, it, vi } from 'vitest';

const aiFixSpelling = vi.fn();
vi.mock('../lib/api/commands', async (orig) => ({ ...(await orig<typeof import('../lib/api/commands')>()), aiFixSpelling: (...a: unknown[]) => aiFixSpelling(...a) }));

const { corrigerAvecIa } = await import('./BoutonCorrigerTexte');

afterEach(() => aiFixSpelling.mockReset());

describe('corrigerAvecIa', () => {
  it.each<[string, () => Promise<unknown>, unknown]>([
    ['a correction replaces the text', () => Promise.resolve('Texte juste.'), { ok: true, texte: 'Texte juste.' }],
    ['an empty correction keeps the text and says so', () => Promise.resolve(''), { ok: false, message: 'Erreur : Le service IA a renvoyé une réponse vide. Réessayez.' }],
    ['a blank correction too', () => Promise.resolve('  \n'), { ok: false, message: 'Erreur : Le service IA a renvoyé une réponse vide. Réessayez.' }],
    ['no credits', () => Promise.reject('Solde épuisé __NO_CREDITS__'), { ok: false, message: "Vous n'avez plus de crédits IA. Ils sont rechargés à chaque renouvellement de votre abonnement." }],
  ])('%s', async (_nom, reponse, attendu) => {
    aiFixSpelling.mockImplementation(reponse);
    expect(await corrigerAvecIa('texte fautif')).toEqual(attendu);
  });
});
