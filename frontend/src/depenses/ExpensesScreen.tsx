// The "/depenses" route: the profile's expenses, filtered, searched, totalled
// by category and exported, and the entry dialog.
import { useDeferredValue, useMemo, useState } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { useTranches } from '../core/components/ListeDocuments';
import { toast } from '../core/notices/toast';
import { formatDateCourte } from '../core/format/format';
import { todayIso } from '../core/format/dates';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { activityProfile } from '../domaine/gestion/statut';
import { useExpensesStore, type ExpenseRecord } from '../domaine/gestion/stores';
import { csvDepenses, expenseCost, filtrerDepenses, libelleCategorie, montantFr, totauxDepenses, type PeriodeDepenses } from '../fiscal/depenses';
import { triggerDownload } from '../sauvegarde/triggerDownload';
import { ExpenseDialog } from './ExpenseDialog';

type Mode = 'mois' | 'annee' | 'tout';

export function ExpensesScreen() {
  const profil = useProfilesStore((s) => s.current);
  const tous = useExpensesStore((s) => s.items);
  const statut = activityProfile(profil);
  const recupere = statut.recupereTva;
  const micro = statut.regime === 'micro';
  const anneeCourante = new Date().getFullYear();
  const [mode, setMode] = useState<Mode>('annee');
  const [annee, setAnnee] = useState(anneeCourante);
  const [recherche, setRecherche] = useState('');
  const requete = useDeferredValue(recherche);
  const [dialogue, setDialogue] = useState<{ depense?: ExpenseRecord } | null>(null);
  const [aSupprimer, setASupprimer] = useState<ExpenseRecord | null>(null);

  const duProfil = useMemo(() => tous.filter((d) => d.profile_id === profil.id), [tous, profil.id]);
  const periode: PeriodeDepenses = mode === 'mois' ? { mode, mois: todayIso().slice(0, 7) } : mode === 'annee' ? { mode, annee } : { mode };
  const visibles = useMemo(() => filtrerDepenses(duProfil, periode, requete), [duProfil, mode, annee, requete]); // eslint-disable-line react-hooks/exhaustive-deps
  const totaux = useMemo(() => totauxDepenses(visibles, recupere), [visibles, recupere]);
  // Rows drawn by slices as they come into view.
  const [nombreDessine, finListe] = useTranches(visibles.length, [mode, annee, requete, profil.id].join('|'));

  const exporter = () => {
    if (visibles.length === 0) {
      toast.warn('Rien à exporter avec ces filtres.');
      return;
    }
    triggerDownload('calvorin-depenses-' + todayIso() + '.csv', csvDepenses(visibles, recupere), 'text/csv;charset=utf-8');
    const s = visibles.length > 1 ? 's' : '';
    toast.ok(`${visibles.length} dépense${s} exportée${s}.`);
  };

  const supprimer = (d: ExpenseRecord) => {
    useExpensesStore.getState().remove(d.id);
    toast.ok('Dépense supprimée.');
    setASupprimer(null);
  };

  const sousTitre =
    (micro
      ? 'En micro-entreprise, ces dépenses ne sont PAS déductibles fiscalement (abattement forfaitaire) mais leur suivi reste utile pour mesurer la rentabilité réelle.'
      : 'Toutes les charges nécessaires à l\'activité sont déductibles du bénéfice imposable. Conservez les justificatifs 10 ans.') +
    (recupere ? '' : ' En franchise de TVA, la TVA payée n\'est pas récupérable : le coût retenu est le montant TTC.');

  const sousTitreListe = recupere
    ? `Total ${montantFr(totaux.total)} € HT · ${montantFr(totaux.tva)} € de TVA déductible · ${montantFr(totaux.ttc)} € TTC`
    : `Total ${montantFr(totaux.total)} € TTC (TVA non récupérable)`;

  const colonnes = ['Date', 'Fournisseur', 'Catégorie', recupere ? 'HT' : 'Montant TTC', ...(recupere ? ['TVA déd.', 'TTC'] : [])];
  const onglets: [Mode, string][] = [['mois', 'Ce mois'], ['annee', String(annee)], ['tout', 'Tout']];

  return (
    <Frame
      crumbs={[profil.name, 'Dépenses']}
      actions={
        <>
          <button type="button" className="g-btn" disabled={visibles.length === 0} onClick={exporter}>
            <Icon name="download" size={14} /> Exporter
          </button>
          <button type="button" className="g-btn g-btn-primary" onClick={() => setDialogue({})}>
            <Icon name="plus" size={14} /> Nouvelle dépense
          </button>
        </>
      }
    >
      <div className="g-page-head" data-ecran="depenses">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Dépenses & charges</h1>
          <div className="g-sub">{sousTitre}</div>
        </div>
      </div>
      <div style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap', marginBottom: 14 }}>
        <div className="g-tabs" role="tablist" aria-label="Période">
          {onglets.map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={mode === id} className={'g-tab' + (mode === id ? ' active' : '')} onClick={() => setMode(id)}>
              {label}
            </button>
          ))}
        </div>
        {mode === 'annee' && (
          <div style={{ display: 'flex', gap: 4 }} data-annees="">
            {[annee - 1, annee, annee + 1].map((a) => (
              <button key={a} type="button" className={'g-btn' + (a === annee ? ' g-btn-primary' : ' g-btn-ghost')} onClick={() => setAnnee(a)}>
                {a}
              </button>
            ))}
          </div>
        )}
        <input
          className="g-input"
          type="search"
          aria-label="Rechercher une dépense"
          placeholder="Fournisseur, note, catégorie…"
          value={recherche}
          onChange={(e) => setRecherche(e.target.value)}
          style={{ maxWidth: 320, marginLeft: 'auto' }}
        />
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 2fr) minmax(0, 1fr)', gap: 14, alignItems: 'start' }}>
        <Card title={`Liste des dépenses (${visibles.length})`} subtitle={sousTitreListe} padded={false}>
          <table className="g-table" data-liste-depenses="">
            <thead>
              <tr>
                {colonnes.map((c, i) => (
                  <th key={c} style={i >= 3 ? { textAlign: 'right' } : undefined}>{c}</th>
                ))}
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {visibles.length === 0 ? (
                <tr>
                  <td colSpan={colonnes.length + 1} style={{ textAlign: 'center', padding: 24 }}>Aucune dépense pour cette période.</td>
                </tr>
              ) : (
                visibles.slice(0, nombreDessine).map((d) => (
                  <tr key={d.id} data-depense={d.id} onClick={() => setDialogue({ depense: d })} style={{ cursor: 'pointer' }}>
                    <td className="g-tnum">{formatDateCourte(d.date)}</td>
                    <td>
                      <div style={{ fontWeight: 500 }}>{d.vendor}</div>
                      {d.notes && <div className="g-sub" style={{ fontSize: 12 }}>{d.notes}</div>}
                    </td>
                    <td>{libelleCategorie(String(d.category))}</td>
                    <td className="g-tnum" style={{ textAlign: 'right' }}>{montantFr(expenseCost(d, recupere))} €</td>
                    {recupere && (
                      <>
                        <td className="g-tnum" style={{ textAlign: 'right' }}>{d.vat_amount ? '+' + montantFr(d.vat_amount) + ' €' : '—'}</td>
                        <td className="g-tnum" style={{ textAlign: 'right' }}>{d.amount_ttc !== undefined && d.amount_ttc !== null ? montantFr(d.amount_ttc) + ' €' : '—'}</td>
                      </>
                    )}
                    <td onClick={(e) => e.stopPropagation()}>
                      <button type="button" className="g-iconbtn g-ghost" title="Supprimer" aria-label="Supprimer" onClick={() => setASupprimer(d)}>
                        <Icon name="trash" size={14} />
                      </button>
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
          <div ref={finListe} aria-hidden="true" />
        </Card>
        <Card title="Répartition par catégorie">
          {totaux.parCategorie.length === 0 ? (
            <div className="g-sub">Pas encore de données.</div>
          ) : (
            <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }} data-repartition="">
              {totaux.parCategorie.map((c) => (
                <div key={c.categorie} data-categorie={c.categorie}>
                  <div style={{ display: 'flex', justifyContent: 'space-between', fontSize: 12.5 }}>
                    <span>{libelleCategorie(c.categorie)}</span>
                    <span className="g-tnum">{new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 }).format(c.montant)} €</span>
                  </div>
                  <div style={{ height: 6, background: 'var(--g-line-soft)', borderRadius: 3, marginTop: 3 }}>
                    <div style={{ height: 6, borderRadius: 3, background: 'var(--g-expense, var(--g-accent))', width: `${totaux.total > 0 ? Math.max(0, Math.min(100, (c.montant / totaux.total) * 100)) : 0}%` }} />
                  </div>
                </div>
              ))}
            </div>
          )}
        </Card>
      </div>
      {dialogue && <ExpenseDialog depense={dialogue.depense} recupereTva={recupere} onClose={() => setDialogue(null)} />}
      {aSupprimer && (
        <ConfirmDialog
          title={'Supprimer la dépense ' + aSupprimer.vendor + ' ?'}
          message={
            <>
              Dépense du <strong>{formatDateCourte(aSupprimer.date)}</strong> chez <strong>{aSupprimer.vendor}</strong>, montant{' '}
              <strong>{montantFr(expenseCost(aSupprimer, recupere))} €</strong>.
            </>
          }
          confirmLabel="Supprimer"
          destructive
          onConfirm={() => supprimer(aSupprimer)}
          onCancel={() => setASupprimer(null)}
        />
      )}
    </Frame>
  );
}
