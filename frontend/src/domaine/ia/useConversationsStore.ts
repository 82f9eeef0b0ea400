// Assistant conversations; histories broken by an earlier version are
// repaired at load and when a conversation is selected. Attached images and
// files stay in memory for the session only: the stored list holds a line in
// their place, so that the key does not grow by megabytes per attachment.
import { creerCollection, maintenantIso, type Enregistrement } from '../../core/stores/collection';
import { repairRawHistory } from '../../core/stores/migrations';

export interface DisplayToolCall {
  id: string;
  name: string;
  input: Record<string, unknown>;
}

export interface DisplayToolResult {
  id: string;
  name: string;
  result: string;
}

export interface DisplayEntry {
  role: 'user' | 'assistant';
  content: string;
  ts: string;
  tool_calls?: DisplayToolCall[];
  tool_results?: DisplayToolResult[];
}

export interface ConversationRecord extends Enregistrement {
  title: string;
  created_at: string;
  updated_at: string;
  history: DisplayEntry[];
  raw: unknown;
  agentic: boolean;
}

export const TITRE_NOUVELLE_CONVERSATION = 'Nouvelle conversation';

/** The first user entry's text, cut to 60 characters. */
export function conversationTitle(history: readonly { role?: unknown; content?: unknown }[]): string {
  const premier = history.find((e) => e?.role === 'user');
  if (!premier) return TITRE_NOUVELLE_CONVERSATION;
  const texte = typeof premier.content === 'string' ? premier.content : String(premier.content ?? '');
  const lettres = Array.from(texte);
  return lettres.length > 60 ? lettres.slice(0, 60).join('') + '…' : texte;
}

// Names of the image parts made during this session (an image part carries none).
const nomsPieces = new WeakMap<object, string>();

/** Remembers the file name of an attachment part, for its stored line. */
export function nommerPiece<T extends object>(part: T, nom: string): T {
  nomsPieces.set(part, nom);
  return part;
}

function ligneNonConservee(part: Record<string, unknown>): { type: 'text'; text: string } {
  const fichier = part.file as { filename?: unknown } | undefined;
  const nom =
    nomsPieces.get(part) ??
    (typeof fichier?.filename === 'string' && fichier.filename !== '' ? fichier.filename : part.type === 'file' ? 'document.pdf' : 'image');
  return { type: 'text', text: `[Pièce jointe non conservée : ${nom}]` };
}

const estPieceBinaire = (p: unknown): p is Record<string, unknown> =>
  p !== null && typeof p === 'object' && ((p as { type?: unknown }).type === 'image_url' || (p as { type?: unknown }).type === 'file');

/** A raw list as stored: image and file parts replaced by a line naming them. */
export function rawStocke(raw: unknown): unknown {
  if (!Array.isArray(raw)) return raw;
  let change = false;
  const sortie = raw.map((m) => {
    const contenu = (m as { content?: unknown } | null)?.content;
    if (!Array.isArray(contenu) || !contenu.some(estPieceBinaire)) return m;
    change = true;
    return { ...(m as object), content: contenu.map((p) => (estPieceBinaire(p) ? ligneNonConservee(p) : p)) };
  });
  return change ? sortie : raw;
}

// The stored form of a record, made once per record object (records are
// immutable), so that an unchanged conversation keeps its serialised text.
const formesStockees = new WeakMap<ConversationRecord, ConversationRecord>();

export function formeStockeeConversations(items: ConversationRecord[]): ConversationRecord[] {
  let change = false;
  const sortie = items.map((c) => {
    let f = formesStockees.get(c);
    if (!f) {
      const raw = rawStocke(c.raw);
      f = raw === c.raw ? c : { ...c, raw };
      formesStockees.set(c, f);
    }
    if (f !== c) change = true;
    return f;
  });
  return change ? sortie : items;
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
  newOne: (agentic?: boolean | { agentic?: boolean }) => ConversationRecord;
  select: (id: string | null) => void;
  rename: (id: string, title: string) => void;
  remove: (id: string) => void;
  saveTurn: (id: string, history: DisplayEntry[], raw: unknown[]) => void;
}>(
  {
    cle: 'calvorin.conversations',
    prefixeId: 'c-',
    migrer: (items) => {
      const { items: sortie, change } = reparer(items);
      return { items: sortie, stocker: change };
    },
    formeStockee: formeStockeeConversations,
  },
  (o, set, get) => ({
    activeId: null,
    newOne: (agentic) => {
      const instant = maintenantIso();
      const r = {
        ...o.nouveau({}),
        title: TITRE_NOUVELLE_CONVERSATION,
        created_at: instant,
        updated_at: instant,
        history: [],
        raw: [],
        agentic: typeof agentic === 'object' && agentic !== null ? agentic.agentic === true : agentic === true,
      } as ConversationRecord;
      o.ecrire([r, ...get().items]);
      set({ activeId: r.id });
      return r;
    },
    select: (id) => {
      const c = id === null ? undefined : get().items.find((x) => x.id === id);
      if (c) {
        const raw = repairRawHistory(c.raw);
        if (raw !== c.raw) o.ecrire(get().items.map((x) => (x.id === id ? { ...x, raw } : x)));
      }
      set({ activeId: id });
    },
    rename: (id, title) => get().update(id, { title, updated_at: maintenantIso() }),
    remove: (id) => {
      const items = get().items;
      if (items.some((r) => r.id === id)) o.ecrire(items.filter((r) => r.id !== id));
      if (get().activeId === id) set({ activeId: null });
    },
    saveTurn: (id, history, raw) => {
      const c = get().items.find((x) => x.id === id);
      if (!c) return;
      const patch: Partial<ConversationRecord> = { history, raw, updated_at: maintenantIso() };
      if (c.title === TITRE_NOUVELLE_CONVERSATION && history.length > 0) patch.title = conversationTitle(history);
      get().update(id, patch);
    },
  }),
);
