/*
 * Fetches a public web page while keeping requests away from local and private addresses.
 * check_public_url normalises the text, resolves the host and refuses it if one of its addresses
 * is blocked; get_once then ties libcurl to those same addresses, and on_prereq checks the
 * connected peer before the request is sent. fetch_url follows redirects itself and passes each
 * target through the same check. One deadline covers the whole chain of requests. The replaceable
 * resolver is shared between calls under resolver_mu.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <cstring>
#include <memory>
#include <mutex>

#include "ai/ai.h"
#include "journal/journal.h"

namespace calvorin::ai {
namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Calvorin/0.1";
constexpr const char* kRedirectRefused =
    "Cette adresse redirige vers une destination que Calvorin ne peut pas consulter (site local, ou trop de "
    "redirections).";

std::mutex resolver_mu;
// Built on first use. Callers must hold resolver_mu for as long as they use the returned
// reference.
Resolver& resolver_slot() {
  static Resolver r;
  return r;
}

// nullopt means the lookup failed, while an empty vector means it succeeded without an IPv4 or
// IPv6 entry. check_public_url gives a different message for each.
std::optional<std::vector<IpAddress>> system_resolve(const std::string& host, long port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return std::nullopt;
  std::vector<IpAddress> out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    IpAddress a;
    if (p->ai_family == AF_INET) {
      auto* s = reinterpret_cast<sockaddr_in*>(p->ai_addr);
      // The address is already in network byte order, so bytes[0] is the first octet, which is
      // what blocked_v4 reads as the highest one.
      std::memcpy(a.bytes.data(), &s->sin_addr, 4);
    } else if (p->ai_family == AF_INET6) {
      a.v6 = true;
      auto* s = reinterpret_cast<sockaddr_in6*>(p->ai_addr);
      std::memcpy(a.bytes.data(), &s->sin6_addr, 16);
    } else {
      continue;
    }
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  freeaddrinfo(res);
  return out;
}

std::optional<std::vector<IpAddress>> resolve(const std::string& host, long port) {
  Resolver r;
  {
    // The resolver is copied under the lock and called after it is released, so a slow lookup does
    // not hold up set_resolver or other lookups. A call already running keeps its own copy when
    // the resolver is replaced.
    std::lock_guard lock(resolver_mu);
    r = resolver_slot();
  }
  return r ? r(host, port) : system_resolve(host, port);
}

// The IPv4 special-purpose blocks that are not globally reachable, with
// multicast and the old 6to4 relay anycast.
bool blocked_v4(const std::uint8_t* b) {
  struct Block {
    std::uint32_t net;
    // Must be from 1 to 32: with 0, the test below would shift a 32-bit value by 32, which is
    // undefined.
    int bits;
  };
  static constexpr Block blocks[] = {
      {0x00000000, 8},   // this network
      {0x0A000000, 8},   // private
      {0x64400000, 10},  // shared address space (carrier NAT)
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local
      {0xAC100000, 12},  // private
      {0xC0000000, 24},  // protocol assignments
      {0xC0000200, 24},  // documentation
      {0xC0586300, 24},  // 6to4 relay anycast (deprecated)
      {0xC0A80000, 16},  // private
      {0xC6120000, 15},  // benchmarking
      {0xC6336400, 24},  // documentation
      {0xCB007100, 24},  // documentation
      {0xE0000000, 4},   // multicast
      {0xF0000000, 4},   // reserved, broadcast included
  };
  // Puts the first octet in the top byte so that a shift keeps just the network bits. The bytes
  // 172, 20, 1, 1 give 0xAC140101; shifted right by 20 that is 0xAC1, the same as 0xAC100000 >>
  // 20, so the 12-bit private block matches.
  std::uint32_t a = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  return std::any_of(std::begin(blocks), std::end(blocks),
                     [a](const Block& k) { return (a >> (32 - k.bits)) == (k.net >> (32 - k.bits)); });
}

// `prefix` holds every byte that `bits` reaches.
bool has_prefix(const std::array<std::uint8_t, 16>& b, std::initializer_list<std::uint8_t> prefix, int bits) {
  int i = 0;
  for (std::uint8_t p : prefix) {
    // Whole bytes compare all 8 bits and the last one compares what remains. A 20-bit prefix takes
    // 8, 8 and 4 bits; for the third byte 0xFF << 4 is cut to 0xF0, which leaves its low half
    // free.
    int take = std::min(8, bits - 8 * i);
    if (take <= 0) break;
    std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - take));
    if ((b[i] & mask) != (p & mask)) return false;
    ++i;
  }
  return true;
}

// Only global unicast (2000::/3) can be a public site; inside it, the
// special-purpose blocks that are not globally reachable are refused and the
// forms that carry an IPv4 address answer for that address.
bool blocked_v6(const std::array<std::uint8_t, 16>& b) {
  // Judges the four bytes that start at index `at`, which must be 12 at most to stay inside the
  // array.
  auto v4_at = [&](int at) {
    std::uint8_t v4[4] = {b[at], b[at + 1], b[at + 2], b[at + 3]};
    return blocked_v4(v4);
  };
  // IPv4-mapped (::ffff:0:0/96) and NAT64 (64:ff9b::/96) reach the embedded
  // address.
  if (has_prefix(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96)) return v4_at(12);
  if (has_prefix(b, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0}, 96)) return v4_at(12);
  // The mask keeps the top three bits, so first bytes 0x20 to 0x3F go on, while ::1, fc00::/7 and
  // fe80::/10 stop here. The two forms tested above also lie outside that range, so they have to
  // come first.
  if ((b[0] & 0xE0) != 0x20) return true;  // outside global unicast, 64:ff9b:1::/48 included
  // 6to4: the IPv4 address follows the prefix.
  if (has_prefix(b, {0x20, 0x02}, 16)) return v4_at(2);
  // Teredo: the client's address is the last 32 bits, inverted.
  if (has_prefix(b, {0x20, 0x01, 0x00, 0x00}, 32)) {
    // The operator ~ widens to int, hence the casts back to a byte. A tail of 80 FF FF FE becomes
    // 7F 00 00 01, a loopback address, and is blocked.
    std::uint8_t v4[4] = {static_cast<std::uint8_t>(~b[12]), static_cast<std::uint8_t>(~b[13]),
                          static_cast<std::uint8_t>(~b[14]), static_cast<std::uint8_t>(~b[15])};
    return blocked_v4(v4);
  }
  // The globally reachable assignments inside 2001::/23.
  static const std::array<std::uint8_t, 16> anycast[] = {
      {0x20, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},  // port control
      {0x20, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02},  // relay anycast
      {0x20, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03},  // service registration
  };
  // Refuses by default: 23 bits cover a third byte of 0 or 1, and an address there passes only if
  // it is listed. 2001:2::1 is refused and 2001:4:112::1 passes. Teredo also lies in this range,
  // so it must have returned before this point.
  if (has_prefix(b, {0x20, 0x01, 0x00, 0x00}, 23)) {
    if (std::find(std::begin(anycast), std::end(anycast), b) != std::end(anycast)) return false;
    return !(has_prefix(b, {0x20, 0x01, 0x00, 0x03}, 32) ||              // multicast tunnelling
             has_prefix(b, {0x20, 0x01, 0x00, 0x04, 0x01, 0x12}, 48) ||  // AS112
             has_prefix(b, {0x20, 0x01, 0x00, 0x20}, 28) ||              // ORCHIDv2
             has_prefix(b, {0x20, 0x01, 0x00, 0x30}, 28));               // drone identifiers
  }
  return has_prefix(b, {0x20, 0x01, 0x0D, 0xB8}, 32) ||  // documentation
         has_prefix(b, {0x3F, 0xFF, 0x00}, 20);          // documentation
}

std::string lower(std::string s) {
  // The cast matters for bytes above 0x7F, since tolower is undefined for negative values other
  // than EOF.
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string refused(const std::string& host) {
  return "Accès refusé à « " + host +
         " » : Calvorin ne consulte que des sites publics, jamais les services installés sur cet ordinateur ou sur "
         "le réseau local.";
}

// `h` must already be in lower case. The leading dots tie the suffixes to whole labels:
// printer.local is refused, while notlocal goes on to be resolved.
bool refused_name(const std::string& h) {
  return h == "localhost" || h.ends_with(".localhost") || h.ends_with(".local") || h.ends_with(".internal") ||
         h.ends_with(".home.arpa");
}

// The steps of the URL standard that change what an http(s) host reads as,
// before libcurl parses the rest.
std::string preprocess(std::string_view text) {
  // Space and control characters are trimmed at both ends. The unsigned casts keep UTF-8 bytes,
  // which may be negative as char, from being trimmed too.
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  std::string s;
  for (char ch : text.substr(b, e - b))
    if (ch != '\t' && ch != '\r' && ch != '\n') s.push_back(ch);
  std::string head = lower(s.substr(0, 6));
  if (head.starts_with("http:") || head.starts_with("https:")) std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

struct Page {
  long status = 0;
  std::string body;
  std::string location;  // absolute redirect target, when any
  bool too_large = false;
};

// Points into the Page owned by get_once, which must stay in place until the transfer ends.
struct Sink {
  std::string* body;
  bool* too_large;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  // Refusing before the append keeps the page at kMaxPageBytes or less. The 0 makes libcurl abort,
  // and get_once reads the flag to choose its message.
  if (s->body->size() + size * n > kMaxPageBytes) {
    *s->too_large = true;
    return 0;
  }
  s->body->append(data, size * n);
  return size * n;
}

struct Pin {
  std::vector<IpAddress> allowed;
};

// The connection must go to one of the addresses the guard checked.
int on_prereq(void* user, char* peer_ip, char*, int, int) {
  // libcurl calls this once the connection is up and before it sends the request, so an abort here
  // means the peer receives no request. A missing or unreadable peer address is refused.
  auto* pin = static_cast<Pin*>(user);
  auto ip = parse_ip(peer_ip ? peer_ip : "");
  if (!ip || is_blocked_address(*ip)) return CURL_PREREQFUNC_ABORT;
  return std::find(pin->allowed.begin(), pin->allowed.end(), *ip) != pin->allowed.end() ? CURL_PREREQFUNC_OK
                                                                                         : CURL_PREREQFUNC_ABORT;
}

db::Result<Page, std::string> get_once(const CheckedUrl& url, std::chrono::steady_clock::time_point deadline) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return commands::fail(std::string("failed to initialise the HTTP client"));
  CURL* c = h.get();
  char err[CURL_ERROR_SIZE] = {0};
  Page page;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A remainder of 0 must stop here, because libcurl takes a timeout of 0 as no limit at all.
  if (left.count() <= 0) return commands::fail(std::string("operation timed out after 20000 milliseconds"));
  // libcurl expects host:port:address,address in one entry. IPv6 addresses go in brackets because
  // they contain colons themselves.
  std::string pinned;
  for (const auto& a : url.addresses) {
    if (!pinned.empty()) pinned += ",";
    pinned += a.v6 ? "[" + ip_text(a) + "]" : ip_text(a);
  }
  std::string resolve_entry = url.host + ":" + std::to_string(url.port) + ":" + pinned;
  // A literal address needs no name entry; the peer check still holds.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve_list(
      parse_ip(url.host) ? nullptr : curl_slist_append(nullptr, resolve_entry.c_str()), curl_slist_free_all);
  // libcurl stores pointers to pin, sink, err and the resolve list, so all of them must live until
  // the transfer has returned.
  Pin pin{url.addresses};
  Sink sink{&page.body, &page.too_large};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(c, CURLOPT_URL, url.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy overrides the proxy environment variables. Through a proxy, the connected peer
  // would be the proxy, and the address check would say nothing about the site.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // Redirects followed by libcurl would skip check_public_url, so the target is only reported back
  // and fetch_url decides.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // This entry replaces libcurl's own name lookup, which could otherwise return other addresses
  // than the ones checked.
  if (resolve_list) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve_list.get());
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_prereq);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &pin);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode code = curl_easy_perform(c);
  // Comes before the result code, since the cap also ends the transfer with a write error.
  if (page.too_large) return commands::fail(std::string("La page dépasse 10 Mio : elle n'a pas été lue."));
  if (code != CURLE_OK) return commands::fail(std::string(err[0] ? err : curl_easy_strerror(code)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &page.status);
  char* loc = nullptr;
  // libcurl builds this absolute URL from the Location header and owns the string, so it is copied
  // before the handle is released.
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &loc) == CURLE_OK && loc) page.location = loc;
  return page;
}

}  // namespace

// Accepts strict forms only: IPv4 as four decimal parts, or IPv6 without brackets. Other text,
// host names included, gives nullopt, and callers use that to tell a literal from a name.
std::optional<IpAddress> parse_ip(std::string_view text) {
  std::string s(text);
  IpAddress a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) return a;
  a.v6 = true;
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
  return std::nullopt;
}

std::string ip_text(const IpAddress& a) {
  char buf[INET6_ADDRSTRLEN] = {0};
  inet_ntop(a.v6 ? AF_INET6 : AF_INET, a.bytes.data(), buf, sizeof buf);
  return buf;
}

bool is_blocked_address(const IpAddress& a) { return a.v6 ? blocked_v6(a.bytes) : blocked_v4(a.bytes.data()); }

// Passing an empty Resolver brings back the system lookup, because resolve() falls back to it when
// the slot is empty.
void set_resolver(Resolver r) {
  std::lock_guard lock(resolver_mu);
  resolver_slot() = std::move(r);
}

CmdResult<CheckedUrl> check_public_url(std::string_view text) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::string invalid = "Adresse invalide : « " + std::string(text) + " ».";
  std::string s = preprocess(text);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || s.find('\0') != std::string::npos) return commands::fail(invalid);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
  char* part = nullptr;
  std::string scheme;
  if (rc == CURLUE_NO_HOST) {
    // A scheme with no host: the scheme check speaks first.
    auto colon = s.find(':');
    scheme = colon == std::string::npos ? "" : lower(s.substr(0, colon));
    if (scheme != "http" && scheme != "https")
      return commands::fail(std::string("Seules les adresses http:// et https:// peuvent être consultées."));
    return commands::fail(std::string("Adresse sans nom de domaine."));
  }
  if (rc != CURLUE_OK) return commands::fail(invalid);
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return commands::fail(invalid);
  scheme = lower(part);
  curl_free(part);
  if (scheme != "http" && scheme != "https")
    return commands::fail(std::string("Seules les adresses http:// et https:// peuvent être consultées."));
  part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK || !part || !*part) {
    if (part) curl_free(part);
    return commands::fail(std::string("Adresse sans nom de domaine."));
  }
  std::string host = lower(part);
  curl_free(part);
  // The URL parser returns IPv6 hosts in brackets, which parse_ip does not accept.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Write the lower-case host back, so the request names what was checked.
  CheckedUrl out;
  out.host = host;
  std::string bracketed = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  curl_url_set(u.get(), CURLUPART_HOST, bracketed.c_str(), 0);
  part = nullptr;
  // With this flag a URL without a port gives its scheme's default, 443 for https and 80 for http,
  // so the pinned entry names the port libcurl will use.
  if (curl_url_get(u.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK && part) {
    out.port = std::strtol(part, nullptr, 10);
    curl_free(part);
  } else {
    out.port = 80;
  }
  part = nullptr;
  // Read back after the host was replaced, so the URL to request holds the same host that is
  // judged below.
  if (curl_url_get(u.get(), CURLUPART_URL, &part, 0) != CURLUE_OK) return commands::fail(invalid);
  out.url = part;
  curl_free(part);
  // Comes before the lookup, so these names are refused whatever the resolver would answer for
  // them.
  if (refused_name(host)) return commands::fail(refused(host));
  if (auto ip = parse_ip(host)) {
    if (is_blocked_address(*ip)) return commands::fail(refused(host));
    out.addresses = {*ip};
    return out;
  }
  auto found = resolve(host, out.port);
  if (!found) return commands::fail("Le domaine « " + host + " » est introuvable.");
  if (found->empty()) return commands::fail("Le domaine « " + host + " » ne répond pas.");
  // One blocked address is enough to refuse the name, even beside public ones, since libcurl may
  // connect to any address in the list.
  for (const auto& a : *found)
    if (is_blocked_address(a)) return commands::fail(refused(host));
  out.addresses = std::move(*found);
  return out;
}

std::optional<CheckedUrl> fetch_redirect_policy(const std::vector<std::string>& requested, std::string_view target) {
  // `requested` holds the URLs already fetched, the first included. With five in it the next is
  // refused, so a chain makes at most five requests and follows four redirects.
  if (requested.size() >= 5) return std::nullopt;
  auto r = check_public_url(target);
  // The reason is dropped here: fetch_url shows the same redirect message for a blocked target, an
  // unknown domain and too many hops.
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

CmdResult<std::string> fetch_url(const std::string& url) {
  auto first = check_public_url(url);
  if (!first.ok()) return commands::fail(std::move(first).error());
  // Set once, after the first check, so the first name lookup is not counted but later checks and
  // requests all draw on the same time.
  auto deadline = std::chrono::steady_clock::now() + kFetchTimeout;
  CheckedUrl current = std::move(first).value();
  std::vector<std::string> requested;
  while (true) {
    requested.push_back(current.url);
    auto got = get_once(current, deadline);
    if (!got.ok()) return commands::fail(std::move(got).error());
    Page& page = got.value();
    long st = page.status;
    if (st >= 300 && st <= 399 && !page.location.empty()) {
      // Each hop is checked and pinned like the first request.
      auto next = fetch_redirect_policy(requested, page.location);
      if (!next) return commands::fail(std::string(kRedirectRefused));
      current = std::move(*next);
      continue;
    }
    if (st >= 200 && st <= 299) return journal::valid_text(page.body);
    std::string code = std::to_string(st);
    // Reached by a 3xx reply that gave no target, since those with one were handled above.
    if (st >= 300 && st <= 399) return commands::fail(std::string(kRedirectRefused));
    if (st == 401 || st == 403) return commands::fail(std::string("Le site refuse l'accès à cette page (contenu réservé)."));
    if (st == 404 || st == 410) return commands::fail(std::string("Page introuvable : vérifiez l'adresse."));
    if (st == 429)
      return commands::fail(std::string("Le site limite le nombre de requêtes : réessayez dans quelques minutes."));
    if (st >= 500 && st <= 599) return commands::fail("Le site rencontre un problème (erreur " + code + ").");
    return commands::fail("Le site a répondu par une erreur " + code + ".");
  }
}

}  // namespace calvorin::ai
