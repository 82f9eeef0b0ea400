// The one file a message of the assistant may carry.
import { bytesToBase64 } from './dictee';

export const ATTACHMENT_TYPES = [
  'application/pdf',
  'image/png',
  'image/jpeg',
  'image/webp',
  'text/plain',
  'text/csv',
  'text/html',
] as const;

export const ATTACHMENT_MAX_BYTES = 5 * 1024 * 1024;

export const MESSAGE_FORMAT_REFUSE = 'Format non supporté. PDF / PNG / JPG / WebP / TXT / CSV / HTML uniquement.';
export const MESSAGE_TROP_VOLUMINEUX = 'Fichier trop volumineux. Maximum 5 Mo.';

export type AttachmentContent =
  | { kind: 'text'; text: string }
  | { kind: 'image'; type: string; base64: string }
  | { kind: 'document'; type: string; base64: string }
  | { kind: 'unsupported' };

/** Whether a chosen file may be attached: null, or the notice that refuses it. */
export function refusPieceJointe(fichier: { type: string; size: number }): string | null {
  if (!(ATTACHMENT_TYPES as readonly string[]).includes(fichier.type)) return MESSAGE_FORMAT_REFUSE;
  if (fichier.size > ATTACHMENT_MAX_BYTES) return MESSAGE_TROP_VOLUMINEUX;
  return null;
}

export async function readAttachment(fichier: Blob & { name?: string }): Promise<AttachmentContent> {
  switch (fichier.type) {
    case 'text/plain':
    case 'text/csv':
    case 'text/html':
      return { kind: 'text', text: await fichier.text() };
    case 'image/png':
    case 'image/jpeg':
    case 'image/webp':
      return { kind: 'image', type: fichier.type, base64: bytesToBase64(new Uint8Array(await fichier.arrayBuffer())) };
    case 'application/pdf':
      return { kind: 'document', type: fichier.type, base64: bytesToBase64(new Uint8Array(await fichier.arrayBuffer())) };
    default:
      return { kind: 'unsupported' };
  }
}
