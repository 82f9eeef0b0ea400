import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { attendreTour, installerPont, StockageFactice, type PontFactice } from '../test/support';

// The tools are scripted here: two read-only names, the rest need validation.
const executes: { name: string; input: unknown }[] = [];
vi.mock('./outils', async () => {
  const etat = await vi.importActual<typeof import('./outils/etat')>('./outils/etat');
  return {
    ...etat,
    ASSISTANT_TOOLS: [{ name: 'list_clients', description: 'd', input_schema: { type: 'object', properties: {} } }],
    READ_ONLY_TOOLS: new Set(['list_clients', 'list_quotes']),
    toolsInFunctionForm: (o: { name: string }[]) => o.map((t) => ({ type: 'function', function: { name: t.name } })),
    runToolCall: async (c: { name: string; input: unknown }) => {
      executes.push({ name: c.name, input: c.input });
      return JSON.stringify(c.name === 'create_quote' ? { ok: true, number: 'DEV-2026-0001' } : [{ name: 'Dupont' }]);
    },
  };
});

type Agent = typeof import('./agent');
type Conversations = typeof import('../domaine/ia/useConversationsStore');

let s: StockageFactice;
let pont: PontFactice;
let agent: Agent;
let conv: Conversations;
let requetes: { messages: { role: string; content: unknown; tool_call_id?: string }[]; tools: unknown; max_tokens: unknown }[];

/** Loads the stores afresh; each `ai_credits_chat` answers the next scripted message. */
async function demarrer(script: unknown[], donnees: Record<string, unknown> = {}) {
  vi.resetModules();
  executes.length = 0;
  s = new StockageFactice();
  for (const [k, v] of Object.entries(donnees)) s.donnees.set(k, JSON.stringify(v));
  vi.stubGlobal('localStorage', s);
  pont = installerPont();
  requetes = [];
  pont.reponses.set('ai_credits_chat', (args) => {
    const input = args.input as (typeof requetes)[number] & { task: string };
    requetes.push(input);
    const suivant = script.shift();
    if (suivant instanceof Error) throw suivant.message;
    return { choices: [{ message: suivant ?? { content: '' } }], credits: { spent: 1, balance: 50 } };
  });
  await import('../domaine/stores');
  agent = await import('./agent');
  conv = await import('../domaine/ia/useConversationsStore');
  await attendreTour();
}

const appel = (id: string, name: string, args: unknown = {}) => ({ id, type: 'function', function: { name, arguments: JSON.stringify(args) } });
const outils = (...calls: ReturnType<typeof appel>[]) => ({ content: '', tool_calls: calls });
const stocke = () => JSON.parse(s.donnees.get('calvorin.conversations') ?? '[]');
const active = () => conv.useConversationsStore.getState().items[0];

afterEach(() => vi.unstubAllGlobals());
beforeEach(() => vi.useRealTimers());

describe('toProxyMessages', () => {
  it.each([
    ['a text message', { role: 'user', content: 'bonjour' }, [{ role: 'user', content: 'bonjour' }]],
    [
      'tool_result blocks',
      { role: 'user', content: [{ type: 'tool_result', tool_use_id: 't1', content: '{"ok":true}' }, { type: 'text', text: 'x' }, { type: 'tool_result' }] },
      [
        { role: 'tool', tool_call_id: 't1', content: '{"ok":true}' },
        { role: 'tool', tool_call_id: '', content: '' },
      ],
    ],
    [
      'image and document blocks',
      {
        role: 'user',
        content: [
          { type: 'text', text: 'vois' },
          { type: 'image', source: { media_type: 'image/png', data: 'AAA' } },
          { type: 'document', source: { data: 'BBB' } },
          { type: 'image', source: { url: 'x' } },
        ],
      },
      [
        {
          role: 'user',
          content: [
            { type: 'text', text: 'vois' },
            { type: 'image_url', image_url: { url: 'data:image/png;base64,AAA' } },
            { type: 'file', file: { filename: 'document.pdf', file_data: 'data:application/octet-stream;base64,BBB' } },
            { type: 'image', source: { url: 'x' } },
          ],
        },
      ],
    ],
    ['parts already in chat form', { role: 'user', content: [{ type: 'text', text: 'a' }] }, [{ role: 'user', content: [{ type: 'text', text: 'a' }] }]],
  ])('%s', async (_cas, message, attendu) => {
    const { toProxyMessages } = await import('./agent');
    expect(toProxyMessages(message)).toEqual(attendu);
  });
});

describe('the agentic loop', () => {
  it('a read-only call runs at once; a turn with create_quote waits for both calls; "Refuser" answers two refusals', async () => {
    await demarrer([
      outils(appel('t1', 'list_clients', { query: 'Dupont' })),
      { content: 'Je crée le devis de 600 € HT.', tool_calls: [appel('t2', 'list_quotes'), appel('t3', 'create_quote', { client: 'Dupont' })] },
      { content: 'Entendu, je ne fais rien.' },
    ]);
    await agent.sendMessage('  Fais un devis pour Dupont  ', null, true);
    expect(executes.map((e) => e.name)).toEqual(['list_clients']);
    const attente = agent.useAgentStore.getState().pending!;
    expect(attente.calls.map((c) => [c.id, c.name, c.input])).toEqual([
      ['t2', 'list_quotes', {}],
      ['t3', 'create_quote', { client: 'Dupont' }],
    ]);
    // The stored raw list ends before the proposal; the display keeps it with its calls.
    expect(stocke()[0].raw.map((m: { role: string }) => m.role)).toEqual(['user', 'assistant', 'tool']);
    expect(stocke()[0].history.map((e: { content: string }) => e.content)).toEqual(['Fais un devis pour Dupont', '(propose des outils)', 'Je crée le devis de 600 € HT.']);
    expect(stocke()[0].title).toBe('Fais un devis pour Dupont');
    expect(requetes[0].max_tokens).toBe(4096);
    expect(requetes[0].messages[0].role).toBe('system');

    await Promise.all([agent.rejectPendingActions(), agent.rejectPendingActions()]);
    expect(executes.map((e) => e.name)).toEqual(['list_clients']);
    expect(requetes).toHaveLength(3);
    const refus = requetes[2].messages.filter((m) => m.role === 'tool').slice(-2);
    expect(refus).toEqual([
      { role: 'tool', tool_call_id: 't2', content: '{"error":"L\'utilisateur a refusé cette action."}' },
      { role: 'tool', tool_call_id: 't3', content: '{"error":"L\'utilisateur a refusé cette action."}' },
    ]);
    const h = stocke()[0].history;
    expect(h.slice(-2).map((e: { role: string; content: string }) => [e.role, e.content])).toEqual([
      ['user', '(actions refusées)'],
      ['assistant', 'Entendu, je ne fais rien.'],
    ]);
    expect(agent.useAgentStore.getState()).toMatchObject({ pending: null, loading: false, error: null });
  });

  it('"Valider et exécuter" runs the batch once, shows the results and goes on', async () => {
    await demarrer([{ content: 'Je crée le devis.', tool_calls: [appel('t1', 'create_quote', { client: 'A' })] }, { content: 'Devis DEV-2026-0001 créé.' }]);
    await agent.sendMessage('Devis pour A', null, true);
    await Promise.all([agent.approvePendingActions(), agent.approvePendingActions()]);
    expect(executes).toEqual([{ name: 'create_quote', input: { client: 'A' } }]);
    const h = active().history;
    expect(h[2]).toMatchObject({ role: 'user', content: "(résultats des outils envoyés à l'IA)", tool_results: [{ id: 't1', name: 'create_quote', result: '{"ok":true,"number":"DEV-2026-0001"}' }] });
    expect(h[3]).toMatchObject({ role: 'assistant', content: 'Devis DEV-2026-0001 créé.' });
    expect(h[3].tool_calls).toBeUndefined();
    expect(stocke()[0].raw.map((m: { role: string }) => m.role)).toEqual(['user', 'assistant', 'tool', 'assistant']);
  });

  it('nine read-only answers in a row give 8 requests, then the stop message; the last results are stored', async () => {
    await demarrer(Array.from({ length: 9 }, (_, i) => outils(appel('r' + i, 'list_clients'))));
    await agent.sendMessage('Cherche', null, true);
    expect(requetes).toHaveLength(8);
    expect(agent.useAgentStore.getState()).toMatchObject({ loading: false, error: agent.MESSAGES_AGENT.tropDEtapes });
    const raw = stocke()[0].raw;
    expect(raw.slice(-2)).toEqual([
      { role: 'assistant', content: '', tool_calls: [appel('r7', 'list_clients')] },
      { role: 'tool', tool_call_id: 'r7', content: '[{"name":"Dupont"}]' },
    ]);
  });

  it.each([
    ['an empty answer', { content: '   ' }, "L'IA n'a pas répondu. Reformulez votre demande ou réessayez."],
    ['a refused request', new Error('HTTP 402 quota'), "Vous n'avez plus de crédits IA. Ils sont rechargés à chaque renouvellement de votre abonnement."],
  ])('%s sets the error; the user message stays saved', async (_cas, reponse, erreur) => {
    await demarrer([reponse]);
    await agent.sendMessage('Bonjour', null, true);
    expect(agent.useAgentStore.getState()).toMatchObject({ loading: false, error: erreur });
    expect(stocke()[0].history.map((e: { content: string }) => e.content)).toEqual(['Bonjour']);
  });

  it('a first message over 60 characters titles the conversation with its first 60 and "…"', async () => {
    await demarrer([{ content: 'ok' }]);
    const long = 'é'.repeat(61);
    await agent.sendMessage(long, null, true);
    expect(active().title).toBe('é'.repeat(60) + '…');
    expect(conv.conversationTitle([{ role: 'assistant', content: 'x' }])).toBe('Nouvelle conversation');
  });
});

describe('attachments', () => {
  const fichier = (nom: string, type: string, contenu: string) => Object.assign(new Blob([contenu], { type }), { name: nom });

  it('an image goes to the model, stays in memory, and is stored as a line naming it', async () => {
    await demarrer([{ content: 'Je vois un logo.' }]);
    await agent.sendMessage('Regarde', fichier('logo.png', 'image/png', 'PNGDATA'), true);
    const dansRequete = requetes[0].messages[1].content as { type: string; image_url?: { url: string } }[];
    expect(dansRequete[1]).toEqual({ type: 'image_url', image_url: { url: 'data:image/png;base64,' + btoa('PNGDATA') } });
    expect((active().raw as { content: unknown[] }[])[0].content[1]).toEqual(dansRequete[1]);
    expect(stocke()[0].raw[0].content).toEqual([
      { type: 'text', text: 'Regarde' },
      { type: 'text', text: '[Pièce jointe non conservée : logo.png]' },
    ]);
    expect(stocke()[0].history[0].content).toBe('Regarde\n\n📎 logo.png');
  });

  it('a PDF is stored as a line with its file name; a text file stays whole', async () => {
    await demarrer([{ content: 'Lu.' }, { content: 'Lu aussi.' }]);
    await agent.sendMessage('Le devis', fichier('devis.pdf', 'application/pdf', '%PDF-1.4'), true);
    await agent.sendMessage('Les notes', fichier('notes.txt', 'text/plain', 'ligne 1'), true);
    const raw = stocke()[0].raw;
    expect(raw[0].content[1]).toEqual({ type: 'text', text: '[Pièce jointe non conservée : devis.pdf]' });
    expect(raw[2].content).toBe('Les notes\n\nContenu du fichier notes.txt :\n---\nligne 1\n---');
    // The conversation read again after a restart sends the line, not the file.
    await demarrer([{ content: 'Oui.' }], { 'calvorin.conversations': stocke() });
    conv.useConversationsStore.getState().select(active().id);
    await agent.sendMessage('Et alors ?', null, true);
    expect(JSON.stringify(requetes[0].messages)).not.toContain('%PDF');
  });

  it('in plain chat a PDF sends the "Fichier binaire" line and warns, and the raw list stays empty', async () => {
    await demarrer([{ content: 'Je ne peux pas le lire.' }]);
    await agent.sendMessage('Résume', fichier('a.pdf', 'application/pdf', '%PDF'), false);
    const dernier = requetes[0].messages.at(-1)!;
    expect(dernier).toEqual({ role: 'user', content: "Résume\n\n[Fichier binaire a.pdf attaché — utilisez le mode agentique pour l'exploiter.]" });
    expect(requetes[0].tools).toBeNull();
    expect(stocke()[0]).toMatchObject({ agentic: false, raw: [] });
    expect(stocke()[0].history.map((e: { content: string }) => e.content)).toEqual(['Résume\n\n📎 a.pdf', 'Je ne peux pas le lire.']);
  });
});
