// The "/factures" list: counters, CSV export, accepted quotes, tabs, search and the row actions.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { Frame } from '../../core/navigation/Frame';
import { Card } from '../../core/components/Card';
import { Icon } from '../../core/components/Icon';
import { ConfirmDialog } from '../../core/components/ConfirmDialog';
import { ActionsLigne, BoutonLigne, HAUTEUR_MIN_LIGNE, RechercheOnglets, TableDocuments, tranchesDuDebut, useTranches } from '../../core/components/ListeDocuments';
import { toast } from '../../core/notices/toast';
import { todayIso } from '../../core/format/dates';
import { formatDateCourte, messageErreur } from '../../core/format/format';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../../core/profiles/profil';
import { saveAndTrack } from '../../core/telechargements/telechargement';
import { generateInvoiceHtml } from '../../documents/documentHtml';
import { invoiceFileBase } from '../../documents/fichiers';
import { exportPdfAvecRepli, messageRepli } from '../../documents/pdfExport';
import { DocumentPreview } from '../../documents/DocumentPreview';
import { EmailComposer } from '../../editeur/EmailComposer';
import { codePays, dateFactureReferencee } from '../../domaine/plateforme/support';
import { depotEnCours, depotPropose, sirenDestinataire } from '../../plateforme/destinataire';
import { PaStatusBadge } from '../../plateforme/PaStatusBadge';
import { deposerDepuisListe } from '../../plateforme/depotListe';
import { suiviDe } from '../../plateforme/envoi';
import { STATUTS_FACTURE, useClientsStore, useInvoicesStore, useQuotesStore, type InvoiceRecord, type QuoteRecord } from '../../domaine/ventes/stores';
import { facturesDuDevis, montantsFacture, tvaDeFacture } from '../../domaine/ventes/montants';
import { estAEncaisser, estEnRetard, ficheClientParNom, resteAPayer } from '../../domaine/ventes/paiements';
import { lettreDeRelance } from '../relances';
import {
  avoirsParFacture,
  cleBrouillonFacture,
  csvFactures,
  devisAFacturer,
  documentsDuProfil,
  enteteFactures,
  euros,
  facturesVisibles,
  libelleMode,
  niveauRelanceSuivant,
  nomFichierCsv,
  STATUT_APRES_RELANCE,
  titreRelance,
  type FiltreFactures,
} from '../liste';
import { DraftBanner } from '../../editeur/DraftBanner';
import { avoirPossible, CreditNoteDialog, InvoiceDeleteDialog, PaymentDialog, QuoteToInvoiceDialog } from './dialogues';

const ONGLETS: { id: FiltreFactures; label: string }[] = [
  { id: 'all', label: 'Toutes' },
  { id: 'pending', label: 'En attente' },
  { id: 'paid', label: 'Payées' },
  { id: 'overdue', label: 'En retard' },
];

type Dialogue =
  | { type: 'paiement' | 'avoir' | 'supprimer' | 'email'; d: InvoiceRecord }
  | { type: 'apercu'; html: string; titre: string }
  | { type: 'devis'; q: QuoteRecord }
  | { type: 'question'; message: string; oui: () => void }
  | null;

const estAvoir = (d: InvoiceRecord) => d.doc_type === 'avoir';

function Badge({ tone, label }: { tone: string; label: string }) {
  return (
    <span className={'g-badge g-' + tone}>
      <span className="g-dot" />
      {label}
    </span>
  );
}

function CelluleStatut({ d, retard }: { d: InvoiceRecord; retard: boolean }) {
  let badge;
  if (estAvoir(d)) {
    badge =
      d.status === 'paid' ? <Badge tone="rev" label={d.solde_par ? 'Soldé' : 'Remboursé'} /> : <Badge tone="info" label="Avoir émis" />;
  } else {
    const statut = retard && d.status === 'issued' ? 'overdue' : d.status;
    const s = STATUTS_FACTURE[statut as keyof typeof STATUTS_FACTURE] ?? { tone: 'mute', label: String(d.status) };
    badge = (
      <>
        <Badge tone={s.tone} label={s.label} />
        {retard && statut !== 'overdue' && <span style={{ color: 'var(--g-expense)' }}> · en retard</span>}
      </>
    );
  }
  const mode = libelleMode(d.payment_mode);
  return (
    <td>
      {badge}
      {d.status === 'paid' && d.paid_at && (
        <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)' }} title={mode ? 'Réglée par : ' + mode : undefined}>
          le {formatDateCourte(d.paid_at)}
        </div>
      )}
    </td>
  );
}

function CelluleTotal({ d, profil, reste: resteDu }: { d: InvoiceRecord; profil: ProfileRecord; reste: number }) {
  const m = montantsFacture(d, profil);
  const reste = estAEncaisser(d) ? resteDu : m.netAPayer;
  const petit = { fontSize: 11.5, color: 'var(--g-ink-3)' };
  return (
    <td className="g-tnum" style={{ textAlign: 'right' }}>
      <div style={{ color: 'var(--g-ink)', fontWeight: 500 }}>{euros(d.total_ht)}</div>
      {tvaDeFacture(d, profil).collecte && <div style={petit}>{euros(m.ttc)} TTC</div>}
      {Math.abs(m.netAPayer - m.ttc) >= 0.005 && <div style={petit}>net à payer {euros(m.netAPayer)}</div>}
      {estAEncaisser(d) && Math.abs(reste - m.netAPayer) >= 0.005 && <div style={petit}>reste {euros(reste)}</div>}
    </td>
  );
}

async function telechargerPdf(d: InvoiceRecord, profil: ProfileRecord): Promise<void> {
  toast.info('Génération du PDF…');
  try {
    const nom = invoiceFileBase(d) + '.pdf';
    const r = await exportPdfAvecRepli(generateInvoiceHtml(d, profil), nom);
    if (r.repli) {
      toast.warn(messageRepli(r.cause), 10_000);
      return;
    }
    toast.ok('PDF téléchargé : ' + nom);
  } catch (erreur) {
    toast.error('Échec PDF : ' + messageErreur(erreur));
  }
}

async function exporterFacturX(d: InvoiceRecord, profil: ProfileRecord): Promise<void> {
  const fiche = ficheClientParNom(d.client, profil.id);
  let xml: string;
  try {
    const { generateFacturXXml } = await import('../../facturx');
    xml = generateFacturXXml(
      d,
      profil,
      {
        name: d.client,
        siren: d.client_siren || fiche?.siren || fiche?.siret,
        address: fiche?.address || d.client_address,
        city: fiche?.city,
        postal: fiche?.postal,
        country: fiche?.country,
      },
      { dateReference: dateFactureReferencee(d, profil) },
    );
  } catch (erreur) {
    toast.error(messageErreur(erreur), 9000);
    return;
  }
  toast.info('Génération du PDF avec le XML Factur-X embarqué…');
  try {
    const { exportFacturXPdf } = await import('../../facturx-pdf');
    await exportFacturXPdf(generateInvoiceHtml(d, profil), xml, d.number);
    toast.ok(
      `PDF généré : facture-${d.number}-factur-x.pdf, avec le XML Factur-X (CII, norme EN 16931) embarqué. Format PDF/A-3. L'envoi depuis Calvorin par la plateforme agréée reste la voie conseillée.`,
      9000,
    );
  } catch (erreur) {
    await saveAndTrack(`factur-x-${d.number}.xml`, xml, 'application/xml');
    toast.warn('PDF Factur-X indisponible — XML CII téléchargé séparément. ' + messageErreur(erreur), 10_000);
  }
}

export function InvoicesScreen() {
  const navigate = useNavigate();
  const location = useLocation();
  const profil = useProfilesStore((s) => s.current);
  const tous = useInvoicesStore((s) => s.items);
  const tousDevis = useQuotesStore((s) => s.items);
  const clients = useClientsStore((s) => s.items);
  const documents = documentsDuProfil(tous, profil.id);
  const [filtre, setFiltre] = useState<FiltreFactures>('all');
  const [recherche, setRecherche] = useState('');
  const [dialogue, setDialogue] = useState<Dialogue>(null);
  const aujourdhui = todayIso();
  // Each one is kept beside the store list it comes from (see liste.ts).
  const avoirsDe = avoirsParFacture(documents);
  const visibles = useMemo(() => facturesVisibles(documents, filtre, recherche, aujourdhui), [documents, filtre, recherche, aujourdhui]);
  const devisPrets = devisAFacturer(tousDevis, tous, profil.id);
  // Each row drawn costs the first image its layout: the first slice only
  // fills what the window leaves under the ready quotes.
  const [{ premiere, complete }] = useState(() => tranchesDuDebut(HAUTEUR_MIN_LIGNE, placeSousDevisPrets(devisPrets.length)));
  const [limite, fin] = useTranches(visibles.length, filtre + '\n' + recherche, premiere, complete);
  const entete = enteteFactures(documents, aujourdhui);
  const onglets = useMemo(
    () =>
      ONGLETS.map((o) => {
        const n = entete.parOnglet[o.id];
        return { id: o.id, label: <>{o.label} · <span style={n > 0 ? { color: 'var(--g-expense)' } : undefined}>{n}</span></> };
      }),
    [entete],
  );
  const compteurs = entete.compteurs;

  const convertir = (location.state as { convertQuoteId?: string } | null)?.convertQuoteId;
  useEffect(() => {
    if (!convertir) return;
    const q = useQuotesStore.getState().items.find((x) => x.id === convertir);
    if (q) setDialogue({ type: 'devis', q });
    navigate(location.pathname, { replace: true, state: {} });
  }, [convertir]);

  const exporter = () => {
    if (documents.length === 0) {
      toast.warn('Aucune facture à exporter.');
      return;
    }
    void saveAndTrack(nomFichierCsv(aujourdhui), csvFactures(documents, profil), 'text/csv');
    const n = documents.length;
    toast.ok(`${n} ${n > 1 ? 'factures exportées' : 'facture exportée'} en CSV.`);
  };

  const ouvrirFiche = (nom: string, id: string) => navigate('/clients', { state: { recherche: nom, ouvrir: id } });

  const relancer = (d: InvoiceRecord) => {
    const niveau = niveauRelanceSuivant(d.status);
    let html: string;
    try {
      html = lettreDeRelance(d, profil, niveau);
      useInvoicesStore.getState().update(d.id, { status: STATUT_APRES_RELANCE[niveau] });
    } catch (erreur) {
      toast.error(messageErreur(erreur));
      return;
    }
    setDialogue({ type: 'apercu', html, titre: niveau === 3 ? `Relance (mise en demeure) · ${d.number}` : `Relance ${niveau} · ${d.number}` });
    toast.info(`Relance niveau ${niveau} générée pour ${d.number}.`);
  };

  const facturX = (d: InvoiceRecord) => {
    const fiche = ficheClientParNom(d.client, profil.id, clients);
    const francais = codePays(fiche?.country) === 'FR';
    if (francais && sirenDestinataire(d, profil, clients) === null) {
      const x =
        `Factur-X impossible : « ${d.client} » n'a pas de SIREN (ni sur la facture, ni dans sa fiche). La règle BR-FR-12 exige le SIREN de l'acheteur — c'est son adresse sur le réseau de facturation électronique ; sans lui, une plateforme agréée rejette le fichier. S'il s'agit d'un PARTICULIER, le Factur-X ne s'applique pas : envoyez-lui simplement le PDF.`;
      if (fiche) {
        setDialogue({
          type: 'question',
          message: x + "\n\nS'il s'agit d'une entreprise : ouvrir sa fiche client pour renseigner son SIREN ?",
          oui: () => ouvrirFiche(fiche.name, fiche.id),
        });
      } else {
        toast.warn(x + " Ce client n'a pas de fiche : créez-la dans l'écran Clients avec son SIREN.", 12_000);
      }
      return;
    }
    void exporterFacturX(d, profil);
  };

  const fermer = () => setDialogue(null);

  // The rows get the same handlers on every render, so an unchanged row is not drawn again.
  const deposer = (d: InvoiceRecord) =>
    deposerDepuisListe(d, profil, clients, {
      question: (message, oui) => setDialogue({ type: 'question', message, oui }),
      ouvrirFiche,
    });
  const derniers = useRef({ relancer, facturX, navigate, deposer });
  derniers.current = { relancer, facturX, navigate, deposer };
  const actions = useMemo<ActionsDeLigne>(
    () => ({
      ouvrir: setDialogue,
      relancer: (d) => derniers.current.relancer(d),
      facturX: (d) => derniers.current.facturX(d),
      deposer: (d) => derniers.current.deposer(d),
      editer: (d) => derniers.current.navigate('/factures/edition/' + d.id),
    }),
    [],
  );

  return (
    <Frame
      crumbs={[profil.name, 'Factures']}
      actions={
        <>
          <button
            type="button"
            className="g-btn g-btn-ghost"
            disabled={documents.length === 0}
            title={documents.length === 0 ? 'Aucune facture à exporter' : 'Export CSV'}
            onClick={exporter}
          >
            <Icon name="download" size={14} />
            Exporter
          </button>
          <button type="button" className="g-btn g-btn-ghost" title="Créer un devis qui pourra ensuite être converti en facture" onClick={() => navigate('/devis/nouveau')}>
            Devis → facture
          </button>
          <button type="button" className="g-btn g-btn-primary" title="Créer une facture directement, sans passer par un devis" onClick={() => navigate('/factures/nouvelle')}>
            <Icon name="plus" size={14} />
            Nouvelle facture
          </button>
        </>
      }
    >
      <div className="g-page-head" data-ecran="factures">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Factures</h1>
          <div className="g-sub" data-sous-titre="">{entete.sousTitre}</div>
        </div>
      </div>
      <DraftBanner
        key={profil.id}
        storageKey={cleBrouillonFacture(profil.id)}
        nature="facture"
        onResume={() => navigate('/factures/nouvelle')}
      />
      {devisPrets.length > 0 && <DevisPrets devis={devisPrets} factures={tous} ouvrir={setDialogue} />}
      <Card
        title="Toutes les factures"
        padded={false}
        action={
          <RechercheOnglets
            libelle="Rechercher une facture"
            placeholder="N°, client, montant…"
            recherche={recherche}
            onRecherche={setRecherche}
            onglets={onglets}
            actif={filtre}
            onOnglet={setFiltre}
          />
        }
      >
        <TableDocuments
          fin={fin}
          colonnes={COLONNES}
          dataAttributs={{ 'data-compteurs': `${compteurs.issued}/${compteurs.paid}/${compteurs.overdue}` }}
          nombreTotal={documents.length}
          nombreVisible={visibles.length}
          aucun={
            <>
              <div style={{ fontWeight: 600 }}>Aucune facture</div>
              <div>Créez un devis et convertissez-le en facture quand il est accepté.</div>
              <button type="button" className="g-btn g-btn-accent" onClick={() => navigate('/devis/nouveau')}>Créer un devis</button>
            </>
          }
          aucunFiltre="Aucune facture ne correspond à ce filtre."
        >
          {visibles.slice(0, limite).map((d) => (
            <Ligne key={d.id} d={d} profil={profil} {...etatFacture(d, profil, avoirsDe, aujourdhui)} actions={actions} />
          ))}
        </TableDocuments>
      </Card>
      {dialogue?.type === 'paiement' && <PaymentDialog invoice={dialogue.d} onClose={fermer} />}
      {dialogue?.type === 'avoir' && <CreditNoteDialog invoice={dialogue.d} onClose={fermer} />}
      {dialogue?.type === 'devis' && <QuoteToInvoiceDialog quote={dialogue.q} onClose={fermer} />}
      {dialogue?.type === 'supprimer' && (
        <InvoiceDeleteDialog document={dialogue.d} onClose={fermer} onCredit={() => setDialogue({ type: 'avoir', d: dialogue.d })} />
      )}
      {dialogue?.type === 'apercu' && <DocumentPreview html={dialogue.html} title={dialogue.titre} onClose={fermer} />}
      {dialogue?.type === 'email' && (
        <EmailComposer
          html={generateInvoiceHtml(dialogue.d, profil)}
          filename={invoiceFileBase(dialogue.d)}
          docNumber={dialogue.d.number}
          kindLabel={estAvoir(dialogue.d) ? 'Avoir' : 'Facture'}
          defaultTo={clients.find((c) => c.profile_id === profil.id && c.name === dialogue.d.client)?.email}
          clientName={dialogue.d.client}
          onClose={fermer}
        />
      )}
      {dialogue?.type === 'question' && (
        <ConfirmDialog
          title="Factur-X"
          message={<span style={{ whiteSpace: 'pre-line' }}>{dialogue.message}</span>}
          confirmLabel="Oui"
          cancelLabel="Non"
          onConfirm={() => {
            const oui = dialogue.oui;
            fermer();
            oui();
          }}
          onCancel={fermer}
        />
      )}
    </Frame>
  );
}

interface ActionsDeLigne {
  ouvrir: (d: Dialogue) => void;
  relancer: (d: InvoiceRecord) => void;
  facturX: (d: InvoiceRecord) => void;
  deposer: (d: InvoiceRecord) => Promise<void>;
  editer: (d: InvoiceRecord) => void;
}

interface EtatFacture {
  retard: boolean;
  /** What the client still owes, its credit notes deducted. */
  reste: number;
  /** Whether a credit note can still be issued on it. */
  creditable: boolean;
}

const AUCUN_AVOIR: readonly InvoiceRecord[] = [];

/** A drawn row's state, from its own credit notes only: only the drawn rows are worked out. */
function etatFacture(
  d: InvoiceRecord,
  profil: ProfileRecord,
  avoirsDe: ReadonlyMap<string, readonly InvoiceRecord[]>,
  aujourdhui: string,
): EtatFacture {
  const avoirs = (typeof d.number === 'string' && avoirsDe.get(d.number)) || AUCUN_AVOIR;
  const vu = etatsVus.get(d);
  if (vu && vu.profil === profil && vu.avoirs === avoirs && vu.aujourdhui === aujourdhui) return vu.etat;
  const etat = {
    retard: estEnRetard(d, aujourdhui),
    reste: estAEncaisser(d) ? resteAPayer(d, profil, avoirs) : 0,
    creditable: avoirPossible(d, avoirs),
  };
  etatsVus.set(d, { profil, avoirs, aujourdhui, etat });
  return etat;
}

// A row redrawn over the same record, credit notes, profile and day keeps its state.
const etatsVus = new WeakMap<InvoiceRecord, { profil: ProfileRecord; avoirs: readonly InvoiceRecord[]; aujourdhui: string; etat: EtatFacture }>();

/**
 * The accepted quotes still to invoice, drawn by slices like the list below:
 * years of quotes can leave hundreds of them, most out of view.
 */
const DevisPrets = memo(function DevisPrets({
  devis,
  factures,
  ouvrir,
}: {
  devis: readonly QuoteRecord[];
  factures: readonly InvoiceRecord[];
  ouvrir: (d: Dialogue) => void;
}) {
  const [{ premiere, complete }] = useState(() => tranchesDuDebut(HAUTEUR_MIN_DEVIS));
  const [limite, fin] = useTranches(devis.length, 'devis', premiere, complete);
  return (
    <Card
      title="Devis acceptés prêts à être convertis"
      subtitle={`${devis.length} devis ${devis.length > 1 ? 'disponibles' : 'disponible'}`}
      style={{ marginBottom: 16 }}
    >
      {devis.slice(0, limite).map((q) => {
        const acompte = facturesDuDevis(q, factures).acompteHt;
        return (
          <div key={q.id} data-devis-pret={q.number} style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '6px 0' }}>
            <span className="g-mono">{q.number}</span>
            <span style={{ flex: 1 }}>{q.client} · {q.subject}</span>
            <span className="g-tnum">{euros(q.total_ht)}</span>
            {acompte > 0 && (
              <span style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>
                Acompte facturé {euros(acompte)} · reste {euros((Number(q.total_ht) || 0) - acompte)}
              </span>
            )}
            <button
              type="button"
              className="g-btn g-btn-accent"
              title={acompte > 0 ? "Émettre une autre facture d'acompte ou la facture de solde" : 'Convertir ce devis en facture'}
              onClick={() => ouvrir({ type: 'devis', q })}
            >
              {acompte > 0 ? 'Facturer le solde' : 'Convertir en facture'}
            </button>
          </div>
        );
      })}
      <div ref={fin} aria-hidden="true" />
    </Card>
  );
});

/** The lowest a ready quote gets: its button and padding. */
const HAUTEUR_MIN_DEVIS = 40;

/**
 * The window's height less the lowest the ready quotes' first slice can be
 * (at least a pixel: the margin under the window is still filled). Each
 * ready quote counts at its lowest, so the rows under them are never too few.
 */
function placeSousDevisPrets(n: number, hauteurFenetre = typeof window === 'undefined' ? 0 : window.innerHeight): number {
  if (n === 0 || !(hauteurFenetre > 0)) return hauteurFenetre;
  return Math.max(1, hauteurFenetre - Math.min(n, tranchesDuDebut(HAUTEUR_MIN_DEVIS, hauteurFenetre).premiere) * HAUTEUR_MIN_DEVIS);
}

const COLONNES = ['N° facture', 'Client', 'Description', 'Émise', 'Échéance', 'Statut', 'Total HT'];

interface LigneProps extends EtatFacture {
  d: InvoiceRecord;
  profil: ProfileRecord;
  actions: ActionsDeLigne;
}

const Ligne = memo(function Ligne({ d, profil, retard, reste, creditable, actions }: LigneProps) {
  const { ouvrir, relancer, facturX, editer, deposer } = actions;
  const [envoi, setEnvoi] = useState(false);
  const avoir = estAvoir(d);
  const emise = d.status !== 'draft';
  const suivi = suiviDe(d);
  const depose = suivi !== undefined;
  return (
    <tr data-facture={d.number}>
      <td className="g-mono">{d.number}</td>
      <td>
        {d.client}
        {depose && (
          <div>
            <PaStatusBadge invoice={d} compact />
          </div>
        )}
      </td>
      <td>{d.subject}</td>
      <td>{formatDateCourte(d.issued_at)}</td>
      <td style={retard ? { color: 'var(--g-expense)' } : undefined}>{formatDateCourte(d.due_at)}</td>
      <CelluleStatut d={d} retard={retard} />
      <CelluleTotal d={d} profil={profil} reste={reste} />
      <ActionsLigne>
        {!avoir && (
          <BoutonLigne
            titre={emise ? 'Consulter — facture émise : seuls l\'objet, le contact, les conditions et l\'échéance restent modifiables' : 'Modifier cette facture'}
            icone={emise ? 'eye' : 'pen'}
            onClick={() => editer(d)}
          />
        )}
        <BoutonLigne
          titre="Aperçu / Imprimer / PDF"
          icone="file"
          onClick={() => ouvrir({ type: 'apercu', html: generateInvoiceHtml(d, profil), titre: (avoir ? 'Avoir ' : 'Facture ') + d.number })}
        />
        <BoutonLigne titre="Télécharger en PDF" icone="download" onClick={() => void telechargerPdf(d, profil)} />
        <BoutonLigne titre="Envoyer par email" icone="mail" onClick={() => ouvrir({ type: 'email', d })} />
        {estAEncaisser(d) && <BoutonLigne titre="Payée" icone="euro" onClick={() => ouvrir({ type: 'paiement', d })} />}
        {retard && !avoir && <BoutonLigne titre={titreRelance(d.status)} icone="bell" onClick={() => relancer(d)} />}
        {creditable && <BoutonLigne titre="Émettre un avoir (total ou partiel) sur cette facture" icone="receipt" onClick={() => ouvrir({ type: 'avoir', d })} />}
        <BoutonLigne
          titre="Exporter le PDF avec XML Factur-X embarqué (factures entre entreprises) — enregistre un FICHIER sur votre ordinateur, sans rien transmettre"
          icone="paperclip"
          onClick={() => facturX(d)}
        />
        {depotPropose(d, profil) && (
          <BoutonLigne
            titre={depose ? `Déjà déposée sur le réseau (suivi n° ${suivi})` : envoi || depotEnCours(d.id) ? 'Dépôt en cours…' : 'Envoyer au client via ma plateforme agréée'}
            icone="send"
            disabled={envoi || depotEnCours(d.id)}
            onClick={() => {
              if (envoi) return;
              setEnvoi(true);
              void deposer(d).finally(() => setEnvoi(false));
            }}
          />
        )}
        <BoutonLigne
          titre={emise ? 'Un document émis ne se supprime pas — cliquer pour savoir comment l\'annuler' : 'Supprimer ce brouillon'}
          icone="trash"
          onClick={() => ouvrir({ type: 'supprimer', d })}
        />
      </ActionsLigne>
    </tr>
  );
});
