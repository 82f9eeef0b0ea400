// Start-up marks ("calvorin:" and a step), read by the start-up benchmark
// through the page's performance timeline. This module is the entry
// script's first import: its own mark is when the page's script begins.
export function marquer(etape: string): void {
  try {
    performance.mark('calvorin:' + etape);
  } catch {
    // no timeline: nothing to mark
  }
}

marquer('script');
