// The quote's lines with the catalogue, references and VAT rates, and its totals.
import { Icon } from '../core/components/Icon';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { prochaineRefLigne, type LineRecord } from '../domaine/ventes/stores';
import { MENTION_FRANCHISE_TVA, regimeTvaDocument, totalLigne, totauxDocument } from '../domaine/ventes/montants';
import { LineLabelField } from '../editeur/LineLabelField';
import {
  BoutonSupprimerLigne,
  ChampNombreLigne,
  ChampUniteLigne,
  SelecteurCategorie,
  TAUX_PROPOSES,
  avecTotal,
  ligneDepuisArticle,
  lireNombreLigne,
  refDeCategorie,
  useArticlesDuProfil,
} from '../editeur/lignes';
import { DATE_MAX, DATE_MIN } from '../editeur/champs';
import type { BlocBrouillonProps } from './QuoteClientBlock';
import { ChampDate, type DatesInexistantes } from '../core/components/ChampDate';
import { ligneVide, type BrouillonDevis } from './brouillonDevis';
import { montantHt } from './affichage';

// The dates as the saving refusals name them.
const NOMS_DATES: Partial<Record<keyof BrouillonDevis, string>> = { issued_at: "La date d'émission", valid_until: 'La date de validité' };

type ProprietesLignes = BlocBrouillonProps & { dates: DatesInexistantes };

function ChampsCompacts({ draft, setDraft, disabled, dates }: ProprietesLignes) {
  const ecrire = (nom: keyof BrouillonDevis) => (v: string) => setDraft((d) => ({ ...d, [nom]: v }));
  const champ = (nom: keyof BrouillonDevis, label: string, type = 'text') => (
    <label className="g-field-label" style={{ flex: '1 1 160px' }}>
      {label}
      {type === 'date' ? (
        <ChampDate min={DATE_MIN} max={DATE_MAX} disabled={disabled} {...dates.champ(NOMS_DATES[nom] ?? label, String(draft[nom] ?? ''), ecrire(nom))} />
      ) : (
        <input className="g-input" type={type} value={String(draft[nom] ?? '')} disabled={disabled} onChange={(e) => ecrire(nom)(e.target.value)} />
      )}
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

export function QuoteLinesCard({ draft, setDraft, disabled, dates }: ProprietesLignes) {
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
        <ChampsCompacts draft={draft} setDraft={setDraft} disabled={disabled} dates={dates} />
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
                  data-sans-correction=""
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
