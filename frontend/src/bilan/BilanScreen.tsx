// "/bilan": the cash-basis result of the year, its breakdowns, the
// consolidated CSV for the accountant and the year-end cards.
import { useMemo, useState, type ReactNode } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { pourGrandsChiffres } from '../core/format/format';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useInvoicesStore } from '../domaine/ventes/stores';
import { annualStatement, type AnnualStatement } from '../fiscal/bilan';
import { auCentimeAffiche, ecartAffiche } from '../fiscal/centimes';
import { libelleCategorie } from '../fiscal/depenses';
import { msaContributions, tnsContributions } from '../fiscal/independants';
import { microContributionsOverPeriod } from '../fiscal/micro';
import { activityProfile, type ActivityProfile } from '../domaine/gestion/statut';
import { useAssetsStore, useEmployeesStore, useExpensesStore, useRevenueStore } from '../domaine/gestion/stores';
import { useActivitiesStore } from '../domaine/gestion/useActivitiesStore';
import { triggerDownload } from '../sauvegarde/triggerDownload';
import { euros } from '../fiscal/textesTva';
import { Aide, Rangee } from './Aide';
import { AssetsCard } from './AssetsCard';
import { CarteDas2, CarteDividendes, CarteIs, CarteRegistresLegaux } from './CartesSociete';
import { csvBilan, facturesPayeesDuTexte, libelleCategorieLigne } from './csvBilan';
import { partieNomProfil, RegistresCard } from './RegistresCard';

const signe = (n: number) => (n >= 0 ? '+' : '') + euros(n);
const moins = (n: number) => (n > 0 ? '−' : '') + euros(n);
const s_ = (n: number) => (n > 1 ? 's' : '');

const LIASSE: Record<string, [string, string]> = {
  '2031': ['liasse 2031', ' (BIC réel) + annexes 2033 (régime simplifié) ou 2050-2059 (régime normal).'],
  '2035': ['liasse 2035', ' (déclaration contrôlée BNC).'],
  '2065': ['liasse 2065', ' (impôt sur les sociétés) + annexes 2033 ou 2050-2059.'],
  '2042-C-PRO': ['2042-C-PRO', ' (micro, à reporter sur votre déclaration de revenus personnels).'],
};
const COTISATIONS: Record<string, string> = {
  urssaf_tns:
    "l'URSSAF calcule vos cotisations TNS sur ce bénéfice, déclaré dans le volet social de votre déclaration de revenus (2042-C-PRO) au printemps N+1 — la DS-PAMC n'existe plus. Voir page URSSAF pour l'estimation par tranches PASS.",
  msa: 'la MSA calcule vos cotisations agricoles sur ce bénéfice après déclaration (mars-juin N+1). Voir page MSA.',
  urssaf_salarie: "les charges sociales suivent vos fiches de paie (DSN mensuelle). La société paie l'IS sur le résultat.",
  urssaf_micro: 'vous êtes en micro — vos cotisations sont déjà payées au fil de l\'eau via le pourcentage URSSAF (cf. page URSSAF).',
};
const AIDE_FORMULE =
  "Le résultat (= bénéfice ou perte) de l'exercice est calculé par soustractions successives sur le CA encaissé. C'est lui qu'on déclare sur la liasse fiscale 2031 (BIC réel), 2035 (BNC), ou 2065 (IS pour société). Les cotisations sociales TNS sont ensuite calculées sur ce bénéfice par l'URSSAF — d'où l'importance d'optimiser les charges déductibles.";

export function BilanScreen() {
  const profil = useProfilesStore((s) => s.current);
  const factures = useInvoicesStore((s) => s.items);
  const depenses = useExpensesStore((s) => s.items);
  const revenus = useRevenueStore((s) => s.items);
  const biens = useAssetsStore((s) => s.items);
  const salaries = useEmployeesStore((s) => s.items);
  const activites = useActivitiesStore((s) => s.items);
  const [annee, setAnnee] = useState(() => new Date().getFullYear());
  const st = useMemo(() => annualStatement(profil, factures, depenses, revenus, biens, salaries, annee), [profil, factures, depenses, revenus, biens, salaries, annee]);
  const ap = activityProfile(profil, annee);
  const societeBeneficiaire = ap.hasIs && st.resultat > 0;
  const payeesCsv = useMemo(() => facturesPayeesDuTexte(factures, profil.id, annee), [factures, profil.id, annee]);

  const exporter = () => {
    triggerDownload('calvorin-bilan-' + annee + '-' + partieNomProfil(profil.name) + '.csv', csvBilan(st, profil, annee, societeBeneficiaire, payeesCsv, st.depenses), 'text/csv;charset=utf-8');
    toast.ok('Bilan ' + annee + ' exporté · ' + payeesCsv.length + ' facture(s) + ' + st.depenses.length + ' dépense(s).');
  };

  const nbPayees = st.facturesPayees.length;
  const nbDepenses = st.depenses.length;
  const resultatNet = ecartAffiche(st.resultat, st.isAmount);
  const caParCat = [...st.caByCategory].sort((a, b) => b[1] - a[1]);
  const chParCat = [...st.expensesByCategory].sort((a, b) => b[1] - a[1]);

  return (
    <Frame
      crumbs={[profil.name, 'Bilan annuel']}
      actions={
        <>
          <div className="g-tabs" role="tablist" aria-label="Année">
            {[annee - 2, annee - 1, annee, annee + 1].map((a) => (
              <button key={a} type="button" role="tab" aria-selected={a === annee} className={'g-tab' + (a === annee ? ' active' : '')} onClick={() => setAnnee(a)}>
                {a}
              </button>
            ))}
          </div>
          <button
            type="button"
            className="g-btn g-btn-primary"
            data-export="bilan"
            disabled={nbPayees === 0 && nbDepenses === 0}
            title="Télécharger un CSV consolidé (factures, lignes, références AR, dépenses, récap) — à transmettre à l'expert-comptable"
            onClick={exporter}
          >
            <Icon name="download" size={14} /> Exporter le bilan {annee}
          </button>
        </>
      }
    >
      <div className="g-page-head" data-ecran="bilan">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Bilan {annee}</h1>
          <div className="g-sub">
            Calculé à partir des factures payées (CA) et des dépenses saisies. Ne remplace pas le bilan officiel d'un expert-comptable, mais donne une vision instantanée du résultat de l'exercice.
          </div>
        </div>
      </div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
        <Explication ap={ap} />
        {st.materielAImmobiliser > 0 && ap.organisme !== 'urssaf_micro' && (
          <div className="g-card g-card-pad" role="note" data-materiel="">
            {euros(st.materielAImmobiliser).replace(/ €$/, '')} € d'achats de matériel amortissable sont comptés en charges sans immobilisation correspondante. Au-delà de 500 € HT, un bien s'amortit : enregistrez-le dans les immobilisations pour que seule la dotation annuelle soit déduite.
          </div>
        )}
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(200px, 1fr))', gap: 12 }}>
          <Chiffre titre="Chiffre d'affaires" valeur={euros(st.totalCA)}>
            {nbPayees + ' facture' + s_(nbPayees) + ' payée' + s_(nbPayees)}
            {st.directRevenue > 0 && ' + ' + euros(st.directRevenue).replace(/ €$/, '') + ' € direct'}
          </Chiffre>
          <Chiffre titre={'Dépenses ' + (ap.recupereTva ? 'HT' : 'TTC')} valeur={moins(st.totalExpensesHT)}>
            {nbDepenses + ' dépense' + s_(nbDepenses) + ' enregistrée' + s_(nbDepenses)}
          </Chiffre>
          <Chiffre titre="Résultat" valeur={signe(st.resultat)}>
            {'CA − dépenses' + (st.totalDotation > 0 ? ' − amortissements' : '') + (st.masseSalariale > 0 ? ' − masse salariale' : '') + (societeBeneficiaire ? ' · IS estimé ' + euros(st.isAmount) : '')}
          </Chiffre>
        </div>
        <ApresCotisations st={st} ap={ap} annee={annee} revenus={revenus} activites={activites} />
        {(st.totalDotation > 0 || st.masseSalariale > 0) && (
          <div data-carte="formule">
            <Card title={<>Formule du résultat<Aide texte={AIDE_FORMULE} /></>} subtitle="Détail ligne par ligne de ce qui compose le résultat de l'exercice">
              <table className="g-table">
                <tbody>
                  <Rangee libelle="Chiffre d'affaires encaissé" valeur={signe(st.totalCA)} gras />
                  <Rangee libelle="− Dépenses HT déductibles" valeur={euros(st.totalExpensesHT)} />
                  {st.totalDotation > 0 && <Rangee libelle="− Dotation aux amortissements" valeur={euros(st.totalDotation)} />}
                  {st.masseSalariale > 0 && <Rangee libelle="− Masse salariale chargée (coût employeur × mois de présence)" valeur={euros(st.masseSalariale)} />}
                  <Rangee libelle="= Résultat de l'exercice" valeur={signe(st.resultat)} gras />
                </tbody>
              </table>
            </Card>
          </div>
        )}
        <RegistresCard profil={profil} annee={annee} fec={ap.hasComptaComplete} />
        {ap.hasComptaComplete && <AssetsCard annee={annee} />}
        {ap.hasComptaComplete && <CarteDas2 annee={annee} depenses={st.depenses} />}
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(300px, 1fr))', gap: 12 }}>
          <div data-carte="ca-categories">
            <Card title="CA par catégorie">
              {caParCat.length === 0 ? (
                <div className="g-sub">Aucune facture catégorisée. Activez la catégorisation des lignes pour une vision détaillée.</div>
              ) : (
                <table className="g-table"><tbody>{caParCat.map(([k, v]) => <Rangee key={k} libelle={libelleCategorieLigne(k)} valeur={euros(v)} />)}</tbody></table>
              )}
            </Card>
          </div>
          <div data-carte="charges-categories">
            <Card title="Charges par catégorie">
              {chParCat.length === 0 ? (
                <div className="g-sub">Aucune dépense saisie cette année.</div>
              ) : (
                <table className="g-table"><tbody>{chParCat.map(([k, v]) => <Rangee key={k} libelle={libelleCategorie(k)} valeur={moins(v)} />)}</tbody></table>
              )}
            </Card>
          </div>
        </div>
        {ap.hasIs ? (
          <>
            {st.resultat > 0 && <CarteIs resultat={st.resultat} isAmount={st.isAmount} />}
            {resultatNet > 0 && <CarteDividendes distribuable={resultatNet} />}
            <CarteRegistresLegaux profil={profil} annee={annee} resultatNet={resultatNet} />
          </>
        ) : (
          <div data-carte="note-statut">
            <Card title="Note pour votre statut">
              {ap.regime === 'micro' ? (
                <div>
                  <b>Auto-entrepreneur :</b> en France, vos charges ne sont pas déductibles fiscalement (abattement forfaitaire 71%/50%/34% appliqué automatiquement par l'administration). Ce bilan vous donne une vision <i>économique</i> de votre activité, pas fiscale.
                </div>
              ) : (
                <div>
                  <b>EI au réel :</b> le résultat ci-dessus est votre bénéfice imposable. Il est à reporter sur la déclaration{' '}
                  <b>{ap.liasseFiscale === '2035' ? '2035 (BNC)' : ap.liasseFiscale === '2031' ? '2031 (BIC)' : '2031 (BIC) ou 2035 (BNC)'}</b>{' '}
                  au printemps N+1. Les cotisations TNS sont ensuite calculées par l'URSSAF sur ce bénéfice (voir la ligne « après cotisations » ci-dessus).
                </div>
              )}
            </Card>
          </div>
        )}
      </div>
    </Frame>
  );
}

function Chiffre({ titre, valeur, children }: { titre: string; valeur: string; children: ReactNode }) {
  return (
    <div className="g-card g-card-pad" data-chiffre={titre}>
      <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)', fontWeight: 500, textTransform: 'uppercase' }}>{titre}</div>
      <div className="g-display g-tnum" style={{ fontSize: 24, fontWeight: 600 }} data-valeur="">{pourGrandsChiffres(valeur)}</div>
      <div className="g-sub">{children}</div>
    </div>
  );
}

function Explication({ ap }: { ap: ActivityProfile }) {
  const liasse = ap.liasseFiscale ? LIASSE[ap.liasseFiscale] : undefined;
  const cotisations = COTISATIONS[ap.organisme];
  return (
    <details className="g-card g-card-pad">
      <summary style={{ cursor: 'pointer', fontWeight: 500 }}>Comment marche le bilan et que faut-il déclarer</summary>
      <p>
        <b>1. La formule du résultat</b> — Résultat = CA encaissé HT − dépenses HT − dotation aux amortissements{ap.organisme === 'urssaf_salarie' ? ' − masse salariale chargée' : ''}. C'est le bénéfice imposable, sur lequel sont calculés vos cotisations et votre impôt.
      </p>
      <p>
        <b>2. Liasse fiscale à déposer</b> — sur impots.gouv.fr, au printemps de l'année suivante :{' '}
        {liasse ? <><b>{liasse[0]}</b>{liasse[1]}</> : ' formulaire à confirmer avec votre expert-comptable.'}
      </p>
      {cotisations && (
        <p>
          <b>3. Cotisations sociales</b> — {cotisations}
        </p>
      )}
      <p>
        <b>4. À conserver 10 ans</b> : tous les justificatifs de dépenses (factures fournisseurs, notes de frais, contrats…) en cas de contrôle fiscal.
      </p>
    </details>
  );
}

function ApresCotisations({ st, ap, annee, revenus, activites }: { st: AnnualStatement; ap: ActivityProfile; annee: number; revenus: Parameters<typeof microContributionsOverPeriod>[1]; activites: Parameters<typeof microContributionsOverPeriod>[2] }) {
  const profil = useProfilesStore((s) => s.current);
  let cotisations: number | undefined;
  let libelle = '';
  const base = Math.max(0, st.resultat);
  if (ap.regime === 'micro') {
    cotisations = microContributionsOverPeriod(profil, revenus, activites, { start: new Date(annee, 0, 1), end: new Date(annee, 11, 31) }).total;
    libelle = 'prélèvement Urssaf micro (cotisations + CFP + versement libératoire)';
  } else if ((ap.organisme === 'urssaf_tns' || ap.organisme === 'cipav') && !ap.hasIs) {
    cotisations = tnsContributions(base, ap.organisme === 'cipav', profil.acre === true, annee).total;
    libelle = 'cotisations TNS estimées sur le résultat (bêta)';
  } else if (ap.organisme === 'msa') {
    cotisations = msaContributions(base, { activite: 'paysagiste', annee }).total;
    libelle = 'cotisations MSA estimées sur le résultat (bêta)';
  }
  if (cotisations === undefined) return null;
  cotisations = auCentimeAffiche(cotisations);
  const sansEuro = (n: number) => euros(n).replace(/ €$/, '');
  return (
    <div data-carte="apres-cotisations">
      <Card>
        <div style={{ fontWeight: 600 }}>Résultat après cotisations sociales estimées</div>
        <div className="g-sub">
          {'Résultat ' + sansEuro(st.resultat) + ' € − ' + libelle + ' ' + sansEuro(cotisations) + ' € · même calcul que l\'écran URSSAF · avant impôt sur le revenu'}
        </div>
        <div className="g-display g-tnum" style={{ fontSize: 22, fontWeight: 600 }} data-valeur="">{pourGrandsChiffres(euros(ecartAffiche(st.resultat, cotisations)))}</div>
      </Card>
    </div>
  );
}
