// Test page: the e-mail dialog over a fake desktop core. The test sets the
// profiles and clients in local storage before loading it; `window.__retenir`
// holds the PDF export until `window.__liberer()` is called.
import '../../src/core/design/fonts';
import '../../src/core/design/styles.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { IconSprite } from '../../src/core/components/Icon';
import { Toaster } from '../../src/core/notices/Toaster';
import { EmailComposer } from '../../src/editeur/EmailComposer';

interface Appel {
  cmd: string;
  args: Record<string, unknown>;
}
interface Essai {
  __appels: Appel[];
  __retenir?: boolean;
  __liberer?: () => void;
  __refus?: Record<string, string>;
}
const essai = window as unknown as Essai;
essai.__appels = [];
let liberations: (() => void)[] = [];
essai.__liberer = () => {
  const l = liberations;
  liberations = [];
  for (const f of l) f();
};

window.__CALVORIN__ = {
  invoke: async (cmd, args = {}) => {
    essai.__appels.push({ cmd, args });
    const refus = essai.__refus?.[cmd];
    if (cmd === 'pdf_export_via_chromium' && essai.__retenir) await new Promise<void>((fin) => liberations.push(fin));
    if (refus) throw refus;
    switch (cmd) {
      case 'default_download_dir':
        return '/home/essai/Téléchargements';
      case 'join_path':
        return `${args.dir as string}/${args.filename as string}`;
      case 'pdf_export_via_chromium':
        return (args.input as { out_path: string }).out_path;
      default:
        return null;
    }
  },
  listen: () => () => {},
};

const params = new URLSearchParams(location.search);

function Page() {
  const [ouvert, setOuvert] = useState(true);
  return (
    <>
      <IconSprite />
      {ouvert ? (
        <EmailComposer
          html="<!doctype html><title>Devis DEV-2026-0007</title><p>Devis</p>"
          filename={params.get('fichier') ?? 'Devis DEV-2026-0007 - Dupont'}
          kindLabel="Devis"
          docNumber="DEV-2026-0007"
          defaultTo={params.get('a') ?? undefined}
          clientName="SARL Dupont"
          onClose={() => setOuvert(false)}
        />
      ) : (
        <p data-ferme="">Fenêtre fermée</p>
      )}
      <Toaster />
    </>
  );
}

const conteneur = document.createElement('div');
document.body.appendChild(conteneur);
createRoot(conteneur).render(<Page />);
