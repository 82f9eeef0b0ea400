// The printed invoice drawn beside its form.
import { useDeferredValue, useMemo } from 'react';
import { Card } from '../../core/components/Card';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { generateInvoiceHtml } from '../../documents/documentHtml';
import { ScaledHtmlPreview } from '../../editeur/ScaledHtmlPreview';
import type { InvoiceRecord } from '../../domaine/ventes/stores';

export interface InvoiceLivePreviewProps {
  invoice: Partial<InvoiceRecord>;
  locked?: boolean;
}

export function InvoiceLivePreview({ invoice, locked }: InvoiceLivePreviewProps) {
  const profil = useProfilesStore((s) => s.current);
  // Typing stays fluid: the page is redrawn once the keystrokes settle.
  const differe = useDeferredValue(invoice);
  const html = useMemo(() => generateInvoiceHtml(differe, profil), [differe, profil]);
  return (
    <Card
      title="Aperçu en direct"
      action={locked ? <span className="g-badge g-info">Émise — verrouillée</span> : <span className="g-badge g-mute">Brouillon</span>}
    >
      <div data-apercu-en-direct="">
        <ScaledHtmlPreview html={html} />
      </div>
    </Card>
  );
}
