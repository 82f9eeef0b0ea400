// Voice dictation: the web view's own speech recognition when it has one,
// else (and for good once the recognition service is missing) a microphone
// recording sent through the AI service for transcription. WebKitGTK has no
// speech recognition, so the desktop program always records.
import { aiCreditsChat } from '../lib/api/commands';
import { friendlyError } from '../lib/api/erreurs';
import { toast } from '../core/notices/toast';

export interface DictationController {
  isSupported: boolean;
  start: () => void;
  stop: () => void;
}

export type OnText = (texte: string, final: boolean) => void;
export type OnError = (message: string) => void;
export type OnEnd = () => void;

export const CLE_MODE_VOIX = 'calvorin.voix.mode';
export const DUREE_MAX_ENREGISTREMENT_MS = 120_000;
export const TRANSCRIPTION_SAMPLE_RATE = 16_000;
export const ENREGISTREMENT_MIN_OCTETS = 2_000;
export const TRANCHE_BASE64 = 32_768;

export const CONSIGNE_TRANSCRIPTION =
  "Transcris cet enregistrement en français, mot à mot. Réponds UNIQUEMENT par la transcription, sans guillemets, sans préambule et sans commentaire. Si l'audio est inaudible ou vide, réponds par une chaîne vide.";

export const MESSAGES_DICTEE = {
  indisponible: "La dictée vocale n'est pas disponible sur cette plateforme.",
  microRefuse:
    'Accès au micro refusé. Autorisez le microphone pour Calvorin dans les paramètres du système (Confidentialité → Microphone).',
  aucunMicro: 'Aucun microphone détecté sur cet ordinateur.',
  tropCourt: "Enregistrement trop court — rien n'a été capté.",
  rienCompris: "Rien n'a été compris dans l'enregistrement. Réessayez en articulant.",
  basculeEnregistrement: "Dictée en mode enregistrement : le texte s'affichera à l'arrêt du micro.",
  transcriptionEnCours: 'Transcription en cours…',
} as const;

const CODES_BASCULE = new Set(['network', 'service-not-allowed', 'language-not-supported']);

function lireModeVoix(): string | null {
  try {
    return globalThis.localStorage?.getItem(CLE_MODE_VOIX) ?? null;
  } catch {
    return null;
  }
}

function retenirModeServeur(): void {
  try {
    globalThis.localStorage?.setItem(CLE_MODE_VOIX, 'serveur');
  } catch {
    // the fallback still runs for this dictation
  }
}

interface Reconnaisseur {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((e: { resultIndex: number; results: ArrayLike<{ isFinal: boolean; 0: { transcript: string } }> }) => void) | null;
  onerror: ((e: { error?: string }) => void) | null;
  onend: (() => void) | null;
  start: () => void;
  stop: () => void;
}

function constructeurReconnaissance(): (new () => Reconnaisseur) | undefined {
  const g = globalThis as { SpeechRecognition?: new () => Reconnaisseur; webkitSpeechRecognition?: new () => Reconnaisseur };
  return g.SpeechRecognition ?? g.webkitSpeechRecognition;
}

/** A failure text fit for the user: no leading "Error:", and no raw credits marker. */
function texteEchec(e: unknown): string {
  const texte = e instanceof Error ? e.message : String(e);
  if (texte.includes('__NO_CREDITS__')) return friendlyError(texte);
  return texte.replace(/^Error:\s*/, '');
}

/** The one dictation controller of the interface; the engine is chosen at each call. */
export function startDictation(onText: OnText, onError: OnError, onEnd: OnEnd): DictationController {
  const Reconnaissance = constructeurReconnaissance();
  if (lireModeVoix() === 'serveur' || !Reconnaissance) return recordForTranscription(onText, onError, onEnd);

  const rec = new Reconnaissance();
  rec.lang = 'fr-FR';
  rec.continuous = true;
  rec.interimResults = true;
  let texteFinal = '';
  let secours: DictationController | null = null;

  rec.onresult = (e) => {
    let provisoire = '';
    for (let i = e.resultIndex; i < e.results.length; i++) {
      const r = e.results[i];
      const transcript = r[0]?.transcript ?? '';
      if (r.isFinal) texteFinal += transcript + ' ';
      else provisoire += transcript;
    }
    onText((texteFinal + provisoire).trim(), provisoire === '');
  };
  rec.onerror = (e) => {
    const code = e.error;
    if (code && CODES_BASCULE.has(code)) {
      retenirModeServeur();
      if (!secours) {
        secours = recordForTranscription(onText, onError, onEnd);
        toast.info(MESSAGES_DICTEE.basculeEnregistrement, 7000);
        secours.start();
      }
      return;
    }
    if (code === 'no-speech' || code === 'aborted') return;
    if (code === 'not-allowed') {
      onError(MESSAGES_DICTEE.microRefuse);
      return;
    }
    onError(`Dictée interrompue (${code || 'erreur inconnue'}).`);
  };
  rec.onend = () => {
    if (!secours) onEnd();
  };

  return {
    isSupported: true,
    start: () => {
      texteFinal = '';
      try {
        rec.start();
      } catch (e) {
        onError(e instanceof Error ? e.message : String(e));
      }
    },
    stop: () => {
      if (secours) {
        secours.stop();
        return;
      }
      try {
        rec.stop();
      } catch {
        // already stopped
      }
    },
  };
}

/** Dictation through a microphone recording transcribed once it stops. */
export function recordForTranscription(onText: OnText, onError: OnError, onEnd: OnEnd): DictationController {
  const media = globalThis.navigator?.mediaDevices;
  const Recorder = (globalThis as { MediaRecorder?: typeof MediaRecorder }).MediaRecorder;
  if (!media || typeof media.getUserMedia !== 'function' || typeof Recorder !== 'function') {
    return { isSupported: false, start: () => onError(MESSAGES_DICTEE.indisponible), stop: () => {} };
  }

  let traite = false;
  let annule = false;
  let morceaux: Blob[] = [];
  let flux: MediaStream | null = null;
  let enregistreur: MediaRecorder | null = null;
  let minuterie: ReturnType<typeof setTimeout> | null = null;

  const libererMicro = () => {
    flux?.getTracks().forEach((t) => t.stop());
    flux = null;
  };

  const surArret = async () => {
    libererMicro();
    if (minuterie !== null) clearTimeout(minuterie);
    minuterie = null;
    if (traite) return;
    traite = true;
    onEnd();
    const type = enregistreur?.mimeType || 'audio/webm';
    const enregistrement = new Blob(morceaux, { type });
    if (enregistrement.size < ENREGISTREMENT_MIN_OCTETS) {
      onError(MESSAGES_DICTEE.tropCourt);
      return;
    }
    toast.info(MESSAGES_DICTEE.transcriptionEnCours);
    try {
      const texte = await transcribeRecording(enregistrement);
      if (texte === '') onError(MESSAGES_DICTEE.rienCompris);
      else onText(texte, true);
    } catch (e) {
      onError(texteEchec(e));
    }
  };

  return {
    isSupported: true,
    start: () => {
      void (async () => {
        traite = false;
        annule = false;
        morceaux = [];
        let s: MediaStream;
        try {
          s = await media.getUserMedia({ audio: true });
        } catch (e) {
          const nom = (e as { name?: string } | null)?.name;
          if (nom === 'NotAllowedError') onError(MESSAGES_DICTEE.microRefuse);
          else if (nom === 'NotFoundError') onError(MESSAGES_DICTEE.aucunMicro);
          else onError(`Micro indisponible : ${nom || (e instanceof Error ? e.message : String(e))}`);
          return;
        }
        flux = s;
        if (annule) {
          libererMicro();
          onEnd();
          return;
        }
        try {
          enregistreur = new Recorder(s);
        } catch (e) {
          libererMicro();
          onError(`Enregistrement impossible : ${e instanceof Error ? e.message : String(e)}`);
          return;
        }
        const r = enregistreur;
        r.ondataavailable = (ev: BlobEvent) => {
          if (ev.data && ev.data.size > 0) morceaux.push(ev.data);
        };
        r.onstop = () => void surArret();
        r.start();
        minuterie = setTimeout(() => {
          if (r.state === 'recording') r.stop();
        }, DUREE_MAX_ENREGISTREMENT_MS);
      })();
    },
    stop: () => {
      annule = true;
      if (enregistreur && enregistreur.state === 'recording') enregistreur.stop();
      else libererMicro();
    },
  };
}

/** The WAV file (PCM 16-bit, mono) of samples between −1 and 1. */
export function encodeWav(samples: ArrayLike<number>, rate: number = TRANSCRIPTION_SAMPLE_RATE): Uint8Array {
  const n = samples.length;
  const octets = new Uint8Array(44 + 2 * n);
  const v = new DataView(octets.buffer);
  const ascii = (pos: number, s: string) => {
    for (let i = 0; i < s.length; i++) v.setUint8(pos + i, s.charCodeAt(i));
  };
  ascii(0, 'RIFF');
  v.setUint32(4, 36 + 2 * n, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  ascii(36, 'data');
  v.setUint32(40, 2 * n, true);
  for (let i = 0; i < n; i++) {
    const x = Math.max(-1, Math.min(1, Number(samples[i]) || 0));
    v.setInt16(44 + 2 * i, Math.trunc(x < 0 ? x * 32768 : x * 32767), true);
  }
  return octets;
}

/** Standard Base64, built in slices so that no single conversion takes the whole file. */
export function bytesToBase64(octets: Uint8Array): string {
  let binaire = '';
  for (let i = 0; i < octets.length; i += TRANCHE_BASE64) {
    binaire += String.fromCharCode(...octets.subarray(i, i + TRANCHE_BASE64));
  }
  return btoa(binaire);
}

/** Mono samples of decoded audio: the first channel, or the mean of the first two. */
export function echantillonsMono(audio: { numberOfChannels: number; getChannelData: (c: number) => Float32Array }): Float32Array {
  const a = audio.getChannelData(0);
  if (audio.numberOfChannels < 2) return a;
  const b = audio.getChannelData(1);
  const sortie = new Float32Array(a.length);
  for (let i = 0; i < a.length; i++) sortie[i] = (a[i] + (b[i] ?? 0)) / 2;
  return sortie;
}

/** The request that asks the AI service for the transcription of a WAV file. */
export function messagesTranscription(wavBase64: string): unknown[] {
  return [
    {
      role: 'user',
      content: [
        { type: 'text', text: CONSIGNE_TRANSCRIPTION },
        { type: 'input_audio', input_audio: { data: wavBase64, format: 'wav' } },
      ],
    },
  ];
}

/** The transcription text of a reply; empty when any step is missing. */
export function texteTranscription(reponse: unknown): string {
  const choix = (reponse as { choices?: unknown } | null)?.choices;
  if (!Array.isArray(choix)) return '';
  const contenu = (choix[0] as { message?: { content?: unknown } } | undefined)?.message?.content;
  return typeof contenu === 'string' ? contenu.trim() : '';
}

/** Resamples a recording to 16 kHz mono WAV and has it transcribed. */
export async function transcribeRecording(enregistrement: Blob): Promise<string> {
  const Contexte = (globalThis as { OfflineAudioContext?: typeof OfflineAudioContext }).OfflineAudioContext;
  if (!Contexte) throw new Error(MESSAGES_DICTEE.indisponible);
  const contexte = new Contexte(1, 1, TRANSCRIPTION_SAMPLE_RATE);
  const audio = await contexte.decodeAudioData(await enregistrement.arrayBuffer());
  const wav = encodeWav(echantillonsMono(audio), TRANSCRIPTION_SAMPLE_RATE);
  const reponse = await aiCreditsChat('transcribe', messagesTranscription(bytesToBase64(wav)));
  return texteTranscription(reponse);
}
