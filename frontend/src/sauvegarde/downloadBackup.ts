// Whole-data export. The backups area replaces this with the real snapshot.
export async function downloadBackup(): Promise<void> {
  throw new Error("L'export des données n'est pas encore disponible dans cette version.");
}
