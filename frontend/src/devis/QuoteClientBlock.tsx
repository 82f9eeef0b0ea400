// The client, dates, deposit and conditions of the quote being written.
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { addDaysIso } from '../core/format/dates';
import { parseMontant } from '../core/format/validation';
import { ChampDate, type DatesInexistantes } from '../core/components/ChampDate';
import { DATE_MAX, DATE_MIN, TexteExtensible } from '../editeur/champs';
import { BoutonCorrigerTexte } from '../editeur/BoutonCorrigerTexte';
import { useClientsStore, type ClientRecord, type TypeClient } from '../domaine/ventes/stores';
import { regimeTvaDocument } from '../domaine/ventes/montants';
import { contientMentionFranchise, retirerMentionFranchise } from '../domaine/ventes/mentions';
import {
  DUREE_VALIDITE_JOURS,
  aPhraseAcompte,
  avecPhraseAcompte,
  ficheClientPour,
  pourcentageAffiche,
  retirerPhraseAcompte,
  typeDeFiche,
  type BrouillonDevis,
} from './brouillonDevis';

export interface BlocBrouillonProps {
  draft: BrouillonDevis;
  setDraft: (maj: (d: BrouillonDevis) => BrouillonDevis) => void;
  disabled?: boolean;
}

export function useFichesDuProfil(): ClientRecord[] {
  const idProfil = useProfilesStore((s) => s.current.id);
  const clients = useClientsStore((s) => s.items);
  return clients.filter((c) => c.profile_id === idProfil);
}

/** "12 rue X, 45000 Orléans": the card's address, postcode and town. */
export function adresseDeFiche(c: ClientRecord): string {
  return [c.address, c.postal, c.city].filter((x) => typeof x === 'string' && x.trim() !== '').join(', ');
}

/** Typing the exact name of a card fills its contact, address and type. */
export function choisirClient(d: BrouillonDevis, nom: string, fiches: readonly ClientRecord[]): BrouillonDevis {
  const fiche = fiches.find((c) => typeof c.name === 'string' && c.name === nom);
  if (!fiche) return { ...d, client: nom };
  const adresse = adresseDeFiche(fiche);
  const type = d.client_type === 'pro' || d.client_type === 'particulier' ? d.client_type : typeDeFiche(fiche);
  const r: BrouillonDevis = {
    ...d,
    client: nom,
    contact: typeof fiche.contact === 'string' && fiche.contact !== '' ? fiche.contact : d.contact,
    client_address: adresse !== '' ? adresse : d.client_address,
  };
  if (type) r.client_type = type;
  return r;
}

const AIDE_TYPE: Record<TypeClient | 'aucun', string> = {
  pro: 'Le devis porte les mentions entre professionnels (pénalités de retard, indemnité de 40 €).',
  particulier: 'Le devis porte les informations dues au consommateur (médiateur de la consommation, garanties).',
  aucun: 'Non précisé : le devis porte les mentions pour les deux cas. Précisez-le pour un document plus net.',
};

export interface QuoteClientBlockProps extends BlocBrouillonProps {
  /** The validity was set by hand: the issue date no longer moves it. */
  validiteManuelle: boolean;
  onValiditeManuelle: () => void;
  /** Impossible days typed, held by the editor. */
  dates: DatesInexistantes;
}

export function QuoteClientBlock({ draft, setDraft, disabled, validiteManuelle, onValiditeManuelle, dates }: QuoteClientBlockProps) {
  const profil = useProfilesStore((s) => s.current);
  const fiches = useFichesDuProfil();
  const reconnue = ficheClientPour(draft.client, fiches, profil.id);
  const typeAffiche = draft.client_type === 'pro' || draft.client_type === 'particulier' ? draft.client_type : typeDeFiche(reconnue);
  const collecte = regimeTvaDocument(profil).collecte;
  const acompte = aPhraseAcompte(draft.conditions);
  const pct = pourcentageAffiche(draft.conditions);
  const mettre = (champ: keyof BrouillonDevis) => (v: string) => setDraft((d) => ({ ...d, [champ]: v }));

  return (
    <div className="g-card g-card-pad" data-bloc-client="" style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <label className="g-field-label">
        Client{fiches.length > 0 ? ` · ${fiches.length} disponibles` : ''}
        <input
          className="g-input"
          list="devis-fiches-clients"
          placeholder="Nom de l'entreprise (tapez pour suggérer)"
          value={draft.client}
          disabled={disabled}
          onChange={(e) => {
            const nom = e.target.value;
            setDraft((d) => choisirClient(d, nom, fiches));
          }}
        />
      </label>
      <datalist id="devis-fiches-clients">
        {fiches.map((c) => (
          <option key={c.id} value={c.name} label={[c.code, c.city].filter(Boolean).join(' · ')} />
        ))}
      </datalist>
      <div className="g-sub" data-reconnaissance="">
        {draft.client.trim() === ''
          ? null
          : reconnue
            ? `Client existant reconnu : ${reconnue.name} (${reconnue.code})`
            : 'Nouveau client — une fiche sera créée à l\'enregistrement'}
      </div>
      <label className="g-field-label">
        Contact (optionnel)
        <input className="g-input" value={draft.contact} disabled={disabled} onChange={(e) => mettre('contact')(e.target.value)} />
      </label>
      <label className="g-field-label">
        Adresse client (optionnel)
        <input className="g-input" value={draft.client_address} disabled={disabled} onChange={(e) => mettre('client_address')(e.target.value)} />
      </label>
      <div>
        <div className="g-field-label">Type de client</div>
        <div className="g-seg" role="radiogroup" aria-label="Type de client">
          {(['pro', 'particulier'] as const).map((t) => (
            <button
              key={t}
              type="button"
              role="radio"
              aria-checked={typeAffiche === t}
              className={typeAffiche === t ? 'active' : ''}
              disabled={disabled}
              onClick={() => setDraft((d) => ({ ...d, client_type: t }))}
            >
              {t === 'pro' ? 'Professionnel' : 'Particulier'}
            </button>
          ))}
        </div>
        <div className="g-sub" style={{ marginTop: 4 }}>{AIDE_TYPE[typeAffiche ?? 'aucun']}</div>
        {typeAffiche === 'particulier' && !(typeof profil.mediateur_nom === 'string' && profil.mediateur_nom.trim() !== '') && (
          <div className="g-sub" role="alert" style={{ color: 'var(--g-expense)', marginTop: 4 }}>
            Médiateur de la consommation non renseigné : ses coordonnées doivent être communiquées à un client particulier (art. L616-1 du Code de la consommation). Renseignez-le dans Paramètres.
          </div>
        )}
      </div>
      <div className="g-field-label">
        <span>
          Objet
          <BoutonCorrigerTexte text={draft.subject} disabled={disabled} onCorrected={mettre('subject')} />
        </span>
        <input
          className="g-input"
          aria-label="Objet"
          placeholder="Ex. Prestation de services — direction artistique"
          value={draft.subject}
          disabled={disabled}
          onChange={(e) => mettre('subject')(e.target.value)}
        />
      </div>
      <div style={{ display: 'flex', gap: 12, flexWrap: 'wrap' }}>
        <label className="g-field-label">
          Date d'émission
          <ChampDate
            min={DATE_MIN}
            max={DATE_MAX}
            disabled={disabled}
            {...dates.champ("La date d'émission", draft.issued_at, (date) =>
              setDraft((d) => ({ ...d, issued_at: date, valid_until: validiteManuelle || date === '' ? d.valid_until : addDaysIso(date, DUREE_VALIDITE_JOURS) })),
            )}
          />
        </label>
        <label className="g-field-label">
          Valide jusqu'au
          <ChampDate
            min={draft.issued_at || DATE_MIN}
            max={DATE_MAX}
            disabled={disabled}
            {...dates.champ('La date de validité', draft.valid_until, (v) => {
              onValiditeManuelle();
              mettre('valid_until')(v);
            })}
          />
        </label>
      </div>
      <div style={{ display: 'flex', gap: 10, alignItems: 'center', flexWrap: 'wrap' }}>
        <label style={{ display: 'inline-flex', gap: 6, alignItems: 'center', fontSize: 13 }}>
          <input
            type="checkbox"
            checked={acompte}
            disabled={disabled}
            onChange={(e) => {
              const coche = e.target.checked;
              setDraft((d) => ({ ...d, conditions: coche ? avecPhraseAcompte(d.conditions, pourcentageAffiche(d.conditions)) : retirerPhraseAcompte(d.conditions) }));
            }}
          />
          Demander un acompte à la commande
        </label>
        {acompte && (
          <input
            className="g-input"
            type="number"
            min={1}
            max={100}
            aria-label="Pourcentage d'acompte"
            style={{ width: 80 }}
            value={pct}
            disabled={disabled}
            onChange={(e) => {
              const n = parseMontant(e.target.value);
              const p = n === undefined ? 30 : n;
              setDraft((d) => ({ ...d, conditions: avecPhraseAcompte(d.conditions, p) }));
            }}
          />
        )}
      </div>
      <div>
        <div className="g-field-label">
          Conditions / Notes
          <BoutonCorrigerTexte text={draft.conditions} disabled={disabled} onCorrected={mettre('conditions')} />
        </div>
        <TexteExtensible label="Conditions / Notes" value={draft.conditions} disabled={disabled} onChange={mettre('conditions')} />
        {collecte && contientMentionFranchise(draft.conditions) && (
          <div className="g-sub" role="alert" style={{ color: 'var(--g-pending)', marginTop: 4, display: 'flex', gap: 8, alignItems: 'center' }}>
            Ces conditions mentionnent « TVA non applicable, art. 293 B » alors que vous facturez la TVA.
            <button type="button" className="g-btn" disabled={disabled} onClick={() => setDraft((d) => ({ ...d, conditions: retirerMentionFranchise(d.conditions) }))}>
              Retirer la mention
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
