// One function per core command, with the exact argument objects.
import { nativeInvoke } from './native';

export { friendlyError, messageErreur } from './erreurs';

export const SITE_BASE = 'https://www.calvorin.fr';
export const ACCOUNT_URLS = {
  account: SITE_BASE + '/compte.html',
  login: SITE_BASE + '/connexion.html',
} as const;

const ouNull = <T>(v: T | null | undefined): T | null => (v === undefined || v === null ? null : v);

// Files, folders, window
export const openPath = (path: string) => nativeInvoke<null>('open_path', { path });
export const openSite = (adresse: string) => nativeInvoke<null>('open_path', { path: adresse });
export const saveFile = (path: string, bytes: number[] | Uint8Array) =>
  nativeInvoke<string>('save_file', { path, bytes: Array.from(bytes) });
export const readFile = (path: string) => nativeInvoke<number[]>('read_file', { path });
export const defaultDownloadDir = () => nativeInvoke<string>('default_download_dir');
export const joinPath = (dir: string, filename: string) => nativeInvoke<string>('join_path', { dir, filename });
export const appDocumentsDir = () => nativeInvoke<string>('app_documents_dir');
/** A file copied into the documents folder: where the copy is, the original name, bytes. */
export interface StoredFile {
  path: string;
  name: string;
  size: number;
}
export const copyIntoDocuments = (srcPath: string) => nativeInvoke<StoredFile>('copy_into_documents', { srcPath });
export const revealInFolder = (path: string) => nativeInvoke<null>('reveal_in_folder', { path });
export const deleteFile = (path: string) => nativeInvoke<null>('delete_file', { path });

// Settings and secrets
export const settingsGet = (key: string) => nativeInvoke<string | null>('settings_get', { key });
export const settingsSet = (key: string, value: string) => nativeInvoke<null>('settings_set', { key, value });
export const apiKeySet = (provider: string, value: string) => nativeInvoke<null>('api_key_set', { provider, value });
export const secretSet = (provider: string, value: string) => nativeInvoke<null>('api_key_set', { provider, value });
export const apiKeyTest = (provider: string) => nativeInvoke<unknown>('api_key_test', { provider });
export const apiKeyList = () => nativeInvoke<unknown[]>('api_key_list');

// Core records (kept for completeness; the screens keep their records locally)
export const profileGet = () => nativeInvoke<unknown>('profile_get');
export const profileUpsert = (profile: unknown) => nativeInvoke<unknown>('profile_upsert', { profile });
export const clientList = (profileId: string) => nativeInvoke<unknown[]>('client_list', { profileId });
export const clientUpsert = (client: unknown) => nativeInvoke<unknown>('client_upsert', { client });
export const quoteList = (profileId: string) => nativeInvoke<unknown[]>('quote_list', { profileId });
export const quoteUpsert = (quote: unknown) => nativeInvoke<unknown>('quote_upsert', { quote });
export const quoteNextNumber = (profileId: string) => nativeInvoke<string>('quote_next_number', { profileId });
export const invoiceList = (profileId: string) => nativeInvoke<unknown[]>('invoice_list', { profileId });
export const invoiceUpsert = (invoice: unknown) => nativeInvoke<unknown>('invoice_upsert', { invoice });
export const invoiceNextNumber = (profileId: string) => nativeInvoke<string>('invoice_next_number', { profileId });
export const revenueList = (profileId: string) => nativeInvoke<unknown[]>('revenue_list', { profileId });
export const revenueAdd = (entry: unknown) => nativeInvoke<unknown>('revenue_add', { entry });
export const declarationList = (profileId: string) => nativeInvoke<unknown[]>('declaration_list', { profileId });
export const declarationMarkPaid = (id: string, refNumber?: string | null) =>
  nativeInvoke<unknown>('declaration_mark_paid', { id, refNumber: ouNull(refNumber) });

// PDF and e-mail
export const pdfExportViaChromium = (html: string, outPath: string) =>
  nativeInvoke<string>('pdf_export_via_chromium', { input: { html, out_path: outPath } });
export const sendEmail = (input: unknown) => nativeInvoke<unknown>('send_email', { input });

// E-invoicing platform
type Opt = string | null | undefined;

export const paTestConnection = (clientId: string, clientSecret: string, apiBaseUrl?: Opt) =>
  nativeInvoke<unknown>('pa_test_connection', { clientId, clientSecret, apiBaseUrl: ouNull(apiBaseUrl) });
export const paOauthConnect = (clientId: string, apiBaseUrl?: Opt, siren?: Opt, email?: Opt) =>
  nativeInvoke<unknown>('pa_oauth_connect', {
    clientId,
    apiBaseUrl: ouNull(apiBaseUrl),
    siren: ouNull(siren),
    email: ouNull(email),
  });
export const paOauthRefresh = (clientId: string, refreshToken: string, apiBaseUrl?: Opt) =>
  nativeInvoke<unknown>('pa_oauth_refresh', { clientId, refreshToken, apiBaseUrl: ouNull(apiBaseUrl) });

const argsPa = (clientId: string, refreshToken?: Opt, clientSecret?: Opt, apiBaseUrl?: Opt) => ({
  clientId,
  refreshToken: ouNull(refreshToken),
  clientSecret: ouNull(clientSecret),
  apiBaseUrl: ouNull(apiBaseUrl),
});

export const paStatus = (clientId: string, refreshToken?: Opt, clientSecret?: Opt, apiBaseUrl?: Opt) =>
  nativeInvoke<unknown>('pa_status', argsPa(clientId, refreshToken, clientSecret, apiBaseUrl));
export const paCompanyMe = (clientId: string, refreshToken?: Opt, clientSecret?: Opt, apiBaseUrl?: Opt) =>
  nativeInvoke<unknown>('pa_company_me', argsPa(clientId, refreshToken, clientSecret, apiBaseUrl));
export const paIncomingInvoices = (clientId: string, refreshToken?: Opt, clientSecret?: Opt, apiBaseUrl?: Opt) =>
  nativeInvoke<unknown>('pa_incoming_invoices', argsPa(clientId, refreshToken, clientSecret, apiBaseUrl));

export const paEnrollCompany = (
  clientId: string,
  siren: string,
  email?: Opt,
  refreshToken?: Opt,
  clientSecret?: Opt,
  apiBaseUrl?: Opt,
) =>
  nativeInvoke<unknown>('pa_enroll_company', {
    clientId,
    siren,
    email: ouNull(email),
    refreshToken: ouNull(refreshToken),
    clientSecret: ouNull(clientSecret),
    apiBaseUrl: ouNull(apiBaseUrl),
  });

export interface OptionsAnnuaire {
  directory?: unknown;
  effectiveDate?: Opt;
  refreshToken?: Opt;
  clientSecret?: Opt;
  apiBaseUrl?: Opt;
}

export const paCreateDirectoryEntry = (clientId: string, siren: string, options?: OptionsAnnuaire) =>
  nativeInvoke<unknown>('pa_create_directory_entry', {
    clientId,
    siren,
    directory: ouNull(options?.directory),
    effectiveDate: ouNull(options?.effectiveDate),
    refreshToken: ouNull(options?.refreshToken),
    clientSecret: ouNull(options?.clientSecret),
    apiBaseUrl: ouNull(options?.apiBaseUrl),
  });

export const paCheckSiren = (clientId: string, siren: string, refreshToken?: Opt, clientSecret?: Opt, apiBaseUrl?: Opt) =>
  nativeInvoke<unknown>('pa_check_siren', {
    clientId,
    siren,
    refreshToken: ouNull(refreshToken),
    clientSecret: ouNull(clientSecret),
    apiBaseUrl: ouNull(apiBaseUrl),
  });

export const paSendInvoice = (
  clientId: string,
  xml: string,
  externalId?: Opt,
  refreshToken?: Opt,
  clientSecret?: Opt,
  apiBaseUrl?: Opt,
) =>
  nativeInvoke<unknown>('pa_send_invoice', {
    clientId,
    xml,
    externalId: ouNull(externalId),
    refreshToken: ouNull(refreshToken),
    clientSecret: ouNull(clientSecret),
    apiBaseUrl: ouNull(apiBaseUrl),
  });

export interface OptionsEvenements {
  startingAfterId?: Opt;
  invoiceId?: Opt;
}

export const paInvoiceEvents = (
  clientId: string,
  refreshToken?: Opt,
  clientSecret?: Opt,
  apiBaseUrl?: Opt,
  options?: OptionsEvenements,
) =>
  nativeInvoke<unknown>('pa_invoice_events', {
    ...argsPa(clientId, refreshToken, clientSecret, apiBaseUrl),
    startingAfterId: ouNull(options?.startingAfterId),
    invoiceId: ouNull(options?.invoiceId),
  });

export const paMarkInvoicePaid = (
  clientId: string,
  invoiceId: string,
  date: string,
  montants: unknown,
  refreshToken?: Opt,
  clientSecret?: Opt,
  apiBaseUrl?: Opt,
) =>
  nativeInvoke<unknown>('pa_mark_invoice_paid', {
    clientId,
    invoiceId,
    date,
    montants,
    refreshToken: ouNull(refreshToken),
    clientSecret: ouNull(clientSecret),
    apiBaseUrl: ouNull(apiBaseUrl),
  });

export const paSetVatRegime = (
  clientId: string,
  vatRegime: string,
  hasVatOnDebits: boolean,
  refreshToken?: Opt,
  clientSecret?: Opt,
  apiBaseUrl?: Opt,
) =>
  nativeInvoke<unknown>('pa_set_vat_regime', {
    clientId,
    vatRegime,
    hasVatOnDebits,
    refreshToken: ouNull(refreshToken),
    clientSecret: ouNull(clientSecret),
    apiBaseUrl: ouNull(apiBaseUrl),
  });

export const paEreportingList = (clientId: string, genre: string, refreshToken?: Opt, clientSecret?: Opt, apiBaseUrl?: Opt) =>
  nativeInvoke<unknown>('pa_ereporting_list', {
    clientId,
    genre,
    refreshToken: ouNull(refreshToken),
    clientSecret: ouNull(clientSecret),
    apiBaseUrl: ouNull(apiBaseUrl),
  });

export const paEreportingPreview = (
  clientId: string,
  kind: string,
  date: string,
  refreshToken?: Opt,
  clientSecret?: Opt,
  apiBaseUrl?: Opt,
) =>
  nativeInvoke<unknown>('pa_ereporting_preview', {
    clientId,
    kind,
    date,
    refreshToken: ouNull(refreshToken),
    clientSecret: ouNull(clientSecret),
    apiBaseUrl: ouNull(apiBaseUrl),
  });

export const paEreportingSend = (
  clientId: string,
  genre: string,
  lignes: unknown,
  refreshToken?: Opt,
  clientSecret?: Opt,
  apiBaseUrl?: Opt,
) =>
  nativeInvoke<unknown>('pa_ereporting_send', {
    clientId,
    genre,
    lignes,
    refreshToken: ouNull(refreshToken),
    clientSecret: ouNull(clientSecret),
    apiBaseUrl: ouNull(apiBaseUrl),
  });

// AI
export interface AiCreditsReply {
  choices: unknown;
  credits?: CreditsInfo;
}

/** The credits figures an AI reply carries. */
export interface CreditsInfo {
  spent: number;
  balance: number;
}

// Whoever keeps the credits figures (the AI area's store) listens here.
const ecouteursCredits = new Set<(credits: CreditsInfo) => void>();

/** Called with the credits of every AI reply that carries them; returns the unsubscription. */
export function surCreditsRecus(ecouteur: (credits: CreditsInfo) => void): () => void {
  ecouteursCredits.add(ecouteur);
  return () => ecouteursCredits.delete(ecouteur);
}

export interface OptionsChat {
  tools?: unknown;
  maxTokens?: number | null;
}

export async function aiCreditsChat(task: string, messages: unknown, options?: OptionsChat): Promise<AiCreditsReply> {
  const reponse = await nativeInvoke<AiCreditsReply>('ai_credits_chat', {
    input: {
      task,
      messages,
      tools: options?.tools ?? null,
      max_tokens: options?.maxTokens ?? null,
    },
  });
  if (reponse != null && typeof reponse === 'object' && reponse.credits != null) {
    for (const ecouteur of ecouteursCredits) ecouteur(reponse.credits);
  }
  return reponse;
}

export async function aiChat(_provider: unknown, messages: unknown, _model?: unknown): Promise<string> {
  const reponse = await aiCreditsChat('chat', messages);
  const choix = (reponse as { choices?: unknown } | null)?.choices;
  if (!Array.isArray(choix)) return '';
  const contenu = (choix[0] as { message?: { content?: unknown } } | undefined)?.message?.content;
  return typeof contenu === 'string' ? contenu : contenu == null ? '' : String(contenu);
}

export const CONSIGNE_ORTHOGRAPHE =
  "Corrige uniquement les fautes d'orthographe, de grammaire, de conjugaison et de ponctuation du texte suivant, en français professionnel. Ne reformule pas, ne change pas le sens ni le ton, ne rajoute et ne retire aucune information. Réponds uniquement avec le texte corrigé, sans guillemets ni commentaire.";

/** Trims the reply and drops one enclosing quote mark on each side. */
export function nettoyerCorrection(reponse: string): string {
  let texte = reponse.trim();
  if (texte.startsWith('"') || texte.startsWith('«')) texte = texte.slice(1);
  if (texte.endsWith('"') || texte.endsWith('»')) texte = texte.slice(0, -1);
  return texte;
}

export async function aiFixSpelling(provider: unknown, texte: string): Promise<string> {
  const reponse = await aiChat(provider, [{ role: 'user', content: CONSIGNE_ORTHOGRAPHE + '\n\n' + texte }]);
  return nettoyerCorrection(reponse);
}

export const aiQuoteFromVoice = (_provider: unknown, transcript: string) =>
  nativeInvoke<unknown>('ai_quote_from_voice', { input: { transcript } });
export const aiQuoteFromFile = (_provider: unknown, fileBase64: string, mediaType: string, extraContext?: string | null) =>
  nativeInvoke<unknown>('ai_quote_from_file', {
    input: {
      file_b64: fileBase64,
      media_type: mediaType,
      extra_context: extraContext == null || extraContext === '' ? null : extraContext,
    },
  });
export const aiProposalFromBrief = (_provider: unknown, brief: string) =>
  nativeInvoke<unknown>('ai_proposal_from_brief', { input: { brief } });
export const aiProposalEdit = (_provider: unknown, current: unknown, instruction: string) =>
  nativeInvoke<unknown>('ai_proposal_edit', { input: { current, instruction } });
export const fetchUrl = (adresse: string) => nativeInvoke<string>('fetch_url', { url: adresse });

// Account
export const accountLogin = () => nativeInvoke<unknown>('account_login');
export const accountStatus = () => nativeInvoke<unknown>('account_status');
export const accountLogout = () => nativeInvoke<unknown>('account_logout');
export const accountCancelLogin = () => nativeInvoke<unknown>('account_cancel_login');
