// "/tva": the figures of the period's VAT return, from the local stores.
import { useState } from 'react';
import { memoDernier } from '../core/stores/memo';
import type { ProfileRecord } from '../core/profiles/profil';
import type { InvoiceRecord } from '../domaine/ventes/records';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { NOMS_MOIS, pourGrandsChiffres } from '../core/format/format';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useInvoicesStore } from '../domaine/ventes/stores';
import { useExpensesStore, useRevenueStore, type ExpenseRecord, type RevenueRecord } from '../domaine/gestion/stores';
import { activityProfile, vatReturnCadence } from '../domaine/gestion/statut';
import { vatPeriod, vatSummary, type GenrePeriode } from '../fiscal/tva';
import { euros, noteFranchise, sousTitreTva, taux, texteDeclaration } from '../fiscal/textesTva';

// Years of invoices, expenses and revenue, each record rounded: a later visit over the same lists reuses the figures.
const resumeDe = memoDernier(
  (factures: InvoiceRecord[], depenses: ExpenseRecord[], revenus: RevenueRecord[], profil: ProfileRecord, debut: number, fin: number, tauxDefaut: number) =>
    vatSummary(factures, depenses, profil.id, new Date(debut), new Date(fin), tauxDefaut, { profile: profil, revenue: revenus }),
);

const GENRES: [GenrePeriode, string][] = [['month', 'Mensuelle'], ['quarter', 'Trimestrielle'], ['year', 'Annuelle']];

export function TvaScreen() {
  const profil = useProfilesStore((s) => s.current);
  const factures = useInvoicesStore((s) => s.items);
  const depenses = useExpensesStore((s) => s.items);
  const revenus = useRevenueStore((s) => s.items);
  const maintenant = new Date();
  const anneeCourante = maintenant.getFullYear();
  const ap = activityProfile(profil, anneeCourante);
  const [annee, setAnnee] = useState(anneeCourante);
  const [genre, setGenre] = useState<GenrePeriode>(ap.cadenceTva === 'mensuelle' ? 'month' : ap.cadenceTva === 'annuelle' ? 'year' : 'quarter');
  const [mois, setMois] = useState(maintenant.getMonth());
  const [trimestre, setTrimestre] = useState(Math.floor(maintenant.getMonth() / 3));
  const tauxDefaut = typeof profil.tva_rate_default === 'number' && Number.isFinite(profil.tva_rate_default) ? profil.tva_rate_default : 20;
  const periode = vatPeriod(genre, annee, genre === 'month' ? mois : trimestre);
  const r = resumeDe(factures, depenses, revenus, profil, periode.start.getTime(), periode.end.getTime(), tauxDefaut);
  const simplifie = ap.tva === 'reel_simplifie';
  const cadence = vatReturnCadence(ap.tva, annee, profil.tva_ca3_mensuelle === true) ?? ap.cadenceTva ?? 'trimestrielle';
  const taux_ = [...r.byRate.entries()].sort((a, b) => b[0] - a[0]);
  const debits = profil.tva_option_debits === true;
  const moins = (n: number) => (n > 0 ? '−' : '') + euros(n);

  return (
    <Frame
      crumbs={[profil.name, 'TVA']}
      actions={
        <div className="g-tabs" role="tablist" aria-label="Périodicité">
          {GENRES.map(([id, l]) => (
            <button key={id} type="button" role="tab" aria-selected={genre === id} className={'g-tab' + (genre === id ? ' active' : '')} onClick={() => setGenre(id)}>
              {l}
            </button>
          ))}
        </div>
      }
    >
      <div className="g-page-head" data-ecran="tva">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Déclaration de TVA</h1>
          <div className="g-sub" data-sous-titre="">{sousTitreTva(cadence, annee, simplifie)}</div>
        </div>
      </div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
        <div style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
          <select className="g-select" aria-label="Année" value={annee} onChange={(e) => setAnnee(Number(e.target.value))} style={{ width: 'auto' }}>
            {[anneeCourante - 2, anneeCourante - 1, anneeCourante, anneeCourante + 1].map((a) => (
              <option key={a} value={a}>{a}</option>
            ))}
          </select>
          {genre === 'month' && (
            <select className="g-select" aria-label="Mois" value={mois} onChange={(e) => setMois(Number(e.target.value))} style={{ width: 'auto' }}>
              {NOMS_MOIS.map((m, i) => (
                <option key={m} value={i}>{m}</option>
              ))}
            </select>
          )}
          {genre === 'quarter' && (
            <select className="g-select" aria-label="Trimestre" value={trimestre} onChange={(e) => setTrimestre(Number(e.target.value))} style={{ width: 'auto' }}>
              {[0, 1, 2, 3].map((t) => (
                <option key={t} value={t}>T{t + 1}</option>
              ))}
            </select>
          )}
          <span className="g-sub" data-periode="">{periode.label}</span>
        </div>

        <details className="g-card g-card-pad">
          <summary style={{ cursor: 'pointer', fontWeight: 500 }}>Comment marche la TVA — explication rapide</summary>
          <p><b>1. TVA collectée</b> — la TVA ajoutée à chaque facture n'est pas à vous : c'est l'argent de l'État qui transite par votre compte. Votre vrai chiffre d'affaires est le montant HT.</p>
          <p><b>2. TVA déductible</b> — la TVA payée sur vos dépenses professionnelles vous revient : vous la déduisez de la TVA collectée.</p>
          <p><b>3. TVA à payer</b> = collectée − déductible. Si le solde est négatif, c'est un crédit de TVA reporté sur la déclaration suivante, ou remboursable au-delà d'un seuil.</p>
          <p><b>Déclaration</b> — {texteDeclaration(cadence, annee, simplifie)}</p>
        </details>

        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(200px, 1fr))', gap: 12 }} data-totaux="">
          <Total titre="TVA collectée" valeur={euros(r.collected)} note="Exigible sur la période" />
          <Total titre="TVA déductible" valeur={moins(r.deductible)} note="Sur achats / dépenses" />
          {r.net >= 0 ? (
            <Total titre="TVA à payer" valeur={euros(r.net)} note="À reverser à l'État" />
          ) : (
            <Total titre="Crédit de TVA" valeur={euros(-r.net)} note="Reportable / remboursable" />
          )}
        </div>

        <Card title="Détail TVA collectée par taux">
          {taux_.length === 0 ? (
            <div className="g-sub">Aucune opération imposable sur cette période.</div>
          ) : (
            <table className="g-table" data-detail-taux="">
              <thead>
                <tr><th>Taux</th><th style={{ textAlign: 'right' }}>Base HT</th><th style={{ textAlign: 'right' }}>TVA</th></tr>
              </thead>
              <tbody>
                {taux_.map(([t, b]) => (
                  <tr key={t}>
                    <td>{taux(t)}</td>
                    <td className="g-tnum" style={{ textAlign: 'right' }}>{euros(b.base)}</td>
                    <td className="g-tnum" style={{ textAlign: 'right' }}>{euros(b.tva)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </Card>

        <Card
          title={'Récap pour votre déclaration ' + (cadence === 'annuelle' ? 'CA12' : 'CA3')}
          subtitle="Reportez ces montants sur impots.gouv.fr → Espace pro → TVA"
        >
          <table className="g-table" data-recap="">
            <tbody>
              {taux_.map(([t, b]) => (
                <tr key={t}><td>{'Base HT ' + taux(t)}</td><td className="g-tnum" style={{ textAlign: 'right' }}>{euros(b.base)}</td></tr>
              ))}
              <tr><td colSpan={2}><hr style={{ border: 0, borderTop: '1px solid var(--g-line-soft)' }} /></td></tr>
              <tr><td>TVA brute due</td><td className="g-tnum" style={{ textAlign: 'right' }}>{euros(r.collected)}</td></tr>
              <tr><td>TVA déductible</td><td className="g-tnum" style={{ textAlign: 'right' }}>{moins(r.deductible)}</td></tr>
              <tr style={{ fontWeight: 600 }}>
                <td>{r.net >= 0 ? 'TVA nette à payer' : 'Crédit de TVA'}</td>
                <td className="g-tnum" style={{ textAlign: 'right' }} data-net="">{euros(Math.abs(r.net))}</td>
              </tr>
            </tbody>
          </table>
          <div className="g-sub" style={{ marginTop: 10 }}>
            {'Ventes de biens : TVA due à la livraison (date de livraison, à défaut date de la facture). Prestations de services : ' +
              (debits ? 'TVA due à la date de la facture (option pour les débits).' : 'TVA due à l\'encaissement (date du paiement).') +
              ' TVA déductible : celle saisie sur vos dépenses de la période.'}
          </div>
        </Card>

        {r.horsFactures > 0 && (
          <div className="g-card g-card-pad" role="note" data-hors-factures="">
            {euros(r.horsFactures)} de recettes saisies dans le Hub revenus sans facture ne sont <b>pas</b> comptées ici : leur taux de TVA est inconnu. Si elles sont soumises à la TVA, ajoutez la TVA correspondante à votre déclaration (ou facturez-les).
          </div>
        )}
        {r.emisesEnFranchise > 0 && (
          <div className="g-card g-card-pad" role="note" data-franchise="">{noteFranchise(r.emisesEnFranchise)}</div>
        )}
      </div>
    </Frame>
  );
}

function Total({ titre, valeur, note }: { titre: string; valeur: string; note: string }) {
  return (
    <div className="g-card g-card-pad" data-total={titre}>
      <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)', fontWeight: 500, textTransform: 'uppercase' }}>{titre}</div>
      <div className="g-display g-tnum" style={{ fontSize: 24, fontWeight: 600 }}>{pourGrandsChiffres(valeur)}</div>
      <div className="g-sub">{note}</div>
    </div>
  );
}
