#pragma once
// One HTTP exchange on a fresh libcurl handle, for the AI area's peers.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "db/result.h"

namespace calvorin::ai::detail {

struct Exchange {
  long status = 0;
  std::string body;
};

struct ExchangeRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  bool has_body = true;
  std::chrono::milliseconds timeout{0};  // 0: none
  const char* protocols = "https";
  // A longer reply body ends the exchange with reply_too_large_text().
  std::size_t max_reply = kMaxReply;
  static constexpr std::size_t kMaxReply = 16u << 20;  // 16 MiB
};

// The failure is libcurl's own description, or reply_too_large_text().
db::Result<Exchange, std::string> http_exchange(const ExchangeRequest& rq);
// "La réponse du service d'IA dépasse 16 Mio : elle n'a pas été lue."
std::string reply_too_large_text(std::size_t limit = ExchangeRequest::kMaxReply);

// True when `url` is http(s) on 127.0.0.1, [::1] or localhost.
bool loopback_url(const std::string& url, bool https_only);

}  // namespace calvorin::ai::detail
