// In-process cost of one command: name match, argument reading, body and
// reply, for a synchronous database command and for a rejected call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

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
    app.manage(state);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  calvorin::shell::HeadlessApp app;
};

void run(benchmark::State& state, const char* command, const nlohmann::json& args) {
  static Fixture fx;
  std::string last;
  for (auto _ : state) {
    calvorin::shell::Call call;
    call.command = command;
    call.args = args;
    call.app = &fx.app;
    call.respond = [&last](calvorin::shell::Reply r) { last = r.ok ? r.value_text() : r.error; };
    calvorin::lib::handle_call(std::move(call));
    benchmark::DoNotOptimize(last);
  }
}

void BM_SettingsGet(benchmark::State& s) { run(s, "settings_get", {{"key", "download_dir"}}); }
void BM_SettingsGetMissingKey(benchmark::State& s) { run(s, "settings_get", nlohmann::json::object()); }
void BM_UnknownCommand(benchmark::State& s) { run(s, "quote_lis", {{"profileId", "p"}}); }
BENCHMARK(BM_SettingsGet);
BENCHMARK(BM_SettingsGetMissingKey);
BENCHMARK(BM_UnknownCommand);

}  // namespace

BENCHMARK_MAIN();
