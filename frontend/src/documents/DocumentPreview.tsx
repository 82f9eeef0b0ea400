// Full-window preview of a document, with its browser copy and PDF download.
import { useEffect, useRef } from 'react';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { defaultDownloadDir, joinPath, messageErreur, openPath, saveFile } from '../lib/api/commands';
import { octetsDe } from '../core/telechargements/telechargement';
import { dessinerApercu, previewTitle } from './apercu';
import { slugify } from './fichiers';
import { exportPdfAvecRepli, messageRepli } from './pdfExport';

export interface DocumentPreviewProps {
  html: string;
  title: string;
  onClose: () => void;
}

/** Lower-cased slug of the shown title, the base of both files. */
function slugApercu(title: string): string {
  return slugify(previewTitle(title)).toLowerCase();
}

async function ouvrirDansLeNavigateur(html: string, title: string): Promise<void> {
  try {
    const chemin = await joinPath(await defaultDownloadDir(), `apercu-${slugApercu(title)}-${Date.now()}.html`);
    await saveFile(chemin, octetsDe(html));
    await openPath(chemin);
    toast.ok('Aperçu ouvert dans votre navigateur.');
  } catch (erreur) {
    toast.error("Impossible d'ouvrir : " + messageErreur(erreur));
  }
}

async function telechargerPdf(html: string, title: string): Promise<void> {
  toast.info('Génération du PDF…');
  try {
    const resultat = await exportPdfAvecRepli(html, (slugApercu(title) || 'document') + '.pdf');
    if (resultat.repli) {
      toast.warn(messageRepli(resultat.cause), 10_000);
      return;
    }
    toast.ok('PDF téléchargé — ouverture…');
    if (resultat.chemin) await openPath(resultat.chemin);
    (document.activeElement as HTMLElement | null)?.blur?.();
  } catch (erreur) {
    toast.error("Échec de l'export PDF : " + messageErreur(erreur));
  }
}

export function DocumentPreview({ html, title, onClose }: DocumentPreviewProps) {
  const feuille = useRef<HTMLDivElement>(null);
  const fermer = useRef(onClose);
  fermer.current = onClose;

  useEffect(() => {
    if (feuille.current) dessinerApercu(feuille.current, html);
  }, [html]);

  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if (e.key === 'Escape') fermer.current();
    };
    window.addEventListener('keydown', touche);
    return () => window.removeEventListener('keydown', touche);
  }, []);

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={'Aperçu — ' + previewTitle(title)}
      data-apercu-document=""
      style={{
        position: 'fixed', inset: 0, background: 'rgba(0,0,0,0.65)', backdropFilter: 'blur(4px)', zIndex: 200,
        display: 'flex', flexDirection: 'column',
      }}
    >
      <div
        style={{
          padding: '12px 18px', background: 'var(--g-bg)', borderBottom: '1px solid var(--g-line)',
          display: 'flex', alignItems: 'center', gap: 12,
        }}
      >
        <Icon name="eye" size={16} style={{ color: 'var(--g-accent)' }} />
        <div style={{ flex: 1, minWidth: 0 }}>
          <div className="g-h2" style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
            Aperçu — {previewTitle(title)}
          </div>
          <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)' }}>
            Échap pour fermer · Si l'aperçu est blanc, cliquez « Ouvrir dans le navigateur ».
          </div>
        </div>
        <button type="button" className="g-btn" title="Garantit toujours un rendu correct" onClick={() => void ouvrirDansLeNavigateur(html, title)}>
          <Icon name="globe" size={14} />
          Ouvrir dans le navigateur
        </button>
        <button type="button" className="g-btn g-btn-accent" onClick={() => void telechargerPdf(html, title)}>
          <Icon name="download" size={14} />
          Télécharger PDF
        </button>
        <button type="button" className="g-btn g-btn-ghost" onClick={() => fermer.current()}>
          <Icon name="x" size={14} />
          Fermer
        </button>
      </div>
      <div style={{ flex: 1, overflow: 'auto', padding: 16, display: 'flex', justifyContent: 'center', alignItems: 'flex-start' }}>
        <div
          ref={feuille}
          data-feuille-apercu=""
          style={{
            width: 'min(880px, 100%)', background: '#fff', borderRadius: 8, color: '#1A1A17',
            boxShadow: '0 24px 64px -12px rgba(0,0,0,0.45)',
          }}
        />
      </div>
    </div>
  );
}
