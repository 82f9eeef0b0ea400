// The "Corriger" button beside an editor's text field: the AI's corrected
// text replaces the field's. An empty correction keeps the text as it was.
import { useState } from 'react';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { aiFixSpelling, friendlyError } from '../lib/api/commands';

export const REPONSE_VIDE = 'Le service IA a renvoyé une réponse vide. Réessayez.';

/** Corrects the text; the corrected text, or the failure's sentence (nothing to replace). */
export async function corrigerAvecIa(texte: string): Promise<{ ok: true; texte: string } | { ok: false; message: string }> {
  try {
    const corrige = await aiFixSpelling(null, texte);
    if (typeof corrige !== 'string' || corrige.trim() === '') return { ok: false, message: friendlyError(REPONSE_VIDE) };
    return { ok: true, texte: corrige };
  } catch (erreur) {
    return { ok: false, message: friendlyError(erreur) };
  }
}

export interface BoutonCorrigerTexteProps {
  text: string;
  onCorrected: (texte: string) => void;
  disabled?: boolean;
}

export function BoutonCorrigerTexte({ text, onCorrected, disabled }: BoutonCorrigerTexteProps) {
  const [running, setRunning] = useState(false);
  const vide = text.trim() === '';
  const cliquer = async () => {
    if (vide || running) return;
    setRunning(true);
    const r = await corrigerAvecIa(text);
    setRunning(false);
    if (r.ok) {
      onCorrected(r.texte);
      toast.ok('Texte corrigé.');
    } else {
      toast.error(r.message);
    }
  };
  return (
    <button
      type="button"
      data-corriger-texte=""
      title="Corriger l'orthographe et la grammaire avec l'IA"
      disabled={disabled || vide || running}
      onClick={() => void cliquer()}
      style={{
        display: 'inline-flex', alignItems: 'center', gap: 4, marginLeft: 8,
        borderRadius: 20, padding: '1px 8px', fontSize: 10.5, fontWeight: 500,
        border: '1px solid var(--g-line-soft)', background: 'var(--g-accent-soft)', color: 'var(--g-accent-ink)',
        cursor: vide ? 'default' : 'pointer', opacity: vide ? 0.45 : 1, verticalAlign: 'middle',
      }}
    >
      <Icon name="sparkle" size={10} />
      {running ? 'Correction…' : 'Corriger'}
    </button>
  );
}
