import { Card } from '../components/Card';

/** Update card of the diagnostic section; the updates area fills it in. */
export function UpdateCard() {
  return (
    <Card title="Mises à jour" subtitle="Vérification des mises à jour bientôt disponible.">
      <div style={{ fontSize: 12.5, color: 'var(--g-ink-3)' }}>Version de Calvorin : {__APP_VERSION__}</div>
    </Card>
  );
}
