#pragma once
// The approved e-invoicing platform's client: the conventions every platform
// command shares, the readers of its replies, the access tokens (refresh
// grant behind a process-wide cache, or client credentials), the browser
// authorisation with PKCE, and the commands themselves.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/result.h"
#include "db/db.h"
#include "records/records.h"
#include "shell/shell.h"

namespace calvorin::einvoicing {

using commands::CmdResult;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// ---- conventions -------------------------------------------------------------

// The production base address, a constant of the build.
extern const char* const kProductionBase;
constexpr unsigned short kCallbackPort = 53682;

std::string pa_api_base(const std::optional<std::string>& api_base_url);
bool pa_is_sandbox(const std::string& base);
CmdResult<std::string> pa_ereporting_path(const std::string& genre);
// "404 Not Found"; "<unknown status code>" as the phrase of a code without one.
std::string status_with_reason(long status);
std::string pa_platform_error(const std::string& context, long status, const std::string& body);
std::string pa_token_http_error(long status, const std::string& body);
CmdResult<std::string> pa_check_siren_format(const std::string& siren);
CmdResult<std::string> pa_check_date(const std::string& day);
CmdResult<std::string> pa_decimal_amount(const std::string& amount);
std::optional<double> pa_json_amount(const Json* value);
std::string pa_percent_encode(std::string_view value);
std::string pa_token_cache_key(const std::string& base, const std::string& client_id, const std::string& refresh);
// Refusal of a base address that would carry the secrets unencrypted: only
// https, or http on this machine. nullopt when usable.
std::optional<std::string> refus_endpoint(const std::string& base);
// Unicode white space trimmed at both ends.
std::string trim(const std::string& s);
bool blank(const std::optional<std::string>& s);
// The first `n` characters (code points) of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n);

// ---- records ----------------------------------------------------------------

struct PaCompany {
  std::optional<std::string> name, identifier;
  std::vector<std::string> directory_entries;
  Json raw;
};
struct PaDirectoryEntry {
  std::string identifier, directory, status = "inconnu";
  std::optional<std::string> status_message, effective_date;
  bool is_replyto = false;
};
struct PaReceivedInvoice {
  std::int64_t id = 0;
  std::string numero = "—", fournisseur = "Fournisseur inconnu";
  std::optional<std::string> fournisseur_siren, date_emission, date_echeance;
  std::optional<double> total_ht, total_ttc, tva;
  std::string devise = "EUR";
};
struct PaInvoiceEvent {
  std::int64_t id = 0, invoice_id = 0;
  std::string code;
  std::optional<std::string> libelle, date, motif_code, motif;
};

PaCompany pa_parse_company(const Json& v);
std::vector<PaDirectoryEntry> pa_parse_directory_entries(const Json& v);
PaDirectoryEntry pa_parse_directory_entry(const Json& v);
PaReceivedInvoice pa_parse_received_invoice(const Json& v);
std::optional<PaInvoiceEvent> pa_parse_invoice_event(const Json& v);
using RatedAmount = std::pair<std::string, std::string>;  // rate, amount
Json pa_paid_amounts_json(const std::vector<RatedAmount>& amounts, const std::string& date);
Json pa_paid_amounts_json_alt(const std::vector<RatedAmount>& amounts, const std::string& date);

OJson to_json(const PaCompany& c);
OJson to_json(const PaDirectoryEntry& e);
OJson to_json(const PaReceivedInvoice& r);
OJson to_json(const PaInvoiceEvent& e);
// Compact JSON text, invalid UTF-8 replaced.
std::string dump(const OJson& v);

// A body read as JSON: null when it is not JSON.
Json parse_or_null(const std::string& body);

// ---- calls ------------------------------------------------------------------

// Who calls: the event channel, the database (secrets of the profile) and
// the credentials. With a profile, the secrets come from its entries.
struct Caller {
  shell::App* app = nullptr;
  db::DbState* db = nullptr;
  std::string client_id;
  std::optional<std::string> refresh_token, client_secret, api_base_url, profile_id;
  bool has_profile() const { return profile_id.has_value(); }
};

std::string refresh_entry(const std::string& profile_id);  // "pdp_refresh_token:{id}"
std::string secret_entry(const std::string& profile_id);   // "pdp_client_secret:{id}"
// Fills refresh_token and client_secret from the profile's entries (missing
// or undecryptable: absent).
void load_profile_secrets(Caller& c);

// Emits "pa-refresh-token": the trimmed token without a profile, the profile
// id once the token is saved under it.
void pa_emit_refresh_token(shell::App* app, const std::optional<std::string>& token);

struct TokenPair {
  std::string access_token;
  std::optional<std::string> refresh_token;
};
// `timeout` is the calling command's.
CmdResult<TokenPair> pa_refresh_access_token(const Caller& c, const std::string& base, const std::string& refresh,
                                             std::chrono::seconds timeout);
CmdResult<std::string> pa_client_credentials_token(const std::string& base, const std::string& client_id,
                                                   const std::string& secret);
CmdResult<std::string> pa_access_token(const Caller& c, const std::string& base, std::chrono::seconds timeout);
CmdResult<PaCompany> pa_fetch_company(const std::string& base, const std::string& access_token,
                                      std::chrono::seconds timeout);
void pa_forget_cached_token(const std::string& access_token);

// A call with the bearer `token`. When the platform refuses it (401), the
// cached token is forgotten and the call made once more with a new one,
// which replaces `token`; when no new one can be had, the 401 stands.
struct Exchange;
Exchange pa_bearer_request(const Caller& c, const std::string& base, std::string& token, const std::string& method,
                           const std::string& url, std::vector<std::pair<std::string, std::string>> headers,
                           std::string body, std::chrono::seconds timeout);
// pa_fetch_company through pa_bearer_request.
CmdResult<PaCompany> pa_fetch_company(const Caller& c, const std::string& base, std::string& token,
                                      std::chrono::seconds timeout);

// Test hooks: the cache's clock, and emptying it.
void set_token_clock(std::function<std::chrono::steady_clock::time_point()> now);
void clear_token_cache();

// ---- authorisation ------------------------------------------------------------

std::string pa_random_token();
std::string pkce_challenge(const std::string& verifier);
std::string pa_callback_page(bool success, const std::string& description);
std::string pa_callback_retry_page();

struct CallbackQuery {
  std::optional<std::string> code, state, error, error_description;
};
CallbackQuery read_callback_query(std::string_view query);

struct CallbackOutcome {
  bool success = false;
  std::string code, state;       // on success
  std::string message;           // on failure
  std::optional<std::string> error;
};
// The page the browser gets and the outcome, for a callback query and the
// state this run sent.
std::pair<std::string, CallbackOutcome> judge_callback(const CallbackQuery& q, const std::string& expected_state);

// The port of the listener (53682; tests set another, 0 for any).
void set_callback_port(unsigned short port);
unsigned short callback_port();
// Opens the browser; tests replace it.
using BrowserOpener = std::function<std::optional<std::string>(const std::string& url)>;
void set_browser_opener(BrowserOpener opener);

// The authorisation URL of one attempt.
std::string authorize_url(const std::string& base, const std::string& client_id, const std::string& redirect,
                          const std::string& state, const std::string& challenge, bool with_scope,
                          const std::optional<std::string>& email, const std::optional<std::string>& siren);

// ---- commands (each answers its JSON text or one sentence) --------------------

CmdResult<std::string> pa_test_connection(Caller c);
CmdResult<std::string> pa_status(Caller c);
CmdResult<std::string> pa_oauth_refresh(Caller c);
CmdResult<std::string> pa_oauth_connect(Caller c, const std::optional<std::string>& siren,
                                        const std::optional<std::string>& email);
CmdResult<std::string> pa_oauth_cancel();
CmdResult<std::string> pa_disconnect(db::DbState& db, const std::string& profile_id);
CmdResult<std::string> pa_company_me(Caller c);
CmdResult<std::string> pa_set_vat_regime(Caller c, const std::string& regime, bool on_debits);
CmdResult<std::string> pa_enroll_company(Caller c, const std::string& siren, const std::optional<std::string>& email);
CmdResult<std::string> pa_create_directory_entry(Caller c, const std::string& siren,
                                                 const std::optional<std::string>& directory,
                                                 const std::optional<std::string>& effective_date);
CmdResult<std::string> pa_check_siren(Caller c, const std::string& siren);
CmdResult<std::string> pa_send_invoice(Caller c, const std::string& xml, const std::optional<std::string>& external_id);
CmdResult<std::string> pa_incoming_invoices(Caller c);
CmdResult<std::string> pa_invoice_events(Caller c, std::optional<std::int64_t> starting_after,
                                         std::optional<std::int64_t> invoice_id);
CmdResult<std::string> pa_mark_invoice_paid(Caller c, std::int64_t invoice_id, const std::string& date,
                                            const std::vector<records::PaMontantTaux>& montants);
CmdResult<std::string> pa_ereporting_list(Caller c, const std::string& genre);
CmdResult<std::string> pa_ereporting_preview(Caller c, const std::string& kind, const std::string& date);
CmdResult<std::string> pa_ereporting_send(Caller c, const std::string& genre, const std::vector<Json>& lignes);

}  // namespace calvorin::einvoicing
