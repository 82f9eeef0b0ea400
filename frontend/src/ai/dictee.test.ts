import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bytesToBase64, encodeWav, echantillonsMono, MESSAGES_DICTEE, recordForTranscription, startDictation, texteTranscription } from './dictee';
import { useToastStore } from '../core/notices/toast';
import { StockageFactice, installerPont } from '../test/support';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

beforeEach(() => useToastStore.setState({ items: [] }));

describe('encodeWav', () => {
  it('is read back by Python as 16 kHz mono 16-bit with the clamped, truncated samples', () => {
    const samples = [-1, 1, 0, 0.5, -0.5, 2, -3, 0.00002, -0.00002];
    const dossier = mkdtempSync(join(tmpdir(), 'calvorin-wav-'));
    const fichier = join(dossier, 'a.wav');
    writeFileSync(fichier, encodeWav(samples, 16000));
    const lu = execFileSync('python3', [
      '-c',
      'import wave,sys,struct,json\nw=wave.open(sys.argv[1])\nn=w.getnframes()\nprint(json.dumps([w.getnchannels(),w.getsampwidth(),w.getframerate(),n,list(struct.unpack("<%dh"%n,w.readframes(n)))]))',
      fichier,
    ]).toString();
    expect(JSON.parse(lu)).toEqual([1, 2, 16000, 9, [-32768, 32767, 0, 16383, -16384, 32767, -32768, 0, 0]]);
  });

  it('writes the header sizes from the number of samples', () => {
    const v = new DataView(encodeWav(new Float32Array(3)).buffer);
    expect([v.getUint32(4, true), v.getUint32(28, true), v.getUint32(40, true), v.byteLength]).toEqual([42, 32000, 6, 50]);
  });
});

describe('bytesToBase64 and the decoded audio', () => {
  it('encodes across slices as one Base64 text', () => {
    const octets = new Uint8Array(70_000).map((_, i) => (i * 7) % 256);
    expect(bytesToBase64(octets)).toBe(Buffer.from(octets).toString('base64'));
  });

  it('averages the first two channels of a stereo recording', () => {
    const canaux = [Float32Array.from([1, 0.5]), Float32Array.from([0, -0.5]), Float32Array.from([9, 9])];
    expect(Array.from(echantillonsMono({ numberOfChannels: 3, getChannelData: (c) => canaux[c] }))).toEqual([0.5, 0]);
    expect(echantillonsMono({ numberOfChannels: 1, getChannelData: (c) => canaux[c] })).toBe(canaux[0]);
  });

  it.each([
    [{ choices: [{ message: { content: '  bonjour \n' } }] }, 'bonjour'],
    [{ choices: [] }, ''],
    [{}, ''],
    [null, ''],
    [{ choices: [{ message: { content: null } }] }, ''],
  ])('transcription of %j is %j', (reponse, texte) => {
    expect(texteTranscription(reponse)).toBe(texte);
  });
});

// A speech recogniser driven by the test.
class ReconnaisseurFactice {
  static dernier: ReconnaisseurFactice;
  lang = '';
  continuous = false;
  interimResults = false;
  onresult: ((e: unknown) => void) | null = null;
  onerror: ((e: { error?: string }) => void) | null = null;
  onend: (() => void) | null = null;
  demarre = 0;
  constructor() {
    ReconnaisseurFactice.dernier = this;
  }
  start() {
    this.demarre += 1;
  }
  stop() {
    this.onend?.();
  }
}

interface Enregistreur {
  state: string;
  mimeType: string;
  ondataavailable: ((e: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  start: () => void;
  stop: () => void;
}

/** Microphone and recorder fakes; `taille` is the recorded size in bytes. */
function installerMicro(options: { taille?: number; refus?: string; attente?: Promise<void> } = {}) {
  const pistes = { arretees: 0 };
  const enregistreurs: Enregistreur[] = [];
  const flux = { getTracks: () => [{ stop: () => (pistes.arretees += 1) }] };
  vi.stubGlobal('navigator', {
    mediaDevices: {
      getUserMedia: async () => {
        await options.attente;
        if (options.refus) throw Object.assign(new Error('refus'), { name: options.refus });
        return flux;
      },
    },
  });
  vi.stubGlobal(
    'MediaRecorder',
    class {
      state = 'inactive';
      mimeType = 'audio/mp4';
      ondataavailable: ((e: { data: Blob }) => void) | null = null;
      onstop: (() => void) | null = null;
      constructor() {
        enregistreurs.push(this);
      }
      start() {
        this.state = 'recording';
      }
      stop() {
        this.state = 'inactive';
        this.ondataavailable?.({ data: new Blob([new Uint8Array(options.taille ?? 5000)]) });
        this.onstop?.();
      }
    },
  );
  // Decoding gives a short stereo tone at 16 kHz.
  vi.stubGlobal(
    'OfflineAudioContext',
    class {
      constructor(
        public canaux: number,
        public longueur: number,
        public taux: number,
      ) {}
      async decodeAudioData() {
        return { numberOfChannels: 2, getChannelData: (c: number) => new Float32Array(1600).fill(c === 0 ? 0.5 : -0.5) };
      }
    },
  );
  return { pistes, enregistreurs };
}

function rappels() {
  const journal: string[] = [];
  return {
    journal,
    onText: (t: string, f: boolean) => journal.push(`texte:${t}:${f}`),
    onError: (m: string) => journal.push(`erreur:${m}`),
    onEnd: () => journal.push('fin'),
  };
}

// setImmediate stays real when a test fakes the timers.
const attendre = async (n = 5) => {
  for (let i = 0; i < n; i++) await new Promise<void>((r) => setImmediate(r));
};

describe('startDictation with speech recognition', () => {
  let stockage: StockageFactice;
  beforeEach(() => {
    stockage = new StockageFactice();
    vi.stubGlobal('localStorage', stockage);
    vi.stubGlobal('webkitSpeechRecognition', ReconnaisseurFactice);
  });

  it('joins final results with one space and reports provisional text as not final', () => {
    const r = rappels();
    const c = startDictation(r.onText, r.onError, r.onEnd);
    c.start();
    const rec = ReconnaisseurFactice.dernier;
    expect([rec.lang, rec.continuous, rec.interimResults]).toEqual(['fr-FR', true, true]);
    const res = (isFinal: boolean, transcript: string) => ({ isFinal, 0: { transcript } });
    rec.onresult?.({ resultIndex: 0, results: [res(true, 'bonjour'), res(false, 'tout')] });
    rec.onresult?.({ resultIndex: 1, results: [res(true, 'bonjour'), res(true, 'le monde')] });
    c.stop();
    expect(r.journal).toEqual(['texte:bonjour tout:false', 'texte:bonjour le monde:true', 'fin']);
  });

  it.each([
    ['no-speech', []],
    ['aborted', []],
    ['not-allowed', [`erreur:${MESSAGES_DICTEE.microRefuse}`]],
    ['audio-capture', ['erreur:Dictée interrompue (audio-capture).']],
    [undefined, ['erreur:Dictée interrompue (erreur inconnue).']],
  ])('the recognition error %s gives %j', (code, attendu) => {
    const r = rappels();
    startDictation(r.onText, r.onError, r.onEnd).start();
    ReconnaisseurFactice.dernier.onerror?.({ error: code });
    expect(r.journal).toEqual(attendu);
    expect(stockage.donnees.has('calvorin.voix.mode')).toBe(false);
  });

  it('falls back on the recorder for good after a "network" error', async () => {
    const micro = installerMicro();
    const pont = installerPont();
    pont.reponses.set('ai_credits_chat', () => ({ choices: [{ message: { content: ' Bonjour Paris ' } }], credits: { spent: 1, balance: 9 } }));
    const r = rappels();
    const c = startDictation(r.onText, r.onError, r.onEnd);
    c.start();
    ReconnaisseurFactice.dernier.onerror?.({ error: 'network' });
    ReconnaisseurFactice.dernier.onend?.();
    expect(stockage.donnees.get('calvorin.voix.mode')).toBe('serveur');
    expect(useToastStore.getState().items.map((n) => [n.message, n.ttl])).toEqual([[MESSAGES_DICTEE.basculeEnregistrement, 7000]]);
    await attendre();
    expect(micro.enregistreurs[0].state).toBe('recording');
    c.stop();
    await attendre(10);
    expect(r.journal).toEqual(['fin', 'texte:Bonjour Paris:true']);
    const input = pont.appels.find((a) => a.cmd === 'ai_credits_chat')?.args.input as { task: string; tools: unknown; max_tokens: unknown; messages: { content: { type: string; input_audio?: { data: string; format: string } }[] }[] };
    expect([input.task, input.tools, input.max_tokens]).toEqual(['transcribe', null, null]);
    const audio = input.messages[0].content[1];
    expect(audio.type).toBe('input_audio');
    expect(audio.input_audio?.format).toBe('wav');
    const wav = Buffer.from(audio.input_audio!.data, 'base64');
    // Stereo +0.5 / −0.5 averaged into silence, at 16 kHz.
    expect([wav.readUInt32LE(24), wav.readUInt16LE(22), wav.readUInt32LE(40), wav.readInt16LE(44)]).toEqual([16000, 1, 3200, 0]);
    expect(micro.pistes.arretees).toBe(1);

    // Every later dictation records at once.
    const n = micro.enregistreurs.length;
    startDictation(r.onText, r.onError, r.onEnd).start();
    await attendre();
    expect(micro.enregistreurs.length).toBe(n + 1);
  });
});

describe('recordForTranscription', () => {
  beforeEach(() => vi.stubGlobal('localStorage', new StockageFactice()));

  it('is not supported without microphone capture', () => {
    vi.stubGlobal('navigator', {});
    const r = rappels();
    const c = recordForTranscription(r.onText, r.onError, r.onEnd);
    c.start();
    c.stop();
    expect(c.isSupported).toBe(false);
    expect(r.journal).toEqual([`erreur:${MESSAGES_DICTEE.indisponible}`]);
  });

  it.each([
    ['NotAllowedError', MESSAGES_DICTEE.microRefuse],
    ['NotFoundError', MESSAGES_DICTEE.aucunMicro],
    ['NotReadableError', 'Micro indisponible : NotReadableError'],
  ])('a microphone refused with %s says so', async (nom, message) => {
    installerMicro({ refus: nom });
    const r = rappels();
    recordForTranscription(r.onText, r.onError, r.onEnd).start();
    await attendre();
    expect(r.journal).toEqual([`erreur:${message}`]);
  });

  it('refuses a recording under 2,000 bytes without any request', async () => {
    installerMicro({ taille: 1999 });
    const pont = installerPont();
    const r = rappels();
    const c = recordForTranscription(r.onText, r.onError, r.onEnd);
    c.start();
    await attendre();
    c.stop();
    await attendre();
    expect(r.journal).toEqual(['fin', `erreur:${MESSAGES_DICTEE.tropCourt}`]);
    expect(pont.appels.filter((a) => a.cmd === 'ai_credits_chat')).toEqual([]);
  });

  it('a stop while the microphone is asked releases it and ends, with no recording', async () => {
    let liberer!: () => void;
    const micro = installerMicro({ attente: new Promise<void>((r) => (liberer = r)) });
    const r = rappels();
    const c = recordForTranscription(r.onText, r.onError, r.onEnd);
    c.start();
    c.stop();
    liberer();
    await attendre();
    expect(r.journal).toEqual(['fin']);
    expect(micro.enregistreurs).toEqual([]);
    expect(micro.pistes.arretees).toBe(1);
  });

  it('stops by itself at 120 seconds and transcribes; the no-credits marker becomes its sentence', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const micro = installerMicro();
    const pont = installerPont();
    pont.reponses.set('ai_credits_chat', () => {
      throw 'Crédits épuisés __NO_CREDITS__';
    });
    const r = rappels();
    recordForTranscription(r.onText, r.onError, r.onEnd).start();
    await attendre();
    vi.advanceTimersByTime(119_999);
    expect(micro.enregistreurs[0].state).toBe('recording');
    vi.advanceTimersByTime(1);
    await attendre(10);
    expect(r.journal).toEqual([
      'fin',
      "erreur:Vous n'avez plus de crédits IA. Ils sont rechargés à chaque renouvellement de votre abonnement.",
    ]);
  });

  it.each([
    [() => ({ choices: [] }), `erreur:${MESSAGES_DICTEE.rienCompris}`],
    [() => {
      throw new Error('Service indisponible');
    }, 'erreur:Service indisponible'],
  ])('an empty or failed transcription is reported (%#)', async (reponse, attendu) => {
    installerMicro();
    const pont = installerPont();
    pont.reponses.set('ai_credits_chat', reponse);
    const r = rappels();
    const c = recordForTranscription(r.onText, r.onError, r.onEnd);
    c.start();
    await attendre();
    c.stop();
    await attendre(10);
    expect(r.journal).toEqual(['fin', attendu]);
  });
});
