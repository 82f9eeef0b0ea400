import { describe, expect, it } from 'vitest';
import { analyserImport, champDepuisEntete, csvClients, devinerColonnes, ficheImportee, filtrerClients, validerClient, verifierSiretClient, MESSAGE_EMAIL, MESSAGE_TELEPHONE } from './clients';
import type { ClientRecord } from '../domaine/ventes/records';

describe('client import', () => {
  it.each([
    ['semicolon header, no tab', 'nom;ville\nAtelier Nord;Cannes', [{ name: 'Atelier Nord', city: 'Cannes' }]],
    ['Prénom and Nom joined', 'Prénom,Nom,Email\nJeanne,Durand,j@d.fr', [{ name: 'Jeanne Durand', email: 'j@d.fr' }]],
    [
      'tab lines without header',
      'Atelier Nord\ta@nord.fr\t06 12 34 56 78\tCannes\nStudio Sud\ts@sud.fr\t04 93 00 00 00\tNice',
      [
        { name: 'Atelier Nord', email: 'a@nord.fr', phone: '06 12 34 56 78', address: 'Cannes' },
        { name: 'Studio Sud', email: 's@sud.fr', phone: '04 93 00 00 00', address: 'Nice' },
      ],
    ],
    [
      'an empty first cell keeps its column',
      'Contact\tNom\tVille\n\tAtelier Nord\tCannes\r\nMarc\tStudio Sud\tNice\r\n',
      [{ name: 'Atelier Nord', city: 'Cannes' }, { contact: 'Marc', name: 'Studio Sud', city: 'Nice' }],
    ],
    ['blank lines dropped', '\nnom;ville\n   \nA;Cannes\n\n \r\nB;Nice\n', [{ name: 'A', city: 'Cannes' }, { name: 'B', city: 'Nice' }]],
    ['quotes are not interpreted', 'nom,ville\n"Dupont, fils",Lyon', [{ name: '"Dupont', city: 'fils"' }]],
    ['numeric first line is data', '75011;Paris\n13001;Marseille', [{ postal: '75011', name: 'Paris' }, { postal: '13001', name: 'Marseille' }]],
    ['cells beyond the columns ignored', 'nom;ville\nA;Cannes;extra', [{ name: 'A', city: 'Cannes' }]],
  ])('%s', (_nom, texte, attendu) => {
    expect(analyserImport(texte).lignes).toEqual(attendu);
  });

  it('gives no rows for blank text', () => {
    expect(analyserImport('  \n\t\n')).toEqual({ champs: [], lignes: [] });
  });

  it('names a column when no header gives "name"', () => {
    expect(analyserImport('Label;Email\nAtelier;a@b.fr').champs).toEqual(['name', 'email']);
    expect(analyserImport('ville;email\nCannes;a@b.fr').champs).toEqual(['name', 'email']);
    expect(analyserImport('code;ville;x\n1;Cannes;Atelier').champs).toEqual(['code', 'city', 'name']);
  });

  it.each([
    ['Nom', 'name'], ['Prénom', 'name'], ['Nom du contact', 'name'], ['Code client', 'name'], ['Raison sociale', 'name'],
    ['Société', 'name'], ['E-mail', 'email'], ['Courriel', 'email'], ['Téléphone', 'phone'], ['Portable', 'phone'],
    ['Adresse', 'address'], ['Rue', 'address'], ['Ville', 'city'], ['Commune', 'city'], ['CP', 'postal'],
    ['Code postal', 'postal'], ['Zip', 'postal'], ['SIREN', 'siret'], ['Pays', 'country'], ['Contact', 'contact'],
    ['Interlocuteur', 'contact'], ['Catégorie', 'tag'], ['Statut', 'tag'], ['Remarques', 'notes'], ['N° TVA', 'n__tva'],
  ])('header %s gives %s', (entete, champ) => {
    expect(champDepuisEntete(entete)).toBe(champ);
  });

  it.each([
    ['classes of cells', [['CL0001', 'Atelier', 'a@b.fr', '75011', '732 829 320', '+33 6 12 34 56 78', 'Rue X', 'Paris', 'Jean', 'Extra']],
      ['code', 'name', 'email', 'postal', 'siret', 'phone', 'address', 'city', 'contact', undefined]],
    ['only the first email column', [['a@b.fr', 'c@d.fr', 'Nom']], ['email', undefined, 'name']],
    ['name falls on a column without field', [['a@b.fr', '']], ['email', 'name']],
    ['tie goes to the class met first', [['Atelier'], ['a@b.fr'], [''], ['Studio'], ['c@d.fr']], ['name']],
  ])('guesses %s', (_nom, lignes, attendu) => {
    expect(devinerColonnes(lignes)).toEqual(attendu);
  });

  it('builds a card per named line, "actif" by default, no code kept', () => {
    expect(ficheImportee({ name: 'A', code: 'X9', tag: '', city: 'Nice' })).toEqual({ name: 'A', city: 'Nice', tag: 'actif' });
    expect(ficheImportee({ label: 'B', tag: 'pause' })).toEqual({ name: 'B', tag: 'pause' });
    expect(ficheImportee({ city: 'Nice' })).toBeUndefined();
  });
});

describe('client checks', () => {
  it.each([
    [{ name: '  ' }, 'Le nom du client est obligatoire.'],
    [{ name: 'x'.repeat(121) }, 'Le nom du client est trop long (121 caractères, maximum 120).'],
    [{ name: 'A', contact: 'x'.repeat(81) }, 'Le contact est trop long (81 caractères, maximum 80).'],
    [{ name: 'A', notes: 'x'.repeat(2001) }, 'Les notes est trop long (2\u202f001 caractères, maximum 2\u202f000).'],
    [{ name: 'A', email: 'pas-une-adresse' }, MESSAGE_EMAIL],
    [{ name: 'A', phone: 'abc' }, MESSAGE_TELEPHONE],
    [{ name: 'A', postal: '-75' }, 'Le code postal n\'est pas valide (ex. 75011).'],
    [{ name: 'A', postal: '7' }, 'Le code postal n\'est pas valide (ex. 75011).'],
    [{ name: 'A', siret: '1234' }, 'Le SIRET doit comporter 14 chiffres (ou 9 pour un SIREN).'],
    [{ name: 'A', email: 'a@b.fr', phone: '+33 6 12 34 56 78', postal: 'B-1000', siret: '732 829 320' }, undefined],
    [{ name: 'A', email: ' ', phone: ' ', postal: ' ', siret: ' ' }, undefined],
  ])('%j', (champs, attendu) => {
    const r = validerClient(champs);
    if (attendu && attendu.startsWith('Les notes')) expect(r).toMatch(/^Les notes est trop long/);
    else expect(r).toBe(attendu);
  });

  it.each([
    ['', undefined],
    ['732 829 320', undefined],
    ['73282932000074', undefined],
    ['732829321', 'Le SIREN ne passe pas la vérification Luhn. Vérifiez la saisie (l\'identifiant sert d\'adresse à la facture électronique).'],
    ['7328293200007', 'Le SIRET doit comporter 14 chiffres (ou 9 pour un SIREN).'],
    ['ABC829320', 'Le SIRET doit comporter 14 chiffres (ou 9 pour un SIREN).'],
  ])('SIRET %s', (texte, attendu) => {
    expect(verifierSiretClient(texte)).toBe(attendu);
  });
});

describe('client list', () => {
  const fiche = (name: string, extra: Partial<ClientRecord> = {}) =>
    ({ id: name, profile_id: 'p', code: 'CL0001', name, tag: 'actif', created_at: '', ...extra }) as ClientRecord;

  it('writes every value quoted with inner quotes doubled, lines by LF alone', () => {
    const csv = csvClients([fiche('Le "Bon" Coin', { city: 'Nice' }), fiche('B')]);
    expect(csv.split('\n')).toEqual([
      '"Nom","Contact","Email","Téléphone","Adresse","Ville","CP","Pays","SIRET","Tag"',
      '"Le ""Bon"" Coin","","","","","Nice","","","","actif"',
      '"B","","","","","","","","","actif"',
    ]);
    expect(csv).not.toMatch(/\r|\n$/);
  });

  it('filters by tab then by name, town or e-mail', () => {
    const cartes = [fiche('Atelier', { city: 'Cannes' }), fiche('Studio', { tag: 'récurrent', email: 'ca@x.fr' }), fiche('Orme', { tag: 'archivé' })];
    expect(filtrerClients(cartes, 'all', 'CA').map((c) => c.name)).toEqual(['Atelier', 'Studio']);
    expect(filtrerClients(cartes, 'recurring', 'ca').map((c) => c.name)).toEqual(['Studio']);
    expect(filtrerClients(cartes, 'archived', '').map((c) => c.name)).toEqual(['Orme']);
    expect(filtrerClients(cartes, 'all', 'r n')).toEqual([]);
  });
});
