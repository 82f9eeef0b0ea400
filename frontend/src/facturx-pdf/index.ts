// Factur-X file: the invoice PDF printed by the core, turned into a PDF/A-3
// carrying the CII XML, written over the same file. Loaded on first use.
import { exportHtmlToPdf } from '../documents/pdfExport';
import { deleteFile, openPath, readFile, saveFile } from '../lib/api/commands';
import { texteErreur } from '../lib/api/erreurs';
import { convertirEnPdfA3 } from './pdfa3';

const enErreur = (e: unknown): Error => (e instanceof Error ? e : new Error(texteErreur(e)));

export async function exportFacturXPdf(html: string, xml: string, numero: string): Promise<string> {
  const nom = `facture-${numero}-factur-x.pdf`.replace(/[\\/:*?"<>|]+/g, '_').replace(/\s+/g, ' ').trim();
  const chemin = await exportHtmlToPdf(html, nom);
  if (!chemin) throw new Error('Échec de la génération du PDF de base.');
  try {
    const octets = await readFile(chemin);
    await saveFile(chemin, await convertirEnPdfA3(Uint8Array.from(octets), xml, numero));
  } catch (e) {
    // No half-made Factur-X left behind: the caller offers the XML alone.
    await deleteFile(chemin).catch(() => undefined);
    throw enErreur(e);
  }
  await openPath(chemin).catch(() => undefined);
  if (typeof document !== 'undefined') (document.activeElement as HTMLElement | null)?.blur?.();
  return chemin;
}
