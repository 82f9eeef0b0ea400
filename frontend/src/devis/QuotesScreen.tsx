// The "/devis" list: counters, filters, status changes and the row actions.
import { memo, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { StatCard } from '../core/components/StatCard';
import { Icon } from '../core/components/Icon';
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { ActionsLigne, BoutonLigne, HAUTEUR_MIN_LIGNE, RechercheOnglets, TableDocuments, tranchesDuDebut, useTranches } from '../core/components/ListeDocuments';
import { toast } from '../core/notices/toast';
import { formatDateCourte, messageErreur } from '../core/format/format';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { STATUTS_DEVIS, useClientsStore, useQuotesStore, type QuoteRecord, type StatutDevis } from '../domaine/ventes/stores';
import { estDevisVerrouille } from '../domaine/ventes/verrou';
import { regimeTvaDocument, totauxDocument } from '../domaine/ventes/montants';
import { signalerAssuranceBtpManquante } from '../domaine/ventes/mentions';
import { generateQuoteHtml } from '../documents/documentHtml';
import { quoteFileBase } from '../documents/fichiers';
import { exportPdfAvecRepli, messageRepli } from '../documents/pdfExport';
import { DocumentPreview } from '../documents/DocumentPreview';
import { EmailComposer } from '../editeur/EmailComposer';
import { DraftBanner } from '../editeur/DraftBanner';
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
  // Each row drawn costs the first image its layout: the first slice only fills the window.
  const [{ premiere, complete }] = useState(() => tranchesDuDebut(HAUTEUR_MIN_LIGNE));
  const [limite, fin] = useTranches(visibles.length, filtre + '\n' + recherche, premiere, complete);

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

  // The rows get the same handlers on every render, so an unchanged row is not drawn again.
  const derniers = useRef({ changerStatut, ouvrirConversion, ouvrirEmail, dupliquer, navigate });
  derniers.current = { changerStatut, ouvrirConversion, ouvrirEmail, dupliquer, navigate };
  const actions = useMemo<ActionsDevis>(
    () => ({
      ouvrir: setDialogue,
      changerStatut: (q, statut) => derniers.current.changerStatut(q, statut),
      convertir: (q) => derniers.current.ouvrirConversion(q),
      email: (q) => derniers.current.ouvrirEmail(q),
      dupliquer: (q) => derniers.current.dupliquer(q),
      editer: (q) => derniers.current.navigate('/devis/edition/' + q.id),
    }),
    [],
  );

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
          <RechercheOnglets
            libelle="Rechercher un devis"
            placeholder="Numéro, client, montant…"
            recherche={recherche}
            onRecherche={setRecherche}
            onglets={ONGLETS}
            actif={filtre}
            onOnglet={setFiltre}
          />
        }
      >
        <TableDocuments
          fin={fin}
          colonnes={COLONNES}
          nombreTotal={devis.length}
          nombreVisible={visibles.length}
          aucun={
            <>
              Aucun devis encore.{' '}
              <button type="button" className="g-btn g-btn-accent" onClick={() => navigate('/devis/nouveau')}>
                Créer le premier
              </button>
            </>
          }
          aucunFiltre="Aucun devis ne correspond à ce filtre."
        >
          {visibles.slice(0, limite).map((q) => (
            <LigneDevis key={q.id} q={q} profil={profil} actions={actions} />
          ))}
        </TableDocuments>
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

const COLONNES = ['N° de devis', 'Client', 'Description', 'Émis', "Valide jusqu'au", 'Statut', 'Total HT'];

interface ActionsDevis {
  ouvrir: (d: Dialogue) => void;
  changerStatut: (q: QuoteRecord, statut: StatutDevis) => void;
  convertir: (q: QuoteRecord) => void;
  email: (q: QuoteRecord) => void;
  dupliquer: (q: QuoteRecord) => void;
  editer: (q: QuoteRecord) => void;
}


const LigneDevis = memo(function LigneDevis({ q, profil, actions }: { q: QuoteRecord; profil: ProfileRecord; actions: ActionsDevis }) {
  const verrouille = estDevisVerrouille(q);
  return (
    <tr data-devis={q.number}>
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
            onChange={(e) => actions.changerStatut(q, e.target.value as StatutDevis)}
          >
            {STATUTS_CHOISIS.map((s) => (
              <option key={s} value={s}>{STATUTS_DEVIS[s].label}</option>
            ))}
          </select>
        )}
      </td>
      <CelluleTotal q={q} profil={profil} />
      <ActionsLigne>
        {q.status !== 'converted' && q.status !== 'refused' && (
          <BoutonLigne
            titre="Convertir en facture"
            icone="receipt"
            onClick={() => (q.status === 'accepted' ? actions.convertir(q) : actions.ouvrir({ type: 'convertir', q }))}
          />
        )}
        <BoutonLigne
          titre={verrouille ? 'Consulter le devis (accepté : non modifiable, dupliquez-le pour le changer)' : 'Modifier le devis'}
          libelle={verrouille ? 'Consulter le devis' : 'Modifier le devis'}
          icone={verrouille ? 'eye' : 'pen'}
          onClick={() => actions.editer(q)}
        />
        <BoutonLigne titre="Dupliquer (nouveau devis, nouveau numéro)" libelle="Dupliquer" icone="copy" onClick={() => actions.dupliquer(q)} />
        <BoutonLigne titre="Aperçu / Imprimer / PDF" libelle="Aperçu" icone="file" onClick={() => actions.ouvrir({ type: 'apercu', q })} />
        <BoutonLigne titre="Télécharger en PDF" icone="download" onClick={() => void telechargerPdfDevis(q, profil)} />
        <BoutonLigne titre="Envoyer par email" icone="mail" onClick={() => actions.email(q)} />
        <BoutonLigne titre="Supprimer" icone="trash" onClick={() => actions.ouvrir({ type: 'supprimer', q })} />
      </ActionsLigne>
    </tr>
  );
});
