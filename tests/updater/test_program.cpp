// The program as built, with the update feed and key a test gives it: only
// this test build takes them from its environment, and only a loopback feed.
//   CALVORIN_TEST_UPDATE_ENDPOINT  https://127.0.0.1:PORT/...
//   CALVORIN_TEST_UPDATE_PUBKEY    path of a minisign public key file
//   CALVORIN_TEST_VERSION          the version the program says it is (optional)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/startup.h"
#include "net/net.h"

int main(int argc, char** argv) {
  const char* endpoint = std::getenv("CALVORIN_TEST_UPDATE_ENDPOINT");
  const char* key = std::getenv("CALVORIN_TEST_UPDATE_PUBKEY");
  const char* version = std::getenv("CALVORIN_TEST_VERSION");
  if (endpoint && !std::string(endpoint).starts_with("https://127.0.0.1")) {
    std::fputs("CALVORIN_TEST_UPDATE_ENDPOINT must be https://127.0.0.1\n", stderr);
    return 2;
  }
  std::string key_text;
  if (key) {
    std::ifstream in(key);
    std::stringstream s;
    s << in.rdbuf();
    key_text = s.str();
  }
  return calvorin::lib::run(argc, argv, [&](calvorin::context::AppContext& ctx) {
    if (endpoint) ctx.updater.endpoints = {endpoint};
    if (!key_text.empty()) ctx.updater.pubkey = calvorin::net::base64_encode(key_text);
    if (version) ctx.version = version;
  });
}
