// "Suivi de mes factures envoyées": the payments to declare, then the
// deposited invoices with their network status and history.
import { useEffect, useState } from 'react';
import { Card } from '../../core/components/Card';
import { Icon } from '../../core/components/Icon';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { PaStatusBadge } from '../../plateforme/PaStatusBadge';
import { activityProfile } from '../../domaine/gestion/statut';
import { useInvoicesStore } from '../../domaine/ventes/stores';
import type { InvoiceRecord } from '../../domaine/ventes/records';
import { dateCourte, dateHeureCourte, detailTaux, montantEuros, texteEtatEncaissement } from '../../plateforme/affichage';
import { definitionStatut, evenementsFacture, texteMotif } from '../../domaine/plateforme/statuts';
import { usePaStatutsStore } from '../../domaine/plateforme/stores';
import { consulterFacture, demarrerSuiviPlateforme, ignorerEncaissement, releverSuivi, transmettreMaintenant } from '../../plateforme/suivi';

export function SentInvoicesTracking() {
  const profil = useProfilesStore((s) => s.current);
  const factures = useInvoicesStore((s) => s.items);
  const { factures: suivis, file, releves } = usePaStatutsStore();
  const [releve, setReleve] = useState(false);
  const [ouverte, setOuverte] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState<string | null>(null);
  const [toutes, setToutes] = useState(false);
  const [toutesAttente, setToutesAttente] = useState(false);

  useEffect(() => demarrerSuiviPlateforme(), []);

  const deposees = factures
    .filter((f) => f.profile_id === profil.id && f.pa_sent_id !== undefined && f.pa_sent_id !== null)
    .sort((a, b) => (b.pa_sent_at ?? '').localeCompare(a.pa_sent_at ?? ''));
  const attente = file.filter((i) => i.profile_id === profil.id && i.etat !== 'ignore');
  if (deposees.length === 0 && attente.length === 0) return null;
  const montrees = toutes ? deposees : deposees.slice(0, 10);
  // A long queue (a first connection after years of deposits) is shown ten at a time, like the invoices.
  const attenteMontree = toutesAttente ? attente : attente.slice(0, 10);
  const derniere = releves[profil.id];

  const actualiser = async () => {
    setReleve(true);
    try {
      await releverSuivi(false);
    } finally {
      setReleve(false);
    }
  };

  return (
    <Card
      title="Suivi de mes factures envoyées"
      subtitle={`Ce que la plateforme dit de chaque facture déposée — relevé automatiquement toutes les 10 minutes${derniere ? ` (dernière relève : ${dateHeureCourte(derniere)})` : ''}.`}
      action={
        <button type="button" className="g-btn" disabled={releve} onClick={() => void actualiser()}>
          <Icon name="download" size={13} /> {releve ? 'Relève…' : 'Actualiser'}
        </button>
      }
    >
      {attente.length > 0 && (
        <section data-encaissements style={{ marginBottom: 16 }}>
          <h3 className="g-h3">Encaissements à déclarer</h3>
          <p style={{ fontSize: 12.5, color: 'var(--g-ink-3)' }}>
            Pour une <b>prestation de services</b> dont la TVA est exigible à l'encaissement, la réforme impose de transmettre la date et le
            montant de chaque paiement reçu, par le statut « Encaissée » de la facture (art. 290 A du CGI). Rien de tel pour une vente de biens.
            {!activityProfile(profil).collecteTva &&
              " Vous êtes en franchise en base de TVA : si cette transmission vous concerne ou non reste à confirmer auprès de votre plateforme — en cas de doute, ne transmettez pas avant de l'avoir fait."}
            {' Un paiement pointé dans Calvorin part 10 minutes plus tard ; un paiement plus ancien attend votre accord.'}
          </p>
          {attenteMontree.map((i) => {
            const total = i.montants.reduce((s, m) => s + Number(m.montant), 0);
            const parTaux = detailTaux(i);
            return (
              <div key={i.invoice_id} data-encaissement={i.invoice_number} style={{ display: 'flex', gap: 8, alignItems: 'center', padding: '6px 0' }}>
                <div style={{ flex: 1 }}>
                  <div>{`Facture ${i.invoice_number} — ${montantEuros(total)} encaissés le ${dateCourte(i.date)}`}</div>
                  <div style={{ fontSize: 12, color: i.etat === 'bloque' ? 'var(--g-expense)' : 'var(--g-ink-3)' }}>{texteEtatEncaissement(i) + parTaux}</div>
                </div>
                <button
                  type="button"
                  className="g-btn g-btn-accent"
                  title="Transmet maintenant le statut « Encaissée » — définitif"
                  disabled={i.etat === 'envoi' || envoi === i.invoice_id}
                  onClick={() => {
                    setEnvoi(i.invoice_id);
                    void transmettreMaintenant(i.invoice_id).finally(() => setEnvoi(null));
                  }}
                >
                  <Icon name="send" size={13} /> {envoi === i.invoice_id ? 'Envoi…' : 'Transmettre'}
                </button>
                <button
                  type="button"
                  className="g-btn g-btn-ghost"
                  title="Ne pas transmettre cet encaissement (pointage erroné, déjà déclaré ailleurs)"
                  disabled={i.etat === 'envoi'}
                  onClick={() => ignorerEncaissement(i.invoice_id)}
                >
                  Ne pas transmettre
                </button>
              </div>
            );
          })}
          {attente.length > 10 && (
            <button type="button" className="g-btn g-btn-ghost" onClick={() => setToutesAttente(!toutesAttente)}>
              {toutesAttente ? 'Afficher moins' : `Afficher les ${attente.length} encaissements à déclarer`}
            </button>
          )}
        </section>
      )}
      {montrees.map((f: InvoiceRecord) => {
        const evenements = evenementsFacture(suivis, profil.id, f.pa_sent_id);
        const ouvert = ouverte === f.id;
        return (
          <div key={f.id} data-suivi={f.number} style={{ borderTop: '1px solid var(--g-line-soft)', padding: '8px 0' }}>
            <div style={{ display: 'flex', gap: 12, alignItems: 'center' }}>
              <div style={{ flex: 1 }}>
                <div>{`${f.number} · ${f.client}`}</div>
                <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{`Déposée le ${dateCourte(f.pa_sent_at)} · suivi n° ${f.pa_sent_id}`}</div>
              </div>
              <PaStatusBadge invoice={f} />
              <button
                type="button"
                className="g-btn g-btn-ghost"
                onClick={() => {
                  if (ouvert) setOuverte(null);
                  else {
                    setOuverte(f.id);
                    void consulterFacture(f);
                  }
                }}
              >
                {ouvert ? 'Masquer' : 'Historique'}
              </button>
            </div>
            {ouvert && (
              <ul data-historique style={{ margin: '6px 0 0', paddingLeft: 16, fontSize: 12 }}>
                {evenements.length === 0 && <li>Aucun événement reçu pour l'instant.</li>}
                {evenements.map((e) => {
                  const motif = texteMotif(e);
                  const libelle = e.code.startsWith('ppf:') ? `Administration : ${e.code.slice(4)}` : definitionStatut(e.code).libelle;
                  return (
                    <li key={e.id}>
                      <span style={{ fontVariantNumeric: 'tabular-nums', color: 'var(--g-ink-4)' }}>{dateHeureCourte(e.date)}</span>
                      {' · '}
                      {libelle} <span className="g-mono">({e.code})</span>
                      {motif && <i> — {motif}</i>}
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        );
      })}
      {deposees.length > 10 && (
        <button type="button" className="g-btn g-btn-ghost" onClick={() => setToutes(!toutes)}>
          {toutes ? 'Afficher moins' : `Afficher les ${deposees.length} factures déposées`}
        </button>
      )}
    </Card>
  );
}
