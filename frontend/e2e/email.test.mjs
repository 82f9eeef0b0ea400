// The e-mail dialog (test page over a fake core) and the SMTP settings
// section of the built interface (over a fake core injected at start).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { lancerNavigateur } from './chromium.mjs';
import { servir } from './serveur.mjs';

const ICI = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(ICI, '..', 'dist');

let sortie;
let essai;
let appli;
let navigateur;

before(async () => {
  assert.ok(existsSync(join(DIST, 'index.html')), 'dist/index.html manquant : lancez « npm run build »');
  sortie = await mkdtemp(join(tmpdir(), 'calvorin-email-'));
  await build({
    configFile: resolve(ICI, '..', 'vite.config.ts'),
    root: resolve(ICI, '..'),
    logLevel: 'warn',
    build: { outDir: sortie, emptyOutDir: true, rollupOptions: { input: resolve(ICI, 'pages', 'email.html') } },
  });
  essai = await servir(sortie);
  appli = await servir(DIST);
  navigateur = await lancerNavigateur();
});

after(async () => {
  await navigateur?.close();
  await essai?.fermer();
  await appli?.fermer();
  if (sortie) await rm(sortie, { recursive: true, force: true });
});

const PROFIL = {
  id: 'p-e2e', initials: 'AB', owner: 'Jeanne Martin', name: 'Atelier Bois', sub: '', regime: 'auto-entrepreneur',
  ir_release: false, cadence: 'quarterly', client_prefix: 'CL', quote_prefix: 'DEV-', invoice_prefix: 'F-',
};
const SMTP = {
  host: 'smtp.exemple.fr', port: 465, user: 'moi@exemple.fr', pass: '', pass_set: true, from: 'moi@exemple.fr',
  from_name: '', secure: true,
};
const MESSAGE =
  'Bonjour SARL Dupont,\n\nVeuillez trouver ci-joint devis DEV-2026-0007.\n\nJe reste à votre disposition pour toute question.\n\nCordialement,\nJeanne Martin';
const CLIENT = { id: 'c-1', profile_id: 'p-e2e', code: 'CL0001', name: 'SARL Dupont', tag: '', created_at: '2026-01-01' };

function cles(profil, clients = [CLIENT]) {
  return {
    'calvorin.onboarded': '1',
    'calvorin.profiles': JSON.stringify({ current: profil.id, all: [profil] }),
    'calvorin.local_clients': JSON.stringify(clients),
  };
}

async function nouvellePage(base, valeurs, adresse, avantChargement) {
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 900 }, locale: 'fr-FR' });
  if (avantChargement) await contexte.addInitScript(avantChargement);
  const page = await contexte.newPage();
  await page.goto(base + (adresse.startsWith('#') ? 'index.html' : adresse.split('?')[0]));
  await page.evaluate((v) => {
    localStorage.clear();
    for (const [k, x] of Object.entries(v)) localStorage.setItem(k, x);
  }, valeurs);
  await page.goto(base + (adresse.startsWith('#') ? 'index.html' + adresse : adresse));
  await page.reload();
  page.fermerTout = () => contexte.close();
  return page;
}

const appels = (page, cmd) => page.evaluate((c) => window.__appels.filter((a) => a.cmd === c).map((a) => a.args), cmd);
const stocke = (page, cle) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), cle);
const notice = (page, texte) => page.getByRole('status').or(page.getByRole('alert')).filter({ hasText: texte }).first().waitFor();

function composer(profil, adresse = 'e2e/pages/email.html', clients) {
  return nouvellePage(essai.base, cles(profil, clients), adresse);
}

describe('fenêtre « Envoyer par email »', () => {
  it('en mode simple : avis, pas d’envoi auto, adresse vérifiée avant le PDF, puis Gmail pré-rempli', async () => {
    const page = await composer(PROFIL);
    const dialogue = page.getByRole('dialog', { name: 'Envoyer par email' });
    await dialogue.waitFor();
    await dialogue.getByText('Devis DEV-2026-0007 · PDF en pièce jointe').waitFor();
    await dialogue.getByText('Mode simple actif.').waitFor();
    await dialogue.getByText('Pour un envoi automatique en 1 clic, configurez SMTP dans Paramètres → Email.').waitFor();
    assert.equal(await dialogue.getByRole('button', { name: 'Envoyer auto' }).count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'email');
    assert.equal(await dialogue.getByLabel('Objet', { exact: true }).inputValue(), 'Devis DEV-2026-0007 — Atelier Bois');
    assert.equal(await dialogue.getByLabel('Message', { exact: true }).inputValue(), MESSAGE);
    assert.equal(await dialogue.getByRole('button', { name: 'Gmail' }).getAttribute('title'), 'Génère le PDF + ouvre la composition Gmail (web) pré-remplie');

    await dialogue.getByRole('button', { name: 'Gmail' }).click();
    await notice(page, 'Adresse destinataire invalide.');
    assert.deepEqual(await appels(page, 'pdf_export_via_chromium'), []);

    await dialogue.getByLabel('À', { exact: true }).fill(' client@exemple.fr ');
    await dialogue.getByLabel('Message', { exact: true }).fill('Bonjour,\nLigne 2');
    await dialogue.getByRole('button', { name: 'Gmail' }).click();
    await page.locator('[data-ferme]').waitFor();
    assert.deepEqual(await appels(page, 'pdf_export_via_chromium'), [
      { input: { html: '<!doctype html><title>Devis DEV-2026-0007</title><p>Devis</p>', out_path: '/home/essai/Téléchargements/Devis DEV-2026-0007 - Dupont.pdf' } },
    ]);
    const corps = 'Bonjour,\nLigne 2\n\n(Pièce jointe à glisser depuis vos Téléchargements : Devis DEV-2026-0007 - Dupont.pdf)';
    assert.deepEqual(await appels(page, 'plugin:shell|open'), [{
      path: 'https://mail.google.com/mail/?view=cm&fs=1&to=client%40exemple.fr&su=' + encodeURIComponent('Devis DEV-2026-0007 — Atelier Bois') + '&body=' + encodeURIComponent(corps),
    }]);
    assert.deepEqual(await appels(page, 'open_path'), [{ path: '/home/essai/Téléchargements' }]);
    await notice(page, 'Gmail ouvert. Glissez le PDF (dans Téléchargements) dans le brouillon.');
    assert.equal((await stocke(page, 'calvorin.local_clients'))[0].email, 'client@exemple.fr');
    await page.fermerTout();
  });

  it('prêt pour SMTP : expéditeur affiché, tout inerte pendant l’envoi, puis fermé', async () => {
    const page = await composer({ ...PROFIL, smtp: SMTP }, 'e2e/pages/email.html?a=client@exemple.fr&fichier=Devis.pdf');
    const dialogue = page.getByRole('dialog', { name: 'Envoyer par email' });
    await dialogue.waitFor();
    assert.equal(await dialogue.getByText('Mode simple actif.').count(), 0);
    assert.match(await dialogue.locator('[data-expediteur]').textContent(), /^Expédié depuis moi@exemple\.fr via smtp\.exemple\.fr:465$/);
    assert.equal(await dialogue.getByLabel('À', { exact: true }).inputValue(), 'client@exemple.fr');

    await page.evaluate(() => { window.__retenir = true; });
    await dialogue.getByRole('button', { name: 'Envoyer auto' }).click();
    await dialogue.getByRole('button', { name: 'Envoi…' }).waitFor();
    for (const nom of ['Annuler', 'Gmail', 'Outlook / Mail', 'Envoi…', 'Fermer']) {
      assert.equal(await dialogue.getByRole('button', { name: nom }).isDisabled(), true, nom);
    }
    await page.keyboard.press('Escape');
    await page.mouse.click(10, 10);
    assert.equal(await dialogue.isVisible(), true);

    await page.evaluate(() => window.__liberer());
    await page.locator('[data-ferme]').waitFor();
    assert.deepEqual(await appels(page, 'send_email'), [{
      input: {
        host: 'smtp.exemple.fr', port: 465, user: 'moi@exemple.fr', pass: '', from: 'moi@exemple.fr', from_name: 'Atelier Bois',
        secure: true, to: 'client@exemple.fr', subject: 'Devis DEV-2026-0007 — Atelier Bois',
        body_text: MESSAGE,
        body_html: null, attachment_path: '/home/essai/Téléchargements/Devis.pdf', attachment_name: 'Devis.pdf',
      },
    }]);
    await notice(page, 'Email envoyé à client@exemple.fr.');
    await page.fermerTout();
  });

  it('un envoi refusé laisse la fenêtre ouverte ; Outlook / Mail passe par mailto ; Échap et un clic dehors ferment', async () => {
    const page = await composer({ ...PROFIL, smtp: SMTP }, 'e2e/pages/email.html?a=client@exemple.fr');
    const dialogue = page.getByRole('dialog', { name: 'Envoyer par email' });
    await dialogue.waitFor();
    await page.evaluate(() => { window.__refus = { send_email: 'Login denied' }; });
    await dialogue.getByRole('button', { name: 'Envoyer auto' }).click();
    await notice(page, "Échec de l'envoi : Le serveur SMTP a refusé l'identifiant ou le mot de passe. Vérifiez-les dans Paramètres → Email.");
    await dialogue.getByRole('button', { name: 'Envoyer auto' }).waitFor();
    assert.equal(await dialogue.getByRole('button', { name: 'Gmail' }).isEnabled(), true);

    await dialogue.getByRole('button', { name: 'Outlook / Mail' }).click();
    await page.locator('[data-ferme]').waitFor();
    const ouverts = (await appels(page, 'open_path')).map((a) => a.path);
    assert.equal(ouverts.length, 2);
    assert.match(ouverts[0], /^mailto:client%40exemple\.fr\?subject=Devis%20DEV-2026-0007%20%E2%80%94%20Atelier%20Bois&body=Bonjour%20SARL%20Dupont%2C/);
    assert.ok(decodeURIComponent(ouverts[0]).endsWith('(Pièce jointe à attacher manuellement : Devis DEV-2026-0007 - Dupont.pdf)'));
    assert.equal(ouverts[1], '/home/essai/Téléchargements');
    await notice(page, 'PDF prêt dans Téléchargements. Glissez-le dans votre brouillon email.');
    await page.fermerTout();

    for (const fermer of [(p) => p.keyboard.press('Escape'), (p) => p.mouse.click(10, 10)]) {
      const autre = await composer(PROFIL);
      await autre.getByRole('dialog', { name: 'Envoyer par email' }).waitFor();
      await fermer(autre);
      await autre.locator('[data-ferme]').waitFor();
      await autre.fermerTout();
    }
  });
});

// A fake core for the built interface: every call recorded, the secret store accepting.
function coeurFactice() {
  window.__appels = [];
  window.__CALVORIN__ = {
    invoke: async (cmd, args = {}) => {
      window.__appels.push({ cmd, args });
      if (cmd === 'api_key_set') return { provider: args.provider, hint: null, updated_at: '2026-12-16T10:00:00+01:00' };
      if (cmd === 'default_download_dir') return '/home/essai/Téléchargements';
      if (cmd === 'join_path') return `${args.dir}/${args.filename}`;
      if (cmd === 'pdf_export_via_chromium') return args.input.out_path;
      return null;
    },
    listen: () => () => {},
  };
}

describe('liste des devis', () => {
  it('« Envoyer par email » ouvre la fenêtre avec le document, la fiche du client et son nom de fichier', async () => {
    const devis = {
      id: 'q-1', profile_id: 'p-e2e', number: 'DEV-2026-0007', status: 'sent', client: 'SARL Dupont', subject: 'Site',
      items: [{ label: 'Audit', qty: 1, unit_price: 1200, total: 1200 }], total_ht: 1200, issued_at: '2026-12-01',
    };
    const page = await nouvellePage(
      appli.base,
      { ...cles({ ...PROFIL, smtp: SMTP }, [{ ...CLIENT, email: 'compta@dupont.fr' }]), 'calvorin.local_quotes': JSON.stringify([devis]) },
      '#/devis',
      coeurFactice,
    );
    await page.locator('tr[data-devis="DEV-2026-0007"] [title="Envoyer par email"]').click();
    const dialogue = page.getByRole('dialog', { name: 'Envoyer par email' });
    await dialogue.getByText('Devis DEV-2026-0007 · PDF en pièce jointe').waitFor();
    assert.equal(await dialogue.getByLabel('À', { exact: true }).inputValue(), 'compta@dupont.fr');
    await dialogue.getByRole('button', { name: 'Envoyer auto' }).click();
    await notice(page, 'Email envoyé à compta@dupont.fr.');
    const [pdf] = await appels(page, 'pdf_export_via_chromium');
    assert.match(pdf.input.html, /<title>[^<]*DEV-2026-0007[^<]*<\/title>/);
    const [envoi] = await appels(page, 'send_email');
    assert.match(envoi.input.attachment_name, /^Devis.*DEV-2026-0007.*\.pdf$/);
    assert.equal(envoi.input.attachment_path, pdf.input.out_path);
    assert.equal(envoi.input.subject, 'Devis DEV-2026-0007 — Atelier Bois');
    await page.fermerTout();
  });
});

const reglages = (profil) => nouvellePage(appli.base, cles(profil), '#/parametres?section=email', coeurFactice);

describe('section « Email (SMTP) » des paramètres', () => {
  it('le port et le SSL vont ensemble ; le mot de passe part au coffre, jamais dans le stockage', async () => {
    const page = await reglages({ ...PROFIL, smtp: { ...SMTP, port: 587, secure: false, pass_set: false } });
    await page.getByRole('heading', { name: 'Email (SMTP)' }).waitFor();
    const port = page.getByLabel('Port', { exact: true });
    const ssl = page.getByRole('switch', { name: 'Connexion SSL (port 465)' });
    const smtp = async () => (await stocke(page, 'calvorin.profiles')).all[0].smtp;

    await port.fill('465');
    assert.equal(await ssl.getAttribute('aria-checked'), 'true');
    await ssl.click();
    assert.equal(await ssl.getAttribute('aria-checked'), 'false');
    assert.equal(await port.inputValue(), '587');
    await port.fill('2525');
    await ssl.click();
    assert.equal(await ssl.getAttribute('aria-checked'), 'true');
    assert.equal(await port.inputValue(), '2525');
    assert.deepEqual({ port: (await smtp()).port, secure: (await smtp()).secure }, { port: 2525, secure: true });

    const mdp = page.getByLabel('Mot de passe', { exact: true });
    assert.equal(await mdp.getAttribute('placeholder'), '••••••••');
    assert.equal(await mdp.getAttribute('autocomplete'), 'new-password');
    await mdp.fill('  s3cret-é  ');
    await page.getByLabel('Serveur SMTP (hôte)', { exact: true }).focus();
    await notice(page, 'Mot de passe SMTP enregistré (chiffré).');
    assert.deepEqual(await appels(page, 'api_key_set'), [{ provider: 'smtp:moi@exemple.fr', value: 's3cret-é' }]);
    assert.equal(await mdp.inputValue(), '');
    assert.equal(await mdp.getAttribute('placeholder'), '•••••••• (enregistré)');
    assert.deepEqual({ pass: (await smtp()).pass, pass_set: (await smtp()).pass_set }, { pass: '', pass_set: true });
    const tout = await page.evaluate(() => Object.values(localStorage).join('\n'));
    assert.ok(!tout.includes('s3cret'), 'le mot de passe est resté dans le stockage local');
    await page.fermerTout();
  });

  it('sans utilisateur, rien n’est enregistré ; un profil sans réglages montre les valeurs par défaut', async () => {
    const page = await reglages(PROFIL);
    await page.getByRole('heading', { name: 'Email (SMTP)' }).waitFor();
    assert.equal(await page.getByLabel('Port', { exact: true }).inputValue(), '587');
    assert.equal(await page.getByLabel('Nom affiché', { exact: true }).inputValue(), 'Atelier Bois');
    assert.equal(await page.getByRole('switch', { name: 'Connexion SSL (port 465)' }).getAttribute('aria-checked'), 'false');
    await page.getByLabel('Mot de passe', { exact: true }).fill('mdp');
    await page.getByLabel('Port', { exact: true }).focus();
    await notice(page, "Renseignez d'abord l'utilisateur (login) SMTP.");
    assert.deepEqual(await appels(page, 'api_key_set'), []);
    await page.getByText('validation en 2 étapes').click();
    assert.deepEqual(await appels(page, 'open_path'), [{ path: 'https://myaccount.google.com/apppasswords' }]);
    await page.fermerTout();
  });

  it('un ancien mot de passe en clair part au coffre au chargement et quitte le stockage', async () => {
    const page = await reglages({ ...PROFIL, smtp: { ...SMTP, pass: 'ancien-mdp', pass_set: false } });
    await page.getByRole('heading', { name: 'Email (SMTP)' }).waitFor();
    await page.waitForFunction(() => !localStorage.getItem('calvorin.profiles').includes('ancien-mdp'));
    assert.deepEqual(await appels(page, 'api_key_set'), [{ provider: 'smtp:moi@exemple.fr', value: 'ancien-mdp' }]);
    assert.equal(await page.getByLabel('Mot de passe', { exact: true }).getAttribute('placeholder'), '•••••••• (enregistré)');
    assert.deepEqual((await stocke(page, 'calvorin.profiles')).all[0].smtp.pass_set, true);
    await page.fermerTout();
  });
});
