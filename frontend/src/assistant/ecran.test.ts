import { describe, expect, it } from 'vitest';
import { demandeFeuVert, reponsesRapidesVisibles } from './reponsesRapides';
import { refusPieceJointe } from '../ai/pieceJointe';

describe('quick replies', () => {
  it.each([
    ['Voulez-vous que je crée ce devis ?', true],
    ['Souhaitez vous que je l\'envoie ?', true],
    ['DOIS-JE enregistrer le paiement ?', true],
    ['Puis-je lancer la facture ?', true],
    ['Je procede à la création ?', true],
    ['Je crée le client Dupont ?', true],
    ['Je cree le client ?', true],
    ['Je créerai le client plus tard ?', false],
    ['Je lance la facturation ?', true],
    ['Je lancerai ?', false],
    ['Vous confirmez ?', true],
    ['Confirmez vous le montant ?', true],
    ['On y va ?', true],
    ['Est-ce que je garde ce taux ?', true],
    ['Voulez-vous que je crée ce devis.', false],
    ['Quel est le nom du client ?', false],
  ])('%s → %s', (texte, attendu) => {
    expect(demandeFeuVert(texte)).toBe(attendu);
  });

  it('only under a last assistant entry without tool calls, when nothing runs', () => {
    const question = { role: 'assistant' as const, content: 'Voulez-vous que je crée ce devis ?', ts: '10:00' };
    expect(reponsesRapidesVisibles([question], false)).toBe(true);
    expect(reponsesRapidesVisibles([question], true)).toBe(false);
    expect(reponsesRapidesVisibles([{ ...question, tool_calls: [{ id: 't', name: 'list_clients', input: {} }] }], false)).toBe(false);
    expect(reponsesRapidesVisibles([question, { role: 'user', content: 'x', ts: '10:01' }], false)).toBe(false);
  });
});

describe('attachment choice', () => {
  it.each([
    [{ type: 'application/pdf', size: 6_000_000 }, 'Fichier trop volumineux. Maximum 5 Mo.'],
    [{ type: 'application/pdf', size: 5_242_880 }, null],
    [{ type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', size: 10 }, 'Format non supporté. PDF / PNG / JPG / WebP / TXT / CSV / HTML uniquement.'],
    [{ type: 'text/csv', size: 10 }, null],
  ])('%j → %s', (fichier, attendu) => {
    expect(refusPieceJointe(fichier)).toBe(attendu);
  });
});

describe('chips and dictation errors', () => {
  it('names a call by its input keys, and a fetch_url call by its address', async () => {
    const { texteAppel } = await import('./AssistantScreen');
    expect(texteAppel({ id: 'a', name: 'create_quote', input: { client: 'A', subject: 'S', items: [] } })).toBe('create_quote(client, subject, items)');
    expect(texteAppel({ id: 'b', name: 'list_clients', input: {} })).toBe('list_clients(—)');
    expect(texteAppel({ id: 'c', name: 'fetch_url', input: { url: 'https://exemple.fr' } })).toBe('fetch_url(https://exemple.fr)');
  });

  it.each([
    ['not-allowed', "Micro refusé. Autorisez l'accès au microphone puis réessayez."],
    ['Enregistrement trop court — rien n\'a été capté.', "Enregistrement trop court — rien n'a été capté."],
    ['Crédits __NO_CREDITS__', "Vous n'avez plus de crédits IA. Ils sont rechargés à chaque renouvellement de votre abonnement."],
    ['bad-grammar', 'Erreur : bad-grammar'],
  ])('dictation error %s', async (message, attendu) => {
    const { texteErreurDictee } = await import('./AssistantScreen');
    expect(texteErreurDictee(message)).toBe(attendu);
  });
});
