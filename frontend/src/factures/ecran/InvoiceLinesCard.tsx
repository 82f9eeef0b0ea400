// The lines of the invoice being written: catalogue, quantity, price, unit, category and VAT rate.
import { Icon } from '../../core/components/Icon';
import { formatNombre } from '../../core/format/format';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { LineLabelField } from '../../editeur/LineLabelField';
import {
  BoutonSupprimerLigne,
  ChampNombreLigne,
  ChampUniteLigne,
  SelecteurCategorie,
  TAUX_PROPOSES,
  ligneDepuisArticle,
  useArticlesDuProfil,
} from '../../editeur/lignes';
import { montantHt } from '../../core/format/format';
import type { ArticleRecord, LineRecord } from '../../domaine/ventes/stores';
import { natureOperation, tvaEmissionDuProfil } from '../../domaine/ventes/montants';
import { ligneAvecTotal } from '../brouillonFacture';

const SUR = 'un devis ou une facture';

export interface InvoiceLinesCardProps {
  items: LineRecord[];
  setItems: (maj: (items: LineRecord[]) => LineRecord[]) => void;
  disabled?: boolean;
}

/** A label typed equal to an article's takes the article's price, category, reference and unit. */
export function ligneSelonLibelle(l: LineRecord, label: string, articles: readonly ArticleRecord[]): LineRecord {
  const article = articles.find((a) => typeof a.label === 'string' && a.label === label);
  return article ? ligneDepuisArticle(l, article) : { ...l, label };
}

export function InvoiceLinesCard({ items, setItems, disabled }: InvoiceLinesCardProps) {
  const profil = useProfilesStore((s) => s.current);
  const articles = useArticlesDuProfil();
  const tva = tvaEmissionDuProfil(profil);
  const automatique = natureOperation([], profil) === 'biens' ? 'Catégorie : automatique (marchandise)' : 'Catégorie : automatique (service)';
  const changer = (i: number, maj: (l: LineRecord) => LineRecord) =>
    setItems((ls) => ls.map((l, j) => (j === i ? ligneAvecTotal(maj(l)) : l)));
  const ajouter = () => setItems((ls) => [...ls, { label: '', qty: 1, unit_price: 0, total: 0 }]);
  const sansCle = (l: LineRecord, cle: 'category' | 'tva_rate', valeur: unknown): LineRecord => {
    const r: LineRecord = { ...l, [cle]: valeur };
    if (valeur === '' || valeur === undefined) delete r[cle];
    return r;
  };

  return (
    <div className="g-card" data-lignes-facture="">
      <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
        <div className="g-h2">Lignes</div>
      </div>
      <div style={{ padding: 16, display: 'flex', flexDirection: 'column', gap: 10 }}>
        <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 1fr) 80px 110px 110px 32px', gap: 6, fontSize: 12, color: 'var(--g-ink-3)' }}>
          <span>Description</span>
          <span>Qté</span>
          <span>P.U. HT</span>
          <span style={{ textAlign: 'right' }}>Total HT</span>
          <span />
        </div>
        {items.map((l, i) => (
          <div key={i} data-ligne={i} style={{ display: 'flex', flexDirection: 'column', gap: 6, paddingBottom: 10, borderBottom: '1px solid var(--g-line-soft)' }}>
            <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 1fr) 80px 110px 110px 32px', gap: 6, alignItems: 'start' }}>
              <LineLabelField
                value={typeof l.label === 'string' ? l.label : ''}
                articles={articles}
                disabled={disabled}
                onChangeLabel={(label) => changer(i, (x) => ligneSelonLibelle(x, label, articles))}
                onPick={(a) => changer(i, (x) => ligneDepuisArticle(x, a))}
              />
              <ChampNombreLigne ligne={l} champ="qty" aria-label="Qté" document={SUR} disabled={disabled} onValeur={(qty) => changer(i, (x) => ({ ...x, qty }))} />
              <ChampNombreLigne
                ligne={l}
                champ="unit_price"
                aria-label="P.U. HT"
                document={SUR}
                disabled={disabled}
                onValeur={(unit_price) => changer(i, (x) => ({ ...x, unit_price }))}
              />
              <span className="g-tnum" data-total-ligne="" style={{ textAlign: 'right', paddingTop: 8, fontWeight: 500 }}>{montantHt(l.total)}</span>
              <BoutonSupprimerLigne disabled={disabled} onClick={() => setItems((ls) => ls.filter((_, j) => j !== i))} />
            </div>
            <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap', alignItems: 'center' }}>
              <label className="g-field-label" style={{ flexDirection: 'row', alignItems: 'center', gap: 6 }}>
                Unité
                <ChampUniteLigne ligne={l} disabled={disabled} onChange={(maj) => changer(i, maj)} />
              </label>
              <SelecteurCategorie ligne={l} vide={automatique} disabled={disabled} onCategorie={(c) => changer(i, (x) => sansCle(x, 'category', c))} />
              {tva.collecte && (
                <select
                  className="g-select"
                  aria-label="Taux de TVA"
                  value={typeof l.tva_rate === 'number' ? String(l.tva_rate) : ''}
                  disabled={disabled}
                  onChange={(e) => {
                    const v = e.target.value;
                    changer(i, (x) => sansCle(x, 'tva_rate', v === '' ? undefined : Number(v)));
                  }}
                >
                  <option value="">{`TVA ${formatNombre(Number(tva.taux_defaut))} % (par défaut)`}</option>
                  {TAUX_PROPOSES.map((t) => (
                    <option key={t.taux} value={String(t.taux)}>{t.label}</option>
                  ))}
                </select>
              )}
            </div>
          </div>
        ))}
        <button type="button" className="g-btn g-btn-ghost" disabled={disabled} onClick={ajouter} style={{ alignSelf: 'flex-start' }}>
          <Icon name="plus" size={13} />
          Ajouter une ligne
        </button>
      </div>
    </div>
  );
}
