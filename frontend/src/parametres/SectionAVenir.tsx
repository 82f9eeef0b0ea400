/** A settings section whose settings come with a later version: it offers nothing. */
export function SectionAVenir({ titre }: { titre: string }) {
  return (
    <div>
      <h1 className="g-h1" style={{ fontSize: 20 }}>{titre}</h1>
      <div className="g-sub">Ces réglages arrivent dans une prochaine version de Calvorin.</div>
    </div>
  );
}
