// Section "Configuration de l'entreprise": the legal identity of the current profile.
import { Card } from '../core/components/Card';
import { toast } from '../core/notices/toast';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { coherenceSirenSiret, validerApe, validerIban, validerSiren, validerTvaIntracom } from '../core/format/identifiants';
import { activityProfile } from '../domaine/gestion/statut';
import { LegalStatusCard } from './LegalStatusCard';
import { SiretLookupField } from './SiretLookupField';
import { ProfileNameField, ValidatedField } from './champs';
import { ConformitySection, SupplierSheetSection } from './DocumentsAdministratifs';
import type { EntrepriseTrouvee } from './rechercheEntreprise';
import { Champ, GRILLE, PLEINE_LARGEUR } from '../core/components/formulaire';

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The fields a found company writes: the trade name and address stay when set. */
export function champsEntrepriseTrouvee(profil: Partial<ProfileRecord>, c: EntrepriseTrouvee): Partial<ProfileRecord> {
  return {
    siret: c.siret,
    siren: c.siren,
    ape: c.ape,
    address: c.address ? c.address : profil.address,
    name: texte(profil.name) !== '' ? profil.name : c.name,
  };
}

function Texte({ label, champ, placeholder, mono, note, style, autoComplete, invalide }: {
  label: string;
  champ: string;
  placeholder?: string;
  mono?: boolean;
  note?: string;
  style?: object;
  autoComplete?: string;
  invalide?: boolean;
}) {
  const valeur = useProfilesStore((s) => texte(s.current[champ]));
  const update = useProfilesStore((s) => s.update);
  return (
    <Champ label={label} note={note} style={style}>
      <input className={'g-input' + (mono ? ' g-mono' : '')} data-sans-correction={mono ? '' : undefined} placeholder={placeholder} value={valeur} autoComplete={autoComplete}
        aria-invalid={invalide || undefined} style={{ width: '100%', ...(invalide ? { borderColor: 'var(--g-expense)' } : {}) }}
        onChange={(e) => update({ [champ]: e.target.value })} />
    </Champ>
  );
}

function ListeOuiNon({ label, valeur, oui, non, onChange }: { label: string; valeur: boolean; oui: string; non: string; onChange: (v: boolean) => void }) {
  return (
    <Champ label={label}>
      <select className="g-select" style={{ width: '100%' }} value={valeur ? 'oui' : 'non'} onChange={(e) => onChange(e.target.value === 'oui')}>
        <option value="non">{non}</option>
        <option value="oui">{oui}</option>
      </select>
    </Champ>
  );
}

export function LegalSettingsSection() {
  const profil = useProfilesStore((s) => s.current);
  const update = useProfilesStore((s) => s.update);
  const a = activityProfile(profil);
  const ei = a.forme === 'ei';
  const owner = texte(profil.owner);

  const resolue = (c: EntrepriseTrouvee) => {
    update(champsEntrepriseTrouvee(useProfilesStore.getState().current, c));
    toast.ok('Entreprise « ' + (c.name ?? '') + ' » trouvée — champs pré-remplis depuis l\'INSEE.');
  };

  return (
    <>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Informations légales</h1>
        <div className="g-sub">Ces données apparaîtront sur tous vos devis et factures.</div>
      </div>
      <LegalStatusCard />
      <Card title="Identité de l'activité">
        <div style={GRILLE}>
          <Texte label="Prénom et nom de l'entrepreneur" champ="owner" placeholder="ex. Camille Martin" autoComplete="name"
            invalide={ei && owner.trim() === ''}
            note={ei ? 'Obligatoire pour une entreprise individuelle : imprimé « Prénom Nom EI » sur vos documents.' : 'Représentant légal, imprimé sur vos documents.'} />
          <Champ label="Nom de l'activité (nom commercial)">
            <ProfileNameField value={profil.name} onCommit={(name) => update({ name })} style={{ width: '100%' }} />
          </Champ>
          <SiretLookupField value={texte(profil.siret)} onChange={(siret) => update({ siret })} onResolved={resolue} />
          <ValidatedField label="SIREN" mono placeholder="9 chiffres" value={texte(profil.siren)} onChange={(siren) => update({ siren })}
            validator={(v) => {
              const r = validerSiren(v);
              if (!r.ok) return r;
              const m = coherenceSirenSiret(v, useProfilesStore.getState().current.siret);
              return m ? { ok: false, reason: m } : r;
            }} />
          <ValidatedField label="Code APE/NAF" mono placeholder="Ex. 7022Z" value={texte(profil.ape)} onChange={(ape) => update({ ape })} validator={validerApe} />
          <Texte label="Adresse professionnelle" champ="address" style={PLEINE_LARGEUR} />
        </div>
      </Card>
      <Card title="Mentions légales factures" subtitle="Obligatoires selon votre statut — apparaissent automatiquement sur devis & factures.">
        <div style={GRILLE}>
          <div>
            <ValidatedField label="N° TVA intracommunautaire" mono placeholder="FR32123456789" value={texte(profil.tva_intracom)}
              onChange={(tva_intracom) => update({ tva_intracom })} validator={(v) => validerTvaIntracom(v, useProfilesStore.getState().current.siren)} />
            <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)', marginTop: 4 }}>Obligatoire dès que vous facturez avec TVA.</div>
          </div>
          <Texte label="Ville du greffe (RCS / RM)" champ="rcs_ville" placeholder="Ex. Nantes" note="Sociétés & commerçants : « RCS Nantes 440 175 210 »." />
          <Champ label="Registre d'immatriculation">
            <select className="g-select" style={{ width: '100%' }} value={texte(profil.registre_type)}
              onChange={(e) => update({ registre_type: e.target.value === '' ? undefined : e.target.value })}>
              <option value="">Aucun (profession libérale) / non renseigné</option>
              <option value="rcs">RCS (commerçants, sociétés)</option>
              <option value="rm">RNE / ex-répertoire des métiers (artisans)</option>
            </select>
          </Champ>
          <ListeOuiNon label="Activité du bâtiment (BTP) ?" valeur={profil.is_btp === true} non="Non" oui="Oui — assurance décennale obligatoire"
            onChange={(is_btp) => update({ is_btp })} />
          {a.collecteTva && (
            <div>
              <ListeOuiNon label="Paiement de la TVA d'après les débits ?" valeur={profil.tva_option_debits === true}
                non="Non — TVA exigible à l'encaissement" oui="Oui — j'ai opté pour les débits" onChange={(tva_option_debits) => update({ tva_option_debits })} />
              <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)', marginTop: 4 }}>
                Si vous avez opté, la mention « Option pour le paiement de la taxe d'après les débits » est ajoutée sur vos factures.
              </div>
            </div>
          )}
          {profil.is_btp === true && (
            <>
              <Texte label="Assureur (décennale / RC pro)" champ="assurance_nom" placeholder="Ex. MAAF Pro" />
              <Texte label="N° de contrat d'assurance" champ="assurance_contrat" mono />
              <Texte label="Couverture géographique" champ="assurance_couverture" placeholder="France métropolitaine" style={PLEINE_LARGEUR} />
            </>
          )}
        </div>
      </Card>
      <ConformitySection />
      <SupplierSheetSection />
      <Card title="Coordonnées bancaires (RIB)">
        <div style={GRILLE}>
          <Texte label="Bénéficiaire (titulaire du compte)" champ="iban_holder" style={PLEINE_LARGEUR}
            placeholder={owner !== '' ? owner : 'Nom au nom duquel virer (ex. Camille Martin)'}
            note="Apparaît sur les devis/factures à côté de l'IBAN. Utile si le compte est à un nom différent du nom commercial." />
          <ValidatedField label="IBAN" mono value={texte(profil.iban)} onChange={(iban) => update({ iban })} validator={validerIban} style={PLEINE_LARGEUR} />
          <Texte label="BIC" champ="bic" mono />
          <Texte label="Banque" champ="bank" />
        </div>
      </Card>
    </>
  );
}
