/*
 * Sends one request to the platform and turns what comes back into an Exchange, which holds either
 * a response or a French description of the failure. The helpers beside it write form bodies and
 * query strings through pa_percent_encode and phrase the errors that commands show. An HTTP status
 * such as 401 still counts as a response, so callers judge it themselves. Nothing is shared
 * between calls.
 */
#include "einvoicing/http.h"

#include "einvoicing/einvoicing.h"

namespace calvorin::einvoicing {

namespace {
// Far above a page of 1,000 events or a listing of received invoices.
constexpr std::size_t kMaxReply = 32u << 20;

// The client's own description of a failed exchange; the screens look for
// "impossible de joindre", "network" and "timed out" in it.
std::string describe(const net::HttpError& e) {
  std::string d = e.detail.empty() ? std::string() : " (" + e.detail + ")";
  switch (e.kind) {
    case net::HttpFailure::timeout:
      return "la plateforme n'a pas répondu à temps : opération interrompue (timed out)" + d;
    case net::HttpFailure::tls:
      return "connexion sécurisée refusée : le certificat de la plateforme n'a pas pu être vérifié" + d;
    case net::HttpFailure::unreachable: return "erreur réseau (network) : serveur injoignable" + d;
    case net::HttpFailure::invalid_url:
    case net::HttpFailure::refused_host: return "adresse de la plateforme inutilisable" + d;
    case net::HttpFailure::cancelled: return "échange interrompu" + d;
    case net::HttpFailure::too_large:
      // The shift turns the byte limit back into mebibytes: 32 << 20 bytes reads as "32 Mio". This
      // text is a full sentence and leaves out the transport detail.
      return "La réponse de la plateforme dépasse " + std::to_string(kMaxReply >> 20) + " Mio : elle n'a pas été lue.";
    case net::HttpFailure::stopped:
    case net::HttpFailure::other: break;
  }
  return "erreur réseau (network)" + d;
}
}  // namespace

Exchange send_request(const std::string& method, const std::string& url, const std::string& bearer,
                      std::vector<std::pair<std::string, std::string>> headers, std::string body,
                      std::chrono::seconds timeout) {
  net::HttpRequest rq;
  rq.method = method;
  rq.url = url;
  // Token requests pass an empty bearer, since they carry their credentials in the form body.
  if (!bearer.empty()) headers.emplace_back("Authorization", "Bearer " + bearer);
  rq.headers = std::move(headers);
  rq.body = std::move(body);
  rq.timeout = timeout;
  rq.max_reply = kMaxReply;
  auto r = net::http_send(rq);
  Exchange x;
  if (r) x.response = std::move(r.response);
  else x.error = describe(r.error);
  // Tells unreachable() to show the text as it stands, because a reply that was too long did come
  // from a platform that was reached.
  x.too_large = !r && r.error.kind == net::HttpFailure::too_large;
  return x;
}

std::string unreachable(const Exchange& x) {
  return x.too_large ? x.error : "Impossible de joindre la plateforme : " + x.error;
}

std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += pa_percent_encode(k) + "=" + pa_percent_encode(v);
  }
  return out;
}

std::string query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    out += out.empty() ? '?' : '&';
    out += pa_percent_encode(k) + "=" + pa_percent_encode(v);
  }
  return out;
}

std::string decoding_error(const std::string& detail) {
  return "réponse de la plateforme illisible (error decoding response body: " + detail + ")";
}

}  // namespace calvorin::einvoicing
