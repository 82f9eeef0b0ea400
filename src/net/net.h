#pragma once
// What the network commands share: one HTTPS exchange over libcurl, the
// one-shot loopback listener of browser logins, and random tokens.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calvorin::net {

// ---- HTTPS ---------------------------------------------------------------

struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT, PATCH, DELETE
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;                                          // sent as it is when not empty
  // Bounds the whole exchange, from connecting to the end of the reply body.
  std::chrono::seconds timeout{15};
  // A stopped exchange (cancelled login, closed window) ends early; polled a
  // few times a second by the transfer.
  std::function<bool()> cancelled;
  // Follows redirects to https addresses only (at most 5); off by default.
  bool follow_redirects = false;
  // When set, the reply body goes here piece by piece instead of into the
  // response (large downloads); returning false stops the transfer.
  std::function<bool(std::string_view)> sink;
  // A transfer that moves no byte for this long is stopped as a time-out
  // (0: only the whole-exchange time-out applies).
  std::chrono::seconds stall{0};
  // Called once with the final reply's status and headers, before its first
  // body byte reaches `sink` (or at the end for an empty body).
  std::function<void(long, const std::map<std::string, std::string>&)> on_response;
  // A reply body (decoded) longer than this ends the exchange as too_large;
  // a `sink` keeps its own limit.
  std::size_t max_reply = kDefaultMaxReply;
  static constexpr std::size_t kDefaultMaxReply = 4u << 20;  // 4 MiB
};

struct HttpResponse {
  long status = 0;
  // Header names in lower case; the last value of a repeated header wins.
  std::map<std::string, std::string> headers;
  std::string body;
};

enum class HttpFailure {
  invalid_url,    // not https (or not http on loopback), or unusable
  refused_host,   // loopback or private address without the developer switch
  timeout,        // the whole-exchange time-out elapsed
  cancelled,      // `cancelled` said so
  tls,            // certificate or TLS handshake refused
  unreachable,    // name not resolved, connection refused or reset
  stopped,        // the sink refused more bytes
  too_large,      // the reply body passed `max_reply`
  other,
};

struct HttpError {
  HttpFailure kind = HttpFailure::other;
  std::string detail;  // libcurl's English text, for the journal only
};

// "La réponse du serveur dépasse 4 Mio : elle n'a pas été lue." for `limit`
// bytes, written in whole Mio (or Kio below one Mio).
std::string reply_too_large_text(std::size_t limit);

struct HttpResult {
  std::optional<HttpResponse> response;
  HttpError error;  // meaningful when `response` is empty
  explicit operator bool() const { return response.has_value(); }
};

// One exchange with a fresh handle: the certificate and host name always
// checked (SSL_CERT_FILE, when set, is the CA bundle), no redirect followed,
// https only; a loopback host is accepted only when the developer switch is
// on (see dev_loopback_allowed). A reply with any HTTP status is a response.
HttpResult http_send(const HttpRequest& request);

// True when CALVORIN_DEV_LOOPBACK=1 was set when the process started (read
// once, on the first call; tests point the services at stand-ins on
// 127.0.0.1 with it).
bool dev_loopback_allowed();

// True when `url` is an https address whose host may be used: any name or
// public address, and a loopback one only with the developer switch.
bool service_url_allowed(std::string_view url);

// Percent-encoding of a query or form value (RFC 3986 unreserved kept).
std::string url_encode(std::string_view text);
// "a=1&b=2" from pairs, each value encoded.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
// The value of `name` in a query string ("a=1&b=x%20y"), decoded; nullopt
// when absent.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// ---- Loopback callback ----------------------------------------------------

// Listens on 127.0.0.1 for the one request a browser sends back at the end
// of a login. Port 0 lets the system choose.
class LoopbackListener {
 public:
  LoopbackListener() = default;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  // The system's error text when the port cannot be taken.
  std::optional<std::string> open(unsigned short port);
  unsigned short port() const { return port_; }

  struct Callback {
    std::string path;   // "/callback"
    std::string query;  // what follows "?", still encoded
  };
  enum class WaitEnd { received, timed_out, cancelled, failed };
  struct WaitResult {
    WaitEnd end = WaitEnd::failed;
    Callback callback;   // when received
    std::string detail;  // system text when failed
  };

  // Waits, checking `cancelled` and `limit` at least every 150 ms, until a
  // request for `path` arrives, `cancelled` returns true, or `limit` passes.
  // Connections are read side by side (at most 8,192 bytes of request line
  // each); one that has not sent its request line within `request_limit` is
  // dropped, so a slow client never holds up the next one. A request for
  // another path (a browser's favicon) gets a 404 and the wait goes on. The
  // matching connection stays open for respond().
  WaitResult wait(std::string_view path, const std::function<bool()>& cancelled,
                  std::chrono::milliseconds limit = std::chrono::seconds(300),
                  std::chrono::milliseconds request_limit = std::chrono::seconds(5));

  // Answers the pending callback with a small HTML page (status 200) and
  // closes it. `html` must already have its remote texts escaped.
  void respond(const std::string& html);

  void close();

 private:
  int fd_ = -1;
  int pending_ = -1;
  unsigned short port_ = 0;
};

// Escapes & < > " ' for text placed in an HTML page.
std::string html_escape(std::string_view text);

// ---- Tokens ----------------------------------------------------------------

// 32 random bytes (two random UUID v4), URL-safe Base64 without padding:
// 43 characters. For PKCE verifiers, OAuth and login states.
std::string random_token();
// A random UUID v4 in its usual text form.
std::string uuid_v4();
std::string base64url_encode(std::string_view bytes);
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);  // standard or URL-safe, padding optional
// SHA-256 of `bytes` (32 raw bytes).
std::string sha256(std::string_view bytes);

}  // namespace calvorin::net
