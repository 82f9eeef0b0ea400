#pragma once
// The core's record commands over the database: profiles and clients,
// quotes and invoices with their numbering, revenue entries and
// declarations. Every body holds the database lock for its whole run.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/result.h"
#include "db/db.h"
#include "records/records.h"

namespace calvorin::commands {

// A random UUID of version 4 from the system's random source: 36 lowercase
// hexadecimal characters with hyphens (8-4-4-4-12).
std::string new_uuid_v4();

// ---- profiles and clients ----

CmdResult<std::optional<records::Profile>> profile_get(db::DbState& db);
CmdResult<records::Profile> profile_upsert(db::DbState& db, records::Profile profile);
CmdResult<std::vector<records::Client>> client_list(db::DbState& db, const std::string& profile_id);
CmdResult<records::Client> client_upsert(db::DbState& db, records::Client client);

// ---- quotes and invoices ----

// The only two tables that hold numbered documents.
enum class DocTable { quote, invoice };

CmdResult<std::vector<records::Quote>> quote_list(db::DbState& db, const std::string& profile_id);
CmdResult<records::Quote> quote_upsert(db::DbState& db, records::Quote quote);
CmdResult<std::string> quote_next_number(db::DbState& db, const std::string& profile_id);
CmdResult<std::vector<records::Invoice>> invoice_list(db::DbState& db, const std::string& profile_id);
CmdResult<records::Invoice> invoice_upsert(db::DbState& db, records::Invoice invoice);
CmdResult<std::string> invoice_next_number(db::DbState& db, const std::string& profile_id);

// "DEV-2026-" for quotes, "2026-" for invoices.
std::string default_prefix(DocTable table, int year);
// The text up to and including its last character that is not an ASCII
// digit; nothing for an empty number or one made of digits only.
std::optional<std::string> number_prefix(std::string_view number);
// The prefix followed by one more than the highest counter stored under it
// for that profile, at least four digits. The caller holds the lock.
db::Result<std::string, db::DbError> next_document_number(db::Connection& conn, DocTable table,
                                                          std::string_view profile_id, std::string_view prefix);
// The lines kept in items_json; an unreadable text is a conversion error
// naming the document (label "du devis" or "de la facture").
db::Result<std::vector<records::LineItem>, db::DbError> decode_line_items(std::string_view label,
                                                                          std::string_view number,
                                                                          std::string_view text);

// ---- revenue entries and declarations ----

CmdResult<records::RevenueEntry> revenue_add(db::DbState& db, records::RevenueEntry entry);
CmdResult<std::vector<records::RevenueEntry>> revenue_list(db::DbState& db, const std::string& profile_id);
CmdResult<std::vector<records::Declaration>> declaration_list(db::DbState& db, const std::string& profile_id);
CmdResult<std::nullptr_t> declaration_mark_paid(db::DbState& db, const std::string& id,
                                      const std::optional<std::string>& ref_number);

inline constexpr const char* kDeclarationGoneSentence =
    "Cette déclaration n'existe plus dans la base : rien n'a été enregistré. Actualisez l'écran Déclarations.";

}  // namespace calvorin::commands
