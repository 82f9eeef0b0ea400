import { afterEach, describe, expect, it, vi } from 'vitest';
import { attendreTour, installerPont, StockageFactice, type PontFactice } from '../test/support';
import { PROFIL_PAR_DEFAUT, type ProfileRecord } from '../core/profiles/profil';
import { apresBasculeSsl, apresPort, lirePort, smtpDuProfil, smtpPret, placeholderMotDePasse, type SmtpSettings } from './smtp';
import { adresseMailto, adresseWebmail, messageErreurEnvoi, messageInitial, nomPdf, sujetInitial } from './composer';

let stockage: StockageFactice;
let pont: PontFactice;

const SMTP: SmtpSettings = {
  host: 'smtp.exemple.fr', port: 587, user: 'moi@exemple.fr', pass: '', pass_set: true,
  from: 'moi@exemple.fr', from_name: 'Atelier Bois', secure: false,
};

const profil = (champs: Partial<ProfileRecord> = {}): ProfileRecord =>
  ({ ...PROFIL_PAR_DEFAUT, id: 'p-a', name: 'Atelier Bois', owner: 'Jeanne Martin', ...champs }) as ProfileRecord;

/** Fresh stores over a fake storage and core; `reponses` overrides the core's answers. */
async function demarrer(profils: ProfileRecord[], clients: unknown[] = [], reponses: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  vi.resetModules();
  stockage = new StockageFactice();
  stockage.donnees.set('calvorin.profiles', JSON.stringify({ current: profils[0].id, all: profils }));
  stockage.donnees.set('calvorin.local_clients', JSON.stringify(clients));
  vi.stubGlobal('localStorage', stockage);
  pont = installerPont();
  const defauts: Record<string, (a: Record<string, unknown>) => unknown> = {
    api_key_set: (a) => ({ provider: a.provider, hint: null, updated_at: '' }),
    default_download_dir: () => '/home/moi/Téléchargements',
    join_path: (a) => `${a.dir as string}/${a.filename as string}`,
    pdf_export_via_chromium: (a) => (a.input as { out_path: string }).out_path,
    send_email: () => null,
    open_path: () => null,
    'plugin:shell|open': () => null,
  };
  for (const [k, f] of Object.entries({ ...defauts, ...reponses })) pont.reponses.set(k, f);
  const smtp = await import('./smtp');
  const composer = await import('./composer');
  const { useProfilesStore } = await import('../core/profiles/useProfilesStore');
  const { useClientsStore } = await import('../domaine/ventes/stores');
  const { useToastStore } = await import('../core/notices/toast');
  await attendreTour();
  const notices = () => useToastStore.getState().items.map((n) => [n.tone, n.message]);
  return { ...smtp, ...composer, useProfilesStore, useClientsStore, notices };
}

const commandes = () => pont.appels.filter((a) => a.cmd !== 'journal_write').map((a) => a.cmd);
const argsDe = (cmd: string) => pont.appels.filter((a) => a.cmd === cmd).map((a) => a.args);

afterEach(() => vi.unstubAllGlobals());

describe('SMTP settings', () => {
  it('a profile without settings shows the defaults, its name as display name', () => {
    expect(smtpDuProfil(profil())).toEqual({
      host: '', port: 587, user: '', pass: '', from: '', from_name: 'Atelier Bois', secure: false, pass_set: false,
    });
    expect(smtpDuProfil(profil({ smtp: { host: 'h', port: 0, from_name: '' } }))).toMatchObject({ port: 587, from_name: '' });
  });

  it.each<[string, Partial<SmtpSettings> | undefined, boolean]>([
    ['complete, password stored', {}, true],
    ['an older clear password', { pass: 'mdp', pass_set: false }, true],
    ['no settings', undefined, false],
    ['no password', { pass_set: false }, false],
    ['no host', { host: '' }, false],
    ['no user', { user: '' }, false],
    ['no sender', { from: '' }, false],
    ['port 0', { port: 0 }, false],
  ])('ready: %s', (_cas, patch, pret) => {
    expect(smtpPret(profil({ smtp: patch === undefined ? undefined : { ...SMTP, ...patch } }))).toBe(pret);
  });

  it.each<[string, number, boolean, Partial<SmtpSettings>]>([
    ['465', 587, false, { port: 465, secure: true }],
    ['587', 465, true, { port: 587, secure: false }],
    ['2525', 465, true, { port: 2525 }],
    ['', 465, true, { port: 587, secure: false }],
    ['abc', 2525, true, { port: 587, secure: false }],
    ['0', 2525, false, { port: 587, secure: false }],
    ['70000', 2525, false, { port: 587, secure: false }],
    [' 465 ', 587, false, { port: 465, secure: true }],
  ])('typing port %j', (saisie, port, secure, attendu) => {
    expect(apresPort({ ...SMTP, port, secure }, saisie)).toEqual(attendu);
  });

  it.each<[number, boolean, Partial<SmtpSettings>]>([
    [587, false, { secure: true, port: 465 }],
    [465, true, { secure: false, port: 587 }],
    [0, false, { secure: true, port: 465 }],
    [2525, false, { secure: true }],
    [2525, true, { secure: false }],
  ])('SSL switch from port %i secure %s', (port, secure, attendu) => {
    expect(apresBasculeSsl({ ...SMTP, port, secure })).toEqual(attendu);
  });

  it('port reading and the password placeholder', () => {
    expect([lirePort('25'), lirePort('4.5'), lirePort('-1')]).toEqual([25, 587, 587]);
    expect(placeholderMotDePasse({ ...SMTP, pass_set: false })).toBe('••••••••');
    expect(placeholderMotDePasse(SMTP)).toBe('•••••••• (enregistré)');
    expect(placeholderMotDePasse({ ...SMTP, pass_set: false, pass: 'ancien' })).toBe('•••••••• (enregistré)');
  });

  it('each change writes the whole record, host, user and sender trimmed', async () => {
    const m = await demarrer([profil()]);
    m.modifierSmtp({ host: '  smtp.exemple.fr ' });
    m.modifierSmtp({ user: ' moi@exemple.fr', from_name: '  Jo  ' });
    const stocke = JSON.parse(stockage.donnees.get('calvorin.profiles')!).all[0].smtp;
    expect(stocke).toEqual({
      host: 'smtp.exemple.fr', port: 587, user: 'moi@exemple.fr', pass: '', from: '', from_name: '  Jo  ', secure: false, pass_set: false,
    });
  });
});

describe('SMTP password', () => {
  it('goes to the secret store trimmed, under the user name; the profile keeps only pass_set', async () => {
    const m = await demarrer([profil({ smtp: { ...SMTP, pass_set: false } })]);
    await expect(m.enregistrerMotDePasse('  mot de passe  ')).resolves.toBe(true);
    expect(argsDe('api_key_set')).toEqual([{ provider: 'smtp:moi@exemple.fr', value: 'mot de passe' }]);
    expect(m.useProfilesStore.getState().current.smtp).toMatchObject({ pass: '', pass_set: true });
    expect(stockage.donnees.get('calvorin.profiles')).not.toContain('mot de passe');
    expect(m.notices()).toEqual([['ok', 'Mot de passe SMTP enregistré (chiffré).']]);
  });

  it.each<[string, Partial<SmtpSettings>, string, [string, string][]]>([
    ['a blank field stores nothing', {}, '   ', []],
    ['no user yet', { user: '' }, 'mdp', [['error', "Renseignez d'abord l'utilisateur (login) SMTP."]]],
  ])('%s', async (_cas, patch, saisie, notices) => {
    const m = await demarrer([profil({ smtp: { ...SMTP, pass_set: false, ...patch } })]);
    await expect(m.enregistrerMotDePasse(saisie)).resolves.toBe(false);
    expect(argsDe('api_key_set')).toEqual([]);
    expect(m.notices()).toEqual(notices);
    expect(m.useProfilesStore.getState().current.smtp?.pass_set).toBe(false);
  });

  it('a refusal of the store is told and changes nothing', async () => {
    const m = await demarrer([profil({ smtp: { ...SMTP, pass_set: false } })], [], {
      api_key_set: () => {
        throw "Ce secret n'a pas pu être chiffré avec la clé de chiffrement de cet ordinateur (clé absente). Rien n'a été enregistré.";
      },
    });
    await expect(m.enregistrerMotDePasse('mdp')).resolves.toBe(false);
    expect(m.notices()).toEqual([
      ['error', "Impossible d'enregistrer le mot de passe : Ce secret n'a pas pu être chiffré avec la clé de chiffrement de cet ordinateur (clé absente). Rien n'a été enregistré."],
    ]);
    expect(m.useProfilesStore.getState().current.smtp?.pass_set).toBe(false);
  });

  it('an older clear password moves to the secret store at load and leaves the storage', async () => {
    const m = await demarrer([profil({ smtp: { ...SMTP, pass: 'ancien-mdp', pass_set: false } })]);
    await attendreTour();
    expect(argsDe('api_key_set')).toEqual([{ provider: 'smtp:moi@exemple.fr', value: 'ancien-mdp' }]);
    expect(stockage.donnees.get('calvorin.profiles')).not.toContain('ancien-mdp');
    expect(m.useProfilesStore.getState().current.smtp).toMatchObject({ pass: '', pass_set: true });
  });
});

describe('composer texts and addresses', () => {
  it('first subject and message', () => {
    expect(sujetInitial('Devis', 'DEV-2026-0001', profil())).toBe('Devis DEV-2026-0001 — Atelier Bois');
    expect(messageInitial('Facture', 'F-2026-0003', 'SARL Dupont', profil())).toBe(
      'Bonjour SARL Dupont,\n\nVeuillez trouver ci-joint facture F-2026-0003.\n\n' +
        'Je reste à votre disposition pour toute question.\n\nCordialement,\nJeanne Martin',
    );
    expect(messageInitial('Avoir', 'AV-2026-0001', undefined, profil({ owner: '' }))).toMatch(
      /^Bonjour,\n\nVeuillez trouver ci-joint avoir AV-2026-0001\.\n[^]*Cordialement,\nAtelier Bois$/,
    );
  });

  it.each([
    ['Devis DEV-2026-0001', 'Devis DEV-2026-0001.pdf'],
    ['Devis DEV-2026-0001.pdf', 'Devis DEV-2026-0001.pdf'],
    ['FACTURE.PDF', 'FACTURE.PDF'],
    ['facture.pdf.html', 'facture.pdf.html.pdf'],
  ])('file name of %j', (base, nom) => {
    expect(nomPdf(base)).toBe(nom);
  });

  it('webmail and mailto addresses carry each value percent-encoded', () => {
    const message = 'Bonjour,\n\nCi-joint & merci ?';
    expect(adresseWebmail('a+b@exemple.fr', 'Devis n°1 — X', message, 'Devis 1.pdf')).toBe(
      'https://mail.google.com/mail/?view=cm&fs=1&to=a%2Bb%40exemple.fr&su=Devis%20n%C2%B01%20%E2%80%94%20X&body=' +
        encodeURIComponent(message + '\n\n(Pièce jointe à glisser depuis vos Téléchargements : Devis 1.pdf)'),
    );
    expect(adresseMailto('a+b@exemple.fr', 'Devis n°1 — X', message, 'Devis 1.pdf')).toBe(
      'mailto:a%2Bb%40exemple.fr?subject=Devis%20n%C2%B01%20%E2%80%94%20X&body=' +
        encodeURIComponent(message + '\n\n(Pièce jointe à attacher manuellement : Devis 1.pdf)'),
    );
  });

  it.each<[string, string]>([
    ['Login denied', "Le serveur SMTP a refusé l'identifiant ou le mot de passe. Vérifiez-les dans Paramètres → Email."],
    ['STARTTLS not supported.', 'Ce serveur SMTP ne propose pas de chiffrement STARTTLS sur ce port. Activez « Connexion SSL (port 465) » ou vérifiez le port.'],
    ['SSL certificate problem: unable to get local issuer certificate', "Le certificat du serveur SMTP n'a pas pu être vérifié (SSL certificate problem: unable to get local issuer certificate)."],
    ['RCPT failed: 550', 'Le serveur SMTP a refusé le message (RCPT failed: 550).'],
    ['Mot de passe SMTP introuvable — ressaisissez-le dans Paramètres → E-mail.', 'Mot de passe SMTP introuvable — ressaisissez-le dans Paramètres → E-mail.'],
    ['Failed to connect to smtp.exemple.fr port 587 after 3 ms: Connection refused', "Impossible de joindre le serveur SMTP (Failed to connect to smtp.exemple.fr port 587 after 3 ms: Connection refused). Vérifiez l'hôte, le port et votre connexion internet."],
    ['Could not resolve host: smtp.exemple.fr', "Impossible de joindre le serveur SMTP (Could not resolve host: smtp.exemple.fr). Vérifiez l'hôte, le port et votre connexion internet."],
  ])('send failure %j', (erreur, phrase) => {
    expect(messageErreurEnvoi(erreur)).toBe(phrase);
  });
});

describe('composer actions', () => {
  const composition = { html: '<title>Devis</title>', filename: 'Devis DEV-2026-0001', clientName: 'SARL Dupont', to: ' client@exemple.fr ', subject: 'Objet', message: 'Bonjour' };
  const client = (champs: Record<string, unknown>) => ({ id: 'c-1', profile_id: 'p-a', code: 'CL0001', name: 'SARL Dupont', tag: '', created_at: '', ...champs });

  it.each(['', '   ', 'client.exemple.fr'])('recipient %j is refused before any PDF', async (to) => {
    const m = await demarrer([profil({ smtp: SMTP })]);
    const debut = vi.fn();
    await expect(m.executerVoie('auto', { ...composition, to }, debut)).resolves.toBe(false);
    expect(debut).not.toHaveBeenCalled();
    expect(commandes()).toEqual([]);
    expect(m.notices()).toEqual([['error', 'Adresse destinataire invalide.']]);
  });

  it('automatic send: PDF in Downloads, then the message with it attached and the stored password', async () => {
    const m = await demarrer([profil({ smtp: { ...SMTP, from_name: '' } })], [client({ email: '' })]);
    await expect(m.executerVoie('auto', composition)).resolves.toBe(true);
    expect(commandes()).toEqual(['default_download_dir', 'join_path', 'pdf_export_via_chromium', 'send_email']);
    expect(argsDe('join_path')).toEqual([{ dir: '/home/moi/Téléchargements', filename: 'Devis DEV-2026-0001.pdf' }]);
    expect(argsDe('send_email')).toEqual([{
      input: {
        host: 'smtp.exemple.fr', port: 587, user: 'moi@exemple.fr', pass: '', from: 'moi@exemple.fr', from_name: 'Atelier Bois',
        secure: false, to: 'client@exemple.fr', subject: 'Objet', body_text: 'Bonjour', body_html: null,
        attachment_path: '/home/moi/Téléchargements/Devis DEV-2026-0001.pdf', attachment_name: 'Devis DEV-2026-0001.pdf',
      },
    }]);
    expect(m.notices()).toEqual([['ok', 'Email envoyé à client@exemple.fr.']]);
    expect(m.useClientsStore.getState().items[0].email).toBe('client@exemple.fr');
  });

  it('a failed send is told and the card is left as it was', async () => {
    const m = await demarrer([profil({ smtp: SMTP })], [client({})], { send_email: () => { throw 'Login denied'; } });
    await expect(m.executerVoie('auto', composition)).resolves.toBe(false);
    expect(m.notices()).toEqual([['error', "Échec de l'envoi : Le serveur SMTP a refusé l'identifiant ou le mot de passe. Vérifiez-les dans Paramètres → Email."]]);
    expect(m.useClientsStore.getState().items[0].email).toBeUndefined();
  });

  it('a failed PDF stops every way before anything opens', async () => {
    const m = await demarrer([profil()], [], { pdf_export_via_chromium: () => { throw 'Le PDF n\'a pas pu être produit.'; } });
    await expect(m.executerVoie('webmail', composition)).resolves.toBe(false);
    expect(commandes()).not.toContain('plugin:shell|open');
    expect(m.notices()).toEqual([['error', "Échec : Le PDF n'a pas pu être produit."]]);
  });

  it('webmail: the compose page in the browser, then the Downloads folder', async () => {
    const m = await demarrer([profil()], [client({ email: 'ancienne@exemple.fr' })], { open_path: () => { throw 'pas de gestionnaire'; } });
    await expect(m.executerVoie('webmail', composition)).resolves.toBe(true);
    expect(argsDe('plugin:shell|open')).toEqual([{ path: m.adresseWebmail('client@exemple.fr', 'Objet', 'Bonjour', 'Devis DEV-2026-0001.pdf') }]);
    expect(argsDe('open_path')).toEqual([{ path: '/home/moi/Téléchargements' }]);
    expect(m.notices()).toEqual([['ok', 'Gmail ouvert. Glissez le PDF (dans Téléchargements) dans le brouillon.']]);
    expect(m.useClientsStore.getState().items[0].email).toBe('ancienne@exemple.fr');
  });

  it('mail program: the mailto address, a page link when the system refuses it', async () => {
    const cliques: string[] = [];
    vi.stubGlobal('document', {
      createElement: () => ({ href: '', rel: '', click() { cliques.push(this.href); }, remove() {} }),
      body: { appendChild: () => {} },
    });
    const m = await demarrer([profil()], [client({}), client({ id: 'c-2', profile_id: 'p-b' })], {
      open_path: (a) => { if (String(a.path).startsWith('mailto:')) throw 'refusé'; return null; },
    });
    await expect(m.executerVoie('logiciel', composition)).resolves.toBe(true);
    const mailto = m.adresseMailto('client@exemple.fr', 'Objet', 'Bonjour', 'Devis DEV-2026-0001.pdf');
    expect(argsDe('open_path')).toEqual([{ path: mailto }, { path: '/home/moi/Téléchargements' }]);
    expect(cliques).toEqual([mailto]);
    expect(m.notices()).toEqual([['ok', 'PDF prêt dans Téléchargements. Glissez-le dans votre brouillon email.']]);
    // Only the card of the current profile is filled.
    expect(m.useClientsStore.getState().items.map((c) => c.email)).toEqual(['client@exemple.fr', undefined]);
  });
});
