#pragma once
// One platform exchange over the shared HTTPS layer, with the texts the
// commands show when it fails.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/db.h"
#include "net/net.h"

namespace calvorin::einvoicing {

struct Exchange {
  std::optional<net::HttpResponse> response;
  std::string error;  // the client's description when there is no response
  bool too_large = false;  // `error` is then a whole sentence
};
// "Impossible de joindre la plateforme : {error}", or the sentence of a reply
// past its size limit.
std::string unreachable(const Exchange& x);

// `bearer` empty: no Authorization header.
Exchange send_request(const std::string& method, const std::string& url, const std::string& bearer,
                      std::vector<std::pair<std::string, std::string>> headers, std::string body,
                      std::chrono::seconds timeout);
// URL-encoded form, fields in the order given.
std::string form(const std::vector<std::pair<std::string, std::string>>& fields);
// "?a=1&b=2" with every value written by pa_percent_encode; empty for no pair.
std::string query(const std::vector<std::pair<std::string, std::string>>& pairs);
// A token reply that could not be read.
std::string decoding_error(const std::string& detail);
// Deletes the profile's refresh token and forgets what was made from it; the
// error text when the store refused.
std::optional<std::string> delete_refresh_entry(db::DbState& db, const std::string& profile_id);

}  // namespace calvorin::einvoicing
