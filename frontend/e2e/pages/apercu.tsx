// Test page: the document preview. In a plain browser it runs over a fake
// desktop core whose PDF export fails, so that the fallback path runs; the
// desktop test executes the same page inside the real program, whose core
// answers instead.
import '../../src/core/design/fonts';
import '../../src/core/design/styles.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { IconSprite } from '../../src/core/components/Icon';
import { Toaster } from '../../src/core/notices/Toaster';
import { DocumentPreview } from '../../src/documents/DocumentPreview';
import { generateInvoiceHtml } from '../../src/documents/documentHtml';

interface Appel {
  cmd: string;
  args: Record<string, unknown>;
}
const appels: Appel[] = [];
const fichiers: Record<string, string> = {};
const vraiCoeur = window.__CALVORIN__ != null;
(window as unknown as { __appels: Appel[]; __fichiers: Record<string, string> }).__appels = appels;
(window as unknown as { __fichiers: Record<string, string> }).__fichiers = fichiers;
if (!vraiCoeur) window.__CALVORIN__ = {
  invoke: async (cmd, args = {}) => {
    appels.push({ cmd, args });
    switch (cmd) {
      case 'default_download_dir':
        return '/home/essai/Téléchargements';
      case 'settings_get':
        return null;
      case 'join_path':
        return `${args.dir as string}/${args.filename as string}`;
      case 'save_file':
        fichiers[args.path as string] = new TextDecoder().decode(new Uint8Array(args.bytes as number[]));
        return args.path;
      case 'open_path':
      case 'journal_write':
        return null;
      case 'pdf_export_via_chromium':
        throw 'Aucun moteur PDF disponible sur ce poste.';
      default:
        throw `Commande inconnue : ${cmd}`;
    }
  },
  listen: () => () => {},
};

const document_ = generateInvoiceHtml(
  {
    id: 'iv-e2e', profile_id: 'p', number: 'F-2026-0042', status: 'issued', client: '<b>Boulangerie</b> Petit', client_type: 'pro',
    subject: 'Site vitrine', items: [{ label: 'Maquettes', qty: 2, unit_price: 450 }], issued_at: '2026-10-07', total_ht: 900,
  },
  { id: 'p', name: 'Atelier Nord', owner: 'Paul Martin', forme_juridique: 'sarl', regime_fiscal: 'is', categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie' },
);
// What another module's page could carry: none of it may run in the preview.
const PIEGES =
  '<script>window.__scriptDocument = "script"</script>' +
  '<img id="piege" src="piege-absente.png" onerror="window.__scriptDocument = \'onerror\'">' +
  '<a id="lien-piege" href=" javascript:window.__scriptDocument = \'lien\'">lien</a>' +
  '<div id="survol" onmouseover="window.__scriptDocument = \'survol\'" style="color: rgb(1, 2, 3)">survol</div>' +
  '<iframe srcdoc="<script>parent.__scriptDocument = \'cadre\'</script>"></iframe>';
const html = vraiCoeur ? document_ : document_.replace('</body>', PIEGES + '</body>');
(window as unknown as { __html: string }).__html = html;

function Page() {
  const [ouvert, setOuvert] = useState(true);
  return (
    <>
      <IconSprite />
      {ouvert ? (
        <DocumentPreview html={html} title="Aperçu de la facture F-2026-0042" onClose={() => setOuvert(false)} />
      ) : (
        <p data-ferme="">Aperçu fermé</p>
      )}
      <Toaster />
    </>
  );
}

// Its own container: inside the program, the application's root stays as it is.
const conteneur = document.createElement('div');
conteneur.id = 'apercu-essai';
document.body.appendChild(conteneur);
createRoot(conteneur).render(<Page />);
