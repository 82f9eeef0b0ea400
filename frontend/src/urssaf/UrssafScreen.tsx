// "/urssaf": each turnover declaration of a micro-entrepreneur, or the
// contribution estimate of the other profiles.
import { useEffect, useMemo, useState } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { formatDate, pourGrandsChiffres } from '../core/format/format';
import { jourLocal, startOfToday } from '../core/format/dates';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useInvoicesStore } from '../domaine/ventes/stores';
import { useDeclarationsStore, useRevenueStore } from '../domaine/gestion/stores';
import { useActivitiesStore, colorFor } from '../domaine/gestion/useActivitiesStore';
import { activityProfile, vlActive } from '../domaine/gestion/statut';
import { acreWindow } from '../fiscal/indications';
import { microContributionsOverPeriod } from '../fiscal/micro';
import { overduePeriods, periodKey, type CadenceDeclaration } from '../fiscal/periodes';
import { NOMS_MOIS } from '../core/format/format';
import { DeclareModal } from './DeclareModal';
import {
  decalageAutomatique,
  eur0,
  eur2,
  libelleCategorieLigne,
  libelleCle,
  moisDeLaPeriode,
  periodeAuDecalage,
  pct,
  SITE_MICRO,
  SITE_MSA,
  sousTitre,
  premierePeriodeDeclarable,
  statutPeriode,
  tauxAffiches,
  texteComprendre,
  texteMoisRenseignes,
  texteRetards,
  ventilationParCategorieLigne,
} from '../fiscal/declarationUrssaf';
import { pageUrssaf } from './pages';
import { EstimatePage } from './EstimatePages';

export function UrssafScreen() {
  const profil = useProfilesStore((s) => s.current);
  const ap = activityProfile(profil, startOfToday().getFullYear());
  const choix = pageUrssaf(ap);
  if (choix.page !== 'declaration') {
    return (
      <Frame crumbs={[profil.name, choix.fil]}>
        <EstimatePage page={choix.page} />
      </Frame>
    );
  }
  return <DeclarationPage key={profil.id} fil={choix.fil} />;
}

const CATEGORIES_ACTIVITE: [string, string][] = [
  ['bic-ventes', 'Vente de marchandises (12,3 %)'],
  ['bic-services', 'Prestations de services BIC (21,2 %)'],
  ['bnc-liberal', 'Prestations de services BNC (25,6 %)'],
  ['liberal-cipav', 'Libéral CIPAV (23,2 %)'],
];

const Ligne = ({ g, d, fort }: { g: React.ReactNode; d: React.ReactNode; fort?: boolean }) => (
  <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12, padding: '3px 0', fontWeight: fort ? 600 : undefined }}>
    <span>{g}</span>
    <span className="g-num">{d}</span>
  </div>
);

function DeclarationPage({ fil }: { fil: string }) {
  const profil = useProfilesStore((s) => s.current);
  const revenus = useRevenueStore((s) => s.items);
  const declarations = useDeclarationsStore((s) => s.items);
  const { declare, markPaid, undo } = useDeclarationsStore.getState();
  const activitesToutes = useActivitiesStore((s) => s.items);
  const majActivite = useActivitiesStore((s) => s.update);
  const factures = useInvoicesStore((s) => s.items);
  const aujourdhui = startOfToday();
  const ap = activityProfile(profil, aujourdhui.getFullYear());
  const msa = ap.organisme === 'msa';
  const O = msa ? 'MSA' : 'URSSAF';
  const W = msa ? SITE_MSA : SITE_MICRO;
  const [v, setV] = useState<CadenceDeclaration>(profil.cadence === 'monthly' ? 'monthly' : 'quarterly');
  // Set before the first paint, so the page does not jump to its period.
  const [decalage, setDecalage] = useState(() =>
    decalageAutomatique(profil, profil.cadence === 'monthly' ? 'monthly' : 'quarterly', useDeclarationsStore.getState().items, useRevenueStore.getState().items, startOfToday()),
  );
  const [dialogue, setDialogue] = useState(false);
  const [annuler, setAnnuler] = useState(false);

  // Once per profile and view cadence, not on every store change.
  useEffect(() => {
    const s = useDeclarationsStore.getState().items;
    setDecalage(decalageAutomatique(profil, v, s, useRevenueStore.getState().items, startOfToday()));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profil.id, v]);

  const activites = useMemo(() => activitesToutes.filter((a) => a.profile_id === profil.id), [activitesToutes, profil.id]);
  const p = periodeAuDecalage(v, decalage, aujourdhui);
  const cleP = periodKey(v, p.start);
  const r = useMemo(() => microContributionsOverPeriod(profil, revenus, activitesToutes, p), [profil, revenus, activitesToutes, cleP]);
  const a = tauxAffiches(profil, r, p);
  const vl = vlActive(profil);
  const fenetre = acreWindow(profil as { acre?: unknown; date_debut_activite?: unknown });
  const d = declarations.find((x) => x.profile_id === profil.id && x.period_key === cleP);
  const premiere = useMemo(
    () => premierePeriodeDeclarable(profil, v, declarations, revenus, aujourdhui),
    [profil, v, declarations, revenus, aujourdhui.getTime()],
  );
  const statut = statutPeriode(p, d, aujourdhui, premiere);
  const retards = useMemo(
    () => overduePeriods({ ...profil, cadence: v }, declarations, revenus, aujourdhui),
    [profil, v, declarations, revenus, aujourdhui.getTime()],
  );
  const alerte = texteRetards(retards, W);
  const mois = useMemo(() => moisDeLaPeriode(profil.id, revenus, p), [profil.id, revenus, cleP]);
  const parActivite = useMemo(
    () =>
      activites
        .map((act) => {
          const m = microContributionsOverPeriod(profil, revenus.filter((x) => x.activity_id === act.id), activitesToutes, p);
          return { nom: act.name, ca: m.ca, taux: m.taux_effectif, du: m.total };
        })
        .filter((x) => x.ca !== 0),
    [activites, profil, revenus, activitesToutes, cleP],
  );
  const avecOverride = activites.some((x) => x.tax_activity_override);
  const parLigne = useMemo(() => [...ventilationParCategorieLigne(profil.id, factures, p).entries()], [profil.id, factures, cleP]);
  const couvert = parLigne.reduce((s, [, m]) => s + m, 0);
  const recentes = declarations
    .filter((x) => x.profile_id === profil.id)
    .sort((x, y) => (y.declared_at ?? '').localeCompare(x.declared_at ?? ''))
    .slice(0, 6);
  const ancienReel = msa && typeof profil.regime === 'string' && profil.regime.includes('reel');
  const moisNom = (dt: Date, annee: boolean) => `${dt.getDate()} ${NOMS_MOIS[dt.getMonth()].toLowerCase()}${annee ? ' ' + dt.getFullYear() : ''}`;

  return (
    <Frame
      crumbs={[profil.name, fil]}
      actions={
        <div className="g-tabs" role="tablist" aria-label="Cadence">
          {(
            [
              ['monthly', 'Mensuelle'],
              ['quarterly', 'Trimestrielle'],
            ] as const
          ).map(([id, l]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={v === id}
              className={'g-tab' + (v === id ? ' active' : '')}
              onClick={() => {
                setV(id);
                setDecalage(0);
              }}
            >
              {l}
            </button>
          ))}
        </div>
      }
    >
      <div className="g-page-head" data-ecran="urssaf">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Déclarations {O}</h1>
          <div className="g-sub" data-sous-titre="">{sousTitre(v, a, vl, fenetre?.reduction ?? 0)}</div>
        </div>
      </div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
        {alerte && (
          <div className="g-card g-card-pad" role="alert" data-retards="">
            <strong>{alerte.gras}</strong>
            {alerte.suite}
          </div>
        )}
        {fenetre && !fenetre.dateConnue && (
          <div className="g-card g-card-pad" data-acre="">
            <strong>ACRE : indiquez votre date de début d'activité</strong> (Paramètres → Statut). Le taux réduit vaut −50 % pour une création avant le 1ᵉʳ juillet
            2026, −25 % ensuite, et s'arrête à la fin du 3ᵉ trimestre civil qui suit le début d'activité. En attendant, Calvorin applique −25 % sans date de fin.
          </div>
        )}
        {fenetre && fenetre.dateConnue && fenetre.fin && fenetre.debut && (
          <div className="g-card g-card-pad" data-acre="">
            ACRE : −{Math.round(fenetre.reduction * 100)} % sur les cotisations sociales jusqu'au {moisNom(new Date(fenetre.fin + 'T00:00:00'), true)} (création le{' '}
            {formatDate(fenetre.debut)}).
          </div>
        )}
        <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
          <button type="button" className="g-btn" aria-label="Période précédente" onClick={() => setDecalage((o) => o - 1)}>
            ←
          </button>
          <span className="g-sub">Période</span>
          <strong data-periode="">{p.label}</strong>
          <span className="g-sub">
            {moisNom(p.start, false)} → {moisNom(p.end, true)}
          </span>
          <button type="button" className="g-btn" aria-label="Période suivante" onClick={() => setDecalage((o) => o + 1)}>
            →
          </button>
        </div>
        <Card>
          <div style={{ display: 'flex', gap: 10, alignItems: 'center' }}>
            <span className={'g-badge g-' + statut.ton} data-badge="">
              {statut.badge}
            </span>
            <span className="g-sub" data-echeance="">
              {statut.ligne}
            </span>
          </div>
          <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr auto', gap: 16, marginTop: 12 }}>
            <div>
              <div className="g-sub">CA à déclarer (sur le site {O})</div>
              <div className="g-h1" data-ca="">{pourGrandsChiffres(eur2(r.ca))}</div>
              <div className="g-sub">{texteMoisRenseignes(mois.length)}</div>
            </div>
            <div>
              <div className="g-sub">Cotisations prélevées</div>
              <div className="g-h1" data-total="">{pourGrandsChiffres(eur2(r.total))}</div>
              <div className="g-sub" data-taux="">
                {pct(a.t)} du CA{a.mixte ? ' (taux mixte)' : ''} · prélevés par l'{O}
              </div>
            </div>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
              {!d && (
                <button type="button" className="g-btn g-btn-primary" onClick={() => setDialogue(true)}>
                  Déclarer sur {O}
                </button>
              )}
              {d && (
                <>
                  <button type="button" className="g-btn" onClick={() => setAnnuler(true)}>
                    Annuler la déclaration
                  </button>
                  {d.paid_at ? (
                    <span data-payee="">✓ Payée</span>
                  ) : (
                    <button type="button" className="g-btn g-btn-primary" onClick={() => markPaid(d.id)}>
                      {msa ? 'Marquer comme réglée à la MSA' : 'Marquer comme payée'}
                    </button>
                  )}
                  {d.ref_number && <span className="g-sub">Réf. {d.ref_number}</span>}
                </>
              )}
            </div>
          </div>
          {mois.length > 0 && (
            <details style={{ marginTop: 10 }}>
              <summary>Détail par mois ({mois.length})</summary>
              {mois.map((m) => (
                <Ligne key={m.mois} g={m.libelle} d={eur2(m.montant)} />
              ))}
            </details>
          )}
          {avecOverride && parActivite.length > 1 && (
            <details open style={{ marginTop: 10 }} data-par-activite="">
              <summary>Détail par activité (taux URSSAF distincts)</summary>
              {parActivite.map((x) => (
                <Ligne key={x.nom} g={x.nom} d={`${eur2(x.ca)} × ${pct(x.taux)} = ${eur0(x.du)}`} />
              ))}
              <Ligne fort g="Total cotisations (multi-taux)" d={eur0(parActivite.reduce((s, x) => s + x.du, 0))} />
            </details>
          )}
          {couvert > 0 && (
            <details style={{ marginTop: 10 }} data-par-ligne="">
              <summary>
                Décomposition par catégorie ({parLigne.length}){ancienReel ? ' · utile MSA pour distinguer main-d\'œuvre / fournitures' : ''}
              </summary>
              {parLigne.map(([c, m]) => (
                <Ligne key={c} g={libelleCategorieLigne(c)} d={eur2(m)} />
              ))}
              <Ligne fort g="Total couvert par les lignes" d={eur2(couvert)} />
              {Math.abs(couvert - r.ca) > 0.5 && (
                <div className="g-sub">
                  Note : les lignes couvrent {eur2(couvert)} mais le CA réel est {eur2(r.ca)} (revenus saisis directement non rattachés à une facture).
                </div>
              )}
            </details>
          )}
        </Card>
        <Card title="Comprendre ce calcul">
          <Ligne g="CA encaissé" d={eur2(r.ca)} />
          <Ligne g={'Cotisations sociales' + (a.mixte ? '' : ` (${pct(a.social)})`)} d={eur2(r.social)} />
          <Ligne g={'+ CFP' + (a.mixte ? '' : ` (${pct(a.cfp)})`)} d={eur2(r.cfp)} />
          {a.vl > 0 ? (
            <Ligne g={'+ Versement libératoire IR' + (a.mixte ? '' : ` (${pct(a.vl)})`)} d={eur2(r.ir_liberatoire)} />
          ) : (
            <Ligne g="+ Versement libératoire IR" d="désactivé" />
          )}
          <Ligne fort g={"Total prélevé par l'" + O} d={eur2(r.total)} />
          <div className="g-sub" style={{ marginTop: 8 }}>
            Sur {W}, vous saisissez <strong>uniquement le CA</strong> ({eur2(r.ca)}). L'{O} calcule et prélève automatiquement les cotisations.
          </div>
          <div className="g-sub" style={{ marginTop: 6 }} data-comprendre="">
            {texteComprendre(a, vl)}
          </div>
        </Card>
        <Card title="Ventilation par catégorie URSSAF" subtitle="Ce que vous saisissez sur le site, catégorie par catégorie">
          {r.details.length === 0 ? (
            <div className="g-sub">Aucun revenu sur cette période.</div>
          ) : (
            <div data-ventilation="">
              {r.details.map((l) => (
                <Ligne key={l.categorie} g={l.label} d={`${eur2(l.ca)} × ${pct(l.taux_global)} = ${eur0(l.total)}`} />
              ))}
              <Ligne fort g="Total" d={`${eur2(r.ca)} · ${eur0(r.total)}`} />
            </div>
          )}
          <h3 className="g-h3" style={{ marginTop: 14 }}>
            Catégorie URSSAF de chaque activité
          </h3>
          {activites
            .filter((x) => !x.archived)
            .map((x) => (
              <div key={x.id} style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '4px 0' }}>
                <span style={{ width: 10, height: 10, borderRadius: 5, background: x.color || colorFor(x.kind) || 'var(--g-ink-3)' }} />
                <span style={{ flex: 1 }}>{x.name}</span>
                <select
                  className="g-select"
                  aria-label={`Catégorie URSSAF de ${x.name}`}
                  value={x.tax_activity_override ?? ''}
                  onChange={(e) => majActivite(x.id, { tax_activity_override: e.target.value || undefined })}
                  style={{ width: 'auto' }}
                >
                  <option value="">Profil par défaut ({a.libelleCategorie})</option>
                  {CATEGORIES_ACTIVITE.map(([k, l]) => (
                    <option key={k} value={k}>
                      {l}
                    </option>
                  ))}
                </select>
              </div>
            ))}
          <div className="g-sub" style={{ marginTop: 6 }}>
            Réglez chaque activité sur sa catégorie : Calvorin applique alors le bon taux et ventile automatiquement votre déclaration. En cas de doute entre BIC et
            BNC, vérifiez auprès de l'URSSAF.
          </div>
        </Card>
        <Card title="Déclarations enregistrées" subtitle={recentes.length === 0 ? 'Aucune encore' : `${recentes.length} récente${recentes.length > 1 ? 's' : ''}`}>
          {recentes.length === 0 ? (
            <div className="g-sub">L'historique apparaîtra ici au fur et à mesure de vos déclarations.</div>
          ) : (
            <div data-historique="">
              {recentes.map((x) => (
                <div key={x.id} data-declaration={x.period_key} style={{ display: 'flex', gap: 10, padding: '4px 0', alignItems: 'center' }}>
                  <span title={x.paid_at ? 'Payée' : 'Déclarée'}>{x.paid_at ? '✓' : '↗'}</span>
                  <strong>{libelleCle(x.period_key)}</strong>
                  <span className="g-sub" style={{ flex: 1 }}>
                    {x.ref_number ? `Réf. ${x.ref_number} · ` : ''}
                    {formatDate(jourLocal(x.declared_at))}
                  </span>
                  <span className="g-num">{eur0(x.amount_due)}</span>
                </div>
              ))}
            </div>
          )}
        </Card>
      </div>
      {dialogue && (
        <DeclareModal
          ca={r.ca}
          label={p.label}
          rate={a.t}
          organisme={O}
          site={W}
          onClose={() => setDialogue(false)}
          onConfirm={(ca, ref) => declare({ period_key: cleP, ca_declared: ca, amount_due: ca * a.t, ...(ref ? { ref_number: ref } : {}) })}
        />
      )}
      {annuler && d && (
        <ConfirmDialog
          title="Annuler la déclaration"
          message="Annuler la déclaration enregistrée pour cette période ?"
          destructive
          onCancel={() => setAnnuler(false)}
          onConfirm={() => {
            undo(d.id);
            setAnnuler(false);
          }}
        />
      )}
    </Frame>
  );
}
