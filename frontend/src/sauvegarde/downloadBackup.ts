// Whole-data export, reachable from the render-error screen: the snapshot
// module is loaded on first use.
export async function downloadBackup(): Promise<void> {
  const m = await import('./instantane');
  return m.downloadBackup();
}
