/*
 * Runs one blocking libcurl request, holds the reply in memory under a size cap, and decides
 * whether a URL points at this machine. http_exchange sets up a new handle for each call, and
 * on_body fills the reply through a Body on the caller's stack, so a reply over the cap is
 * reported by a flag rather than by libcurl's error code. An HTTP error status still counts as
 * success here: callers must look at the status themselves.
 */
#include "ai/exchange.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace calvorin::ai::detail {
namespace {

struct Body {
  std::string* text;
  std::size_t limit;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* b = static_cast<Body*>(user);
  // The test comes before the append, so the text stays within the limit and a reply of exactly
  // that size passes. Returning 0 for a non-empty chunk makes libcurl stop the transfer.
  if (b->text->size() + size * n > b->limit) {
    b->too_large = true;
    return 0;
  }
  b->text->append(data, size * n);
  return size * n;
}

}  // namespace

db::Result<Exchange, std::string> http_exchange(const ExchangeRequest& rq) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return db::fail(std::string("failed to initialise the HTTP client"));
  CURL* c = h.get();
  char err[CURL_ERROR_SIZE] = {0};
  Exchange ex;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(c, CURLOPT_URL, rq.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, rq.protocols);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  // With no positive timeout the option stays unset, and libcurl then puts no limit on the whole
  // transfer.
  if (rq.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(rq.timeout.count()));
  if (rq.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so rq.body must stay unchanged until the
    // transfer ends. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, rq.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  Body body{&ex.body, rq.max_reply};
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_slist* list = nullptr;
  for (const auto& line : rq.headers) list = curl_slist_append(list, line.c_str());
  // A large body would otherwise wait for a 100-continue first.
  list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  CURLcode code = curl_easy_perform(c);
  // Tested before the result code, because reaching the cap also makes the transfer fail and would
  // otherwise be reported as a plain write error.
  if (body.too_large) return db::fail(reply_too_large_text(rq.max_reply));
  if (code != CURLE_OK) return db::fail(std::string(err[0] ? err : curl_easy_strerror(code)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &ex.status);
  return ex;
}

std::string reply_too_large_text(std::size_t limit) {
  // The shift gives whole MiB, rounded down: 16777216 >> 20 is 16.
  return "La réponse du service d'IA dépasse " + std::to_string(limit >> 20) + " Mio : elle n'a pas été lue.";
}

bool loopback_url(const std::string& url, bool https_only) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // c_str() ends at the first zero byte, so a URL holding one would be judged on its first part
  // only.
  if (!u || url.find('\0') != std::string::npos) return false;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* s = nullptr;
  std::string scheme, host;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &s, 0) != CURLUE_OK) return false;
  scheme = s;
  curl_free(s);
  s = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &s, 0) != CURLUE_OK) return false;
  host = s;
  curl_free(s);
  for (auto& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (scheme != "https" && (https_only || scheme != "http")) return false;
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

}  // namespace calvorin::ai::detail
