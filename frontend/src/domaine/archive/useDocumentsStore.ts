// Documents archive entries and the user's own categories.
import { creerCollection, type Enregistrement } from '../../core/stores/collection';
import { ecrireJson, lireListe } from '../../core/storage/stockage';
import { DOC_CATEGORY_LABEL } from './archive';

export const CLE_CATEGORIES = 'calvorin.documents.customCategories';

/** Categories every archive offers; custom names may not repeat them. */
export const CATEGORIES_PREDEFINIES: { id: string; label: string }[] = Object.entries(DOC_CATEGORY_LABEL).map(([id, label]) => ({ id, label }));

export interface DocumentRecord extends Enregistrement {
  /** Original file name, as the copy returned it. */
  name?: string;
  /** Memo name chosen by the user. */
  label?: string;
  category?: string;
  /** Full path of the copy in the documents folder. */
  path?: string;
  size?: number;
  added_at?: string;
}

export const useDocumentsStore = creerCollection<DocumentRecord, {
  customCategories: string[];
  addCategory: (nom: string) => void;
  removeCategory: (nom: string) => void;
}>({ cle: 'calvorin.documents', prefixeId: 'doc-', champCreation: 'added_at' }, (o, set, get) => ({
  customCategories: lireListe<unknown>(CLE_CATEGORIES).filter((c): c is string => typeof c === 'string'),
  addCategory: (nom) => {
    const n = String(nom ?? '').trim();
    if (n === '') return;
    const bas = n.toLocaleLowerCase('fr-FR');
    const existe =
      get().customCategories.some((c) => c.toLocaleLowerCase('fr-FR') === bas) ||
      CATEGORIES_PREDEFINIES.some((c) => c.label.toLocaleLowerCase('fr-FR') === bas);
    if (existe) return;
    const liste = [...get().customCategories, n];
    ecrireJson(CLE_CATEGORIES, liste);
    set({ customCategories: liste });
  },
  removeCategory: (nom) => {
    const liste = get().customCategories.filter((c) => c !== nom);
    ecrireJson(CLE_CATEGORIES, liste);
    set({ customCategories: liste });
    if (get().items.some((d) => d.category === nom)) {
      o.ecrire(get().items.map((d) => (d.category === nom ? { ...d, category: 'autre' } : d)));
    }
  },
}));
