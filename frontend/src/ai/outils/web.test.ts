import { afterEach, describe, expect, it } from 'vitest';
import { checkToolUrl, htmlToText } from './web';
import { addUserUrls, replaceUserUrls, urlsInText, userUrls } from './etat';
import { dateFigeeEtGlobauxRendus } from '../../test/support';
import { demarrerOutils } from '../../test/outils';

const REFUS_PARAMETRES =
  "Adresse refusée : elle contient des paramètres et n'a pas été écrite par l'utilisateur. Ne consultez que les adresses données par l'utilisateur, sans y ajouter de données.";

describe('checkToolUrl', () => {
  afterEach(() => userUrls.clear());

  it.each([
    [undefined, { error: 'URL manquante.' }],
    ['   ', { error: 'URL manquante.' }],
    [42, { error: 'URL manquante.' }],
    ['exemple.fr/page', { error: 'Adresse invalide : « exemple.fr/page ».' }],
    ['ftp://exemple.fr/fichier', { error: 'Seules les adresses http:// ou https:// sont autorisées.' }],
    ['file:///etc/passwd', { error: 'Seules les adresses http:// ou https:// sont autorisées.' }],
    ['javascript:alert(1)', { error: 'Seules les adresses http:// ou https:// sont autorisées.' }],
    ['https://moi:secret@exemple.fr/', { error: "Adresse refusée (identifiants dans l'URL)." }],
    ['https://exemple.fr/?q=client-dupont', { error: REFUS_PARAMETRES }],
    ['https://exemple.fr/page#siret=123', { error: REFUS_PARAMETRES }],
    [' https://Exemple.FR/tarifs ', { url: 'https://exemple.fr/tarifs' }],
    ['http://exemple.fr', { url: 'http://exemple.fr/' }],
  ])('%j → %j', (url, attendu) => {
    expect(checkToolUrl(url)).toEqual(attendu);
  });

  it('accepts an address with a query once the user typed it, as written or normalised', () => {
    addUserUrls('Regarde https://exemple.fr/devis?id=7, merci !');
    expect(checkToolUrl('https://exemple.fr/devis?id=7')).toEqual({ url: 'https://exemple.fr/devis?id=7' });
    expect(checkToolUrl('https://EXEMPLE.fr/devis?id=7')).toEqual({ url: 'https://exemple.fr/devis?id=7' });
    expect(checkToolUrl('https://exemple.fr/devis?id=8')).toEqual({ error: REFUS_PARAMETRES });
    replaceUserUrls(['rien ici']);
    expect(checkToolUrl('https://exemple.fr/devis?id=7')).toEqual({ error: REFUS_PARAMETRES });
  });
});

describe('urlsInText', () => {
  it('finds the addresses and drops trailing punctuation and enclosing marks', () => {
    expect(
      urlsInText('Voir « https://a.fr/x » (https://b.fr/y?z=1). Puis HTTP://c.fr/?!, et "https://d.fr/e" <https://f.fr/>'),
    ).toEqual(['https://a.fr/x', 'https://b.fr/y?z=1', 'HTTP://c.fr/', 'https://d.fr/e', 'https://f.fr/']);
  });
});

describe('htmlToText', () => {
  it.each([
    ['<p>Bonjour&nbsp;<b>Marie</b></p>', 'Bonjour Marie'],
    ['<HEAD><title>t</title></HEAD><SCRIPT>var a = "<p>";</script>texte<style>p{}</style>', 'texte'],
    ['<script>a</script>garde<script>b</script>', 'garde'],
    ['&amp;lt;script&amp;gt;', '&lt;script&gt;'],
    ['&lt;b&gt; &quot;cité&quot; l&#39;offre', '<b> "cité" l\'offre'],
    ['  un\n\n\t deux  ', 'un deux'],
  ])('%j → %j', (html, texte) => {
    expect(htmlToText(html)).toBe(texte);
  });

  it('cuts the text to 50,000 characters', () => {
    expect(htmlToText('<p>' + 'a'.repeat(60_000) + '</p>')).toHaveLength(50_000);
  });
});

describe('fetch_url', () => {
  dateFigeeEtGlobauxRendus();
  afterEach(() => userUrls.clear());

  it('fetches the normalised address through the core command and answers the cleaned text', async () => {
    const { appel, pont } = await demarrerOutils();
    pont.reponses.set('fetch_url', () => '<html><head><title>x</title></head><body><h1>Tarifs</h1> 90&nbsp;€</body></html>');
    expect(await appel('fetch_url', { url: 'https://Exemple.fr/tarifs' })).toEqual({
      url: 'https://Exemple.fr/tarifs',
      length: 11,
      text: 'Tarifs 90 €',
    });
    expect(pont.appels.filter((a) => a.cmd === 'fetch_url')).toEqual([{ cmd: 'fetch_url', args: { url: 'https://exemple.fr/tarifs' } }]);
  });

  it('refuses before any network access and reports a failed fetch', async () => {
    const { appel, pont } = await demarrerOutils();
    pont.reponses.set('fetch_url', () => {
      throw 'Adresse refusée : réseau local.';
    });
    expect(await appel('fetch_url', { url: 'ftp://exemple.fr' })).toEqual({ error: 'Seules les adresses http:// ou https:// sont autorisées.' });
    expect(pont.appels.some((a) => a.cmd === 'fetch_url')).toBe(false);
    expect(await appel('fetch_url', { url: 'http://127.0.0.1/' })).toEqual({
      error: "Impossible de récupérer l'URL : Adresse refusée : réseau local.",
    });
  });
});
