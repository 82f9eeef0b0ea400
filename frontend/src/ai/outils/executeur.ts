// Carries out one tool call of the assistant and answers the JSON text the
// model reads. Refusals are results, never errors of the loop.
import { RefusOutil, estObjet, sansTextesRequisInvalides, toolError, type Entree } from './commun';
import * as devis from './devis';
import * as factures from './factures';
import * as revenus from './revenus';
import * as depenses from './depenses';
import * as profils from './profils';
import { fetchUrlTool } from './web';

export interface ToolCallInput {
  id?: string;
  name: string;
  input?: unknown;
}

type Outil = (e: Entree) => string | Promise<string>;

const OUTILS: Readonly<Record<string, Outil>> = {
  list_clients: devis.listClients,
  create_client: devis.createClient,
  list_quotes: devis.listQuotes,
  create_quote: devis.createQuote,
  create_revenue: revenus.createRevenue,
  list_activities: revenus.listActivities,
  list_catalog: devis.listCatalog,
  add_catalog_item: devis.addCatalogItem,
  get_profile: profils.getProfile,
  summarize_revenue: revenus.summarizeRevenue,
  fetch_url: fetchUrlTool,
  read_attached_file: profils.readAttachedFile,
  convert_quote_to_invoice: factures.convertQuoteToInvoice,
  list_invoices: factures.listInvoices,
  update_quote: devis.updateQuote,
  duplicate_quote: devis.duplicateQuote,
  delete_quote: devis.deleteQuote,
  delete_invoice: factures.deleteInvoice,
  update_quote_line: devis.updateQuoteLine,
  accept_quote_and_invoice: factures.acceptQuoteAndInvoice,
  update_invoice: factures.updateInvoice,
  mark_invoice_paid: factures.markInvoicePaid,
  cancel_invoice_payment: factures.cancelInvoicePayment,
  update_client: devis.updateClient,
  create_clients_bulk: devis.createClientsBulk,
  list_urssaf_periods: revenus.listUrssafPeriods,
  declare_urssaf: revenus.declareUrssaf,
  mark_urssaf_paid: revenus.markUrssafPaid,
  undo_urssaf: revenus.undoUrssaf,
  create_calendar_event: depenses.createCalendarEvent,
  list_calendar_events: depenses.listCalendarEvents,
  update_calendar_event: depenses.updateCalendarEvent,
  delete_calendar_event: depenses.deleteCalendarEvent,
  set_quote_valid_until: devis.setQuoteValidUntil,
  set_invoice_due_date: factures.setInvoiceDueDate,
  list_expenses: depenses.listExpenses,
  create_expense: depenses.createExpense,
  update_expense: depenses.updateExpense,
  delete_expense: depenses.deleteExpense,
  summarize_expenses: depenses.summarizeExpenses,
  create_proposal_brief: profils.createProposalBrief,
  create_activity: revenus.createActivity,
  list_profiles: profils.listProfiles,
  switch_profile: profils.switchProfile,
  update_profile: profils.updateProfile,
  tva_summary: revenus.tvaSummary,
  impots_summary: revenus.impotsSummary,
  bilan_summary: revenus.bilanSummary,
  list_employees: depenses.listEmployees,
  create_employee: depenses.createEmployee,
  update_employee: depenses.updateEmployee,
  list_assets: depenses.listAssets,
  create_asset: depenses.createAsset,
  delete_asset: depenses.deleteAsset,
  list_documents: profils.listDocuments,
  create_avoir: factures.createAvoir,
};

/**
 * Runs one tool on the active profile's data. A refusal of the tool's own
 * checks is answered as its `error` result; a store refusing a change throws.
 */
export async function executeTool(name: string, input: unknown): Promise<string> {
  const outil = Object.prototype.hasOwnProperty.call(OUTILS, name) ? OUTILS[name] : undefined;
  if (!outil) return toolError(`Tool '${name}' inconnu.`);
  // Model output is not trusted to be an object: anything else counts as {}.
  const entree: Entree = sansTextesRequisInvalides(name, estObjet(input) ? input : {});
  try {
    return await outil(entree);
  } catch (e) {
    if (e instanceof RefusOutil) return toolError(e.message, e.extra);
    throw e;
  }
}

const messageDe = (e: unknown): string => {
  const texte = e instanceof Error ? e.message : typeof e === 'string' ? e : String(e);
  return texte.replace(/^Error:\s*/, '');
};

/** Every tool execution of the assistant goes through here; it never throws. */
export async function runToolCall(call: ToolCallInput): Promise<string> {
  try {
    return await executeTool(String(call?.name ?? ''), call?.input ?? {});
  } catch (e) {
    return toolError(messageDe(e));
  }
}

/** Names the executor carries out (for the catalogue's consistency check). */
export const NOMS_EXECUTES: readonly string[] = Object.keys(OUTILS);
