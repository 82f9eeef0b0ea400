/*
 * Performs one blocking HTTPS request with libcurl and returns either a response or a kind of
 * failure with its text. The address is parsed and checked first. During the transfer, callbacks
 * gather the headers, then pass the body to the caller's sink or collect it up to a limit. The
 * flags they leave tell apart the reasons for an interrupted transfer. The rest encodes form
 * fields and reads values out of query strings.
 */
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "net/net.h"

namespace calvorin::net {
namespace {

// libcurl's global set-up must come before its other calls and may not be thread-safe; call_once
// makes concurrent first requests wait for it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

struct UrlParts {
  std::string scheme, host;
};

// Scheme and host come back in lower case, so callers compare them directly. An address without a
// scheme or a host gives nullopt.
std::optional<UrlParts> parse_url(std::string_view url) {
  global_init();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  std::string text(url);
  // c_str() would end at an embedded NUL, and libcurl would then judge a shorter address than the
  // one given.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts p;
  char* part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return std::nullopt;
  p.scheme = lower(part);
  curl_free(part);
  part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return std::nullopt;
  p.host = lower(part);
  curl_free(part);
  if (p.host.empty()) return std::nullopt;
  return p;
}

// Expects the host in lower case, as parse_url gives it. IPv6 literals keep their brackets there,
// hence the bracketed forms; the unspecified addresses are grouped with loopback.
bool loopback_host(const std::string& host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (host == "[::1]" || host == "::1") return true;
  if (host.starts_with("[::ffff:127.")) return true;
  if (host.starts_with("127.")) return true;
  if (host == "0.0.0.0" || host == "[::]") return true;
  return false;
}

// State shared with on_body during one transfer. The pointers are borrowed from the request and
// the response, so both must outlive curl_easy_perform.
struct BodyTarget {
  std::string* body;
  const std::function<bool(std::string_view)>* sink;
  const std::function<void(long, const std::map<std::string, std::string>&)>* on_response;
  CURL* handle;
  const std::map<std::string, std::string>* headers;
  std::size_t max_reply;
  bool refused = false;
  bool too_large = false;
  bool announced = false;

  // Runs on_response at most once, before the first body bytes reach the sink or the buffer.
  // http_send calls it again at the end for replies without a body.
  void announce() {
    if (announced || !*on_response) return;
    announced = true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    (*on_response)(status, *headers);
  }
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<BodyTarget*>(user);
  t->announce();
  if (*t->sink) {
    if (!(*t->sink)(std::string_view(data, size * n))) {
      // Returning fewer bytes than received makes libcurl stop with CURLE_WRITE_ERROR; the flag
      // records which of the two reasons it was.
      t->refused = true;
      return 0;
    }
  } else {
    // The limit applies only to a collected body, not to a sink. A reply of exactly max_reply
    // bytes is accepted.
    if (t->body->size() + size * n > t->max_reply) {
      t->too_large = true;
      return 0;
    }
    t->body->append(data, size * n);
  }
  return size * n;
}

// libcurl passes one complete header line per call. Names are stored in lower case and a repeated
// name keeps its last value; the blank line closing the headers has no colon and is skipped.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(user);
  std::string_view line(data, size * n);
  // A new status line (after a 100 Continue) starts the headers afresh.
  if (line.starts_with("HTTP/")) {
    // After a redirect too, only the last response's headers remain.
    headers->clear();
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = lower(std::string(line.substr(0, colon)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    (*headers)[name] = std::string(value);
  }
  return size * n;
}

// A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which failure_of maps to
// cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* cancelled = static_cast<const std::function<bool()>*>(user);
  return (*cancelled && (*cancelled)()) ? 1 : 0;
}

HttpFailure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::timeout;
    case CURLE_ABORTED_BY_CALLBACK: return HttpFailure::cancelled;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpFailure::tls;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return HttpFailure::unreachable;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpFailure::invalid_url;
    default: return HttpFailure::other;
  }
}

}  // namespace

std::string reply_too_large_text(std::size_t limit) {
  // Shifting rounds down: 8388608 bytes reads "8 Mio", 524288 reads "512 Kio", and 1.5 MiB reads
  // "1 Mio".
  std::string size = limit >= (1u << 20) ? std::to_string(limit >> 20) + " Mio" : std::to_string(limit >> 10) + " Kio";
  return "La réponse du serveur dépasse " + size + " : elle n'a pas été lue.";
}

bool dev_loopback_allowed() {
  // The environment is read once, at the first call; later changes have no effect in this process.
  static const bool allowed = [] {
    const char* v = std::getenv("CALVORIN_DEV_LOOPBACK");
    return v && std::strcmp(v, "1") == 0;
  }();
  return allowed;
}

bool service_url_allowed(std::string_view url) {
  auto parts = parse_url(url);
  if (!parts || parts->scheme != "https") return false;
  return !loopback_host(parts->host) || dev_loopback_allowed();
}

HttpResult http_send(const HttpRequest& request) {
  HttpResult out;
  // Both address checks come before any connection, so a refused request sends nothing.
  auto parts = parse_url(request.url);
  if (!parts || parts->scheme != "https") {
    out.error = {HttpFailure::invalid_url, "not an https address"};
    return out;
  }
  if (loopback_host(parts->host) && !dev_loopback_allowed()) {
    out.error = {HttpFailure::refused_host, "loopback address refused"};
    return out;
  }
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) {
    out.error = {HttpFailure::other, "curl_easy_init failed"};
    return out;
  }
  CURL* c = handle.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  HttpResponse response;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  if (request.follow_redirects) {
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  }
  // Gives up when less than one byte per second arrives for the whole stall period, reported as a
  // timeout. A zero stall leaves only the overall limit.
  if (request.stall.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall.count()));
  }
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(request.timeout).count()));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  BodyTarget target{&response.body, &request.sink, &request.on_response, c, &response.headers, request.max_reply};
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &target);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Calvorin");
  if (request.cancelled) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &request.cancelled);
  }

  std::string method = request.method;
  for (auto& ch : method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // POSTFIELDS also makes the request a POST, but a CUSTOMREQUEST verb still replaces the name
  // sent. PUT with no body thus announces a length of zero, while a bare DELETE carries no body at
  // all.
  if (method != "GET" && (method != "DELETE" || !request.body.empty())) {
    // libcurl does not copy these bytes, so the request must stay alive until the transfer ends.
    // The explicit size lets the body contain NUL bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  curl_slist* list = nullptr;
  bool has_expect = false;
  for (const auto& [name, value] : request.headers) {
    // A line break would end the header early and start another one; a colon in the name would
    // shift where the value begins.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
      // The list has no owner until the loop is over, so this early return frees it by hand.
      curl_slist_free_all(list);
      out.error = {HttpFailure::other, "header with a line break"};
      return out;
    }
    if (lower(name) == "expect") has_expect = true;
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  // A name with nothing after the colon removes the header libcurl would otherwise add itself,
  // avoiding a wait for 100 Continue before larger bodies. A caller's own Expect header is kept.
  if (!has_expect) list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());

  CURLcode code = curl_easy_perform(c);
  // The two flags are tested before the general mapping, which would report a write error merely
  // as other.
  if (code == CURLE_WRITE_ERROR && target.too_large) {
    out.error = {HttpFailure::too_large, reply_too_large_text(request.max_reply)};
    return out;
  }
  if (code == CURLE_WRITE_ERROR && target.refused) {
    out.error = {HttpFailure::stopped, "transfer stopped by the receiver"};
    return out;
  }
  if (code != CURLE_OK) {
    // The buffer holds the detailed message when libcurl wrote one; otherwise the code's generic
    // text is used.
    out.error = {failure_of(code), errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code))};
    return out;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  // Must precede the move below, since target points at the headers inside response.
  target.announce();
  out.response = std::move(response);
  return out;
}

std::string url_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Works byte by byte, so UTF-8 text is escaped per byte: "é" becomes %C3%A9 and a space %20. The
  // unsigned type keeps bytes above 127 valid for isalnum and for the table index.
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // The "=" is written even for empty names and values, so out is non-empty after the first
    // pair: a="b c", d="" gives "a=b%20c&d=".
    if (!out.empty()) out.push_back('&');
    out += url_encode(name);
    out.push_back('=');
    out += url_encode(value);
  }
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::string url_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // Form encoding writes spaces as "+"; a literal plus arrives as %2B.
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}
}  // namespace

// The first match wins: "a=1&a=2" gives "1" for a. A name without "=" gives an empty string, an
// absent one nullopt.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    // Decoding follows the split, so an escaped "&" or "=" inside a name or value does not act as
    // a separator.
    std::string key = url_decode(pair.substr(0, eq));
    if (key == name) return eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace calvorin::net
