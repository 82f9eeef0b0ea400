// File exports of the screens: handed to the download module, loaded on first use.
export function triggerDownload(filename: string, contenu: string, mime: string): void {
  void import('../core/telechargements/telechargement')
    .then((m) => m.saveAndTrack(filename, contenu, mime))
    .catch((erreur: unknown) => console.warn('Téléchargement impossible :', erreur));
}
