// "/impots": the 2042-C-PRO recap of a micro-entrepreneur, or the estimate of
// the real regime, then the CFE. Only household parts, other income and the
// manager's pay are written, each on valid input only.
import { useMemo, useState } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { formatDate, formatEuro, formatNombre, formatPercent, pourGrandsChiffres } from '../core/format/format';
import { startOfToday } from '../core/format/dates';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useInvoicesStore } from '../domaine/ventes/stores';
import { useAssetsStore, useEmployeesStore, useExpensesStore, useRevenueStore } from '../domaine/gestion/stores';
import { useActivitiesStore } from '../domaine/gestion/useActivitiesStore';
import { activityProfile, vlActive } from '../domaine/gestion/statut';
import { annualRevenueByTaxActivity, microContributions, sumByTaxActivity } from '../fiscal/micro';
import { microIncomeTax } from '../fiscal/impot';
import { annualStatement } from '../fiscal/bilan';
import { dateLocale } from '../core/format/dates';
import {
  autresRevenusDuProfil,
  cfe,
  estimationReel,
  LIASSES,
  lignesMicro,
  ligneAbattue,
  lireMontantPositif,
  lirePartsSaisies,
  partsDuProfil,
  PORTAIL_FISCAL,
} from '../fiscal/calculsImpots';

/** Whole euros; a magnitude below 0.5 shows 0. */
const e0 = (n: number) => formatEuro(Math.abs(n) < 0.5 ? 0 : n);
const e2 = (n: number) => formatEuro(n, true);
const NOM_CATEGORIE: Record<string, string> = { 'bic-ventes': 'ventes', 'bic-services': 'services BIC', 'bnc-liberal': 'BNC', 'liberal-cipav': 'BNC' };

const Ligne = ({ g, d, fort }: { g: React.ReactNode; d: React.ReactNode; fort?: boolean }) => (
  <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12, padding: '3px 0', fontWeight: fort ? 600 : undefined }}>
    <span>{g}</span>
    <span className="g-num">{d}</span>
  </div>
);

function ChampEnregistre({ label, valeur, pas, min, max, lire, ecrire, attribut }: {
  label: string;
  valeur: number;
  pas: number;
  min: number;
  max?: number;
  lire: (t: string) => number | null;
  ecrire: (n: number) => void;
  attribut: string;
}) {
  const [texte, setTexte] = useState(String(valeur));
  return (
    <label className="g-label" style={{ display: 'block', marginTop: 8 }}>
      {label}
      <input
        className="g-input"
        type="number"
        data-champ={attribut}
        step={pas}
        min={min}
        max={max}
        value={texte}
        onChange={(e) => {
          setTexte(e.target.value);
          const n = lire(e.target.value);
          if (n !== null) ecrire(n);
        }}
      />
    </label>
  );
}

function Foyer() {
  const profil = useProfilesStore((s) => s.current);
  const maj = useProfilesStore((s) => s.update);
  return (
    <div data-foyer="" style={{ marginTop: 12 }}>
      <ChampEnregistre
        label="Parts fiscales du foyer"
        attribut="ir_parts"
        valeur={partsDuProfil(profil)}
        pas={0.5}
        min={1}
        max={10}
        lire={lirePartsSaisies}
        ecrire={(n) => maj({ ir_parts: n })}
      />
      <ChampEnregistre
        label="Autres revenus imposables (€/an)"
        attribut="ir_autres_revenus"
        valeur={autresRevenusDuProfil(profil)}
        pas={100}
        min={0}
        lire={lireMontantPositif}
        ecrire={(n) => maj({ ir_autres_revenus: n })}
      />
      <div className="g-sub" style={{ marginTop: 6 }}>
        Barème 2026 (revenus 2025) : 0 % jusqu'à 11 600 €, 11 %, 30 %, 41 %, 45 % ; décote incluse. IR attribuable à l'activité = impôt du foyer avec elle − impôt
        sans elle. Estimation : réductions, crédits d'impôt et plafonnement du quotient familial non pris en compte.
      </div>
    </div>
  );
}

export function CarteCfe({ annee }: { annee: number }) {
  const profil = useProfilesStore((s) => s.current);
  const c = cfe(profil, annee);
  return (
    <Card title="CFE — Cotisation Foncière des Entreprises">
      <div data-cfe="">
        <p>
          La CFE est due par <strong>toutes les entreprises</strong> (micro incluse), <strong>sauf l'année de création</strong>. Elle se paie au{' '}
          <strong>15 décembre</strong> sur {PORTAIL_FISCAL} (espace pro).
        </p>
        {c.exoneree && c.anneeCreation !== null ? (
          <p data-cfe-creation="">
            Pas de CFE pour <strong>{annee}</strong> : c'est votre année de création (début d'activité le {formatDate(String(profil.date_debut_activite).slice(0, 10))}). La
            1ʳᵉ CFE sera due en décembre {c.anneeCreation + 1}, avec une réduction de moitié de la base cette année-là.
          </p>
        ) : (
          <div data-cfe-montant="">
            <Ligne g="Base minimale estimée (selon commune & CA)" d={e0(c.base)} />
            <Ligne fort g="= CFE annuelle estimée" d={e0(c.base)} />
          </div>
        )}
        <div className="g-sub" style={{ marginTop: 6 }}>
          Montant indicatif : le montant exact figure sur l'avis de CFE disponible sur {PORTAIL_FISCAL} en novembre. Ajustez la base dans Paramètres → Statut juridique →
          CFE. Exonérations possibles : année de création, CA ≤ 5 000 €, certaines activités/zones (ZFU, etc.).
          {c.anneeCreation === null ? " Indiquez votre date de début d'activité pour savoir si l'année de création s'applique." : ''}
        </div>
      </div>
    </Card>
  );
}

function SectionMicro({ annee }: { annee: number }) {
  const profil = useProfilesStore((s) => s.current);
  const revenus = useRevenueStore((s) => s.items);
  const factures = useInvoicesStore((s) => s.items);
  const activites = useActivitiesStore((s) => s.items);
  const vl = vlActive(profil);
  const ca = useMemo(() => annualRevenueByTaxActivity(profil, revenus, factures, activites, annee), [profil, revenus, factures, activites, annee]);
  const total = sumByTaxActivity(ca);
  const lignes = lignesMicro(ca, vl);
  const contrib = useMemo(() => microContributions(profil, ca, { start: dateLocale(annee, 1, 1), end: dateLocale(annee, 12, 31) }), [profil, ca, annee]);
  const parts = partsDuProfil(profil);
  const autres = autresRevenusDuProfil(profil);
  const impot = microIncomeTax(profil, ca, { parts, autresRevenus: autres, versementLiberatoire: contrib.ir_liberatoire, annee });
  if (total === 0) {
    return (
      <Card>
        <div data-vide="">
          Aucun revenu enregistré pour {annee}. Saisissez vos revenus dans Hub Revenus ou créez/marquez une facture comme payée pour voir apparaître le récap fiscal ici.
        </div>
      </Card>
    );
  }
  return (
    <>
      <Card title="Chiffre d'affaires annuel">
        <div className="g-h1" data-total="">{pourGrandsChiffres(e2(total))}</div>
        <div data-lignes="">
          {lignes.map((l) => (
            <Ligne key={l.id} g={l.label} d={`${e2(l.montant)} · ${l.code}`} />
          ))}
        </div>
        <div className="g-sub">
          Mêmes montants que vos déclarations URSSAF de l'année (catégorie de chaque activité, réglable dans URSSAF → Catégorie de chaque activité).
        </div>
      </Card>
      <Card title={vl ? 'Impôt déjà payé (versement libératoire)' : 'Impôt estimé au barème'}>
        <div className="g-h1" data-ir="">{pourGrandsChiffres(e0(impot.ir))}</div>
        {vl ? (
          <div className="g-sub">
            Prélevé par l'Urssaf avec vos cotisations ({contrib.details.map((d) => `${formatPercent(d.taux_ir, 1)} ${NOM_CATEGORIE[d.categorie]}`).join(' · ')}).
          </div>
        ) : (
          <>
            <div className="g-sub" data-imposable="">
              Revenu imposable après abattement : <strong>{e0(impot.revenu_imposable)}</strong> · tranche marginale {Math.round(impot.tmi * 100)} %.
            </div>
            {lignes.map((l) => {
              const a = ligneAbattue(l.montant, l.id, annee);
              return (
                <div key={l.id} data-abattement={l.id}>
                  <Ligne g={`${l.label} × ${Math.round((1 - a.taux) * 100)} %`} d={e2(a.imposable)} />
                  <div className="g-sub">abattement {Math.round(a.taux * 100)} % (minimum 305 €)</div>
                </div>
              );
            })}
            <Foyer />
          </>
        )}
      </Card>
      {vl && (
        <Card title="Versement libératoire IR — déjà payé via l'Urssaf">
          <p>Vous avez opté pour le versement libératoire.</p>
          <p>
            L'impôt sur ce chiffre d'affaires ({e0(contrib.ir_liberatoire)}) a déjà été payé avec vos cotisations. Vous devez quand même <strong>déclarer le CA</strong> sur la
            2042-C-PRO, dans les cases « versement libératoire » ci-dessous : il sert au calcul du taux d'imposition des autres revenus du foyer.
          </p>
        </Card>
      )}
      <Card title="Où reporter les chiffres sur la 2042-C-PRO">
        <ol data-ou-reporter="">
          <li>Connectez-vous sur {PORTAIL_FISCAL}.</li>
          <li>
            Ouvrez votre déclaration de revenus et ajoutez l'annexe <strong>2042-C-PRO</strong> (revenus des professions non salariées).
          </li>
          <li>
            Rubrique{' '}
            {vl
              ? '« Auto-entrepreneur ayant opté pour le versement libératoire » : indiquez votre chiffre d\'affaires brut (montants, pas des cases à cocher) :'
              : '« Revenus industriels et commerciaux / non commerciaux — régime micro » : indiquez votre chiffre d\'affaires brut :'}
            <ul>
              {lignes.map((l) => (
                <li key={l.id}>
                  <strong>{l.code}</strong> — {l.label} : {e0(l.montant)}
                </li>
              ))}
            </ul>
          </li>
          {!vl && <li>N'indiquez pas le bénéfice : l'administration applique elle-même l'abattement forfaitaire (71 % ventes, 50 % services BIC, 34 % BNC).</li>}
          <li>Le volet social de la même déclaration (cotisations) est prérempli pour les micro-entrepreneurs : vérifiez-le puis validez.</li>
        </ol>
        <div className="g-sub">
          Cases du déclarant 1 (5TA/5TB/5TE avec versement libératoire ; 5KO/5KP/5HQ sans). Pour le déclarant 2, les cases changent (5UA, 5LO…). Vérifiez sur le
          formulaire officiel <strong>2042-C-PRO</strong> de l'année, téléchargeable sur {PORTAIL_FISCAL}.
        </div>
      </Card>
      <CarteCfe annee={annee} />
    </>
  );
}

function SectionReel({ annee }: { annee: number }) {
  const profil = useProfilesStore((s) => s.current);
  const maj = useProfilesStore((s) => s.update);
  const factures = useInvoicesStore((s) => s.items);
  const depenses = useExpensesStore((s) => s.items);
  const revenus = useRevenueStore((s) => s.items);
  const biens = useAssetsStore((s) => s.items);
  const salaries = useEmployeesStore((s) => s.items);
  const ap = activityProfile(profil, annee);
  const [chargesTexte, setChargesTexte] = useState('');
  const s = useMemo(() => annualStatement(profil, factures, depenses, revenus, biens, salaries, annee), [profil, factures, depenses, revenus, biens, salaries, annee]);
  const e = estimationReel(profil, s, chargesTexte, { societe: ap.hasIs, organisme: ap.organisme, annee });
  const salarie = ap.organisme === 'urssaf_salarie';
  const liasse = (ap.liasseFiscale && LIASSES[ap.liasseFiscale]) || 'Liasse fiscale à confirmer';
  const pl = (n: number) => `${formatNombre(n)} part${n > 1 ? 's' : ''}`;
  return (
    <>
      <div data-reel="">
        <h2 className="g-h2">Bilan annuel — régime réel (bêta)</h2>
        <div className="g-sub">
          Estimation du bénéfice imposable et des charges sociales pour {annee}. Référence : <strong>{liasse}</strong>. Calculs indicatifs, à valider avec un
          expert-comptable.
        </div>
      </div>
      <Card title="Vos charges déductibles">
        <label className="g-label" style={{ display: 'block' }}>
          Charges réelles annuelles (€)
          <input
            className="g-input"
            data-champ="charges"
            value={chargesTexte}
            placeholder={`${formatNombre(Math.round(e.c0))} (repris du Bilan)`}
            onChange={(ev) => setChargesTexte(ev.target.value)}
          />
        </label>
        <div className="g-sub">
          Laissez vide pour reprendre le Bilan : dépenses saisies{s.totalDotation > 0 ? ', amortissements' : ''}
          {s.masseSalariale > 0 ? ', masse salariale' : ''} = {e0(e.c0)}. Saisissez un montant pour le remplacer.
        </div>
        {e.societe ? (
          <>
            <ChampEnregistre
              label={`Rémunération annuelle du dirigeant (€${salarie ? ' brut' : ''})`}
              attribut="dirigeant_remuneration"
              valeur={e.w}
              pas={500}
              min={0}
              lire={lireMontantPositif}
              ecrire={(n) => maj({ dirigeant_remuneration: n })}
            />
            <div className="g-sub">Déductible du résultat de la société ; génère des cotisations {salarie ? 'salariales et patronales' : 'TNS'}.</div>
          </>
        ) : (
          <Foyer />
        )}
      </Card>
      <Card title="Calcul">
        <div data-calcul="">
          <Ligne g="Chiffre d'affaires (factures + revenus directs)" d={e0(e.ca)} />
          <Ligne g="− Charges déductibles" d={e0(e.charges)} />
          <Ligne fort g="= Bénéfice imposable" d={e0(e.benefice)} />
          {e.societe ? (
            <>
              {e.w > 0 && (
                <>
                  <Ligne g={'− Rémunération du dirigeant' + (salarie ? ' (brut + cotisations patronales)' : ' + cotisations TNS')} d={e0(e.coutW)} />
                  <Ligne fort g="= Bénéfice imposable à l'IS" d={e0(e.baseIs)} />
                </>
              )}
              <Ligne g="− Impôt sur les sociétés (15 % puis 25 %)" d={e0(e.is)} />
              <Ligne g="− PFU 31,4 % sur dividendes (12,8 % IR + 18,6 % PS)" d={e0(e.pfu)} />
              <Ligne
                fort
                g={e.w > 0 ? '= Net total dirigeant (rémunération nette + dividendes nets)' : '= Net disponible (dividendes nets)'}
                d={e0(e.netDirigeant)}
              />
              {e.w > 0 && <div className="g-sub">Cotisations sur la rémunération : {e0(e.cotisationsW)}.</div>}
            </>
          ) : (
            <>
              <Ligne g={`− Cotisations sociales TNS (${formatPercent(e.tauxTns, 1)} effectif, tranches PASS)`} d={e0(e.cotisationsTns)} />
              <Ligne fort g="= Net avant IR" d={e0(e.netAvantIr)} />
              <Ligne g={`− IR estimé (barème, ${pl(e.parts)}, TMI ${Math.round(e.tmi * 100)} %)`} d={e0(e.ir)} />
              <Ligne fort g="= Net final" d={e0(e.net)} />
            </>
          )}
        </div>
        {!e.societe && (
          <div className="g-sub" style={{ marginTop: 8 }}>
            {e.ir === 0 ? (
              <>
                <strong>Pas d'impôt estimé au titre de cette activité</strong> avec {pl(e.parts)} et {e0(e.autres)} d'autres revenus (tranche à 0 % jusqu'à 11 600 € par part,
                décote comprise).
              </>
            ) : (
              "Impôt estimé au barème progressif 2026 sur le revenu du foyer, en différentiel (avec / sans l'activité). Le calcul réel tient compte de toute la situation du foyer (quotient familial, réductions et crédits d'impôt)."
            )}
          </div>
        )}
        <div className="g-sub" style={{ marginTop: 8 }} data-avertissement="">
          ⚠ Estimation indicative. Le calcul réel inclut :
          {e.societe
            ? ' CET / CFE, taxe d\'apprentissage, formation continue, réserve légale, cotisations TNS sur la part des dividendes supérieure à 10 % du capital (gérant majoritaire).'
            : ' CSG/CRDS en partie non déductible, CET / CFE, réforme 2026 de l\'assiette des cotisations, régularisations sur les revenus N-1/N-2.'}{' '}
          Consultez votre expert-comptable pour la liasse définitive.
        </div>
      </Card>
      <CarteCfe annee={annee} />
    </>
  );
}

export function ImpotsScreen() {
  const profil = useProfilesStore((s) => s.current);
  const courante = startOfToday().getFullYear();
  const [annee, setAnnee] = useState(courante);
  const micro = activityProfile(profil, annee).regime === 'micro';
  return (
    <Frame
      crumbs={[profil.name, 'Impôts annuels']}
      actions={
        <div className="g-tabs" role="tablist" aria-label="Année">
          {[courante - 1, courante, courante + 1].map((a) => (
            <button key={a} type="button" role="tab" aria-selected={annee === a} className={'g-tab' + (annee === a ? ' active' : '')} onClick={() => setAnnee(a)}>
              {a}
            </button>
          ))}
        </div>
      }
    >
      <div className="g-page-head" data-ecran="impots">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Impôt sur le revenu — {annee}</h1>
          <div className="g-sub" data-sous-titre="">
            {micro ? (
              <>
                Préparation de la déclaration <strong>2042-C-PRO</strong>. Récapitulatif des chiffres à reporter dans votre déclaration de revenus ({PORTAIL_FISCAL}).
              </>
            ) : (
              "Estimation du résultat et de l'impôt — régime réel ou société (bêta, calculs indicatifs)."
            )}
          </div>
        </div>
      </div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }} key={profil.id}>
        {micro ? <SectionMicro annee={annee} /> : <SectionReel annee={annee} />}
      </div>
    </Frame>
  );
}
