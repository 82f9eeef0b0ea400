// An issued invoice opened from the list: consultation of everything it holds (the locked fields shown disabled),
// the four fields that stay editable, its fingerprint.
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Frame } from '../../core/navigation/Frame';
import { Card } from '../../core/components/Card';
import { ConfirmDialog } from '../../core/components/ConfirmDialog';
import { ChampDate } from '../../core/components/ChampDate';
import { toast } from '../../core/notices/toast';
import { formatDateCourte, messageErreur } from '../../core/format/format';
import { jourLocal } from '../../core/format/dates';
import { validerDate, validerOrdreDates, validerTexte } from '../../core/format/validation';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { useInvoicesStore, type InvoiceRecord } from '../../domaine/ventes/stores';
import { verifierEmpreinte } from '../../domaine/ventes/verrou';
import { annulerEncaissement } from '../../domaine/ventes/paiements';
import { euros } from '../liste';
import { fermerOnglet, useOngletEditeur } from '../../core/stores/useEditorTabsStore';
import { LeaveDocumentDialog } from '../../editeur/LeaveDocumentDialog';
import { InvoiceLivePreview } from './InvoiceLivePreview';
import { InvoiceLinesCard } from './InvoiceLinesCard';
import { LIBELLE_NATURE } from '../brouillonFacture';
import { natureOperation } from '../../domaine/ventes/montants';

export function FingerprintLine({ invoice }: { invoice: InvoiceRecord }) {
  const [intacte, setIntacte] = useState<boolean | undefined>(undefined);
  const empreinte = invoice.empreinte_sha256;
  useEffect(() => {
    let vivant = true;
    setIntacte(undefined);
    verifierEmpreinte(invoice).then(
      (r) => vivant && setIntacte(r),
      () => vivant && setIntacte(undefined),
    );
    return () => {
      vivant = false;
    };
  }, [invoice]);
  if (typeof empreinte !== 'string' || empreinte === '') {
    return <div data-empreinte="" style={{ fontSize: 12 }}>Empreinte SHA-256 : calcul en cours…</div>;
  }
  return (
    <div data-empreinte="" style={{ fontSize: 12, wordBreak: 'break-all' }}>
      Empreinte SHA-256 :{' '}
      <span className="g-mono" style={{ userSelect: 'all' }} title={'Empreinte SHA-256 du contenu légal : ' + empreinte}>{empreinte}</span>
      {' · '}
      {invoice.empreinte_retroactive ? 'calculée a posteriori le ' : 'scellée le '}
      {formatDateCourte(invoice.empreinte_at)}
      {intacte === true && ' · contenu intact'}
      {intacte === false && (
        <span style={{ color: 'var(--g-expense)' }}> · le contenu ne correspond plus à l'empreinte (modifié hors de l'application ?)</span>
      )}
    </div>
  );
}

interface Modifiables {
  subject: string;
  contact: string;
  conditions: string;
  due_at: string;
}

const champsDe = (f: InvoiceRecord): Modifiables => ({
  subject: f.subject ?? '',
  contact: f.contact ?? '',
  conditions: f.conditions ?? '',
  due_at: jourLocal(f.due_at),
});

export function IssuedInvoiceView({ invoice }: { invoice: InvoiceRecord }) {
  const navigate = useNavigate();
  const profil = useProfilesStore((s) => s.current);
  const [initial] = useState(() => champsDe(invoice));
  const [champs, setChamps] = useState(initial);
  const [annuler, setAnnuler] = useState(false);
  const [quitter, setQuitter] = useState(false);
  const dirty = JSON.stringify(champs) !== JSON.stringify(initial);
  useOngletEditeur('factures', '/factures/edition/' + invoice.id, dirty);
  const versLaListe = () => {
    fermerOnglet('factures');
    navigate('/factures');
  };
  const fermer = () => (dirty ? setQuitter(true) : versLaListe());
  const apercu = useMemo(() => ({ ...invoice, ...champs }), [invoice, champs]);

  const enregistrer = () => {
    const refus =
      validerTexte(champs.subject, "L'objet", 50_000) ??
      validerDate(champs.due_at, "L'échéance") ??
      validerOrdreDates(jourLocal(invoice.issued_at), champs.due_at, "L'échéance ne peut pas précéder la date d'émission.");
    if (refus) {
      toast.error(refus);
      return;
    }
    const patch: Partial<InvoiceRecord> = {
      subject: champs.subject.trim() || 'Prestation',
      contact: champs.contact,
      conditions: champs.conditions.trim() === '' ? undefined : champs.conditions.trim(),
      due_at: champs.due_at === '' ? undefined : champs.due_at,
    };
    try {
      useInvoicesStore.getState().update(invoice.id, patch);
    } catch (erreur) {
      toast.error(messageErreur(erreur), 12_000);
      return;
    }
    toast.ok(`Facture ${invoice.number} mise à jour (objet, contact, conditions, échéance).`);
    versLaListe();
  };

  // What the lock keeps: shown as it is, not editable.
  const fige = (libelle: string, valeur: unknown, extra: Record<string, unknown> = {}) => (
    <label style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
      <span>{libelle}</span>
      <input className="g-input" aria-label={libelle} value={typeof valeur === 'string' ? valeur : ''} disabled readOnly {...extra} />
    </label>
  );
  const lignes = Array.isArray(invoice.items) ? invoice.items : [];
  const libellees = lignes.filter((l) => typeof l.label === 'string' && l.label.trim() !== '');
  const nature = invoice.nature_op === 'biens' || invoice.nature_op === 'services' || invoice.nature_op === 'mixte' ? invoice.nature_op : '';

  const champ = (libelle: string, cle: keyof Modifiables, extra: Record<string, unknown> = {}) => (
    <label style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
      <span>{libelle}</span>
      <input className="g-input" aria-label={libelle} value={champs[cle]} onChange={(e) => setChamps({ ...champs, [cle]: e.target.value })} {...extra} />
    </label>
  );

  return (
    <Frame
      crumbs={[profil.name, 'Factures', invoice.number]}
      actions={<button type="button" className="g-btn g-btn-ghost" onClick={fermer}>Fermer</button>}
    >
      <div className="g-page-head" data-ecran="facture-emise">
        <div className="g-page-head-meta">
          <button type="button" className="g-btn g-btn-ghost" onClick={fermer}>Retour aux factures</button>
          <h1 className="g-h1">Facture {invoice.number}</h1>
          <div className="g-sub">Facture émise : consultation, et mise à jour de l'objet, du contact, des conditions et de l'échéance.</div>
        </div>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 1fr) minmax(0, 1fr)', gap: 16 }}>
        <Card>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 10, fontSize: 13 }}>
            <div className="g-card" style={{ padding: 10, background: 'var(--g-pending-soft)' }}>
              Une facture émise ne se modifie plus : numéro, dates, client, lignes et montants sont verrouillés. Pour corriger une
              erreur, émettez un avoir depuis la liste des factures, puis une nouvelle facture.
              <FingerprintLine invoice={invoice} />
            </div>
            {fige('Client', invoice.client)}
            {champ('Objet', 'subject', { placeholder: 'Ex. Prestation de services' })}
            {champ('Contact (optionnel)', 'contact')}
            {fige('Adresse du client (optionnel)', invoice.client_address)}
            {fige('SIREN du client (professionnel)', invoice.client_siren, { placeholder: '9 chiffres — vide pour un particulier' })}
            <label style={{ display: 'flex', flexDirection: 'column', gap: 4 }} title="Mention obligatoire : livraison de biens, prestation de services, ou les deux">
              <span>Nature de l'opération</span>
              <select className="g-select" aria-label="Nature de l'opération" value={nature} disabled>
                <option value="">{'Automatique — ' + LIBELLE_NATURE[natureOperation(libellees, profil)]}</option>
                {(Object.keys(LIBELLE_NATURE) as (keyof typeof LIBELLE_NATURE)[]).map((k) => (
                  <option key={k} value={k}>{LIBELLE_NATURE[k]}</option>
                ))}
              </select>
            </label>
            {fige("Adresse de livraison (si différente de l'adresse du client)", invoice.delivery_address, {
              placeholder: 'Ex. 12 rue des Lilas, 44000 Nantes — laisser vide sinon',
            })}
            <InvoiceLinesCard items={lignes} setItems={() => {}} disabled />
            <div style={{ display: 'flex', gap: 12, flexWrap: 'wrap' }}>
              {fige("Date d'émission", jourLocal(invoice.issued_at), { type: 'date' })}
              {fige('Prestation / livraison', jourLocal(invoice.service_date), { type: 'date' })}
              <label style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
                <span>Échéance</span>
                <ChampDate aria-label="Échéance" min={jourLocal(invoice.issued_at)} value={champs.due_at} onChange={(v) => setChamps({ ...champs, due_at: v })} />
              </label>
            </div>
            {typeof invoice.credit_ref === 'string' && invoice.credit_ref !== '' && fige('Avoir à déduire', invoice.credit_ref)}
            {champ('Conditions de paiement (optionnel)', 'conditions', { placeholder: 'Ex. Paiement à 30 jours par virement.' })}
            <div style={{ display: 'flex', gap: 8, justifyContent: 'flex-end', alignItems: 'center' }}>
              <span style={{ flex: 1 }}>Total : {euros(invoice.total_ht)} HT</span>
              <button type="button" className="g-btn g-btn-ghost" onClick={fermer}>Fermer</button>
              {invoice.status === 'paid' && invoice.doc_type !== 'avoir' && (
                <button
                  type="button"
                  className="g-btn g-btn-ghost"
                  title="Le paiement a été enregistré par erreur : la facture redevient « émise » et ses revenus sont retirés"
                  onClick={() => setAnnuler(true)}
                >
                  Annuler l'encaissement
                </button>
              )}
              <button type="button" className="g-btn g-btn-accent" onClick={enregistrer}>Enregistrer les modifications</button>
            </div>
          </div>
        </Card>
        <InvoiceLivePreview invoice={apercu} locked />
      </div>
      {quitter && (
        <LeaveDocumentDialog
          message={`Les modifications apportées à la facture ${invoice.number} ne sont pas encore enregistrées.`}
          saveLabel="Enregistrer et quitter"
          onSave={() => {
            setQuitter(false);
            enregistrer();
          }}
          onLeave={versLaListe}
          onStay={() => setQuitter(false)}
        />
      )}
      {annuler && (
        <ConfirmDialog
          title="Annuler l'encaissement"
          message={`Annuler l'encaissement de la facture ${invoice.number} ? Elle redeviendra « émise » et son revenu sera retiré du Hub revenus.`}
          confirmLabel="Oui"
          cancelLabel="Non"
          onConfirm={() => {
            setAnnuler(false);
            try {
              annulerEncaissement(invoice.id);
              toast.ok(`Encaissement de ${invoice.number} annulé.`);
            } catch (erreur) {
              toast.error(messageErreur(erreur));
            }
          }}
          onCancel={() => setAnnuler(false)}
        />
      )}
    </Frame>
  );
}
