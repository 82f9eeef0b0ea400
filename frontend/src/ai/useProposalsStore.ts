// Commercial proposals; the assistant may leave one pending for its screen.
import { creerCollection, maintenantIso, type Enregistrement } from '../core/stores/collection';
import { ecrireBrut, effacerCle, lireBrut } from '../core/storage/stockage';

export const CLE_PROPOSITION_EN_ATTENTE = 'calvorin.proposals.pending';

export interface ProposalRecord extends Enregistrement {
  title: string;
  client: string;
  status: string;
  data: unknown;
  created_at: string;
  updated_at: string;
}

function titreDe(data: unknown, champ: string, defaut: string): string {
  const v = data !== null && typeof data === 'object' ? (data as Record<string, unknown>)[champ] : undefined;
  return typeof v === 'string' && v.trim() !== '' ? v : defaut;
}

export const useProposalsStore = creerCollection<ProposalRecord, {
  save: (data: unknown) => ProposalRecord;
  saveFromAgent: (data: unknown) => ProposalRecord;
  consumePending: () => ProposalRecord | undefined;
  setStatus: (id: string, status: string) => void;
}>({ cle: 'calvorin.proposals', prefixeId: 'prop-' }, (o, _set, get) => {
  const save = (data: unknown) => {
    const instant = maintenantIso();
    const r = {
      ...o.nouveau({}),
      title: titreDe(data, 'title', 'Proposition sans titre'),
      client: titreDe(data, 'client', '—'),
      status: 'brouillon',
      data,
      created_at: instant,
      updated_at: instant,
    } as ProposalRecord;
    o.ecrire([r, ...get().items]);
    return r;
  };
  return {
    save,
    saveFromAgent: (data) => {
      const r = save(data);
      ecrireBrut(CLE_PROPOSITION_EN_ATTENTE, r.id);
      return r;
    },
    consumePending: () => {
      const id = lireBrut(CLE_PROPOSITION_EN_ATTENTE);
      if (id === null) return undefined;
      effacerCle(CLE_PROPOSITION_EN_ATTENTE);
      return get().items.find((p) => p.id === id);
    },
    update: (id, patch) => {
      if (!get().items.some((p) => p.id === id)) return;
      o.ecrire(get().items.map((p) => (p.id === id ? { ...p, ...patch, updated_at: maintenantIso() } : p)));
    },
    setStatus: (id, status) => get().update(id, { status }),
    remove: (id) => {
      if (!get().items.some((p) => p.id === id)) return;
      if (lireBrut(CLE_PROPOSITION_EN_ATTENTE) === id) effacerCle(CLE_PROPOSITION_EN_ATTENTE);
      o.ecrire(get().items.filter((p) => p.id !== id));
    },
  };
});
