// In-process cost of one command: name match, argument reading, body and
// reply, for a synchronous database command, for a rejected call, and for
// the document list and next number of a profile holding 2,000 of each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "commands/record_store.h"
#include "db/db.h"
#include "lib/dispatcher.h"
#include "shell/headless.h"

namespace {

struct Fixture {
  Fixture() {
    char tmpl[] = "/tmp/calvorin-bench-dispatch-XXXXXX";
    dir = mkdtemp(tmpl);
    auto opened = calvorin::db::open_database(dir + "/calvorin.sqlite");
    auto& conn = std::get<calvorin::db::Connection>(opened);
    (void)calvorin::db::init_schema(conn);
    auto state = std::make_shared<calvorin::db::DbState>(std::move(conn));
    (void)calvorin::db::settings_set(*state, "download_dir", "/home/utilisateur/Téléchargements");
    seed_documents(*state);
    app.manage(state);
  }
  // 2,000 quotes and 2,000 invoices of five lines, stored by the commands'
  // own bodies in one transaction.
  static void seed_documents(calvorin::db::DbState& state) {
    namespace c = calvorin::commands;
    namespace r = calvorin::records;
    r::Profile p;
    p.id = kProfile;
    p.name = "Atelier";
    p.regime = "micro";
    p.declaration_cadence = "quarterly";
    (void)c::profile_upsert(state, p);
    (void)calvorin::db::execute_batch(state.lock().connection(), "BEGIN");
    std::vector<r::LineItem> lines;
    for (int l = 0; l < 5; ++l) lines.push_back({"Prestation de conseil " + std::to_string(l), 2.5, 120, 300});
    for (int i = 1; i <= kDocuments; ++i) {
      char day[16];
      std::snprintf(day, sizeof day, "2026-%02d-%02d", i % 12 + 1, i % 28 + 1);
      r::Quote q;
      q.profile_id = kProfile;
      q.number = "DEV-2026-" + std::to_string(i);
      q.status = "sent";
      q.issued_at = day;
      q.subject = "Mission " + std::to_string(i);
      q.total_ht = 1500;
      q.items = lines;
      (void)c::quote_upsert(state, q);
      r::Invoice v;
      v.profile_id = kProfile;
      v.number = "2026-" + std::to_string(i);
      v.status = "paid";
      v.issued_at = day;
      v.due_at = day;
      v.subject = q.subject;
      v.total_ht = 1500;
      v.items = lines;
      (void)c::invoice_upsert(state, v);
    }
    (void)calvorin::db::execute_batch(state.lock().connection(), "COMMIT");
  }
  static constexpr const char* kProfile = "p-bench";
  static constexpr int kDocuments = 2000;

  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  calvorin::shell::HeadlessApp app;
};

void run(benchmark::State& state, const char* command, const nlohmann::json& args, bool must_succeed = false) {
  static Fixture fx;
  std::string last;
  bool ok = true;
  for (auto _ : state) {
    calvorin::shell::Call call;
    call.command = command;
    call.args = args;
    call.app = &fx.app;
    call.respond = [&last, &ok](calvorin::shell::Reply r) {
      ok = r.ok;
      last = r.ok ? r.value_text() : r.error;
    };
    calvorin::lib::handle_call(std::move(call));
    benchmark::DoNotOptimize(last);
  }
  if (must_succeed && !ok) state.SkipWithError(last.c_str());
  state.counters["reply_bytes"] = static_cast<double>(last.size());
}

void BM_SettingsGet(benchmark::State& s) { run(s, "settings_get", {{"key", "download_dir"}}); }
void BM_SettingsGetMissingKey(benchmark::State& s) { run(s, "settings_get", nlohmann::json::object()); }
void BM_UnknownCommand(benchmark::State& s) { run(s, "quote_lis", {{"profileId", "p"}}); }
void BM_InvoiceList2000(benchmark::State& s) { run(s, "invoice_list", {{"profileId", Fixture::kProfile}}, true); }
void BM_QuoteNextNumber2000(benchmark::State& s) {
  run(s, "quote_next_number", {{"profileId", Fixture::kProfile}}, true);
}
BENCHMARK(BM_SettingsGet);
BENCHMARK(BM_SettingsGetMissingKey);
BENCHMARK(BM_UnknownCommand);
BENCHMARK(BM_InvoiceList2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuoteNextNumber2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
