// Assistant conversations; histories broken by an earlier version are
// repaired at load and when a conversation is selected.
import { creerCollection, maintenantIso, type Enregistrement } from '../core/stores/collection';
import { repairRawHistory } from '../core/stores/migrations';

export interface ConversationRecord extends Enregistrement {
  title: string;
  created_at: string;
  updated_at: string;
  history: unknown[];
  raw: unknown;
  agentic: boolean;
}

function reparer(items: ConversationRecord[]): { items: ConversationRecord[]; change: boolean } {
  let change = false;
  const sortie = items.map((c) => {
    const raw = repairRawHistory(c.raw);
    if (raw === c.raw) return c;
    change = true;
    return { ...c, raw };
  });
  return { items: change ? sortie : items, change };
}

export const useConversationsStore = creerCollection<ConversationRecord, {
  activeId: string | null;
  newOne: (options?: { agentic?: boolean }) => ConversationRecord;
  select: (id: string) => void;
  rename: (id: string, title: string) => void;
  saveTurn: (id: string, tour: { history?: unknown[]; raw?: unknown; title?: string }) => void;
}>(
  {
    cle: 'calvorin.conversations',
    prefixeId: 'c-',
    ecritALaLecture: true,
    migrer: (items) => {
      const { items: sortie, change } = reparer(items);
      return { items: sortie, stocker: change };
    },
  },
  (o, set, get) => ({
    activeId: null,
    newOne: (options) => {
      const instant = maintenantIso();
      const r = {
        ...o.nouveau({}),
        title: 'Nouvelle conversation',
        created_at: instant,
        updated_at: instant,
        history: [],
        raw: [],
        agentic: options?.agentic === true,
      } as ConversationRecord;
      o.ecrire([r, ...get().items]);
      set({ activeId: r.id });
      return r;
    },
    select: (id) => {
      const c = get().items.find((x) => x.id === id);
      if (c) {
        const raw = repairRawHistory(c.raw);
        if (raw !== c.raw) o.ecrire(get().items.map((x) => (x.id === id ? { ...x, raw } : x)));
      }
      set({ activeId: id });
    },
    rename: (id, title) => get().update(id, { title, updated_at: maintenantIso() }),
    saveTurn: (id, tour) => get().update(id, { ...tour, updated_at: maintenantIso() }),
  }),
);
