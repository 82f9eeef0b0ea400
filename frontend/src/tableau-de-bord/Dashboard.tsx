// The home screen: what the current profile collected, its declaration and
// threshold blocks, overdue invoices, recent activity and three shortcuts.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useNavigate } from 'react-router-dom';
import { Frame } from '../core/navigation/Frame';
import { desQueInterfaceAffichee } from '../core/demarrage/splash';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { StatCard } from '../core/components/StatCard';
import { LineChart } from '../core/charts/LineChart';
import { formatEuro, formatLongDate, greeting, pourGrandsChiffres } from '../core/format/format';
import { startOfToday, toIsoDate, todayIso } from '../core/format/dates';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { activityProfile } from '../domaine/gestion/statut';
import { useDeclarationsStore, useExpensesStore } from '../domaine/gestion/stores';
import { indexRecettes } from '../domaine/gestion/totauxRecettes';
import { useRecettes } from './recettes';
import { useActivitiesStore } from '../domaine/gestion/useActivitiesStore';
import { useInvoicesStore, useQuotesStore } from '../domaine/ventes/stores';
import type { InvoiceRecord } from '../domaine/ventes/records';
import type { ProfileRecord } from '../core/profiles/profil';
import { avoirsParFacture, estEnRetard, resteAPayer } from '../domaine/ventes/paiements';
import { duProfilDeLaListe } from '../core/stores/duProfil';
import { collectionLue, lireCollectionEnFond } from '../core/stores/collection';
import {
  COULEURS_TON,
  MOIS_COURTS,
  calendrier,
  cartesChiffres,
  chiffres,
  evenementsRecents,
  greetingLine,
  titreTableau,
  type Onglet,
} from './calculs';
import { CeilingCard, NetEstimateBanner, NextDeclarationCard, SocialContributionsCard, VatFranchiseBanner } from './BlocsDeclaration';

const ONGLETS: [Onglet, string][] = [
  ['month', 'Mois'],
  ['quarter', 'Trimestre'],
  ['year', 'Année'],
];

// A later visit gets the same lists, and the figures memoised on them.
function useDuProfil<T extends { profile_id?: string }>(items: readonly T[], idProfil: string): T[] {
  return useMemo(() => duProfilDeLaListe(items, idProfil), [items, idProfil]);
}

// Years of invoices, quotes and expenses are long lists the page reads from
// the core on first use. At start the cards that need them (overdue invoices,
// recent activity, net estimate) wait for the hand-over, then for each list
// read in the background, so that reading them holds back neither the
// interface, nor the splash's removal, nor the user's first clicks; the
// figures, read from the revenue, draw at once. Until its lists are read a
// card shows nothing rather than figures of empty lists. Later visits draw
// everything at once.
let listesLonguesPermises = false;

function useListesLonguesPermises(): boolean {
  const [permises, setPermises] = useState(listesLonguesPermises);
  useEffect(() => {
    if (permises) return;
    let vivant = true;
    let image = 0;
    const permettre = () => {
      listesLonguesPermises = true;
      if (vivant) setPermises(true);
    };
    // Without a hand-over to wait for, from the next frame.
    desQueInterfaceAffichee(() => {
      if (vivant) image = requestAnimationFrame(permettre);
    });
    return () => {
      vivant = false;
      cancelAnimationFrame(image);
    };
  }, [permises]);
  return permises;
}

const AUCUN: never[] = [];
const sansAbonnement = () => () => {};
const aucun = () => AUCUN;

type StoreDeListe<T> = { subscribe: (f: () => void) => () => void; getState: () => { items: T[] } };

/** Once `lire` holds: the store's list when read, its background read started else; null until then. */
function useListeSi<T>(lire: boolean, store: StoreDeListe<T>): T[] | null {
  const [lue, setLue] = useState(() => collectionLue(store));
  useEffect(() => {
    if (!lire || lue) return;
    let vivant = true;
    void lireCollectionEnFond(store).then(() => vivant && setLue(true));
    return () => {
      vivant = false;
    };
  }, [lire, lue, store]);
  const prete = lire && lue;
  const items = useSyncExternalStore(prete ? store.subscribe : sansAbonnement, prete ? () => store.getState().items : aucun);
  return prete ? items : null;
}

// A later visit of the same day over the same lists finds its figures here.
const retardsVus = new WeakMap<readonly InvoiceRecord[], { factures: readonly InvoiceRecord[]; profil: ProfileRecord; jour: string; r: { n: number; montant: number } }>();

function retardsDe(factures: readonly InvoiceRecord[], toutesFactures: readonly InvoiceRecord[], profil: ProfileRecord, jour: string) {
  const vu = retardsVus.get(toutesFactures);
  if (vu && vu.factures === factures && vu.profil === profil && vu.jour === jour) return vu.r;
  const ce = todayIso();
  const liste = factures.filter((x) => estEnRetard(x, ce));
  let r = { n: 0, montant: 0 };
  if (liste.length > 0) {
    // What is left to pay only looks at the credit notes of each invoice, grouped once per list.
    const parFacture = avoirsParFacture(toutesFactures);
    r = { n: liste.length, montant: liste.reduce((s, x) => s + resteAPayer(x, profil, parFacture.get(x.number) ?? []), 0) };
  }
  retardsVus.set(toutesFactures, { factures, profil, jour, r });
  return r;
}

type ArgsFlux = Parameters<typeof evenementsRecents>;
const fluxVus = new WeakMap<ArgsFlux[1], { devis: ArgsFlux[0]; declarations: ArgsFlux[2]; jour: string; r: ReturnType<typeof evenementsRecents> }>();

function fluxDe(devis: ArgsFlux[0], factures: ArgsFlux[1], declarations: ArgsFlux[2], aujourdhui: Date, jour: string) {
  const vu = fluxVus.get(factures);
  if (vu && vu.devis === devis && vu.declarations === declarations && vu.jour === jour) return vu.r;
  const r = evenementsRecents(devis, factures, declarations, aujourdhui);
  fluxVus.set(factures, { devis, declarations, jour, r });
  return r;
}

const ACTIONS_RAPIDES = [
  { icon: 'file', titre: 'Nouveau devis', sous: 'Voix, formulaire ou document', vers: '/devis/nouveau' },
  { icon: 'receipt', titre: 'Nouvelle facture', sous: 'Directe ou depuis un devis accepté', vers: '/factures' },
  { icon: 'cube', titre: 'Saisir un revenu', sous: 'Marketplace, royalties, etc.', vers: '/revenus' },
];

export function Dashboard() {
  const navigate = useNavigate();
  const profil = useProfilesStore((s) => s.current);
  const toutesRecettes = useRecettes();
  const toutesActivites = useActivitiesStore((s) => s.items);
  const listesLongues = useListesLonguesPermises();
  const devisLus = useListeSi(listesLongues, useQuotesStore);
  const facturesLues = useListeSi(listesLongues, useInvoicesStore);
  const tousDevis = devisLus ?? AUCUN;
  const toutesFactures = facturesLues ?? AUCUN;
  const toutesDeclarations = useDeclarationsStore((s) => s.items);
  const depensesLues = useListeSi(listesLongues, useExpensesStore);
  const [onglet, setOnglet] = useState<Onglet>('quarter');

  // Today at local midnight, read at each display; memos key on its day.
  const aujourdhui = startOfToday();
  const jour = toIsoDate(aujourdhui);
  const c = useMemo(() => calendrier(aujourdhui), [jour]);
  const a = useMemo(() => activityProfile(profil, c.Y), [profil, c.Y]);

  const id = profil.id;
  // The revenue engines pick the profile's records themselves, and keep what they derive per store list.
  const recettes = toutesRecettes;
  const activites = useDuProfil(toutesActivites, id);
  const devis = useDuProfil(tousDevis, id);
  const factures = useDuProfil(toutesFactures, id);
  const declarations = useDuProfil(toutesDeclarations, id);

  // The current profile's totals, as the revenue store gives them.
  const totaux = indexRecettes(toutesRecettes, id);
  const f = useMemo(() => chiffres(totaux, c), [totaux, c]);
  const mensuel = useMemo(() => totaux.monthlyByActivity(), [totaux]);

  const enRetard = useMemo(() => retardsDe(factures, toutesFactures, profil, jour), [factures, toutesFactures, profil, jour]);

  const flux = useMemo(() => fluxDe(devis, factures, declarations, aujourdhui, jour), [devis, factures, declarations, jour]);

  const courbe = useMemo(() => {
    const lignes: Record<string, unknown>[] = [];
    for (let m = 0; m <= c.M; m++) {
      const cle = `${c.Y}-${String(m + 1).padStart(2, '0')}`;
      const ligne: Record<string, unknown> = { month: MOIS_COURTS[m] };
      for (const act of activites) ligne[act.id] = mensuel[act.id]?.[cle] ?? 0;
      lignes.push(ligne);
    }
    return { lignes, series: activites.map((x) => ({ key: x.id, label: x.name, color: x.color })) };
  }, [activites, mensuel, c]);

  const cartes = cartesChiffres(onglet, f, c);
  const versUrssaf = () => navigate('/urssaf');
  const pluriel = enRetard.n > 1 ? 's' : '';

  return (
    <Frame
      crumbs={[profil.name, 'Tableau de bord']}
      actions={
        <>
          <button type="button" className="g-iconbtn g-ghost" title="Ouvrir l'aide" aria-label="Ouvrir l'aide" onClick={() => navigate('/aide')}>
            <Icon name="help" size={15} />
          </button>
          <button type="button" className="g-btn g-btn-primary" onClick={() => navigate('/devis/nouveau')}>
            <Icon name="plus" size={13} /> Nouveau
          </button>
        </>
      }
    >
      <div className="g-page-head" data-ecran="tableau-de-bord">
        <div className="g-page-head-meta">
          <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }} data-salutation="">
            {greetingLine(greeting(new Date()), profil.owner, profil.name, formatLongDate(aujourdhui))}
          </div>
          <h1 className="g-h1">{pourGrandsChiffres(titreTableau(onglet, f, c))}</h1>
        </div>
        <div className="g-tabs" role="tablist" aria-label="Période">
          {ONGLETS.map(([cle, libelle]) => (
            <button
              key={cle}
              type="button"
              role="tab"
              aria-selected={onglet === cle}
              className={'g-tab' + (onglet === cle ? ' active' : '')}
              onClick={() => setOnglet(cle)}
            >
              {libelle}
            </button>
          ))}
        </div>
      </div>

      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(3, 1fr)', gap: 14 }} data-cartes-chiffres="">
        {cartes.map((k) => (
          <StatCard key={k.label} label={k.label} value={k.value} unit="€" delta={k.delta} deltaLabel={k.caption} />
        ))}
      </div>

      <div style={{ display: 'grid', gridTemplateColumns: '1.45fr 1fr', gap: 14, marginTop: 14, marginBottom: 14 }}>
        <Card
          title="Évolution par activité"
          subtitle={`Janvier — ${MOIS_COURTS[c.M]} ${c.Y}`}
          action={
            <div style={{ display: 'flex', flexWrap: 'wrap', gap: 14 }}>
              {activites.map((x) => (
                <span key={x.id} style={{ display: 'inline-flex', alignItems: 'center', gap: 6, fontSize: 11.5, color: 'var(--g-ink-3)' }}>
                  <span style={{ width: 9, height: 9, borderRadius: 3, background: x.color }} />
                  {x.name}
                </span>
              ))}
            </div>
          }
        >
          {f.annee === 0 ? (
            <div style={{ height: 210, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', gap: 10, textAlign: 'center', fontSize: 13, color: 'var(--g-ink-3)' }}>
              <Icon name="trend" size={28} style={{ color: 'var(--g-ink-4)' }} />
              Aucune donnée pour l'instant. Saisissez un revenu (Hub revenus → Saisir un revenu) pour voir la courbe démarrer.
            </div>
          ) : (
            <div className="g-chart">
              <LineChart data={courbe.lignes} series={courbe.series} width={520} height={210} />
            </div>
          )}
        </Card>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 14, minWidth: 0 }}>
          {a.hasUrssafMicroPage ? (
            <NextDeclarationCard profil={profil} recettes={recettes} activites={activites} declarations={declarations} aujourdhui={aujourdhui} ouvrir={versUrssaf} />
          ) : (
            <SocialContributionsCard profil={profil} a={a} ouvrir={versUrssaf} />
          )}
          {enRetard.n > 0 && (
            <button
              type="button"
              className="g-card"
              data-bloc="factures-en-retard"
              onClick={() => navigate('/factures')}
              style={{ padding: 14, background: 'var(--g-expense-soft)', border: '1px solid var(--g-line)', display: 'flex', gap: 10, alignItems: 'center', textAlign: 'left', cursor: 'pointer', font: 'inherit', color: 'inherit' }}
            >
              <Icon name="receipt" size={14} style={{ color: 'var(--g-expense)' }} />
              <span style={{ fontSize: 13 }}>
                <b>{`${enRetard.n} facture${pluriel} impayée${pluriel} en retard`}</b>
                {` · ${formatEuro(enRetard.montant)} restant dû${pluriel}. Relancer →`}
              </span>
            </button>
          )}
        </div>
      </div>

      <VatFranchiseBanner profil={profil} recettes={recettes} activites={activites} Y={c.Y} totalAnnee={f.annee} totalAnneePrecedente={f.anneePrecedente} a={a} />
      {depensesLues && <NetEstimateBanner profil={profil} recettes={recettes} activites={activites} depenses={depensesLues} Y={c.Y} a={a} />}

      <div style={{ display: 'grid', gridTemplateColumns: a.plafondCa ? '1fr 1fr' : '1fr', gap: 14 }}>
        {a.plafondCa ? <CeilingCard profil={profil} recettes={recettes} activites={activites} Y={c.Y} totalAnnee={f.annee} moisEcoules={f.moisEcoules} a={a} /> : null}
        <Card
          title="Activité récente"
          action={
            <button type="button" className="g-btn g-btn-ghost" onClick={() => navigate('/devis')}>
              Tout voir
            </button>
          }
        >
          {devisLus === null || facturesLues === null ? (
            <div aria-busy="true" data-activite-attente="" style={{ minHeight: 88 }} />
          ) : flux.length === 0 ? (
            <div style={{ textAlign: 'center', fontSize: 13, color: 'var(--g-ink-3)', padding: 24 }}>
              Aucune activité encore.
              <br />
              Créez un devis ou enregistrez un revenu pour voir le flux ici.
            </div>
          ) : (
            <div data-activite-recente="">
              {flux.map((e, i) => {
                const [fond, encre] = COULEURS_TON[e.tone];
                return (
                  <div
                    key={i}
                    data-evenement=""
                    style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '10px 0', borderBottom: i < flux.length - 1 ? '1px solid var(--g-line-soft)' : undefined }}
                  >
                    <span style={{ width: 28, height: 28, borderRadius: 8, background: fond, color: encre, display: 'inline-flex', alignItems: 'center', justifyContent: 'center', flex: 'none' }}>
                      <Icon name={e.icon} size={14} />
                    </span>
                    <div style={{ flex: 1, minWidth: 0 }}>
                      <div style={{ fontSize: 13, fontWeight: 500, color: 'var(--g-ink)' }}>{e.title}</div>
                      <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)' }}>{e.meta}</div>
                    </div>
                    <span style={{ fontSize: 11.5, color: 'var(--g-ink-4)', whiteSpace: 'nowrap' }}>{e.when}</span>
                  </div>
                );
              })}
            </div>
          )}
        </Card>
      </div>

      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(3, 1fr)', gap: 10, marginTop: 14 }}>
        {ACTIONS_RAPIDES.map((q) => (
          <button
            key={q.titre}
            type="button"
            className="g-card"
            data-action-rapide={q.vers}
            onClick={() => navigate(q.vers)}
            style={{ padding: 14, border: '1px solid var(--g-line)', background: 'var(--g-surface)', display: 'flex', alignItems: 'center', gap: 12, textAlign: 'left', cursor: 'pointer', font: 'inherit', color: 'inherit' }}
          >
            <span style={{ width: 34, height: 34, borderRadius: 10, background: 'var(--g-accent-soft)', color: 'var(--g-accent-ink)', display: 'inline-flex', alignItems: 'center', justifyContent: 'center', flex: 'none' }}>
              <Icon name={q.icon} size={16} />
            </span>
            <span style={{ flex: 1, minWidth: 0 }}>
              <span style={{ display: 'block', fontSize: 13, fontWeight: 600 }}>{q.titre}</span>
              <span style={{ display: 'block', fontSize: 11.5, color: 'var(--g-ink-3)' }}>{q.sous}</span>
            </span>
            <Icon name="chevright" size={14} style={{ color: 'var(--g-ink-4)' }} />
          </button>
        ))}
      </div>
    </Frame>
  );
}
