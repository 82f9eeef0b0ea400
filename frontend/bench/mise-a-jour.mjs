// The page's handling of one download progress event of an update, in
// headless Chromium over a fake shell: from the event's arrival to the
// banner's and the card's captions redrawn, events 50 ms apart (the core
// sends at most 20 a second) over a 64 MiB package.
//   npm run bench:mise-a-jour      (CALVORIN_BENCH_RUNS to change the number of events)
import { ouvrirBanc, resume } from './banc.mjs';

const EVENEMENTS = Number(process.env.CALVORIN_BENCH_RUNS ?? 60);
const TAILLE = 64 * 1048576;

function shellFactice() {
  const ecouteurs = new Map();
  window.__emettre = (canal, charge) => ecouteurs.get(canal)?.({ event: canal, payload: charge });
  window.__CALVORIN__ = {
    invoke: (cmd, args = {}) => {
      if (cmd === 'plugin:updater|check')
        return Promise.resolve({ rid: 1, currentVersion: '0.9.78', version: '1.0.0', date: null, body: 'Corrections.', rawJson: {} });
      if (cmd === 'plugin:updater|download') {
        window.__canal = args.onEvent;
        return new Promise(() => {});
      }
      if (cmd === 'journal_read') return Promise.resolve('');
      return Promise.resolve(null);
    },
    listen: (event, cb) => {
      ecouteurs.set(event, cb);
      return () => ecouteurs.delete(event);
    },
  };
}

const { serveur, contexte, fermer } = await ouvrirBanc();
try {
  await contexte.addInitScript(shellFactice);
  const page = await contexte.newPage();
  await page.goto(serveur.base + 'index.html');
  await page.evaluate(() => localStorage.setItem('calvorin.onboarded', '1'));
  await page.goto(serveur.base + 'index.html?bench#/parametres?section=diagnostic');
  await page.getByRole('button', { name: 'Rechercher des mises à jour' }).click();
  await page.locator('.g-card[role="status"]').getByRole('button', { name: 'Installer et redémarrer' }).click();
  await page.waitForFunction(() => typeof window.__canal === 'string');
  const durees = await page.evaluate(
    async ({ n, taille }) => {
      window.__emettre(window.__canal, { event: 'Started', data: { contentLength: taille } });
      await new Promise((fin) => setTimeout(fin, 100));
      const morceau = Math.floor(taille / n);
      const sortie = [];
      for (let i = 1; i <= n; i++) {
        const pourcent = Math.min(100, Math.floor(((i * morceau) / taille) * 100 + 0.5));
        const attendu = `Téléchargement… ${pourcent} %`;
        const legendes = () => [...document.querySelectorAll('[data-progression]')].map((b) => b.parentElement.nextElementSibling.textContent);
        const redessine = new Promise((fin) => {
          const obs = new MutationObserver(() => {
            const l = legendes();
            if (l.length >= 2 && l.every((t) => t.startsWith(attendu))) {
              obs.disconnect();
              fin(performance.now());
            }
          });
          obs.observe(document.body, { childList: true, subtree: true, characterData: true });
        });
        const debut = performance.now();
        window.__emettre(window.__canal, { event: 'Progress', data: { chunkLength: morceau } });
        sortie.push((await redessine) - debut);
        await new Promise((fin) => setTimeout(fin, 50));
      }
      return sortie;
    },
    { n: EVENEMENTS, taille: TAILLE },
  );
  console.log(`événement de progression traité et affiché (bannière et carte) : ${resume(durees)} sur ${durees.length} ; objectif sous 1 ms`);
} finally {
  await fermer();
}
