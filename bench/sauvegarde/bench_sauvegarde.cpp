// The daily backup of the large data set (2,000 invoices, 500 clients, 5,000
// revenue entries, 1,000 expenses) through the dispatcher from the raw
// message the page posts: marker check, flushed temporary file, rename, and
// the retention rule over a folder of 400 daily files. Then a restore's one
// write of the ten-year set (20,000 invoices) into the interface storage,
// from the message to the answer after its commit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "lib/dispatcher.h"
#include "lib/startup.h"
#include "shell/headless.h"
#include "shell/message.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The snapshot as the interface writes it: the stored lists under their
// section names, indented by two spaces.
std::string large_snapshot() {
  auto data = calvorin::testing::large_data_set(fs::path(CALVORIN_SOURCE_DIR) / "frontend");
  // A key absent from the data set gives an empty array, so each section of the snapshot exists. A
  // stored value is JSON text and is parsed here, otherwise it would be nested as one quoted
  // string.
  auto list = [&](const char* key) {
    auto it = data.find(key);
    return it == data.end() ? nlohmann::json::array() : nlohmann::json::parse(it->second);
  };
  // The ordered type keeps keys in the order they are assigned; plain nlohmann::json would sort
  // them by name.
  nlohmann::ordered_json s;
  s["version"] = 4;
  s["exported_at"] = "2026-12-16T08:15:27.043Z";
  s["app"] = "calvorin";
  // The count check comes first because operator[] on a missing key would insert an empty text,
  // which parse rejects by throwing.
  auto profiles = data.count("calvorin.profiles") ? nlohmann::json::parse(data["calvorin.profiles"]) : nlohmann::json::object();
  s["profiles"] = profiles;
  const std::pair<const char*, const char*> sections[] = {
      {"quotes", "calvorin.local_quotes"},       {"invoices", "calvorin.local_invoices"},
      {"clients", "calvorin.local_clients"},     {"revenue", "calvorin.local_revenue"},
      {"declarations", "calvorin.declarations"}, {"activities", "calvorin.activities"},
      {"expenses", "calvorin.expenses"},         {"employees", "calvorin.employees"},
      {"articles", "calvorin.articles"},         {"assets", "calvorin.assets"},
      {"calendar_events", "calvorin.calendar_events"}, {"documents", "calvorin.documents"},
      {"proposals", "calvorin.proposals"}};
  for (auto [section, key] : sections) s[section] = list(key);
  s["invoice_counters"] = nlohmann::json::object();
  s["document_categories"] = nlohmann::json::array();
  return s.dump(2);
}

// Starts at one day back, so no file carries today's date: run on 16 December with count 400, the
// newest is calvorin-2026-12-15.json. Such a name takes 24 characters plus the terminator, well
// within the 40-byte buffer.
void daily_files(const fs::path& dir, int count) {
  std::time_t now = std::time(nullptr);
  for (int i = 1; i <= count; ++i) {
    std::time_t at = now - static_cast<std::time_t>(i) * 86400;
    std::tm tm{};
    localtime_r(&at, &tm);
    char name[40];
    std::strftime(name, sizeof name, "calvorin-%Y-%m-%d.json", &tm);
    std::ofstream(dir / name) << "{}";
  }
}

// Reads the text before moving it into the call, since the pointer is empty afterwards. The result
// is taken as soon as handle_call returns and the callback writes to locals by reference, so this
// suits only commands that answer before handle_call returns; apply below waits on a future
// instead.
bool send(std::shared_ptr<const std::string> text, calvorin::shell::App& app, std::string& answer) {
  auto read = calvorin::shell::read_message(*text);
  if (!read.message) {
    answer = read.error;
    return false;
  }
  calvorin::shell::Call call;
  call.command = read.message->cmd;
  call.args_in_message = read.message->args;
  call.message = std::move(text);
  bool ok = false;
  call.app = &app;
  call.respond = [&](calvorin::shell::Reply r) {
    ok = r.ok;
    answer = r.ok ? r.value_text() : r.error;
  };
  calvorin::lib::handle_call(std::move(call));
  return ok;
}

void BM_DailyBackupLargeSetWith400Files(benchmark::State& state) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a string
  // literal.
  char tmpl[] = "/tmp/calvorin-bench-sauvegarde-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  const std::string snapshot = large_snapshot();
  // The snapshot travels as a JSON string inside the arguments, so its quotes and line breaks are
  // escaped and the message is larger than the snapshot_mb counter shows.
  nlohmann::json args = {{"dossier", dir.string()}, {"contenu", snapshot}};
  const std::string message = R"({"cmd":"sauvegarde_ecrire","token":"t","args":)" + args.dump() + "}";
  calvorin::shell::HeadlessApp app;
  std::string answer;
  bool ok = true;
  std::size_t removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous round wrote a backup and may have removed old files; emptying and refilling the
    // folder untimed gives each round the same 400 files.
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    daily_files(dir, 400);
    auto text = std::make_shared<const std::string>(message);
    state.ResumeTiming();
    // send stands left of && so that it runs in each round, while one failure keeps ok false to
    // the end.
    ok = send(std::move(text), app, answer) && ok;
    state.PauseTiming();
    // Parsed only on success, because after a failure answer holds an error text.
    if (ok) removed = nlohmann::json::parse(answer)["supprimees"].size();
    state.ResumeTiming();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ok) state.SkipWithError(("sauvegarde_ecrire: " + answer).c_str());
  state.counters["snapshot_mb"] = static_cast<double>(snapshot.size()) / (1 << 20);
  state.counters["removed"] = static_cast<double>(removed);
}
BENCHMARK(BM_DailyBackupLargeSetWith400Files)->Unit(benchmark::kMillisecond)->Iterations(20);

// Every key of the ten-year set in one sauvegarde_appliquer, into a database
// on disk that already holds them (as on a computer in use), answered once
// the transaction is committed.
void BM_ApplyTenYearSnapshot(benchmark::State& state) {
  char tmpl[] = "/tmp/calvorin-bench-appliquer-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  auto data = calvorin::testing::large_data_set(fs::path(CALVORIN_SOURCE_DIR) / "frontend", true);
  nlohmann::json ecritures = nlohmann::json::array();
  std::size_t bytes = 0;
  // Only the values' sizes are summed, so data_mb leaves out keys and JSON escaping.
  for (const auto& [k, v] : data) {
    ecritures.push_back({{"cle", k}, {"valeur", v}});
    bytes += v.size();
  }
  ecritures.push_back({{"cle", "calvorin.restauration_en_cours"}, {"valeur", nullptr}});
  const std::string message =
      R"({"cmd":"sauvegarde_appliquer","token":"t","args":)" + nlohmann::json{{"ecritures", ecritures}}.dump() + "}";
  calvorin::shell::HeadlessApp app;
  auto opened = calvorin::db::open_database((dir / "calvorin.sqlite").string());
  auto* conn = std::get_if<calvorin::db::Connection>(&opened);
  // An empty optional means no failure so far. Each step runs only while it is empty, which also
  // keeps a null conn from being dereferenced.
  std::optional<std::string> failed;
  if (!conn) failed = std::get<std::string>(opened);
  if (!failed) failed = calvorin::db::init_schema(*conn);
  if (!failed) failed = calvorin::lib::manage_database(app, std::move(*conn));
  // Blocks on the future until respond has run, so the promise captured by reference outlives its
  // use. Parsing the message is part of the timed work. A failure is left in failed, which ends
  // the loop and is reported after clean-up.
  auto apply = [&]() -> bool {
    auto read = calvorin::shell::read_message(message);
    if (!read.message) {
      failed = read.error;
      return false;
    }
    std::promise<calvorin::shell::Reply> reply;
    auto done = reply.get_future();
    calvorin::shell::Call call;
    call.command = read.message->cmd;
    call.args_in_message = read.message->args;
    call.app = &app;
    call.respond = [&reply](calvorin::shell::Reply r) { reply.set_value(std::move(r)); };
    calvorin::lib::handle_call(std::move(call));
    auto r = done.get();
    if (!r.ok) failed = r.error;
    return r.ok;
  };
  if (!failed) apply();  // the rows exist before the first timed write
  for (auto _ : state) {
    if (failed || !apply()) break;
  }
  app.run_exit_steps();
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (failed) state.SkipWithError(("sauvegarde_appliquer: " + *failed).c_str());
  state.counters["keys"] = static_cast<double>(data.size());
  state.counters["data_mb"] = static_cast<double>(bytes) / (1 << 20);
}
// Wall-clock time is used because the wait in done.get() costs this thread almost no CPU time.
BENCHMARK(BM_ApplyTenYearSnapshot)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
