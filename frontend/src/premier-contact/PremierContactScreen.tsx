// "/premier-contact": a brief, written or dictated, turned by the AI into a
// visual proposal; refined, themed, saved with a follow-up status, exported.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { todayIso } from '../core/format/dates';
import { formatDateCourte } from '../core/format/format';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { usePersistedState } from '../core/stores/brouillons';
import { migrerBrouillonsPremierContact } from '../core/stores/migrations';
import { aiProposalEdit, aiProposalFromBrief, friendlyError } from '../lib/api/commands';
import { confirmer } from '../lib/api/native';
import { DocumentPreview } from '../documents/DocumentPreview';
import { downloadHtml } from '../documents/fichiers';
import { lancerDictee, messageDictee, type ControleurDictee } from '../ai/lancerDictee';
import {
  PROPOSAL_STATUS_LABEL,
  clientProposition,
  titreProposition,
  useProposalsStore,
  type ProposalRecord,
} from '../domaine/ia/useProposalsStore';
import { nomFichierProposition, propositionDuModele, propositionStockee, type ProposalData } from '../domaine/ia/propositions/donnees';
import { renderProposalHtml } from '../ai/propositions/rendu';
import { ProposalContentEditor, ProposalImagesEditor, ProposalThemeEditor } from './editeurs';

export const PROPOSAL_EDIT_SUGGESTIONS = [
  'Ajoute une section sur le suivi après livraison',
  'Change le thème en plus sombre',
  'Enlève la conclusion et fais-la plus courte',
  'Ajoute un livrable : notice d\'utilisation',
  'Le budget passe à 5 500 €, ajuste le détail',
];

export const PLACEHOLDER_BRIEF =
  'Décrivez votre projet librement — l\'IA va l\'organiser.\n\n' +
  'Ex. Refonte du showroom de la société Maison Verdier : rendre l\'espace plus accueillant et mieux présenter les collections. ' +
  'Approche : audit sur place, plans, chantier, mise en lumière. Livrables : plans, maquette 3D, suivi de chantier. ' +
  'Budget visé 4 500 € HT, payé en trois fois (30 %, 40 %, 30 %). Durée estimée : 6 semaines.';

export const PROPOSAL_BRIEF_EXAMPLE = `Client : Maison Verdier, showroom de mobilier à Tours (contact : Claire Verdier, gérante).

Projet : refonte complète du showroom pour mieux mettre en valeur les nouvelles collections.

Objectifs :
- rendre l'espace plus accueillant dès l'entrée ;
- créer un parcours clair entre les quatre univers de la marque ;
- améliorer l'éclairage des pièces exposées ;
- prévoir un coin conseil pour recevoir les clients sur rendez-vous.

Approche :
1. Audit sur place et entretien avec l'équipe (semaine 1).
2. Esquisses et choix d'ambiance (semaine 2).
3. Plans détaillés et maquette 3D, validation (semaines 3 et 4).
4. Suivi du chantier et coordination des artisans (semaine 5).
5. Mise en lumière et installation finale (semaine 6).

Livrables : plans d'aménagement, maquette 3D, carnet de prescriptions (mobilier, luminaires, matériaux), compte rendu de fin de chantier.

Budget : 4 500 € HT. Paiement : 30 % à la commande, 40 % à la validation des plans, 30 % à la livraison.
Durée : 6 semaines à compter du démarrage du projet.`;

export const DICTEE_INDISPONIBLE = 'La dictée vocale n\'est pas disponible sur cette plateforme.';

type Cible = 'brief' | 'instruction';

/** The route: the older single drafts move to the profile, then its own screen. */
export function PremierContactScreen() {
  const profil = useProfilesStore((s) => s.current);
  useMemo(() => migrerBrouillonsPremierContact(profil.id), [profil.id]);
  return <EcranPremierContact key={profil.id} profil={profil} />;
}

function lireOuverte(v: unknown): ProposalData | null {
  return v === null || v === undefined ? null : propositionStockee(v);
}

function EcranPremierContact({ profil }: { profil: ProfileRecord }) {
  const [brief, setBrief] = usePersistedState<string>('calvorin.premierContact.brief.' + profil.id, '');
  const [ouverteBrute, setOuverte] = usePersistedState<ProposalData | null>('calvorin.premierContact.proposal.' + profil.id, null);
  const ouverte = useMemo(() => lireOuverte(ouverteBrute), [ouverteBrute]);
  const [generating, setGenerating] = useState(false);
  const [refining, setRefining] = useState(false);
  const [dictating, setDictating] = useState<Cible | null>(null);
  const [erreurDictee, setErreurDictee] = useState<string | null>(null);
  const [instruction, setInstruction] = useState('');
  const [apercu, setApercu] = useState<{ html: string; titre: string } | null>(null);
  const [lien, setLien] = useState<string | null>(null);
  const [offerte, setOfferte] = useState<ProposalRecord | null>(null);
  const controleur = useRef<ControleurDictee | null>(null);
  const monte = useRef(true);

  const pendingId = useProposalsStore((s) => s.pendingId);
  const items = useProposalsStore((s) => s.items);
  const historique = items.filter((p) => p.profile_id === profil.id);
  const lieExiste = lien !== null && items.some((p) => p.id === lien);

  const ouvrirEnregistrement = (r: ProposalRecord) => {
    setOuverte(propositionStockee(r.data));
    setLien(r.id);
    setInstruction('');
  };

  // The assistant's hand-over, for this profile only.
  const ouverteRef = useRef(ouverte);
  ouverteRef.current = ouverte;
  useEffect(() => {
    const st = useProposalsStore.getState();
    if (st.pendingId === null) return;
    const attendue = st.items.find((p) => p.id === st.pendingId);
    if (attendue && attendue.profile_id !== profil.id) return;
    const r = st.consumePending();
    if (!r) return;
    if (ouverteRef.current === null) {
      ouvrirEnregistrement(r);
      toast.ok(`Proposition « ${r.title} » générée par l'assistant, chargée ici.`);
    } else {
      setOfferte(r);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pendingId, profil.id]);

  const arreterDictee = () => {
    controleur.current?.stop();
    controleur.current = null;
    setDictating(null);
  };

  useEffect(
    () => () => {
      monte.current = false;
      controleur.current?.stop();
      controleur.current = null;
    },
    [],
  );

  const dicter = (cible: Cible) => {
    if (dictating === cible) {
      arreterDictee();
      return;
    }
    if (dictating !== null) arreterDictee();
    setErreurDictee(null);
    const base = (cible === 'brief' ? brief : instruction).trim();
    const poser = cible === 'brief' ? setBrief : setInstruction;
    const c = lancerDictee(
      (texte) => {
        if (!monte.current) return;
        poser(base + (base !== '' && texte !== '' ? ' ' : '') + texte);
      },
      (message) => {
        if (!monte.current) return;
        controleur.current = null;
        setDictating(null);
        setErreurDictee(messageDictee(message));
      },
      () => {
        if (!monte.current) return;
        controleur.current = null;
        setDictating(null);
      },
    );
    if (!c.isSupported) {
      setErreurDictee(DICTEE_INDISPONIBLE);
      return;
    }
    controleur.current = c;
    setDictating(cible);
    void c.start();
  };

  const generer = async () => {
    if (brief.trim() === '') {
      toast.warn('Décrivez le projet d\'abord.');
      return;
    }
    if (generating) return;
    setGenerating(true);
    try {
      const p = propositionDuModele(await aiProposalFromBrief(null, brief));
      if (!monte.current) return;
      setOuverte(p);
      setLien(null);
      toast.ok('Proposition générée. Affinez-la avec l\'IA ou éditez à la main.');
    } catch (erreur) {
      toast.error(friendlyError(erreur));
    } finally {
      if (monte.current) setGenerating(false);
    }
  };

  const affiner = async () => {
    if (!ouverte || instruction.trim() === '' || refining) return;
    setRefining(true);
    try {
      const p = propositionDuModele(await aiProposalEdit(null, ouverte, instruction));
      if (!monte.current) return;
      setOuverte(p);
      setInstruction('');
      toast.ok('Proposition mise à jour.');
    } catch (erreur) {
      toast.error(friendlyError(erreur));
    } finally {
      if (monte.current) setRefining(false);
    }
  };

  const enregistrer = () => {
    if (!ouverte) return;
    const st = useProposalsStore.getState();
    if (lien !== null && st.items.some((p) => p.id === lien)) {
      const titre = titreProposition(ouverte);
      st.update(lien, { title: titre, client: clientProposition(ouverte), data: ouverte });
      toast.ok(`Proposition « ${titre} » mise à jour dans l'historique.`);
      return;
    }
    const r = st.save(ouverte);
    setLien(r.id);
    toast.ok(`Proposition « ${r.title} » enregistrée dans l'historique.`);
  };

  const exporter = () => {
    if (!ouverte) return;
    downloadHtml(nomFichierProposition(ouverte.title, todayIso()), renderProposalHtml(ouverte, profil));
    toast.ok('Proposition téléchargée.');
  };

  const fermer = async () => {
    if (!ouverte) return;
    if (!lieExiste) {
      const oui = await confirmer(
        'Cette proposition n\'est pas enregistrée dans l\'historique. La fermer quand même ? Votre brief est conservé : vous pourrez la générer à nouveau.',
      );
      if (!oui) return;
    }
    if (dictating === 'instruction') arreterDictee();
    setOuverte(null);
    setLien(null);
    setInstruction('');
  };

  const actions = ouverte ? (
    <>
      <button type="button" className="g-btn" onClick={() => setApercu({ html: renderProposalHtml(ouverte, profil), titre: ouverte.title ?? '' })}>
        <Icon name="eye" size={14} /> Aperçu
      </button>
      <button type="button" className="g-btn" data-enregistrer-proposition="" title="Enregistrer dans l'historique des propositions" onClick={enregistrer}>
        <Icon name={lieExiste ? 'check' : 'download'} size={14} /> {lieExiste ? 'Enregistrée' : 'Enregistrer'}
      </button>
      <button type="button" className="g-btn g-btn-accent" data-exporter-proposition="" onClick={exporter}>
        <Icon name="download" size={14} /> HTML
      </button>
      <button type="button" className="g-btn g-btn-ghost" title="Fermer cette proposition et revenir au brief et à l'historique" onClick={() => void fermer()}>
        <Icon name="x" size={14} /> Fermer
      </button>
    </>
  ) : null;

  const boutonDictee = (cible: Cible, titre: string) => {
    const actif = dictating === cible;
    return (
      <button
        type="button"
        data-dictee={cible}
        title={actif ? 'Arrêter la dictée' : titre}
        aria-label={actif ? 'Arrêter la dictée' : titre}
        onClick={() => dicter(cible)}
        style={{
          width: 32, height: 32, borderRadius: '50%', border: 'none', cursor: 'pointer', display: 'flex', alignItems: 'center', justifyContent: 'center',
          background: actif ? 'var(--g-expense)' : 'var(--g-accent-soft)', color: actif ? '#fff' : 'var(--g-accent-ink)',
          animation: actif ? 'g-pulse 1.4s ease-in-out infinite' : undefined,
        }}
      >
        <Icon name={actif ? 'pause' : 'mic'} size={15} />
      </button>
    );
  };

  return (
    <Frame crumbs={[profil.name, 'Premier contact']} actions={actions}>
      <div className="g-page-head" data-ecran="premier-contact">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Premier contact</h1>
          <div className="g-sub">
            Page de proposition visuelle pour aiguiller un prospect avant le devis légal. Dictez ou écrivez votre brief, affinez par conversation, exportez en HTML autonome.
          </div>
        </div>
      </div>
      {offerte && (
        <div className="g-card g-card-pad" role="status" data-banniere-assistant="" style={{ marginBottom: 12, background: 'var(--g-info-soft)', display: 'flex', gap: 10, alignItems: 'center' }}>
          <span style={{ flex: 1 }}>{`L'assistant IA a généré la proposition « ${offerte.title} ». Elle est enregistrée dans l'historique ci-dessous.`}</span>
          <button
            type="button"
            className="g-btn g-btn-accent"
            title="Remplace la proposition actuellement affichée"
            onClick={() => {
              const r = useProposalsStore.getState().items.find((p) => p.id === offerte.id) ?? offerte;
              ouvrirEnregistrement(r);
              setOfferte(null);
            }}
          >
            Ouvrir
          </button>
          <button type="button" className="g-btn g-btn-ghost" onClick={() => setOfferte(null)}>
            Plus tard
          </button>
        </div>
      )}
      {ouverte === null ? (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
          <Card
            title="Décrivez le projet"
            subtitle="Dictez ou écrivez librement — l'IA structurera"
            action={
              <button type="button" className="g-btn" title="Charger un brief d'exemple à tester" onClick={() => setBrief(PROPOSAL_BRIEF_EXAMPLE)}>
                Exemple
              </button>
            }
          >
            <div style={{ position: 'relative' }}>
              <textarea
                className="g-input"
                data-brief=""
                aria-label="Brief du projet"
                rows={16}
                placeholder={PLACEHOLDER_BRIEF}
                value={brief}
                onChange={(e) => setBrief(e.target.value)}
                style={{ width: '100%', resize: 'vertical', paddingRight: 48 }}
              />
              <div style={{ position: 'absolute', top: 8, right: 8 }}>{boutonDictee('brief', "Dicter (s'additionne au texte)")}</div>
            </div>
            {erreurDictee && (
              <div className="g-sub" role="alert" data-erreur-dictee="" style={{ color: 'var(--g-expense)', marginTop: 6 }}>
                {erreurDictee}
              </div>
            )}
            <div style={{ marginTop: 12 }}>
              <button type="button" className="g-btn g-btn-accent" data-generer="" disabled={generating || brief.trim() === ''} onClick={() => void generer()}>
                <Icon name="sparkle" size={14} /> {generating ? 'Génération en cours…' : 'Générer la proposition'}
              </button>
            </div>
          </Card>
          <ProposalHistoryCard historique={historique} onOpen={ouvrirEnregistrement} />
        </div>
      ) : (
        <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 1fr) minmax(0, 1fr)', gap: 16, alignItems: 'start' }}>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
            <Card title="Affiner avec l'IA" subtitle="Donnez des instructions en langage naturel — l'IA modifie la proposition">
              <div style={{ position: 'relative' }}>
                <textarea
                  className="g-input"
                  data-instruction=""
                  aria-label="Instruction"
                  rows={3}
                  placeholder="Ex. « Ajoute une section sur la maintenance et change le thème en bleu »"
                  value={instruction}
                  onChange={(e) => setInstruction(e.target.value)}
                  style={{ width: '100%', resize: 'vertical', paddingRight: 48 }}
                />
                <div style={{ position: 'absolute', top: 8, right: 8 }}>{boutonDictee('instruction', 'Dicter')}</div>
              </div>
              {erreurDictee && (
                <div className="g-sub" role="alert" data-erreur-dictee="" style={{ color: 'var(--g-expense)', marginTop: 6 }}>
                  {erreurDictee}
                </div>
              )}
              <div style={{ marginTop: 10 }}>
                <button type="button" className="g-btn g-btn-accent" data-affiner="" disabled={refining || instruction.trim() === ''} onClick={() => void affiner()}>
                  <Icon name="sparkle" size={14} /> {refining ? 'Application en cours…' : "Modifier avec l'IA"}
                </button>
              </div>
              <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6, marginTop: 10 }}>
                {PROPOSAL_EDIT_SUGGESTIONS.map((s) => (
                  <button key={s} type="button" className="g-btn g-btn-ghost" style={{ fontSize: 11.5 }} onClick={() => setInstruction(s)}>
                    {s}
                  </button>
                ))}
              </div>
            </Card>
            <Card title="Thème" subtitle="Presets de palette + couleurs personnalisables">
              <ProposalThemeEditor proposal={ouverte} onChange={setOuverte} />
            </Card>
            <Card title="Images" subtitle="Ajoutez des URLs d'images pour enrichir la proposition">
              <ProposalImagesEditor proposal={ouverte} onChange={setOuverte} />
            </Card>
          </div>
          <Card title="Contenu éditable" subtitle="Tous les champs sont modifiables à la main">
            <ProposalContentEditor proposal={ouverte} onChange={setOuverte} />
          </Card>
        </div>
      )}
      {apercu && <DocumentPreview html={apercu.html} title={apercu.titre} onClose={() => setApercu(null)} />}
    </Frame>
  );
}

export function ProposalHistoryCard({ historique, onOpen }: { historique: ProposalRecord[]; onOpen: (r: ProposalRecord) => void }) {
  if (historique.length === 0) {
    return (
      <Card title="Propositions enregistrées" subtitle="Aucune pour l'instant">
        <div className="g-sub">
          Quand vous générez une proposition, cliquez sur « Enregistrer » pour la retrouver ici et suivre son statut (envoyée, acceptée, sans suite).
        </div>
      </Card>
    );
  }
  const n = historique.length;
  return (
    <Card title="Propositions enregistrées" subtitle={`${n} suivie${n > 1 ? 's' : ''}`} padded={false}>
      {historique.map((r) => {
        const statut = PROPOSAL_STATUS_LABEL[r.status] ?? PROPOSAL_STATUS_LABEL.brouillon;
        return (
          <div key={r.id} data-proposition={r.id} style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '10px 16px', borderBottom: '1px solid var(--g-line-soft)' }}>
            <div style={{ flex: 1, minWidth: 0 }}>
              <div style={{ fontWeight: 500 }}>{r.title}</div>
              <div className="g-sub">{`${r.client} · ${formatDateCourte(typeof r.updated_at === 'string' ? new Date(r.updated_at) : null)}`}</div>
            </div>
            <select
              className={'g-badge g-' + statut.tone}
              aria-label="Statut"
              value={PROPOSAL_STATUS_LABEL[r.status] ? r.status : 'brouillon'}
              onChange={(e) => useProposalsStore.getState().setStatus(r.id, e.target.value)}
              style={{ border: 'none', cursor: 'pointer' }}
            >
              {Object.entries(PROPOSAL_STATUS_LABEL).map(([cle, s]) => (
                <option key={cle} value={cle}>
                  {s.label}
                </option>
              ))}
            </select>
            <button type="button" className="g-btn g-btn-ghost" title="Rouvrir cette proposition" onClick={() => onOpen(r)}>
              <Icon name="eye" size={13} /> Ouvrir
            </button>
            <button
              type="button"
              className="g-btn g-btn-ghost"
              title="Supprimer"
              onClick={() => {
                void confirmer(`Supprimer la proposition « ${r.title} » ?`).then((oui) => {
                  if (oui) useProposalsStore.getState().remove(r.id);
                });
              }}
            >
              <Icon name="trash" size={13} />
            </button>
          </div>
        );
      })}
    </Card>
  );
}
