/*
 * Keeps the link between this device and the account service: the device token, the last known
 * account status and the browser login that obtains a token. A status request reads the token,
 * settles which base address may receive it, asks the service, and falls back on the cached status
 * when the exchange fails. A login opens a loopback listener, sends the browser to the site with a
 * random state, and waits on a blocking executor; the remaining work is handed to resume. Two
 * process-wide flags allow one login at a time and carry the cancel request. Among the storage
 * helpers that return an optional text, an empty result from a write or delete means success.
 */
#include "account/account.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>

#include "commands/secrets.h"
#include "db/error.h"
#include "journal/journal.h"
#include "json/record.h"
#include "net/net.h"
#include "platform/platform.h"

namespace calvorin::account {

namespace {

// Guards timings, which is read from the login's blocking task as well as by status requests.
std::mutex timings_mutex;
Timings timings;

// Returns a copy, so the lock is not held during the network exchange or wait that uses the
// values.
Timings current_timings() {
  std::lock_guard lk(timings_mutex);
  return timings;
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  // Paths that begin with "/" are appended to the base, so a slash left here would be doubled.
  return s;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes;
  // hence the cast to unsigned char.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// scheme and host are in lower case, an IPv6 host keeps its brackets, and port is empty when the
// address names none.
struct Origin {
  std::string scheme, host, port;
};

// scheme://host[:port][/path], without user, query or fragment.
std::optional<Origin> parse_origin(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  Origin o;
  o.scheme = lower(url.substr(0, sep));
  std::string rest = url.substr(sep + 3);
  // A backslash or blank is refused outright, since other URL readers may split the host
  // differently around them.
  if (rest.find_first_of("?#\\ \t\r\n") != std::string::npos) return std::nullopt;
  std::string authority = rest.substr(0, rest.find('/'));
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  // An IPv6 address contains colons itself, so the port is searched for only after the closing
  // bracket.
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    o.host = lower(authority.substr(0, close + 1));
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      o.port = after.substr(1);
    }
  } else {
    // Splits at the first colon. For "a:b:c" the port becomes "b:c", which the digit test below
    // rejects.
    auto colon = authority.find(':');
    o.host = lower(authority.substr(0, colon));
    if (colon != std::string::npos) o.port = authority.substr(colon + 1);
  }
  // An empty port passes this loop, so "host:" is read like "host".
  for (char c : o.port)
    if (c < '0' || c > '9') return std::nullopt;
  if (o.host.empty()) return std::nullopt;
  return o;
}

// The device token goes to the built-in origin only, or to a loopback
// stand-in while the developer switch is on.
bool honoured_base(const std::string& url) {
  auto o = parse_origin(url);
  // Applies to loopback addresses too: the developer switch does not open the way to plain http.
  if (!o || o->scheme != "https") return false;
  // Used below without a test, so the built-in address must remain one that parse_origin accepts.
  auto def = parse_origin(default_account_base_url());
  // The whole host must be equal, so a subdomain or a longer name ending in the same text does not
  // pass. The path is not compared.
  if (o->host == def->host && (o->port.empty() || o->port == "443")) return true;
  if (!net::dev_loopback_allowed()) return false;
  return o->host == "127.0.0.1" || o->host == "localhost" || o->host == "[::1]";
}

// Gives the short reason placed inside a French sentence; kinds without a wording of their own end
// at the general text.
std::string http_failure_text(const net::HttpError& e) {
  switch (e.kind) {
    case net::HttpFailure::invalid_url: return "adresse du service invalide";
    case net::HttpFailure::refused_host: return "adresse du service refusée";
    case net::HttpFailure::timeout: return "délai de réponse dépassé";
    case net::HttpFailure::cancelled: return "échange interrompu";
    case net::HttpFailure::tls: return "certificat du service refusé";
    case net::HttpFailure::unreachable: return "serveur injoignable";
    case net::HttpFailure::too_large: return e.detail;
    case net::HttpFailure::stopped:
    case net::HttpFailure::other: break;
  }
  return "erreur réseau";
}

// A variable that is set but blank counts as found and gives an empty text. When the result is
// false, out is left untouched.
bool valid_env(const char* name, std::string& out) {
  const char* v = std::getenv(name);
  if (!v) return false;
  std::string s(v);
  if (!journal::valid_utf8(s)) return false;
  out = commands::trim_unicode(s);
  return true;
}

// Clears both login flags when the login ends, or when its last task is
// dropped without running (the application closing while it waits).
struct LoginGuard {
  // Makes release work once. Without it, the destructor, which may run after done has started
  // another login, would clear that new login's flags.
  bool released = false;
  void release() {
    if (released) return;
    released = true;
    login_in_progress().store(false);
    login_cancel_requested().store(false);
  }
  ~LoginGuard() { release(); }
};

// A status reply is a few hundred bytes.
constexpr std::size_t kMaxStatusReply = 1u << 20;

// Used both on the browser page and as the result of the login, so the two tell the same story.
const char* kMismatch = "Réponse de connexion incohérente (state invalide) — connexion annulée par sécurité.";
const char* kBlankToken = "Le site n'a pas délivré de jeton d'appareil. Réessayez.";

}  // namespace

void set_timings_for_tests(Timings t) {
  std::lock_guard lk(timings_mutex);
  timings = t;
}

// ---- stored state --------------------------------------------------------------

std::optional<std::string> account_setting_read(db::DbState& db, const std::string& key) {
  std::optional<std::string> value;
  {
    // The lock is held for the read alone; trimming works on the moved-out copy.
    auto guard = db.lock();
    auto r = db::read_setting(guard.connection(), key);
    // A failed read and a missing key look alike to the caller, as does a value that is blank once
    // trimmed.
    if (!r || !r.value()) return std::nullopt;
    value = std::move(r.value());
  }
  std::string trimmed = commands::trim_unicode(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Inserts the key or replaces its value in one statement, and returns the error text on failure.
std::optional<std::string> account_setting_write(db::DbState& db, const std::string& key, const std::string& value) {
  auto guard = db.lock();
  auto st = db::Statement::prepare(guard.connection(),
                                   "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
                                   "         ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return db::map_sqlite_error(st.error());
  if (auto r = st.value().bind_text(1, key); !r) return db::map_sqlite_error(r.error());
  if (auto r = st.value().bind_text(2, value); !r) return db::map_sqlite_error(r.error());
  if (auto r = st.value().execute(); !r) return db::map_sqlite_error(r.error());
  return std::nullopt;
}

std::optional<std::string> account_setting_delete(db::DbState& db, const std::string& key) {
  auto guard = db.lock();
  if (auto r = db::delete_setting(guard.connection(), key); !r) return db::map_sqlite_error(r.error());
  return std::nullopt;
}

// Gives no token for a missing, blank or unreadable one. Only a missing row leads to the settings:
// a row that cannot be read or opened ends the search, so an old clear copy never replaces it.
std::optional<std::string> read_device_token(db::DbState& db) {
  bool no_entry = false;
  {
    // The block gives the lock back before the legacy path, whose helpers take it themselves.
    auto guard = db.lock();
    auto st = db::Statement::prepare(guard.connection(), "SELECT encrypted FROM api_key WHERE provider=?1");
    if (!st || !st.value().bind_text(1, std::string_view(kDeviceTokenName))) return std::nullopt;
    auto blob = commands::query_row_blob(st.value());
    if (!blob) {
      if (blob.error().kind() != db::DbError::Kind::NoRow) return std::nullopt;
      no_entry = true;
    } else {
      auto opened = commands::open_stored_secret(guard.connection(), kDeviceTokenName, blob.value());
      if (!opened) return std::nullopt;
      std::string token = commands::trim_unicode(opened.value());
      if (token.empty()) return std::nullopt;
      return token;
    }
  }
  if (!no_entry) return std::nullopt;
  // An older version kept the token in clear among the settings.
  auto legacy = account_setting_read(db, kDeviceTokenName);
  if (!legacy) return std::nullopt;
  // An empty result means the token was stored, and only then is the clear copy erased. If storing
  // fails, the copy stays for a later attempt and the token is still returned.
  if (!store_device_token(db, *legacy)) {
    if (auto err = account_setting_delete(db, kDeviceTokenName))
      journal::journal_log("AVERT", "compte", "ancien jeton d'appareil non effacé des réglages : " + *err);
  }
  return legacy;
}

std::optional<std::string> store_device_token(db::DbState& db, const std::string& token) {
  auto r = commands::api_key_set(db, kDeviceTokenName, token);
  if (!r) return std::move(r).error();
  return std::nullopt;
}

// Tries both places even when the first fails, and reports the first error. A copy left in the
// settings would be picked up again by read_device_token.
std::optional<std::string> delete_device_token(db::DbState& db) {
  std::optional<std::string> first;
  if (auto r = commands::api_key_delete(db, kDeviceTokenName); !r) first = std::move(r).error();
  if (auto err = account_setting_delete(db, kDeviceTokenName); err && !first) first = std::move(err);
  return first;
}

const std::string& default_account_base_url() {
  static const std::string url = "https://www.calvorin.fr";
  return url;
}

// The address returned may receive the token. A setting that honoured_base rejects is logged and
// replaced by the built-in address rather than failing the request.
std::string resolve_account_base_url(db::DbState& db) {
  auto setting = account_setting_read(db, kBaseUrlKey);
  if (!setting) return default_account_base_url();
  std::string base = strip_trailing_slashes(*setting);
  if (honoured_base(base)) return base;
  journal::journal_log("AVERT", "compte",
                       "adresse du service de compte « " + *setting + " » ignorée : seule " +
                           default_account_base_url() + " reçoit le jeton d'appareil");
  return default_account_base_url();
}

std::string rfc3339_utc_now() {
  auto now = std::chrono::system_clock::now();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  long long frac = ns % 1000000000;
  // Division truncates towards zero, so a time before 1970 needs a borrow: -1.5 s gives secs -1
  // and frac -500000000, corrected to -2 and 500000000.
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (frac != 0) {
    char f[16];
    // Uses the shortest of three, six or nine digits that loses nothing: 120000000 gives ".120"
    // and 120500000 gives ".120500". A zero fraction is left out altogether.
    if (frac % 1000000 == 0) std::snprintf(f, sizeof f, ".%03lld", frac / 1000000);
    else if (frac % 1000 == 0) std::snprintf(f, sizeof f, ".%06lld", frac / 1000);
    else std::snprintf(f, sizeof f, ".%09lld", frac);
    out += f;
  }
  return out + "+00:00";
}

void store_account_status_cache(db::DbState& db, const AccountStatus& status) {
  // The marks of one particular exchange are removed from a copy before saving;
  // cached_account_status sets them afresh when the entry is used. A failed write is ignored, as
  // the cache is only a fallback.
  AccountStatus copy = status;
  copy.offline = false;
  copy.from_cache = false;
  copy.error.reset();
  copy.cached_at = rfc3339_utc_now();
  (void)account_setting_write(db, kStatusCacheKey, json::to_text(copy));
}

void clear_account_status_cache(db::DbState& db) { (void)account_setting_delete(db, kStatusCacheKey); }

// Text that no longer parses counts as no cache. The caller passes the reason the live request
// failed, which is shown beside the old data.
std::optional<AccountStatus> cached_account_status(db::DbState& db, const std::string& error) {
  auto text = account_setting_read(db, kStatusCacheKey);
  if (!text) return std::nullopt;
  auto parsed = json::from_text<AccountStatus>(*text);
  if (!parsed) return std::nullopt;
  AccountStatus s = std::move(parsed).value();
  // Set whatever was saved, because account_status comes here only with a token in hand.
  s.connected = true;
  s.offline = true;
  s.from_cache = true;
  s.error = error;
  return s;
}

// ---- status ------------------------------------------------------------------------

AccountStatus not_connected_status() { return AccountStatus{}; }

AccountStatus revoked_status() {
  AccountStatus s;
  s.error = kRevokedSentence;
  return s;
}

// Reads leniently: a missing member or one of the wrong type leaves its field as it was, so one
// odd value does not spoil the rest of the reply.
AccountStatus account_status_from_reply(const nlohmann::json& reply) {
  AccountStatus s;
  s.connected = true;
  // Returns null for a non-object as well, which lets the nested look-ups below run without
  // testing the parent first.
  auto member = [](const nlohmann::json& v, const char* key) -> const nlohmann::json* {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  if (auto* e = member(reply, "email"); e && e->is_string() && !e->get_ref<const std::string&>().empty())
    s.email = e->get<std::string>();
  // The member's presence is enough to set a subscription, even when it is null or empty.
  if (auto* sub = member(reply, "subscription")) {
    records::Subscription out;
    if (auto* a = member(*sub, "active"); a && a->is_boolean()) out.active = a->get<bool>();
    if (auto* st = member(*sub, "status"); st && st->is_string()) out.status = st->get<std::string>();
    // The presence of expires_at decides, not its type: when it is null, current_period_end is not
    // consulted.
    if (auto* ex = member(*sub, "expires_at")) {
      if (ex->is_string()) out.expires_at = ex->get<std::string>();
    } else if (auto* end = member(*sub, "current_period_end"); end && end->is_string()) {
      out.expires_at = end->get<std::string>();
    }
    s.subscription = std::move(out);
  }
  if (auto* credits = member(reply, "credits")) {
    if (auto* b = member(*credits, "balance")) {
      // The library also reports unsigned numbers as integers, so they are excluded here and
      // range-checked in the next branch. Fractional balances are ignored.
      if (b->is_number_integer() && !b->is_number_unsigned()) {
        s.credits_balance = b->get<std::int64_t>();
      } else if (b->is_number_unsigned()) {
        auto u = b->get<std::uint64_t>();
        // A balance above the signed 64-bit maximum is dropped, since the cast would turn it into
        // a wrong number.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          s.credits_balance = static_cast<std::int64_t>(u);
      }
    }
  }
  if (auto* device = member(reply, "device")) {
    if (auto* l = member(*device, "label"); l && l->is_string()) s.device_label = l->get<std::string>();
  }
  return s;
}

// Failure paths fill in text and leave kind at its initial value; only a refusal or a readable
// reply sets it.
FetchOutcome fetch_account_status(const std::string& base, const std::string& token) {
  FetchOutcome out;
  net::HttpRequest req;
  req.url = base + "/api/me.php";
  req.headers.push_back({"Authorization", "Bearer " + token});
  req.timeout = current_timings().http_timeout;
  req.max_reply = kMaxStatusReply;
  auto r = net::http_send(req);
  // The service did answer in this case, so the sentence about an unreachable service would
  // mislead.
  if (!r && r.error.kind == net::HttpFailure::too_large) {
    out.text = r.error.detail;
    return out;
  }
  if (!r) {
    journal::journal_log("AVERT", "compte", "service de compte injoignable : " + r.error.detail);
    out.text = "Service de compte injoignable : " + http_failure_text(r.error) + ". Vérifiez votre connexion.";
    return out;
  }
  const auto& resp = *r.response;
  // Kept apart from other HTTP errors because callers delete the token on this outcome. A 500 must
  // not log the device out.
  if (resp.status == 401 || resp.status == 403) {
    out.kind = FetchOutcome::Kind::unauthorized;
    return out;
  }
  if (resp.status < 200 || resp.status > 299) {
    out.text = "Le service de compte est momentanément indisponible (HTTP " + std::to_string(resp.status) + ").";
    return out;
  }
  // The false argument turns parse exceptions off; bad JSON comes back as a discarded value.
  auto value = nlohmann::json::parse(resp.body, nullptr, false);
  if (value.is_discarded()) {
    out.text = "Réponse illisible du service de compte.";
    return out;
  }
  out.kind = FetchOutcome::Kind::status;
  out.status = account_status_from_reply(value);
  return out;
}

// Without a token no request is made. Service failures come back as a status with an error text,
// while a command failure is returned only when a refused token cannot be deleted.
CmdResult<AccountStatus> account_status(db::DbState& db) {
  auto token = read_device_token(db);
  if (!token) return not_connected_status();
  std::string base = resolve_account_base_url(db);
  auto outcome = fetch_account_status(base, *token);
  switch (outcome.kind) {
    case FetchOutcome::Kind::status:
      store_account_status_cache(db, outcome.status);
      return outcome.status;
    case FetchOutcome::Kind::unauthorized:
      // The deletion must succeed before the device is reported as revoked; otherwise the next
      // call would find the token again.
      if (auto err = delete_device_token(db)) return commands::fail(std::move(*err));
      clear_account_status_cache(db);
      return revoked_status();
    case FetchOutcome::Kind::failure:
      break;
  }
  // With no usable cache, the device is still shown as connected but offline, since its token has
  // not been refused.
  if (auto cached = cached_account_status(db, outcome.text)) return *cached;
  AccountStatus s;
  s.connected = true;
  s.offline = true;
  s.error = outcome.text;
  return s;
}

CmdResult<AccountStatus> account_logout(db::DbState& db) {
  // When the token cannot be deleted, the cached status is kept too and the error is returned.
  if (auto err = delete_device_token(db)) return commands::fail(std::move(*err));
  clear_account_status_cache(db);
  return not_connected_status();
}

// ---- browser login -----------------------------------------------------------------

std::atomic<bool>& login_in_progress() {
  // A function-local static is initialised once, even with several threads calling, and is shared
  // by the whole process.
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& login_cancel_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Only raises the flag; the waiting listener sees it through the test it was given. Raised with no
// login running, it is cleared when the next one starts.
void account_cancel_login() { login_cancel_requested().store(true); }

std::string new_login_state() { return net::random_token(); }

std::string percent_encode_component(std::string_view text) {
  return net::url_encode(text);
}

// Each value is encoded so that its own "&", "=" or "/" cannot break the query. An empty machine
// or label is left out instead of being sent blank.
std::string build_login_url(const std::string& base, const std::string& return_address, const std::string& state,
                            const std::string& machine, const std::string& label) {
  std::string url = base + "/connexion?app=1&redirect=" + percent_encode_component(return_address) +
                    "&state=" + percent_encode_component(state);
  if (!machine.empty()) url += "&machine=" + percent_encode_component(machine);
  if (!label.empty()) url += "&label=" + percent_encode_component(label);
  return url;
}

// The environment comes before the system's host name. An empty result is acceptable, as
// build_login_url then omits the label.
std::string local_device_label() {
  std::string label;
  if (valid_env("COMPUTERNAME", label)) return label;
  if (valid_env("HOSTNAME", label)) return label;
  // Zero-filled and passed one byte short, so the name stays terminated even when gethostname cuts
  // it.
  char host[256] = {0};
  if (gethostname(host, sizeof host - 1) != 0) return "";
  std::string h(host);
  if (!journal::valid_utf8(h)) return "";
  return commands::trim_unicode(h);
}

// Returns an HMAC-SHA256 of the file's text in hexadecimal, 64 characters, or an empty text when
// the file is unreadable or blank.
std::string machine_identifier(const std::string& machine_id_path) {
  std::ifstream in(machine_id_path, std::ios::binary);
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  // Trimmed so that a final newline in the file does not change the identifier.
  std::string id = commands::trim_unicode(ss.str());
  if (id.empty()) return "";
  // An application-specific key, so that the id sent cannot be matched with
  // what other programs derive from the same file.
  static const char key[] = "fr.calvorin.app/compte/appareil";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key, sizeof key - 1, reinterpret_cast<const unsigned char*>(id.data()), id.size(), mac,
            &len))
    return "";
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first: byte 167 gives 10 and 7, written "a7".
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 15];
  }
  return out;
}

std::optional<std::string> open_url_in_browser(const std::string& url) {
  // The comparison is case-sensitive and keeps other schemes, such as local files, from reaching
  // the system's opener.
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    return std::string("Adresse refusée : seules les adresses web peuvent être ouvertes dans le navigateur.");
  return platform::open_with_system(url);
}

// A "%" without two hexadecimal digits after it is kept as it stands, so "100%" stays "100%".
std::string decode_query_value(std::string_view value) {
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < value.size() && hexval(value[i + 1]) >= 0 && hexval(value[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      bytes += static_cast<char>(hexval(value[i + 1]) * 16 + hexval(value[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Done on the complete text because one character may span several escapes, as "%C3%A9" does.
  return journal::valid_text(bytes);
}

// Pieces are split before they are decoded, so an encoded "&" stays inside its value. When state
// or the token is repeated, the last one wins.
CallbackQuery parse_callback_query(std::string_view query) {
  CallbackQuery q;
  size_t start = 0;
  // start may equal the size, for an empty query or after a final "&"; substr then gives an empty
  // piece and the loop ends.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    auto eq = piece.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = piece.substr(0, eq);
      std::string_view raw = piece.substr(eq + 1);
      if (key == "state") q.state = decode_query_value(raw);
      else if (key == "device_token" || key == "token") q.token = decode_query_value(raw);
      else if (key == "error") {
        // error_description is preferred in either order: it always overwrites, whereas error
        // fills the field only when it is empty.
        if (!q.error) q.error = decode_query_value(raw);
      } else if (key == "error_description") q.error = decode_query_value(raw);
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return q;
}

std::string login_result_page(bool success, const std::string& error) {
  std::string title = success ? "Cet appareil est connecté" : "La connexion a échoué";
  std::string colour = success ? "#16a34a" : "#dc2626";
  std::string icon = success ? "&#10003;" : "&#10007;";
  // The error may come from the callback's query, so it is escaped before entering the page.
  std::string text = success ? "Vous pouvez fermer cet onglet et revenir à Calvorin."
                             : net::html_escape(error) + " Revenez à Calvorin et réessayez.";
  return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"font-family:system-ui,Segoe UI,sans-serif;display:flex;align-items:center;"
         "justify-content:center;height:100vh;margin:0;background:#fafaf9\"><div style=\"text-align:center;"
         "max-width:420px;padding:32px\"><div style=\"font-size:44px;line-height:1;color:" +
         colour + "\">" + icon + "</div><h1 style=\"font-size:20px;color:" + colour + ";margin:16px 0 8px\">" + title +
         "</h1><p style=\"color:#57534e;font-size:14px;line-height:1.6;margin:0\">" + text + "</p></div></body></html>";
}

// The variant holds the callback on success and the sentence for the user otherwise. Refusals
// found here are answered on the page at once; a good callback is left for account_login to
// answer.
std::variant<LoginCallback, std::string> wait_for_login_callback(net::LoopbackListener& listener,
                                                                const std::string& expected_state) {
  // The test passed in lets account_cancel_login end the wait early.
  auto w = listener.wait("/callback", [] { return login_cancel_requested().load(); },
                         current_timings().wait_limit);
  switch (w.end) {
    case net::LoopbackListener::WaitEnd::cancelled: return std::string("Connexion annulée.");
    case net::LoopbackListener::WaitEnd::timed_out:
      return std::string("Délai dépassé : aucune connexion reçue dans les 5 minutes. Réessayez.");
    case net::LoopbackListener::WaitEnd::failed:
      return "Erreur du serveur local : " + w.detail;
    case net::LoopbackListener::WaitEnd::received: break;
  }
  auto q = parse_callback_query(w.callback.query);
  // The page tells the browser "connected" only for what the login will
  // accept: the expected state and a token that is not blank.
  auto refuse = [&](const std::string& shown, std::string result) -> std::variant<LoginCallback, std::string> {
    listener.respond(login_result_page(false, shown));
    return result;
  };
  if (q.error) return refuse(*q.error, "Connexion refusée : " + *q.error);
  if (!q.token || !q.state) return refuse("", "Réponse incomplète du site (jeton d'appareil manquant).");
  // The state was made at random for this login, so a different one means the answer does not
  // belong to it.
  if (*q.state != expected_state) return refuse(kMismatch, kMismatch);
  if (commands::trim_unicode(*q.token).empty()) return refuse(kBlankToken, kBlankToken);
  // The page waits for the token to be stored and accepted.
  return LoginCallback{std::move(*q.token), std::move(*q.state)};
}

// Checks, the listener and the browser launch run on the calling thread, and done may be called
// before this function returns. After that, waiting goes to run.blocking and the outcome to
// run.resume.
void account_login(db::DbState& db, Executors run, std::function<void(CmdResult<AccountStatus>)> done) {
  // exchange tests and sets in one step, so two simultaneous calls cannot both go on. This return
  // comes before the guard exists; a guard here would clear the running login's flag.
  if (login_in_progress().exchange(true)) {
    done(commands::fail(
        std::string("Une connexion est déjà en cours. Terminez-la dans votre navigateur, ou annulez-la.")));
    return;
  }
  auto guard = std::make_shared<LoginGuard>();
  auto finish = [guard, done](CmdResult<AccountStatus> r) {
    // Released before done is called, so that done may start another login straight away.
    guard->release();
    done(std::move(r));
  };
  // Drops a cancel request raised while no login was running, which would otherwise end this one
  // at once.
  login_cancel_requested().store(false);

  std::string base = resolve_account_base_url(db);
  std::string state = new_login_state();
  auto listener = std::make_shared<net::LoopbackListener>();
  // Port 0 lets the system pick a free port, so port() is read only after opening.
  if (auto err = listener->open(0))
    return finish(commands::fail("Impossible d'ouvrir un port local (" + *err + "). Réessayez."));
  std::string return_address = "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";
  std::string url = build_login_url(base, return_address, state, machine_identifier(), local_device_label());
  // The listener is already open by now, so a quick redirect from the site finds it.
  if (auto err = open_url_in_browser(url)) return finish(commands::fail(std::move(*err)));

  // The rest of the login, once the browser came back; answers the page with
  // the login's outcome.
  auto complete = [db, base, listener, finish](std::variant<LoginCallback, std::string> waited) mutable {
    // No page is sent here: the wait has already answered any callback it refused.
    if (auto* err = std::get_if<std::string>(&waited)) return finish(commands::fail(std::move(*err)));
    auto& cb = std::get<LoginCallback>(waited);
    auto fail_page = [&](std::string text) {
      // The page is sent first because the text is moved away on the next line.
      listener->respond(login_result_page(false, text));
      finish(commands::fail(std::move(text)));
    };
    std::string token = commands::trim_unicode(cb.token);
    if (token.empty()) return fail_page(kBlankToken);
    if (auto err = store_device_token(db, token)) return fail_page(std::move(*err));
    // The cache may describe an account used earlier, and must not appear under the new token if
    // the request below fails.
    clear_account_status_cache(db);
    auto outcome = fetch_account_status(base, token);
    AccountStatus status;
    switch (outcome.kind) {
      case FetchOutcome::Kind::status:
        store_account_status_cache(db, outcome.status);
        status = outcome.status;
        break;
      case FetchOutcome::Kind::unauthorized:
        // The token was stored before being tried, so a refused one has to be removed again.
        if (auto err = delete_device_token(db)) return fail_page(std::move(*err));
        return fail_page("Le site a refusé le jeton d'appareil qu'il venait de délivrer. Réessayez.");
      case FetchOutcome::Kind::failure:
        // The token is stored and was not refused, so the login succeeds offline and the browser
        // page reports success.
        status.connected = true;
        status.offline = true;
        status.error = outcome.text;
        break;
    }
    listener->respond(login_result_page(true, ""));
    finish(std::move(status));
  };

  // The captures keep the listener and the guard alive after this function returns. If the task is
  // dropped unrun, the guard's destructor clears the flags.
  run.blocking([listener, state, complete, resume = run.resume]() mutable {
    std::variant<LoginCallback, std::string> waited;
    // An exception becomes an ordinary failure text, so complete still runs and done still
    // receives a result.
    try {
      waited = wait_for_login_callback(*listener, state);
    } catch (const std::exception& e) {
      waited = std::string("Interruption du serveur local : ") + e.what();
    }
    resume([complete, waited = std::move(waited)]() mutable { complete(std::move(waited)); });
  });
}

}  // namespace calvorin::account
