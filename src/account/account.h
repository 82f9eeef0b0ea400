#pragma once
// The account link of this computer: the device token that the maker's site
// hands out at the end of a browser login, the status of the account and its
// cache for when the service cannot be reached.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/result.h"
#include "db/db.h"
#include "records/records.h"

namespace calvorin::net {
class LoopbackListener;
}

namespace calvorin::account {

using records::AccountStatus;
using commands::CmdResult;

inline constexpr const char* kDeviceTokenName = "account_device_token";
inline constexpr const char* kStatusCacheKey = "account_status_cache";
inline constexpr const char* kBaseUrlKey = "account_base_url";

// ---- stored state --------------------------------------------------------------

// Settings values, trimmed; absent for no row, NULL, blank or any failure.
std::optional<std::string> account_setting_read(db::DbState& db, const std::string& key);
// The database's own error text on failure.
std::optional<std::string> account_setting_write(db::DbState& db, const std::string& key, const std::string& value);
std::optional<std::string> account_setting_delete(db::DbState& db, const std::string& key);

// The one reader of the device token (the AI proxy's credential too). A token
// left in clear in the settings by an older version moves to the secret store.
std::optional<std::string> read_device_token(db::DbState& db);
std::optional<std::string> store_device_token(db::DbState& db, const std::string& token);
std::optional<std::string> delete_device_token(db::DbState& db);

// The maker's site root, where the device token may go.
const std::string& default_account_base_url();
// "account_base_url" when it names the built-in origin (or, under the
// developer switch, a loopback host); anything else gives the default and a
// warning in the journal. Trailing slashes removed.
std::string resolve_account_base_url(db::DbState& db);

void store_account_status_cache(db::DbState& db, const AccountStatus& status);
void clear_account_status_cache(db::DbState& db);
std::optional<AccountStatus> cached_account_status(db::DbState& db, const std::string& error);
// UTC now as 2026-12-16T13:05:09.123+00:00 (no fraction when it is zero).
std::string rfc3339_utc_now();

// ---- status ------------------------------------------------------------------------

struct FetchOutcome {
  enum class Kind { status, unauthorized, failure } kind = Kind::failure;
  AccountStatus status;  // Kind::status
  std::string text;      // Kind::failure
};
FetchOutcome fetch_account_status(const std::string& base, const std::string& token);
AccountStatus account_status_from_reply(const nlohmann::json& reply);

AccountStatus not_connected_status();
AccountStatus revoked_status();
inline constexpr const char* kRevokedSentence =
    "Cet appareil n'est plus autorisé (déconnecté depuis votre compte). Reconnectez-vous.";

CmdResult<AccountStatus> account_status(db::DbState& db);
CmdResult<AccountStatus> account_logout(db::DbState& db);

// ---- browser login -----------------------------------------------------------------

// Process-wide: one login at a time, and the cancel request it polls.
std::atomic<bool>& login_in_progress();
std::atomic<bool>& login_cancel_requested();
// Body of account_cancel_login; never fails.
void account_cancel_login();

std::string new_login_state();
std::string percent_encode_component(std::string_view text);
std::string build_login_url(const std::string& base, const std::string& return_address, const std::string& state,
                            const std::string& machine, const std::string& label);
std::string local_device_label();
// The system browser (xdg-open, the address as one argument); web addresses
// only. The system's error text when it cannot be started.
std::optional<std::string> open_url_in_browser(const std::string& url);
// HMAC-SHA-256 of the machine id under this application's key, in hex (the
// raw id is never sent); empty when the file cannot be read.
std::string machine_identifier(const std::string& machine_id_path = "/etc/machine-id");

// What a callback query carried.
struct CallbackQuery {
  std::optional<std::string> token, state, error;
};
std::string decode_query_value(std::string_view value);
CallbackQuery parse_callback_query(std::string_view query);
std::string login_result_page(bool success, const std::string& error);

struct LoginCallback {
  std::string token, state;
};
// Waits for the browser on `listener`, answers it and ends. The page says
// "connected" only when the state matches `expected_state` and a token came.
std::variant<LoginCallback, std::string> wait_for_login_callback(net::LoopbackListener& listener,
                                                                const std::string& expected_state);

// Where the login's parts run: the wait on the blocking pool, the rest back
// on the command runtime. A task that is dropped unrun ends the login.
struct Executors {
  std::function<void(std::function<void()>)> blocking;
  std::function<void(std::function<void()>)> resume;
};
void account_login(db::DbState& db, Executors run, std::function<void(CmdResult<AccountStatus>)> done);

// Test builds shorten the browser wait and the service's time-out.
struct Timings {
  std::chrono::milliseconds wait_limit{std::chrono::seconds(300)};
  std::chrono::seconds http_timeout{15};
};
void set_timings_for_tests(Timings timings);

}  // namespace calvorin::account
