// Card "Statut juridique": the legal and tax fields the whole application derives from.
import { useEffect, useState, type ReactNode } from 'react';
import { Card } from '../core/components/Card';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { DATE_INEXISTANTE, estDateIso, validerDate } from '../core/format/validation';
import { formatNombre } from '../core/format/format';
import { activityProfile, organismeLabel } from '../domaine/gestion/statut';
import { PASS, acreHint, vlHint } from '../fiscal/indications';
import { changementCategorie, changementDependant } from '../domaine/profil/regles';
import { Champ, ERREUR, GRILLE } from '../core/components/formulaire';

const SITE_IMPOTS = 'impots.gouv.fr';
const SOCIETES_IS = ['eurl', 'sarl', 'sasu', 'sas'];

/**
 * While a date is being typed, or is impossible (30/02), the field reads ""
 * with `badInput`: nothing stored changes. Only a field left truly empty
 * (every segment cleared) removes the date. The text typed is the field's own until then: held here,
 * so that the stored value is not put back over it at each key. A field left
 * on an impossible day says so: the date kept is not the one shown.
 */
export function ChampDateDebut({ valeur, ecrire, id }: { valeur: string; ecrire: (v: string | undefined) => void; id?: string }) {
  const [texte, setTexte] = useState(valeur);
  const [inexistante, setInexistante] = useState(false);
  useEffect(() => setTexte(valeur), [valeur]);
  const lire = (champ: HTMLInputElement) => {
    const v = champ.value;
    if (v !== '' || !champ.validity.badInput) setInexistante(false);
    if (v === '') {
      if (!champ.validity.badInput && valeur !== '') ecrire(undefined);
    } else if (estDateIso(v) && v !== valeur) ecrire(v);
  };
  return (
    <>
      <input className="g-input" type="date" id={id} value={texte} data-champ="date-debut-activite"
        onChange={(e) => setTexte(e.target.value)}
        // Every key, even one that leaves the value "" as it was (React's
        // change event skips those): the last segment cleared empties it.
        onInput={(e) => lire(e.currentTarget)}
        // Some engines send nothing when the last segment is cleared: leaving
        // the field settles it.
        onBlur={(e) => {
          lire(e.currentTarget);
          setInexistante(e.currentTarget.value === '' && e.currentTarget.validity.badInput);
        }} />
      {inexistante && <div style={ERREUR} role="alert">{validerDate(DATE_INEXISTANTE, "La date de début d'activité")}</div>}
    </>
  );
}

function Controle({ label, note, noteStyle, children }: { label: string; note?: ReactNode; noteStyle?: object; children: ReactNode }) {
  return (
    <Champ label={label} note={note && <span style={noteStyle}>{note}</span>}>
      {children}
    </Champ>
  );
}

function Liste<T extends string | number>({ valeur, options, onChange, disabled }: {
  valeur: T;
  options: [T, string][];
  onChange: (v: string) => void;
  disabled?: boolean;
}) {
  return (
    <select className="g-select" style={{ width: '100%' }} value={String(valeur)} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
      {options.map(([v, l]) => (
        <option key={String(v)} value={String(v)}>{l}</option>
      ))}
    </select>
  );
}

const ouiNon = (v: string) => v === 'oui';

export function LegalStatusCard() {
  const profil = useProfilesStore((s) => s.current);
  const update = useProfilesStore((s) => s.update);
  const a = activityProfile(profil);
  const dependant = (change: Partial<ProfileRecord>) => update(changementDependant(useProfilesStore.getState().current, change));
  const ei = a.forme === 'ei';
  const micro = a.regime === 'micro';

  const formes: [string, string][] = [['ei', 'EI · Entreprise individuelle']];
  if (a.forme !== 'ei' && a.forme !== 'autre') formes.push([a.forme, a.forme.toUpperCase() + ' (bêta)']);
  formes.push(['autre', 'Autre']);

  const regimes: [string, string][] = [];
  if (ei) regimes.push(['micro', 'Micro-entreprise (auto-entrepreneur)']);
  regimes.push(['reel_simplifie', 'Réel simplifié (bêta)'], ['reel_normal', 'Réel normal (bêta)']);
  if (SOCIETES_IS.includes(a.forme)) regimes.push(['is', 'IS · Impôt sur les sociétés']);

  const gerant = profil.gerant_majoritaire === true || (profil.gerant_majoritaire === undefined && a.forme === 'eurl');
  const agricole = profil.is_agricole === true || profil.social_regime === 'msa';
  const tauxTva = typeof profil.tva_rate_default === 'number' ? profil.tva_rate_default : 20;
  const acreSansDate = profil.acre === true && !(typeof profil.date_debut_activite === 'string' && profil.date_debut_activite !== '');
  const cadenceLibelle = { mensuelle: 'Mensuelle', trimestrielle: 'Trimestrielle', annuelle: 'Annuelle' }[a.cadenceUrssaf];

  return (
    <Card title="Statut juridique" subtitle="Pilote l'ensemble de l'application : pages affichées, mentions PDF, calculs, déclarations.">
      <div style={GRILLE} data-carte="statut-juridique">
        <Controle label="Forme juridique"
          note={'Un micro-entrepreneur (auto-entrepreneur) est une EI au régime micro.' + (ei ? '' : ' Hors EI : calculs indicatifs (bêta).')}>
          <Liste valeur={a.forme} options={formes} onChange={(v) => dependant({ forme_juridique: v })} />
        </Controle>
        <Controle label="Régime fiscal"
          note={micro ? 'Pas de comptabilité ni de bilan, cotisations sur le CA.' : a.regime === 'is'
            ? 'Bilan + IS 15 % (< 42 500 €) / 25 %. Calculs indicatifs.' : 'Compta complète + bilan, charges déductibles. Calculs indicatifs.'}>
          <Liste valeur={a.regime} options={regimes} onChange={(v) => dependant({ regime_fiscal: v })} />
        </Controle>
        <Controle label="Catégorie d'activité">
          <Liste valeur={a.categorie} onChange={(v) => update(changementCategorie(useProfilesStore.getState().current, v))}
            options={[
              ['bic_vente', 'BIC vente · marchandises, restauration'],
              ['bic_services', 'BIC services · artisan, commerce de services'],
              ['bnc', 'BNC · profession libérale, consultant'],
              ['ba', 'BA · agricole'],
            ]} />
        </Controle>
        <Controle label="Régime TVA"
          note={a.collecteTva ? 'Vous facturez la TVA à vos clients et la reversez.' : 'Mention « TVA non applicable, art. 293 B du CGI » sur les factures.'}>
          <Liste valeur={a.tva} onChange={(v) => update({ regime_tva: v })}
            options={[
              ['franchise', 'Franchise en base (TVA non applicable)'],
              ['reel_simplifie', "Réel simplifié (CA12 jusqu'à l'exercice 2026, puis CA3)"],
              ['reel_normal', 'Réel normal (CA3 mensuelle ou trimestrielle)'],
            ]} />
        </Controle>
        {a.collecteTva && (
          <Controle label="Déclaration de TVA (CA3) à partir de 2027"
            note={"Trimestrielle par défaut si le CA ne dépasse pas 1 M€ ; mensuelle sur demande au service des impôts (effet au 1er jour du trimestre suivant), ou d'office au-delà. Jusqu'en 2026 : " +
              (a.tva === 'reel_normal' ? 'CA3 mensuelle' : 'CA12 annuelle') + '.'}>
            <Liste valeur={profil.tva_ca3_mensuelle === true ? 'oui' : 'non'} onChange={(v) => update({ tva_ca3_mensuelle: ouiNon(v) })}
              options={[['non', 'Trimestrielle (par défaut)'], ['oui', 'Mensuelle (sur option)']]} />
          </Controle>
        )}
        {(a.forme === 'eurl' || a.forme === 'sarl') && (
          <Controle label="Gérant majoritaire ?">
            <Liste valeur={gerant ? 'oui' : 'non'} onChange={(v) => update({ gerant_majoritaire: ouiNon(v) })}
              options={[['oui', 'Oui (TNS — cotise URSSAF indépendant)'], ['non', 'Non (assimilé salarié — fiche de paie)']]} />
          </Controle>
        )}
        {a.categorie === 'bnc' && (
          <Controle label="Caisse de retraite" note="Consultants, formateurs, développeurs, designers : URSSAF, pas la Cipav.">
            <Liste valeur={typeof profil.caisse_liberale === 'string' ? profil.caisse_liberale : ''}
              onChange={(v) => dependant({ caisse_liberale: v === '' ? null : v })}
              options={[
                ['', 'URSSAF (cas général : consultants, formateurs…)'],
                ['cipav', 'Cipav (architectes, géomètres, ingénieurs-conseils, psychologues, ostéopathes…)'],
                ['carmf', 'CARMF (médecins)'],
                ['carpv', 'CARPV (vétérinaires)'],
                ['carcdsf', 'CARCDSF (dentistes / sages-femmes)'],
                ['cnbf', 'CNBF (avocats)'],
              ]} />
          </Controle>
        )}
        {a.categorie === 'ba' ? (
          <Controle label="Activité agricole / paysagère" note="Déduit de la catégorie « BA · agricole ».">
            <Liste valeur="oui" disabled onChange={() => undefined} options={[['oui', 'Oui — MSA (catégorie BA)']]} />
          </Controle>
        ) : (
          <Controle label="Activité agricole / paysagère">
            <Liste valeur={agricole ? 'oui' : 'non'}
              onChange={(v) => update({ is_agricole: ouiNon(v), social_regime: ouiNon(v) ? 'msa' : 'urssaf' })}
              options={[['non', 'Non — URSSAF'], ['oui', 'Oui — MSA (Mutualité sociale agricole)']]} />
          </Controle>
        )}
        <Controle label="Avez-vous des salariés ?" note="Ajoute une page « Salariés » (contrats, congés, absences, coût employeur).">
          <Liste valeur={profil.has_employees === true ? 'oui' : 'non'} onChange={(v) => update({ has_employees: ouiNon(v) })}
            options={[['non', 'Non'], ['oui', 'Oui — activer la gestion des salariés']]} />
        </Controle>
        <Controle label="Date de début d'activité" note="Celle de votre avis de situation Sirene. Sert à l'ACRE et à votre 1ʳᵉ période de déclaration.">
          <ChampDateDebut valeur={typeof profil.date_debut_activite === 'string' ? profil.date_debut_activite : ''}
            ecrire={(v) => update({ date_debut_activite: v })} />
        </Controle>
        {a.hasUrssafMicroPage && (
          <Controle label="Déclaration URSSAF">
            <Liste valeur={profil.cadence === 'monthly' ? 'monthly' : 'quarterly'} onChange={(v) => update({ cadence: v })}
              options={[['quarterly', 'Trimestrielle'], ['monthly', 'Mensuelle']]} />
          </Controle>
        )}
        {a.vlPossible && (
          <Controle label="Versement libératoire de l'impôt" note={vlHint()}>
            <Liste valeur={profil.ir_release === true ? 'oui' : 'non'} onChange={(v) => update({ ir_release: ouiNon(v) })}
              options={[['non', 'Non — impôt payé avec la déclaration de revenus'], ['oui', 'Oui — impôt prélevé avec les cotisations URSSAF']]} />
          </Controle>
        )}
        {a.hasIrPersonnel && profil.ir_release !== true && (
          <Controle label="Acomptes d'impôt (prélèvement à la source)"
            note={'Choix fait sur ' + SITE_IMPOTS + ' (« Gérer mon prélèvement à la source ») ; ici, il sert seulement au calendrier.'}>
            <Liste valeur={profil.pas_acomptes_trimestriels === true ? 'oui' : 'non'} onChange={(v) => update({ pas_acomptes_trimestriels: ouiNon(v) })}
              options={[['non', 'Mensuels — le 15 de chaque mois'], ['oui', 'Trimestriels — 15 février, mai, août, novembre']]} />
          </Controle>
        )}
        {a.collecteTva && (
          <Controle label="Taux TVA par défaut">
            <Liste valeur={String(tauxTva)} onChange={(v) => update({ tva_rate_default: Number(v) })}
              options={[['20', '20 % — taux normal'], ['10', '10 % — taux intermédiaire'], ['5.5', '5,5 % — taux réduit'],
                ['2.1', '2,1 % — taux super-réduit'], ['0', '0 % — exonération']]} />
          </Controle>
        )}
        {(a.organisme === 'urssaf_micro' || a.organisme === 'urssaf_tns' || a.organisme === 'cipav') && (
          <Controle label="ACRE (début d'activité)"
            noteStyle={micro && acreSansDate ? { color: 'var(--g-expense)' } : undefined}
            note={micro ? acreHint(profil.date_debut_activite)
              : 'Exonération partielle et dégressive selon le revenu, nulle au-delà du plafond de la Sécurité sociale (' + formatNombre(PASS) +
                ' € en 2026). Règles revues en 2026 (décret 2026-69) : calcul indicatif.'}>
            <Liste valeur={profil.acre === true ? 'oui' : 'non'} onChange={(v) => update({ acre: ouiNon(v) })}
              options={[['non', 'Non'], ['oui', 'Oui — exonération partielle de cotisations']]} />
          </Controle>
        )}
        {a.organisme !== 'urssaf_salarie' && (
          <Controle label="Montant de CFE estimé (€)"
            note={'Montant de votre avis de CFE (espace professionnel ' + SITE_IMPOTS + ', novembre). Pas de CFE l\'année de création. Sert aux estimations de l\'écran Impôts.'}>
            <input className="g-input g-mono" type="number" min={0} step={50} placeholder="600"
              value={typeof profil.cfe_base === 'number' ? profil.cfe_base : 0}
              onChange={(e) => update({ cfe_base: Math.max(0, Number.isFinite(e.target.valueAsNumber) ? e.target.valueAsNumber : 0) })} />
          </Controle>
        )}
      </div>
      <div data-resume="statut" style={{ display: 'grid', gridTemplateColumns: 'repeat(2, 1fr)', gap: '6px 18px', marginTop: 16, padding: 12,
        borderRadius: 'var(--g-radius)', background: 'var(--g-sunken)', fontSize: 12.5 }}>
        <div>Organisme social déduit : <b>{organismeLabel(a.organisme)}</b></div>
        <div>Cadence cotisations : <b>{cadenceLibelle}</b></div>
        <div>Comptabilité : <b>{a.livreRecettesOnly ? 'Livre des recettes' : 'Comptabilité complète'}</b></div>
        <div>Bilan annuel : <b>{a.hasBilanGreffe ? 'Oui (dépôt greffe)' : 'Non requis'}</b></div>
        <div>Dépenses déductibles : <b>{a.depensesDeductibles ? 'Oui' : 'Non (abattement forfaitaire)'}</b></div>
        <div>Liasse fiscale : <b>{a.liasseFiscale ?? '—'}</b></div>
        {a.plafondCa !== null && <div>Plafond CA : <b>{formatNombre(a.plafondCa)} €</b></div>}
        {a.plafondTvaFranchise !== null && <div>Seuil franchise TVA : <b>{formatNombre(a.plafondTvaFranchise)} €</b></div>}
      </div>
    </Card>
  );
}
