import { create } from 'zustand';
import { ecrireJson, effacerCle, lireBrut, lireStockage } from '../storage/stockage';
import { logErreur } from '../journal/journal';
import { secretSet } from '../../lib/api/commands';
import { nouvelId } from '../ids/ids';
import {
  CLES_PAR_PROFIL,
  PROFIL_PAR_DEFAUT,
  initialesDe,
  regimeFiscalDe,
  sousTitreParRegime,
  type ProfileRecord,
} from './profil';

export const CLE_PROFILS = 'calvorin.profiles';

interface ProfilsStockes {
  current: string;
  all: ProfileRecord[];
}

export interface NouveauProfil {
  name: string;
  initials?: string;
  sub?: string;
  regime?: string;
  owner?: string | null;
  siret?: string | null;
  siren?: string | null;
  ape?: string | null;
  address?: string | null;
  iban?: string | null;
  bic?: string | null;
  bank?: string | null;
  activityType?: string | null;
}

export interface EtatProfils {
  current: ProfileRecord;
  all: ProfileRecord[];
  setCurrent: (id: string) => void;
  update: (patch: Partial<ProfileRecord>) => void;
  /** Same as `update`, for the profile with that id (a late answer lands on its own profile). */
  updateById: (id: string, patch: Partial<ProfileRecord>) => void;
  add: (donnees: NouveauProfil) => ProfileRecord;
  remove: (id: string) => void;
  rename: (id: string, nom: string) => void;
  setAll: (profils: ProfileRecord[], idCourant: string) => void;
}

const estObjet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

// Every element must be an object with a text id too: one stray value would
// otherwise stop the interface at start-up (such data is quarantined instead).
const formeProfils = (v: unknown): boolean =>
  estObjet(v) &&
  Array.isArray(v.all) &&
  (v.all as unknown[]).every((p) => estObjet(p) && typeof p.id === 'string' && p.id !== '');

function migrerProfil(p: ProfileRecord): ProfileRecord {
  let resultat = p;
  const changer = (patch: Partial<ProfileRecord>) => {
    resultat = { ...resultat, ...patch } as ProfileRecord;
  };
  if (resultat.ir_release === undefined) changer({ ir_release: false });
  if (resultat.cadence === 'annual' && regimeFiscalDe(resultat) === 'micro') changer({ cadence: 'quarterly' });
  if ('pdp_api_key' in resultat) {
    const { pdp_api_key: _ancienne, ...reste } = resultat;
    resultat = reste as ProfileRecord;
  }
  return resultat;
}

function stocker(current: ProfileRecord, all: ProfileRecord[]): void {
  ecrireJson(CLE_PROFILS, { current: current.id, all });
}

export function chargerProfils(): { current: ProfileRecord; all: ProfileRecord[] } {
  const stocke = lireStockage<ProfilsStockes | null>(CLE_PROFILS, null, formeProfils);
  if (!stocke || stocke.all.length === 0) return { current: PROFIL_PAR_DEFAUT, all: [PROFIL_PAR_DEFAUT] };
  let change = false;
  const all = stocke.all.map((p) => {
    const m = migrerProfil(p);
    if (m !== p) change = true;
    return m;
  });
  const current = all.find((p) => p.id === stocke.current) ?? all[0];
  if (change) stocker(current, all);
  return { current, all };
}

// Stores of the per-profile collections register here to drop a removed
// profile's records from memory.
type Rafraichissement = (idProfil: string) => void;
const rafraichissements: Rafraichissement[] = [];

export function enregistrerRafraichissementPurge(fn: Rafraichissement): void {
  rafraichissements.push(fn);
}

// Collections read on first use are read before a count or a purge, so their
// records without profile link are counted under the profile they were given.
const avantPurge: (() => void)[] = [];

export function enregistrerChargementAvantPurge(fn: () => void): void {
  avantPurge.push(fn);
}

function chargerAvantPurge(): void {
  for (const fn of avantPurge) fn();
}

function rafraichirStoresApresPurge(idProfil: string): Promise<void> {
  return Promise.resolve().then(() => {
    try {
      for (const fn of rafraichissements) fn(idProfil);
    } catch (erreur) {
      console.error('[calvorin] rafraîchissement des stores après purge :', erreur);
    }
  });
}

function lireTableau(cle: string): unknown[] | null {
  const brut = lireBrut(cle);
  if (!brut) return null;
  try {
    const v: unknown = JSON.parse(brut);
    return Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

const idProfilDe = (r: unknown): unknown => (estObjet(r) ? r.profile_id : undefined);

// Records stored without a profile link are shown, for this page load, under
// the profile their store gave them when it loaded (the stored list keeps no
// link until its next write). Removing that profile must take them too.
const liensCompletes = new Map<string, string>();

/** A store filled missing profile links of `cle` with `idProfil` at load. */
export function noterLiensCompletes(cle: string, idProfil: string): void {
  liensCompletes.set(cle, idProfil);
}

function appartient(cle: string, r: unknown, idProfil: string): boolean {
  const p = idProfilDe(r);
  if (p === idProfil) return true;
  return estObjet(r) && (p === undefined || p === null || p === '') && liensCompletes.get(cle) === idProfil;
}

export function compterEnregistrementsProfil(idProfil: string): number {
  chargerAvantPurge();
  let n = 0;
  for (const cle of CLES_PAR_PROFIL) {
    const liste = lireTableau(cle);
    if (liste) n += liste.filter((r) => appartient(cle, r, idProfil)).length;
  }
  return n;
}

export function purgerProfil(idProfil: string): number {
  chargerAvantPurge();
  let n = 0;
  const propositionsOtees = new Set<string>();
  for (const cle of CLES_PAR_PROFIL) {
    const liste = lireTableau(cle);
    if (!liste) continue;
    const gardes = liste.filter((r) => !appartient(cle, r, idProfil));
    const otes = liste.length - gardes.length;
    if (otes === 0) continue;
    if (cle === 'calvorin.proposals') {
      for (const r of liste) {
        if (appartient(cle, r, idProfil) && estObjet(r) && r.id != null) propositionsOtees.add(String(r.id));
      }
    }
    n += otes;
    ecrireJson(cle, gardes);
  }

  const brutCompteurs = lireBrut('calvorin.invoice_counters');
  if (brutCompteurs) {
    try {
      const compteurs: unknown = JSON.parse(brutCompteurs);
      if (estObjet(compteurs)) {
        const restants: Record<string, unknown> = {};
        let retire = false;
        for (const [k, v] of Object.entries(compteurs)) {
          if (k.startsWith(idProfil + ':')) retire = true;
          else restants[k] = v;
        }
        if (retire) ecrireJson('calvorin.invoice_counters', restants);
      }
    } catch {
      // counters left as they are
    }
  }

  const enAttente = lireBrut('calvorin.proposals.pending');
  if (enAttente !== null && propositionsOtees.has(enAttente)) effacerCle('calvorin.proposals.pending');
  return n;
}

const initial = chargerProfils();

export const useProfilesStore = create<EtatProfils>((set, get) => ({
  current: initial.current,
  all: initial.all,

  setCurrent: (id) => {
    const profil = get().all.find((p) => p.id === id);
    if (!profil) return;
    set({ current: profil });
    stocker(profil, get().all);
  },

  update: (patch) => {
    const { current, all } = get();
    const suivant = { ...current, ...patch } as ProfileRecord;
    if (typeof patch.name === 'string' && patch.name !== '' && patch.initials === undefined) {
      suivant.initials = initialesDe(patch.name);
    }
    const liste = all.map((p) => (p.id === current.id ? suivant : p));
    set({ current: suivant, all: liste });
    stocker(suivant, liste);
  },

  updateById: (id, patch) => {
    const { current, all } = get();
    const cible = all.find((p) => p.id === id);
    if (!cible) return;
    const suivant = { ...cible, ...patch } as ProfileRecord;
    const liste = all.map((p) => (p.id === id ? suivant : p));
    const courant = current.id === id ? suivant : current;
    set({ current: courant, all: liste });
    stocker(courant, liste);
  },

  add: (donnees) => {
    const id = nouvelId('p-');
    const choix = <K extends keyof NouveauProfil>(k: K, defaut: string): string => {
      const v = donnees[k];
      return v === undefined || v === null ? defaut : String(v);
    };
    const profil: ProfileRecord = {
      ...PROFIL_PAR_DEFAUT,
      id,
      name: donnees.name,
      initials: donnees.initials ? donnees.initials : initialesDe(donnees.name),
      sub: donnees.sub ? donnees.sub : sousTitreParRegime(donnees.regime),
      owner: choix('owner', PROFIL_PAR_DEFAUT.owner),
      siret: choix('siret', PROFIL_PAR_DEFAUT.siret),
      siren: choix('siren', PROFIL_PAR_DEFAUT.siren),
      ape: choix('ape', PROFIL_PAR_DEFAUT.ape),
      address: choix('address', PROFIL_PAR_DEFAUT.address),
      iban: choix('iban', PROFIL_PAR_DEFAUT.iban),
      bic: choix('bic', PROFIL_PAR_DEFAUT.bic),
      bank: choix('bank', PROFIL_PAR_DEFAUT.bank),
      activityType: choix('activityType', PROFIL_PAR_DEFAUT.activityType),
      regime: donnees.regime ? donnees.regime : 'auto-entrepreneur',
    };
    const liste = [...get().all, profil];
    set({ current: profil, all: liste });
    stocker(profil, liste);
    return profil;
  },

  remove: (id) => {
    const { all, current } = get();
    if (all.length <= 1 || !all.some((p) => p.id === id)) return;
    const n = purgerProfil(id);
    if (n > 0) console.info(`[calvorin] profil ${id} supprimé — ${n} enregistrement(s) purgé(s)`);
    void rafraichirStoresApresPurge(id);
    const liste = all.filter((p) => p.id !== id);
    const suivant = current.id === id ? liste[0] : current;
    stocker(suivant, liste);
    set({ current: suivant, all: liste });
  },

  rename: (id, nom) => {
    const { all, current } = get();
    if (!all.some((p) => p.id === id)) return;
    const liste = all.map((p) => (p.id === id ? { ...p, name: nom, initials: initialesDe(nom) } : p));
    const suivant = liste.find((p) => p.id === current.id) ?? liste[0];
    set({ current: suivant, all: liste });
    stocker(suivant, liste);
  },

  setAll: (profils, idCourant) => {
    if (profils.length === 0) return;
    const suivant = profils.find((p) => p.id === idCourant) ?? profils[0];
    set({ current: suivant, all: profils });
    stocker(suivant, profils);
  },
}));

// Secrets of records written by earlier versions move to the secret store;
// each leaves the stored record only once the secret store has taken it.

interface SecretADeplacer {
  nom: string;
  valeur: string;
  retirer: (p: ProfileRecord) => ProfileRecord;
}

function secretsDe(p: ProfileRecord): SecretADeplacer[] {
  const liste: SecretADeplacer[] = [];
  if (typeof p.pdp_client_secret === 'string' && p.pdp_client_secret !== '') {
    liste.push({
      nom: 'pdp_client_secret:' + p.id,
      valeur: p.pdp_client_secret,
      retirer: ({ pdp_client_secret: _s, ...reste }) => reste as ProfileRecord,
    });
  }
  if (typeof p.pdp_refresh_token === 'string' && p.pdp_refresh_token !== '') {
    liste.push({
      nom: 'pdp_refresh_token:' + p.id,
      valeur: p.pdp_refresh_token,
      retirer: ({ pdp_refresh_token: _s, ...reste }) => reste as ProfileRecord,
    });
  }
  const smtp = p.smtp;
  if (estObjet(smtp) && typeof smtp.pass === 'string' && smtp.pass !== '') {
    liste.push({
      nom: 'smtp:' + (typeof smtp.user === 'string' ? smtp.user : ''),
      valeur: smtp.pass,
      retirer: (q) => ({ ...q, smtp: { ...(q.smtp ?? {}), pass: '', pass_set: true } }),
    });
  }
  return liste;
}

export async function deplacerSecretsProfils(): Promise<void> {
  const aDeplacer = get().all.flatMap((p) => secretsDe(p).map((s) => ({ id: p.id, s })));
  if (aDeplacer.length === 0) return;
  const acceptes: { id: string; s: SecretADeplacer }[] = [];
  await Promise.all(
    aDeplacer.map(({ id, s }) =>
      secretSet(s.nom, s.valeur).then(
        () => {
          acceptes.push({ id, s });
        },
        (erreur) => logErreur('stockage', erreur),
      ),
    ),
  );
  if (acceptes.length === 0) return;
  const etat = useProfilesStore.getState();
  let liste = etat.all;
  for (const { id, s } of acceptes) {
    liste = liste.map((p) => (p.id === id && secretsDe(p).some((x) => x.nom === s.nom && x.valeur === s.valeur) ? s.retirer(p) : p));
  }
  const suivant = liste.find((p) => p.id === etat.current.id) ?? liste[0];
  useProfilesStore.setState({ current: suivant, all: liste });
  stocker(suivant, liste);
}

function get(): EtatProfils {
  return useProfilesStore.getState();
}

void deplacerSecretsProfils();
