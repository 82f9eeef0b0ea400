import { afterEach, describe, expect, it } from 'vitest';
import { dateFigeeEtGlobauxRendus } from '../../test/support';
import { MICRO, demarrerOutils, profil } from '../../test/outils';

dateFigeeEtGlobauxRendus();

const AUTRE = profil('p-b', { name: 'Société B', forme_juridique: 'autre', regime_fiscal: 'reel_normal', categorie_fiscale: 'bic_services', regime_tva: 'reel_normal' });

describe('profiles', () => {
  it('get_profile describes the micro-entrepreneur without the beta note', async () => {
    const { appel } = await demarrerOutils({}, [{ ...MICRO, acre: true, date_debut_activite: '2025-06-01' }]);
    const r = await appel('get_profile');
    expect(r).toMatchObject({
      forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise', categorie_urssaf: 'bnc-liberal',
      collecte_tva: false, versement_liberatoire: false, acre: true, date_debut_activite: '2025-06-01', cadence_urssaf: 'quarterly',
    });
    expect(r).not.toHaveProperty('beta');
  });

  it('switch_profile lists the profiles for an unknown id and switches nothing', async () => {
    const { appel, s } = await demarrerOutils({}, [MICRO, AUTRE]);
    expect(await appel('switch_profile', { profile_id: 'p-z' })).toEqual({
      error: "Profil 'p-z' introuvable.",
      available: [{ id: 'p-a', name: 'Atelier p-a' }, { id: 'p-b', name: 'Société B' }],
    });
    expect(await appel('switch_profile', {})).toEqual({ error: 'profile_id requis.' });
    expect(s.useProfilesStore.getState().current.id).toBe('p-a');
    expect(await appel('switch_profile', { profile_id: 'p-b' })).toEqual({ ok: true, new_current_profile_id: 'p-b', new_current_profile_name: 'Société B' });
    const r = await appel('get_profile');
    expect(r).toMatchObject({ name: 'Société B', categorie_urssaf: null, cadence_urssaf: null, beta: 'Statut hors micro-entreprise : calculs indicatifs (bêta).' });
    expect((await appel('list_profiles')).profiles.map((p: { is_active: boolean }) => p.is_active)).toEqual([false, true]);
  });

  it.each([
    [{ cadence: 'annual' }, "Un micro-entrepreneur déclare mensuellement ou trimestriellement : la cadence annuelle n'existe pas."],
    [{ cadence: 'weekly' }, 'Valeur inconnue pour cadence (« weekly »). Valeurs : monthly, quarterly.'],
    [{ forme_juridique: 'autre' }, "Le régime micro n'existe que pour une entreprise individuelle (forme « ei »)."],
    [{ siret: '123 456 789 00012' }, 'Le SIRET ne passe pas la vérification Luhn.'],
    [{ siren: '732829320', siret: '55210055400013' }, "Le SIRET doit commencer par les 9 chiffres du SIREN : l'un des deux est mal recopié."],
    [{ iban: 'FR76 3000 6000 0112 3456 7890 188' }, "L'IBAN ne passe pas la vérification de sa clé : un chiffre est probablement mal recopié."],
    [{ acre: 'oui' }, 'acre doit valoir true ou false.'],
    [{ penalty_rate: 150 }, 'Le taux des pénalités de retard doit être compris entre 0 % et 100 % (saisi : 150 %).'],
    [{ tva_rate_default: 19 }, expect.stringMatching(/^Le taux de TVA par défaut doit être un taux français en vigueur/)],
    [{ name: '  ' }, 'Aucun champ à mettre à jour.'],
    [{ regime_fiscal: 'reel_simplifie', ir_release: true }, "Le versement libératoire n'existe qu'au régime micro."],
  ])('update_profile refuses %j and writes nothing', async (entree, message) => {
    const { appel, s } = await demarrerOutils({}, [MICRO]);
    const avant = s.useProfilesStore.getState().current;
    expect(await appel('update_profile', entree)).toEqual({ error: message });
    expect(s.useProfilesStore.getState().current).toEqual(avant);
  });

  it('update_profile to BNC with the Cipav derives the URSSAF category and lists it', async () => {
    const { appel, s } = await demarrerOutils({}, [{ ...MICRO, categorie_fiscale: 'bic_services', caisse_liberale: 'cipav' }]);
    const r = await appel('update_profile', { categorie_fiscale: 'bnc', iban: 'fr76 3000 6000 0112 3456 7890 189' });
    expect(r.updated_fields).toEqual(expect.arrayContaining(['categorie_fiscale', 'iban', 'tax_activity', 'regime', 'sub']));
    expect(s.useProfilesStore.getState().current).toMatchObject({
      categorie_fiscale: 'bnc', tax_activity: 'liberal-cipav', iban: 'FR7630006000011234567890189', regime: 'auto-entrepreneur', sub: expect.stringMatching(/BNC$/),
    });
  });

  it('update_profile leaves the micro regime only with the versement libératoire turned off', async () => {
    const { appel, s } = await demarrerOutils({}, [{ ...MICRO, ir_release: true }]);
    expect(await appel('update_profile', { regime_fiscal: 'reel_simplifie' })).toEqual({ error: "Le versement libératoire n'existe qu'au régime micro." });
    const r = await appel('update_profile', { regime_fiscal: 'reel_simplifie', ir_release: false });
    expect(r).toMatchObject({ ok: true });
    expect(s.useProfilesStore.getState().current).toMatchObject({ regime_fiscal: 'reel_simplifie', ir_release: false, regime: 'ei-bnc-reel' });
  });
});

describe('documents and attached file', () => {
  it('list_documents filters on the category', async () => {
    const { appel } = await demarrerOutils({
      'calvorin.documents': [
        { id: 'doc-1', profile_id: 'p-a', name: 'rib.pdf', category: 'rib', size: 20480, added_at: '2026-01-02T10:00:00Z' },
        { id: 'doc-2', profile_id: 'p-a', name: 'kbis.pdf', category: 'kbis', size: 100, added_at: '2026-01-03T10:00:00Z' },
        { id: 'doc-3', profile_id: 'p-b', name: 'autre.pdf', category: 'rib', size: 1, added_at: '2026-01-03T10:00:00Z' },
      ],
    });
    expect(await appel('list_documents', { category: 'RIB' })).toEqual({
      count: 1, documents: [{ id: 'doc-1', nom: 'rib.pdf', categorie: 'rib', taille_ko: 20, ajoute_le: '2026-01-02' }],
    });
  });

  it('read_attached_file reads a text file and refuses none or a binary one', async () => {
    const { appel, outils } = await demarrerOutils();
    expect(await appel('read_attached_file')).toEqual({ error: 'Aucun fichier attaché à ce message.' });
    outils.setAttachedFile({ name: 'devis.pdf', mime: 'application/pdf' });
    expect(await appel('read_attached_file')).toEqual({
      error:
        "Le fichier devis.pdf est de type binaire (application/pdf). Il est envoyé directement à l'IA en multimodal, pas via cet outil. Utilisez le contenu déjà inclus dans le message.",
    });
    outils.setAttachedFile({ name: 'clients.csv', mime: 'text/csv', text: 'nom\n' + 'x'.repeat(60_000) });
    const r = await appel('read_attached_file');
    expect(r).toMatchObject({ name: 'clients.csv', mime: 'text/csv', length: 60_004 });
    expect(r.content).toHaveLength(50_000);
    outils.setAttachedFile(null);
  });
});

describe('create_proposal_brief', () => {
  afterEach(() => undefined);

  it('saves the generated proposal as pending, with the image addresses in the gallery', async () => {
    const { appel, pont, s, stockage } = await demarrerOutils();
    pont.reponses.set('ai_proposal_from_brief', () => ({
      title: 'Refonte du site', client: 'Boulangerie Dupain', sections: [{ heading: 'Approche', text: 'Atelier', items: ['a', 2] }, 'x'],
      images: [{ url: 'https://a.fr/1.jpg', caption: 'Vitrine' }, { url: 5 }], pricing: { total: '3000', breakdown: [{ label: 'Design', amount: 1000 }] },
      intro: { html: '<script>' }, deliverables: ['Maquettes', null],
    }));
    const r = await appel('create_proposal_brief', { brief: 'Site vitrine, 3 000 €', image_urls: ['https://b.fr/2.png', '', 7] });
    const p = s.useProposalsStore.getState().items[0];
    expect(r).toMatchObject({ ok: true, saved_proposal_id: p.id, proposal_title: 'Refonte du site', sections_count: 1, images_count: 2 });
    expect(r.summary).toMatch(/^Proposition enregistrée dans l'historique du module « Premier contact » \(statut brouillon\)\./);
    expect(p).toMatchObject({ title: 'Refonte du site', client: 'Boulangerie Dupain', status: 'brouillon', profile_id: 'p-a' });
    expect(p.data).toEqual({
      title: 'Refonte du site', client: 'Boulangerie Dupain',
      sections: [{ heading: 'Approche', text: 'Atelier', items: ['a'] }],
      deliverables: ['Maquettes'],
      pricing: { breakdown: [{ label: 'Design', amount: 1000 }] },
      images: [{ url: 'https://a.fr/1.jpg', caption: 'Vitrine' }, { url: 'https://b.fr/2.png' }],
    });
    expect(stockage.donnees.get('calvorin.proposals.pending')).toBe(p.id);
    expect(pont.appels.find((a) => a.cmd === 'ai_proposal_from_brief')!.args).toEqual({ input: { brief: 'Site vitrine, 3 000 €' } });
  });

  it.each([
    ['a list', ['x'], "Génération de la proposition échouée : L'IA n'a pas renvoyé un JSON exploitable. Réessayez, ou reformulez votre demande."],
    ['a text', 'Voici la proposition', "Génération de la proposition échouée : L'IA n'a pas renvoyé un JSON exploitable. Réessayez, ou reformulez votre demande."],
    ['a failure', new Error('Problème réseau'), 'Génération de la proposition échouée : Problème réseau'],
  ])('saves nothing when the generation gives %s', async (_cas, reponse, message) => {
    const { appel, pont, s } = await demarrerOutils();
    pont.reponses.set('ai_proposal_from_brief', () => {
      if (reponse instanceof Error) throw reponse.message;
      return reponse;
    });
    expect(await appel('create_proposal_brief', { brief: 'Site' })).toEqual({ error: message });
    expect(await appel('create_proposal_brief', { brief: '  ' })).toEqual({ error: 'brief requis.' });
    expect(s.useProposalsStore.getState().items).toHaveLength(0);
  });

  it('names an untitled proposal', async () => {
    const { appel, pont, s } = await demarrerOutils();
    pont.reponses.set('ai_proposal_from_brief', () => ({ title: 3, client: '' }));
    expect(await appel('create_proposal_brief', { brief: 'Site' })).toMatchObject({ proposal_title: 'Proposition sans titre', sections_count: 0, images_count: 0 });
    expect(s.useProposalsStore.getState().items[0]).toMatchObject({ title: 'Proposition sans titre', client: '—' });
  });
});
