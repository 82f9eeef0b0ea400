import { afterEach, describe, expect, it, vi } from 'vitest';
import { demarrerStores } from '../test/support';
import { dateLongue, messageEcranPlateforme, motifAnnuaire, sirenEntreprise } from './connexion';

afterEach(() => vi.unstubAllGlobals());

describe('screen texts', () => {
  it.each([
    ['Impossible de joindre la plateforme : dns', 'Impossible de joindre SUPER PDP. Vérifiez votre connexion internet, puis réessayez.'],
    ['Lecture du compte refusée (HTTP 401 Unauthorized).', "SUPER PDP a refusé l'autorisation. Votre connexion a probablement expiré ou été révoquée : déconnectez-vous puis reconnectez-vous."],
    ['HTTP 404', "SUPER PDP ne retrouve pas votre compte. Vérifiez que l'autorisation a bien été menée jusqu'au bout dans le navigateur."],
    ['Refus — trop (HTTP 429 Too Many Requests)', 'Trop de demandes envoyées à SUPER PDP en peu de temps. Patientez une minute, puis réessayez.'],
    ['Envoi refusé — SIREN inconnu (HTTP 400 Bad Request).', 'SUPER PDP a refusé : SIREN inconnu'],
    ['Error: La plateforme a répondu HTTP 503 — panne', "SUPER PDP rencontre une panne temporaire de son côté. Réessayez dans quelques minutes : rien n'est perdu, vos factures sont intactes."],
    ['Identifiant manquant 4011.', 'Identifiant manquant 4011.'],
  ])('%s', (entree, attendu) => expect(messageEcranPlateforme(entree)).toBe(attendu));

  it('directory reasons, SIREN of the company, long dates', () => {
    expect(motifAnnuaire('Refus {"detail": "Ligne d\\u00e9j\\u00e0 active ailleurs"}')).toBe('Ligne déjà active ailleurs');
    expect(motifAnnuaire(`Voir https://exemple.fr/x ${'a'.repeat(200)}`)).toBe(`${`Voir  ${'a'.repeat(200)}`.slice(0, 180)}…`);
    expect(motifAnnuaire('https://exemple.fr/seulement')).toBe('https://exemple.fr/seulement');
    expect(sirenEntreprise({ siren: '', siret: '732 829 320 00074' })).toBe('732829320');
    expect(sirenEntreprise({ siren: '', siret: '7328293200007' })).toBeNull();
    expect(dateLongue(new Date(2026, 8, 1))).toBe('1er septembre 2026');
  });
});

describe('connection results', () => {
  const PROFIL = { id: 'p-a', name: 'A', owner: 'A', initials: 'A', siren: '732829320' };
  async function demarrer() {
    const s = await demarrerStores({ 'calvorin.profiles': { current: 'p-a', all: [PROFIL, { ...PROFIL, id: 'p-b', name: 'B' }] } });
    const c = await import('./connexion');
    const { useProfilesStore } = await import('../core/profiles/useProfilesStore');
    const toasts = (await import('../core/notices/toast')).useToastStore;
    return { ...s, c, profils: useProfilesStore, messages: () => toasts.getState().items.map((t) => [t.tone, t.message]) };
  }

  it('a late authorisation lands on the profile it started for', async () => {
    const { c, pont, profils } = await demarrer();
    let fin!: (v: unknown) => void;
    pont.reponses.set('pa_oauth_connect', () => new Promise((r) => (fin = r)));
    pont.reponses.set('pa_status', () => ({ entries: [], can_receive: false, refresh_token: null }));
    const run = c.connecterPlateforme('p-a');
    await vi.waitFor(() => expect(fin).toBeTypeOf('function'));
    profils.getState().setCurrent('p-b');
    fin({ access_token: null, refresh_token: null, company: { name: 'Atelier A', directory_entries: ['0225:732829320'] } });
    await run;
    const [a, b] = profils.getState().all;
    expect(a).toMatchObject({ pdp_company_name: 'Atelier A', pdp_provider: 'superpdp', pdp_can_receive: false });
    expect(b.pdp_connected_at).toBeUndefined();
    expect(profils.getState().current.id).toBe('p-b');
    expect(pont.appels.find((x) => x.cmd === 'pa_status')!.args).toMatchObject({ profileId: 'p-a', refreshToken: null, clientSecret: null });
  });

  it('typed credentials: the company the check answers is shown and stored, its VAT regime read', async () => {
    const { c, pont, profils, messages } = await demarrer();
    pont.reponses.set('pa_test_connection', () => ({
      name: 'Atelier A',
      identifier: '732829320',
      directory_entries: ['0225:732829320'],
      raw: { name: 'Atelier A', vat_regime: 'reel_normal', has_vat_on_debits: true },
    }));
    pont.reponses.set('pa_status', () => ({ entries: [], can_receive: true, refresh_token: null }));
    await c.connecterManuellement('p-a', ' id-1 ', ' secret ');
    expect(profils.getState().all[0]).toMatchObject({
      pdp_company_name: 'Atelier A',
      pdp_directory_entries: ['0225:732829320'],
      pdp_client_id: 'id-1',
    });
    expect(messages()[0]).toEqual(['ok', 'Connecté — Atelier A.']);
    const { usePaVatRegimeStore } = await import('../domaine/plateforme/stores');
    expect(usePaVatRegimeStore.getState().parProfil['p-a']).toMatchObject({ regime: 'reel_normal', debits: true });
  });

  it.each([
    ['Autorisation refusée : access_denied', ['info', 'Connexion annulée. Vous pourrez la relancer quand vous voudrez.']],
    ["Réponse d'autorisation incohérente (state invalide) — connexion annulée par sécurité.", ['error', "Réponse d'autorisation incohérente (state invalide) — connexion annulée par sécurité."]],
  ])('a failed authorisation: %s', async (erreur, attendu) => {
    const { c, pont, messages, profils } = await demarrer();
    pont.reponses.set('pa_oauth_connect', () => {
      throw erreur;
    });
    await c.connecterPlateforme('p-a');
    expect(messages()).toEqual([attendu]);
    expect(profils.getState().current.pdp_connected_at).toBeUndefined();
  });

  it('cancelling asks the core; disconnection clears the profile only once the core removed its secrets', async () => {
    const { c, pont, profils } = await demarrer();
    pont.reponses.set('pa_oauth_cancel', () => null);
    await c.annulerConnexion();
    expect(pont.appels.some((a) => a.cmd === 'pa_oauth_cancel')).toBe(true);
    profils.getState().updateById('p-a', { pdp_connected_at: 'x', pdp_company_name: 'A' });
    pont.reponses.set('pa_disconnect', () => {
      throw 'disque plein';
    });
    expect(await c.deconnecterPlateforme('p-a')).toBe(false);
    expect(profils.getState().current.pdp_connected_at).toBe('x');
    pont.reponses.set('pa_disconnect', () => null);
    expect(await c.deconnecterPlateforme('p-a')).toBe(true);
    expect(profils.getState().current).not.toHaveProperty('pdp_company_name', 'A');
    expect(pont.appels.filter((a) => a.cmd === 'pa_disconnect').map((a) => a.args)).toEqual([{ profileId: 'p-a' }, { profileId: 'p-a' }]);
  });
});
