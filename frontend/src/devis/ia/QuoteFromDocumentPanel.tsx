// The quote editor's document mode: a PDF, an image or a web page read by
// the AI into the draft.
import { useRef, useState, type DragEvent } from 'react';
import { Icon } from '../../core/components/Icon';
import { aiQuoteFromFile, aiQuoteFromVoice, fetchUrl, friendlyError } from '../../lib/api/commands';
import { TYPES_DOCUMENT, base64DesOctets, resumeDocument, texteDePage } from './extraction';

export const FORMAT_NON_SUPPORTE = 'Format non supporté. Utilisez PDF, PNG, JPG ou WebP.';

export interface QuoteFromDocumentPanelProps {
  onExtracted: (resultat: unknown) => void;
  /** A quote that can no longer change takes no file, even dropped. */
  disabled?: boolean;
}

type Source = 'file' | 'url';

export function QuoteFromDocumentPanel({ onExtracted, disabled }: QuoteFromDocumentPanelProps) {
  const [source, setSource] = useState<Source>('file');
  const [dragging, setDragging] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [summary, setSummary] = useState<string | null>(null);
  const [fichier, setFichier] = useState<File | null>(null);
  const [instruction, setInstruction] = useState('');
  const [adresse, setAdresse] = useState('');
  const picker = useRef<HTMLInputElement>(null);

  const choisir = (f: File | undefined) => {
    if (!f || disabled) return;
    if (!TYPES_DOCUMENT.includes(f.type)) {
      setError(FORMAT_NON_SUPPORTE);
      return;
    }
    setError(null);
    setSummary(null);
    setFichier(f);
  };

  const lancer = async (travail: () => Promise<string>) => {
    setBusy(true);
    setError(null);
    setSummary(null);
    try {
      setSummary(await travail());
    } catch (erreur) {
      setError(friendlyError(erreur));
    } finally {
      setBusy(false);
    }
  };

  const analyserFichier = () =>
    fichier &&
    void lancer(async () => {
      const octets = new Uint8Array(await fichier.arrayBuffer());
      const resultat = await aiQuoteFromFile(null, base64DesOctets(octets), fichier.type, instruction);
      onExtracted(resultat);
      return resumeDocument(resultat, false);
    });

  const analyserPage = () => {
    const a = adresse.trim();
    if (a === '') return;
    void lancer(async () => {
      const html = await fetchUrl(a);
      const resultat = await aiQuoteFromVoice(null, texteDePage(a, instruction, typeof html === 'string' ? html : ''));
      onExtracted(resultat);
      return resumeDocument(resultat, true);
    });
  };

  const deposer = (e: DragEvent) => {
    e.preventDefault();
    setDragging(false);
    choisir(e.dataTransfer.files[0]);
  };

  return (
    <div className="g-card g-card-pad" data-panneau-document="" style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <div>
        <div className="g-h2">Document ou URL → devis</div>
        <div className="g-sub">L'IA lit le contenu et remplit les champs automatiquement.</div>
      </div>
      <div className="g-seg" role="radiogroup" aria-label="Source">
        <button type="button" role="radio" aria-checked={source === 'file'} className={source === 'file' ? 'active' : ''} onClick={() => setSource('file')}>
          <Icon name="paperclip" size={13} /> Fichier (PDF · image)
        </button>
        <button type="button" role="radio" aria-checked={source === 'url'} className={source === 'url' ? 'active' : ''} onClick={() => setSource('url')}>
          <Icon name="link" size={13} /> URL
        </button>
      </div>
      {source === 'url' ? (
        <>
          <label className="g-field-label">
            URL à analyser
            <input className="g-input" data-adresse-page="" placeholder="https://www.client-exemple.fr/projet/devis" value={adresse} onChange={(e) => setAdresse(e.target.value)} />
          </label>
          <label className="g-field-label">
            Instruction supplémentaire (optionnel)
            <textarea
              className="g-input"
              rows={2}
              placeholder="Ex. « Cette page décrit un projet — fais-moi un devis pour réaliser ce qui est annoncé »"
              value={instruction}
              onChange={(e) => setInstruction(e.target.value)}
            />
          </label>
          <div>
            <button type="button" className="g-btn g-btn-accent" data-analyser-page="" disabled={adresse.trim() === '' || busy} onClick={analyserPage}>
              <Icon name="sparkle" size={14} />
              {busy ? 'Lecture de la page…' : 'Analyser la page et générer le devis'}
            </button>
          </div>
          <div className="g-sub" style={{ fontSize: 11.5 }}>
            La page est téléchargée localement par le cœur de l'application, nettoyée de son HTML, puis envoyée à l'IA. Limite : 50 000 caractères.
          </div>
        </>
      ) : (
        <>
          <div
            role="button"
            tabIndex={0}
            data-zone-depot=""
            onClick={() => picker.current?.click()}
            onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ' ? picker.current?.click() : undefined)}
            onDragOver={(e) => {
              e.preventDefault();
              setDragging(true);
            }}
            onDragLeave={() => setDragging(false)}
            onDrop={deposer}
            style={{
              border: '2px dashed ' + (dragging ? 'var(--g-accent)' : 'var(--g-line)'),
              background: dragging ? 'var(--g-accent-soft)' : 'transparent',
              borderRadius: 10, padding: 20, textAlign: 'center', cursor: 'pointer',
            }}
          >
            <div style={{ fontWeight: 500 }}>{busy ? 'Lecture en cours…' : dragging ? 'Déposez le fichier' : 'Glissez ici ou cliquez pour parcourir'}</div>
            <div className="g-sub">PDF · PNG · JPG · WebP · 10 Mo max</div>
            <input
              ref={picker}
              type="file"
              data-choix-fichier=""
              accept=".pdf,.png,.jpg,.jpeg,.webp,image/*,application/pdf"
              style={{ display: 'none' }}
              onChange={(e) => {
                choisir(e.target.files?.[0]);
                e.target.value = '';
              }}
            />
          </div>
          {fichier && <div data-fichier-choisi="">{`${fichier.name} · ${Math.round(fichier.size / 1024)} Ko`}</div>}
          <label className="g-field-label">
            Instruction supplémentaire (optionnel)
            <textarea
              className="g-input"
              rows={2}
              placeholder="Ex. « Ce document est une ancienne facture, refais-en un nouveau devis pour le même client mais 1500 € au lieu de 750 € »"
              value={instruction}
              onChange={(e) => setInstruction(e.target.value)}
            />
          </label>
          {fichier && (
            <div style={{ display: 'flex', gap: 8 }}>
              <button
                type="button"
                className="g-btn g-btn-ghost"
                onClick={() => {
                  setFichier(null);
                  setInstruction('');
                  setSummary(null);
                }}
              >
                <Icon name="x" size={12} /> Retirer le fichier
              </button>
              <button type="button" className="g-btn g-btn-accent" data-analyser-fichier="" disabled={busy} onClick={analyserFichier}>
                <Icon name="sparkle" size={14} />
                {busy ? 'Lecture en cours…' : 'Analyser et générer le devis'}
              </button>
            </div>
          )}
        </>
      )}
      {summary && (
        <div role="status" data-resume-document="" style={{ background: 'var(--g-revenue-soft)', color: 'var(--g-revenue)', padding: '10px 12px', borderRadius: 8, display: 'flex', gap: 8, alignItems: 'center' }}>
          <Icon name="check" size={14} /> {summary}
        </div>
      )}
      {error && (
        <div role="alert" data-erreur-document="" style={{ background: 'var(--g-expense-soft)', color: 'var(--g-expense)', padding: '10px 12px', borderRadius: 8 }}>
          {error}
        </div>
      )}
    </div>
  );
}
