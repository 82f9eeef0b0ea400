// Commercial proposals; the assistant may leave one pending for its screen.
import { creerCollection, maintenantIso, type Enregistrement } from '../../core/stores/collection';
import { ecrireBrut, effacerCle, lireBrut } from '../../core/storage/stockage';
import { enregistrerRafraichissementPurge } from '../../core/profiles/useProfilesStore';
import type { ProposalData } from './propositions/donnees';

export const CLE_PROPOSITION_EN_ATTENTE = 'calvorin.proposals.pending';

export interface ProposalRecord extends Enregistrement {
  title: string;
  client: string;
  status: string;
  data: ProposalData;
  created_at: string;
  updated_at: string;
}

export const PROPOSAL_STATUS_LABEL: Readonly<Record<string, { label: string; tone: string }>> = {
  brouillon: { label: 'Brouillon', tone: 'mute' },
  envoyee: { label: 'Envoyée', tone: 'info' },
  acceptee: { label: 'Acceptée', tone: 'rev' },
  sans_suite: { label: 'Sans suite', tone: 'exp' },
};

function titreDe(data: unknown, champ: string, defaut: string): string {
  const v = data !== null && typeof data === 'object' ? (data as Record<string, unknown>)[champ] : undefined;
  return typeof v === 'string' && v.trim() !== '' ? v : defaut;
}

export const titreProposition = (data: unknown): string => titreDe(data, 'title', 'Proposition sans titre');
export const clientProposition = (data: unknown): string => titreDe(data, 'client', '—');

const lirePendingId = (): string | null => {
  const id = lireBrut(CLE_PROPOSITION_EN_ATTENTE);
  return id === null || id === '' ? null : id;
};

export const useProposalsStore = creerCollection<ProposalRecord, {
  pendingId: string | null;
  save: (data: unknown) => ProposalRecord;
  saveFromAgent: (data: unknown) => ProposalRecord;
  consumePending: () => ProposalRecord | undefined;
  setStatus: (id: string, status: string) => void;
}>({ cle: 'calvorin.proposals', prefixeId: 'prop-' }, (o, set, get) => {
  // A profile's removal takes its pending key with it; memory follows.
  enregistrerRafraichissementPurge(() => {
    if (get().pendingId !== lirePendingId()) set({ pendingId: lirePendingId() });
  });
  // Callers hand over data already checked (the screen, the assistant's tool).
  const save = (data: unknown) => {
    const instant = maintenantIso();
    const r = {
      ...o.nouveau({}),
      title: titreProposition(data),
      client: clientProposition(data),
      status: 'brouillon',
      data: data as ProposalData,
      created_at: instant,
      updated_at: instant,
    } as ProposalRecord;
    o.ecrire([r, ...get().items]);
    return r;
  };
  return {
    pendingId: lirePendingId(),
    save,
    saveFromAgent: (data) => {
      const r = save(data);
      ecrireBrut(CLE_PROPOSITION_EN_ATTENTE, r.id);
      set({ pendingId: r.id });
      return r;
    },
    consumePending: () => {
      const id = lirePendingId() ?? get().pendingId;
      if (id === null) return undefined;
      effacerCle(CLE_PROPOSITION_EN_ATTENTE);
      set({ pendingId: null });
      return get().items.find((p) => p.id === id);
    },
    update: (id, patch) => {
      if (!get().items.some((p) => p.id === id)) return;
      o.ecrire(get().items.map((p) => (p.id === id ? { ...p, ...patch, updated_at: maintenantIso() } : p)));
    },
    setStatus: (id, status) => get().update(id, { status }),
    remove: (id) => {
      if (!get().items.some((p) => p.id === id)) return;
      if (lirePendingId() === id || get().pendingId === id) {
        effacerCle(CLE_PROPOSITION_EN_ATTENTE);
        set({ pendingId: null });
      }
      o.ecrire(get().items.filter((p) => p.id !== id));
    },
  };
});
