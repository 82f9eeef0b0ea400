// One call of pa_invoice_events through the dispatcher reading a page of
// 1,000 events from the HTTPS stand-in (new connection and TLS handshake
// included, access token from the cache, as after a first call).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>

#include "db/db.h"
#include "lib/dispatcher.h"
#include "shell/headless.h"
#include "test_support.h"

namespace {

using nlohmann::json;

struct Fixture {
  calvorin::testing::HttpsStandin standin;
  calvorin::shell::HeadlessApp app;
  Fixture() {
    setenv("SSL_CERT_FILE", standin.ca_file().c_str(), 1);
    setenv("CALVORIN_DEV_LOOPBACK", "1", 1);
    app.manage(std::make_shared<calvorin::db::DbState>(calvorin::db::Connection()));
    // Ids run from 500001 to 501000 and are spread over 37 invoices, 4000 to 4036. Multiples of
    // three take fr:212, which makes 333 of them, and the other 667 take fr:205.
    json rows = json::array();
    for (int i = 1; i <= 1000; ++i)
      rows.push_back({{"id", 500000 + i},
                      {"invoice_id", 4000 + i % 37},
                      {"status_code", i % 3 ? "fr:205" : "fr:212"},
                      {"status_text", "Approuvée"},
                      {"created_at", "2026-12-16T10:00:00Z"},
                      {"details", {{{"reason", "R01"}, {"notes", {{{"contents", {{{"content", "Motif du refus"}}}}}}}}}}});
    // has_after is false, so the reply announces no further page. The token route hands back the
    // same refresh token "R" that call() sends, so repeated calls can use identical arguments.
    standin.set_routes({{"POST /oauth2/token", {{"json", {{"access_token", "AT"}, {"refresh_token", "R"}}}}},
                        {"GET /v1.beta/invoice_events", {{"json", {{"data", rows}, {"has_after", false}}}}}});
  }
  // Waits for the reply on this thread; the promise captured by reference stays alive until
  // f.get() returns. Success and failure both come back as plain text, so the caller tells them
  // apart by how the text begins.
  std::string call() {
    std::promise<calvorin::shell::Reply> p;
    auto f = p.get_future();
    calvorin::shell::Call c;
    c.command = "pa_invoice_events";
    c.args_text = json({{"clientId", "cid"}, {"refreshToken", "R"}, {"apiBaseUrl", standin.base_url()}}).dump();
    c.app = &app;
    c.window = "main";
    c.respond = [&p](calvorin::shell::Reply r) { p.set_value(std::move(r)); };
    calvorin::lib::handle_call(std::move(c));
    auto r = f.get();
    return r.ok ? r.value_text() : r.error;
  }
};

void BM_InvoiceEventsPageOf1000(benchmark::State& state) {
  static Fixture fx;
  // This untimed call obtains the access token, so the loop measures calls made after it. An error
  // text lacks the expected prefix and ends the benchmark.
  std::string first = fx.call();
  if (first.rfind("{\"evenements\":[", 0) != 0) {
    state.SkipWithError(first.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(fx.call());
  state.counters["events"] = 1000;
}
// The number of iterations is left to the library, which raises it until a run lasts at least two
// seconds of wall time.
BENCHMARK(BM_InvoiceEventsPageOf1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
