// The quote's lines with the catalogue, references and VAT rates, and its totals.
import { useMemo } from 'react';
import { Icon } from '../core/components/Icon';
import { BoutonLigne } from '../core/components/ListeDocuments';
import { NumberInput, type NumberInputProps } from '../core/components/NumberInput';
import { toast } from '../core/notices/toast';
import { parseMontant } from '../core/format/validation';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { LINE_CATEGORY_LABEL, prochaineRefLigne, useArticlesStore, type ArticleRecord, type LineRecord } from '../factures/stores';
import { CODES_REF_CATEGORIE } from '../factures/numerotation';
import { MENTION_FRANCHISE_TVA, regimeTvaDocument, totalLigne, totauxDocument } from '../factures/montants';
import { LineLabelField } from './LineLabelField';
import { DATE_MAX, DATE_MIN, type BlocBrouillonProps } from './QuoteClientBlock';
import { ligneVide, type BrouillonDevis } from './brouillonDevis';
import { montantHt } from './affichage';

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

function ChampsCompacts({ draft, setDraft, disabled }: BlocBrouillonProps) {
  const champ = (nom: keyof BrouillonDevis, label: string, type = 'text') => (
    <label className="g-field-label" style={{ flex: '1 1 160px' }}>
      {label}
      <input
        className="g-input"
        type={type}
        min={type === 'date' ? DATE_MIN : undefined}
        max={type === 'date' ? DATE_MAX : undefined}
        value={String(draft[nom] ?? '')}
        disabled={disabled}
        onChange={(e) => {
          const v = e.target.value;
          setDraft((d) => ({ ...d, [nom]: v }));
        }}
      />
    </label>
  );
  return (
    <div style={{ display: 'flex', flexWrap: 'wrap', gap: 8 }}>
      {champ('client', 'Client')}
      {champ('contact', 'Contact')}
      {champ('client_address', 'Adresse client')}
      {champ('subject', 'Objet')}
      {champ('issued_at', "Date d'émission", 'date')}
      {champ('valid_until', "Valide jusqu'au", 'date')}
    </div>
  );
}

export function QuoteLinesCard({ draft, setDraft, disabled }: BlocBrouillonProps) {
  const profil = useProfilesStore((s) => s.current);
  const articles = useArticlesDuProfil();
  const regime = regimeTvaDocument(profil);
  const tauxDefaut = typeof profil.tva_rate_default === 'number' ? profil.tva_rate_default : 20;
  const totaux = totauxDocument(draft.items, regime);

  const changerLigne = (i: number, maj: (l: LineRecord) => LineRecord) =>
    setDraft((d) => ({ ...d, items: d.items.map((l, j) => (j === i ? avecTotal(maj(l)) : l)) }));
  const ajouter = () => setDraft((d) => ({ ...d, items: [...d.items, ligneVide()] }));

  return (
    <div className="g-card" data-lignes-devis="">
      <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)', display: 'flex', alignItems: 'center', gap: 8 }}>
        <div className="g-h2" style={{ flex: 1 }}>Devis · éditable</div>
        <span className="g-badge g-acc">Tous les champs sont modifiables</span>
        <button type="button" className="g-btn" disabled={disabled} onClick={ajouter}>
          <Icon name="plus" size={13} />
          Ligne
        </button>
      </div>
      <div style={{ padding: 16, display: 'flex', flexDirection: 'column', gap: 12 }}>
        <ChampsCompacts draft={draft} setDraft={setDraft} disabled={disabled} />
        <div className="g-h3">Lignes du devis</div>
        {draft.items.map((l, i) => {
          const etiquette = typeof l.label === 'string' && l.label.trim() !== '';
          return (
            <div key={i} data-ligne={i} style={{ display: 'flex', flexDirection: 'column', gap: 6, paddingBottom: 10, borderBottom: '1px solid var(--g-line-soft)' }}>
              <div style={{ display: 'flex', gap: 6, alignItems: 'flex-start' }}>
                <LineLabelField
                  value={l.label}
                  articles={articles}
                  disabled={disabled}
                  onChangeLabel={(label) => changerLigne(i, (x) => ({ ...x, label }))}
                  onPick={(a) => changerLigne(i, (x) => ligneDepuisArticle(x, a))}
                />
                <BoutonSupprimerLigne disabled={disabled} onClick={() => setDraft((d) => ({ ...d, items: d.items.filter((_, j) => j !== i) }))} />
              </div>
              <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap', alignItems: 'center' }}>
                <label className="g-field-label">
                  Qté
                  <ChampNombreLigne ligne={l} champ="qty" style={{ width: 80 }} disabled={disabled} onValeur={(qty) => changerLigne(i, (x) => ({ ...x, qty }))} />
                </label>
                <label className="g-field-label">
                  P.U. HT
                  <ChampNombreLigne
                    ligne={l}
                    champ="unit_price"
                    style={{ width: 110 }}
                    disabled={disabled}
                    onValeur={(unit_price) => changerLigne(i, (x) => ({ ...x, unit_price }))}
                  />
                </label>
                <label className="g-field-label">
                  Unité
                  <ChampUniteLigne ligne={l} disabled={disabled} onChange={(maj) => changerLigne(i, maj)} />
                </label>
                <SelecteurCategorie
                  ligne={l}
                  vide="— Catégorie —"
                  disabled={disabled}
                  onCategorie={(categorie) =>
                    changerLigne(i, (x) => {
                      const r = { ...x };
                      if (categorie === '') {
                        delete r.category;
                        return r;
                      }
                      r.category = categorie;
                      if (!refDeCategorie(x.ref, categorie)) r.ref = prochaineRefLigne(categorie, draft.items);
                      return r;
                    })
                  }
                />
                <input
                  className="g-input"
                  style={{ width: 150 }}
                  aria-label="Référence"
                  placeholder="Réf. AR0001 (optionnel)"
                  value={typeof l.ref === 'string' ? l.ref : ''}
                  disabled={disabled}
                  onChange={(e) => {
                    const ref = e.target.value;
                    changerLigne(i, (x) => {
                      const r: LineRecord = { ...x, ref };
                      if (ref === '') delete r.ref;
                      return r;
                    });
                  }}
                />
                {etiquette && !(typeof l.ref === 'string' && l.ref !== '') && (
                  <button
                    type="button"
                    className="g-btn g-btn-ghost"
                    disabled={disabled}
                    onClick={() => changerLigne(i, (x) => ({ ...x, ref: prochaineRefLigne(typeof x.category === 'string' ? x.category : undefined, draft.items) }))}
                  >
                    + Réf auto
                  </button>
                )}
                {regime.collecte && (
                  <select
                    className="g-select"
                    aria-label="Taux de TVA"
                    value={String(typeof l.tva_rate === 'number' ? l.tva_rate : tauxDefaut)}
                    disabled={disabled}
                    onChange={(e) => {
                      const tva_rate = Number(e.target.value);
                      changerLigne(i, (x) => ({ ...x, tva_rate }));
                    }}
                  >
                    {TAUX_PROPOSES.map((t) => (
                      <option key={t.taux} value={String(t.taux)}>{t.label}</option>
                    ))}
                  </select>
                )}
                <span className="g-tnum" data-total-ligne="" style={{ marginLeft: 'auto', fontWeight: 500 }}>{montantHt(totalLigne(l))}</span>
              </div>
            </div>
          );
        })}
        <button type="button" className="g-btn g-btn-ghost" disabled={disabled} onClick={ajouter} style={{ alignSelf: 'flex-start' }}>
          <Icon name="plus" size={13} />
          Ajouter une ligne
        </button>
        <div data-totaux="" style={{ display: 'flex', flexDirection: 'column', gap: 4, alignItems: 'flex-end' }}>
          <div>
            Total HT <b className="g-tnum">{montantHt(totaux.ht)}</b>
          </div>
          {regime.collecte && (
            <div>
              TVA {montantHt(totaux.tva)} · Total TTC <b className="g-tnum">{montantHt(totaux.ttc)}</b>
            </div>
          )}
          <div className="g-sub">
            {draft.conditions.trim() !== '' ? draft.conditions : regime.collecte ? '' : MENTION_FRANCHISE_TVA + '.'}
          </div>
        </div>
      </div>
    </div>
  );
}
