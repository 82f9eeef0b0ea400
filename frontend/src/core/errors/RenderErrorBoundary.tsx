import { Component, type ErrorInfo, type ReactNode } from 'react';
import { toast } from '../notices/toast';

interface Props {
  children?: ReactNode;
  /** Saves the whole data set as a file: the way out the recovery page offers. */
  exporterSauvegarde: () => Promise<unknown>;
}

interface Etat {
  error: unknown;
  enErreur: boolean;
}

function texteDe(e: unknown): string {
  if (e !== null && typeof e === 'object' && 'message' in e && (e as { message?: unknown }).message) {
    return String((e as { message: unknown }).message);
  }
  return String(e);
}

/** Replaces a screen that fails to draw with a recovery page. */
export class RenderErrorBoundary extends Component<Props, Etat> {
  override state: Etat = { error: null, enErreur: false };

  static getDerivedStateFromError(error: unknown): Etat {
    return { error, enErreur: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[Calvorin] erreur de rendu :', error, info.componentStack);
  }

  private revenir = () => {
    this.setState({ error: null, enErreur: false });
    window.location.hash = '#/';
    window.location.reload();
  };

  private exporter = () => {
    this.props.exporterSauvegarde().catch((e: unknown) => toast.error("L'export a échoué : " + String(e)));
  };

  override render() {
    if (!this.state.enErreur) return this.props.children;
    return (
      <div
        role="alert"
        style={{
          maxWidth: 640,
          margin: '12vh auto 0',
          padding: '28px 32px',
          fontFamily: 'Inter, system-ui, sans-serif',
          color: 'var(--g-ink, #1a1a17)',
        }}
      >
        <h1 style={{ fontSize: 20, margin: '0 0 8px' }}>Une erreur a interrompu l'affichage</h1>
        <p style={{ fontSize: 13.5, lineHeight: 1.65, color: 'var(--g-ink-2, #55534d)', margin: 0 }}>
          Vos données sont intactes : rien n'a été modifié. Il s'agit d'un problème d'affichage, le plus souvent causé
          par une donnée incomplète.
        </p>
        <pre
          style={{
            fontSize: 12,
            background: 'var(--g-sunken, #f4f2ee)',
            padding: '10px 12px',
            borderRadius: 8,
            overflowX: 'auto',
            margin: '14px 0',
          }}
        >
          {texteDe(this.state.error)}
        </pre>
        <div style={{ display: 'flex', gap: 10, flexWrap: 'wrap' }}>
          <button type="button" className="g-btn g-btn-accent" onClick={this.revenir}>
            Revenir au tableau de bord
          </button>
          <button type="button" className="g-btn" onClick={this.exporter}>
            Exporter mes données
          </button>
        </div>
        <p style={{ fontSize: 12, color: 'var(--g-ink-3, #7a776f)', marginTop: 16, marginBottom: 0 }}>
          Si l'erreur revient à chaque ouverture, exportez vos données puis contactez le support avec le message
          ci-dessus.
        </p>
      </div>
    );
  }
}
