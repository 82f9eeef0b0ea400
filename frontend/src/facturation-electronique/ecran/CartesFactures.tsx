// The screen's blocks about the invoices themselves: the box of received
// invoices, the invoices still to deposit, and the two deadlines.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Card } from '../../core/components/Card';
import { Icon } from '../../core/components/Icon';
import { formatDateCourte, avecSigneMoins } from '../../core/format/format';
import { toast } from '../../core/notices/toast';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { confirmer } from '../../lib/api/native';
import { useExpensesStore } from '../../domaine/gestion/stores';
import { useClientsStore, useInvoicesStore } from '../../domaine/ventes/stores';
import type { InvoiceRecord } from '../../domaine/ventes/records';
import { depenseDepuisFacture, facturesAEnvoyer, releverBoite, type PaReceivedInvoice } from '../../plateforme/boite';
import { DATE_EMISSION_OBLIGATOIRE, DATE_RECEPTION_OBLIGATOIRE, dateLongue, joursRestants } from '../../plateforme/connexion';
import { ficheClient, raisonSansSiren } from '../../plateforme/destinataire';
import { envoyerFactureAuReseau, messagePlateforme } from '../../plateforme/envoi';
import { releverSuivi } from '../../plateforme/suivi';

const EUROS = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: 2 });

export function ReceivedInvoicesCard({ joignable }: { joignable: boolean | undefined }) {
  const profil = useProfilesStore((s) => s.current);
  const depenses = useExpensesStore((s) => s.items);
  const [recues, setRecues] = useState<PaReceivedInvoice[] | null>(null);
  const [occupe, setOccupe] = useState(false);
  const vivant = useRef(true);

  const relever = async (silencieux: boolean) => {
    setOccupe(true);
    try {
      const r = await releverBoite(silencieux);
      if (r && vivant.current) setRecues(r);
    } finally {
      if (vivant.current) setOccupe(false);
    }
  };

  useEffect(() => {
    vivant.current = true;
    setRecues(null);
    void relever(true);
    const t = setInterval(() => void relever(true), 600_000);
    return () => {
      vivant.current = false;
      clearInterval(t);
    };
  }, [profil.id]);

  const liees = new Set(depenses.filter((d) => d.profile_id === profil.id).map((d) => d.pa_invoice_id));
  return (
    <Card
      title="Factures reçues"
      subtitle="Ce que vos fournisseurs vous ont adressé via SUPER PDP."
      action={
        <button type="button" className="g-btn" disabled={occupe} onClick={() => void relever(false)}>
          <Icon name="download" size={13} /> {occupe ? 'Relève en cours…' : 'Relever ma boîte'}
        </button>
      }
    >
      <div data-factures-recues>
        {recues === null ? (
          <p>
            {`Depuis le ${dateLongue(DATE_RECEPTION_OBLIGATOIRE)}, vos fournisseurs peuvent vous facturer par le réseau officiel. Cliquez sur `}
            <b>Relever ma boîte</b>
            {' pour voir ce qui vous attend.'}
          </p>
        ) : recues.length === 0 ? (
          <p>
            {joignable === true
              ? "Rien pour l'instant. C'est le cas normal tant que vos fournisseurs n'émettent pas encore par le réseau — vous êtes joignable, la boîte est simplement vide."
              : joignable === false
                ? "Rien pour l'instant — mais vous n'êtes pas encore joignable : vos fournisseurs ne peuvent pas vous envoyer de facture tant que votre inscription à l'annuaire n'est pas active (voir plus bas)."
                : "Rien pour l'instant. Vérifiez plus bas que vous êtes bien joignable : sans inscription active à l'annuaire, aucune facture ne peut arriver ici."}
          </p>
        ) : (
          <>
            {recues.map((f) => {
              const montant = f.total_ttc ?? f.total_ht ?? 0;
              const devise = f.devise ?? 'EUR';
              return (
                <div key={String(f.id)} data-recue={f.numero} style={{ display: 'grid', gridTemplateColumns: '1fr 110px 110px 150px', gap: 8, alignItems: 'center', padding: '6px 0' }}>
                  <div>
                    <b>{f.fournisseur}</b>
                    <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{f.numero + (f.fournisseur_siren ? ` · SIREN ${f.fournisseur_siren}` : '')}</div>
                  </div>
                  <div>{f.date_emission ? formatDateCourte(f.date_emission) : '—'}</div>
                  <div>{`${avecSigneMoins(EUROS.format(montant))} ${devise === 'EUR' ? '€' : devise}`}</div>
                  <div>
                    {liees.has(String(f.id)) ? (
                      <span style={{ color: 'var(--g-revenue)' }}>
                        <Icon name="check" size={13} /> Dans vos dépenses
                      </span>
                    ) : (
                      <button type="button" className="g-btn" title="Créer une dépense pré-remplie depuis cette facture" onClick={() => depenseDepuisFacture(f)}>
                        <Icon name="plus" size={13} /> En dépense
                      </button>
                    )}
                  </div>
                </div>
              );
            })}
            <p style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>
              La catégorie comptable n'est pas devinée : classez chaque dépense dans l'écran Dépenses, sinon votre résultat sera faux sans que rien ne le signale.
            </p>
          </>
        )}
      </div>
    </Card>
  );
}

export function InvoicesToSendCard() {
  const profil = useProfilesStore((s) => s.current);
  const factures = useInvoicesStore((s) => s.items);
  const clients = useClientsStore((s) => s.items);
  const navigate = useNavigate();
  const [envoi, setEnvoi] = useState<string | null>(null);
  const [tout, setTout] = useState(false);
  const liste = facturesAEnvoyer(factures, profil, clients);
  const deposees = factures.filter((f) => f.profile_id === profil.id && f.pa_sent_id !== undefined && f.pa_sent_id !== null).length;
  const montrees = tout ? liste : liste.slice(0, 8);

  const envoyer = async (f: InvoiceRecord) => {
    setEnvoi(f.id);
    try {
      const r = await envoyerFactureAuReseau(f, profil, clients);
      toast.ok(`Facture ${f.number} déposée sur le réseau (suivi n° ${r.id}). La remise au client est ensuite assurée par la plateforme.`, 9000);
      setTimeout(() => void releverSuivi(true), 8000);
    } catch (e) {
      toast.error(messagePlateforme(e), 12_000);
    } finally {
      setEnvoi(null);
    }
  };
  const sansSiren = async (f: InvoiceRecord, raison: string) => {
    const fiche = ficheClient(f, profil, clients);
    if (!fiche) {
      toast.info(`${raison} Ce client n'a pas encore de fiche : créez-la dans l'écran Clients.`, 14_000);
      return;
    }
    if (await confirmer(`${raison}\n\nOuvrir la fiche de « ${fiche.name} » ?`)) navigate('/clients', { state: { recherche: fiche.name, ouvrir: fiche.id } });
  };

  return (
    <Card
      title="Envoyer mes factures"
      subtitle={`Dépose la facture sur le réseau officiel. L'envoi par le réseau est possible dès maintenant ; il devient obligatoire pour vous à partir du ${dateLongue(DATE_EMISSION_OBLIGATOIRE)}.`}
      action={
        <button type="button" className="g-btn" onClick={() => navigate('/factures')}>
          <Icon name="receipt" size={13} /> Toutes mes factures
        </button>
      }
    >
      <div data-factures-a-envoyer>
        {liste.length === 0 && (
          <p>
            {deposees > 0
              ? `Tout est à jour : ${deposees} ${deposees > 1 ? 'factures déjà déposées' : 'facture déjà déposée'} sur le réseau.`
              : 'Aucune facture à envoyer pour le moment.'}
          </p>
        )}
        {montrees.map((f) => {
          const raison = raisonSansSiren(f, profil, clients);
          return (
            <div key={f.id} data-a-envoyer={f.number} style={{ display: 'grid', gridTemplateColumns: '1fr 130px 120px', gap: 8, alignItems: 'center', padding: '6px 0' }}>
              <div>
                <b>{f.client}</b>
                <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{`${f.number} · ${formatDateCourte(f.issued_at)}`}</div>
              </div>
              <div>{`${avecSigneMoins(EUROS.format(Number(f.total_ht) || 0))} €`}</div>
              <div>
                {raison !== null ? (
                  <button type="button" className="g-btn g-btn-ghost" title={raison} onClick={() => void sansSiren(f, raison)}>
                    <Icon name="info" size={13} /> Pas de SIREN
                  </button>
                ) : (
                  <button type="button" className="g-btn g-btn-accent" disabled={envoi === f.id} onClick={() => void envoyer(f)}>
                    <Icon name="send" size={13} /> {envoi === f.id ? 'Envoi…' : 'Envoyer'}
                  </button>
                )}
              </div>
            </div>
          );
        })}
        {liste.length > 8 && (
          <button type="button" className="g-btn g-btn-ghost" onClick={() => setTout(!tout)}>
            {tout ? 'Réduire la liste' : `Voir tout (${liste.length})`}
          </button>
        )}
        <p style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>
          {'Seules les factures à des '}
          <b>entreprises</b>
          {' passent par le réseau : il faut le SIREN du client dans sa fiche. Un '}
          <b>particulier</b>
          {" ne reçoit pas de facture électronique — envoyez-lui votre PDF comme d'habitude."}
        </p>
      </div>
    </Card>
  );
}

export function DeadlineCards({ connecte }: { connecte: boolean }) {
  const carte = (titre: string, icone: string, date: Date, ligne: string, vive: boolean) => {
    const n = joursRestants(date);
    return (
      <Card title={<><Icon name={icone} size={14} /> {titre}</>} style={vive ? { flex: 1, background: 'linear-gradient(135deg, var(--g-accent-soft), transparent)' } : { flex: 1 }}>
        <div data-echeance={titre} style={{ fontSize: 28, fontWeight: 600 }}>{n > 0 ? `J\u2212${n}` : 'En vigueur'}</div>
        <div style={{ fontSize: 12.5, color: 'var(--g-ink-3)' }}>{ligne}</div>
      </Card>
    );
  };
  const jours = joursRestants(DATE_RECEPTION_OBLIGATOIRE);
  return (
    <div style={{ display: 'flex', gap: 16 }}>
      {carte('Recevoir — obligatoire pour tous', 'download', DATE_RECEPTION_OBLIGATOIRE, `${dateLongue(DATE_RECEPTION_OBLIGATOIRE)} — sans exception de taille, micro comprise.`, !connecte && jours > 0 && jours <= 90)}
      {carte('Émettre — TPE / micro', 'send', DATE_EMISSION_OBLIGATOIRE, `${dateLongue(DATE_EMISSION_OBLIGATOIRE)} — d'ici là, vous facturez comme aujourd'hui.`, false)}
    </div>
  );
}
