// The printed quote drawn live beside the form, and the notice of missing mentions.
import { useDeferredValue, useMemo } from 'react';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { STATUTS_DEVIS, useClientsStore, useQuotesStore, type ClientRecord, type LineRecord, type QuoteRecord } from '../domaine/ventes/stores';
import { arrondiCentime, totalLigne } from '../domaine/ventes/montants';
import { mentionsManquantes } from '../domaine/ventes/mentions';
import { generateQuoteHtml } from '../documents/documentHtml';
import { ScaledHtmlPreview } from '../editeur/ScaledHtmlPreview';
import { typeDeFiche, type BrouillonDevis } from './brouillonDevis';

/** The quote the live preview prints for a draft that is still being typed. */
export function devisApercu(
  d: BrouillonDevis,
  profil: ProfileRecord,
  numero: string,
  clients: readonly ClientRecord[],
): Partial<QuoteRecord> {
  const lignes: LineRecord[] = d.items
    .filter((l) => (typeof l.label === 'string' && l.label.trim() !== '') || Number(l.unit_price) > 0)
    .map((l) => ({ ...l, total: totalLigne(l) }));
  const nom = d.client.trim().toLowerCase();
  const fiche = nom === '' ? undefined : clients.find((c) => c.profile_id === profil.id && String(c.name ?? '').trim().toLowerCase() === nom);
  const items = lignes.length > 0 ? lignes : [{ label: '(aucune ligne saisie)', qty: 0, unit_price: 0, total: 0 }];
  return {
    id: 'preview',
    profile_id: profil.id,
    number: numero,
    client: d.client.trim() === '' ? '—' : d.client,
    contact: d.contact,
    client_address: d.client_address,
    client_type: d.client_type === 'pro' || d.client_type === 'particulier' ? d.client_type : typeDeFiche(fiche),
    subject: d.subject.trim() === '' ? 'Prestation' : d.subject,
    items,
    total_ht: arrondiCentime(lignes.reduce((s, l) => s + (l.total ?? 0), 0)),
    conditions: d.conditions,
    notes: d.notes,
    status: 'draft',
    issued_at: d.issued_at,
    valid_until: d.valid_until,
  };
}

export interface QuoteLivePreviewProps {
  draft: BrouillonDevis;
  locked?: QuoteRecord;
}

export function QuoteLivePreview({ draft, locked }: QuoteLivePreviewProps) {
  const profil = useProfilesStore((s) => s.current);
  const clients = useClientsStore((s) => s.items);
  const numero = useQuotesStore((s) => s.nextNumber());
  // Typing stays fluid: the page is redrawn once the keystrokes settle.
  const differe = useDeferredValue(draft);
  const html = useMemo(
    () => generateQuoteHtml(locked ?? devisApercu(differe, profil, numero, clients), profil),
    [locked, differe, profil, numero, clients],
  );
  const badge = locked?.status === 'converted' ? STATUTS_DEVIS.converted : locked ? STATUTS_DEVIS.accepted : STATUTS_DEVIS.draft;
  return (
    <div className="g-card" data-apercu-en-direct="">
      <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)', display: 'flex', gap: 8, alignItems: 'center' }}>
        <div className="g-h2" style={{ flex: 1 }}>Aperçu en direct</div>
        <span className={'g-badge g-' + badge.tone}>{badge.label}</span>
      </div>
      <div style={{ padding: 12 }}>
        <ScaledHtmlPreview html={html} />
      </div>
    </div>
  );
}

/** "Mention(s) obligatoire(s) absente(s) de vos devis et factures : …". */
export function texteMentionsManquantes(items: readonly string[]): string | undefined {
  if (items.length === 0) return undefined;
  const debut = items.length > 1 ? 'Mentions obligatoires absentes' : 'Mention obligatoire absente';
  return `${debut} de vos devis et factures : ${items.join(' ; ')}.`;
}

export function MissingMentionsNotice({ profile }: { profile: ProfileRecord }) {
  const texte = texteMentionsManquantes(mentionsManquantes(profile));
  if (!texte) return null;
  return (
    <div role="alert" data-mentions-manquantes="" className="g-card g-card-pad" style={{ background: 'var(--g-pending-soft)', fontSize: 13, marginBottom: 12 }}>
      {texte}
    </div>
  );
}
