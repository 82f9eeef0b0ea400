// "/factures/nouvelle" and "/factures/edition/:id": a new invoice, created
// already issued, or a draft invoice; an issued one opens for consultation.
import { BoutonCorrigerTexte } from '../../editeur/BoutonCorrigerTexte';
import { useMemo, useRef, useState } from 'react';
import { Navigate, useNavigate, useParams } from 'react-router-dom';
import { Frame } from '../../core/navigation/Frame';
import { Card } from '../../core/components/Card';
import { Icon } from '../../core/components/Icon';
import { ConfirmDialog } from '../../core/components/ConfirmDialog';
import { ChampDate, useDatesInexistantes } from '../../core/components/ChampDate';
import { toast } from '../../core/notices/toast';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../../core/profiles/profil';
import { effacerBrouillon, useBrouillonEditeur } from '../../core/stores/brouillons';
import { fermerOnglet, useOngletEditeur } from '../../core/stores/useEditorTabsStore';
import { LeaveDocumentDialog } from '../../editeur/LeaveDocumentDialog';
import { DraftFoundNotice } from '../../editeur/DraftBanner';
import { DATE_MAX, DATE_MIN, TexteExtensible } from '../../editeur/champs';
import { useClientsStore, useInvoicesStore, type InvoiceRecord, type LineRecord } from '../../domaine/ventes/stores';
import { estVerrouillee } from '../../domaine/ventes/verrou';
import { anneeDeNumerotation } from '../../domaine/ventes/numerotation';
import { auCentime, montantsFacture, natureOperation, tvaEmissionDuProfil } from '../../domaine/ventes/montants';
import { montantFr, type ChampsEncaissement } from '../../domaine/ventes/paiements';
import { cleBrouillonFacture, encaissementParDefaut, euros } from '../liste';
import {
  LIBELLE_NATURE,
  avecClient,
  avecDateEmission,
  avoirsADeduire,
  brouillonDeFacture,
  brouillonFactureVide,
  enregistrerFacture,
  factureApercu,
  montantAvoir,
  type BrouillonFacture,
  type NatureChoisie,
} from '../brouillonFacture';
import { IssuedInvoiceView } from './IssuedInvoiceView';
import { InvoiceLinesCard } from './InvoiceLinesCard';
import { InvoiceLivePreview } from './InvoiceLivePreview';
import { PaymentFields } from './dialogues';

/** The route: unknown invoices go back to the list; an issued one opens for consultation. */
export function InvoiceEditor() {
  const { id } = useParams();
  const profil = useProfilesStore((s) => s.current);
  const facture = useInvoicesStore((s) => (id ? s.items.find((f) => f.id === id && f.profile_id === profil.id) : undefined));
  if (id && !facture) return <Navigate to="/factures" replace />;
  if (facture && estVerrouillee(facture)) return <IssuedInvoiceView key={facture.id} invoice={facture} />;
  return <EditeurFacture key={profil.id + ':' + (id ?? 'nouvelle')} profil={profil} facture={facture} />;
}

const colonne = { display: 'flex', flexDirection: 'column', gap: 4 } as const;

interface Question {
  message: string;
  repondre: (oui: boolean) => void;
}

function EditeurFacture({ profil, facture }: { profil: ProfileRecord; facture: InvoiceRecord | undefined }) {
  const navigate = useNavigate();
  const cle = cleBrouillonFacture(profil.id, facture?.id);
  const { draft, setDraft, dirty, retrouve, repartir } = useBrouillonEditeur<BrouillonFacture>(cle, () =>
    facture ? brouillonDeFacture(facture) : brouillonFactureVide(),
  );
  const [quitter, setQuitter] = useState(false);
  const [question, setQuestion] = useState<Question | null>(null);
  const [dejaPayee, setDejaPayee] = useState(false);
  const [paiement, setPaiement] = useState<ChampsEncaissement>(() => ({ ...encaissementParDefaut({}, profil), activityId: '', activiteBiensId: '' }));
  const [occupe, setOccupe] = useState(false);
  const enCours = useRef(false);
  const dates = useDatesInexistantes();

  const clients = useClientsStore((s) => s.items);
  const fiches = useMemo(() => clients.filter((c) => c.profile_id === profil.id), [clients, profil.id]);
  const docs = useInvoicesStore((s) => s.items);
  const numeroSuivant = useInvoicesStore((s) => s.nextNumber(anneeDeNumerotation(draft.issuedAt)));
  const numero = facture?.number ?? numeroSuivant;
  const tva = tvaEmissionDuProfil(profil);
  const avoirs = useMemo(() => avoirsADeduire(docs, profil.id, draft.client, facture?.id), [docs, profil.id, draft.client, facture?.id]);
  const avoir = avoirs.find((a) => a.number === draft.creditRef);
  const G = avoir ? montantAvoir(avoir, profil) : 0;
  const apercu = useMemo(() => factureApercu(draft, profil, numero, { avoir, montantAvoir: G }), [draft, profil, numero, avoir, G]);

  useOngletEditeur('factures', facture ? '/factures/edition/' + facture.id : '/factures/nouvelle', dirty);

  const effacer = () => {
    effacerBrouillon(cle);
    fermerOnglet('factures');
  };
  const versLaListe = () => {
    effacer();
    navigate('/factures');
  };
  const fermer = () => (dirty ? setQuitter(true) : versLaListe());

  const demander = (message: string) =>
    new Promise<boolean>((resolve) =>
      setQuestion({
        message,
        repondre: (oui) => {
          setQuestion(null);
          resolve(oui);
        },
      }),
    );

  const enregistrer = async () => {
    if (enCours.current) return;
    const inexistante = dates.erreur();
    if (inexistante) {
      toast.error(inexistante, 10_000);
      return;
    }
    enCours.current = true;
    setOccupe(true);
    try {
      const ok = await enregistrerFacture({
        brouillon: draft,
        profil,
        facture,
        docs: useInvoicesStore.getState().items,
        clients: useClientsStore.getState().items,
        demander,
        paiement: !facture && dejaPayee ? paiement : undefined,
      });
      if (ok) versLaListe();
    } finally {
      enCours.current = false;
      setOccupe(false);
    }
  };

  const cocherDejaPayee = (coche: boolean) => {
    setDejaPayee(coche);
    if (!coche) return;
    const defaut = encaissementParDefaut({ ...apercu, status: 'issued' }, profil);
    setPaiement((p) => ({ ...p, activityId: p.activityId || defaut.activityId, activiteBiensId: p.activiteBiensId || defaut.activiteBiensId }));
  };

  const mettre = <K extends keyof BrouillonFacture>(k: K) => (v: BrouillonFacture[K]) => setDraft((d) => ({ ...d, [k]: v }));
  const champ = (libelle: string, k: 'subject' | 'contact' | 'adresse' | 'clientSiren' | 'livraison', extra: Record<string, unknown> = {}) => (
    k === 'subject' ? (
      // The button stays out of the label, which would otherwise name it.
      <div style={colonne} className="g-field-label">
        <span>
          {libelle}
          <BoutonCorrigerTexte text={draft.subject} onCorrected={mettre('subject')} />
        </span>
        <input className="g-input" aria-label={libelle} value={draft[k]} onChange={(e) => mettre(k)(e.target.value)} {...extra} />
      </div>
    ) : (
      <label style={colonne} className="g-field-label">
        <span>{libelle}</span>
        <input className="g-input" aria-label={libelle} value={draft[k]} onChange={(e) => mettre(k)(e.target.value)} {...extra} />
      </label>
    )
  );
  // `nom` is the field as the saving refusals name it.
  const champDate = (libelle: string, nom: string, valeur: string, changer: (v: string) => void, min = DATE_MIN) => (
    <label style={colonne} className="g-field-label">
      <span>{libelle}</span>
      <ChampDate aria-label={libelle} min={min} max={DATE_MAX} {...dates.champ(nom, valeur, changer)} />
    </label>
  );

  const libellees = draft.items.filter((l) => typeof l.label === 'string' && l.label.trim() !== '');
  const totalLignes = auCentime(draft.items.reduce((s, l) => s + (Number(l.total) || 0), 0));
  const montants = montantsFacture({ items: draft.items, total_ht: totalLignes, tva_emission: tva, credit_applied: G }, profil);
  const ttc = tva.collecte ? ' TTC' : '';

  const actions = (
    <button type="button" className="g-btn g-btn-ghost" onClick={fermer}>
      <Icon name="x" size={14} />
      Fermer
    </button>
  );

  return (
    <Frame crumbs={[profil.name, 'Factures', facture ? facture.number : 'Nouvelle facture']} actions={actions}>
      <div className="g-page-head" data-ecran="editeur-facture">
        <div className="g-page-head-meta">
          <button type="button" className="g-btn g-btn-ghost" onClick={fermer}>Retour aux factures</button>
          <h1 className="g-h1">{facture ? 'Modifier la facture ' + facture.number : 'Nouvelle facture'}</h1>
          <div className="g-sub">{facture ? 'Reprenez la rédaction là où vous vous êtes arrêté.' : 'Création directe, sans passer par un devis.'}</div>
        </div>
      </div>
      {retrouve && <DraftFoundNotice onRestart={repartir} />}
      <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 1fr) minmax(0, 1fr)', gap: 16, alignItems: 'start' }}>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 16, minWidth: 0 }}>
          <Card>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 10, fontSize: 13 }} data-champs-facture="">
              <label style={colonne} className="g-field-label">
                <span>Client</span>
                <input
                  className="g-input"
                  aria-label="Client"
                  list="facture-fiches-clients"
                  value={draft.client}
                  onChange={(e) => {
                    const nom = e.target.value;
                    setDraft((d) => avecClient(d, nom, useClientsStore.getState().items, profil.id));
                  }}
                />
              </label>
              <datalist id="facture-fiches-clients">
                {fiches.map((c) => (
                  <option key={c.id} value={c.name} />
                ))}
              </datalist>
              {champ('Objet', 'subject', { placeholder: 'Ex. Prestation de services' })}
              {champ('Contact (optionnel)', 'contact')}
              {champ('Adresse du client (optionnel)', 'adresse')}
              {champ('SIREN du client (professionnel)', 'clientSiren', { placeholder: '9 chiffres — vide pour un particulier', 'data-sans-correction': '' })}
              <label style={colonne} className="g-field-label" title="Mention obligatoire : livraison de biens, prestation de services, ou les deux">
                <span>Nature de l'opération</span>
                <select
                  className="g-select"
                  aria-label="Nature de l'opération"
                  value={draft.nature}
                  onChange={(e) => mettre('nature')(e.target.value as NatureChoisie)}
                >
                  <option value="">{'Automatique — ' + LIBELLE_NATURE[natureOperation(libellees, profil)]}</option>
                  {(Object.keys(LIBELLE_NATURE) as (keyof typeof LIBELLE_NATURE)[]).map((k) => (
                    <option key={k} value={k}>{LIBELLE_NATURE[k]}</option>
                  ))}
                </select>
              </label>
              {champ('Adresse de livraison (si différente de l\'adresse du client)', 'livraison', {
                placeholder: 'Ex. 12 rue des Lilas, 44000 Nantes — laisser vide sinon',
              })}
            </div>
          </Card>
          <InvoiceLinesCard items={draft.items} setItems={(maj: (l: LineRecord[]) => LineRecord[]) => setDraft((d) => ({ ...d, items: maj(d.items) }))} />
          <Card>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 10, fontSize: 13 }}>
              <div style={{ display: 'flex', gap: 12, flexWrap: 'wrap' }}>
                {champDate("Date d'émission", "La date d'émission", draft.issuedAt, (v) => setDraft((d) => avecDateEmission(d, v)))}
                {champDate('Prestation / livraison', 'La date de la prestation / livraison', draft.serviceDate, mettre('serviceDate'))}
                {champDate('Échéance', "L'échéance", draft.dueAt, (v) => setDraft((d) => ({ ...d, dueAt: v, dueTouched: true })), draft.issuedAt || DATE_MIN)}
              </div>
              {avoirs.length > 0 && (
                <label style={colonne} className="g-field-label">
                  <span>Avoir à déduire</span>
                  <select className="g-select" aria-label="Avoir à déduire" value={avoir ? draft.creditRef : ''} onChange={(e) => mettre('creditRef')(e.target.value)}>
                    <option value="">— Aucun —</option>
                    {avoirs.map((a) => (
                      <option key={a.id} value={a.number}>
                        {`${a.number} · ${montantFr(Math.abs(Number(a.total_ht) || 0))} €${a.rectifies ? ` (sur ${a.rectifies})` : ''}`}
                      </option>
                    ))}
                  </select>
                  {avoir && (
                    <span className="g-sub" data-avoir-deduit="">
                      {`L'avoir (${montantFr(G)} €${ttc}) est retiré du net à payer. À l'encaissement de cette facture, il sera soldé : le chiffre d'affaires retiendra alors la somme réellement reçue.`}
                    </span>
                  )}
                </label>
              )}
              {!facture && (
                <>
                  <label style={{ display: 'inline-flex', gap: 6, alignItems: 'center' }}>
                    <input type="checkbox" checked={dejaPayee} onChange={(e) => cocherDejaPayee(e.target.checked)} />
                    Déjà payée — enregistrer l'encaissement maintenant
                  </label>
                  {dejaPayee && <PaymentFields invoice={{ ...apercu, status: 'issued' }} value={paiement} change={setPaiement} />}
                </>
              )}
              <div>
                <div className="g-field-label">Conditions de paiement (optionnel)</div>
                <TexteExtensible
                  label="Conditions de paiement (optionnel)"
                  value={draft.conditions}
                  onChange={mettre('conditions')}
                  placeholder="Ex. Paiement à 30 jours par virement."
                />
              </div>
              <div style={{ display: 'flex', gap: 8, justifyContent: 'flex-end', alignItems: 'center', flexWrap: 'wrap' }}>
                <span style={{ flex: 1 }} data-total-facture="" className="g-tnum">
                  {avoir
                    ? `Total : ${euros(totalLignes)} HT${tva.collecte ? ` · ${euros(montants.ttc)} TTC` : ''} − avoir ${euros(G)}${ttc} = ${euros(montants.netAPayer)} à payer`
                    : `Total : ${euros(totalLignes)} HT`}
                </span>
                <button type="button" className="g-btn g-btn-ghost" onClick={fermer}>Fermer</button>
                <button type="button" className="g-btn g-btn-accent" disabled={occupe} onClick={() => void enregistrer()}>
                  {facture ? 'Enregistrer les modifications' : 'Créer la facture'}
                </button>
              </div>
            </div>
          </Card>
        </div>
        <InvoiceLivePreview invoice={apercu} />
      </div>
      {question && (
        <ConfirmDialog
          title="Émettre la facture ?"
          message={question.message}
          confirmLabel="Oui"
          cancelLabel="Non"
          onConfirm={() => question.repondre(true)}
          onCancel={() => question.repondre(false)}
        />
      )}
      {quitter && (
        <LeaveDocumentDialog
          message={
            facture
              ? `Les modifications apportées à la facture ${facture.number} ne sont pas encore enregistrées.`
              : "Cette facture n'est pas encore créée. En gardant le brouillon, vous retrouverez votre saisie en cliquant sur Nouvelle facture. Elle ne reçoit son numéro qu'au moment de la création : la numérotation légale ne doit pas avoir de trou."
          }
          saveLabel={facture ? 'Enregistrer et quitter' : 'Garder le brouillon et quitter'}
          onSave={() => {
            setQuitter(false);
            if (facture) {
              void enregistrer();
              return;
            }
            fermerOnglet('factures');
            navigate('/factures');
          }}
          onLeave={versLaListe}
          onStay={() => setQuitter(false)}
        />
      )}
    </Frame>
  );
}
