// Recent downloads, newest first, at most 30.
import { create } from 'zustand';
import { ecrireJson, lireListe } from '../storage/stockage';
import { nouvelId } from '../ids/ids';

export const CLE_TELECHARGEMENTS = 'calvorin.downloads';
export const MAX_TELECHARGEMENTS = 30;

export interface DownloadRecord {
  id: string;
  filename: string;
  /** Absent when the file went through the browser's own download. */
  full_path?: string;
  size_kb: number;
  mime: string;
  at: string;
}

interface EtatTelechargements {
  items: DownloadRecord[];
  add: (filename: string, taille: number, mime: string, chemin?: string) => DownloadRecord;
  clear: () => void;
}

export const useDownloadsStore = create<EtatTelechargements>((set, get) => ({
  items: lireListe<DownloadRecord>(CLE_TELECHARGEMENTS),
  add: (filename, taille, mime, chemin) => {
    const r: DownloadRecord = {
      id: nouvelId('dl-', 7),
      filename,
      ...(chemin === undefined ? {} : { full_path: chemin }),
      size_kb: Math.round(taille / 1024),
      mime,
      at: new Date().toISOString(),
    };
    const items = [r, ...get().items].slice(0, MAX_TELECHARGEMENTS);
    ecrireJson(CLE_TELECHARGEMENTS, items);
    set({ items });
    return r;
  },
  clear: () => {
    ecrireJson(CLE_TELECHARGEMENTS, []);
    set({ items: [] });
  },
}));
