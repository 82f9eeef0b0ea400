// The e-reporting card: what the period's invoices imply, what the platform
// lacks, its official preview, and the transmission of the missing lines.
import { useMemo, useState, type ReactNode } from 'react';
import { Card } from '../../core/components/Card';
import { Icon } from '../../core/components/Icon';
import { todayIso } from '../../core/format/dates';
import { toast } from '../../core/notices/toast';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { useClientsStore, useInvoicesStore } from '../../domaine/ventes/stores';
import { useRevenueStore } from '../../domaine/gestion/stores';
import { activityProfile } from '../../domaine/gestion/statut';
import { paEreportingList, paEreportingPreview, paEreportingSend } from '../../lib/api/commands';
import { argumentsPlateforme, messagePlateforme } from '../../plateforme/envoi';
import { CATEGORIES_EREPORTING, periodeEreporting } from '../../plateforme/ereporting';
import { chargerRegimePlateforme } from '../../plateforme/regimeTva';
import { usePaVatRegimeStore } from '../../domaine/plateforme/stores';
import { differenceInternational, differencePaiements, differenceTransactions, syntheseEreporting, type LigneAEnvoyer } from '../../plateforme/synthese';
import { VatRegimeAlert } from './VatRegimeAlert';
import { formatDecimales } from '../../core/format/format';

interface LignesPlateforme {
  transactions: unknown[];
  paiements: unknown[];
  b2bintFactures: unknown[];
  b2bintPaiements: unknown[];
}

const euros = (x: number) => `${formatDecimales(x)} €`;
const TAUX = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 2 });

function jourCourt(iso: string): string {
  const [a, m, j] = iso.split('-').map(Number);
  if (!a || !m || !j) return iso;
  return new Date(a, m - 1, j, 12).toLocaleDateString('fr-FR', { weekday: 'short', day: 'numeric', month: 'short' });
}

const enListe = (v: unknown): unknown[] => {
  if (Array.isArray(v)) return v;
  if (typeof v === 'string') {
    try {
      const x = JSON.parse(v) as unknown;
      return Array.isArray(x) ? x : [];
    } catch {
      return [];
    }
  }
  return [];
};

// Credentials are re-read before each call (a token may rotate in between),
// from the profile the action started on, even after a profile switch.
const identifiants = (profileId: string) => {
  const { current, all } = useProfilesStore.getState();
  return argumentsPlateforme(current.id === profileId ? current : (all.find((p) => p.id === profileId) ?? { id: profileId }));
};

const MONO = { fontFamily: 'var(--g-font-mono)', fontSize: 11.5, maxHeight: 260, overflow: 'auto', whiteSpace: 'pre-wrap' as const, background: 'var(--g-sunken)', padding: 8, borderRadius: 6 };
const ROUGE = { color: 'var(--g-expense)' };

export function EReportingPanel() {
  const profil = useProfilesStore((s) => s.current);
  const factures = useInvoicesStore((s) => s.items);
  const clients = useClientsStore((s) => s.items);
  const revenus = useRevenueStore((s) => s.items);
  const regime = usePaVatRegimeStore((s) => s.parProfil[profil.id]);
  const connecte = typeof profil.pdp_connected_at === 'string' && profil.pdp_connected_at !== '';
  const tva = activityProfile(profil).collecteTva;

  const [offset, setOffset] = useState(0);
  // The platform's rows and preview belong to the profile they were read for.
  const [lues, setLues] = useState<{ profil: string; lignes: LignesPlateforme } | null>(null);
  const [apercuLu, setApercuLu] = useState<{ profil: string; valeur: { transaction: string | null; payment: string | null } } | null>(null);
  const lignesPlateforme = lues && lues.profil === profil.id ? lues.lignes : null;
  const apercu = apercuLu && apercuLu.profil === profil.id ? apercuLu.valeur : null;
  const [lecture, setLecture] = useState(false);
  const [envoi, setEnvoi] = useState(false);
  const [confirmation, setConfirmation] = useState(false);
  const [classementVisible, setClassementVisible] = useState(false);

  const periode = useMemo(() => periodeEreporting(profil, todayIso(), offset), [profil, offset]);
  const synthese = useMemo(() => syntheseEreporting(profil, factures, clients, periode), [profil, factures, clients, periode]);
  const horsFactures = useMemo(() => {
    const de = periode.debut.slice(0, 7);
    const a = periode.fin.slice(0, 7);
    const r = revenus.filter((x) => x.profile_id === profil.id && !x.source_doc && typeof x.month === 'string' && x.month >= de && x.month <= a);
    return { nombre: r.length, somme: r.reduce((s, x) => s + (typeof x.amount === 'number' && Number.isFinite(x.amount) ? x.amount : Number(x.amount) || 0), 0) };
  }, [revenus, profil.id, periode]);
  const difference = useMemo(
    () =>
      lignesPlateforme && {
        transactions: differenceTransactions(synthese.transactions, lignesPlateforme.transactions, periode),
        paiements: differencePaiements(synthese.paiements, lignesPlateforme.paiements, periode),
        international: differenceInternational(synthese.international, synthese.paiementsInternationaux, lignesPlateforme.b2bintFactures, lignesPlateforme.b2bintPaiements),
      },
    [lignesPlateforme, synthese, periode],
  );
  const aEnvoyer = difference
    ? difference.transactions.length + difference.paiements.length + difference.international.factures.length + difference.international.paiements.length
    : 0;
  const regimeConnu = regime !== undefined && regime.regime !== null;

  async function comparerAvecPlateforme() {
    const id = useProfilesStore.getState().current.id;
    setLecture(true);
    setConfirmation(false);
    try {
      await chargerRegimePlateforme(true);
      const lire = async (genre: string) => {
        const { clientId, apiBaseUrl, profileId } = identifiants(id);
        return enListe(await paEreportingList(clientId, genre, null, null, apiBaseUrl, profileId));
      };
      const transactions = await lire('b2c_transactions');
      const paiements = await lire('b2c_payments');
      const b2bintFactures = await lire('b2bint_invoices');
      const b2bintPaiements = await lire('b2bint_payments');
      setLues({ profil: id, lignes: { transactions, paiements, b2bintFactures, b2bintPaiements } });
    } catch (e) {
      toast.error(messagePlateforme(e), 9000);
    } finally {
      setLecture(false);
    }
  }

  async function apercuOfficiel() {
    const id = useProfilesStore.getState().current.id;
    setLecture(true);
    try {
      const note = usePaVatRegimeStore.getState().parProfil[id];
      const lu = note !== undefined ? note : await chargerRegimePlateforme();
      if (!lu || lu.regime === null) {
        toast.warn("Déclarez d'abord votre régime de TVA à la plateforme : sans lui, elle ne peut pas produire d'aperçu.", 9000);
        return;
      }
      const lire = async (kind: string) => {
        const { clientId, apiBaseUrl, profileId } = identifiants(id);
        const r = await paEreportingPreview(clientId, kind, periode.debut, null, null, apiBaseUrl, profileId);
        return typeof r === 'string' ? r : r === null || r === undefined ? null : JSON.stringify(r, null, 2);
      };
      const transaction = await lire('transaction');
      const payment = await lire('payment');
      setApercuLu({ profil: id, valeur: { transaction, payment } });
    } catch (e) {
      toast.error(messagePlateforme(e), 9000);
    } finally {
      setLecture(false);
    }
  }

  async function transmettreEReporting() {
    if (!difference) return;
    const id = profil.id;
    setEnvoi(true);
    let total = 0;
    try {
      const groupes: [LigneAEnvoyer[], string][] = [
        [difference.transactions, 'b2c_transactions'],
        [difference.paiements, 'b2c_payments'],
        [difference.international.factures, 'b2bint_invoices'],
        [difference.international.paiements, 'b2bint_payments'],
      ];
      for (const [lignes, genre] of groupes) {
        if (lignes.length === 0) continue;
        const { clientId, apiBaseUrl, profileId } = identifiants(id);
        const r = await paEreportingSend(clientId, genre, lignes.map((l) => l.payload), null, null, apiBaseUrl, profileId);
        total += Number(r) || 0;
      }
      toast.ok(`${total} ligne(s) d'e-reporting confiée(s) à la plateforme, qui les transmettra selon votre calendrier.`);
      setConfirmation(false);
    } catch (e) {
      toast.error(messagePlateforme(e), 12000);
    }
    // What was accepted stays accepted: a new reading shows what remains.
    await comparerAvecPlateforme();
    setEnvoi(false);
  }

  const changerPeriode = (pas: number) => {
    setConfirmation(false);
    setOffset((o) => Math.min(0, o + pas));
  };

  const s = synthese;
  const rien = s.transactions.length === 0 && s.paiements.length === 0 && s.international.length === 0 && s.paiementsInternationaux.length === 0;
  const bloquees = s.international.filter((i) => i.bloquant !== undefined);
  const listeLignes = (titre: string, lignes: LigneAEnvoyer[]) =>
    lignes.length > 0 && (
      <div data-groupe={titre}>
        <b>{titre}</b>
        {lignes.map((l, i) => (
          <div key={i} data-ligne-ereporting="">
            {'· ' + l.resume}
            {l.correction && <span style={ROUGE}> — correction (la plateforme détient plus que Calvorin)</span>}
          </div>
        ))}
      </div>
    );

  return (
    <Card
      title="E-reporting — ce qui sera transmis"
      subtitle="Ventes aux particuliers et à l'étranger : seules les données partent à l'administration, pas la facture."
      action={
        <div style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
          <button type="button" className="g-btn g-btn-ghost" title="Période précédente" aria-label="Période précédente" onClick={() => changerPeriode(-1)}>
            ‹
          </button>
          <b data-periode-ereporting="" style={{ minWidth: 150, textAlign: 'center' }}>{periode.libelle}</b>
          <button type="button" className="g-btn g-btn-ghost" title="Période suivante" aria-label="Période suivante" disabled={offset >= 0} onClick={() => changerPeriode(1)}>
            ›
          </button>
        </div>
      }
    >
      <div data-ereporting="" style={{ display: 'flex', flexDirection: 'column', gap: 12, fontSize: 13 }}>
        <p>
          {'Période '}
          <b>{periode.cadence}</b>
          {` (${tva ? 'votre régime de TVA' : 'franchise en base'}) — dépôt ${periode.echeance}. Obligatoire pour les micro-entreprises à partir du `}
          <b>1er septembre 2027</b>
          {" ; d'ici là, cet aperçu vous permet de vérifier vos données. Votre plateforme cumule et transmet elle-même selon ce calendrier."}
        </p>
        <VatRegimeAlert />
        {horsFactures.nombre > 0 && (
          <div data-hors-factures="" style={{ padding: 10, borderRadius: 8, background: 'var(--g-pending-soft)' }}>
            <b>Ventes du Hub revenus non incluses.</b>
            {` ${horsFactures.nombre} entrée(s) saisie(s) dans le Hub revenus sur cette période (${euros(horsFactures.somme)}), sans facture, ne sont pas reprises ici : l'e-reporting de Calvorin ne lit que les factures émises. Si ces ventes concernent des particuliers ou l'étranger, faites-les figurer sur une facture ou déclarez-les autrement.`}
          </div>
        )}
        {rien ? (
          <p data-rien-a-declarer="">
            {'Rien à déclarer pour cette période '}
            <b>{"d'après vos factures"}</b>
            {'.'}
            {s.b2bFrance.length > 0 && ` Vos ${s.b2bFrance.length} facture(s) à des entreprises françaises sont déclarées par la facture électronique elle-même.`}
          </p>
        ) : (
          <>
            {s.transactions.length > 0 && (
              <div>
                <h3 className="g-h3">Ventes aux particuliers — cumul par jour</h3>
                <table className="g-table" data-transactions="" style={{ width: '100%' }}>
                  <thead>
                    <tr>
                      <th>Jour</th>
                      <th>Catégorie</th>
                      <th style={{ textAlign: 'right' }}>Base HT</th>
                      {tva && <th style={{ textAlign: 'right' }}>TVA</th>}
                      <th>Factures</th>
                    </tr>
                  </thead>
                  <tbody>
                    {s.transactions.map((t) => (
                      <tr key={t.date + t.categorie}>
                        <td>{jourCourt(t.date)}</td>
                        <td>{CATEGORIES_EREPORTING[t.categorie] ?? t.categorie}</td>
                        <td style={{ textAlign: 'right' }}>
                          {euros(t.ht)}
                          {t.sousTotaux.length > 1 && (
                            <div style={{ fontSize: 11, color: 'var(--g-ink-3)' }}>{t.sousTotaux.map((st) => `${euros(st.ht)} à ${TAUX.format(st.taux)} %`).join(' · ')}</div>
                          )}
                        </td>
                        {tva && <td style={{ textAlign: 'right' }}>{euros(t.tva)}</td>}
                        <td>{t.factures.join(', ')}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            )}
            {s.paiements.length > 0 && (
              <div>
                <h3 className="g-h3">Encaissements de prestations de services — cumul par jour</h3>
                <table className="g-table" data-paiements="" style={{ width: '100%' }}>
                  <thead>
                    <tr>
                      <th>Jour d'encaissement</th>
                      <th style={{ textAlign: 'right' }}>Montant encaissé</th>
                      <th>Factures</th>
                    </tr>
                  </thead>
                  <tbody>
                    {s.paiements.map((p) => (
                      <tr key={p.date}>
                        <td>{jourCourt(p.date)}</td>
                        <td style={{ textAlign: 'right' }}>{euros(p.montant)}</td>
                        <td>{p.factures.join(', ')}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            )}
            {(s.international.length > 0 || s.paiementsInternationaux.length > 0) && (
              <div data-international="">
                <h3 className="g-h3">Entreprises établies hors de France</h3>
                {s.international.map((i) => (
                  <div key={'f' + i.numero}>
                    {`${i.numero} · ${jourCourt(i.date)} · ${i.client} (${i.pays}) · `}
                    <b>{euros(i.ht)}</b>
                    {' HT'}
                    {tva && ` · TVA ${euros(i.tva)}`}
                  </div>
                ))}
                {s.paiementsInternationaux.map((p) => (
                  <div key={'p' + p.numero + p.datePaiement}>
                    {`Encaissement ${p.numero} · ${jourCourt(p.datePaiement)} · `}
                    <b>{euros(p.montant)}</b>
                  </div>
                ))}
                {bloquees.map((i) => (
                  <div key={'b' + i.numero} style={ROUGE}>{`${i.numero} ne peut pas être déclarée depuis Calvorin : ${i.bloquant}`}</div>
                ))}
                <p style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>
                  Déclarées facture par facture (date, numéro, montants par taux, pays du client), puis l'encaissement pour une prestation de services. « Comparer avec la plateforme » montre ce qui manque encore ; rien ne part sans votre confirmation.
                </p>
              </div>
            )}
            {s.b2bFrance.length > 0 && (
              <p>{`+ ${s.b2bFrance.length} facture(s) à des entreprises françaises : déclarées par la facture électronique elle-même, rien à ajouter ici.`}</p>
            )}
          </>
        )}
        {s.classees.length + s.b2bFrance.length > 0 && (
          <div>
            <button type="button" className="g-btn g-btn-ghost" onClick={() => setClassementVisible(!classementVisible)}>
              <Icon name="info" size={13} /> {classementVisible ? 'Masquer' : 'Comment chaque facture a été classée'}
            </button>
            {classementVisible && (
              <div data-classement="" style={{ fontSize: 12 }}>
                {[...s.classees, ...s.b2bFrance].map((c) => (
                  <div key={c.numero}>
                    <b>{c.numero}</b>
                    {` · ${c.client} — ${c.classement.raison}`}
                  </div>
                ))}
                <p style={{ color: 'var(--g-ink-3)' }}>Un classement faux se corrige dans la fiche du client (SIREN, pays).</p>
              </div>
            )}
          </div>
        )}
        {connecte && (
          <div data-bande-ereporting="" style={{ borderTop: '1px solid var(--g-line-soft)', paddingTop: 12, display: 'flex', flexDirection: 'column', gap: 8 }}>
            <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
              <button type="button" className="g-btn" disabled={lecture || envoi} onClick={() => void comparerAvecPlateforme()}>
                <Icon name="eye" size={13} /> {lecture ? 'Lecture…' : 'Comparer avec la plateforme'}
              </button>
              <button type="button" className="g-btn g-btn-ghost" disabled={lecture || envoi} onClick={() => void apercuOfficiel()}>
                Aperçu officiel (XML)
              </button>
              {difference && aEnvoyer > 0 && !confirmation && (
                <button
                  type="button"
                  className="g-btn g-btn-accent"
                  disabled={envoi || !regimeConnu}
                  title={regimeConnu ? undefined : "Déclarez d'abord votre régime de TVA à la plateforme"}
                  onClick={() => setConfirmation(true)}
                >
                  <Icon name="send" size={13} /> {`Transmettre ${aEnvoyer} ligne(s)`}
                </button>
              )}
            </div>
            {difference && aEnvoyer === 0 && difference.international.bloquees.length === 0 && difference.international.divergentes.length === 0 && (
              <div data-deja-detenu="" style={{ color: 'var(--g-revenue)' }}>
                <Icon name="check" size={13} /> La plateforme détient déjà exactement ces données pour la période.
              </div>
            )}
            {difference && (
              <div style={ROUGE}>
                {difference.international.bloquees.map((b) => (
                  <div key={'b' + b.numero}>{`· ${b.numero} — non déclarable : ${b.motif}`}</div>
                ))}
                {difference.international.divergentes.map((d, i) => (
                  <div key={'d' + i}>{`· ${d.numero} — ${d.motif}`}</div>
                ))}
              </div>
            )}
            {difference && confirmation && (
              <div data-confirmation="" style={{ padding: 12, borderRadius: 8, background: 'var(--g-info-soft)', color: 'var(--g-info)', display: 'flex', flexDirection: 'column', gap: 6 }}>
                <b>À transmettre — définitif, une ligne envoyée ne se retire pas :</b>
                {listeLignes('Ventes aux particuliers', difference.transactions)}
                {listeLignes('Encaissements', difference.paiements)}
                {listeLignes('Factures à des entreprises hors de France', difference.international.factures)}
                {listeLignes('Encaissements de ces factures', difference.international.paiements)}
                {difference.international.factures.length + difference.international.paiements.length > 0 && (
                  <details>
                    <summary>Voir exactement ce qui part pour l'international</summary>
                    <pre style={MONO}>
                      {JSON.stringify(
                        { b2bint_invoices: difference.international.factures.map((l) => l.payload), b2bint_payments: difference.international.paiements.map((l) => l.payload) },
                        null,
                        2,
                      )}
                    </pre>
                  </details>
                )}
                <p>
                  Seul l'écart avec ce que la plateforme détient déjà est envoyé : vous pouvez relancer sans risque de doublon. Si vous déclarez aussi ces ventes par un autre logiciel (caisse…), ne transmettez pas d'ici.
                </p>
                <div style={{ display: 'flex', gap: 8 }}>
                  <button type="button" className="g-btn g-btn-accent" disabled={envoi} onClick={() => void transmettreEReporting()}>
                    {envoi ? 'Transmission…' : 'Confirmer la transmission'}
                  </button>
                  <button type="button" className="g-btn g-btn-ghost" disabled={envoi} onClick={() => setConfirmation(false)}>
                    Annuler
                  </button>
                </div>
              </div>
            )}
            {apercu && (
              <>
                <BlocApercu titre="Transactions" texte={apercu.transaction} />
                <BlocApercu titre="Paiements" texte={apercu.payment} />
              </>
            )}
          </div>
        )}
      </div>
    </Card>
  );
}

function BlocApercu({ titre, texte }: { titre: string; texte: string | null }): ReactNode {
  return (
    <details data-apercu={titre}>
      <summary>{`${titre} — aperçu de la plateforme${texte === null ? ' (rien à transmettre)' : ''}`}</summary>
      {texte !== null && <pre style={MONO}>{texte}</pre>}
    </details>
  );
}
