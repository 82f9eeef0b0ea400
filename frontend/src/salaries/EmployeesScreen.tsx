// The "/salaries" route: the employer's employees, payroll figures and one sheet at a time.
import { memo, useCallback, useMemo, useState } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { toast } from '../core/notices/toast';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { CONTRACT_LABEL } from '../fiscal/paie';
import { useEmployeesStore, type EmployeeRecord } from '../domaine/gestion/stores';
import { EmployeeSheet } from './EmployeeSheet';
import { NewEmployeeModal } from './EmployeeDialogs';
import { contractEnded, employeeBreakdown, euros } from './salaries';
import { pourGrandsChiffres } from '../core/format/format';

function Chiffre({ label, valeur, note }: { label: string; valeur: string; note?: string }) {
  return (
    <div className="g-card g-card-pad" style={{ display: 'flex', flexDirection: 'column', gap: 4 }} data-chiffre={label}>
      <span style={{ fontSize: 11.5, color: 'var(--g-ink-3)', fontWeight: 500, textTransform: 'uppercase' }}>{label}</span>
      <span className="g-display g-tnum" style={{ fontSize: 24, fontWeight: 600 }}>{pourGrandsChiffres(valeur)}</span>
      {note && <span style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{note}</span>}
    </div>
  );
}

interface ProprietesRangee {
  e: EmployeeRecord;
  choisie: boolean;
  terminee: boolean;
  net: number;
  choisir: (id: string) => void;
  retirer: (e: EmployeeRecord) => void;
}

// Rows drawn again only when their own values change: a selection redraws two.
const Rangee = memo(function Rangee({ e, choisie, terminee, net, choisir, retirer }: ProprietesRangee) {
  return (
    <tr
      data-salarie={e.id}
      aria-selected={choisie}
      onClick={() => choisir(e.id)}
      style={{ cursor: 'pointer', background: choisie ? 'var(--g-accent-soft)' : undefined }}
    >
      <td>
        <div style={{ fontWeight: 600 }}>{e.first_name} {e.last_name}</div>
        <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{e.role}</div>
      </td>
      <td>
        {CONTRACT_LABEL[e.contract] ?? String(e.contract)}
        {terminee && <span className="g-badge" style={{ marginLeft: 6 }}>Terminé</span>}
      </td>
      <td className="g-tnum" style={{ textAlign: 'right' }}>{euros(Number(e.gross_monthly) || 0)}</td>
      <td className="g-tnum" style={{ textAlign: 'right' }}>{euros(net)}</td>
      <td style={{ textAlign: 'right' }}>
        <button
          type="button"
          className="g-iconbtn g-ghost"
          aria-label={`Retirer ${e.first_name} ${e.last_name}`}
          onClick={(ev) => {
            ev.stopPropagation();
            retirer(e);
          }}
        >
          <Icon name="trash" size={13} />
        </button>
      </td>
    </tr>
  );
});

export function EmployeesScreen() {
  const nom = useProfilesStore((s) => s.current.name);
  const [nouveau, setNouveau] = useState(false);
  // The frame stays out of the content's redraws (selection, deletion).
  return (
    <Frame
      crumbs={[nom, 'Salariés']}
      actions={
        <button type="button" className="g-btn g-btn-accent" onClick={() => setNouveau(true)}>
          <Icon name="plus" size={13} />Nouveau salarié
        </button>
      }
    >
      <ContenuSalaries />
      {nouveau && <NewEmployeeModal onClose={() => setNouveau(false)} />}
    </Frame>
  );
}

function ContenuSalaries() {
  const profil = useProfilesStore((s) => s.current);
  const tous = useEmployeesStore((s) => s.items);
  const [selection, setSelection] = useState<string | undefined>();
  const [aRetirer, setARetirer] = useState<EmployeeRecord | null>(null);

  const { listes, actifs, termines, masse, cout, nets } = useMemo(() => {
    const today = new Date();
    const listes = tous.filter((e) => e.profile_id === profil.id && e.archived !== true);
    const finis = new Set(listes.filter((e) => contractEnded(e, today)).map((e) => e.id));
    const nets = new Map<string, number>();
    let masse = 0;
    let cout = 0;
    for (const e of listes) {
      const b = employeeBreakdown(e);
      nets.set(e.id, b.net);
      if (finis.has(e.id)) continue;
      masse += (Number(e.gross_monthly) || 0) * 12;
      cout += b.cout_total * 12;
    }
    return { listes, actifs: listes.length - finis.size, termines: finis, masse, cout, nets };
  }, [tous, profil.id]);

  const choisi = selection ? listes.find((e) => e.id === selection) : undefined;
  const k = termines.size;

  const retirer = (e: EmployeeRecord) => {
    useEmployeesStore.getState().remove(e.id);
    toast.ok('Salarié retiré.');
    if (selection === e.id) setSelection(undefined);
    setARetirer(null);
  };

  const choisir = useCallback((id: string) => setSelection(id), []);
  const demanderRetrait = useCallback((e: EmployeeRecord) => setARetirer(e), []);

  return (
    <>
      <div className="g-page-head" data-ecran="salaries">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Salariés</h1>
          <div className="g-sub" data-resume-salaries="">
            {listes.length === 0
              ? 'Aucun salarié. Ajoutez votre premier collaborateur.'
              : `${actifs} salarié${actifs > 1 ? 's' : ''} en poste · masse salariale ${euros(masse)} brut/an`}
          </div>
        </div>
      </div>

      {listes.length === 0 ? (
        <Card>
          <div className="g-sub">
            Ajoutez un salarié pour suivre son contrat, ses congés, ses absences et estimer le coût employeur (brut → net → coût total chargé).
          </div>
        </Card>
      ) : (
        <>
          <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(200px, 1fr))', gap: 12, marginBottom: 16 }}>
            <Chiffre label="Effectif" valeur={String(actifs)} note={k > 0 ? `+ ${k} contrat${k > 1 ? 's' : ''} terminé${k > 1 ? 's' : ''}` : undefined} />
            <Chiffre label="Masse salariale brute / an" valeur={euros(masse)} />
            <Chiffre label="Coût total employeur / an" valeur={euros(cout)} note="charges patronales incluses" />
          </div>
          <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 3fr) minmax(320px, 2fr)', gap: 16, alignItems: 'start' }}>
            <Card title="Effectif" padded={false}>
              <table className="g-table" style={{ width: '100%' }}>
                <thead>
                  <tr>
                    <th>Salarié</th>
                    <th>Contrat</th>
                    <th style={{ textAlign: 'right' }}>Brut/mois</th>
                    <th style={{ textAlign: 'right' }}>Net estimé</th>
                    <th aria-label="Actions" />
                  </tr>
                </thead>
                <tbody>
                  {listes.map((e) => (
                    <Rangee
                      key={e.id}
                      e={e}
                      choisie={e.id === selection}
                      terminee={termines.has(e.id)}
                      net={nets.get(e.id) ?? 0}
                      choisir={choisir}
                      retirer={demanderRetrait}
                    />
                  ))}
                </tbody>
              </table>
            </Card>
            {/* The sheet scrolls on its own beside the list: drawing another one leaves the page's layout alone. */}
            <div style={{ position: 'sticky', top: 0, maxHeight: 'calc(100vh - 120px)', overflowY: 'auto', contain: 'content' }}>
              {choisi ? (
                <EmployeeSheet employee={choisi} />
              ) : (
                <Card title="Fiche salarié">
                  <div className="g-sub">Sélectionnez un salarié pour voir sa fiche (paie, congés, absences).</div>
                </Card>
              )}
            </div>
          </div>
        </>
      )}

      {aRetirer && (
        <ConfirmDialog
          title={`Retirer ${aRetirer.first_name} ${aRetirer.last_name} ?`}
          message="Cette fiche salarié et son historique (congés, absences) seront supprimés."
          confirmLabel="Retirer le salarié"
          destructive
          onConfirm={() => retirer(aRetirer)}
          onCancel={() => setARetirer(null)}
        />
      )}
    </>
  );
}
