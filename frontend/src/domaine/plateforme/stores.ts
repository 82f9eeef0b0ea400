// E-invoicing state kept between sessions, and the VAT regime memo.
import { create } from 'zustand';
import { ecrireJson, lireObjet } from '../../core/storage/stockage';
import { cleSuivi, type EncaissementEnFile, type EvenementSuivi, type SuiviFacture } from './statuts';

export const CLE_PA_STATUTS = 'calvorin.pa_statuts';

export interface PaStatuts {
  factures: Record<string, SuiviFacture>;
  curseurs: Record<string, number>;
  releves: Record<string, string>;
  file: EncaissementEnFile[];
}

const estObjet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

export function chargerPaStatuts(): PaStatuts {
  const v = lireObjet<Record<string, unknown>>(CLE_PA_STATUTS, {});
  return {
    factures: estObjet(v.factures) ? (v.factures as Record<string, SuiviFacture>) : {},
    curseurs: estObjet(v.curseurs) ? (v.curseurs as Record<string, number>) : {},
    releves: estObjet(v.releves) ? (v.releves as Record<string, string>) : {},
    file: Array.isArray(v.file) ? (v.file as EncaissementEnFile[]) : [],
  };
}

export const usePaStatutsStore = create<PaStatuts>(() => chargerPaStatuts());

// Written whole after every change.
usePaStatutsStore.subscribe((etat) => {
  ecrireJson(CLE_PA_STATUTS, { factures: etat.factures, curseurs: etat.curseurs, releves: etat.releves, file: etat.file });
});

// ---------------------------------------------------------------- operations
// Each reads the state at the time it runs: a caller past an await must not
// hand back an old copy.

const etat = () => usePaStatutsStore.getState();

function avecEvenements(actuelle: SuiviFacture | undefined, profileId: string, paId: number, evenements: readonly EvenementSuivi[]): SuiviFacture | null {
  const anciens = actuelle && Array.isArray(actuelle.evenements) ? actuelle.evenements : [];
  const connus = new Set(anciens.map((e) => e.id));
  const nouveaux: EvenementSuivi[] = [];
  for (const e of evenements) {
    if (connus.has(e.id)) continue;
    connus.add(e.id);
    nouveaux.push(e);
  }
  if (nouveaux.length === 0) return null;
  const liste = [...anciens, ...nouveaux].sort((a, b) => a.id - b.id);
  return { profile_id: profileId, pa_id: paId, evenements: liste };
}

export function ajouterEvenements(profileId: string, paId: number, evenements: readonly EvenementSuivi[]): void {
  if (evenements.length === 0) return;
  const cle = cleSuivi(profileId, paId);
  const suivi = avecEvenements(etat().factures[cle], profileId, paId, evenements);
  if (suivi) usePaStatutsStore.setState({ factures: { ...etat().factures, [cle]: suivi } });
}

/** The events of several invoices in one change: the store is written once. */
export function ajouterEvenementsDeFactures(profileId: string, groupes: Iterable<readonly [number, readonly EvenementSuivi[]]>): void {
  let factures: Record<string, SuiviFacture> | null = null;
  for (const [paId, evenements] of groupes) {
    if (evenements.length === 0) continue;
    const cle = cleSuivi(profileId, paId);
    const base = factures ?? etat().factures;
    const suivi = avecEvenements(base[cle], profileId, paId, evenements);
    if (!suivi) continue;
    factures ??= { ...etat().factures };
    factures[cle] = suivi;
  }
  if (factures) usePaStatutsStore.setState({ factures });
}

export function setCurseur(profileId: string, id: number): void {
  const actuel = Number(etat().curseurs[profileId] ?? 0) || 0;
  if (!(id > actuel)) return;
  usePaStatutsStore.setState({ curseurs: { ...etat().curseurs, [profileId]: id } });
}

export function setReleve(profileId: string, quand: string): void {
  usePaStatutsStore.setState({ releves: { ...etat().releves, [profileId]: quand } });
}

export function mettreEnFile(item: EncaissementEnFile): void {
  if (etat().file.some((i) => i.invoice_id === item.invoice_id)) return;
  usePaStatutsStore.setState({ file: [...etat().file, item] });
}

export function majFile(invoiceId: string, partiel: Partial<EncaissementEnFile>): void {
  const file = etat().file;
  const index = file.findIndex((i) => i.invoice_id === invoiceId);
  if (index < 0) return;
  const fusion: Record<string, unknown> = { ...file[index] };
  for (const [cle, valeur] of Object.entries(partiel)) {
    if (valeur === undefined) delete fusion[cle];
    else fusion[cle] = valeur;
  }
  const suivante = [...file];
  suivante[index] = fusion as unknown as EncaissementEnFile;
  usePaStatutsStore.setState({ file: suivante });
}

export function retirerDeFile(invoiceId: string): void {
  const file = etat().file;
  if (!file.some((i) => i.invoice_id === invoiceId)) return;
  usePaStatutsStore.setState({ file: file.filter((i) => i.invoice_id !== invoiceId) });
}

/** The VAT regime as the platform knows it. */
export interface RegimePlateforme {
  regime: string | null;
  debits: boolean;
  lu_le: string;
}

/** VAT regime read from the platform, per profile; memory only. */
export const usePaVatRegimeStore = create<{
  parProfil: Record<string, RegimePlateforme>;
  reporte: Record<string, true>;
  noter: (profileId: string, valeur: RegimePlateforme) => void;
  reporter: (profileId: string) => void;
}>((set) => ({
  parProfil: {},
  reporte: {},
  noter: (profileId, valeur) => set((e) => ({ parProfil: { ...e.parProfil, [profileId]: valeur } })),
  reporter: (profileId) => set((e) => ({ reporte: { ...e.reporte, [profileId]: true } })),
}));
