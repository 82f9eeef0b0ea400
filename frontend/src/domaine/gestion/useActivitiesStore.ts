// Revenue sources of each profile; every profile that has been current owns
// at least one (its seed).
import { create } from 'zustand';
import { ecrireJson, lireListeEnregistrements } from '../../core/storage/stockage';
import { nouvelId } from '../../core/ids/ids';
import { enregistrerRafraichissementPurge, noterLiensCompletes, useProfilesStore } from '../../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../../core/profiles/profil';
import { completerProfil } from '../../core/stores/collection';
import { TAX_ACTIVITIES, taxActivityOfProfile, type TaxActivity } from './statut';

export const CLE_ACTIVITES = 'calvorin.activities';

export type TypeActivite = 'service' | 'marketplace' | 'ecommerce' | 'other';

export interface ActivityRecord {
  id: string;
  profile_id: string;
  name: string;
  kind: TypeActivite;
  color: string;
  archived: boolean;
  tax_activity_override?: string;
  [champ: string]: unknown;
}

export const TYPES_ACTIVITE: { kind: TypeActivite; label: string; color: string }[] = [
  { kind: 'service', label: 'Services', color: 'var(--g-accent)' },
  { kind: 'marketplace', label: 'Marketplace', color: 'oklch(0.72 0.09 215)' },
  { kind: 'ecommerce', label: 'E-commerce', color: 'oklch(0.78 0.10 60)' },
  { kind: 'other', label: 'Autre', color: 'oklch(0.65 0.08 290)' },
];

export function colorFor(kind: string): string | undefined {
  return TYPES_ACTIVITE.find((t) => t.kind === kind)?.color;
}

/** The seed activity of a profile, looked up by id among the profiles. */
export function graineActivite(idProfil: string, profils: ProfileRecord[] = useProfilesStore.getState().all): ActivityRecord {
  const profil = profils.find((p) => p.id === idProfil);
  const kind: TypeActivite = profil && taxActivityOfProfile(profil) === 'bic-ventes' ? 'ecommerce' : 'service';
  return {
    id: 'a-' + kind + '-' + String(idProfil).slice(0, 6),
    profile_id: idProfil,
    name: 'Activité principale',
    kind,
    color: colorFor(kind) as string,
    archived: false,
  };
}

const ALIAS: Record<string, TaxActivity> = { 'bic-vente': 'bic-ventes', cipav: 'liberal-cipav', bnc: 'bnc-liberal' };

export function taxActivityOfActivity(activite: Partial<ActivityRecord> | null | undefined, profil: Partial<ProfileRecord>): TaxActivity {
  const o = typeof activite?.tax_activity_override === 'string' ? activite.tax_activity_override.trim() : '';
  if (o !== '') {
    if ((TAX_ACTIVITIES as readonly string[]).includes(o)) return o as TaxActivity;
    if (Object.hasOwn(ALIAS, o)) return ALIAS[o];
  }
  return taxActivityOfProfile(profil);
}

export function chargerActivites(): ActivityRecord[] {
  const courant = useProfilesStore.getState().current.id;
  const stocke = lireListeEnregistrements<ActivityRecord>(CLE_ACTIVITES);
  if (stocke.length === 0) return [graineActivite(courant)];
  const liste = completerProfil(stocke, courant);
  if (liste !== stocke) noterLiensCompletes(CLE_ACTIVITES, courant);
  return liste.some((a) => a.profile_id === courant) ? liste : [...liste, graineActivite(courant)];
}

interface EtatActivites {
  items: ActivityRecord[];
  add: (champs: Partial<ActivityRecord>) => ActivityRecord;
  update: (id: string, patch: Partial<ActivityRecord>) => void;
  remove: (id: string) => void;
  reset: () => void;
  ensureSeedForCurrent: () => void;
  colorFor: (kind: string) => string | undefined;
}

export const useActivitiesStore = create<EtatActivites>((set, get) => {
  const ecrire = (items: ActivityRecord[]) => {
    ecrireJson(CLE_ACTIVITES, items);
    set({ items });
  };
  const courant = () => useProfilesStore.getState().current.id;
  return {
    items: chargerActivites(),
    add: (champs) => {
      const r = { id: nouvelId('a-', 7), profile_id: courant(), archived: false, ...champs } as ActivityRecord;
      ecrire([...get().items, r]);
      return r;
    },
    update: (id, patch) => {
      if (!get().items.some((a) => a.id === id)) return;
      ecrire(get().items.map((a) => (a.id === id ? { ...a, ...patch } : a)));
    },
    remove: (id) => {
      if (!get().items.some((a) => a.id === id)) return;
      ecrire(get().items.filter((a) => a.id !== id));
    },
    reset: () => {
      const id = courant();
      ecrire([...get().items.filter((a) => a.profile_id !== id), graineActivite(id)]);
    },
    ensureSeedForCurrent: () => {
      const id = courant();
      if (get().items.some((a) => a.profile_id === id)) return;
      ecrire([...get().items, graineActivite(id)]);
    },
    colorFor,
  };
});

enregistrerRafraichissementPurge((idProfil) => {
  const items = useActivitiesStore.getState().items;
  if (items.some((a) => a.profile_id === idProfil)) useActivitiesStore.setState({ items: items.filter((a) => a.profile_id !== idProfil) });
});
