// The new-employee and new-absence forms.
import { useMemo, useState } from 'react';
import { FormModal } from '../core/components/FormModal';
import { toast } from '../core/notices/toast';
import { parseMontant } from '../core/format/validation';
import { formatNombre } from '../core/format/format';
import { ABSENCE_LABEL, CONTRACT_LABEL } from '../fiscal/paie';
import { useEmployeesStore, type TypeAbsence, type TypeContrat } from '../domaine/gestion/stores';
import { avecFinDeContrat, champsSalarieInitiaux, euros, jourIso, smicForHours, sousLeSmic, validerAbsence, validerSalarie, type ChampsSalarie } from './salaries';
import { ChampDate } from '../core/components/ChampDate';

const OPTIONS_DFS: [string, string][] = [
  ['0', '0 % (par défaut)'],
  ['10', '10 % (journalistes, ouvriers BTP)'],
  ['20', '20 % (artistes, certaines professions)'],
  ['30', '30 % (VRP, commerciaux itinérants)'],
];

function Champ({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <label style={{ display: 'flex', flexDirection: 'column', minWidth: 0 }}>
      <span className="g-field-label">{label}</span>
      {children}
    </label>
  );
}

const partiel = (h: number) => h > 0 && h < 35;

export function NewEmployeeModal({ onClose }: { onClose: () => void }) {
  const depart = useMemo(() => champsSalarieInitiaux(), []);
  const [c, setC] = useState<ChampsSalarie>(depart);
  const changer = <K extends keyof ChampsSalarie>(k: K, v: ChampsSalarie[K]) => setC((x) => ({ ...x, [k]: v }));
  const dirty = (Object.keys(depart) as (keyof ChampsSalarie)[]).some((k) => c[k] !== depart[k]);
  const brut = parseMontant(c.gross_monthly);
  const heures = parseMontant(c.weekly_hours) ?? 35;
  const alerteSmic = brut !== undefined && sousLeSmic(brut, heures);

  const ajouter = () => {
    const r = validerSalarie(c);
    if ('erreur' in r) {
      toast.error(r.erreur);
      return;
    }
    useEmployeesStore.getState().add(r.fiche);
    toast.ok(`${r.fiche.first_name} ${r.fiche.last_name} ajouté·e.`);
    onClose();
  };

  const texte = (k: 'first_name' | 'last_name' | 'role' | 'convention_collective' | 'ssn' | 'gross_monthly' | 'weekly_hours', placeholder?: string, focus?: boolean) => (
    <input
      className="g-input"
      name={k}
      autoFocus={focus}
      placeholder={placeholder}
      value={c[k]}
      inputMode={k === 'gross_monthly' || k === 'weekly_hours' ? 'decimal' : undefined}
      data-sans-correction={k === 'ssn' || k === 'gross_monthly' || k === 'weekly_hours' ? '' : undefined}
      onChange={(e) => changer(k, e.target.value)}
    />
  );

  return (
    <FormModal title="Nouveau salarié" submitLabel="Ajouter" dirty={dirty} onClose={onClose} onSubmit={ajouter} width={560}>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 10 }}>
        <Champ label="Prénom">{texte('first_name', undefined, true)}</Champ>
        <Champ label="Nom">{texte('last_name')}</Champ>
        <Champ label="Poste">{texte('role', 'ex. Développeur')}</Champ>
        <Champ label="Type de contrat">
          <select className="g-select" name="contract" value={c.contract} onChange={(e) => changer('contract', e.target.value as TypeContrat)}>
            {(Object.keys(CONTRACT_LABEL) as TypeContrat[]).map((k) => (
              <option key={k} value={k}>{CONTRACT_LABEL[k]}</option>
            ))}
          </select>
        </Champ>
        <Champ label="Embauché le">
          <ChampDate name="hired_at" value={c.hired_at} onChange={(v) => changer('hired_at', v)} />
        </Champ>
        {avecFinDeContrat(c.contract) && (
          <Champ label="Fin de contrat">
            <ChampDate name="contract_end" value={c.contract_end} onChange={(v) => changer('contract_end', v)} />
          </Champ>
        )}
        <Champ label="Salaire brut mensuel (€)">{texte('gross_monthly', '2000')}</Champ>
        <Champ label="Heures / semaine">{texte('weekly_hours')}</Champ>
        <Champ label="Convention collective (optionnel)">{texte('convention_collective', "ex. 3056 Négoce de l'ameublement")}</Champ>
        <Champ label="Statut">
          <select className="g-select" name="cadre" value={c.cadre ? 'cadre' : 'non'} onChange={(e) => changer('cadre', e.target.value === 'cadre')}>
            <option value="non">Non-cadre</option>
            <option value="cadre">Cadre (AGIRC-ARRCO cadre + APEC)</option>
          </select>
        </Champ>
        <Champ label="DFS — frais professionnels">
          <select className="g-select" name="dfs" value={c.dfs} onChange={(e) => changer('dfs', e.target.value)}>
            {OPTIONS_DFS.map(([v, l]) => (
              <option key={v} value={v}>{l}</option>
            ))}
          </select>
        </Champ>
        <Champ label="N° Sécurité sociale (optionnel)">{texte('ssn')}</Champ>
      </div>
      {alerteSmic && (
        <div role="alert" data-alerte-smic="" style={{ color: 'var(--g-expense)', fontSize: 12.5, lineHeight: 1.5 }}>
          Ce brut est inférieur au SMIC mensuel ({euros(smicForHours(heures))}
          {partiel(heures) ? ` pour ${formatNombre(heures)} h par semaine` : ''}). Vérifiez le montant : un salaire ne peut pas être inférieur au SMIC.
        </div>
      )}
    </FormModal>
  );
}

export function AbsenceModal({ onClose, add }: { onClose: () => void; add: (a: { type: TypeAbsence; start: string; end: string }) => void }) {
  const depart = useMemo(() => ({ type: 'conge_paye' as TypeAbsence, start: jourIso(new Date()), end: jourIso(new Date()) }), []);
  const [a, setA] = useState(depart);
  const dirty = a.type !== depart.type || a.start !== depart.start || a.end !== depart.end;
  const enregistrer = () => {
    const erreur = validerAbsence(a);
    if (erreur) {
      toast.error(erreur);
      return;
    }
    add(a);
    onClose();
  };
  return (
    <FormModal title="Ajouter une absence" dirty={dirty} onClose={onClose} onSubmit={enregistrer}>
      <Champ label="Type">
        <select className="g-select" name="type" autoFocus value={a.type} onChange={(e) => setA({ ...a, type: e.target.value as TypeAbsence })}>
          {(Object.keys(ABSENCE_LABEL) as TypeAbsence[]).map((k) => (
            <option key={k} value={k}>{ABSENCE_LABEL[k]}</option>
          ))}
        </select>
      </Champ>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 10 }}>
        <Champ label="Du">
          <ChampDate name="start" value={a.start} onChange={(v) => setA({ ...a, start: v })} />
        </Champ>
        <Champ label="Au">
          <ChampDate name="end" value={a.end} onChange={(v) => setA({ ...a, end: v })} />
        </Champ>
      </div>
    </FormModal>
  );
}
