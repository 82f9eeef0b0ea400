// The quote editor's voice mode: dictate or type a free description, then
// let the AI structure it into the draft.
import { Icon } from '../../core/components/Icon';
import type { EtatModeVoix } from './useModeVoix';

export const EXEMPLE_DICTEE =
  'Cliquez sur le micro et parlez. Vous pouvez aussi taper directement ici, ou éditer la transcription avant de la structurer.\n\n' +
  'Ex. « Devis pour la société Atelier Brun, contact Julie Brun : une journée de formation à la prise de vue produit, 750 euros, livraison fin février. »';

const deuxChiffres = (n: number) => String(n).padStart(2, '0');
export const formatDuree = (s: number) => `${deuxChiffres(Math.floor(s / 60))}:${deuxChiffres(s % 60)}`;

/** Bar i's height in pixels at the given instant. */
export function hauteurBarre(i: number, enregistre: boolean, instant: number): number {
  const h = enregistre ? 24 * Math.abs(Math.sin(instant / 100 + 0.6 * i)) : 0;
  return Math.max(4, Math.round(8 + h));
}

export function VoiceQuotePanel(props: EtatModeVoix) {
  const { recording, transcript, setTranscript, elapsed, voiceError, start, stop, busy, aiError, summary, structure } = props;
  const instant = Date.now();
  return (
    <div className="g-card g-card-pad" data-panneau-voix="" style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 16 }}>
        <div style={{ position: 'relative', width: 56, height: 56, flex: 'none' }}>
          {recording &&
            [0, 1, 2].map((i) => (
              <span
                key={i}
                aria-hidden="true"
                style={{
                  position: 'absolute', inset: -6 - i * 6, borderRadius: '50%', border: '2px solid var(--g-accent)',
                  opacity: 0.35 - i * 0.1, animation: `g-pulse 1.6s ease-out ${i * 0.3}s infinite`,
                }}
              />
            ))}
          <button
            type="button"
            data-micro=""
            title={recording ? 'Arrêter' : 'Démarrer la dictée'}
            aria-label={recording ? 'Arrêter' : 'Démarrer la dictée'}
            onClick={() => (recording ? stop() : start())}
            style={{
              position: 'relative', width: 56, height: 56, borderRadius: '50%', border: 'none', cursor: 'pointer',
              background: recording ? 'var(--g-expense)' : 'var(--g-accent)', color: '#fff',
              display: 'flex', alignItems: 'center', justifyContent: 'center',
            }}
          >
            <Icon name={recording ? 'pause' : 'mic'} size={22} />
          </button>
        </div>
        <div aria-hidden="true" style={{ display: 'flex', alignItems: 'center', gap: 2, height: 40, flex: 1, minWidth: 0 }}>
          {Array.from({ length: 34 }, (_, i) => (
            <span key={i} style={{ width: 3, height: hauteurBarre(i, recording, instant), borderRadius: 2, background: recording ? 'var(--g-accent)' : 'var(--g-line)' }} />
          ))}
        </div>
        <div style={{ display: 'flex', flexDirection: 'column', alignItems: 'flex-end', gap: 4 }}>
          <span className="g-badge" data-etat-voix="">{recording ? 'En écoute' : 'Prêt'}</span>
          <span style={{ fontVariantNumeric: 'tabular-nums', fontSize: 13, color: 'var(--g-ink-3)' }}>{formatDuree(elapsed)}</span>
        </div>
      </div>
      <div>
        <div style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'center' }}>
          <div className="g-field-label">Transcription · éditable</div>
          {transcript !== '' && (
            <button type="button" className="g-btn g-btn-ghost" title="Effacer pour recommencer" onClick={() => setTranscript('')}>
              <Icon name="x" size={12} /> Effacer
            </button>
          )}
        </div>
        <textarea
          className="g-input"
          data-transcription=""
          rows={6}
          placeholder={EXEMPLE_DICTEE}
          value={transcript}
          onChange={(e) => setTranscript(e.target.value)}
          style={{ width: '100%', resize: 'vertical' }}
        />
        {voiceError && (
          <div className="g-sub" role="alert" data-erreur-voix="" style={{ color: 'var(--g-expense)', marginTop: 4 }}>
            {voiceError}
          </div>
        )}
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 12, flexWrap: 'wrap' }}>
        <button type="button" className="g-btn g-btn-accent" data-structurer="" disabled={transcript.trim() === '' || busy} onClick={structure}>
          <Icon name="sparkle" size={14} />
          {busy ? 'Structuration…' : "Structurer avec l'IA"}
        </button>
        {summary && <span className="g-sub" data-resume-voix="" style={{ color: 'var(--g-revenue)' }}>{summary}</span>}
      </div>
      {aiError && (
        <div className="g-sub" role="alert" data-erreur-ia="" style={{ color: 'var(--g-expense)' }}>
          {aiError}
        </div>
      )}
    </div>
  );
}
