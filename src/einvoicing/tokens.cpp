// Access tokens: the refresh grant behind one process-wide cache (the
// platform rotates refresh tokens, so two calls must never present the same
// one twice), the client-credentials grant, and the company read.
#include <algorithm>
#include <map>
#include <mutex>

#include "commands/secrets.h"
#include "einvoicing/einvoicing.h"
#include "einvoicing/http.h"
#include "journal/journal.h"
#include "json/json.h"

namespace calvorin::einvoicing {

namespace {

// The result of one refresh grant. `refresh_token` is the one the platform returned with it, which
// may differ from the token in the entry's key.
struct Cached {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::chrono::steady_clock::time_point stored_at;
};

// `mu` guards both the entries and the clock. It is not recursive, so code that already holds it
// must not call forget, clear_token_cache or pa_refresh_access_token.
struct Cache {
  std::mutex mu;
  std::map<std::string, Cached> entries;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

Cache& cache() {
  static Cache c;
  return c;
}

const char* kNoAuthorisation =
    "Calvorin n'a plus d'autorisation valide pour votre plateforme. Relancez « Connecter ma facturation "
    "électronique ».";

// A failed read counts as an absent entry, so callers handle "missing" and "unreadable" alike.
std::optional<std::string> read_entry(db::DbState& db, const std::string& name) {
  auto r = commands::read_api_key(db, name);
  if (!r.ok()) return std::nullopt;
  return r.value();
}

// Saves a new refresh token under the caller's profile; a failed save is
// noted and the call goes on (the platform already rotated it). Called with
// the cache's lock held: an entry removed meanwhile ("Déconnecter", a typed
// secret) is not brought back by a call that started before.
void save_refresh(const Caller& c, const std::optional<std::string>& token) {
  if (!c.has_profile() || !c.db || !token || trim(*token).empty()) return;
  if (!read_entry(*c.db, refresh_entry(*c.profile_id))) return;
  auto r = commands::api_key_set(*c.db, refresh_entry(*c.profile_id), *token);
  if (!r.ok())
    journal::journal_log("ERREUR", "facturation",
                         "Le jeton de renouvellement du profil " + *c.profile_id +
                             " n'a pas pu être enregistré : " + r.error());
}

// With a profile, listeners get its id; without one they get the token itself, as the caller has
// to keep it for the next call.
void announce(const Caller& c, const std::optional<std::string>& token) {
  if (!token || trim(*token).empty() || !c.app) return;
  if (c.has_profile()) {
    try {
      c.app->emit("pa-refresh-token", Json{{"profileId", *c.profile_id}});
    } catch (...) {
    }
    return;
  }
  pa_emit_refresh_token(c.app, token);
}

}  // namespace

std::string refresh_entry(const std::string& profile_id) { return "pdp_refresh_token:" + profile_id; }
std::string secret_entry(const std::string& profile_id) { return "pdp_client_secret:" + profile_id; }

void load_profile_secrets(Caller& c) {
  if (!c.has_profile()) return;
  // Cleared before the database is even checked: a caller with a profile can never go on with
  // secrets passed in by hand.
  c.refresh_token.reset();
  c.client_secret.reset();
  if (!c.db) return;
  c.refresh_token = read_entry(*c.db, refresh_entry(*c.profile_id));
  c.client_secret = read_entry(*c.db, secret_entry(*c.profile_id));
}

void pa_emit_refresh_token(shell::App* app, const std::optional<std::string>& token) {
  if (!app || !token) return;
  std::string t = trim(*token);
  if (t.empty()) return;
  try {
    app->emit("pa-refresh-token", Json(t));
  } catch (...) {
  }
}

void set_token_clock(std::function<std::chrono::steady_clock::time_point()> now) {
  std::lock_guard lock(cache().mu);
  // An empty function brings the real clock back, so a test can undo its own.
  cache().now = now ? std::move(now) : [] { return std::chrono::steady_clock::now(); };
}

void clear_token_cache() {
  std::lock_guard lock(cache().mu);
  cache().entries.clear();
}

// The lock is held from reading the stored token until the new one is saved and cached. Of two
// calls starting with the same token R1, the first exchanges it for R2; the second waits, then
// finds R2 in the profile or the cached result under R1, and does not present R1 again.
CmdResult<TokenPair> pa_refresh_access_token(const Caller& c, const std::string& base, const std::string& given,
                                             std::chrono::seconds timeout) {
  auto& k = cache();
  std::lock_guard lock(k.mu);  // held across the exchange, released on every way out
  std::string refresh = given;
  if (c.has_profile() && c.db) {
    // Another call may have rotated the profile's token while this one waited.
    if (auto now = read_entry(*c.db, refresh_entry(*c.profile_id)); now && !trim(*now).empty()) refresh = trim(*now);
  }
  // Read after the wait for the lock and before the exchange, so an entry's age includes the time
  // its own request took.
  auto now = k.now();
  for (auto it = k.entries.begin(); it != k.entries.end();) {
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.stored_at).count();
    // An entry serves for under 20 minutes: at 1199 seconds it is kept, at 1200 it is dropped. The
    // lifetime stated by the platform is not consulted here.
    if (age >= 1200) it = k.entries.erase(it);
    else ++it;
  }
  // Built from the token chosen above, not from `given`, so a profile whose token was rotated
  // meanwhile looks up the result of that rotation.
  std::string key = pa_token_cache_key(base, c.client_id, refresh);
  if (auto it = k.entries.find(key); it != k.entries.end()) {
    Cached hit = it->second;
    // A hit under the older token means that the caller or the profile still holds it. Saving the
    // successor again makes up for an earlier save that failed, and announcing it lets a caller
    // without a profile catch up.
    if (hit.refresh_token && trim(*hit.refresh_token) != refresh) save_refresh(c, trim(*hit.refresh_token));
    announce(c, hit.refresh_token);
    return TokenPair{hit.access_token, hit.refresh_token};
  }
  auto x = send_request("POST", base + "/oauth2/token", "",
                        {{"Content-Type", "application/x-www-form-urlencoded"}},
                        form({{"grant_type", "refresh_token"}, {"refresh_token", refresh},
                              {"client_id", trim(c.client_id)}}),
                        timeout);
  if (!x.response) return commands::fail(unreachable(x));
  const auto& resp = *x.response;
  if (resp.status < 200 || resp.status > 299) return commands::fail(pa_token_http_error(resp.status, resp.body));
  auto decoded = json::from_text<records::FullTokenResponse>(resp.body);
  if (!decoded) return commands::fail(decoding_error(decoded.error()));
  auto tok = std::move(decoded).value();
  // Saved before it is announced, so a listener that reacts to the event by reading the profile's
  // entry can find the new token there.
  if (tok.refresh_token && !trim(*tok.refresh_token).empty()) save_refresh(c, trim(*tok.refresh_token));
  announce(c, tok.refresh_token);
  Cached entry{tok.access_token, tok.refresh_token, now};
  k.entries[key] = entry;
  // Stored a second time under the new token: if R1 was exchanged for R2, a caller presenting
  // either one gets the same access token without another request. If no new token came, the first
  // key is enough.
  if (tok.refresh_token && !trim(*tok.refresh_token).empty())
    k.entries[pa_token_cache_key(base, c.client_id, trim(*tok.refresh_token))] = entry;
  return TokenPair{tok.access_token, tok.refresh_token};
}

// This grant bypasses the cache, so each call asks the platform for a new access token.
CmdResult<std::string> pa_client_credentials_token(const std::string& base, const std::string& client_id,
                                                   const std::string& secret) {
  auto x = send_request("POST", base + "/oauth2/token", "", {{"Content-Type", "application/x-www-form-urlencoded"}},
                        form({{"grant_type", "client_credentials"}, {"client_id", client_id},
                              {"client_secret", secret}}),
                        std::chrono::seconds(20));
  if (!x.response) return commands::fail(unreachable(x));
  const auto& resp = *x.response;
  if (resp.status >= 200 && resp.status <= 299) {
    auto decoded = json::from_text<records::TokenResponse>(resp.body);
    if (!decoded) return commands::fail(decoding_error(decoded.error()));
    return std::move(decoded).value().access_token;
  }
  // Both statuses are reported as wrong credentials, the cause the user can correct; other
  // statuses show the platform's own reply.
  if (resp.status == 400 || resp.status == 401)
    return commands::fail(std::string(
        "Identifiants refusés par la plateforme. Vérifiez que vous avez bien copié l'identifiant ET la clé secrète "
        "de votre application."));
  return commands::fail("La plateforme a répondu HTTP " + status_with_reason(resp.status) + " — " + resp.body);
}

CmdResult<std::string> pa_access_token(const Caller& c, const std::string& base, std::chrono::seconds timeout) {
  // The refresh token takes precedence over the client secret. If its exchange fails, that error
  // is returned and the secret is not tried.
  if (!blank(c.refresh_token)) {
    auto r = pa_refresh_access_token(c, base, trim(*c.refresh_token), timeout);
    if (!r.ok()) return commands::fail(std::move(r).error());
    return r.value().access_token;
  }
  if (!blank(c.client_secret)) return pa_client_credentials_token(base, trim(c.client_id), trim(*c.client_secret));
  return commands::fail(std::string(kNoAuthorisation));
}

namespace {
CmdResult<PaCompany> company_of(const Exchange& x) {
  if (!x.response) return commands::fail(x.error);
  const auto& resp = *x.response;
  if (resp.status < 200 || resp.status > 299)
    return commands::fail("Lecture du compte refusée (HTTP " + status_with_reason(resp.status) + ").");
  // A successful reply that is not JSON reaches the parser as null instead of failing here.
  return pa_parse_company(parse_or_null(resp.body));
}

// Removes the entries of `access_token`; the refresh token they were stored
// with, when the platform rotated it (the one to present next).
std::optional<std::string> forget(const std::string& access_token) {
  auto& k = cache();
  std::lock_guard lock(k.mu);
  std::optional<std::string> rotated;
  for (auto it = k.entries.begin(); it != k.entries.end();) {
    if (it->second.access_token == access_token) {
      // Both copies of a rotation hold the same refresh token, so it does not matter which of them
      // is visited last.
      if (it->second.refresh_token && !trim(*it->second.refresh_token).empty())
        rotated = trim(*it->second.refresh_token);
      it = k.entries.erase(it);
    } else {
      ++it;
    }
  }
  return rotated;
}
}  // namespace

CmdResult<PaCompany> pa_fetch_company(const std::string& base, const std::string& access_token,
                                      std::chrono::seconds timeout) {
  return company_of(send_request("GET", base + "/v1.beta/companies/me", access_token, {}, "", timeout));
}

CmdResult<PaCompany> pa_fetch_company(const Caller& c, const std::string& base, std::string& token,
                                      std::chrono::seconds timeout) {
  return company_of(pa_bearer_request(c, base, token, "GET", base + "/v1.beta/companies/me", {}, "", timeout));
}

void pa_forget_cached_token(const std::string& access_token) { (void)forget(access_token); }

Exchange pa_bearer_request(const Caller& c, const std::string& base, std::string& token, const std::string& method,
                           const std::string& url, std::vector<std::pair<std::string, std::string>> headers,
                           std::string body, std::chrono::seconds timeout) {
  // Headers and body are copied here because a refused request must be sent again unchanged; the
  // second sending can move them.
  auto x = send_request(method, url, token, headers, body, timeout);
  if (!x.response || x.response->status != 401) return x;
  Caller again = c;
  // Without a profile the caller's refresh token may be the one the
  // platform already replaced; the entry knows its successor.
  if (auto rotated = forget(token); rotated && !blank(again.refresh_token)) again.refresh_token = rotated;
  // Works because forget has removed the refused token, which the cache would otherwise hand out
  // again, and has released the lock that the renewal takes. With a client secret nothing was
  // cached, and this simply requests another token.
  auto renewed = pa_access_token(again, base, timeout);
  if (!renewed.ok()) return x;
  token = renewed.value();
  // This answer is final: a second 401 goes back to the caller without another round.
  return send_request(method, url, token, std::move(headers), std::move(body), timeout);
}

namespace {
// Forgets what was made from a refresh token that is being deleted, and the
// copy of the same entry under the other token of its rotation.
void forget_locked(Cache& k, const std::string& refresh) {
  // Relies on pa_token_cache_key ending its keys with "|" and the refresh token; a change to that
  // format must be repeated here.
  std::string suffix = "|" + refresh;
  std::vector<std::string> access;
  for (const auto& [key, e] : k.entries) {
    bool made_from = key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
    // Collects access tokens first, so the next pass finds both copies. If R1 gave access token A
    // and R2, deleting R1 matches just the key ending in "|R1", but A then leads to the copy under
    // R2 as well.
    if (made_from || (e.refresh_token && trim(*e.refresh_token) == refresh)) access.push_back(e.access_token);
  }
  for (auto it = k.entries.begin(); it != k.entries.end();) {
    if (std::find(access.begin(), access.end(), it->second.access_token) != access.end()) it = k.entries.erase(it);
    else ++it;
  }
}

}  // namespace

std::optional<std::string> delete_refresh_entry(db::DbState& db, const std::string& profile_id) {
  auto& k = cache();
  // Under the cache's lock, so that a renewal in flight either saves before
  // the removal or sees it and saves nothing.
  std::lock_guard lock(k.mu);
  // The old value must be read before the deletion, as it is what identifies the cached entries.
  // They are forgotten even if the store then refuses to delete.
  if (auto old = read_entry(db, refresh_entry(profile_id))) forget_locked(k, trim(*old));
  auto r = commands::api_key_delete(db, refresh_entry(profile_id));
  if (!r.ok()) return std::move(r).error();
  return std::nullopt;
}

}  // namespace calvorin::einvoicing
