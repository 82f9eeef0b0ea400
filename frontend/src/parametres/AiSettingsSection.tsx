// The "Assistant IA" settings: nothing to set, every AI request goes through
// the account's proxy, so the section only says what the AI does.
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';

export function AiSettingsSection() {
  return (
    <Card title="Assistant IA">
      <div
        data-ia-actif=""
        style={{
          background: 'var(--g-revenue-soft)',
          color: 'var(--g-revenue)',
          padding: '12px 14px',
          borderRadius: 9,
          fontSize: 12.5,
          display: 'flex',
          gap: 10,
          alignItems: 'flex-start',
        }}
      >
        <Icon name="circle-check" size={16} />
        <div>
          <div style={{ fontWeight: 700 }}>L'assistant IA est actif</div>
          <div>Le solde restant s'affiche dans l'écran Calvorin AI après chaque échange.</div>
        </div>
      </div>
      <div style={{ marginTop: 12, fontSize: 12, color: 'var(--g-ink-3)' }}>
        L'IA sert à rédiger vos devis à la voix, corriger l'orthographe de vos documents, répondre à vos questions fiscales et piloter
        l'application. Vos données restent sur votre machine : seul le texte de votre demande est transmis, le temps de la réponse.
      </div>
    </Card>
  );
}
