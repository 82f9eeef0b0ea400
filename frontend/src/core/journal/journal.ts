// Journal lines written from the page. Writing never throws, never waits and
// never shows anything.
import { nativeInvoke } from '../../lib/api/native';

type Niveau = 'INFO' | 'AVERT' | 'ERREUR';

function ecrire(level: Niveau, source: string, message: string): void {
  try {
    nativeInvoke('journal_write', { level, source, message }).catch(() => {});
  } catch {
    // the line is lost, the caller goes on
  }
}

/** Message of an error line: the message and, when known, where it came from. */
function messageJournal(erreur: unknown): string {
  if (erreur instanceof Error) {
    const message = erreur.message;
    if (typeof erreur.stack === 'string' && erreur.stack.length > 0) {
      const suite = erreur.stack.split('\n').slice(1, 4).join(' ').trim();
      return message + ' | ' + suite;
    }
    return message;
  }
  try {
    return String(erreur);
  } catch {
    return Object.prototype.toString.call(erreur);
  }
}

export function logInfo(source: string, message: string): void {
  ecrire('INFO', source, message);
}

export function logAvert(source: string, message: string): void {
  ecrire('AVERT', source, message);
}

export function logErreur(source: string, erreur: unknown): void {
  let message: string;
  try {
    message = messageJournal(erreur);
  } catch {
    message = '(erreur illisible)';
  }
  ecrire('ERREUR', source, message);
}

export function journalLire(lines = 300): Promise<string> {
  return nativeInvoke<string>('journal_read', { lines });
}

export function journalChemin(): Promise<string> {
  return nativeInvoke<string>('journal_path');
}

export function journalVider(): Promise<unknown> {
  return nativeInvoke('journal_clear');
}

export function installerCaptureGlobale(): void {
  window.addEventListener('error', (evenement: ErrorEvent) => {
    logErreur('exception', evenement.error ?? evenement.message);
  });
  window.addEventListener('unhandledrejection', (evenement: PromiseRejectionEvent) => {
    logErreur('promesse-rejetee', evenement.reason);
  });
}
