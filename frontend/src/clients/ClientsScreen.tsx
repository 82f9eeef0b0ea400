// The "/clients" route: the cards of the current profile, their panel, creation, import and export.
import { useEffect, useMemo, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { Frame } from '../core/navigation/Frame';
import { Icon } from '../core/components/Icon';
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { toast } from '../core/notices/toast';
import { pluriel } from '../core/format/format';
import { todayIso as aujourdhuiIso } from '../core/format/dates';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useClientsStore, useInvoicesStore, useQuotesStore } from '../domaine/ventes/stores';
import type { ClientRecord, InvoiceRecord, QuoteRecord } from '../domaine/ventes/records';
import { duProfilDeLaListe } from '../core/stores/duProfil';
import { memoDernier } from '../core/stores/memo';
import { trancheQuiRemplit } from '../core/components/ListeDocuments';
import { triggerDownload } from '../sauvegarde/triggerDownload';
import { ClientDrawer } from './ClientDrawer';
import { ClientImportDialog, NewClientDialog } from './ClientDialogs';
import { cleNom, csvClients, filtrerClients, initiales, libelleTag, tonTag } from './clients';

type Onglet = 'all' | 'recurring' | 'archived';
const ONGLETS: { id: Onglet; label: string }[] = [
  { id: 'all', label: 'Tous' },
  { id: 'recurring', label: 'Récurrents' },
  { id: 'archived', label: 'Archivés' },
];
const TONS: Record<string, string> = { revenue: 'g-rev', expense: 'g-exp', muted: 'g-mute', info: 'g-info' };

interface EtatNavigation {
  recherche?: string;
  ouvrir?: string;
}

const TRANCHE_CARTES = 120;
const COLONNES = 3;
// A card's least height with the gap below it, in pixels.
const HAUTEUR_MIN_CARTE = 96;

// Every quote and invoice of years of books, each name normalised: a later visit over the same lists reuses the counts.
const comptesDe = memoDernier((devis: readonly QuoteRecord[], factures: readonly InvoiceRecord[], idProfil: string) => {
  const m = new Map<string, number>();
  for (const liste of [devis, factures]) {
    for (const d of liste) {
      if (d.profile_id !== idProfil) continue;
      const k = cleNom(d.client);
      if (k !== '') m.set(k, (m.get(k) ?? 0) + 1);
    }
  }
  return m;
});

export function ClientsScreen() {
  const location = useLocation();
  const etat = (location.state ?? {}) as EtatNavigation;
  const profil = useProfilesStore((s) => s.current);
  const tous = useClientsStore((s) => s.items);
  const devis = useQuotesStore((s) => s.items);
  const factures = useInvoicesStore((s) => s.items);
  const clients = duProfilDeLaListe(tous, profil.id);
  const [onglet, setOnglet] = useState<Onglet>('all');
  const [recherche, setRecherche] = useState(typeof etat.recherche === 'string' ? etat.recherche : '');
  const [ouvert, setOuvert] = useState<string | undefined>(typeof etat.ouvrir === 'string' ? etat.ouvrir : undefined);
  const [aSupprimer, setASupprimer] = useState<ClientRecord | null>(null);
  const [dialogue, setDialogue] = useState<'nouveau' | 'import' | null>(null);

  // A later navigation to this screen brings its own search and card.
  useEffect(() => {
    if (typeof etat.recherche === 'string') setRecherche(etat.recherche);
    if (typeof etat.ouvrir === 'string') setOuvert(etat.ouvrir);
  }, [location.key]); // eslint-disable-line react-hooks/exhaustive-deps

  const comptes = comptesDe(devis, factures, profil.id);
  const compte = (c: ClientRecord) => (cleNom(c.name) === '' ? 0 : comptes.get(cleNom(c.name)) ?? 0);

  const visibles = useMemo(() => filtrerClients(clients, onglet, recherche), [clients, onglet, recherche]);
  // Thousands of cards are drawn a slice at a time as the list scrolls
  // towards its end: the first image shows at once whatever the count.
  // The first slice only fills the window: each card drawn costs the first image and each keystroke its layout.
  const [premiere] = useState(() => Math.min(TRANCHE_CARTES, COLONNES * trancheQuiRemplit(HAUTEUR_MIN_CARTE)));
  const [limite, setLimite] = useState(premiere);
  useEffect(() => setLimite(premiere), [visibles, premiere]);
  const indexOuvert = ouvert ? visibles.findIndex((c) => c.id === ouvert) : -1;
  const dessines = typeof IntersectionObserver === 'undefined' ? visibles.length : Math.max(limite, indexOuvert + 1);
  const [suite, setSuite] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!suite || typeof IntersectionObserver === 'undefined') return;
    const o = new IntersectionObserver((e) => {
      if (e.some((x) => x.isIntersecting)) setLimite((l) => l + TRANCHE_CARTES);
    }, { rootMargin: '600px' });
    o.observe(suite);
    return () => o.disconnect();
  }, [suite]);
  const panneau = ouvert ? clients.find((c) => c.id === ouvert) : undefined;

  const exporter = () => {
    if (clients.length === 0) {
      toast.warn('Aucun client à exporter.');
      return;
    }
    triggerDownload('calvorin-clients-' + aujourdhuiIso() + '.csv', csvClients(clients), 'text/csv');
    const s = clients.length > 1 ? 's' : '';
    toast.ok(`${clients.length} client${s} exporté${s} en CSV.`);
  };

  const supprimer = (c: ClientRecord) => {
    useClientsStore.getState().remove(c.id);
    toast.ok('Client ' + c.name + ' supprimé.');
    setASupprimer(null);
    setOuvert(undefined);
  };

  const nSuppr = aSupprimer ? compte(aSupprimer) : 0;

  return (
    <Frame
      crumbs={[profil.name, 'Clients']}
      actions={
        <>
          <button type="button" className="g-btn" title="Export CSV" disabled={clients.length === 0} onClick={exporter}>
            <Icon name="download" size={14} />
            Exporter
          </button>
          <button type="button" className="g-btn" title="Importer plusieurs clients depuis Excel/CSV" onClick={() => setDialogue('import')}>
            Importer en lot
          </button>
          <button type="button" className="g-btn g-btn-primary" onClick={() => setDialogue('nouveau')}>
            <Icon name="plus" size={14} />
            Nouveau client
          </button>
        </>
      }
    >
      <div className="g-page-head" data-ecran="clients">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Clients</h1>
          <div className="g-sub">{clients.length === 0 ? 'Ajoutez votre premier client pour commencer.' : pluriel(clients.length, 'fiche')}</div>
        </div>
      </div>
      <div style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap', marginBottom: 14 }}>
        <input
          className="g-input"
          type="search"
          aria-label="Rechercher un client"
          placeholder="Nom, ville, e-mail…"
          value={recherche}
          onChange={(e) => setRecherche(e.target.value)}
          style={{ maxWidth: 320 }}
        />
        <div className="g-tabs" role="tablist">
          {ONGLETS.map((o) => (
            <button key={o.id} type="button" role="tab" aria-selected={onglet === o.id} className={'g-tab' + (onglet === o.id ? ' active' : '')} onClick={() => setOnglet(o.id)}>
              {o.label}
            </button>
          ))}
        </div>
      </div>
      {visibles.length === 0 ? (
        <div className="g-card" style={{ padding: 24, textAlign: 'center' }} data-vide="">
          {clients.length === 0 ? (
            <>
              <div style={{ fontWeight: 500 }}>Aucun client pour l'instant.</div>
              <div className="g-sub">Ajoutez votre premier client manuellement ou créez-le en faisant un devis.</div>
              <button type="button" className="g-btn g-btn-accent" style={{ marginTop: 10 }} onClick={() => setDialogue('nouveau')}>
                Ajouter un client
              </button>
            </>
          ) : (
            <>
              <div style={{ fontWeight: 500 }}>Aucun client ne correspond.</div>
              <div className="g-sub">Modifiez les filtres ou la recherche.</div>
            </>
          )}
        </div>
      ) : (
        <div style={{ display: 'grid', gridTemplateColumns: `repeat(${COLONNES}, minmax(0, 1fr))`, gap: 12 }}>
          {visibles.slice(0, dessines).map((c, i) => {
            const h = 60 + 30 * i;
            const lieu = [c.contact, c.city].filter((v) => typeof v === 'string' && v.trim() !== '').join(' · ');
            return (
              <button
                key={c.id}
                type="button"
                className="g-card"
                data-client={c.id}
                onClick={() => setOuvert(ouvert === c.id ? undefined : c.id)}
                style={{
                  textAlign: 'left', padding: 14, display: 'flex', gap: 12, alignItems: 'flex-start', cursor: 'pointer',
                  outline: ouvert === c.id ? '2px solid var(--g-accent)' : undefined,
                }}
              >
                <span className="g-avatar" style={{ background: `linear-gradient(135deg, oklch(0.78 0.06 ${h}), oklch(0.62 0.08 ${h}))`, color: '#fff' }}>
                  {initiales(c.name)}
                </span>
                <span style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 3 }}>
                  <span style={{ fontWeight: 600 }} data-nom="">{c.name}</span>
                  <span className="g-mono" style={{ fontSize: 11, color: 'var(--g-ink-3)' }}>{c.code}</span>
                  <span style={{ fontSize: 12.5, color: 'var(--g-ink-2)' }}>{lieu || '—'}</span>
                  <span style={{ display: 'flex', gap: 6, flexWrap: 'wrap' }}>
                    <span className={'g-badge ' + TONS[tonTag(c.tag)]}>{libelleTag(c.tag)}</span>
                    <span className="g-badge" data-nombre-documents="">{pluriel(compte(c), 'document')}</span>
                  </span>
                </span>
              </button>
            );
          })}
          {dessines < visibles.length && <div ref={setSuite} aria-hidden="true" style={{ gridColumn: '1 / -1', height: 1 }} />}
        </div>
      )}
      {panneau && <ClientDrawer client={panneau} onClose={() => setOuvert(undefined)} onDelete={() => setASupprimer(panneau)} />}
      {aSupprimer && (
        <ConfirmDialog
          destructive
          title={'Supprimer ' + aSupprimer.name + ' ?'}
          confirmLabel="Supprimer le client"
          message={
            <>
              Fiche client <b>{aSupprimer.name}</b>
              {aSupprimer.city ? ' (' + aSupprimer.city + ')' : ''}.
              {nSuppr > 0 && (
                <>
                  {' '}
                  <b>{nSuppr}</b> {nSuppr === 1 ? 'document référence' : 'documents référencent'} ce client (devis et factures) mais {nSuppr === 1 ? 'ne sera' : 'ne seront'} PAS supprimé{nSuppr > 1 ? 's' : ''}.
                </>
              )}
            </>
          }
          warning="Cette suppression efface uniquement la fiche client. Les devis et factures associés sont conservés."
          onConfirm={() => supprimer(aSupprimer)}
          onCancel={() => setASupprimer(null)}
        />
      )}
      {dialogue === 'nouveau' && <NewClientDialog onClose={() => setDialogue(null)} />}
      {dialogue === 'import' && <ClientImportDialog onClose={() => setDialogue(null)} />}
    </Frame>
  );
}
