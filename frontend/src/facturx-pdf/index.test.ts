import { beforeEach, describe, expect, it, vi } from 'vitest';
import { PDFDocument } from 'pdf-lib';

const appels = vi.hoisted(() => ({
  exportHtmlToPdf: vi.fn(),
  readFile: vi.fn(),
  saveFile: vi.fn(),
  deleteFile: vi.fn(),
  openPath: vi.fn(),
}));
vi.mock('../documents/pdfExport', () => ({ exportHtmlToPdf: appels.exportHtmlToPdf }));
vi.mock('../lib/api/commands', () => ({
  readFile: appels.readFile,
  saveFile: appels.saveFile,
  deleteFile: appels.deleteFile,
  openPath: appels.openPath,
}));

import { exportFacturXPdf } from './index';

const XML = '<rsm:CrossIndustryInvoice><ram:TypeCode>380</ram:TypeCode></rsm:CrossIndustryInvoice>';
let base: number[];

beforeEach(async () => {
  const doc = await PDFDocument.create();
  doc.addPage();
  base = Array.from(await doc.save());
  for (const f of Object.values(appels)) f.mockReset();
  appels.exportHtmlToPdf.mockImplementation(async (_html: string, nom: string) => `/telechargements/${nom}`);
  appels.readFile.mockResolvedValue(base);
  appels.saveFile.mockResolvedValue(null);
  appels.deleteFile.mockResolvedValue(null);
  appels.openPath.mockResolvedValue(null);
});

describe('exportFacturXPdf', () => {
  it('prints the base PDF under its Factur-X name, writes the PDF/A-3 over it, opens it and gives its path', async () => {
    const chemin = await exportFacturXPdf('<html></html>', XML, 'F/2025/0001');
    expect(chemin).toBe('/telechargements/facture-F_2025_0001-factur-x.pdf');
    expect(appels.exportHtmlToPdf).toHaveBeenCalledWith('<html></html>', 'facture-F_2025_0001-factur-x.pdf');
    const [cible, octets] = appels.saveFile.mock.calls[0];
    expect(cible).toBe(chemin);
    const relu = await PDFDocument.load(octets as Uint8Array, { updateMetadata: false });
    expect(relu.getTitle()).toBe('Facture F/2025/0001');
    expect(appels.openPath).toHaveBeenCalledWith(chemin);
    expect(appels.deleteFile).not.toHaveBeenCalled();
  });

  it.each([
    ['a:b*c?"d<e>|f', 'facture-a_b_c_d_e_f-factur-x.pdf'],
    ['  F  2025\t\\\\01 ', 'facture- F 2025 _01 -factur-x.pdf'],
  ])('names the file of number %j %s', async (numero, nom) => {
    await exportFacturXPdf('', XML, numero);
    expect(appels.exportHtmlToPdf.mock.calls[0][1]).toBe(nom);
  });

  it('rejects without deleting anything when no base PDF was produced', async () => {
    appels.exportHtmlToPdf.mockResolvedValue('');
    await expect(exportFacturXPdf('', XML, 'F-1')).rejects.toThrow('Échec de la génération du PDF de base.');
    expect(appels.deleteFile).not.toHaveBeenCalled();
  });

  it.each<[string, () => void, string | RegExp]>([
    ['the read fails', () => appels.readFile.mockRejectedValue('Lecture du fichier impossible.'), 'Lecture du fichier impossible.'],
    ['the bytes are not a PDF', () => appels.readFile.mockResolvedValue(Array.from(new TextEncoder().encode('pas un PDF'))), /./],
    ['the write fails', () => appels.saveFile.mockRejectedValue(new Error('Disque plein.')), 'Disque plein.'],
    ['the write and the deletion fail', () => {
      appels.saveFile.mockRejectedValue(new Error('Disque plein.'));
      appels.deleteFile.mockRejectedValue(new Error('Suppression refusée.'));
    }, 'Disque plein.'],
  ])('deletes the base PDF and rejects with the failed step when %s', async (_cas, preparer, message) => {
    preparer();
    await expect(exportFacturXPdf('', XML, 'F-1')).rejects.toThrow(message);
    expect(appels.deleteFile).toHaveBeenCalledWith('/telechargements/facture-F-1-factur-x.pdf');
    expect(appels.openPath).not.toHaveBeenCalled();
  });

  it('succeeds when the file cannot be opened afterwards', async () => {
    appels.openPath.mockRejectedValue(new Error('Aucune application.'));
    await expect(exportFacturXPdf('', XML, 'F-1')).resolves.toBe('/telechargements/facture-F-1-factur-x.pdf');
  });
});
