/*
 * Sends chat requests to an AI proxy over HTTP and turns the replies into values, texts or credit
 * records. proxy_chat does the exchange: it reads the device token, settles the address, drops the
 * token unless that address shares the built-in proxy's origin, posts the JSON body and maps the
 * status to a reply or an error message. proxy_chat_text and ai_credits_chat call it and pick
 * fields out of the reply. The environment overrides for address and timeout count only while
 * net::dev_loopback_allowed() holds, and are read again on each call.
 */
#include <curl/curl.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include "account/account.h"
#include "ai/ai.h"
#include "ai/exchange.h"
#include "commands/secrets.h"
#include "journal/journal.h"
#include "json/json.h"
#include "json/record.h"
#include "net/net.h"

namespace calvorin::ai {
namespace {

// Two addresses match when all three parts are equal; path, query and user name play no part.
// origin_of lowercases the parts, so the plain string comparison ignores case.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::optional<Origin> origin_of(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::string text(url);
  // libcurl takes a C string and would stop at an embedded NUL, so the origin judged could differ
  // from the full text in url.
  if (!u || text.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Origin o;
  auto part = [&](CURLUPart p, std::string& out, unsigned flags) {
    char* s = nullptr;
    if (curl_url_get(u.get(), p, &s, flags) != CURLUE_OK) return false;
    out = lower(s);
    curl_free(s);
    return true;
  };
  if (!part(CURLUPART_SCHEME, o.scheme, 0) || !part(CURLUPART_HOST, o.host, 0) ||
      !part(CURLUPART_PORT, o.port, CURLU_DEFAULT_PORT))
    return std::nullopt;
  return o;
}

bool loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

// Only an http(s) address whose host is local may replace the built-in one.
std::optional<std::string> dev_proxy_url() {
  if (!net::dev_loopback_allowed()) return std::nullopt;
  const char* v = std::getenv("CALVORIN_AI_PROXY_URL");
  if (!v || !*v) return std::nullopt;
  auto o = origin_of(v);
  if (!o || (o->scheme != "https" && o->scheme != "http") || !loopback_host(o->host)) return std::nullopt;
  return std::string(v);
}

db::Result<detail::Exchange, std::string> post_json(const std::string& url, const std::string& body,
                                                    const std::optional<std::string>& bearer) {
  detail::ExchangeRequest rq;
  rq.url = url;
  rq.body = body;
  rq.timeout = proxy_timeout();
  rq.protocols = "http,https";
  rq.headers.push_back("Content-Type: application/json");
  if (bearer) rq.headers.push_back("Authorization: Bearer " + *bearer);
  return detail::http_exchange(rq);
}

std::int64_t whole_or_zero(const Value& v) {
  // is_number_integer is also true for unsigned values, so those are left to the range check
  // below. A fraction, even 2.0, a string or null gives 0, and so does a value above the int64
  // maximum.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u) : 0;
  }
  return 0;
}

}  // namespace

std::string builtin_proxy_url() {
  if (auto dev = dev_proxy_url()) return *dev;
  return CALVORIN_AI_PROXY_URL;
}

std::chrono::milliseconds proxy_timeout() {
  if (net::dev_loopback_allowed()) {
    if (const char* v = std::getenv("CALVORIN_AI_PROXY_TIMEOUT_MS"); v && *v) {
      char* end = nullptr;
      long ms = std::strtol(v, &end, 10);
      // The whole text must be a number from 1 to 179999. "500" gives 500 ms, while "500ms", "0"
      // and "180000" fall through to kProxyTimeout.
      if (end && !*end && ms > 0 && ms < 180000) return std::chrono::milliseconds(ms);
    }
  }
  return kProxyTimeout;
}

bool token_allowed_for(std::string_view url) {
  auto target = origin_of(url);
  auto builtin = origin_of(builtin_proxy_url());
  // An address that does not parse, on either side, means no token. The built-in side includes the
  // development override, so a local proxy set there can receive it.
  if (!target || !builtin || !(*target == *builtin)) return false;
  if (target->scheme == "https") return true;
  return target->scheme == "http" && net::dev_loopback_allowed() && loopback_host(target->host);
}

std::string proxy_request_body(const std::string& task, const Value& messages, const std::optional<Value>& tools,
                               std::optional<std::uint32_t> max_tokens, bool json_mode) {
  std::string out = "{";
  json::write_string(out, task, "\"task\":");
  out += ",\"messages\":";
  json::write_value(out, messages);
  // A null tools value counts as absent: the key is left out, not sent as null.
  if (tools && !tools->is_null()) {
    out += ",\"tools\":";
    json::write_value(out, *tools);
  }
  if (max_tokens) {
    out += ",\"max_tokens\":";
    json::write_u64(out, *max_tokens);
  }
  if (json_mode) out += ",\"response_format\":{\"type\":\"json_object\"}";
  out += "}";
  return out;
}

CmdResult<Value> proxy_chat(db::DbState& db, const std::string& task, const Value& messages,
                            const std::optional<Value>& tools, std::optional<std::uint32_t> max_tokens,
                            const std::optional<std::string>& proxy_url, bool json_mode) {
  auto token = account::read_device_token(db);
  std::string url = builtin_proxy_url();
  if (proxy_url) {
    std::string trimmed = commands::trim_unicode(*proxy_url);
    // A blank address from the caller keeps the built-in one, and with it the token.
    if (!trimmed.empty()) url = trimmed;
  }
  // The device token is for the maker's proxy alone: an address named by the
  // caller gets the request without it.
  if (token && !token_allowed_for(url)) token.reset();
  std::string body = proxy_request_body(task, messages, tools, max_tokens, json_mode);
  auto ex = post_json(url, body, token);
  // The size error goes out as it stands, because the advice to check the connection would mislead
  // there.
  if (!ex.ok() && ex.error() == detail::reply_too_large_text()) return commands::fail(std::move(ex).error());
  if (!ex.ok()) return commands::fail("Service IA injoignable : " + ex.error() + ". Vérifiez votre connexion.");
  std::string text = journal::valid_text(ex.value().body);
  Value reply = Value::parse(text, nullptr, false);
  // A body that is not JSON becomes null. With a 2xx status that is still a success, so callers
  // must check the type before reading fields.
  if (reply.is_discarded()) reply = nullptr;
  long status = ex.value().status;
  if (status >= 200 && status <= 299) return reply;
  std::string message = "Le service IA a renvoyé une erreur.";
  if (reply.is_object()) {
    auto it = reply.find("error");
    if (it != reply.end() && it->is_string()) message = it->get<std::string>();
  }
  // Added after the message is chosen, so the marker follows the server's own text as well as the
  // default one.
  if (status == 402) message += " __NO_CREDITS__";
  return commands::fail(std::move(message));
}

CmdResult<std::string> proxy_chat_text(db::DbState& db, const std::string& task, const Value& messages,
                                       std::optional<std::uint32_t> max_tokens) {
  // JSON mode, no tools and no address of its own, so the request goes to the built-in proxy.
  auto r = proxy_chat(db, task, messages, std::nullopt, max_tokens, std::nullopt, true);
  if (!r.ok()) return commands::fail(std::move(r).error());
  const Value& v = r.value();
  const Value* content = nullptr;
  if (v.is_object()) {
    auto choices = v.find("choices");
    if (choices != v.end() && choices->is_array() && !choices->empty()) {
      const Value& first = (*choices)[0];
      if (first.is_object()) {
        auto msg = first.find("message");
        if (msg != first.end() && msg->is_object()) {
          auto c = msg->find("content");
          // Points into r, which must stay alive until the text is copied out below.
          if (c != msg->end()) content = &*c;
        }
      }
    }
  }
  if (content && content->is_string()) {
    std::string s = content->get<std::string>();
    // Trimming only serves the blank test; the text is returned with its outer spaces.
    if (!commands::trim_unicode(s).empty()) return s;
  }
  return commands::fail(std::string("Le service IA a renvoyé une réponse vide. Réessayez."));
}

records::CreditsInfo credits_of(const Value& credits) {
  records::CreditsInfo out;
  if (!credits.is_object()) return out;
  if (auto it = credits.find("spent"); it != credits.end()) out.spent = whole_or_zero(*it);
  if (auto it = credits.find("balance"); it != credits.end()) out.balance = whole_or_zero(*it);
  return out;
}

// A missing field keeps the record's default, so a null reply gives a default record and no error.
records::AiCreditsReply credits_reply(const Value& reply) {
  records::AiCreditsReply out;
  if (reply.is_object()) {
    if (auto it = reply.find("choices"); it != reply.end()) out.choices = *it;
    if (auto it = reply.find("credits"); it != reply.end()) out.credits = credits_of(*it);
  }
  return out;
}

CmdResult<records::AiCreditsReply> ai_credits_chat(db::DbState& db, const records::AiCreditsInput& input) {
  auto r = proxy_chat(db, input.task, input.messages, input.tools, input.max_tokens, input.proxy_url, false);
  if (!r.ok()) return commands::fail(std::move(r).error());
  return credits_reply(r.value());
}

}  // namespace calvorin::ai
