// Collections of quotes, invoices, clients and catalogue articles. Numbering
// and the lock of issued documents come with the invoicing screens.
import { creerCollection, idProfilCourant } from '../core/stores/collection';
import { lireObjet } from '../core/storage/stockage';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { attribuerCodesClients, normaliserPaiements } from '../core/stores/migrations';
import { CLE_COMPTEURS_DEVIS, CLE_COMPTEURS_FACTURES, type ArticleRecord, type ClientRecord, type InvoiceRecord, type QuoteRecord } from './records';

export * from './records';

export const useQuotesStore = creerCollection<QuoteRecord, { counters: Record<string, number> }>(
  { cle: 'calvorin.local_quotes', prefixeId: 'q-', completerProfil: true },
  () => ({ counters: lireObjet<Record<string, number>>(CLE_COMPTEURS_DEVIS, {}) }),
);

export const useInvoicesStore = creerCollection<InvoiceRecord, { counters: Record<string, number> }>(
  {
    cle: 'calvorin.local_invoices',
    prefixeId: 'iv-',
    completerProfil: true,
    migrer: (items) => {
      const { items: sortie, change } = normaliserPaiements(items);
      return { items: sortie, stocker: change };
    },
  },
  () => ({ counters: lireObjet<Record<string, number>>(CLE_COMPTEURS_FACTURES, {}) }),
);

const prefixeClient = (): string => {
  const p = useProfilesStore.getState().current.client_prefix;
  return typeof p === 'string' && p !== '' ? p : 'CL';
};

export const useClientsStore = creerCollection<ClientRecord, { byId: (id: string) => ClientRecord | undefined }>(
  {
    cle: 'calvorin.local_clients',
    prefixeId: 'c-',
    champCreation: 'created_at',
    completerProfil: true,
    migrer: (items) => ({ items: attribuerCodesClients(items, prefixeClient()), stocker: false }),
  },
  (o, _set, get) => ({
    add: (champs) => {
      const r = o.nouveau(champs);
      // The new client takes the next number of its profile.
      const [avecCode] = attribuerCodesClients([...get().items, { ...r, code: '' }], prefixeClient()).slice(-1);
      o.ecrire([avecCode, ...get().items]);
      return avecCode;
    },
    byId: (id) => get().items.find((c) => c.id === id),
  }),
);

export const useArticlesStore = creerCollection<ArticleRecord, { forCurrentProfile: () => ArticleRecord[] }>(
  { cle: 'calvorin.articles', prefixeId: 'art-', champCreation: 'created_at', completerProfil: true },
  (o, _set, get) => ({
    add: (champs) => {
      const r = o.nouveau(champs);
      if (typeof champs.ref !== 'string' || champs.ref === '') {
        const p = idProfilCourant();
        let max = 0;
        for (const a of get().items) {
          const m = a.profile_id === p && typeof a.ref === 'string' ? /^AR(\d+)$/.exec(a.ref) : null;
          if (m) max = Math.max(max, Number(m[1]));
        }
        r.ref = 'AR' + String(max + 1).padStart(4, '0');
      }
      o.ecrire([r, ...get().items]);
      return r;
    },
    forCurrentProfile: () => {
      const p = idProfilCourant();
      return get().items.filter((a) => a.profile_id === p && a.archived !== true);
    },
  }),
);
