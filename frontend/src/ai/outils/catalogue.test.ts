import { describe, expect, it } from 'vitest';
import { ASSISTANT_TOOLS, READ_ONLY_TOOLS, toolsInFunctionForm } from './catalogue';
import { NOMS_EXECUTES } from './executeur';
import { dateFigeeEtGlobauxRendus } from '../../test/support';
import { demarrerOutils } from '../../test/outils';

const ORDRE = [
  'list_clients', 'create_client', 'list_quotes', 'create_quote', 'create_revenue', 'list_activities', 'list_catalog',
  'add_catalog_item', 'get_profile', 'summarize_revenue', 'fetch_url', 'read_attached_file', 'convert_quote_to_invoice',
  'list_invoices', 'update_quote', 'duplicate_quote', 'delete_quote', 'delete_invoice', 'update_quote_line',
  'accept_quote_and_invoice', 'update_invoice', 'mark_invoice_paid', 'cancel_invoice_payment', 'update_client',
  'create_clients_bulk', 'list_urssaf_periods', 'declare_urssaf', 'mark_urssaf_paid', 'undo_urssaf', 'create_calendar_event',
  'list_calendar_events', 'update_calendar_event', 'delete_calendar_event', 'set_quote_valid_until', 'set_invoice_due_date',
  'list_expenses', 'create_expense', 'update_expense', 'delete_expense', 'summarize_expenses', 'create_proposal_brief',
  'create_activity', 'list_profiles', 'switch_profile', 'update_profile', 'tva_summary', 'impots_summary', 'bilan_summary',
  'list_employees', 'create_employee', 'update_employee', 'list_assets', 'create_asset', 'delete_asset', 'list_documents',
  'create_avoir',
];

describe('catalogue of the assistant tools', () => {
  it('holds the 56 tools in order, each carried out by the executor', () => {
    expect(ASSISTANT_TOOLS.map((t) => t.name)).toEqual(ORDRE);
    expect([...NOMS_EXECUTES].sort()).toEqual([...ORDRE].sort());
  });

  it('runs 19 read-only tools at once, fetch_url and create_proposal_brief wait for validation', () => {
    expect(READ_ONLY_TOOLS.size).toBe(19);
    for (const n of READ_ONLY_TOOLS) expect(ORDRE).toContain(n);
    expect(READ_ONLY_TOOLS.has('fetch_url')).toBe(false);
    expect(READ_ONLY_TOOLS.has('create_proposal_brief')).toBe(false);
  });

  it('writes schemas the proxy accepts: object, no empty required list, required keys declared', () => {
    for (const t of ASSISTANT_TOOLS) {
      expect(t.input_schema.type).toBe('object');
      expect(t.description.length).toBeGreaterThan(20);
      if ('required' in t.input_schema) {
        expect(t.input_schema.required!.length).toBeGreaterThan(0);
        for (const r of t.input_schema.required!) expect(Object.keys(t.input_schema.properties)).toContain(r);
      }
    }
    for (const n of ['list_activities', 'list_catalog', 'get_profile', 'read_attached_file', 'list_urssaf_periods', 'list_profiles']) {
      const t = ASSISTANT_TOOLS.find((x) => x.name === n)!;
      expect(t.input_schema).toEqual({ type: 'object', properties: {} });
    }
  });

  it('carries the directives the model relies on', () => {
    const d = (n: string) => ASSISTANT_TOOLS.find((t) => t.name === n)!.description;
    expect(d('create_client')).toContain('update_client');
    expect(d('create_quote')).toMatch(/PAS.*create_client/);
    expect(d('create_revenue')).toMatch(/JAMAIS.*mark_invoice_paid/);
    expect(d('fetch_url')).toMatch(/UNIQUEMENT.*50 000/);
    expect(d('delete_invoice')).toContain('create_avoir');
    expect(d('update_quote')).toContain('duplicate_quote');
    expect(d('declare_urssaf')).toContain('RIEN');
  });

  it('sends each definition in function form with its schema unchanged', () => {
    const f = toolsInFunctionForm();
    expect(f).toHaveLength(56);
    expect(f[3]).toEqual({
      type: 'function',
      function: { name: 'create_quote', description: ASSISTANT_TOOLS[3].description, parameters: ASSISTANT_TOOLS[3].input_schema },
    });
  });
});

describe('tool calls', () => {
  dateFigeeEtGlobauxRendus();

  it('answers a name outside the catalogue with the "inconnu" error and changes nothing', async () => {
    const { appel, stockage } = await demarrerOutils();
    const avant = stockage.ecritures;
    expect(await appel('drop_database', { x: 1 })).toEqual({ error: "Tool 'drop_database' inconnu." });
    expect(await appel('constructor')).toEqual({ error: "Tool 'constructor' inconnu." });
    expect(stockage.ecritures).toBe(avant);
  });

  it.each([null, 'texte', 42, ['a']])('reads an input that is not an object (%j) as {}', async (entree) => {
    const { appel } = await demarrerOutils();
    expect(await appel('create_client', entree)).toEqual({
      error: "Informations manquantes : name. Demandez-les à l'utilisateur avant de réessayer.",
    });
    expect((await appel('list_clients', entree)).count).toBe(0);
  });
});
