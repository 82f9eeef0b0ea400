// Contribution estimates of the profiles outside the micro regime: nothing is
// declared from here, the year's profit or the manager's pay is estimated.
import { useMemo, useState, type ReactNode } from 'react';
import { Card } from '../core/components/Card';
import { formatEuro, formatPercent, pourGrandsChiffres } from '../core/format/format';
import { startOfToday } from '../core/format/dates';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useInvoicesStore } from '../domaine/ventes/stores';
import { useAssetsStore, useEmployeesStore, useExpensesStore, useRevenueStore } from '../domaine/gestion/stores';
import { annualStatement } from '../fiscal/bilan';
import { baremeDe } from '../fiscal/baremes';
import { acreTnsCoefficient, msaContributions, tnsContributions } from '../fiscal/independants';
import { payrollBreakdown } from '../fiscal/paie';
import { activityProfile } from '../domaine/gestion/statut';
import type { PageUrssaf } from './pages';
import { SITE_MICRO } from '../fiscal/declarationUrssaf';

export const SITE_COMPTE_URSSAF = 'urssaf.fr';
export const SITE_CIPAV = 'lacipav.fr';
export const SITE_IMPOTS = 'impots.gouv.fr';

/** Two decimals; a magnitude below half a cent shows 0. */
const e2 = (n: number) => formatEuro(Math.abs(n) < 0.005 ? 0 : n, true);
const e0 = (n: number) => formatEuro(n);

export function useAnnualProfit(annee: number): { ca: number; charges: number; benefice: number } {
  const profil = useProfilesStore((s) => s.current);
  const factures = useInvoicesStore((s) => s.items);
  const depenses = useExpensesStore((s) => s.items);
  const revenus = useRevenueStore((s) => s.items);
  const biens = useAssetsStore((s) => s.items);
  const salaries = useEmployeesStore((s) => s.items);
  return useMemo(() => {
    const s = annualStatement(profil, factures, depenses, revenus, biens, salaries, annee);
    return { ca: s.totalCA, charges: s.totalCA - s.resultat, benefice: Math.max(0, s.resultat) };
  }, [profil, factures, depenses, revenus, biens, salaries, annee]);
}

function useAnnee(): [number, ReactNode] {
  const courante = startOfToday().getFullYear();
  const [annee, setAnnee] = useState(courante);
  const bascule = (
    <div className="g-tabs" role="tablist" aria-label="Année" style={{ marginBottom: 12 }}>
      {[courante - 1, courante, courante + 1].map((a) => (
        <button key={a} type="button" role="tab" aria-selected={annee === a} className={'g-tab' + (annee === a ? ' active' : '')} onClick={() => setAnnee(a)}>
          {a}
        </button>
      ))}
    </div>
  );
  return [annee, bascule];
}

const Ligne = ({ g, d, fort, retrait }: { g: ReactNode; d: ReactNode; fort?: boolean; retrait?: boolean }) => (
  <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12, padding: '3px 0', paddingLeft: retrait ? 14 : 0, fontWeight: fort ? 600 : undefined }}>
    <span>{g}</span>
    <span className="g-num">{d}</span>
  </div>
);

const Chiffre = ({ titre, valeur, note }: { titre: string; valeur: string; note?: string }) => (
  <div className="g-card g-card-pad" style={{ flex: 1 }}>
    <div className="g-sub">{titre}</div>
    <div className="g-h1">{pourGrandsChiffres(valeur)}</div>
    {note && <div className="g-sub">{note}</div>}
  </div>
);

export function TnsContributionsPage() {
  const profil = useProfilesStore((s) => s.current);
  const [annee, bascule] = useAnnee();
  const { ca, charges, benefice } = useAnnualProfit(annee);
  const cipav = profil.caisse_liberale === 'cipav';
  const acre = profil.acre === true;
  const c = tnsContributions(benefice, cipav, acre, annee);
  const coef = acre ? acreTnsCoefficient(benefice, annee) : 0;
  const PASS = baremeDe(annee).PASS;
  return (
    <div data-ecran="urssaf" data-page="selfEmployed">
      {bascule}
      <h1 className="g-h1">URSSAF — Cotisations TNS {annee}</h1>
      <p className="g-sub">
        EI au réel · cotisations calculées sur le <strong>bénéfice</strong> (CA encaissé − charges déductibles, même résultat que l'écran Bilan). Acomptes provisionnels
        mensuels ou trimestriels, régularisés l'année suivante après votre déclaration de revenus.
      </p>
      <div style={{ display: 'flex', gap: 12, margin: '12px 0' }}>
        <Chiffre titre="CA encaissé" valeur={e2(ca)} />
        <Chiffre titre="Charges déductibles" valeur={(charges > 0 ? '−' : '') + e2(charges)} note="dépenses de l'année (et amortissements, salaires)" />
        <Chiffre titre="Bénéfice (assiette TNS)" valeur={e2(benefice)} />
      </div>
      <Card
        title="Estimation des cotisations TNS"
        subtitle={`Calcul par tranches · PASS 2026 ${e0(PASS)} · ${cipav ? 'régime CIPAV libéral' : 'régime SSI (ex-RSI)'} · estimation indicative (bêta)`}
      >
        <div data-estimation="">
          <Ligne g="Bénéfice (assiette)" d={e2(c.revenu_pro)} />
          <Ligne retrait g="Maladie-maternité (progressive 0 → 4 %)" d={e2(c.maladie)} />
          <Ligne retrait g="Indemnités journalières (0,50 %, minimum ≈ 96 €)" d={e2(c.ij)} />
          <Ligne retrait g="Retraite de base (17,87 % jusqu'à 1 PASS + 0,72 % au-delà ; minimum ≈ 967 €)" d={e2(c.vieillesse_base)} />
          <Ligne
            retrait
            g={cipav ? 'Vieillesse compl. CIPAV (~9,75 %)' : 'Retraite compl. RCI (8,10 % jusqu\'à 1 PASS + 9,10 % de 1 à 4 PASS)'}
            d={e2(c.vieillesse_compl)}
          />
          <Ligne retrait g="Invalidité-décès (1,30 % jusqu'à 1 PASS, minimum ≈ 72 €)" d={e2(c.invalidite_deces)} />
          <Ligne retrait g="Allocations familiales (0 / 3,10 % progressif)" d={e2(c.allocations_fam)} />
          <Ligne retrait g="CSG / CRDS (9,70 %)" d={e2(c.csg_crds)} />
          <Ligne retrait g="CFP formation pro (0,25 % T1)" d={e2(c.formation_pro)} />
          {coef > 0 && <Ligne retrait g={`Exonération ACRE 1ʳᵉ année (−${Math.round(coef * 100)} % sur cotis. exonérables)`} d="incluse" />}
          <Ligne fort g={`Cotisations TNS estimées (${formatPercent(c.rate_effectif, 1)} effectif)`} d={e2(c.total)} />
        </div>
        {acre && (
          <div className="g-sub" style={{ marginTop: 8 }} data-acre="">
            ACRE active : exonération dégressive des cotisations maladie, retraite de base, invalidité et allocations familiales la 1ʳᵉ année (totale si bénéfice ≤{' '}
            {e0(0.75 * PASS)}, puis dégressive jusqu'à {e0(PASS)}). CSG/CRDS, retraite complémentaire et CFP restent dues. Le taux d'exonération a été réduit par la LFSS
            2026 : estimation à confirmer auprès de l'Urssaf.
          </div>
        )}
      </Card>
      <Card title="Répartition en acomptes provisionnels" subtitle={`Vous choisissez mensuel ou trimestriel sur ${SITE_COMPTE_URSSAF}`} style={{ marginTop: 14 }}>
        <Ligne g="Acompte mensuel" d={e2(c.total / 12)} />
        <div className="g-sub">prélevé le 5 ou le 20 de chaque mois</div>
        <Ligne g="Acompte trimestriel" d={e2(c.total / 4)} />
        <div className="g-sub">prélevé en février, mai, août, novembre</div>
      </Card>
      <Card title="Important — ce que vous devez faire concrètement" style={{ marginTop: 14 }}>
        <ul>
          <li>
            <strong>Pas de déclaration trimestrielle façon auto-entrepreneur</strong> — votre revenu est déclaré une seule fois par an, au printemps N+1, dans le volet
            social de votre déclaration de revenus (2042-C-PRO) sur {SITE_IMPOTS}. (La DS-PAMC sur net-entreprises est fermée depuis fin 2023 — audit P1-45.)
          </li>
          <li>
            Tout au long de l'année, vous payez des <strong>acomptes provisionnels</strong> calculés sur votre revenu N−2 puis N−1 (l'URSSAF les ajuste automatiquement).
          </li>
          <li>
            La <strong>régularisation</strong> a lieu en septembre N+1 quand l'URSSAF connaît votre vrai bénéfice : si vous avez sous-payé, complément à régler ; sinon,
            remboursement ou réduction des acomptes suivants.
          </li>
          <li>
            En <strong>début d'activité</strong> (1ère et 2ème année), les cotisations provisionnelles sont forfaitaires (base 19 % × PASS) tant que l'URSSAF n'a pas votre
            1er revenu réel.
          </li>
        </ul>
        <div className="g-sub">
          Tableau de bord cotisations : {SITE_COMPTE_URSSAF} (TNS hors agricole) ou {SITE_CIPAV} (libéral CIPAV). Ne pas confondre avec {SITE_MICRO} qui ne concerne que le
          micro.
        </div>
      </Card>
    </div>
  );
}

export function MsaContributionsPage() {
  const [annee, bascule] = useAnnee();
  const { ca, charges, benefice } = useAnnualProfit(annee);
  const c = msaContributions(benefice, { activite: 'paysagiste', annee });
  const PASS = baremeDe(annee).PASS;
  return (
    <div data-ecran="urssaf" data-page="farm">
      {bascule}
      <h1 className="g-h1">Cotisations MSA {annee}</h1>
      <p className="g-sub">
        Régime agricole au réel — cotisations calculées sur le bénéfice (CA encaissé − charges déductibles), pas sur le chiffre d'affaires brut. Appels trimestriels.
      </p>
      <div style={{ display: 'flex', gap: 12, margin: '12px 0' }}>
        <Chiffre titre="CA encaissé" valeur={e2(ca)} />
        <Chiffre titre="Charges déductibles" valeur={e2(charges)} note="dont fournitures revendues" />
        <Chiffre titre="Bénéfice imposable MSA" valeur={e2(benefice)} />
      </div>
      <Card title="Estimation des cotisations MSA" subtitle="Calcul par tranches PASS 2026 — précision typique ±2 %">
        <div data-estimation="">
          <Ligne g="Bénéfice (assiette)" d={e2(c.revenu_pro)} />
          <Ligne retrait g="AMEXA (maladie progressive 0 → 6,5 %)" d={e2(c.amexa)} />
          <Ligne retrait g="Retraite base AVA + AVI (14,87 % T1 + 0,50 % au-delà)" d={e2(c.ava_avi)} />
          <Ligne retrait g="RCO retraite compl. (4 % T1)" d={e2(c.rco)} />
          <Ligne retrait g="Invalidité-décès (1,10 % T1)" d={e2(c.invalidite)} />
          <Ligne retrait g="Allocations familiales (0 / 3,10 % progressif)" d={e2(c.allocations_fam)} />
          <Ligne retrait g="CSG / CRDS (9,70 %)" d={e2(c.csg_crds)} />
          <Ligne retrait g="VIVEA formation pro (0,30 % T1)" d={e2(c.formation_pro)} />
          <Ligne retrait g="ATEXA (forfait paysagiste)" d={e2(c.atexa_forfait)} />
          <Ligne fort g={`Cotisations MSA estimées (${formatPercent(c.rate_effectif, 1)})`} d={e2(c.total)} />
        </div>
        <div className="g-sub" style={{ marginTop: 8 }}>
          Calcul tranche par tranche sur le PASS 2026 ({e0(PASS)}). Le taux effectif global varie de ~28 % (petits revenus) à ~38 % (au-delà du PASS) selon votre bénéfice.
          Appels d'acomptes en mars, juin, septembre ; régularisation en décembre.
        </div>
      </Card>
    </div>
  );
}

/** The manager's pay estimate of the company page; null without a pay. */
export function estimationDirigeant(profil: object, salarie: boolean, annee?: number): { pay: number; cotisations: number; net: number; cout: number } | null {
  const p = profil as { dirigeant_remuneration?: unknown; caisse_liberale?: unknown; acre?: unknown };
  const pay = Math.max(0, Number(p.dirigeant_remuneration) || 0);
  if (!(pay > 0)) return null;
  if (salarie) {
    const k = payrollBreakdown(pay / 12, { mandataire_social: true, annee });
    return { pay, cotisations: (k.charges_salariales + k.charges_patronales_nettes) * 12, net: k.net * 12, cout: k.cout_total * 12 };
  }
  const cotisations = tnsContributions(pay, p.caisse_liberale === 'cipav', p.acre === true, annee).total;
  return { pay, cotisations, net: pay, cout: pay + cotisations };
}

export function CompanySocialChargesPage() {
  const profil = useProfilesStore((s) => s.current);
  const annee = startOfToday().getFullYear();
  const salarie = activityProfile(profil, annee).organisme === 'urssaf_salarie';
  const est = estimationDirigeant(profil, salarie, annee);
  return (
    <div data-ecran="urssaf" data-page="company">
      <h1 className="g-h1">Charges sociales & cotisations</h1>
      <p className="g-sub">
        {salarie
          ? 'Vous êtes président·e assimilé·e salarié·e. Pas de déclaration URSSAF auto-entrepreneur — les charges suivent vos fiches de paie.'
          : 'Gérant·e majoritaire = Travailleur Non Salarié (TNS). Cotisations URSSAF TNS via acomptes trimestriels.'}
      </p>
      <Card title={salarie ? 'Vos cotisations en SASU / SAS' : 'Vos cotisations en EURL / SARL'} subtitle="Calculées sur votre rémunération, pas sur le CA de la société">
        {salarie ? (
          <>
            <p>En SASU / SAS, le président est assimilé salarié. Si vous vous versez un salaire, vous générez une fiche de paie chaque mois avec :</p>
            <ul>
              <li>~22% de cotisations salariales (URSSAF + retraite + chômage non obligatoire)</li>
              <li>~42-45% de cotisations patronales (la société paie pour vous)</li>
              <li>DSN mensuelle obligatoire (via votre expert-comptable ou logiciel paie)</li>
            </ul>
            <p>
              Pas de salaire = pas de cotisations. Vous pouvez vous verser uniquement des dividendes (prélèvement forfaitaire unique de 31,4 % en 2026 : 12,8 % d'impôt +
              18,6 % de prélèvements sociaux, LFSS 2026).
            </p>
          </>
        ) : (
          <>
            <p>En EURL/SARL avec gérant majoritaire, vous êtes TNS (Travailleur Non Salarié) affilié à la Sécurité sociale des indépendants.</p>
            <ul>
              <li>~40 à 45 % de la rémunération (société à l'IS) — plus la part des dividendes supérieure à 10 % du capital</li>
              <li>Acomptes URSSAF mensuels ou trimestriels</li>
              <li>Régularisation annuelle après la déclaration de revenus (volet social de la 2042-C-PRO) au printemps N+1</li>
            </ul>
          </>
        )}
        <div className="g-sub" data-estimation="">
          {est
            ? `Sur une rémunération de ${e2(est.pay)} par an : cotisations estimées ${e2(est.cotisations)}` +
              (salarie
                ? ` (salariales + patronales), net perçu ≈ ${e2(est.net)}, coût pour la société ≈ ${e2(est.cout)}.`
                : ` (TNS, calculées sur la rémunération), coût total pour la société ≈ ${e2(est.cout)}.`) +
              ' Estimation indicative (bêta).'
            : 'Indiquez la rémunération annuelle du dirigeant dans Impôts (section « Bilan annuel ») pour obtenir une estimation.'}
        </div>
      </Card>
      <Card title="Impôt sur les Sociétés (IS)" subtitle="La société paie l'IS sur son bénéfice, pas vous personnellement" style={{ marginTop: 14 }}>
        <Ligne g="Bénéfice jusqu'à 42 500 €" d="15 % (taux réduit PME)" />
        <Ligne g="Bénéfice au-delà" d="25 % (taux normal)" />
        <div className="g-sub">Acomptes IS : 15 mars, 15 juin, 15 sept., 15 déc. — Solde : 15 mai N+1.</div>
      </Card>
      <Card title="Ce que Calvorin vous permet de faire" subtitle="Suivi simplifié — un expert-comptable reste recommandé pour le bilan officiel" style={{ marginTop: 14 }}>
        <ul>
          <li>Émettre devis et factures conformes (TVA collectée si applicable)</li>
          <li>Suivre les revenus encaissés au fil de l'eau (Hub revenus)</li>
          <li>Saisir vos dépenses déductibles dans le module Dépenses</li>
          <li>Préparer les chiffres pour l'expert-comptable en fin d'exercice</li>
          <li>Consulter le guide « Bilan annuel et compte de résultat » dans Aide</li>
        </ul>
      </Card>
    </div>
  );
}

export function EstimatePage({ page }: { page: Exclude<PageUrssaf, 'declaration'> }) {
  if (page === 'farm') return <MsaContributionsPage />;
  if (page === 'selfEmployed') return <TnsContributionsPage />;
  return <CompanySocialChargesPage />;
}
