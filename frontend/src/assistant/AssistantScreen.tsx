// "/assistant": conversations with Calvorin AI, in plain chat or agentic mode,
// with one attached file, dictation and the validation of proposed actions.
import { memo, useEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { Frame } from '../core/navigation/Frame';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { usePersistedState } from '../core/stores/brouillons';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { formatDateCourte } from '../core/format/format';
import { confirmer } from '../lib/api/native';
import { friendlyError } from '../lib/api/erreurs';
import { useAccountStore } from '../domaine/compte/useAccountStore';
import { useAiCreditsStore } from '../domaine/ia/useAiCreditsStore';
import { useConversationsStore, type ConversationRecord, type DisplayEntry, type DisplayToolCall, type DisplayToolResult } from '../domaine/ia/useConversationsStore';
import { abandonnerActions, approvePendingActions, rejectPendingActions, sendMessage, useAgentStore } from '../ai/agent';
import { READ_ONLY_TOOLS, replaceUserUrls } from '../ai/outils';
import { startDictation, MESSAGES_DICTEE, type DictationController } from '../ai/dictee';
import { ATTACHMENT_TYPES, refusPieceJointe } from '../ai/pieceJointe';
import { REPONSE_NON, REPONSE_OUI, reponsesRapidesVisibles } from './reponsesRapides';

export const CHAT_SUGGESTIONS = [
  "Quand dois-je déclarer mes prochains revenus à l'URSSAF ?",
  'Quelle différence entre BNC et BIC ?',
  'Comment activer le versement libératoire ?',
];

export const AGENT_SUGGESTIONS = [
  'Ajoute un client fictif et fais-moi un devis test de 1 jour à 600 €',
  "Combien j'ai facturé cette année ?",
  'Liste mes 5 dernières factures',
  'Enregistre 250 € de revenu marketplace pour le mois en cours',
];

export const DICTATION_ERROR_TEXT: Record<string, string> = {
  'not-allowed': "Micro refusé. Autorisez l'accès au microphone puis réessayez.",
  'service-not-allowed': 'La dictée vocale est bloquée sur cet appareil.',
  'no-speech': 'Aucune parole détectée. Réessayez en parlant plus près du micro.',
  'audio-capture': "Aucun micro détecté. Vérifiez qu'un microphone est branché.",
  network: 'Problème de connexion réseau : la dictée vocale a été interrompue.',
  aborted: 'Dictée vocale interrompue.',
};

/** The error box's text for what the dictation reports: a code, or a sentence already meant for the user. */
export function texteErreurDictee(message: string): string {
  if (Object.hasOwn(DICTATION_ERROR_TEXT, message)) return DICTATION_ERROR_TEXT[message];
  if (message.includes('__NO_CREDITS__') || /^[a-z-]+$/.test(message)) return friendlyError(message);
  return message;
}

/** The chip's text of a proposed call. */
export function texteAppel(call: DisplayToolCall): string {
  const input = call.input && typeof call.input === 'object' ? call.input : {};
  if (call.name === 'fetch_url' && typeof input.url === 'string') return `fetch_url(${input.url})`;
  const cles = Object.keys(input);
  return `${call.name}(${cles.length > 0 ? cles.join(', ') : '—'})`;
}

const chip: CSSProperties = {
  display: 'inline-flex',
  alignItems: 'center',
  gap: 5,
  fontFamily: 'var(--g-font-mono)',
  fontSize: 11.5,
  padding: '2px 8px',
  borderRadius: 999,
  maxWidth: '100%',
  overflow: 'hidden',
  textOverflow: 'ellipsis',
  whiteSpace: 'nowrap',
};

export function ToolCallChip({ call }: { call: DisplayToolCall }) {
  const lecture = READ_ONLY_TOOLS.has(call.name);
  return (
    <span
      data-appel={call.name}
      style={{ ...chip, background: lecture ? 'var(--g-sunken)' : 'var(--g-accent-soft)', color: lecture ? 'var(--g-ink-3, var(--g-placeholder))' : 'var(--g-accent-ink)' }}
    >
      <Icon name={lecture ? 'eye' : 'pen'} size={12} />
      {texteAppel(call)}
    </span>
  );
}

function lireResultat(texte: string): Record<string, unknown> {
  try {
    const v: unknown = JSON.parse(texte);
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function ToolResultChip({ result }: { result: DisplayToolResult }) {
  const v = lireResultat(result.result);
  const refuse = 'error' in v;
  return (
    <span
      data-resultat={result.name}
      title={refuse ? String(v.error) : undefined}
      style={{ ...chip, background: refuse ? 'var(--g-expense-soft)' : 'var(--g-revenue-soft)', color: refuse ? 'var(--g-expense)' : 'var(--g-revenue)' }}
    >
      <Icon name={refuse ? 'x' : 'check'} size={12} />
      {result.name}: {refuse ? 'refusé' : 'ok'}
    </span>
  );
}

export function PendingActionsCard({ calls, approve, reject, disabled }: { calls: DisplayToolCall[]; approve: () => void; reject: () => void; disabled: boolean }) {
  return (
    <div className="g-card" data-actions-en-attente="" style={{ padding: 14, background: 'var(--g-pending-soft)', border: '1px solid var(--g-pending)', display: 'flex', flexDirection: 'column', gap: 10 }}>
      <div style={{ fontWeight: 600 }}>
        L'IA propose {calls.length} {calls.length > 1 ? 'actions' : 'action'}
      </div>
      {calls.map((c) => (
        <div key={c.id} data-action={c.name} style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
          <span className="g-mono" style={{ fontWeight: 600 }}>
            {c.name}
          </span>
          {c.name === 'fetch_url' && (
            <p style={{ margin: 0, fontSize: 12.5 }}>
              L'IA veut consulter cette adresse sur Internet. Vérifiez qu'elle vient bien de vous et qu'elle ne contient aucune donnée de vos clients :{' '}
              <span className="g-mono">{typeof c.input?.url === 'string' ? c.input.url : ''}</span>
            </p>
          )}
          <pre className="g-mono" style={{ margin: 0, fontSize: 11.5, whiteSpace: 'pre-wrap', wordBreak: 'break-word', background: 'var(--g-surface)', padding: 8, borderRadius: 6 }}>
            {JSON.stringify(c.input ?? {}, null, 2)}
          </pre>
        </div>
      ))}
      <div style={{ display: 'flex', gap: 8, justifyContent: 'flex-end' }}>
        <button type="button" className="g-btn" disabled={disabled} onClick={reject}>
          <Icon name="x" size={14} />
          Refuser
        </button>
        <button type="button" className="g-btn g-btn-primary" disabled={disabled} onClick={approve}>
          <Icon name="check" size={14} />
          {disabled ? 'Exécution…' : 'Valider et exécuter'}
        </button>
      </div>
    </div>
  );
}

export function CreditsBadge() {
  const balance = useAiCreditsStore((s) => s.balance);
  const dernier = useAiCreditsStore((s) => s.lastSpent);
  if (balance === null) return null;
  const bas = balance < 100;
  return (
    <span
      data-credits=""
      data-ton={bas ? 'pending' : 'neutre'}
      title={dernier === null ? undefined : `Dernier échange : ${dernier} ${dernier > 1 ? 'crédits' : 'crédit'}.`}
      className="g-badge"
      style={{ display: 'inline-flex', alignItems: 'center', gap: 4, background: bas ? 'var(--g-pending-soft)' : undefined, color: bas ? 'var(--g-pending)' : undefined }}
    >
      <Icon name="sparkle" size={12} />
      {new Intl.NumberFormat('fr-FR').format(balance)} crédits
    </span>
  );
}

export function AgenticToggle({ active, onChange }: { active: boolean; onChange: (v: boolean) => void }) {
  return (
    <button
      type="button"
      className={'g-btn' + (active ? ' g-btn-primary' : '')}
      aria-pressed={active}
      data-agentique={active ? 'on' : 'off'}
      title={active ? "Mode agentique actif — l'IA peut exécuter des actions" : "Activer le mode agentique (l'IA peut créer/lister vos données)"}
      onClick={() => onChange(!active)}
    >
      <Icon name="sparkle" size={14} />
      Mode agentique
      <span className="g-badge" style={{ fontSize: 10, padding: '0 6px' }}>
        {active ? 'ON' : 'OFF'}
      </span>
    </button>
  );
}

export const ConversationItem = memo(function ConversationItem({ conversation, active }: { conversation: ConversationRecord; active: boolean }) {
  const [edition, setEdition] = useState<string | null>(null);
  // Escape ends the edit before the field loses focus: the blur then keeps nothing.
  const fini = useRef(false);
  const store = useConversationsStore;
  const finir = (garder: boolean) => {
    if (edition === null || fini.current) return;
    fini.current = true;
    if (garder) {
      const titre = edition.trim();
      store.getState().rename(conversation.id, titre === '' ? conversation.title : titre);
    }
    setEdition(null);
  };
  return (
    <div
      data-conversation={conversation.id}
      role="button"
      tabIndex={0}
      onClick={() => edition === null && store.getState().select(conversation.id)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && edition === null && e.target === e.currentTarget) store.getState().select(conversation.id);
      }}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 6,
        padding: '8px 10px',
        borderRadius: 8,
        cursor: 'pointer',
        background: active ? 'var(--g-accent-soft)' : 'transparent',
      }}
    >
      <div style={{ flex: 1, minWidth: 0 }}>
        {edition !== null ? (
          <input
            className="g-input"
            autoFocus
            aria-label="Titre de la conversation"
            value={edition}
            onClick={(e) => e.stopPropagation()}
            onChange={(e) => setEdition(e.target.value)}
            onBlur={() => finir(true)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') finir(true);
              else if (e.key === 'Escape') finir(false);
            }}
          />
        ) : (
          <div data-titre="" style={{ whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis', fontWeight: 500, color: active ? 'var(--g-accent-ink)' : undefined }}>
            {conversation.title}
          </div>
        )}
        <div style={{ fontSize: 11.5, color: 'var(--g-placeholder)' }}>
          {formatDateCourte(conversation.updated_at)}
          {conversation.agentic ? ' · agentique' : ''}
        </div>
      </div>
      <button
        type="button"
        className="g-iconbtn g-ghost"
        title="Renommer"
        aria-label="Renommer"
        onClick={(e) => {
          e.stopPropagation();
          fini.current = false;
          setEdition(conversation.title);
        }}
      >
        <Icon name="pen" size={13} />
      </button>
      <button
        type="button"
        className="g-iconbtn g-ghost"
        title="Supprimer"
        aria-label="Supprimer"
        onClick={(e) => {
          e.stopPropagation();
          void confirmer(`Supprimer la conversation "${conversation.title}" ?`).then((oui) => {
            if (oui) store.getState().remove(conversation.id);
          });
        }}
      >
        <Icon name="trash" size={13} />
      </button>
    </div>
  );
});

function TuileIa() {
  return (
    <span style={{ flex: 'none', width: 28, height: 28, borderRadius: 8, display: 'grid', placeItems: 'center', background: 'var(--g-accent-soft)', color: 'var(--g-accent-ink)' }}>
      <Icon name="sparkle" size={15} />
    </span>
  );
}

const heure: CSSProperties = { fontSize: 11, color: 'var(--g-placeholder)' };

// One entry of the history; entries are immutable, so a new turn draws only itself.
const EntreeMessage = memo(function EntreeMessage({ entree: e, agentique }: { entree: DisplayEntry; agentique: boolean }) {
  if (e.role === 'user') {
    return (
      <div data-entree="user" style={{ alignSelf: 'flex-end', maxWidth: '70%', display: 'flex', flexDirection: 'column', alignItems: 'flex-end', gap: 4 }}>
        <div style={{ background: 'var(--g-accent)', color: 'white', padding: '8px 12px', borderRadius: 12, whiteSpace: 'pre-wrap', wordBreak: 'break-word' }}>{e.content}</div>
        {e.tool_results && e.tool_results.length > 0 && (
          <div style={{ display: 'flex', flexWrap: 'wrap', gap: 4, justifyContent: 'flex-end' }}>
            {e.tool_results.map((r) => (
              <ToolResultChip key={r.id} result={r} />
            ))}
          </div>
        )}
        <span style={{ ...heure, textAlign: 'right' }}>{e.ts}</span>
      </div>
    );
  }
  return (
    <div data-entree="assistant" style={{ alignSelf: 'flex-start', maxWidth: '85%', display: 'flex', gap: 8 }}>
      <TuileIa />
      <div style={{ display: 'flex', flexDirection: 'column', gap: 4, minWidth: 0 }}>
        {e.content !== '' && (
          <div data-texte="" style={{ background: 'var(--g-sunken)', padding: '8px 12px', borderRadius: 12, whiteSpace: 'pre-wrap', wordBreak: 'break-word' }}>
            {e.content}
          </div>
        )}
        {e.tool_calls && e.tool_calls.length > 0 && (
          <div style={{ display: 'flex', flexWrap: 'wrap', gap: 4 }}>
            {e.tool_calls.map((c) => (
              <ToolCallChip key={c.id} call={c} />
            ))}
          </div>
        )}
        <span style={heure}>
          {e.ts}
          {agentique ? ' · agentique' : ''}
        </span>
      </div>
    </div>
  );
});

export function AssistantScreen() {
  const navigate = useNavigate();
  const profil = useProfilesStore((s) => s.current);
  const items = useConversationsStore((s) => s.items);
  const activeId = useConversationsStore((s) => s.activeId);
  const loading = useAgentStore((s) => s.loading);
  const error = useAgentStore((s) => s.error);
  const pending = useAgentStore((s) => s.pending);
  const loggingIn = useAccountStore((s) => s.loggingIn);
  const [agentic, setAgentic] = usePersistedState<boolean>('calvorin.assistant.agentique', true);
  const [draft, setDraft] = usePersistedState<string>('calvorin.assistant.draft', '');
  const [attachment, setAttachment] = useState<File | null>(null);
  const [dictating, setDictating] = useState(false);
  const dictee = useRef<DictationController | null>(null);
  const fichierRef = useRef<HTMLInputElement>(null);
  const finRef = useRef<HTMLDivElement>(null);

  const conversations = useMemo(
    () => items.filter((c) => c.profile_id === profil.id).sort((a, b) => (String(a.created_at) < String(b.created_at) ? 1 : String(a.created_at) > String(b.created_at) ? -1 : 0)),
    [items, profil.id],
  );
  const active = conversations.find((c) => c.id === activeId) ?? null;
  const history = active?.history ?? [];
  const enAttente = pending !== null && active !== null && pending.convId === active.id ? pending : null;
  const modeAgentique = agentic !== false;
  const setErreur = (e: string | null) => useAgentStore.setState({ error: e });

  // A change of conversation drops what waited for validation and takes that conversation's mode.
  useEffect(() => {
    const p = useAgentStore.getState().pending;
    if (p && p.convId !== activeId) abandonnerActions();
    const c = useConversationsStore.getState().items.find((x) => x.id === activeId);
    if (c) {
      setAgentic(c.agentic === true);
      replaceUserUrls(c.history.filter((e) => e.role === 'user').map((e) => e.content));
    } else replaceUserUrls([]);
  }, [activeId]);

  useEffect(
    () => () => {
      dictee.current?.stop();
      dictee.current = null;
      abandonnerActions();
    },
    [],
  );

  useEffect(() => {
    finRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [history, loading, pending]);

  const nouvelle = (mode: boolean) => {
    useConversationsStore.getState().newOne(mode);
    useAgentStore.setState({ pending: null, error: null });
  };

  const changerMode = (mode: boolean) => {
    setAgentic(mode);
    if (active && active.agentic !== mode) nouvelle(mode);
  };

  const arreterDictee = () => {
    dictee.current?.stop();
  };

  const envoyer = (texte: string) => {
    if (dictating) arreterDictee();
    setErreur(null);
    void sendMessage(texte, attachment, modeAgentique, {
      viderComposeur: () => {
        setDraft('');
        setAttachment(null);
      },
    });
  };

  const dicter = () => {
    if (dictating) {
      arreterDictee();
      return;
    }
    setErreur(null);
    const base = draft.trim();
    const c = startDictation(
      (texte) => setDraft(base + (base !== '' && texte !== '' ? ' ' : '') + texte),
      (message) => {
        setErreur(texteErreurDictee(message));
        setDictating(false);
      },
      () => setDictating(false),
    );
    if (!c.isSupported) {
      setErreur(MESSAGES_DICTEE.indisponible);
      return;
    }
    dictee.current = c;
    c.start();
    setDictating(true);
  };

  const choisirFichier = (f: File | undefined) => {
    if (!f) return;
    const refus = refusPieceJointe(f);
    if (refus) toast.error(refus);
    else setAttachment(f);
  };

  const connecter = async () => {
    const compte = useAccountStore.getState();
    const ok = await compte.login();
    if (ok) {
      setErreur(null);
      toast.ok('Compte connecté. L\'assistant IA est disponible.');
    } else {
      const e = useAccountStore.getState().error;
      if (e) toast.error(e);
    }
  };

  const occupe = loading || enAttente !== null;
  const placeholder = enAttente
    ? 'Validez ou refusez les actions ci-dessus avant d\'envoyer un nouveau message.'
    : dictating
      ? "Dictée en cours… parlez puis cliquez l'arrêt micro pour envoyer."
      : modeAgentique
        ? 'Donnez un ordre à l\'agent (ex. « crée un devis pour X de 1500€ »)'
        : 'Posez une question (Entrée pour envoyer · Maj+Entrée pour ligne)';

  const toucheComposeur = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      if (!loading && !enAttente && draft.trim() !== '') envoyer(draft);
    }
  };

  return (
    <Frame
      crumbs={[profil.name, 'Calvorin AI']}
      actions={
        <>
          <AgenticToggle active={modeAgentique} onChange={changerMode} />
          <button type="button" className="g-btn" onClick={() => nouvelle(modeAgentique)}>
            <Icon name="plus" size={14} />
            Nouvelle conversation
          </button>
        </>
      }
    >
      <div data-ecran="assistant" style={{ display: 'grid', gridTemplateColumns: '240px 1fr', gap: 16, minHeight: 600 }}>
        <aside style={{ display: 'flex', flexDirection: 'column', gap: 4, minWidth: 0 }}>
          <div style={{ fontSize: 11, fontVariant: 'all-small-caps', letterSpacing: '.04em', color: 'var(--g-placeholder)', fontWeight: 600, padding: '0 10px 6px' }}>
            Conversations ({conversations.length})
          </div>
          {conversations.length === 0 && <div style={{ padding: '0 10px', fontSize: 13, color: 'var(--g-placeholder)' }}>Démarrez en posant une question.</div>}
          {conversations.map((c) => (
            <ConversationItem key={c.id} conversation={c} active={c.id === activeId} />
          ))}
        </aside>

        <section className="g-card" style={{ display: 'flex', flexDirection: 'column', minWidth: 0, minHeight: 600 }}>
          <div data-messages="" style={{ flex: 1, overflowY: 'auto', padding: 16, display: 'flex', flexDirection: 'column', gap: 14 }}>
            {history.length === 0 && (
              <div data-accueil="" style={{ margin: 'auto', textAlign: 'center', display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 10, maxWidth: 520 }}>
                <span style={{ width: 44, height: 44, borderRadius: 12, display: 'grid', placeItems: 'center', background: 'var(--g-accent-soft)', color: 'var(--g-accent-ink)' }}>
                  <Icon name="sparkle" size={22} />
                </span>
                <h2 className="g-h" style={{ margin: 0 }}>
                  {modeAgentique ? 'Calvorin AI · mode agentique' : 'Calvorin AI'}
                </h2>
                <p style={{ margin: 0, color: 'var(--g-placeholder)' }}>
                  {modeAgentique
                    ? "Donnez des ordres en langage naturel. L'IA exécutera (avec votre validation)."
                    : 'Posez vos questions sur la fiscalité auto-entrepreneur, URSSAF, plafonds, facturation.'}
                </p>
                <div style={{ display: 'flex', flexWrap: 'wrap', gap: 8, justifyContent: 'center' }}>
                  {(modeAgentique ? AGENT_SUGGESTIONS : CHAT_SUGGESTIONS).map((s) => (
                    <button key={s} type="button" className="g-btn g-btn-sm" data-suggestion="" disabled={occupe} onClick={() => envoyer(s)}>
                      {s}
                    </button>
                  ))}
                </div>
              </div>
            )}
            {history.map((e, i) => (
              <EntreeMessage key={i} entree={e} agentique={modeAgentique} />
            ))}
            {loading && (
              <div data-reflexion="" style={{ display: 'flex', gap: 8, alignItems: 'center', color: 'var(--g-placeholder)' }}>
                <TuileIa />
                réflexion en cours…
              </div>
            )}
            {enAttente && <PendingActionsCard calls={enAttente.calls} approve={() => void approvePendingActions()} reject={() => void rejectPendingActions()} disabled={loading} />}
            {error && (
              <div data-erreur="" role="alert" style={{ background: 'var(--g-expense-soft)', color: 'var(--g-expense)', padding: '10px 12px', borderRadius: 10, display: 'flex', flexDirection: 'column', gap: 8, alignItems: 'flex-start' }}>
                <span>{error}</span>
                {/[aA]bonnement/.test(error) ? (
                  <button type="button" className="g-btn g-btn-sm" disabled={loggingIn} onClick={() => void connecter()}>
                    {loggingIn ? 'Connexion…' : 'Se connecter'}
                  </button>
                ) : error.includes('Paramètres') ? (
                  <button type="button" className="g-btn g-btn-sm" onClick={() => navigate('/parametres?section=abonnement')}>
                    <Icon name="settings" size={13} />
                    Ouvrir les paramètres
                  </button>
                ) : null}
              </div>
            )}
            <div ref={finRef} />
          </div>

          {!occupe && reponsesRapidesVisibles(history, false) && (
            <div data-reponses-rapides="" style={{ display: 'flex', gap: 8, alignItems: 'center', padding: '0 16px 8px' }}>
              <button type="button" className="g-btn g-btn-sm g-btn-primary" onClick={() => envoyer(REPONSE_OUI)}>
                Valider
              </button>
              <button type="button" className="g-btn g-btn-sm" onClick={() => envoyer(REPONSE_NON)}>
                Non
              </button>
              <span style={{ fontSize: 12, color: 'var(--g-placeholder)' }}>ou précisez votre réponse ci-dessous</span>
            </div>
          )}

          <div style={{ borderTop: '1px solid var(--g-line-soft)', padding: 12, display: 'flex', flexDirection: 'column', gap: 8 }}>
            {attachment && (
              <span data-piece-jointe="" className="g-badge" style={{ alignSelf: 'flex-start', display: 'inline-flex', alignItems: 'center', gap: 6 }}>
                <Icon name="paperclip" size={12} />
                {attachment.name} · {Math.round(attachment.size / 1024)} Ko
                <button type="button" className="g-iconbtn g-ghost" title="Retirer la pièce jointe" aria-label="Retirer la pièce jointe" onClick={() => setAttachment(null)}>
                  <Icon name="x" size={11} />
                </button>
              </span>
            )}
            <textarea
              className="g-textarea"
              rows={2}
              aria-label="Message"
              value={draft}
              placeholder={placeholder}
              disabled={enAttente !== null}
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={toucheComposeur}
            />
            <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
              <input
                ref={fichierRef}
                type="file"
                hidden
                accept={ATTACHMENT_TYPES.join(',')}
                data-fichier=""
                onChange={(e) => {
                  choisirFichier(e.target.files?.[0]);
                  e.target.value = '';
                }}
              />
              <button type="button" className="g-iconbtn" title="Joindre un fichier (PDF, image, CSV, TXT — 5 Mo max)" aria-label="Joindre un fichier" disabled={enAttente !== null} onClick={() => fichierRef.current?.click()}>
                <Icon name="paperclip" size={15} />
              </button>
              <button
                type="button"
                className="g-iconbtn"
                data-dictee={dictating ? 'on' : 'off'}
                title={dictating ? 'Arrêter la dictée' : 'Dictée vocale'}
                aria-label={dictating ? 'Arrêter la dictée' : 'Dictée vocale'}
                disabled={enAttente !== null}
                style={dictating ? { background: 'var(--g-expense)', color: 'white' } : undefined}
                onClick={dicter}
              >
                <Icon name={dictating ? 'pause' : 'mic'} size={15} />
              </button>
              <CreditsBadge />
              <span style={{ flex: 1 }} />
              <button type="button" className="g-btn g-btn-primary" disabled={loading || draft.trim() === '' || enAttente !== null} onClick={() => envoyer(draft)}>
                <Icon name="send" size={14} />
                Envoyer
              </button>
            </div>
          </div>
        </section>
      </div>
    </Frame>
  );
}
