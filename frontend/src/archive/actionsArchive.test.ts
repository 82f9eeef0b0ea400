import { describe, expect, it, vi } from 'vitest';
import { ajouterFichiers, creerCategorie, retirerDocument, type Avis } from './actionsArchive';
import { grouperDocuments } from '../domaine/archive/archive';

const DOSSIER = '/home/u/.local/share/fr.calvorin.app/Documents';

describe('adding files', () => {
  it('copies each path in order, guesses the category, reports each failure then the count', async () => {
    const copier = vi.fn(async (chemin: string) => {
      if (chemin.includes('verrou')) throw 'Permission refusée';
      const name = chemin.split('/').pop() as string;
      return { path: DOSSIER + '/1-' + name, name, size: 10 };
    });
    const ajoutes: unknown[] = [];
    const avis: Avis[] = [];
    const n = await ajouterFichiers(['/tmp/RIB_Banque.pdf', 'C:\\scans\\verrou.pdf', '/tmp/photo.png'], copier, (e) => ajoutes.push(e), (a) => avis.push(a));
    expect(n).toBe(2);
    expect(copier.mock.calls.map((c) => c[0])).toEqual(['/tmp/RIB_Banque.pdf', 'C:\\scans\\verrou.pdf', '/tmp/photo.png']);
    expect(ajoutes).toEqual([
      { name: 'RIB_Banque.pdf', path: DOSSIER + '/1-RIB_Banque.pdf', size: 10, category: 'rib' },
      { name: 'photo.png', path: DOSSIER + '/1-photo.png', size: 10, category: 'autre' },
    ]);
    expect(avis).toEqual([
      { ton: 'error', message: 'Échec « verrou.pdf » : Permission refusée' },
      { ton: 'ok', message: '2 documents ajoutés.' },
    ]);
  });

  it.each<[string[], string[]]>([
    [[], []],
    [['/a/contrat.pdf'], ['1 document ajouté.']],
    [['/a/verrou.pdf'], ['Échec « verrou.pdf » : non']],
  ])('%j gives %j', async (chemins, messages) => {
    const avis: Avis[] = [];
    await ajouterFichiers(
      chemins,
      async (c) => {
        if (c.includes('verrou')) throw 'non';
        return { path: c, name: 'contrat.pdf', size: 1 };
      },
      () => undefined,
      (a) => avis.push(a),
    );
    expect(avis.map((a) => a.message)).toEqual(messages);
  });
});

describe('removing an entry', () => {
  const outils = (supprimer: (c: string) => Promise<unknown> = async () => null) => {
    const supprimerFichier = vi.fn(supprimer);
    return { supprimerFichier, dossierDocuments: async () => DOSSIER };
  };

  it.each<[string, { label?: string; path: string }, boolean, string, boolean]>([
    ['kept on disk', { path: DOSSIER + '/1-rib.pdf' }, false, '« rib.pdf » retiré de Calvorin (le fichier reste sur le disque).', false],
    ['erased', { label: 'Mon RIB', path: DOSSIER + '/1-rib.pdf' }, true, '« Mon RIB » retiré et supprimé du disque.', true],
    [
      'outside the folder',
      { path: '/home/u/.ssh/id_ed25519' },
      true,
      '« rib.pdf » retiré de Calvorin ; son fichier, rangé hors du dossier des documents de Calvorin, est resté sur le disque.',
      false,
    ],
    [
      'climbing out of the folder',
      { path: DOSSIER + '/../calvorin.sqlite' },
      true,
      '« rib.pdf » retiré de Calvorin ; son fichier, rangé hors du dossier des documents de Calvorin, est resté sur le disque.',
      false,
    ],
  ])('%s', async (_cas, entree, supprimerAussi, message, efface) => {
    const o = outils();
    const avis = await retirerDocument({ name: 'rib.pdf', ...entree }, supprimerAussi, o);
    expect(avis.message).toBe(message);
    expect(o.supprimerFichier).toHaveBeenCalledTimes(efface ? 1 : 0);
  });

  it('a file the system keeps gives the nine-second warning with its reason', async () => {
    const o = outils(async () => {
      throw "« 1-rib.pdf » n'a pas pu être retiré du disque : une application le garde ouvert.";
    });
    expect(await retirerDocument({ name: 'rib.pdf', path: DOSSIER + '/1-rib.pdf' }, true, o)).toEqual({
      ton: 'warn',
      ttl: 9000,
      message:
        "« rib.pdf » retiré de Calvorin, mais le fichier n'a PAS pu être supprimé du disque. « 1-rib.pdf » n'a pas pu être retiré du disque : une application le garde ouvert.",
    });
  });
});

describe('categories of the screen', () => {
  it.each<[string, string[], string | null, string | null, boolean]>([
    ['Assurance', [], 'assurance', 'La catégorie « Assurance » existe déjà.', false],
    ['assurance ', [], 'assurance', 'La catégorie « Assurance » existe déjà.', false],
    ['Banque', [], 'Banque', 'Catégorie « Banque » créée. Rangez-y un document avec le menu de sa ligne.', true],
    ['BANQUE', ['Banque'], 'Banque', 'La catégorie « Banque » existe déjà.', false],
    ['   ', [], null, null, false],
  ])('%j with %j', (saisie, perso, filtre, message, cree) => {
    const ajouter = vi.fn();
    const r = creerCategorie(saisie, perso, ajouter);
    expect(r?.filtre ?? null).toBe(filtre);
    expect(r?.avis.message ?? null).toBe(message);
    expect(ajouter).toHaveBeenCalledTimes(cree ? 1 : 0);
  });

  it('groups presets, then custom categories, then other values, with the unclassified', () => {
    const e = (id: string, category?: string) => ({ id, category });
    const groupes = grouperDocuments([e('1', 'Vieux'), e('2', 'Banque'), e('3'), e('4', 'rib'), e('5', 'autre'), e('6', 'rib')], ['Banque']);
    expect(groupes.map((g) => [g.titre, g.entrees.map((x) => x.id)])).toEqual([
      ['RIB · 2', ['4', '6']],
      ['Autre · 1', ['5']],
      ['Banque · 1', ['2']],
      ['Vieux · 1', ['1']],
      ['Non classé · 1', ['3']],
    ]);
  });
});
