// The PDF/A-3 read back by the standard tools: qpdf's structure check, and
// pikepdf for the attachment, the output intent, the XMP and the trailer.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { PDFDocument, PDFName, PDFNumber, PDFString, PDFArray } from 'pdf-lib';
import { convertirEnPdfA3, paquetXmp, titreFacturX } from './pdfa3';
import { generateFacturXXml } from '../facturx/index';
import { corpus } from '../facturx/corpus.fixtures';

const dossier = mkdtempSync(join(tmpdir(), 'calvorin-pdfa3-'));
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

// Documents as the builder writes them (accents, "€", "&amp;" and all).
const documentDuCorpus = (nom: string): string => {
  const c = corpus().find((x) => x.nom === nom)!;
  return generateFacturXXml(c.facture, c.profil, c.acheteur, c.options);
};
const XML_FACTURE = documentDuCorpus('caracteres-de-controle');
const XML_AVOIR = documentDuCorpus('avoir-total');

/** A base PDF as the printer leaves it: two pages, a link, an information dictionary of its own. */
async function pdfDeBase(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.setAuthor('Quelqu’un');
  doc.setSubject('Sujet');
  doc.setKeywords(['facture']);
  const page = doc.addPage([595, 842]);
  page.drawText('Facture', { x: 50, y: 780 });
  doc.addPage([595, 842]);
  const lien = doc.context.register(
    doc.context.obj({
      Type: 'Annot',
      Subtype: 'Link',
      Rect: [50, 50, 200, 70],
      F: 2,
      A: { S: 'URI', URI: PDFString.of('https://www.example.org') },
    }),
  );
  page.node.set(PDFName.of('Annots'), doc.context.obj([lien]));
  return doc.save();
}

interface Lecture {
  version: string;
  noms: string[];
  xml: string | null;
  mime: string | null;
  relation: string | null;
  af_est_la_piece: boolean;
  intention: { S: string; OutputConditionIdentifier: string; Info: string; N: number; profil: number } | null;
  xmp: Record<string, string>;
  info: Record<string, string> | null;
  id: string[] | null;
  annotations: number[];
  flux_objets: boolean;
}

async function convertirEtLire(xml: string, numero: string, nom: string): Promise<{ chemin: string; lu: Lecture }> {
  const sortie = await convertirEnPdfA3(await pdfDeBase(), xml, numero, new Date('2026-03-07T09:15:42Z'));
  const chemin = join(dossier, nom);
  writeFileSync(chemin, sortie);
  const json = execFileSync('/usr/bin/python3', [join(__dirname, 'lirePdf.py'), chemin], { encoding: 'utf8' });
  return { chemin, lu: JSON.parse(json) as Lecture };
}

const FX = '{urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#}';

describe('PDF/A-3 Factur-X', () => {
  it('passes qpdf and carries the XML, the intent, the XMP and a fresh identifier', async () => {
    const { chemin, lu } = await convertirEtLire(XML_FACTURE, 'F-2026-0001', 'facture.pdf');
    expect(() => execFileSync('qpdf', ['--check', chemin], { encoding: 'utf8' })).not.toThrow();

    expect(lu.version).toBe('1.7');
    expect(lu.noms).toEqual(['factur-x.xml']);
    expect(Buffer.from(lu.xml!, 'base64').equals(Buffer.from(XML_FACTURE, 'utf8'))).toBe(true);
    expect(lu.mime).toBe('/text/xml');
    expect(lu.relation).toBe('/Alternative');
    expect(lu.af_est_la_piece).toBe(true);
    expect(lu.intention).toMatchObject({ S: '/GTS_PDFA1', OutputConditionIdentifier: 'sRGB IEC61966-2.1', Info: 'sRGB IEC61966-2.1', N: 3 });
    expect(lu.intention!.profil).toBeGreaterThan(128);
    expect(lu.xmp).toMatchObject({
      'pdfaid:part': '3',
      'pdfaid:conformance': 'B',
      'dc:title': 'Facture F-2026-0001',
      'xmp:CreatorTool': 'Calvorin',
      'xmp:CreateDate': '2026-03-07T09:15:42Z',
      'pdf:Producer': 'Calvorin (Factur-X PDF/A-3)',
      [`${FX}DocumentType`]: 'INVOICE',
      [`${FX}DocumentFileName`]: 'factur-x.xml',
      [`${FX}Version`]: '1.0',
      [`${FX}ConformanceLevel`]: 'EN 16931',
    });
    // Earlier entries (author, subject, keywords) are gone; only five remain.
    expect(Object.keys(lu.info!).sort()).toEqual(['/CreationDate', '/Creator', '/ModDate', '/Producer', '/Title']);
    expect(lu.info!['/Title']).toBe('Facture F-2026-0001');
    expect(lu.info!['/CreationDate']).toMatch(/^D:20260307091542Z/);
    expect(lu.id).toHaveLength(2);
    expect(lu.id![0]).toMatch(/^[0-9a-f]{32}$/);
    expect(lu.id![1]).toBe(lu.id![0]);
    expect(lu.annotations).toEqual([4]);
    expect(lu.flux_objets).toBe(false);
  });

  it('titles a credit note "Avoir" while its document type stays INVOICE, and draws a new identifier each time', async () => {
    const a = await convertirEtLire(XML_AVOIR, 'AV-2026-0001', 'avoir-1.pdf');
    const b = await convertirEtLire(XML_AVOIR, 'AV-2026-0001', 'avoir-2.pdf');
    expect(a.lu.info!['/Title']).toBe('Avoir AV-2026-0001');
    expect(a.lu.xmp['dc:title']).toBe('Avoir AV-2026-0001');
    expect(a.lu.xmp[`${FX}DocumentType`]).toBe('INVOICE');
    expect(a.lu.id![0]).not.toBe(b.lu.id![0]);
  });

  it.each([
    ['<ram:TypeCode>381</ram:TypeCode>', 'Avoir X'],
    ['<ram:TypeCode> 381\n</ram:TypeCode>', 'Avoir X'],
    ['<ram:TypeCode>380</ram:TypeCode>', 'Facture X'],
    ['<ram:TypeCode>3810</ram:TypeCode>', 'Facture X'],
    ['<ram:ID>381</ram:ID>', 'Facture X'],
  ])('titre of %j is %s', (xml, titre) => {
    expect(titreFacturX(xml, 'X')).toBe(titre);
  });

  it('escapes the title in the XMP and keeps it plain in the information dictionary', async () => {
    expect(paquetXmp('Facture A&B "<1>"', new Date(0))).toContain('>Facture A&amp;B &quot;&lt;1&gt;&quot;<');
    const { lu } = await convertirEtLire(XML_FACTURE, 'R&D-1', 'esperluette.pdf');
    expect(lu.info!['/Title']).toBe('Facture R&D-1');
    expect(lu.xmp['dc:title']).toBe('Facture R&D-1');
  });

  it('sets the print flag on every annotation dictionary, whatever flags it had', async () => {
    const doc = await PDFDocument.load(await pdfDeBase());
    const page = doc.getPages()[1];
    const annot = (f: number) => doc.context.obj({ Type: 'Annot', Subtype: 'Link', Rect: [0, 0, 1, 1], F: f });
    page.node.set(PDFName.of('Annots'), doc.context.obj([annot(0), doc.context.register(annot(6))]));
    const sortie = await PDFDocument.load(await convertirEnPdfA3(await doc.save(), XML_FACTURE, 'F-1'));
    const flags = sortie.getPages().flatMap((p) => {
      const a = p.node.lookupMaybe(PDFName.of('Annots'), PDFArray);
      return a ? a.asArray().map((_, i) => (a.lookup(i) as import('pdf-lib').PDFDict).lookup(PDFName.of('F'), PDFNumber).asNumber()) : [];
    });
    expect(flags).toEqual([4, 4, 4]);
  });

  it('rejects bytes that are not a PDF', async () => {
    await expect(convertirEnPdfA3(new TextEncoder().encode('pas un PDF'), XML_FACTURE, 'F-1')).rejects.toThrow();
  });
});
