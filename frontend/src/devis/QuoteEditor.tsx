// "/devis/nouveau" and "/devis/edition/:id": one quote written with its draft
// kept on every keystroke, saved, previewed and exported.
import { useState } from 'react';
import { Navigate, useNavigate, useParams } from 'react-router-dom';
import { Frame } from '../core/navigation/Frame';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { useDatesInexistantes } from '../core/components/ChampDate';
import { addDaysIso } from '../core/format/dates';
import { openPath } from '../lib/api/commands';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { useBrouillonEditeur } from '../core/stores/brouillons';
import { fermerOnglet, useOngletEditeur } from '../core/stores/useEditorTabsStore';
import { useQuotesStore, type QuoteRecord } from '../domaine/ventes/stores';
import { estDevisVerrouille } from '../domaine/ventes/verrou';
import { generateQuoteHtml } from '../documents/documentHtml';
import { DocumentPreview } from '../documents/DocumentPreview';
import { quoteFileBase } from '../documents/fichiers';
import {
  DUREE_VALIDITE_JOURS,
  brouillonDuDevis,
  brouillonVide,
  cleBrouillonDevis,
  devisDejaCree,
  devisDepuisBrouillon,
  effacerClesBrouillonDevis,
  enregistrerBrouillon,
  stockerAvantPdf,
  type BrouillonDevis,
  type ModeEnregistrement,
} from './brouillonDevis';
import { QuoteClientBlock } from './QuoteClientBlock';
import { QuoteLinesCard } from './QuoteLinesCard';
import { MissingMentionsNotice, QuoteLivePreview } from './QuoteLivePreview';
import { LeaveDocumentDialog } from '../editeur/LeaveDocumentDialog';
import { DraftFoundNotice } from '../editeur/DraftBanner';
import { essayer, telechargerPdfDevis } from './QuotesScreen';
import { useModeVoix } from './ia/useModeVoix';
import { VoiceQuotePanel } from './ia/VoiceQuotePanel';
import { QuoteFromDocumentPanel } from './ia/QuoteFromDocumentPanel';
import { applyQuoteExtraction, avisValeursEcartees } from './ia/extraction';

type ModeSaisie = 'form' | 'voice' | 'doc';

const MODES: readonly { id: ModeSaisie; label: string; icon: string }[] = [
  { id: 'form', label: 'Formulaire', icon: 'keyboard' },
  { id: 'voice', label: 'Voix', icon: 'mic' },
  { id: 'doc', label: 'Document', icon: 'paperclip' },
];

const TITRE_ENVOYE =
  'Enregistre le devis et le marque comme « envoyé » (statut). N\'envoie PAS d\'email — pour l\'email, utilisez le bouton enveloppe dans la liste des devis.';

/** The route: unknown quotes go back to the list; each quote gets its own editor. */
export function QuoteEditor() {
  const { id } = useParams();
  const profil = useProfilesStore((s) => s.current);
  const devis = useQuotesStore((s) => (id ? s.items.find((q) => q.id === id && q.profile_id === profil.id) : undefined));
  if (id && !devis) return <Navigate to="/devis" replace />;
  return <EditeurDevis key={profil.id + ':' + (id ?? 'nouveau')} profil={profil} devis={devis} />;
}

async function pdfOuvert(nom: string, chemin: string | null): Promise<void> {
  toast.ok(`PDF téléchargé : ${nom} — ouverture…`);
  if (chemin) await openPath(chemin).catch(() => undefined);
  (document.activeElement as HTMLElement | null)?.blur?.();
}

function EditeurDevis({ profil, devis }: { profil: ProfileRecord; devis: QuoteRecord | undefined }) {
  const navigate = useNavigate();
  const cle = cleBrouillonDevis(profil.id, devis?.id);
  const verrouille = devis !== undefined && estDevisVerrouille(devis);
  const { draft, setDraft, dirty, retrouve, repartir } = useBrouillonEditeur<BrouillonDevis>(
    cle,
    () => (devis ? brouillonDuDevis(devis) : brouillonVide(profil)),
    effacerClesBrouillonDevis,
  );
  const [validiteManuelle, setValiditeManuelle] = useState(
    () => devis !== undefined && devis.valid_until !== addDaysIso(String(devis.issued_at ?? ''), DUREE_VALIDITE_JOURS),
  );
  const [apercu, setApercu] = useState<{ html: string; titre: string } | null>(null);
  const [quitter, setQuitter] = useState(false);
  const [mode, setMode] = useState<ModeSaisie>('form');
  const voix = useModeVoix(cle, setDraft);
  const dates = useDatesInexistantes();
  /** An impossible day typed in a date field: said, and nothing is stored. */
  const dateInexistante = () => {
    const erreur = dates.erreur();
    if (erreur) toast.error(erreur);
    return erreur !== undefined;
  };
  const recommencer = () => {
    voix.stop();
    voix.setTranscript('');
    repartir();
  };

  useOngletEditeur('devis', devis ? '/devis/edition/' + devis.id : '/devis/nouveau', dirty);

  const effacer = () => {
    effacerClesBrouillonDevis(cle);
    fermerOnglet('devis');
  };
  const versLaListe = () => {
    effacer();
    navigate('/devis');
  };
  const ctx = () => ({ cle, brouillon: draft, profil, devis });

  const enregistrer = (mode: ModeEnregistrement) => {
    if (verrouille || dateInexistante()) return;
    if (enregistrerBrouillon(mode, ctx())) versLaListe();
  };

  const voirApercu = () => {
    if (verrouille && devis) {
      setApercu({ html: generateQuoteHtml(devis, profil), titre: 'Devis ' + devis.number });
      return;
    }
    if (dateInexistante()) return;
    const champs = devisDepuisBrouillon(draft, profil.id, false, { creerFiche: false });
    if (!champs) return;
    const stocke = devis ?? devisDejaCree(cle);
    const numero = stocke?.number ?? useQuotesStore.getState().nextNumber();
    const q: Partial<QuoteRecord> = { ...champs, id: stocke?.id ?? 'preview', number: numero, profile_id: profil.id, status: 'draft' };
    setApercu({ html: generateQuoteHtml(q, profil), titre: 'Devis ' + numero + (dirty || !stocke ? ' (non enregistré)' : '') });
  };

  const pdf = () => {
    if (!verrouille && dateInexistante()) return;
    const q = verrouille ? devis : stockerAvantPdf(ctx());
    if (!q) return;
    void telechargerPdfDevis(q, profil, (chemin) => pdfOuvert(quoteFileBase(q) + '.pdf', chemin));
  };

  const dupliquer = () => {
    if (!devis) return;
    const copie = essayer(() => useQuotesStore.getState().dupliquer(devis.id));
    if (!copie) return;
    effacer();
    toast.ok(`Copie créée : ${copie.number} (brouillon modifiable).`);
    navigate('/devis/edition/' + copie.id);
  };

  const fermer = () => (dirty && !verrouille ? setQuitter(true) : versLaListe());


  const actions = (
    <>
      <button type="button" className="g-btn g-btn-ghost" title="Fermer ce devis et revenir à la liste" onClick={fermer}>
        <Icon name="x" size={14} />
        Fermer
      </button>
      <button type="button" className="g-btn" title="Voir le rendu PDF sans enregistrer (le brouillon reste modifiable)" onClick={voirApercu}>
        <Icon name="eye" size={14} />
        Aperçu
      </button>
      {verrouille ? (
        <>
          <button type="button" className="g-btn" title="Télécharge le PDF du devis tel qu'il a été accepté" onClick={pdf}>
            <Icon name="download" size={14} />
            PDF
          </button>
          <button type="button" className="g-btn g-btn-accent" title="Crée un nouveau devis (nouveau numéro, date du jour) à partir de celui-ci" onClick={dupliquer}>
            <Icon name="copy" size={14} />
            Dupliquer pour modifier
          </button>
        </>
      ) : (
        <>
          <button type="button" className="g-btn" onClick={() => enregistrer(devis ? 'keep' : 'draft')}>
            {devis ? 'Enregistrer' : 'Brouillon'}
          </button>
          <button type="button" className="g-btn" title="Enregistre le devis + télécharge le PDF" onClick={pdf}>
            <Icon name="download" size={14} />
            PDF
          </button>
          <button type="button" className="g-btn g-btn-accent" title={TITRE_ENVOYE} onClick={() => enregistrer('sent')}>
            <Icon name="send" size={14} />
            {devis ? 'Mettre à jour & marquer envoyé' : 'Enregistrer & marquer envoyé'}
          </button>
        </>
      )}
    </>
  );

  return (
    <Frame crumbs={[profil.name, 'Devis', devis ? 'Édition ' + devis.number : 'Nouveau devis']} actions={actions}>
      <div className="g-page-head" data-ecran="editeur-devis">
        <div className="g-page-head-meta">
          <h1 className="g-h1">{verrouille && devis ? 'Devis ' + devis.number : devis ? 'Modifier le devis ' + devis.number : 'Nouveau devis'}</h1>
          <div className="g-sub">
            {verrouille
              ? devis?.status === 'converted'
                ? 'Devis converti en facture : il n\'est plus modifiable.'
                : 'Devis accepté par le client : il n\'est plus modifiable.'
              : 'Saisie au clavier ou à la voix · l\'IA structure les prestations dictées.'}
          </div>
        </div>
      </div>
      {retrouve && <DraftFoundNotice onRestart={recommencer} />}
      {verrouille ? (
        <div className="g-card g-card-pad" role="note" style={{ marginBottom: 12, background: 'var(--g-info-soft)', fontSize: 13 }}>
          Pour proposer d'autres conditions, cliquez « Dupliquer pour modifier » : un nouveau devis (nouveau numéro) reprend son contenu.
          {devis?.status === 'accepted' ? ' S\'il a été marqué « accepté » par erreur, remettez-le à « Envoyé » dans la liste des devis.' : ''}
        </div>
      ) : (
        <MissingMentionsNotice profile={profil} />
      )}
      <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 1fr) minmax(0, 1fr)', gap: 16, alignItems: 'start' }}>
        <fieldset disabled={verrouille} style={{ border: 'none', margin: 0, padding: 0, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 16 }}>
          <div className="g-seg" role="radiogroup" aria-label="Mode de saisie" data-mode-saisie={mode} style={{ alignSelf: 'flex-start' }}>
            {MODES.map((m) => (
              <button
                key={m.id}
                type="button"
                role="radio"
                aria-checked={mode === m.id}
                className={mode === m.id ? 'active' : ''}
                onClick={() => {
                  if (m.id !== 'voice') voix.stop();
                  setMode(m.id);
                }}
              >
                <Icon name={m.icon} size={13} /> {m.label}
              </button>
            ))}
          </div>
          {mode === 'voice' ? (
            <VoiceQuotePanel {...voix} />
          ) : mode === 'doc' ? (
            <QuoteFromDocumentPanel disabled={verrouille} onExtracted={(r) => {
                setDraft((d) => applyQuoteExtraction(d, r));
                const avis = avisValeursEcartees(r);
                if (avis) toast.warn(avis);
              }} />
          ) : (
            <QuoteClientBlock
              draft={draft}
              setDraft={setDraft}
              disabled={verrouille}
              validiteManuelle={validiteManuelle}
              onValiditeManuelle={() => setValiditeManuelle(true)}
              dates={dates}
            />
          )}
          <QuoteLinesCard draft={draft} setDraft={setDraft} disabled={verrouille} dates={dates} />
        </fieldset>
        <QuoteLivePreview draft={draft} locked={verrouille ? devis : undefined} />
      </div>
      {apercu && <DocumentPreview html={apercu.html} title={apercu.titre} onClose={() => setApercu(null)} />}
      {quitter && (
        <LeaveDocumentDialog
          message={
            devis
              ? `Les modifications apportées au devis ${devis.number} ne sont pas encore enregistrées.`
              : 'Ce devis n\'est pas encore enregistré. En brouillon, il apparaîtra dans votre liste de devis et vous pourrez le reprendre plus tard.'
          }
          saveLabel={devis ? 'Enregistrer et quitter' : 'Enregistrer en brouillon et quitter'}
          onSave={() => {
            setQuitter(false);
            enregistrer(devis ? 'keep' : 'draft');
          }}
          onLeave={versLaListe}
          onStay={() => setQuitter(false)}
        />
      )}
    </Frame>
  );
}
