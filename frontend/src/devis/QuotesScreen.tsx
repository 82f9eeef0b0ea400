// The "/devis" list: counters, filters, status changes and the row actions.
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { StatCard } from '../core/components/StatCard';
import { Icon } from '../core/components/Icon';
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { toast } from '../core/notices/toast';
import { formatDateCourte, messageErreur } from '../core/format/format';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { STATUTS_DEVIS, useClientsStore, useQuotesStore, type QuoteRecord, type StatutDevis } from '../factures/stores';
import { estDevisVerrouille } from '../factures/verrou';
import { regimeTvaDocument, totauxDocument } from '../factures/montants';
import { signalerAssuranceBtpManquante } from '../factures/mentions';
import { generateQuoteHtml } from '../documents/documentHtml';
import { quoteFileBase } from '../documents/fichiers';
import { exportPdfAvecRepli, messageRepli } from '../documents/pdfExport';
import { DocumentPreview } from '../documents/DocumentPreview';
import { EmailComposer } from '../email/EmailComposer';
import { DraftBanner } from './DraftBanner';
import { QuoteDeleteDialog } from './QuoteDeleteDialog';
import { cleBrouillonDevis } from './brouillonDevis';
import { montantHt, motStatut } from './affichage';

export type FiltreDevis = 'all' | 'follow' | 'archived';

const ONGLETS: { id: FiltreDevis; label: string }[] = [
  { id: 'all', label: 'Tous' },
  { id: 'follow', label: 'À relancer' },
  { id: 'archived', label: 'Archivés' },
];

const COMPTEURS: { statut: StatutDevis; label: string; couleur: string }[] = [
  { statut: 'draft', label: 'Brouillons', couleur: 'var(--g-ink-3)' },
  { statut: 'sent', label: 'Envoyés', couleur: 'var(--g-info)' },
  { statut: 'accepted', label: 'Acceptés', couleur: 'var(--g-revenue)' },
  { statut: 'refused', label: 'Refusés', couleur: 'var(--g-expense)' },
  { statut: 'converted', label: 'Convertis', couleur: 'var(--g-accent)' },
];

const TRANCHE_LIGNES = 50;

const STATUTS_CHOISIS: StatutDevis[] = ['draft', 'sent', 'accepted', 'refused'];

/** Tab first, then the search over number, client, subject and the plain HT total. */
export function filtrerDevis(devis: readonly QuoteRecord[], filtre: FiltreDevis, recherche: string): QuoteRecord[] {
  const parOnglet = devis.filter((q) =>
    filtre === 'follow' ? q.status === 'sent' : filtre === 'archived' ? q.status === 'refused' || q.status === 'converted' : true,
  );
  const t = recherche.trim().toLowerCase();
  if (t === '') return parOnglet;
  const contient = (v: unknown) => typeof v === 'string' && v.toLowerCase().includes(t);
  return parOnglet.filter((q) => contient(q.number) || contient(q.client) || contient(q.subject) || String(q.total_ht ?? '').includes(t));
}

/** "{n} devis · {k} accepté(s) · taux de conversion {r} %", or the empty-list sentence. */
export function sousTitreDevis(devis: readonly QuoteRecord[]): string {
  const n = devis.length;
  if (n === 0) return 'Aucun devis pour l\'instant — créez le premier.';
  const k = devis.filter((q) => q.status === 'accepted' || q.status === 'converted').length;
  return `${n} devis · ${k} accepté${k > 1 ? 's' : ''} · taux de conversion ${Math.round((100 * k) / n)} %`;
}

export async function telechargerPdfDevis(q: QuoteRecord, profil: ProfileRecord, apresSucces?: (chemin: string | null) => Promise<void> | void): Promise<void> {
  toast.info('Génération du PDF…');
  try {
    const html = generateQuoteHtml(q, profil);
    signalerAssuranceBtpManquante(profil);
    const nom = quoteFileBase(q) + '.pdf';
    const resultat = await exportPdfAvecRepli(html, nom);
    if (resultat.repli) {
      toast.warn(messageRepli(resultat.cause), 10_000);
      return;
    }
    if (apresSucces) await apresSucces(resultat.chemin);
    else toast.ok('PDF téléchargé : ' + nom);
  } catch (erreur) {
    toast.error('Échec PDF : ' + messageErreur(erreur));
  }
}

/** Runs a store call; its refusal becomes an error notice. */
export function essayer<T>(action: () => T): T | undefined {
  try {
    return action();
  } catch (erreur) {
    toast.error(messageErreur(erreur));
    return undefined;
  }
}

function CelluleTotal({ q, profil }: { q: QuoteRecord; profil: ProfileRecord }) {
  const regime = regimeTvaDocument(profil);
  const acompte = Number(q.acompte_received) || 0;
  const reste = (Number(q.total_ht) || 0) - acompte;
  return (
    <td className="g-tnum" style={{ textAlign: 'right' }}>
      <div style={{ color: 'var(--g-ink)', fontWeight: 500 }}>{montantHt(q.total_ht)}</div>
      {regime.collecte && (
        <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)' }}>{montantHt(totauxDocument(q.items, regime).ttc)} TTC</div>
      )}
      {acompte > 0 && q.status !== 'converted' && (
        <div
          style={{ fontSize: 11.5, color: 'var(--g-ink-3)' }}
          title={`Acompte de ${montantHt(acompte)} HT déjà facturé. Reste ${montantHt(reste)} HT à facturer en solde.`}
        >
          Acompte {montantHt(acompte)} · reste {montantHt(reste)} HT
        </div>
      )}
    </td>
  );
}

type Dialogue =
  | { type: 'convertir'; q: QuoteRecord }
  | { type: 'supprimer'; q: QuoteRecord }
  | { type: 'apercu'; q: QuoteRecord }
  | { type: 'email'; q: QuoteRecord; html: string; defaultTo?: string }
  | null;

export function QuotesScreen() {
  const navigate = useNavigate();
  const profil = useProfilesStore((s) => s.current);
  const tous = useQuotesStore((s) => s.items);
  const devis = useMemo(() => tous.filter((q) => q.profile_id === profil.id), [tous, profil.id]);
  const [filtre, setFiltre] = useState<FiltreDevis>('all');
  const [recherche, setRecherche] = useState('');
  const [dialogue, setDialogue] = useState<Dialogue>(null);
  const visibles = useMemo(() => filtrerDevis(devis, filtre, recherche), [devis, filtre, recherche]);
  // A long list is drawn by slices: the first rows show at once, the rest follow.
  const [limite, setLimite] = useState(TRANCHE_LIGNES);
  useEffect(() => {
    if (limite >= visibles.length) return;
    const t = setTimeout(() => setLimite((l) => l + TRANCHE_LIGNES * 4), 0);
    return () => clearTimeout(t);
  }, [limite, visibles.length]);

  const ouvrirConversion = (q: QuoteRecord) => navigate('/factures', { state: { convertQuoteId: q.id } });

  const changerStatut = (q: QuoteRecord, statut: StatutDevis) => {
    const ok = essayer(() => {
      useQuotesStore.getState().update(q.id, { status: statut });
      return true;
    });
    if (ok && statut === 'accepted') toast.ok(`${q.number} accepté. Vous pouvez maintenant le convertir en facture.`);
  };

  const ouvrirEmail = (q: QuoteRecord) => {
    const fiche = useClientsStore.getState().items.find((c) => c.profile_id === profil.id && c.name === q.client);
    const html = essayer(() => generateQuoteHtml(q, profil));
    if (html === undefined) return;
    signalerAssuranceBtpManquante(profil);
    setDialogue({ type: 'email', q, html, defaultTo: typeof fiche?.email === 'string' && fiche.email !== '' ? fiche.email : undefined });
  };

  const dupliquer = (q: QuoteRecord) => {
    const copie = essayer(() => useQuotesStore.getState().dupliquer(q.id));
    if (!copie) return;
    toast.ok(`Copie créée : ${copie.number} (brouillon).`);
    navigate('/devis/edition/' + copie.id);
  };


  return (
    <Frame
      crumbs={[profil.name, 'Devis']}
      actions={
        <button type="button" className="g-btn g-btn-primary" onClick={() => navigate('/devis/nouveau')}>
          <Icon name="plus" size={14} />
          Nouveau devis
        </button>
      }
    >
      <div className="g-page-head" data-ecran="devis">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Devis</h1>
          <div className="g-sub" data-sous-titre="">{sousTitreDevis(devis)}</div>
        </div>
      </div>
      <DraftBanner key={profil.id} storageKey={cleBrouillonDevis(profil.id)} nature="devis" onResume={() => navigate('/devis/nouveau')} />
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(150px, 1fr))', gap: 12, marginBottom: 16 }}>
        {COMPTEURS.map((c) => (
          <StatCard key={c.statut} label={c.label} value={devis.filter((q) => q.status === c.statut).length} unit="" accent={c.couleur} />
        ))}
      </div>
      <Card
        title="Tous les devis"
        padded={false}
        action={
          <div style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
            <input
              className="g-input"
              type="search"
              aria-label="Rechercher un devis"
              placeholder="Numéro, client, montant…"
              value={recherche}
              onChange={(e) => setRecherche(e.target.value)}
            />
            <div className="g-tabs" role="tablist">
              {ONGLETS.map((o) => (
                <button key={o.id} type="button" role="tab" aria-selected={filtre === o.id} className={'g-tab' + (filtre === o.id ? ' active' : '')} onClick={() => setFiltre(o.id)}>
                  {o.label}
                </button>
              ))}
            </div>
          </div>
        }
      >
        <div>
          <table className="g-table">
            <thead>
              <tr>
                <th>N° de devis</th>
                <th>Client</th>
                <th>Description</th>
                <th>Émis</th>
                <th>Valide jusqu'au</th>
                <th>Statut</th>
                <th style={{ textAlign: 'right' }}>Total HT</th>
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {devis.length === 0 ? (
                <tr>
                  <td colSpan={8} style={{ textAlign: 'center', padding: 24 }}>
                    Aucun devis encore.{' '}
                    <button type="button" className="g-btn g-btn-accent" onClick={() => navigate('/devis/nouveau')}>
                      Créer le premier
                    </button>
                  </td>
                </tr>
              ) : visibles.length === 0 ? (
                <tr>
                  <td colSpan={8} style={{ textAlign: 'center', padding: 24 }}>Aucun devis ne correspond à ce filtre.</td>
                </tr>
              ) : (
                visibles.slice(0, limite).map((q) => {
                  const verrouille = estDevisVerrouille(q);
                  return (
                    <tr key={q.id} data-devis={q.number}>
                      <td className="g-mono">{q.number}</td>
                      <td>{q.client}</td>
                      <td>{q.subject}</td>
                      <td>{formatDateCourte(q.issued_at)}</td>
                      <td>{formatDateCourte(q.valid_until)}</td>
                      <td>
                        {q.status === 'converted' ? (
                          <span className={'g-badge g-' + STATUTS_DEVIS.converted.tone}>
                            <span className="g-dot" />
                            {STATUTS_DEVIS.converted.label}
                          </span>
                        ) : (
                          <select
                            className="g-select"
                            aria-label={'Statut du devis ' + q.number}
                            value={q.status}
                            onChange={(e) => changerStatut(q, e.target.value as StatutDevis)}
                          >
                            {STATUTS_CHOISIS.map((s) => (
                              <option key={s} value={s}>{STATUTS_DEVIS[s].label}</option>
                            ))}
                          </select>
                        )}
                      </td>
                      <CelluleTotal q={q} profil={profil} />
                      <td>
                        <div style={{ display: 'flex', gap: 2, justifyContent: 'flex-end' }}>
                          {q.status !== 'converted' && q.status !== 'refused' && (
                            <button
                              type="button"
                              className="g-iconbtn g-ghost"
                              title="Convertir en facture"
                              aria-label="Convertir en facture"
                              onClick={() => (q.status === 'accepted' ? ouvrirConversion(q) : setDialogue({ type: 'convertir', q }))}
                            >
                              <Icon name="receipt" size={14} />
                            </button>
                          )}
                          <button
                            type="button"
                            className="g-iconbtn g-ghost"
                            title={verrouille ? 'Consulter le devis (accepté : non modifiable, dupliquez-le pour le changer)' : 'Modifier le devis'}
                            aria-label={verrouille ? 'Consulter le devis' : 'Modifier le devis'}
                            onClick={() => navigate('/devis/edition/' + q.id)}
                          >
                            <Icon name={verrouille ? 'eye' : 'pen'} size={14} />
                          </button>
                          <button type="button" className="g-iconbtn g-ghost" title="Dupliquer (nouveau devis, nouveau numéro)" aria-label="Dupliquer" onClick={() => dupliquer(q)}>
                            <Icon name="copy" size={14} />
                          </button>
                          <button type="button" className="g-iconbtn g-ghost" title="Aperçu / Imprimer / PDF" aria-label="Aperçu" onClick={() => setDialogue({ type: 'apercu', q })}>
                            <Icon name="file" size={14} />
                          </button>
                          <button type="button" className="g-iconbtn g-ghost" title="Télécharger en PDF" aria-label="Télécharger en PDF" onClick={() => void telechargerPdfDevis(q, profil)}>
                            <Icon name="download" size={14} />
                          </button>
                          <button type="button" className="g-iconbtn g-ghost" title="Envoyer par email" aria-label="Envoyer par email" onClick={() => ouvrirEmail(q)}>
                            <Icon name="mail" size={14} />
                          </button>
                          <button type="button" className="g-iconbtn g-ghost" title="Supprimer" aria-label="Supprimer" onClick={() => setDialogue({ type: 'supprimer', q })}>
                            <Icon name="trash" size={14} />
                          </button>
                        </div>
                      </td>
                    </tr>
                  );
                })
              )}
            </tbody>
          </table>
        </div>
      </Card>
      {dialogue?.type === 'convertir' && (
        <ConfirmDialog
          title={`Convertir le devis ${dialogue.q.number} en facture ?`}
          message={`Ce devis est au statut « ${motStatut(dialogue.q.status)} ». Une facture émise ne peut plus être supprimée (seul un avoir l'annule) : ne facturez que si le client a accepté le devis. Il sera marqué « accepté ».`}
          confirmLabel="Le client a accepté — facturer"
          onConfirm={() => {
            const q = dialogue.q;
            setDialogue(null);
            const ok = essayer(() => {
              useQuotesStore.getState().update(q.id, { status: 'accepted' });
              return true;
            });
            if (ok) ouvrirConversion(q);
          }}
          onCancel={() => setDialogue(null)}
        />
      )}
      {dialogue?.type === 'supprimer' && <QuoteDeleteDialog quote={dialogue.q} onClose={() => setDialogue(null)} />}
      {dialogue?.type === 'email' && (
        <EmailComposer
          html={dialogue.html}
          filename={quoteFileBase(dialogue.q)}
          kindLabel="Devis"
          docNumber={String(dialogue.q.number ?? '')}
          defaultTo={dialogue.defaultTo}
          clientName={typeof dialogue.q.client === 'string' && dialogue.q.client !== '' ? dialogue.q.client : undefined}
          onClose={() => setDialogue(null)}
        />
      )}
      {dialogue?.type === 'apercu' && (
        <DocumentPreview html={generateQuoteHtml(dialogue.q, profil)} title={'Devis ' + dialogue.q.number} onClose={() => setDialogue(null)} />
      )}
    </Frame>
  );
}
