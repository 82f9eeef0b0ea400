// Browser authorisation with PKCE: the platform's page opened in the
// default browser, the loopback listener that waits for its callback, and the
// code exchange.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "commands/secrets.h"
#include "einvoicing/einvoicing.h"
#include "einvoicing/http.h"
#include "journal/journal.h"
#include "json/json.h"
#include "net/net.h"
#include "platform/platform.h"

namespace calvorin::einvoicing {

namespace {

std::atomic<unsigned short> g_port{kCallbackPort};
// Number of pa_oauth_connect calls now between their Guard's construction and their return;
// pa_oauth_cancel does nothing while it is zero.
std::atomic<int> g_waiting{0};
std::atomic<unsigned short> g_listening{0};  // the port a connection waits on
std::mutex g_opener_mu;
BrowserOpener g_opener;

std::optional<std::string> open_browser(const std::string& url) {
  BrowserOpener o;
  {
    // The opener is copied under the lock and called after its release, so a slow opener, or one
    // that calls set_browser_opener itself, does not block on this mutex.
    std::lock_guard lock(g_opener_mu);
    o = g_opener;
  }
  if (o) return o(url);
  return platform::open_with_system(url);
}

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit; decode_value tests for
// that before it combines two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one form-encoded value. An escape that is cut short or has a wrong digit is kept as
// written: "a+b%21" becomes "a b!", while "%zz" and a final "%2" stay unchanged.
std::string decode_value(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '+') {
      out += ' ';
    } else if (v[i] == '%' && i + 2 < v.size() && hex_value(v[i + 1]) >= 0 &&
               hex_value(v[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(v[i + 1]) * 16 + hex_value(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  // Validated after the whole value is decoded, because one UTF-8 character can span several
  // escapes: "%C3%A9" is two bytes that mean "é" only together.
  return journal::valid_text(out);
}

// Counts through construction and destruction, so that each early return of pa_oauth_connect also
// lowers g_waiting.
struct Guard {
  Guard() { ++g_waiting; }
  ~Guard() { --g_waiting; }
};

// Writes an absent value as null instead of dropping its key, so the reply has the same four keys
// with or without a profile.
OJson connection_json(const std::optional<std::string>& access, const std::optional<std::string>& refresh,
                      const std::optional<std::uint64_t>& expires, const PaCompany& company) {
  OJson o = OJson::object();
  if (access) o["access_token"] = *access;
  else o["access_token"] = nullptr;
  if (refresh) o["refresh_token"] = *refresh;
  else o["refresh_token"] = nullptr;
  if (expires) o["expires_in"] = *expires;
  else o["expires_in"] = nullptr;
  o["company"] = to_json(company);
  return o;
}

std::string port_message(unsigned short port, const std::string& err) {
  return "Impossible d'ouvrir le port local " + std::to_string(port) + " (" + err +
         "). Une autre fenêtre de Calvorin — ou une autre application — l'utilise peut-être. Fermez-la, puis "
         "réessayez.";
}

const char* kMismatch = "Réponse d'autorisation incohérente (state invalide) — connexion annulée par sécurité.";

}  // namespace

void set_callback_port(unsigned short port) { g_port = port; }
// Desktop tests run the real program beside others: with the developer switch
// on, CALVORIN_PA_CALLBACK_PORT moves the listener (0: any free port).
unsigned short callback_port() {
  // The environment is read once, at the first call. A port found there replaces one set earlier
  // by set_callback_port, while a later set_callback_port still takes effect.
  static std::once_flag once;
  std::call_once(once, [] {
    const char* v = std::getenv("CALVORIN_PA_CALLBACK_PORT");
    if (v && *v && net::dev_loopback_allowed()) g_port = static_cast<unsigned short>(std::atoi(v));
  });
  return g_port;
}
void set_browser_opener(BrowserOpener opener) {
  std::lock_guard lock(g_opener_mu);
  g_opener = std::move(opener);
}

std::string pa_random_token() { return net::random_token(); }
// The S256 challenge that authorize_url announces: the verifier itself stays in this process until
// the code exchange, where the platform can hash it and compare.
std::string pkce_challenge(const std::string& verifier) { return net::base64url_encode(net::sha256(verifier)); }

namespace {
// Inserts its arguments into the HTML as they are. A caller with text from outside must escape it
// first, as pa_callback_page does with the description.
std::string page(const std::string& title, const std::string& colour, const std::string& icon,
                 const std::string& message) {
  return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"font-family:system-ui,Segoe UI,sans-serif;display:flex;align-items:center;"
         "justify-content:center;height:100vh;margin:0;background:#fafaf9\"><div style=\"text-align:center;max-width:"
         "420px;padding:32px\"><div style=\"font-size:44px;line-height:1;color:" +
         colour + "\">" + icon + "</div><h1 style=\"font-size:20px;color:" + colour + ";margin:16px 0 8px\">" + title +
         "</h1><p style=\"color:#57534e;font-size:14px;line-height:1.6;margin:0\">" + message + "</p></div></body></html>";
}
}  // namespace

std::string pa_callback_page(bool success, const std::string& description) {
  if (success)
    return page("Calvorin est connecté", "#16a34a", "&#10003;",
                "Vous pouvez fermer cet onglet et revenir à l'application.");
  return page("La connexion a échoué", "#dc2626", "&#10007;",
              net::html_escape(description) + " Revenez à Calvorin et réessayez.");
}

std::string pa_callback_retry_page() {
  return page("Un instant…", "#0369a1", "&#8635;", "Calvorin relance l'autorisation. Un nouvel onglet va s'ouvrir.");
}

// Names are compared undecoded, pieces without "=" are skipped, and the last of a repeated name
// wins. The fallback description keeps the first error instead: "error=a&error=b" gives error "b"
// and description "a".
CallbackQuery read_callback_query(std::string_view query) {
  CallbackQuery q;
  std::optional<std::string> first_error;
  size_t start = 0;
  // With "<=", an empty query or a trailing "&" yields one last empty piece, which has no "=" and
  // is ignored; the missing "&" then ends the loop.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    auto eq = piece.find('=');
    if (eq != std::string_view::npos) {
      std::string_view name = piece.substr(0, eq);
      std::string value = decode_value(piece.substr(eq + 1));
      if (name == "code") q.code = value;
      else if (name == "state") q.state = value;
      else if (name == "error") {
        if (!first_error) first_error = value;
        q.error = value;
      } else if (name == "error_description") q.error_description = value;
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  // The description falls back on the first error given.
  if (!q.error_description && first_error) q.error_description = first_error;
  return q;
}

// Chooses the page and the outcome separately. A code with the wrong state gets the mismatch page
// but still an outcome with success set, so the caller must compare the state before using the
// code, as pa_oauth_connect does. A description means refusal even when a code came with it.
std::pair<std::string, CallbackOutcome> judge_callback(const CallbackQuery& q, const std::string& expected_state) {
  CallbackOutcome o;
  const std::optional<std::string>& description = q.error_description;
  std::string html;
  // Tested before the description, which read_callback_query fills for any error, so that the
  // browser announces a new attempt instead of a failure.
  if (q.error && *q.error == "invalid_scope") html = pa_callback_retry_page();
  else if (q.code && !description && q.state && *q.state == expected_state) html = pa_callback_page(true, "");
  else if (description) html = pa_callback_page(false, *description);
  else if (q.code) html = pa_callback_page(false, kMismatch);
  else html = pa_callback_page(false, "");
  if (description) {
    o.message = "Autorisation refusée : " + *description;
    // Passed on so that pa_oauth_connect can recognise "invalid_scope" and try again without the
    // scope.
    o.error = q.error;
  } else if (q.code && q.state) {
    o.success = true;
    o.code = *q.code;
    o.state = *q.state;
  } else {
    o.message = "Réponse incomplète de la plateforme (code manquant).";
  }
  return {html, o};
}

// Builds the address from values that are percent-encoded one by one; `base` is used as it stands.
// A blank email or SIREN leaves its parameter out altogether, and the number's scheme is sent only
// together with the number.
std::string authorize_url(const std::string& base, const std::string& client_id, const std::string& redirect,
                          const std::string& state, const std::string& challenge, bool with_scope,
                          const std::optional<std::string>& email, const std::optional<std::string>& siren) {
  std::string u = base + "/oauth2/authorize?response_type=code&client_id=" + pa_percent_encode(client_id);
  u += "&redirect_uri=" + pa_percent_encode(redirect);
  u += "&state=" + pa_percent_encode(state);
  u += "&code_challenge=" + pa_percent_encode(challenge);
  u += "&code_challenge_method=S256";
  // offline_access is the standard scope for requesting a refresh token. The second attempt leaves
  // it out when the platform answered "invalid_scope".
  if (with_scope) u += "&scope=offline_access";
  if (!blank(email)) u += "&login_hint=" + pa_percent_encode(trim(*email));
  if (!blank(siren))
    u += "&superpdp_company_number=" + pa_percent_encode(trim(*siren)) + "&superpdp_company_number_scheme=fr_siren";
  u += "&superpdp_send_and_receive=receive";
  return u;
}

// Runs the whole authorisation on the calling thread: open the listener, send the browser to the
// platform, wait for the callback, exchange the code, keep the refresh token, then read the
// company. The listener must be open before the browser starts, or the callback would find nobody
// on the port.
CmdResult<std::string> pa_oauth_connect(Caller c, const std::optional<std::string>& siren,
                                        const std::optional<std::string>& email) {
  std::string client_id = trim(c.client_id);
  if (client_id.empty()) return commands::fail(std::string("Identifiant d'application manquant."));
  std::string base = pa_api_base(c.api_base_url);
  if (auto refus = refus_endpoint(base)) return commands::fail(*refus);

  // The verifier and the state are made once and serve both attempts. The state ties the callback
  // to this run; the verifier ties the code exchange to the challenge sent in the URL.
  std::string verifier = pa_random_token();
  std::string challenge = pkce_challenge(verifier);
  std::string state = pa_random_token();

  // Declared before the listener, so the authorisation counts as pending while the port is still
  // being tried and until this function returns.
  Guard waiting;
  net::LoopbackListener listener;  // closed on every way out
  unsigned short port = callback_port();
  std::optional<std::string> err;
  // A port still held by a run that is just ending gets time to come free: eight tries with seven
  // pauses of 250 ms, so 1.75 seconds of waiting before the failure is reported.
  for (int attempt = 1; attempt <= 8; ++attempt) {
    err = listener.open(port);
    if (!err) break;
    if (attempt < 8) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (err) return commands::fail(port_message(port, *err));
  // Asks the listener instead of reusing `port`, which may be 0 for any free port; the cancel
  // request and the redirect address need the real number.
  g_listening = listener.port();
  std::string redirect = "http://127.0.0.1:" + std::to_string(listener.port()) + "/callback";

  bool with_scope = true;
  CallbackOutcome outcome;
  // Goes round twice at most: the sole `continue` requires with_scope and clears it first, so a
  // second "invalid_scope" ends as an ordinary refusal.
  for (;;) {
    if (auto e = open_browser(authorize_url(base, client_id, redirect, state, challenge, with_scope, email, siren)))
      return commands::fail(*e);
    auto w = listener.wait("/callback", nullptr);
    if (w.end == net::LoopbackListener::WaitEnd::timed_out)
      return commands::fail(std::string("Délai dépassé : aucune autorisation reçue dans les 5 minutes. Réessayez."));
    if (w.end != net::LoopbackListener::WaitEnd::received)
      return commands::fail("Erreur du serveur local : " + w.detail);
    auto [html, o] = judge_callback(read_callback_query(w.callback.query), state);
    // Answered before the outcome is acted on, so the browser tab gets its page even when the
    // authorisation failed or is about to restart.
    listener.respond(html);
    if (!o.success && o.error && *o.error == "invalid_scope" && with_scope) {
      with_scope = false;
      continue;
    }
    outcome = std::move(o);
    break;
  }
  // The port is released before the token request, which can last up to 20 seconds, so another
  // window need not wait for it.
  listener.close();
  if (!outcome.success) return commands::fail(outcome.message);
  // judge_callback reports success for any code that came with a state. This comparison keeps a
  // code from another authorisation out of the exchange below.
  if (outcome.state != state) return commands::fail(std::string(kMismatch));

  // No client secret is sent: the verifier proves that this is the run that asked for the code.
  // OAuth requires the redirect address to be the one used in the authorisation URL, hence the
  // shared `redirect`.
  auto x = send_request("POST", base + "/oauth2/token", "", {{"Content-Type", "application/x-www-form-urlencoded"}},
                        form({{"grant_type", "authorization_code"},
                              {"code", outcome.code},
                              {"redirect_uri", redirect},
                              {"client_id", client_id},
                              {"code_verifier", verifier}}),
                        std::chrono::seconds(20));
  if (!x.response) return commands::fail(unreachable(x));
  const auto& resp = *x.response;
  if (resp.status < 200 || resp.status > 299)
    return commands::fail("Échange du code refusé (HTTP " + status_with_reason(resp.status) + "). " +
                          first_chars(resp.body, 200));
  auto decoded = json::from_text<records::FullTokenResponse>(resp.body);
  if (!decoded)
    return commands::fail("Réponse de jeton illisible (" + decoded.error() + "). " + first_chars(resp.body, 160));
  auto tok = std::move(decoded).value();
  // Checked before anything is saved or announced, so a connection that could not be renewed
  // leaves the stored token as it was.
  if (blank(tok.refresh_token))
    return commands::fail(std::string(
        "La plateforme a bien accepté l'autorisation, mais ne délivre pas de jeton de renouvellement. Calvorin ne "
        "pourrait donc pas rester connectée plus de quelques minutes. Ce n'est pas une erreur de votre part : "
        "l'application déclarée côté plateforme doit autoriser le renouvellement hors ligne. En attendant, utilisez "
        "« Saisir mes identifiants à la main »."));
  if (c.has_profile()) {
    if (c.db) {
      // Written without looking for an existing entry, unlike save_refresh in the renewal path,
      // because a first connection has to create it. A failed save is logged and the connection
      // goes on.
      auto saved = commands::api_key_set(*c.db, refresh_entry(*c.profile_id), trim(*tok.refresh_token));
      if (!saved.ok())
        journal::journal_log("ERREUR", "facturation",
                             "Le jeton de renouvellement du profil " + *c.profile_id +
                                 " n'a pas pu être enregistré : " + saved.error());
    }
    if (c.app) {
      try {
        // The event carries the profile id and not the token. An exception from emit is dropped,
        // since a missed notification must not fail a connection that succeeded.
        c.app->emit("pa-refresh-token", Json{{"profileId", *c.profile_id}});
      } catch (...) {
      }
    }
  } else {
    pa_emit_refresh_token(c.app, tok.refresh_token);
  }
  // Comes after the token is saved and announced: if this read fails the command reports an error,
  // but the authorisation obtained is kept.
  auto company = pa_fetch_company(base, tok.access_token, std::chrono::seconds(20));
  if (!company.ok()) return commands::fail(std::move(company).error());
  // With a profile both tokens are answered as null, because its refresh token belongs in the
  // secret store; without one the caller receives them to keep.
  if (c.has_profile()) return dump(connection_json(std::nullopt, std::nullopt, tok.expires_in, company.value()));
  return dump(connection_json(tok.access_token, tok.refresh_token, tok.expires_in, company.value()));
}

// Ends a pending wait by playing the browser's part: it calls the loopback listener with a
// refusal. judge_callback reads the description as a failure, and since the error is not
// "invalid_scope" pa_oauth_connect stops there. The answer is "null" whether or not anything was
// waiting.
CmdResult<std::string> pa_oauth_cancel() {
  if (g_waiting.load() == 0) return std::string("null");
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("null");
  // Limits each blocked send or receive to five seconds, so a listener that has stopped answering
  // cannot hold up the command for good.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(g_listening.load());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string rq = "GET /callback?error=access_denied&error_description=" +
                     pa_percent_encode("Connexion annulée depuis Calvorin.") +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    size_t done = 0;
    while (done < rq.size()) {
      // MSG_NOSIGNAL makes a closed connection return an error instead of raising SIGPIPE, which
      // would by default end the program. A partial send resumes from `done`.
      ssize_t n = ::send(fd, rq.data() + done, rq.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    char buf[1024];
    // Reads and discards the page until the listener closes or a receive fails, so that this end
    // does not close while the reply is still being written.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  ::close(fd);
  return std::string("null");
}

}  // namespace calvorin::einvoicing
