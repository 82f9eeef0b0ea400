// The invoice list's dialogs: payment, credit note, quote invoicing, deletion.
import { useMemo, useRef, useState } from 'react';
import { ConfirmDialog } from '../../core/components/ConfirmDialog';
import { toast } from '../../core/notices/toast';
import { addDaysIso, todayIso } from '../../core/format/dates';
import { messageErreur } from '../../core/format/format';
import { parseMontant } from '../../core/format/validation';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { useActivitiesStore } from '../../domaine/gestion/useActivitiesStore';
import { useRevenueStore } from '../../domaine/gestion/stores';
import { invoiceRevenueHt } from '../../domaine/gestion/revenus';
import { LIBELLE_MODE_REGLEMENT, supprimerBrouillonFacture, type InvoiceRecord, type QuoteRecord } from '../../domaine/ventes/stores';
import { auCentime, tvaDeFacture } from '../../domaine/ventes/montants';
import { facturesDuDevis } from '../../domaine/ventes/stores';
import { estVerrouillee } from '../../domaine/ventes/verrou';
import {
  emettreAvoir,
  enregistrerEncaissement,
  facturerDevis,
  resteACrediter,
  resteAPayer,
  ventilationBiensServices,
  type ChampsEncaissement,
  type TypeFacturation,
} from '../../domaine/ventes/paiements';
import { encaissementParDefaut, euros, libelleStatutExport } from '../liste';
import { ModalFrame } from './ModalFrame';
import { ChampDate } from '../../core/components/ChampDate';

const SEUIL = 0.005;

/** `docs`: where its credit notes are looked for; the list hands only the profile's credit notes. */
export const avoirPossible = (d: InvoiceRecord, docs?: readonly InvoiceRecord[]): boolean =>
  d.doc_type !== 'avoir' && d.status !== 'draft' && d.status !== 'annulee' && resteACrediter(d, docs) > 0;

const champ = { display: 'flex', flexDirection: 'column', gap: 4 } as const;

// ---------------------------------------------------------------- PaymentFields

export interface PaymentFieldsProps {
  invoice: Partial<InvoiceRecord>;
  value: ChampsEncaissement;
  change: (v: ChampsEncaissement) => void;
}

export function PaymentFields({ invoice, value, change }: PaymentFieldsProps) {
  const profil = useProfilesStore((s) => s.current);
  const toutes = useActivitiesStore((s) => s.items);
  const activites = useMemo(() => toutes.filter((a) => a.profile_id === profil.id && a.archived !== true), [toutes, profil.id]);
  const v = ventilationBiensServices(invoice, profil);
  const mixte = Math.abs(v.services) >= SEUIL && Math.abs(v.biens) >= SEUIL;
  const selecteur = (libelle: string, cle: 'activityId' | 'activiteBiensId', titre?: string) => (
    <label style={champ} title={titre}>
      <span>{libelle}</span>
      <select className="g-select" aria-label={libelle} value={value[cle] ?? ''} onChange={(e) => change({ ...value, [cle]: e.target.value })}>
        {activites.map((a) => (
          <option key={a.id} value={a.id}>{a.name}</option>
        ))}
      </select>
    </label>
  );
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }} data-champs-encaissement="">
      <label style={champ} title="Date à laquelle l'argent a été reçu (relevé bancaire) : elle fixe le mois de la déclaration URSSAF et l'exercice">
        <span>Date d'encaissement</span>
        <ChampDate aria-label="Date d'encaissement" min="1990-01-01" max={todayIso()} value={value.date} onChange={(d) => change({ ...value, date: d })} />
      </label>
      <label style={champ}>
        <span>Mode de règlement</span>
        <select className="g-select" aria-label="Mode de règlement" value={value.mode} onChange={(e) => change({ ...value, mode: e.target.value })}>
          {Object.entries(LIBELLE_MODE_REGLEMENT).map(([k, l]) => (
            <option key={k} value={k}>{l}</option>
          ))}
        </select>
      </label>
      {activites.length === 0 ? (
        <div style={{ color: 'var(--g-ink-3)' }}>Aucune activité à créditer : créez-en une dans Paramètres → Activités.</div>
      ) : mixte ? (
        <>
          {selecteur(`Activité — part services (${euros(v.services)} HT)`, 'activityId')}
          {selecteur(
            `Activité — part marchandises (${euros(v.biens)} HT)`,
            'activiteBiensId',
            'Les ventes de marchandises se déclarent à part à l\'URSSAF (taux et plafond propres)',
          )}
        </>
      ) : (
        selecteur('Activité', 'activityId')
      )}
    </div>
  );
}

/** An activity chosen for one part only serves both when the invoice is not mixed. */
const champsPourOperation = (c: ChampsEncaissement): ChampsEncaissement => ({
  date: c.date,
  mode: c.mode,
  ...(c.activityId ? { activityId: c.activityId } : {}),
  ...(c.activiteBiensId ? { activiteBiensId: c.activiteBiensId } : {}),
});

function useOccupe(): [boolean, (f: () => void) => void] {
  const [occupe, setOccupe] = useState(false);
  const enCours = useRef(false);
  const lancer = (f: () => void) => {
    if (enCours.current) return;
    enCours.current = true;
    setOccupe(true);
    try {
      f();
    } finally {
      enCours.current = false;
      setOccupe(false);
    }
  };
  return [occupe, lancer];
}

// ---------------------------------------------------------------- PaymentDialog

export function PaymentDialog({ invoice, onClose }: { invoice: InvoiceRecord; onClose: () => void }) {
  const profil = useProfilesStore((s) => s.current);
  const [champs, setChamps] = useState(() => encaissementParDefaut(invoice, profil));
  const [occupe, lancer] = useOccupe();
  const ttc = tvaDeFacture(invoice, profil).collecte ? ' TTC' : '';
  const confirmer = () =>
    lancer(() => {
      try {
        const r = enregistrerEncaissement(invoice.id, champsPourOperation(champs));
        const soldes = r.avoirsSoldes.length > 0 ? ` (avoir ${r.avoirsSoldes.join(', ')} soldé)` : '';
        toast.ok(`Facture ${invoice.number} encaissée le ${champs.date}${soldes}.`);
        for (const a of r.avertissements) toast.warn(a, 10_000);
        onClose();
      } catch (erreur) {
        toast.error(messageErreur(erreur), 10_000);
      }
    });
  return (
    <ModalFrame
      title="Enregistrer le paiement"
      subtitle={`${invoice.number} · ${invoice.client} · ${euros(resteAPayer(invoice, profil))}${ttc} à recevoir`}
      close={onClose}
      footer={
        <>
          <button type="button" className="g-btn g-btn-ghost" onClick={onClose}>Annuler</button>
          <button type="button" className="g-btn g-btn-accent" disabled={occupe} onClick={confirmer}>Confirmer le paiement</button>
        </>
      }
    >
      <p style={{ margin: 0, lineHeight: 1.5 }}>
        Indiquez la date à laquelle l'argent a été reçu (pas la date d'aujourd'hui si le paiement est plus ancien) : elle
        détermine la période de votre déclaration URSSAF, l'exercice fiscal et la date du livre des recettes. Le revenu (
        {euros(invoiceRevenueHt(invoice))} HT) est enregistré dans le Hub Revenus.
      </p>
      <PaymentFields invoice={invoice} value={champs} change={setChamps} />
    </ModalFrame>
  );
}

// ---------------------------------------------------------------- amounts typed in a dialog

/** A typed amount: negative gives 0 with its error, the rest rounded to the cent. */
export function lireMontantSaisi(saisie: string, erreurNegatif: string): { montant: number; erreur?: string } {
  const n = parseMontant(saisie);
  if (n === undefined) return { montant: 0 };
  if (n < 0) return { montant: 0, erreur: erreurNegatif };
  return { montant: auCentime(n) };
}

function ChampMontant({ libelle, saisie, setSaisie, erreur }: { libelle: string; saisie: string; setSaisie: (s: string) => void; erreur?: string }) {
  return (
    <label style={champ}>
      <span>{libelle}</span>
      <input className="g-input" data-sans-correction="" inputMode="decimal" aria-label={libelle} value={saisie} onChange={(e) => setSaisie(e.target.value)} />
      {erreur && <span role="alert" style={{ color: 'var(--g-expense)', fontSize: 12 }}>{erreur}</span>}
    </label>
  );
}

const saisieDe = (n: number): string => String(n).replace('.', ',');

// ---------------------------------------------------------------- CreditNoteDialog

export function CreditNoteDialog({ invoice, onClose }: { invoice: InvoiceRecord; onClose: () => void }) {
  const profil = useProfilesStore((s) => s.current);
  const revenus = useRevenueStore((s) => s.items);
  const R = resteACrediter(invoice);
  const [partiel, setPartiel] = useState(false);
  const [saisie, setSaisie] = useState(saisieDe(R));
  const [motif, setMotif] = useState('');
  const [rembourse, setRembourse] = useState(false);
  const payee = invoice.status === 'paid';
  const lu = lireMontantSaisi(saisie, "Le montant de l'avoir ne peut pas être négatif.");
  const montant = partiel ? lu.montant : R;
  const apercuAvoir = useMemo<Partial<InvoiceRecord>>(
    () => ({ ...invoice, doc_type: 'avoir', total_ht: -montant, items: [{ label: 'Avoir', qty: 1, unit_price: -montant, total: -montant }] }),
    [invoice, montant],
  );
  const [champs, setChamps] = useState<ChampsEncaissement>(() => {
    const base = encaissementParDefaut(invoice, profil);
    const recette = revenus.find((r) => r.profile_id === invoice.profile_id && r.source_doc === invoice.number);
    return recette ? { ...base, activityId: recette.activity_id, activiteBiensId: recette.activity_id } : base;
  });
  const [occupe, lancer] = useOccupe();
  const emettre = () =>
    lancer(() => {
      try {
        const r = emettreAvoir(invoice.id, {
          ...(partiel ? { montantHt: montant } : {}),
          ...(motif.trim() !== '' ? { motif: motif.trim() } : {}),
          ...(payee && rembourse ? { remboursement: champsPourOperation(champs) } : {}),
        });
        toast.ok(r.message, 9000);
        for (const a of r.avertissements) toast.warn(a, 10_000);
        onClose();
      } catch (erreur) {
        toast.error(messageErreur(erreur), 10_000);
      }
    });
  const explication = payee
    ? "La facture a été encaissée : l'avoir est une somme due au client. Remboursez-le, ou déduisez-le d'une prochaine facture (champ « Avoir à déduire »). Le chiffre d'affaires est réduit au moment du remboursement ou de cette déduction."
    : partiel
      ? "La facture n'a pas été payée : le client ne devra plus que le reste. L'avoir sera soldé quand vous enregistrerez le paiement de la facture."
      : "La facture n'a pas été payée : elle passera « annulée ». Le chiffre d'affaires n'est pas modifié (rien n'avait été encaissé).";
  return (
    <ModalFrame
      title={`Avoir sur la facture ${invoice.number}`}
      subtitle={`${invoice.client} · ${euros(R)} HT encore créditables`}
      close={onClose}
      footer={
        <>
          <button type="button" className="g-btn g-btn-ghost" onClick={onClose}>Annuler</button>
          <button type="button" className="g-btn g-btn-accent" disabled={occupe} onClick={emettre}>
            Émettre l'avoir de {euros(montant)} HT
          </button>
        </>
      }
    >
      <label><input type="radio" name="genre-avoir" checked={!partiel} onChange={() => setPartiel(false)} /> Annuler la facture ({euros(R)} HT)</label>
      <label><input type="radio" name="genre-avoir" checked={partiel} onChange={() => setPartiel(true)} /> Avoir partiel</label>
      {partiel && (
        <>
          <ChampMontant libelle="Montant HT de l'avoir" saisie={saisie} setSaisie={setSaisie} erreur={lu.erreur} />
          <div style={{ color: 'var(--g-ink-3)', fontSize: 12 }}>Réparti au prorata des lignes de la facture (TVA et catégories conservées).</div>
        </>
      )}
      <label style={champ}>
        <span>Motif (optionnel)</span>
        <input
          className="g-input"
          aria-label="Motif (optionnel)"
          placeholder="Ex. erreur de quantité, geste commercial, retour de marchandise"
          value={motif}
          onChange={(e) => setMotif(e.target.value)}
        />
      </label>
      <p style={{ margin: 0, lineHeight: 1.5 }} data-explication="">{explication}</p>
      {payee && (
        <>
          <label><input type="checkbox" checked={rembourse} onChange={(e) => setRembourse(e.target.checked)} /> Le client a déjà été remboursé</label>
          {rembourse && <PaymentFields invoice={apercuAvoir} value={champs} change={setChamps} />}
        </>
      )}
    </ModalFrame>
  );
}

// ---------------------------------------------------------------- QuoteToInvoiceDialog

export function QuoteToInvoiceDialog({ quote, onClose }: { quote: QuoteRecord; onClose: () => void }) {
  const profil = useProfilesStore((s) => s.current);
  const totalHt = Number(quote.total_ht) || 0;
  const liens = facturesDuDevis(quote);
  const D = liens.acompteHt;
  const aDefinitive = liens.definitives.length > 0;
  const reste = aDefinitive ? 0 : auCentime(totalHt - D);
  const p = Number(quote.acompte_pct) > 0 ? Number(quote.acompte_pct) : 30;
  const [type, setType] = useState<TypeFacturation>(D > 0 ? 'solde' : 'totale');
  const [saisie, setSaisie] = useState(() => saisieDe(auCentime(Math.min(reste, (totalHt * p) / 100))));
  const [echeance, setEcheance] = useState(() => addDaysIso(todayIso(), 30));
  const [prestation, setPrestation] = useState(todayIso);
  const [paye, setPaye] = useState(false);
  const lu = lireMontantSaisi(saisie, "L'acompte ne peut pas être négatif.");
  const acompte = lu.montant;
  const apercu = useMemo<Partial<InvoiceRecord>>(() => {
    const base: Partial<InvoiceRecord> = {
      id: 'apercu', number: '', profile_id: quote.profile_id, client: quote.client, subject: quote.subject,
      status: 'issued', issued_at: todayIso(), quote_id: quote.id,
    };
    if (type === 'acompte') return { ...base, items: [{ label: 'Acompte', qty: 1, unit_price: acompte, total: acompte }], total_ht: acompte, is_acompte: true };
    return { ...base, items: quote.items, total_ht: totalHt, ...(type === 'solde' ? { acompte_deposit: D } : {}) };
  }, [quote, type, acompte, totalHt, D]);
  const [champs, setChamps] = useState<ChampsEncaissement>(() => encaissementParDefaut(apercu, profil));
  const [occupe, setOccupe] = useState(false);
  const pourcentages = [...new Set([p, 30, 50])];
  const emettre = () => {
    if (occupe) return;
    setOccupe(true);
    try {
      const r = facturerDevis(quote.id, {
        type,
        ...(type === 'acompte' ? { montantAcompteHt: acompte } : { datePrestation: prestation }),
        echeance,
        ...(paye ? { encaissement: champsPourOperation(champs) } : {}),
      });
      const genre = r.type === 'acompte' ? ' (acompte)' : r.type === 'solde' ? ' (solde)' : '';
      toast.ok(`Facture ${r.facture.number} émise${genre}${r.encaissement ? ' et encaissée' : ''}.`);
      for (const a of r.avertissements) toast.warn(a, 10_000);
      onClose();
    } catch (erreur) {
      toast.error(messageErreur(erreur), 10_000);
      setOccupe(false);
    }
  };
  const numerosAcomptes = liens.acomptes.map((f) => f.number).join(', ');
  return (
    <ModalFrame
      title="Convertir en facture"
      subtitle={`${quote.number} · ${quote.client} · ${euros(totalHt)} HT`}
      width={720}
      close={onClose}
      footer={
        <>
          <button type="button" className="g-btn g-btn-ghost" onClick={onClose}>Annuler</button>
          <button
            type="button"
            className="g-btn g-btn-accent"
            disabled={occupe || aDefinitive}
            title={aDefinitive ? 'Ce devis a déjà sa facture : corrigez-la par un avoir si besoin' : undefined}
            onClick={emettre}
          >
            {paye ? 'Émettre la facture et enregistrer le paiement' : 'Émettre la facture'}
          </button>
        </>
      }
    >
      {liens.liees.length > 0 && (
        <div data-factures-liees="">
          <div>Factures déjà émises pour ce devis :</div>
          {liens.liees.map((f) => (
            <div key={f.id}>
              {f.number} — {liens.acomptes.includes(f) ? 'Acompte' : 'Solde/Total'} · {euros(f.total_ht)} HT
            </div>
          ))}
          <div>Reste à facturer : {euros(reste)} HT</div>
        </div>
      )}
      <fieldset style={{ border: 'none', padding: 0, margin: 0, display: 'flex', flexDirection: 'column', gap: 4 }}>
        <legend>Type de facture à émettre</legend>
        <label title={D > 0 ? 'Un acompte a déjà été facturé pour ce devis — utilisez « Solde » pour facturer le reste sans double comptage.' : undefined}>
          <input type="radio" name="type-facture" disabled={D > 0} checked={type === 'totale'} onChange={() => setType('totale')} /> Facture totale
        </label>
        <label>
          <input type="radio" name="type-facture" checked={type === 'acompte'} onChange={() => setType('acompte')} /> Acompte
        </label>
        <label title={D <= 0 ? "Aucune facture d'acompte n'a été émise pour ce devis : rien à déduire, émettez une facture totale." : undefined}>
          <input type="radio" name="type-facture" disabled={D <= 0} checked={type === 'solde'} onChange={() => setType('solde')} /> Solde (acompte déjà facturé)
        </label>
      </fieldset>
      {type === 'acompte' && (
        <>
          <ChampMontant libelle="Montant HT de l'acompte" saisie={saisie} setSaisie={setSaisie} erreur={lu.erreur} />
          <div style={{ display: 'flex', gap: 6 }}>
            {pourcentages.map((pc) => (
              <button
                key={pc}
                type="button"
                className="g-btn g-btn-ghost"
                title={`${pc} % du total du devis${pc === Number(quote.acompte_pct) ? ' (prévu au devis)' : ''}`}
                onClick={() => setSaisie(saisieDe(auCentime((totalHt * pc) / 100)))}
              >
                {pc} %
              </button>
            ))}
          </div>
          <div>Facture d'acompte de {euros(acompte)} HT. Le devis reste « accepté » jusqu'à la facture de solde.</div>
        </>
      )}
      {type === 'solde' && (
        <div>
          Facture de solde : {euros(totalHt)} − {euros(D)} d'acompte déjà facturé ({numerosAcomptes}) = {euros(reste)} HT à régler. La
          facture citera les factures d'acompte déduites.
        </div>
      )}
      <div>Cette action émet une nouvelle facture (numérotation séquentielle automatique), datée d'aujourd'hui.</div>
      <label style={champ}>
        <span>Échéance de paiement</span>
        <ChampDate aria-label="Échéance de paiement" min={todayIso()} value={echeance} onChange={setEcheance} />
      </label>
      {type !== 'acompte' && (
        <label style={champ} title="Mention obligatoire sur la facture si elle diffère de la date d'émission">
          <span>Date de la prestation / livraison</span>
          <ChampDate aria-label="Date de la prestation / livraison" value={prestation} onChange={setPrestation} />
        </label>
      )}
      <label>
        <input type="checkbox" checked={paye} onChange={(e) => setPaye(e.target.checked)} /> Le client a déjà payé cette facture — enregistrer l'encaissement maintenant
      </label>
      {paye && <PaymentFields invoice={apercu} value={champs} change={setChamps} />}
    </ModalFrame>
  );
}

// ---------------------------------------------------------------- InvoiceDeleteDialog

export function messageDocumentEmis(d: InvoiceRecord): string {
  const avoir = d.doc_type === 'avoir';
  let m =
    `${avoir ? 'Cet avoir' : 'Cette facture'} pour ${d.client} (${euros(d.total_ht)} HT, ${libelleStatutExport(d)}) ${avoir ? 'est émis' : 'est émise'} : ` +
    'la loi impose une numérotation continue et la conservation des factures pendant 10 ans (art. L123-22 du Code de commerce). ' +
    'Un document émis ne se supprime donc pas.';
  if (!avoir) {
    const payee = d.status === 'paid';
    m += ' Pour l\'annuler ou corriger son montant, émettez un avoir (total ou partiel)';
    m += payee
      ? ' — puis remboursez le client ou déduisez l\'avoir d\'une prochaine facture.'
      : ' : une facture impayée annulée en totalité passe « annulée », sans toucher au chiffre d\'affaires.';
    if (payee) {
      m += ' S\'il s\'agit seulement d\'un paiement enregistré par erreur, ouvrez la facture (crayon) et choisissez « Annuler l\'encaissement ».';
    }
  }
  return m;
}

export function InvoiceDeleteDialog({ document: d, onClose, onCredit }: { document: InvoiceRecord; onClose: () => void; onCredit: () => void }) {
  if (estVerrouillee(d)) {
    const avoir = d.doc_type === 'avoir';
    const possible = avoirPossible(d);
    return (
      <ModalFrame
        title={avoir ? `L'avoir ${d.number} ne peut pas être supprimé` : `La facture ${d.number} ne peut pas être supprimée`}
        close={onClose}
        footer={
          <>
            <button type="button" className="g-btn g-btn-ghost" onClick={onClose}>Fermer</button>
            {possible ? (
              <button type="button" className="g-btn g-btn-accent" onClick={onCredit}>Émettre un avoir</button>
            ) : (
              <button type="button" className="g-btn g-btn-accent" onClick={onClose}>Compris</button>
            )}
          </>
        }
      >
        <p style={{ margin: 0, lineHeight: 1.55 }}>{messageDocumentEmis(d)}</p>
      </ModalFrame>
    );
  }
  return (
    <ConfirmDialog
      title={`Supprimer le brouillon ${d.number} ?`}
      message={`Brouillon ${d.number} pour ${d.client} · ${euros(d.total_ht)} HT. Il n'a jamais été émis : sa suppression n'affecte ni le chiffre d'affaires ni la numérotation des factures émises.`}
      confirmLabel="Supprimer le brouillon"
      destructive
      onConfirm={() => {
        const r = supprimerBrouillonFacture(d.id);
        if (r.ok) toast.ok(r.message);
        else toast.warn(r.message, 9000);
        onClose();
      }}
      onCancel={onClose}
    />
  );
}

