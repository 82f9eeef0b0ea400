// The voice mode's state, held by the quote editor: the transcript kept with
// the draft, the running dictation and its counter, the structuring action.
import { useCallback, useEffect, useRef, useState } from 'react';
import { cleDictee, effacerBrouillon, ecrireBrouillon, lireBrouillon } from '../../core/stores/brouillons';
import { aiQuoteFromVoice, friendlyError } from '../../lib/api/commands';
import { lancerDictee, messageDictee, type ControleurDictee } from '../../ai/lancerDictee';
import { applyQuoteExtraction, avisValeursEcartees, resumeVoix } from './extraction';
import { toast } from '../../core/notices/toast';
import type { BrouillonDevis } from '../brouillonDevis';

export const VOIX_INDISPONIBLE = 'La dictée vocale n\'est pas disponible. Utilisez le mode formulaire.';

export function useModeVoix(cle: string, setDraft: (maj: (d: BrouillonDevis) => BrouillonDevis) => void) {
  const cleTranscription = cleDictee(cle);
  const [transcript, setTranscriptEtat] = useState<string>(() => {
    const v = lireBrouillon<unknown>(cleTranscription, '');
    return typeof v === 'string' ? v : '';
  });
  const [recording, setRecording] = useState(false);
  const [elapsed, setElapsed] = useState(0);
  const [voiceError, setVoiceError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [aiError, setAiError] = useState<string | null>(null);
  const [summary, setSummary] = useState<string | null>(null);
  const controleur = useRef<ControleurDictee | null>(null);
  const minuteur = useRef<ReturnType<typeof setInterval> | null>(null);
  const transcriptRef = useRef(transcript);
  const monte = useRef(true);

  const setTranscript = useCallback(
    (t: string) => {
      transcriptRef.current = t;
      setTranscriptEtat(t);
      if (t === '') effacerBrouillon(cleTranscription);
      else ecrireBrouillon(cleTranscription, t);
    },
    [cleTranscription],
  );

  const arreterCompteur = () => {
    if (minuteur.current !== null) clearInterval(minuteur.current);
    minuteur.current = null;
  };

  const stop = useCallback(() => {
    controleur.current?.stop();
    controleur.current = null;
    setRecording(false);
    arreterCompteur();
  }, []);

  useEffect(
    () => () => {
      monte.current = false;
      controleur.current?.stop();
      controleur.current = null;
      arreterCompteur();
    },
    [],
  );

  const start = () => {
    setVoiceError(null);
    const prefixe = transcriptRef.current.trim();
    setElapsed(0);
    const debut = Date.now();
    const c = lancerDictee(
      (texte) => {
        if (!monte.current) return;
        setTranscript(prefixe + (prefixe !== '' && texte !== '' ? ' ' : '') + texte);
      },
      (message) => {
        if (!monte.current) return;
        setVoiceError(messageDictee(message));
        setRecording(false);
      },
      () => {
        if (!monte.current) return;
        setRecording(false);
        arreterCompteur();
      },
    );
    if (!c.isSupported) {
      setVoiceError(VOIX_INDISPONIBLE);
      return;
    }
    controleur.current = c;
    void c.start();
    setRecording(true);
    arreterCompteur();
    minuteur.current = setInterval(() => setElapsed(Math.floor((Date.now() - debut) / 1000)), 500);
  };

  const structure = async () => {
    const texte = transcriptRef.current;
    if (texte.trim() === '' || busy) return;
    if (controleur.current) stop();
    setBusy(true);
    setAiError(null);
    setSummary(null);
    try {
      const resultat = await aiQuoteFromVoice(null, texte);
      setDraft((d) => applyQuoteExtraction(d, resultat));
      const avis = avisValeursEcartees(resultat);
      if (avis) toast.warn(avis);
      if (monte.current) setSummary(resumeVoix(resultat));
    } catch (erreur) {
      if (monte.current) setAiError(friendlyError(erreur));
    } finally {
      if (monte.current) setBusy(false);
    }
  };

  return { recording, transcript, setTranscript, elapsed, voiceError, start, stop, busy, aiError, summary, structure: () => void structure() };
}

export type EtatModeVoix = ReturnType<typeof useModeVoix>;
