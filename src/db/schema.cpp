/*
 * Holds the whole table layout as one SQL script and hands it out through a single accessor.
 * Everything but settings and api_key hangs off profile: deleting a profile cascades to its
 * clients, quotes, invoices, revenue entries and declarations. Links between those rows are
 * softer, so deleting a client, quote or invoice sets the reference to NULL and keeps the row that
 * pointed to it. SQLite applies these rules only on a connection where foreign key enforcement is
 * on. Quote numbers, invoice numbers and declaration periods are unique within a profile, not
 * across the database.
 */
#include "db/db.h"

namespace calvorin::db {

// Run in full at every start: each statement only creates what is missing.
static constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS profile (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  sub TEXT,
  regime TEXT NOT NULL,
  activity_type TEXT,
  siret TEXT,
  siren TEXT,
  ape TEXT,
  address TEXT,
  iban TEXT,
  bic TEXT,
  bank TEXT,
  vat_exempt INTEGER NOT NULL DEFAULT 1,
  social_rate REAL NOT NULL DEFAULT 0.212,
  cfp_rate REAL NOT NULL DEFAULT 0.002,
  ir_release_rate REAL NOT NULL DEFAULT 0.022,
  ir_release_active INTEGER NOT NULL DEFAULT 1,
  declaration_cadence TEXT NOT NULL DEFAULT 'quarterly',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS client (
  id TEXT PRIMARY KEY,
  profile_id TEXT NOT NULL REFERENCES profile(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  contact TEXT,
  email TEXT,
  phone TEXT,
  address TEXT,
  city TEXT,
  postal_code TEXT,
  country TEXT DEFAULT 'France',
  siret TEXT,
  notes TEXT,
  tag TEXT,
  archived INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS idx_client_profile ON client(profile_id);

CREATE TABLE IF NOT EXISTS quote (
  id TEXT PRIMARY KEY,
  profile_id TEXT NOT NULL REFERENCES profile(id) ON DELETE CASCADE,
  client_id TEXT REFERENCES client(id) ON DELETE SET NULL,
  number TEXT NOT NULL,
  subject TEXT,
  status TEXT NOT NULL DEFAULT 'draft',
  issued_at TEXT NOT NULL,
  valid_until TEXT,
  notes TEXT,
  conditions TEXT,
  total_ht REAL NOT NULL DEFAULT 0,
  items_json TEXT NOT NULL DEFAULT '[]',
  pdf_path TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE(profile_id, number)
);

CREATE INDEX IF NOT EXISTS idx_quote_profile ON quote(profile_id);
CREATE INDEX IF NOT EXISTS idx_quote_status ON quote(status);

CREATE TABLE IF NOT EXISTS invoice (
  id TEXT PRIMARY KEY,
  profile_id TEXT NOT NULL REFERENCES profile(id) ON DELETE CASCADE,
  client_id TEXT REFERENCES client(id) ON DELETE SET NULL,
  quote_id TEXT REFERENCES quote(id) ON DELETE SET NULL,
  number TEXT NOT NULL,
  subject TEXT,
  status TEXT NOT NULL DEFAULT 'issued',
  issued_at TEXT NOT NULL,
  due_at TEXT,
  paid_at TEXT,
  notes TEXT,
  total_ht REAL NOT NULL DEFAULT 0,
  items_json TEXT NOT NULL DEFAULT '[]',
  pdf_path TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE(profile_id, number)
);

CREATE INDEX IF NOT EXISTS idx_invoice_profile ON invoice(profile_id);
CREATE INDEX IF NOT EXISTS idx_invoice_status ON invoice(status);

CREATE TABLE IF NOT EXISTS revenue_entry (
  id TEXT PRIMARY KEY,
  profile_id TEXT NOT NULL REFERENCES profile(id) ON DELETE CASCADE,
  source TEXT NOT NULL,
  source_label TEXT,
  description TEXT,
  amount_net REAL NOT NULL,
  occurred_at TEXT NOT NULL,
  declarable INTEGER NOT NULL DEFAULT 1,
  invoice_id TEXT REFERENCES invoice(id) ON DELETE SET NULL,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS idx_revenue_profile_date ON revenue_entry(profile_id, occurred_at);

CREATE TABLE IF NOT EXISTS declaration (
  id TEXT PRIMARY KEY,
  profile_id TEXT NOT NULL REFERENCES profile(id) ON DELETE CASCADE,
  period_label TEXT NOT NULL,
  period_start TEXT NOT NULL,
  period_end TEXT NOT NULL,
  due_at TEXT NOT NULL,
  ca_declared REAL NOT NULL,
  amount_due REAL NOT NULL,
  status TEXT NOT NULL DEFAULT 'todo',
  ref_number TEXT,
  declared_at TEXT,
  paid_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE(profile_id, period_label)
);

CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT
);

CREATE TABLE IF NOT EXISTS api_key (
  provider TEXT PRIMARY KEY,
  encrypted BLOB NOT NULL,
  hint TEXT,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
)SQL";

// The pointer refers to static storage, so the caller never frees it. The script holds many
// statements: sqlite3_exec runs them all, whereas one sqlite3_prepare call compiles just the
// first. Because of IF NOT EXISTS, a column or constraint added to a CREATE TABLE above reaches
// new databases only; an existing table keeps its old shape and needs its own ALTER step. The
// updated_at defaults apply on insert, so an UPDATE must set that column itself. Renaming
// quote.number, invoice.number or declaration.period_label also breaks the text matching in
// map_sqlite_error.
const char* schema_sql() { return kSchema; }

}  // namespace calvorin::db
