// The "/revenus" route: cash received by activity and month, the movements,
// the manual entry of a receipt, the exports and the year's thresholds.
import { useMemo, useRef, useState } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { StatCard } from '../core/components/StatCard';
import { HAUTEUR_MIN_LIGNE, tranchesDuDebut, useTranches } from '../core/components/ListeDocuments';
import { Icon } from '../core/components/Icon';
import { BarChart } from '../core/charts/BarChart';
import { toast } from '../core/notices/toast';
import { formatDate, formatNombre } from '../core/format/format';
import { todayIso } from '../core/format/dates';
import { confirmer } from '../lib/api/native';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useInvoicesStore } from '../domaine/ventes/stores';
import { useRevenueStore, type RevenueRecord } from '../domaine/gestion/stores';
import { useActivitiesStore, type ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import { duProfilDeLaListe } from '../core/stores/duProfil';
import { memoDernier } from '../core/stores/memo';
import {
  ACTIVITE_SUPPRIMEE,
  LIBELLE_ACTIVITE_SUPPRIMEE,
  barresMensuelles,
  cashReceipts,
  cleActivite,
  franchiseTracking,
  csvRevenus,
  filtrerRevenus,
  libelleMois,
  nomFichierProfil,
  trimestreDe,
  type VueHub,
} from '../fiscal/revenusHub';
import { triggerDownload } from '../sauvegarde/triggerDownload';
import { RevenueForm } from './RevenueForm';
import { SeuilsCard } from './SeuilsCard';

// Benchmarks and automated desktop checks time the hub's figures from outside.
if (import.meta.env.MODE === 'bench' || (typeof navigator !== 'undefined' && navigator.webdriver === true)) {
  (window as unknown as { __calvorinHub: unknown }).__calvorinHub = { cashReceipts, franchiseTracking };
}

const somme = (liste: readonly RevenueRecord[]) => liste.reduce((s, r) => s + (Number(r.amount) || 0), 0);
const sommeDe = memoDernier(somme);
const idsDe = memoDernier((activites: readonly ActivityRecord[]) => new Set(activites.map((a) => a.id)));
const filtrer = memoDernier(filtrerRevenus);
const avecSupprimees = memoDernier((entrees: readonly RevenueRecord[], ids: ReadonlySet<string>) => entrees.some((r) => !ids.has(r.activity_id)));
// Keyed on the day: the faded months only move with it.
const barresDe = memoDernier((filtrees: readonly RevenueRecord[], vue: VueHub, annee: number, trimestre: number, jour: string, cumule: boolean) =>
  barresMensuelles(filtrees, vue, annee, trimestre, new Date(jour + 'T12:00:00'), cumule),
);
const anneesDe = memoDernier((entrees: readonly RevenueRecord[], anneeCourante: number) => {
  const s = new Set<number>([anneeCourante]);
  for (const r of entrees) {
    const a = Number(String(r.month ?? '').slice(0, 4));
    if (Number.isInteger(a) && a > 0) s.add(a);
  }
  return [...s].sort((x, y) => y - x);
});

export function RevenueHubScreen() {
  const profil = useProfilesStore((s) => s.current);
  const tousRevenus = useRevenueStore((s) => s.items);
  const toutesActivites = useActivitiesStore((s) => s.items);
  const factures = useInvoicesStore((s) => s.items);
  const [vue, setVue] = useState<VueHub>('year');
  const [cumule, setCumule] = useState(false);
  const [filtre, setFiltre] = useState<string>('all');
  const [anneeChoisie, setAnneeChoisie] = useState<number | null>(null);
  const refMontant = useRef<HTMLInputElement>(null);
  const refSaisie = useRef<HTMLDivElement>(null);

  const maintenant = new Date();
  const anneeCourante = maintenant.getFullYear();
  const annee = anneeChoisie ?? anneeCourante;
  const trimestre = trimestreDe(maintenant);

  // Memoised beside the screen, not in it: a later visit over the same lists draws without walking them again.
  const entrees = duProfilDeLaListe(tousRevenus, profil.id);
  const activites = duProfilDeLaListe(toutesActivites, profil.id);
  const ids = idsDe(activites);
  const filtrees = filtrer(entrees, vue, annee, trimestre, filtre, ids);
  const total = sommeDe(filtrees);
  const aSupprimees = avecSupprimees(entrees, ids);
  // Rows drawn by slices as they come into view: a year can hold thousands.
  // The first image draws no more than would fill the window.
  const [{ premiere, complete }] = useState(() => tranchesDuDebut(HAUTEUR_MIN_LIGNE));
  const [visibles, finListe] = useTranches(filtrees.length, [vue, annee, filtre, profil.id].join('|'), premiere, complete);
  const parId = useMemo(() => new Map(activites.map((a) => [a.id, a])), [activites]);
  const barres = barresDe(filtrees, vue, annee, trimestre, todayIso(), cumule);
  const annees = anneesDe(entrees, anneeCourante);

  const exporterCsv = () => {
    if (entrees.length === 0) {
      toast.warn('Aucun revenu à exporter.');
      return;
    }
    triggerDownload('calvorin-revenus-' + nomFichierProfil(profil.name) + '-' + todayIso() + '.csv', csvRevenus(entrees, activites), 'text/csv;charset=utf-8');
    const s = entrees.length > 1 ? 's' : '';
    toast.ok(`${entrees.length} revenu${s} exporté${s} en CSV.`);
  };

  const exporterLivre = async () => {
    const { buildLivreRecettes } = await import('../comptabilite');
    const texte = buildLivreRecettes(useInvoicesStore.getState().items, profil.id, annee, useRevenueStore.getState().items, useActivitiesStore.getState().items);
    const lignes = texte.split('\r\n').length - 2;
    if (lignes <= 0) {
      toast.warn('Aucune recette à inscrire pour cette année.');
      return;
    }
    triggerDownload('livre-recettes-' + annee + '-' + nomFichierProfil(profil.name) + '.csv', '\uFEFF' + texte, 'text/csv;charset=utf-8');
    toast.ok('Livre des recettes ' + annee + ' exporté (' + lignes + ' ligne' + (lignes > 1 ? 's' : '') + ').');
  };

  const allerSaisie = () => {
    refSaisie.current?.scrollIntoView({ behavior: 'smooth' });
    setTimeout(() => refMontant.current?.focus(), 400);
  };

  const supprimer = async (r: RevenueRecord) => {
    if (await confirmer('Supprimer ce revenu ?')) useRevenueStore.getState().remove(r.id);
  };

  const libellePeriode = vue === 'all' ? 'tous' : vue === 'year' ? String(annee) : 'T' + trimestre;

  return (
    <Frame
      crumbs={[profil.name, 'Hub revenus']}
      actions={
        <>
          <select className="g-select" aria-label="Année" value={anneeChoisie ?? ''} onChange={(e) => setAnneeChoisie(e.target.value === '' ? null : Number(e.target.value))} style={{ width: 'auto' }}>
            <option value="">Année active : {annee}</option>
            {annees.map((a) => (
              <option key={a} value={a}>{a}</option>
            ))}
          </select>
          <button type="button" className="g-btn" disabled={entrees.length === 0} onClick={exporterCsv}>
            <Icon name="download" size={14} /> Exporter CSV
          </button>
          <button type="button" className="g-btn" title="Export du livre des recettes (obligation légale micro-entreprise)" onClick={() => void exporterLivre()}>
            <Icon name="file" size={14} /> Livre des recettes
          </button>
          <button type="button" className="g-btn g-btn-primary" onClick={allerSaisie}>
            <Icon name="plus" size={14} /> Saisir un revenu
          </button>
        </>
      }
    >
      <div className="g-page-head" data-ecran="revenus">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Hub revenus</h1>
          <div className="g-sub">
            {entrees.length === 0
              ? 'Aucun revenu enregistré. Démarrez en saisissant votre premier ci-dessous.'
              : `${filtrees.length} mouvement${filtrees.length > 1 ? 's' : ''} sur la période`}
          </div>
        </div>
        <div className="g-tabs" role="tablist" aria-label="Vue">
          {([['all', 'Tous'], ['year', String(annee)], ['quarter', 'T' + trimestre]] as [VueHub, string][]).map(([id, l]) => (
            <button key={id} type="button" role="tab" aria-selected={vue === id} className={'g-tab' + (vue === id ? ' active' : '')} onClick={() => setVue(id)}>
              {l}
            </button>
          ))}
        </div>
      </div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
        <SeuilsCard profil={profil} factures={factures} revenus={tousRevenus} activites={toutesActivites} />
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(180px, 1fr))', gap: 12 }} data-stats="">
          <StatCard label={'Total ' + libellePeriode} value={formatNombre(total)} />
          {activites.map((a) => {
            const t = somme(filtrees.filter((r) => r.activity_id === a.id));
            return <StatCard key={a.id} label={a.name} value={formatNombre(t)} accent={a.color} deltaLabel={total === 0 ? '—' : Math.round((t / total) * 100) + '% du total'} />;
          })}
          {aSupprimees && (
            <StatCard label={LIBELLE_ACTIVITE_SUPPRIMEE} value={formatNombre(somme(filtrees.filter((r) => !ids.has(r.activity_id))))} deltaLabel="Revenus toujours comptés" />
          )}
        </div>
        <Card
          title="Évolution mensuelle"
          subtitle={cumule ? 'Cumul de la période' : annee === anneeCourante ? annee + ' — mois passés' : String(annee)}
          action={
            <div className="g-tabs" role="tablist" aria-label="Graphe">
              <button type="button" role="tab" aria-selected={!cumule} className={'g-tab' + (!cumule ? ' active' : '')} onClick={() => setCumule(false)}>Mensuel</button>
              <button type="button" role="tab" aria-selected={cumule} className={'g-tab' + (cumule ? ' active' : '')} onClick={() => setCumule(true)}>Cumulé</button>
            </div>
          }
        >
          {total === 0 ? (
            <div className="g-sub">Aucune donnée — saisissez un revenu pour voir le graphe démarrer.</div>
          ) : (
            <div data-graphe="" data-barres={barres.length} data-estompees={barres.filter((b) => b.faded).length}>
              <BarChart data={barres} width={520} height={200} />
            </div>
          )}
        </Card>
        <div ref={refSaisie}>
          <Card title="Saisie manuelle — Revenu" subtitle="Services, marketplaces, royalties, ventes…">
            <RevenueForm ref={refMontant} activites={activites} />
          </Card>
        </div>
        <Card
          title="Mouvements"
          subtitle={vue === 'all' ? 'Tous' : vue === 'year' ? 'Année ' + annee : 'T' + trimestre + ' ' + annee}
          padded={false}
        >
          <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap', padding: '10px 16px' }} data-filtres="">
            <button type="button" aria-pressed={filtre === 'all'} className={'g-btn' + (filtre === 'all' ? ' g-btn-primary' : ' g-btn-ghost')} onClick={() => setFiltre('all')}>Toutes activités</button>
            {aSupprimees && (
              <button type="button" aria-pressed={filtre === ACTIVITE_SUPPRIMEE} className={'g-btn' + (filtre === ACTIVITE_SUPPRIMEE ? ' g-btn-primary' : ' g-btn-ghost')} onClick={() => setFiltre(ACTIVITE_SUPPRIMEE)}>
                {LIBELLE_ACTIVITE_SUPPRIMEE}
              </button>
            )}
            {activites.map((a) => (
              <button key={a.id} type="button" aria-pressed={filtre === a.id} className={'g-btn' + (filtre === a.id ? ' g-btn-primary' : ' g-btn-ghost')} onClick={() => setFiltre(a.id)}>
                <span style={{ width: 8, height: 8, borderRadius: '50%', background: a.color, display: 'inline-block' }} /> {a.name}
              </button>
            ))}
          </div>
          {filtrees.length === 0 ? (
            <div className="g-sub" style={{ padding: 24, textAlign: 'center' }}>Aucun mouvement pour cette sélection.</div>
          ) : (
            <table className="g-table" data-mouvements="">
              <thead>
                <tr>
                  <th>Date</th>
                  <th>Source</th>
                  <th>Description</th>
                  <th style={{ textAlign: 'right' }}>Montant</th>
                  <th aria-label="Actions" />
                </tr>
              </thead>
              <tbody>
                {filtrees.slice(0, visibles).map((r) => {
                  const a = parId.get(r.activity_id);
                  const supprimee = cleActivite(r, ids) === ACTIVITE_SUPPRIMEE;
                  return (
                    <tr key={r.id} data-revenu={r.id}>
                      <td className="g-tnum">{r.date ? formatDate(r.date) : libelleMois(r.month)}</td>
                      <td>
                        <span className="g-badge" style={{ background: supprimee ? 'var(--g-line-soft)' : a?.color, color: supprimee ? 'var(--g-ink-3)' : 'white', padding: '1px 8px', borderRadius: 10, fontSize: 12 }}>
                          {supprimee ? LIBELLE_ACTIVITE_SUPPRIMEE : a?.name}
                        </span>
                      </td>
                      <td>{r.notes ? r.notes : r.source_doc ? 'Doc. ' + r.source_doc : '—'}</td>
                      <td className="g-tnum" style={{ textAlign: 'right' }}>+{formatNombre(Number(r.amount) || 0)} €</td>
                      <td>
                        {r.source_doc ? (
                          <button
                            type="button"
                            className="g-iconbtn g-ghost"
                            style={{ opacity: 0.5 }}
                            data-lie-facture=""
                            title={'Revenu lié à la facture ' + r.source_doc + ' : corrigez-le depuis l\'écran Factures (avoir ou annulation du paiement).'}
                            onClick={() =>
                              toast.warn('Ce revenu provient de la facture ' + r.source_doc + '. Pour le corriger, passez par l\'écran Factures : émettez un avoir ou annulez le paiement.', 8000)
                            }
                          >
                            <Icon name="receipt" size={14} />
                          </button>
                        ) : (
                          <button type="button" className="g-iconbtn g-ghost" title="Supprimer" aria-label="Supprimer" onClick={() => void supprimer(r)}>
                            <Icon name="trash" size={14} />
                          </button>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
          <div ref={finListe} aria-hidden="true" />
        </Card>
      </div>
    </Frame>
  );
}
