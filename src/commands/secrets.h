#pragma once
// The secret store: AI keys, SMTP passwords and the other subsystems'
// tokens, sealed per user in the api_key table. The interface can store and
// list; only the core's own commands ever read a secret back.
#include <optional>
#include <string>
#include <vector>

#include "commands/result.h"
#include "db/db.h"

namespace calvorin::commands {

struct ApiKeyInfo {
  std::string provider;
  std::optional<std::string> hint;
  std::string updated_at;  // local time, RFC 3339
};
// {"provider","hint","updated_at"} in that order.
std::string write_api_key_info(const ApiKeyInfo& info);

CmdResult<ApiKeyInfo> api_key_set(db::DbState& db, const std::string& provider, const std::string& value);
CmdResult<std::vector<std::string>> api_key_list(db::DbState& db);
// Removes the entry under `provider`; a missing entry is no error.
CmdResult<void> api_key_delete(db::DbState& db, const std::string& provider);

// Under the lock: lookup, decryption, and the drop of an entry that can no
// longer be decrypted.
CmdResult<std::string> read_api_key(db::DbState& db, const std::string& provider);
// The same, with the caller's sentence for a missing or unreadable row.
CmdResult<std::string> read_secret(db::DbState& db, const std::string& provider, const std::string& missing);
// The caller holds the lock on `conn`.
CmdResult<std::string> open_stored_secret(db::Connection& conn, const std::string& provider,
                                          const std::vector<std::uint8_t>& sealed);
// First column of the first row; BLOB only.
db::Result<std::vector<std::uint8_t>, db::DbError> query_row_blob(db::Statement& stmt);

// Helpers with rules of their own.
std::string trim_unicode(const std::string& s);
std::optional<std::string> secret_hint(const std::string& provider, const std::string& trimmed);
std::string settings_place(const std::string& provider);
std::string rfc3339_local_now();

}  // namespace calvorin::commands
