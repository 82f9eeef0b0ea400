// One employee's sheet: contract, pay parameters, the pay estimate with its
// payslip, paid leave and absences. Every control writes at once.
import { useState, type ReactNode } from 'react';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { formatDate, formatNombre, messageErreur } from '../core/format/format';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { openPath } from '../lib/api/commands';
import { downloadHtml } from '../documents/fichiers';
import { exportPdfAvecRepli, messageRepli } from '../documents/pdfExport';
import { ABSENCE_LABEL, CONTRACT_LABEL } from '../fiscal/paie';
import { useEmployeesStore, type EmployeeRecord } from '../domaine/gestion/stores';
import { AbsenceModal } from './EmployeeDialogs';
import {
  absencesTriees,
  baseBulletin,
  employeeBreakdown,
  euros,
  eurosSignes,
  libelleMois,
  paidLeaveAcquired,
  partTimeRatio,
  smicForHours,
  sousLeSmic,
  tauxPoint,
} from './salaries';

const DFS: [number, string][] = [
  [0, '0 %'],
  [10, '10 % (journalistes, BTP)'],
  [20, '20 % (artistes)'],
  [30, '30 % (VRP)'],
];

const unJour = (n: number) => n.toFixed(1).replace('.', ',') + ' j';

function Ligne({ label, children, fort, style }: { label: ReactNode; children: ReactNode; fort?: boolean; style?: React.CSSProperties }) {
  return (
    <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12, padding: '5px 0', fontWeight: fort ? 600 : 400, ...style }}>
      <span style={{ color: fort ? 'var(--g-ink)' : 'var(--g-ink-2)' }}>{label}</span>
      <span className="g-tnum">{children}</span>
    </div>
  );
}

async function chargerBulletin(e: EmployeeRecord) {
  const { generateBulletinHtml } = await import('../bulletin-html');
  const mois = libelleMois();
  return { html: generateBulletinHtml(e, useProfilesStore.getState().current, mois), base: baseBulletin(e, mois) };
}

export async function bulletinHtml(e: EmployeeRecord): Promise<void> {
  try {
    const { html, base } = await chargerBulletin(e);
    downloadHtml(base + '.html', html);
    toast.ok('Pré-bulletin HTML généré.');
  } catch (erreur) {
    toast.error(messageErreur(erreur));
  }
}

export async function bulletinPdf(e: EmployeeRecord): Promise<void> {
  toast.info('Génération du PDF…');
  try {
    const { html, base } = await chargerBulletin(e);
    const r = await exportPdfAvecRepli(html, base + '.pdf');
    if (r.repli) {
      toast.warn(messageRepli(r.cause), 10_000);
      return;
    }
    toast.ok('Pré-bulletin PDF généré — ouverture…');
    if (r.chemin) await openPath(r.chemin);
    (document.activeElement as HTMLElement | null)?.blur?.();
  } catch (erreur) {
    toast.error('Échec PDF : ' + messageErreur(erreur));
  }
}

function CongesPayes({ e }: { e: EmployeeRecord }) {
  const acquis = paidLeaveAcquired(e.hired_at);
  const [saisie, setSaisie] = useState(String(Number(e.cp_taken) || 0));
  const lu = saisie.trim() === '' ? 0 : Number(saisie.replace(',', '.'));
  const pris = Number(e.cp_taken) || 0;
  let erreur: string | undefined;
  if (Number.isFinite(lu) && lu < 0) erreur = 'Les congés pris ne peuvent pas être négatifs.';
  else if (pris > acquis) erreur = `Congés pris (${formatNombre(pris)} j) supérieurs aux congés acquis (${formatNombre(acquis)} j).`;
  const changer = (texte: string) => {
    setSaisie(texte);
    const n = texte.trim() === '' ? 0 : Number(texte.replace(',', '.'));
    if (!Number.isFinite(n)) return;
    useEmployeesStore.getState().update(e.id, { cp_taken: n < 0 ? 0 : n });
  };
  return (
    <Card title="Congés payés">
      <Ligne label={<span title="Période de référence du 1er juin au 31 mai ; 30 jours ouvrables maximum. Le solde des périodes précédentes n'est pas suivi.">Acquis sur la période (2,5 j/mois, 30 j max)</span>}>
        <span data-conges-acquis="">{unJour(acquis)}</span>
      </Ligne>
      <Ligne label="Pris">
        <input className="g-input" type="number" name="cp_taken" min={0} step={0.5} value={saisie} onChange={(ev) => changer(ev.target.value)} style={{ width: 90, textAlign: 'right' }} />
      </Ligne>
      {erreur && (
        <div role="alert" data-erreur-conges="" style={{ color: 'var(--g-expense)', fontSize: 12.5 }}>
          {erreur}
        </div>
      )}
      <Ligne label="Solde" fort>
        <span data-conges-solde="">{unJour(Math.max(0, acquis - pris))}</span>
      </Ligne>
    </Card>
  );
}

export function EmployeeSheet({ employee: e }: { employee: EmployeeRecord }) {
  const [absence, setAbsence] = useState(false);
  const maj = (patch: Partial<EmployeeRecord>) => useEmployeesStore.getState().update(e.id, patch);
  const b = employeeBreakdown(e);
  const r = partTimeRatio(e);
  const heures = Number(e.weekly_hours) || 0;
  const dfs = Number(e.dfs_rate) || 0;
  const brut = Number(e.gross_monthly) || 0;
  const sousTitre =
    'Estimation indicative · ' +
    (e.cadre ? 'cadre AGIRC-ARRCO + APEC' : 'non-cadre') +
    (dfs > 0 ? ` · DFS ${Math.round(dfs * 100)} %` : '') +
    ' · réduction générale approximée' +
    (r < 1 ? ` · temps partiel (${formatNombre(heures)} h)` : '');

  return (
    <div className="g-fiche-legere" style={{ display: 'flex', flexDirection: 'column', gap: 12, minWidth: 0 }} data-fiche-salarie={e.id}>
      <Card title={`${e.first_name} ${e.last_name}`} subtitle={e.role}>
        <Ligne label="Contrat">{CONTRACT_LABEL[e.contract] ?? String(e.contract)}</Ligne>
        <Ligne label="Embauché le">{formatDate(e.hired_at)}</Ligne>
        {e.contract_end && <Ligne label="Fin de contrat">{formatDate(e.contract_end)}</Ligne>}
        <Ligne label="Temps de travail">{formatNombre(heures)} h/semaine</Ligne>
        {e.ssn && <Ligne label="N° SS">{e.ssn}</Ligne>}
        <h3 style={{ fontSize: 12, textTransform: 'uppercase', color: 'var(--g-ink-3)', margin: '14px 0 6px' }}>Paramètres paie</h3>
        <Ligne label="Statut">
          <select className="g-select" name="cadre" value={e.cadre ? 'cadre' : 'non'} onChange={(ev) => maj({ cadre: ev.target.value === 'cadre' })}>
            <option value="non">Non-cadre</option>
            <option value="cadre">Cadre + APEC</option>
          </select>
        </Ligne>
        <Ligne label="DFS (frais pro)">
          <select className="g-select" name="dfs_rate" value={String(Math.round(dfs * 100))} onChange={(ev) => maj({ dfs_rate: Number(ev.target.value) / 100 })}>
            {DFS.map(([v, l]) => (
              <option key={v} value={String(v)}>{l}</option>
            ))}
            {/* a rate written elsewhere (the assistant) stays shown as it is */}
            {!DFS.some(([v]) => v === Math.round(dfs * 100)) && <option value={String(Math.round(dfs * 100))}>{Math.round(dfs * 100)} %</option>}
          </select>
        </Ligne>
        <Ligne label="Convention collective">
          <input
            className="g-input"
            name="convention_collective"
            maxLength={80}
            placeholder="ex. 3056 Négoce de l'ameublement"
            value={e.convention_collective ?? ''}
            onChange={(ev) => maj({ convention_collective: ev.target.value })}
          />
        </Ligne>
      </Card>

      <Card
        title="Estimation de paie"
        subtitle={sousTitre}
        action={
          <div style={{ display: 'flex', gap: 6 }}>
            <button type="button" className="g-btn g-btn-ghost" title="Télécharger le pré-bulletin en HTML" onClick={() => void bulletinHtml(e)}>
              <Icon name="download" size={13} />HTML
            </button>
            <button type="button" className="g-btn g-btn-ghost" title="Générer le pré-bulletin en PDF" onClick={() => void bulletinPdf(e)}>
              <Icon name="file" size={13} />PDF
            </button>
          </div>
        }
      >
        {sousLeSmic(brut, heures) && (
          <div role="alert" data-alerte-smic="" style={{ color: 'var(--g-expense)', fontSize: 12.5, lineHeight: 1.5, marginBottom: 8 }}>
            <strong>Brut inférieur au SMIC.</strong> Le SMIC mensuel brut est de {euros(smicForHours(heures))}
            {r < 1 ? ` pour ${formatNombre(heures)} h par semaine` : ''} : vérifiez le salaire saisi ou la durée du travail.
          </div>
        )}
        <div data-estimation="">
          <Ligne label="Salaire brut mensuel">{euros(b.brut)}</Ligne>
          <Ligne label={`− Charges salariales (${tauxPoint(b.rate_salarial)} %)`}>{eurosSignes(b.charges_salariales, '−')}</Ligne>
          <Ligne label="Net à verser (estimé)" fort>{euros(b.net)}</Ligne>
          <Ligne label="+ Charges patronales (brutes)">{eurosSignes(b.charges_patronales_brutes, '+')}</Ligne>
          {b.reduction_fillon > 0 && <Ligne label="− Réduction générale (approximation)">{eurosSignes(b.reduction_fillon, '−')}</Ligne>}
          <Ligne label={`= Charges patronales nettes (${tauxPoint(b.rate_patronal)} %)`}>{euros(b.charges_patronales_nettes)}</Ligne>
          <Ligne label="Coût total employeur" fort>{euros(b.cout_total)}</Ligne>
        </div>
      </Card>

      <CongesPayes key={e.id} e={e} />

      <Card
        title="Absences"
        action={
          <button type="button" className="g-btn g-btn-ghost" onClick={() => setAbsence(true)}>
            <Icon name="plus" size={13} />Ajouter
          </button>
        }
      >
        {(e.absences ?? []).length === 0 ? (
          <div className="g-sub">Aucune absence enregistrée.</div>
        ) : (
          <ul style={{ listStyle: 'none', margin: 0, padding: 0 }} data-absences="">
            {absencesTriees(e.absences).map((a) => (
              <li key={a.id} data-absence={a.id} style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '6px 0', borderBottom: '1px solid var(--g-line-soft)' }}>
                <span style={{ flex: 1 }}>{ABSENCE_LABEL[a.type] ?? String(a.type)}</span>
                <span className="g-tnum" style={{ color: 'var(--g-ink-3)' }}>{formatDate(a.start)} → {formatDate(a.end)}</span>
                <button type="button" className="g-iconbtn g-ghost" aria-label="Supprimer l'absence" onClick={() => useEmployeesStore.getState().removeAbsence(e.id, a.id)}>
                  <Icon name="trash" size={13} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </Card>
      {absence && <AbsenceModal onClose={() => setAbsence(false)} add={(a) => useEmployeesStore.getState().addAbsence(e.id, a)} />}
    </div>
  );
}
