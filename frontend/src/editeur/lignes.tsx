// The pieces of a document line shared by the quote and invoice editors:
// rates offered, catalogue articles, number, unit and category fields.
import { useMemo } from 'react';
import { BoutonLigne } from '../core/components/ListeDocuments';
import { NumberInput, type NumberInputProps } from '../core/components/NumberInput';
import { toast } from '../core/notices/toast';
import { parseMontant } from '../core/format/validation';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { LINE_CATEGORY_LABEL, useArticlesStore, type ArticleRecord, type LineRecord } from '../domaine/ventes/stores';
import { CODES_REF_CATEGORIE } from '../domaine/ventes/numerotation';
import { totalLigne } from '../domaine/ventes/montants';

export const TAUX_PROPOSES: { taux: number; label: string }[] = [
  { taux: 20, label: 'TVA 20 %' },
  { taux: 10, label: 'TVA 10 %' },
  { taux: 5.5, label: 'TVA 5,5 %' },
  { taux: 2.1, label: 'TVA 2,1 %' },
  { taux: 0, label: 'TVA 0 %' },
];

const UNITE_MAX = 12;

/** A line after a change: its total follows its quantity and price. */
export function avecTotal(l: LineRecord): LineRecord {
  return { ...l, total: totalLigne(l) };
}

/** Picking an article: its label, its price when above 0, its category, reference and unit. */
export function ligneDepuisArticle(l: LineRecord, a: ArticleRecord): LineRecord {
  const r: LineRecord = { ...l, label: String(a.label ?? '') };
  if (Number(a.unit_price) > 0) r.unit_price = Number(a.unit_price);
  if (typeof a.category === 'string' && a.category !== '') r.category = a.category;
  if (typeof a.ref === 'string' && a.ref !== '') r.ref = a.ref;
  if (typeof a.unit === 'string' && a.unit.trim() !== '') r.unit = a.unit.trim();
  return avecTotal(r);
}

/** Whether a reference already carries the category's code ("MO-1", "MO1"). */
export function refDeCategorie(ref: unknown, categorie: string): boolean {
  const code = (CODES_REF_CATEGORIE as Record<string, string>)[categorie];
  if (!code || typeof ref !== 'string') return false;
  return new RegExp('^' + code + '-?\\d').test(ref);
}

/** Typed quantity or price: empty or unreadable is 0; a negative one is refused as 0 with a notice. */
export function lireNombreLigne(texte: string, champ: 'qty' | 'unit_price', document = 'un devis'): number {
  const n = parseMontant(texte) ?? 0;
  if (n >= 0) return n;
  toast.error(champ === 'qty' ? `La quantité ne peut pas être négative sur ${document}.` : `Le prix unitaire ne peut pas être négatif sur ${document}.`);
  return 0;
}

/** The profile's articles that the line editors offer. */
export function useArticlesDuProfil(): ArticleRecord[] {
  const idProfil = useProfilesStore((s) => s.current.id);
  const tous = useArticlesStore((s) => s.items);
  return useMemo(() => tous.filter((a) => a.profile_id === idProfil && a.archived !== true), [tous, idProfil]);
}

/** "Qté" (step 0.5) or "P.U. HT" (step 1) of a line, read with the tolerant number reader. */
export function ChampNombreLigne({
  ligne,
  champ,
  document,
  onValeur,
  ...reste
}: { ligne: LineRecord; champ: 'qty' | 'unit_price'; document?: string; onValeur: (n: number) => void } & Omit<NumberInputProps, 'value' | 'onChange'>) {
  return (
    <NumberInput
      className="g-input"
      step={champ === 'qty' ? 0.5 : 1}
      {...reste}
      value={ligne[champ]}
      onChange={(e) => onValeur(lireNombreLigne(e.target.value, champ, document))}
    />
  );
}

/** The unit printed after the quantity: at most 12 characters, removed when emptied. */
export function ChampUniteLigne({ ligne, disabled, onChange }: { ligne: LineRecord; disabled?: boolean; onChange: (maj: (l: LineRecord) => LineRecord) => void }) {
  return (
    <input
      className="g-input"
      style={{ width: 80 }}
      maxLength={UNITE_MAX}
      placeholder="h, j, ml…"
      value={typeof ligne.unit === 'string' ? ligne.unit : ''}
      disabled={disabled}
      onChange={(e) => {
        const unit = e.target.value.slice(0, UNITE_MAX);
        onChange((x) => {
          const r: LineRecord = { ...x, unit };
          if (unit === '') delete r.unit;
          return r;
        });
      }}
    />
  );
}

/** The line's category; `vide` names the choice of none. */
export function SelecteurCategorie({ ligne, vide, disabled, onCategorie }: { ligne: LineRecord; vide: string; disabled?: boolean; onCategorie: (c: string) => void }) {
  return (
    <select
      className="g-select"
      aria-label="Catégorie"
      value={typeof ligne.category === 'string' ? ligne.category : ''}
      disabled={disabled}
      onChange={(e) => onCategorie(e.target.value)}
    >
      <option value="">{vide}</option>
      {Object.entries(LINE_CATEGORY_LABEL).map(([k, v]) => (
        <option key={k} value={k}>{v}</option>
      ))}
    </select>
  );
}

export function BoutonSupprimerLigne({ disabled, onClick }: { disabled?: boolean; onClick: () => void }) {
  return <BoutonLigne titre="Supprimer la ligne" icone="trash" disabled={disabled} onClick={onClick} />;
}
