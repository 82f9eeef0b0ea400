import { useUpdaterStore } from '../stores/useUpdaterStore';
import { largeurProgression, legendeProgression } from './progression';

/** The download's bar and caption, from the updater store. */
export function UpdateProgress() {
  const etat = useUpdaterStore((s) => s.etat);
  const recu = useUpdaterStore((s) => s.recu);
  const total = useUpdaterStore((s) => s.total);
  return <BarreProgression etat={etat} recu={recu} total={total} />;
}

export function BarreProgression({ etat, recu, total }: { etat: string; recu: number; total: number | null }) {
  return (
    <div>
      <div style={{ height: 6, borderRadius: 3, background: 'var(--g-line)', overflow: 'hidden' }}>
        <div
          data-progression=""
          style={{
            height: '100%',
            width: largeurProgression(etat, recu, total),
            background: 'var(--g-accent)',
            transition: 'width .2s ease',
          }}
        />
      </div>
      <div style={{ fontSize: 12, color: 'var(--g-ink-3)', marginTop: 6 }}>{legendeProgression(etat, recu, total)}</div>
    </div>
  );
}
