// Tools on the company profiles, the documents archive, the attached file and
// the commercial proposal handed to the "Premier contact" screen.
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../../core/profiles/profil';
import { parseMontant, validerPourcentage, validerTauxTva, validerTexte } from '../../core/format/validation';
import { jourLocal } from '../../core/format/dates';
import { coherenceSirenSiret, validerApe, validerIban, validerSiren, validerSiret } from '../../core/format/identifiants';
import { sousTitreProfil } from '../../core/navigation/menu';
import { activityProfile, taxActivityOfProfile, vlActive } from '../../domaine/gestion/statut';
import { urssafCadence } from '../../fiscal/periodes';
import { useDocumentsStore } from '../../domaine/archive/useDocumentsStore';
import { useProposalsStore } from '../../domaine/ia/useProposalsStore';
import { aiProposalFromBrief } from '../../lib/api/commands';
import {
  checkAmount,
  checkIsoDate,
  duProfil,
  enTexte,
  json,
  ok,
  optionalText,
  profilActif,
  refus,
  toolError,
  type Entree,
} from './commun';
import { attachedFile } from './etat';
import { LIMITE_TEXTE } from './web';
import { nettoyerProposition } from './proposition';

const BETA = 'Statut hors micro-entreprise : calculs indicatifs (bêta).';

export function getProfile(): string {
  const p = profilActif();
  const a = activityProfile(p);
  const micro = a.regime === 'micro';
  const debut = optionalText(p.date_debut_activite);
  return json({
    name: p.name,
    owner: p.owner,
    siret: p.siret,
    siren: p.siren,
    address: p.address,
    statut: a.displayLabel,
    forme_juridique: a.forme,
    regime_fiscal: a.regime,
    categorie_fiscale: a.categorie,
    regime_tva: a.tva,
    categorie_urssaf: micro ? taxActivityOfProfile(p) : null,
    collecte_tva: a.collecteTva,
    versement_liberatoire: micro ? vlActive(p) : false,
    acre: p.acre === true,
    date_debut_activite: debut ?? null,
    cadence_urssaf: micro ? urssafCadence(p) : null,
    ...(a.forme === 'ei' && micro ? {} : { beta: BETA }),
  });
}

export function listProfiles(): string {
  const { all, current } = useProfilesStore.getState();
  return json({
    count: all.length,
    current_profile_id: current.id,
    profiles: all.map((p) => ({
      id: p.id,
      name: p.name,
      owner: p.owner,
      siret: p.siret,
      regime: p.regime,
      forme_juridique: p.forme_juridique,
      is_active: p.id === current.id,
    })),
  });
}

export function switchProfile(e: Entree): string {
  const id = optionalText(e.profile_id);
  if (id === undefined) refus('profile_id requis.');
  const { all } = useProfilesStore.getState();
  const cible = all.find((p) => p.id === id);
  if (!cible) refus(`Profil '${id}' introuvable.`, { available: all.map((p) => ({ id: p.id, name: p.name })) });
  useProfilesStore.getState().setCurrent(cible!.id);
  return ok({ new_current_profile_id: cible!.id, new_current_profile_name: cible!.name });
}

const ENUMERATIONS: [string, readonly string[]][] = [
  ['cadence', ['monthly', 'quarterly']],
  ['forme_juridique', ['ei', 'autre']],
  ['regime_fiscal', ['micro', 'reel_simplifie', 'reel_normal']],
  ['categorie_fiscale', ['bic_vente', 'bic_services', 'bnc', 'ba']],
  ['regime_tva', ['franchise', 'reel_simplifie', 'reel_normal']],
  ['payment_method_default', ['virement', 'cheque', 'espèces', 'cb', 'lcr']],
];

const donne = (v: unknown): boolean => v !== undefined && v !== null && v !== '';

export function updateProfile(e: Entree): string {
  const profil = profilActif();
  const patch: Record<string, unknown> = {};
  for (const k of ['name', 'owner', 'address', 'bank', 'activityType', 'bic'] as const) {
    const v = optionalText(e[k]);
    if (v === undefined) continue;
    const erreur = validerTexte(v, k === 'name' ? 'Le nom' : `Le champ ${k}`, k === 'address' ? 400 : 200, { required: true });
    if (erreur) refus(erreur);
    patch[k] = v;
  }
  const sansEspaces = (v: unknown) => enTexte(v).replace(/\s+/g, '');
  if (donne(e.siret)) {
    const siret = sansEspaces(e.siret);
    const r = validerSiret(siret);
    if (!r.ok) refus(r.reason ?? 'SIRET invalide.');
    patch.siret = siret;
  }
  if (donne(e.siren)) {
    const siren = sansEspaces(e.siren);
    const r = validerSiren(siren);
    if (!r.ok) refus(r.reason ?? 'SIREN invalide.');
    patch.siren = siren;
  }
  if (donne(e.siret) || donne(e.siren)) {
    const m = coherenceSirenSiret(patch.siren ?? profil.siren, patch.siret ?? profil.siret);
    if (m) refus(m);
  }
  if (donne(e.iban)) {
    const iban = sansEspaces(e.iban).toUpperCase();
    const r = validerIban(iban);
    if (!r.ok) refus(r.reason ?? 'IBAN invalide.');
    patch.iban = iban;
  }
  if (donne(e.ape)) {
    const r = validerApe(e.ape);
    if (!r.ok) refus(r.reason ?? 'Code APE invalide.');
    patch.ape = sansEspaces(e.ape).toUpperCase();
  }
  for (const [cle, valeurs] of ENUMERATIONS) {
    const v = e[cle];
    if (!donne(v)) continue;
    if (typeof v !== 'string' || !valeurs.includes(v)) {
      if (cle === 'cadence' && v === 'annual') {
        refus('Un micro-entrepreneur déclare mensuellement ou trimestriellement : la cadence annuelle n\'existe pas.');
      }
      refus(`Valeur inconnue pour ${cle} (« ${enTexte(v)} »). Valeurs : ${valeurs.join(', ')}.`);
    }
    patch[cle] = v;
  }
  for (const cle of ['ir_release', 'acre', 'has_employees', 'gerant_majoritaire']) {
    const v = e[cle];
    if (v === undefined || v === null) continue;
    if (typeof v !== 'boolean') refus(`${cle} doit valoir true ou false.`);
    patch[cle] = v;
  }
  if (e.date_debut_activite !== undefined && e.date_debut_activite !== null) {
    patch.date_debut_activite = checkIsoDate(e.date_debut_activite, "La date de début d'activité", { required: true });
  }
  const pourcentages: [string, string][] = [
    ['penalty_rate', 'Le taux des pénalités de retard'],
    ['discount_rate', "Le taux d'escompte"],
  ];
  for (const [cle, libelle] of pourcentages) {
    if (!donne(e[cle])) continue;
    const erreur = validerPourcentage(e[cle], libelle);
    if (erreur) refus(erreur);
    patch[cle] = parseMontant(e[cle]);
  }
  if (donne(e.recovery_fee)) patch.recovery_fee = checkAmount(e.recovery_fee, "L'indemnité de recouvrement", { allowZero: true });
  if (donne(e.tva_rate_default)) {
    const erreur = validerTauxTva(e.tva_rate_default, 'Le taux de TVA par défaut');
    if (erreur) refus(erreur);
    patch.tva_rate_default = parseMontant(e.tva_rate_default);
  }
  if (Object.keys(patch).length === 0) refus('Aucun champ à mettre à jour.');

  const avant = activityProfile(profil);
  let apres = activityProfile({ ...profil, ...patch } as ProfileRecord);
  if (apres.regime === 'micro' && apres.forme !== 'ei') refus('Le régime micro n\'existe que pour une entreprise individuelle (forme « ei »).');
  if (typeof patch.categorie_fiscale === 'string') {
    const cat = patch.categorie_fiscale;
    if (cat !== 'bnc') patch.caisse_liberale = null;
    if (cat === 'ba') {
      patch.is_agricole = true;
      patch.social_regime = 'msa';
    } else if (avant.categorie === 'ba') {
      patch.is_agricole = false;
      patch.social_regime = 'urssaf';
    }
  }
  const fusion = { ...profil, ...patch } as ProfileRecord;
  apres = activityProfile(fusion);
  const micro = apres.regime === 'micro';
  if (fusion.ir_release === true && !micro) refus("Le versement libératoire n'existe qu'au régime micro.");
  if (apres.categorie !== 'ba') patch.tax_activity = taxActivityOfProfile({ ...fusion, categorie_fiscale: apres.categorie });
  if (apres.forme === 'ei') patch.regime = micro ? 'auto-entrepreneur' : apres.categorie === 'bnc' ? 'ei-bnc-reel' : 'ei-bic-reel';
  if (!micro) patch.ir_release = false;
  patch.sub = sousTitreProfil({ ...profil, ...patch } as ProfileRecord);
  useProfilesStore.getState().update(patch as Partial<ProfileRecord>);
  const courant = useProfilesStore.getState().current;
  return ok({ updated_fields: Object.keys(patch), profile_name: courant.name, statut: activityProfile(courant).displayLabel });
}

export function listDocuments(e: Entree): string {
  const filtre = (optionalText(e.category) ?? '').toLowerCase();
  const docs = duProfil(useDocumentsStore.getState().items).filter((d) => String(d.category ?? '').toLowerCase().includes(filtre));
  return json({
    count: docs.length,
    documents: docs.map((d) => ({
      id: d.id,
      nom: d.name ?? d.label,
      categorie: d.category,
      taille_ko: Math.round((Number(d.size) || 0) / 1024),
      ajoute_le: typeof d.added_at === 'string' ? jourLocal(d.added_at) : d.added_at,
    })),
  });
}

export function readAttachedFile(): string {
  const f = attachedFile.current;
  if (!f) refus('Aucun fichier attaché à ce message.');
  if (typeof f!.text !== 'string') {
    refus(
      `Le fichier ${f!.name} est de type binaire (${f!.mime}). Il est envoyé directement à l'IA en multimodal, pas via cet outil. Utilisez le contenu déjà inclus dans le message.`,
    );
  }
  const texte = f!.text as string;
  return json({ name: f!.name, mime: f!.mime, length: texte.length, content: texte.slice(0, LIMITE_TEXTE) });
}

const RESUME_PROPOSITION =
  "Proposition enregistrée dans l'historique du module « Premier contact » (statut brouillon). Dis à l'utilisateur d'ouvrir l'écran « Premier contact » : la proposition s'y chargera automatiquement, prête à être affinée avec l'IA, éditée à la main, prévisualisée et exportée en HTML. Si une autre proposition y est déjà ouverte, un bandeau lui proposera de charger celle-ci.";

export async function createProposalBrief(e: Entree): Promise<string> {
  const brief = optionalText(e.brief);
  if (brief === undefined) return toolError('brief requis.');
  const images = Array.isArray(e.image_urls) ? e.image_urls.filter((u): u is string => typeof u === 'string' && u.trim() !== '') : [];
  let genere: unknown;
  try {
    genere = await aiProposalFromBrief(null, brief);
  } catch (err) {
    return toolError('Génération de la proposition échouée : ' + (err instanceof Error ? err.message : String(err)));
  }
  const propre = nettoyerProposition(genere);
  if (!propre) return toolError('Génération de la proposition échouée : ' + PHRASE_JSON);
  const data: Record<string, unknown> = {
    ...propre,
    title: typeof propre.title === 'string' && propre.title.trim() !== '' ? propre.title : 'Proposition sans titre',
    client: typeof propre.client === 'string' && propre.client.trim() !== '' ? propre.client : '—',
  };
  if (images.length > 0) {
    const siennes = Array.isArray(propre.images) ? propre.images : [];
    data.images = [...siennes, ...images.map((url) => ({ url }))];
  }
  const r = useProposalsStore.getState().saveFromAgent(data);
  return ok({
    saved_proposal_id: r.id,
    proposal_title: data.title,
    sections_count: Array.isArray(data.sections) ? data.sections.length : 0,
    images_count: Array.isArray(data.images) ? data.images.length : 0,
    summary: RESUME_PROPOSITION,
  });
}

export const PHRASE_JSON = "L'IA n'a pas renvoyé un JSON exploitable. Réessayez, ou reformulez votre demande.";
