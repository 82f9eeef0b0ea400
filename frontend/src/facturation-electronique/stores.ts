// E-invoicing state kept between sessions, and the VAT regime memo.
import { create } from 'zustand';
import { ecrireJson, lireObjet } from '../core/storage/stockage';

export const CLE_PA_STATUTS = 'calvorin.pa_statuts';

export interface PaStatuts {
  factures: Record<string, unknown>;
  curseurs: Record<string, unknown>;
  releves: Record<string, unknown>;
  file: unknown[];
}

const estObjet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

export function chargerPaStatuts(): PaStatuts {
  const v = lireObjet<Record<string, unknown>>(CLE_PA_STATUTS, {});
  return {
    factures: estObjet(v.factures) ? v.factures : {},
    curseurs: estObjet(v.curseurs) ? v.curseurs : {},
    releves: estObjet(v.releves) ? v.releves : {},
    file: Array.isArray(v.file) ? v.file : [],
  };
}

export const usePaStatutsStore = create<PaStatuts>(() => chargerPaStatuts());

// Written whole after every change.
usePaStatutsStore.subscribe((etat) => {
  ecrireJson(CLE_PA_STATUTS, { factures: etat.factures, curseurs: etat.curseurs, releves: etat.releves, file: etat.file });
});

/** VAT regime read from the platform, per profile; memory only. */
export const usePaVatRegimeStore = create<{ parProfil: Record<string, unknown> }>(() => ({ parProfil: {} }));
