# Reads back a Factur-X PDF with pikepdf and prints what the tests check, as JSON.
import base64, json, sys
import pikepdf

pdf = pikepdf.open(sys.argv[1])
racine = pdf.Root
fichiers = pdf.attachments
piece = fichiers.get('factur-x.xml')
# The attachment's file dictionary (its /EF, /AFRelationship).
fiche = piece.obj if piece is not None else None
af = racine.get('/AF')
intentions = racine.get('/OutputIntents')
intention = intentions[0] if intentions is not None and len(intentions) > 0 else None
meta = pdf.open_metadata()
annotations = []
for page in pdf.pages:
    for a in page.obj.get('/Annots', []):
        annotations.append(int(a.get('/F', -1)))
info = pdf.trailer.get('/Info')
ident = pdf.trailer.get('/ID')
print(json.dumps({
    'version': pdf.pdf_version,
    'noms': list(fichiers.keys()),
    'xml': base64.b64encode(piece.get_file().read_bytes()).decode() if piece else None,
    'mime': str(fiche.EF.F.get('/Subtype')) if fiche else None,
    'relation': str(fiche.get('/AFRelationship')) if fiche else None,
    'af_est_la_piece': bool(af is not None and len(af) == 1 and fiche is not None and af[0].objgen == fiche.objgen),
    'intention': None if intention is None else {
        'S': str(intention.S),
        'OutputConditionIdentifier': str(intention.OutputConditionIdentifier),
        'Info': str(intention.get('/Info')),
        'N': int(intention.DestOutputProfile.N),
        'profil': len(intention.DestOutputProfile.read_bytes()),
    },
    'xmp': {k: str(meta.get(k)) for k in [
        'pdfaid:part', 'pdfaid:conformance', 'dc:title', 'xmp:CreatorTool', 'xmp:CreateDate', 'pdf:Producer',
        '{urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#}DocumentType',
        '{urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#}DocumentFileName',
        '{urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#}Version',
        '{urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#}ConformanceLevel',
    ]},
    'info': {str(k): str(v) for k, v in info.items()} if info is not None else None,
    'id': [bytes(x).hex() for x in ident] if ident is not None else None,
    'annotations': annotations,
    'flux_objets': any(o.get('/Type') == '/ObjStm' for o in pdf.objects if isinstance(o, pikepdf.Stream)),
}))
