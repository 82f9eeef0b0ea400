// Load-time migrations of data written by earlier versions. Pure functions:
// the stores decide when the result is written.
import { effacerCle, lireBrut, stockageLocal } from '../storage/stockage';
import { toIsoDate } from '../format/dates';

const estObjet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

type Client = { profile_id?: unknown; code?: unknown; created_at?: unknown; [k: string]: unknown };

/**
 * Gives a code to every client without one: the prefix followed by the next
 * number of its own profile, oldest clients first.
 */
export function attribuerCodesClients<T extends Client>(clients: T[], prefixe: string): T[] {
  const maxParProfil = new Map<string, number>();
  for (const c of clients) {
    const m = typeof c.code === 'string' ? /^[A-Za-z]+(\d+)$/.exec(c.code) : null;
    if (!m) continue;
    const n = Number(m[1]);
    const p = String(c.profile_id ?? '');
    if (n > (maxParProfil.get(p) ?? 0)) maxParProfil.set(p, n);
  }
  const sansCode = clients
    .map((c, i) => ({ c, i }))
    .filter(({ c }) => c.code === undefined || c.code === null || c.code === '')
    .sort((a, b) => {
      const x = typeof a.c.created_at === 'string' ? a.c.created_at : '';
      const y = typeof b.c.created_at === 'string' ? b.c.created_at : '';
      return x < y ? -1 : x > y ? 1 : a.i - b.i;
    });
  if (sansCode.length === 0) return clients;
  const sortie = clients.slice();
  for (const { c, i } of sansCode) {
    const p = String(c.profile_id ?? '');
    const n = (maxParProfil.get(p) ?? 0) + 1;
    maxParProfil.set(p, n);
    sortie[i] = { ...c, code: prefixe + String(n).padStart(4, '0') };
  }
  return sortie;
}

const RE_JOUR = /^\d{4}-\d{2}-\d{2}$/;
const RE_MOIS = /^\d{4}-(0[1-9]|1[0-2])$/;

type Facture = { paid_at?: unknown; paid_month?: unknown; issued_at?: unknown; [k: string]: unknown };

/** Brings one invoice's payment date in line with its payment month. */
export function reparerDatePaiement<T extends Facture>(f: T): T {
  if (f.paid_at === undefined || f.paid_at === null || f.paid_at === '') return f;
  const d = String(f.paid_at).trim();
  let candidat = '';
  if (RE_JOUR.test(d)) candidat = d;
  else {
    const t = new Date(d);
    if (!Number.isNaN(t.getTime())) candidat = toIsoDate(t);
  }
  const m = typeof f.paid_month === 'string' && RE_MOIS.test(f.paid_month) ? f.paid_month : null;
  if (m !== null && candidat.slice(0, 7) !== m) {
    candidat = m + '-01';
    const emise = typeof f.issued_at === 'string' ? f.issued_at.slice(0, 10) : '';
    if (emise.slice(0, 7) === m && RE_JOUR.test(emise) && emise > candidat) candidat = emise;
  }
  if (candidat === '') return f;
  if (candidat === f.paid_at && f.paid_month === candidat.slice(0, 7)) return f;
  return { ...f, paid_at: candidat, paid_month: candidat.slice(0, 7) };
}

export function reparerDatesPaiement<T extends Facture>(factures: T[]): { items: T[]; change: boolean } {
  let change = false;
  const items = factures.map((f) => {
    const g = reparerDatePaiement(f);
    if (g !== f) change = true;
    return g;
  });
  return { items: change ? items : factures, change };
}

const REPONSE_INTERROMPUE = JSON.stringify({
  error: 'Action interrompue : la conversation a été quittée avant validation. Aucune action n\'a été exécutée.',
});

/**
 * Repairs an assistant history: every tool call gets exactly one answer,
 * placed before the next message that is not a tool answer. Returns the same
 * list when nothing needed changing.
 */
export function repairRawHistory(raw: unknown): unknown {
  if (!Array.isArray(raw) || raw.length === 0) return raw;
  const sortie: unknown[] = [];
  let change = false;
  let enAttente: string[] = [];
  const repondus = new Set<string>();
  const completer = () => {
    for (const id of enAttente) {
      if (repondus.has(id)) continue;
      sortie.push({ role: 'tool', tool_call_id: id, content: REPONSE_INTERROMPUE });
      change = true;
    }
    enAttente = [];
    repondus.clear();
  };
  for (const m of raw) {
    if (!estObjet(m)) {
      change = true;
      continue;
    }
    if (m.role === 'tool') {
      const id = m.tool_call_id;
      if (typeof id === 'string' && enAttente.includes(id) && !repondus.has(id)) {
        repondus.add(id);
        sortie.push(m);
      } else change = true;
      continue;
    }
    completer();
    if (m.role === 'assistant' && Array.isArray(m.tool_calls)) {
      const ids = (m.tool_calls as unknown[])
        .map((c) => (estObjet(c) && typeof c.id === 'string' && c.id !== '' ? c.id : null))
        .filter((id): id is string => id !== null);
      if (ids.length === 0) {
        const { tool_calls: _t, ...reste } = m;
        sortie.push(reste);
        change = true;
      } else {
        sortie.push(m);
        enAttente = ids;
      }
      continue;
    }
    sortie.push(m);
  }
  completer();
  return change ? sortie : raw;
}

export const CLES_PREMIER_CONTACT = ['calvorin.premierContact.brief', 'calvorin.premierContact.proposal'] as const;

/** Moves the single first-contact drafts of older versions to the given profile. */
export function migrerBrouillonsPremierContact(idProfil: string): void {
  for (const cle of CLES_PREMIER_CONTACT) {
    try {
      const texte = lireBrut(cle);
      if (texte === null) continue;
      const cible = cle + '.' + idProfil;
      if (lireBrut(cible) === null) stockageLocal().setItem(cible, texte);
      effacerCle(cle);
    } catch {
      // a draft left in place is tried again next time
    }
  }
}
