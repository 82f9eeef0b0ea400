// Figures shared by every benchmark; no browser here, so the engine benches
// that run under vite-node can import it too.
export const mediane = (v) => {
  const t = [...v].sort((a, b) => a - b);
  return t.length % 2 ? t[(t.length - 1) / 2] : (t[t.length / 2 - 1] + t[t.length / 2]) / 2;
};
