// Collections of revenue, declarations, expenses, employees, assets and
// calendar events. Their business actions come with their screens.
import { creerCollection, idProfilCourant, maintenantIso, type Enregistrement } from '../../core/stores/collection';
import { nouvelId } from '../../core/ids/ids';
import { indexRecettes } from './totauxRecettes';

export { invoiceRevenueHt, invoicesRevenueHt } from './revenus';

/** At most one per profile and period key. */
export interface DeclarationRecord extends Enregistrement {
  profile_id: string;
  /** "monthly:YYYY-MM", "quarterly:YYYY-Tn" or "annual:YYYY". */
  period_key: string;
  /** Turnover declared on the URSSAF site. */
  ca_declared: number;
  /** Contributions expected for it. */
  amount_due: number;
  /** Reference given by the URSSAF. */
  ref_number?: string;
  declared_at: string;
  paid_at?: string | null;
}

export const useDeclarationsStore = creerCollection<DeclarationRecord, {
  declare: (champs: Partial<DeclarationRecord>) => DeclarationRecord;
  markPaid: (id: string) => void;
  undo: (id: string) => void;
  byPeriod: (cle: string) => DeclarationRecord | undefined;
}>({ cle: 'calvorin.declarations', prefixeId: 'd-', completerProfil: true }, (o, _set, get) => ({
  declare: (champs) => {
    const r = { ...o.nouveau(champs), declared_at: maintenantIso() } as DeclarationRecord;
    const p = r.profile_id;
    o.ecrire([r, ...get().items.filter((d) => !(d.profile_id === p && d.period_key === r.period_key))]);
    return r;
  },
  markPaid: (id) => get().update(id, { paid_at: maintenantIso() }),
  undo: (id) => get().remove(id),
  byPeriod: (cle) => {
    const p = idProfilCourant();
    return get().items.find((d) => d.profile_id === p && d.period_key === cle);
  },
}));

/** Cash received, one record per amount, month and activity. */
export interface RevenueRecord extends Enregistrement {
  profile_id: string;
  activity_id: string;
  /** Euros received, HT for a business that collects VAT; negative for a refund. */
  amount: number;
  /** "YYYY-MM": the month that decides the declaration period. */
  month: string;
  /** "YYYY-MM-DD", day of receipt. */
  date?: string;
  payment_mode?: string;
  notes?: string;
  /** Number of the invoice or credit note whose payment created the record. */
  source_doc?: string;
  created_at: string;
}

const duProfil = <T extends Enregistrement>(items: T[]) => {
  const p = idProfilCourant();
  return items.filter((r) => r.profile_id === p);
};

export const useRevenueStore = creerCollection<RevenueRecord, {
  yearTotal: (annee: number) => number;
  quarterTotal: (annee: number, trimestre: number) => number;
  monthTotal: (annee: number, mois: number) => number;
  monthlyByActivity: () => Record<string, Record<string, number>>;
}>({ cle: 'calvorin.local_revenue', prefixeId: 'r-', champCreation: 'created_at', completerProfil: true }, (_o, _set, get) => {
  // The current profile's totals, indexed once per list.
  const totaux = () => indexRecettes(get().items, idProfilCourant());
  return {
    yearTotal: (annee) => totaux().yearTotal(annee),
    quarterTotal: (annee, trimestre) => totaux().quarterTotal(annee, trimestre),
    monthTotal: (annee, mois) => totaux().monthTotal(annee, mois),
    monthlyByActivity: () => totaux().monthlyByActivity(),
  };
});

export const EXPENSE_CATEGORY_LABEL = {
  achats_marchandises: 'Achats marchandises / matières',
  fournitures_bureau: 'Fournitures bureau',
  loyer: 'Loyer professionnel',
  energie: 'Énergie (élec, gaz, eau)',
  internet_telephone: 'Internet & téléphone',
  deplacements: 'Déplacements',
  repas: 'Repas (plafonné)',
  formation: 'Formation pro',
  assurance: 'Assurances pro',
  honoraires_compta: 'Honoraires expert-comptable',
  honoraires_avocat: 'Honoraires juridiques',
  honoraires_autre: 'Honoraires autres prestataires',
  abonnements_logiciel: 'Abonnements logiciels',
  materiel: 'Matériel amortissable (> 500 €)',
  petit_outillage: 'Petit outillage (< 500 €)',
  frais_bancaires: 'Frais bancaires',
  cotisations_sociales: 'Cotisations sociales versées',
  impots_taxes: 'Impôts & taxes pro',
  sous_traitance: 'Sous-traitance externe',
  autre: 'Autre',
} as const;

export type ExpenseCategory = keyof typeof EXPENSE_CATEGORY_LABEL;

/** One business expense of a profile. */
export interface ExpenseRecord extends Enregistrement {
  profile_id: string;
  /** "YYYY-MM-DD". */
  date: string;
  vendor: string;
  /** A key of `EXPENSE_CATEGORY_LABEL`. */
  category: ExpenseCategory | string;
  /** Before VAT; under the VAT franchise, the amount paid. */
  amount_ht: number;
  amount_ttc?: number;
  /** Deductible VAT. */
  vat_amount?: number;
  notes?: string;
  /** "cb", "virement", "prélèvement", "cheque" or "espèces". */
  payment_method: string;
  created_at: string;
  /** Platform id of the received e-invoice it was created from. */
  pa_invoice_id?: string;
}

export const useExpensesStore = creerCollection<ExpenseRecord>({
  cle: 'calvorin.expenses',
  prefixeId: 'ex-',
  champCreation: 'created_at',
  completerProfil: true,
});

export type TypeContrat = 'cdi' | 'cdd' | 'alternance' | 'stage' | 'interim';
export type TypeAbsence = 'conge_paye' | 'maladie' | 'accident_travail' | 'maternite' | 'paternite' | 'sans_solde' | 'rtt' | 'autre';

export interface AbsenceRecord {
  /** "abs-" and 7 base-36 characters. */
  id: string;
  type: TypeAbsence;
  /** "YYYY-MM-DD". */
  start: string;
  end: string;
}

/** Newest first; the absences in the order added. */
export interface EmployeeRecord extends Enregistrement {
  profile_id: string;
  first_name: string;
  last_name: string;
  /** Job title, "—" when none was given. */
  role: string;
  /** Social-security number as typed. */
  ssn?: string;
  contract: TypeContrat;
  /** "YYYY-MM-DD". */
  hired_at: string;
  contract_end?: string;
  /** Euros a month, for the hours below. */
  gross_monthly: number;
  /** 35 is full time. */
  weekly_hours: number;
  cadre: boolean;
  convention_collective?: string;
  /** Flat allowance for professional expenses, a fraction from 0 to 0.3. */
  dfs_rate: number;
  absences: AbsenceRecord[];
  /** Paid-leave days taken in the current reference period. */
  cp_taken: number;
  created_at: string;
  notes?: string;
  archived?: boolean;
}

export const useEmployeesStore = creerCollection<EmployeeRecord, {
  addAbsence: (idSalarie: string, absence: Omit<AbsenceRecord, 'id'>) => AbsenceRecord | undefined;
  removeAbsence: (idSalarie: string, idAbsence: string) => void;
}>({ cle: 'calvorin.employees', prefixeId: 'emp-', champCreation: 'created_at' }, (o, _set, get) => ({
  add: (champs) => {
    // The id, profile, creation time, absences and leave taken are the store's own.
    const r = { ...o.nouveau(champs), absences: [], cp_taken: 0 } as EmployeeRecord;
    o.ecrire([r, ...get().items]);
    return r;
  },
  addAbsence: (idSalarie, absence) => {
    if (!get().items.some((e) => e.id === idSalarie)) return undefined;
    const a: AbsenceRecord = { type: absence.type, start: absence.start, end: absence.end, id: nouvelId('abs-', 7) };
    o.ecrire(get().items.map((e) => (e.id === idSalarie ? { ...e, absences: [...(Array.isArray(e.absences) ? e.absences : []), a] } : e)));
    return a;
  },
  removeAbsence: (idSalarie, idAbsence) => {
    const e = get().items.find((x) => x.id === idSalarie);
    if (!e || !Array.isArray(e.absences) || !e.absences.some((a) => a.id === idAbsence)) return;
    o.ecrire(get().items.map((x) => (x.id === idSalarie ? { ...x, absences: x.absences.filter((a) => a.id !== idAbsence) } : x)));
  },
}));

/** A fixed asset depreciated on a straight line. */
export interface AssetRecord extends Enregistrement {
  profile_id: string;
  label: string;
  /** A key of `ASSET_CATEGORY_LABEL`. */
  category: string;
  /** Acquisition cost before VAT. */
  amount_ht: number;
  /** "YYYY-MM-DD". */
  acquired_at: string;
  duration_years: number;
  created_at: string;
}

export const useAssetsStore = creerCollection<AssetRecord>({
  cle: 'calvorin.assets',
  prefixeId: 'as-',
  champCreation: 'created_at',
});

/** A personal event of the calendar. */
export interface CalendarEventRecord extends Enregistrement {
  profile_id: string;
  /** "YYYY-MM-DD". */
  date: string;
  /** Trimmed, at most 120 characters. */
  label: string;
  /** At most 500 characters; absent when empty. */
  notes?: string;
  created_at: string;
}

export const useCalendarEventsStore = creerCollection<CalendarEventRecord, {
  forDate: (date: string) => CalendarEventRecord[];
  forCurrentProfile: () => CalendarEventRecord[];
}>({ cle: 'calvorin.calendar_events', prefixeId: 'ev-', champCreation: 'created_at', completerProfil: true }, (_o, _set, get) => ({
  forDate: (date) => duProfil(get().items).filter((e) => e.date === date),
  forCurrentProfile: () => duProfil(get().items),
}));
