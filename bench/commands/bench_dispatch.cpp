// In-process cost of one command: name match, argument reading, body and
// reply, for a synchronous database command, for a rejected call, for the
// document list and next number of a profile holding 2,000 of each, and for
// a 10 MB file saved from the raw message the page posts.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "commands/record_store.h"
#include "db/db.h"
#include "lib/dispatcher.h"
#include "shell/headless.h"
#include "shell/message.h"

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
// The message as the page posts it: the bytes as a JSON array of numbers.
std::string save_message(const std::string& path, std::size_t size) {
  std::mt19937 gen(20);
  std::string m = R"({"cmd":"save_file","token":"t","args":{"path":")" + path + R"(","bytes":[)";
  m.reserve(m.size() + size * 4 + 8);
  char num[4];
  for (std::size_t i = 0; i < size; ++i) {
    if (i) m += ',';
    unsigned v = gen() & 0xff;
    int n = 0;
    if (v >= 100) num[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) num[n++] = static_cast<char>('0' + v / 10 % 10);
    num[n++] = static_cast<char>('0' + v % 10);
    m.append(num, static_cast<std::size_t>(n));
  }
  m += "]}}";
  return m;
}

// As the shell serves a message: the message read from the text it was
// handed (its own copy of the page's), the call holding the argument text
// where it lies in that copy, then the dispatcher.
bool send_message(std::shared_ptr<const std::string> text, calvorin::shell::App& app, std::string& answer) {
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

// Resident set now, and its peak since the last reset (kB).
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::char_traits<char>::length(field)));
  return -1;
}

// The peak memory one save adds to a process that holds only the page's
// text (the shell's copy of it included), and that save's time, measured in
// a child that starts with no freed blocks or pages to reuse: the first save
// of a session, whose memory is touched for the first time (its processor
// time, as the benchmark's own column).
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
struct FirstSave {
  double extra_peak_mb = -1;
  double ms = -1;
};
FirstSave first_save(const std::string& page_text) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    calvorin::shell::HeadlessApp app;
    std::ofstream("/proc/self/clear_refs") << "5";  // peak back to the current size
    long before = status_kb("VmRSS:");
    std::string answer;
    auto text = std::make_shared<const std::string>(page_text);
    double start = cpu_ms();
    bool ok = send_message(std::move(text), app, answer);
    double took = cpu_ms() - start;
    FirstSave out;
    if (ok && before >= 0) out = {static_cast<double>(status_kb("VmHWM:") - before) / 1024.0, took};
    ssize_t w = write(fds[1], &out, sizeof out);
    _exit(w == sizeof out ? 0 : 1);
  }
  close(fds[1]);
  FirstSave out;
  if (pid < 0 || read(fds[0], &out, sizeof out) != sizeof out) out = {};
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return out;
}

void BM_SaveFile10MBFromMessage(benchmark::State& state) {
  char tmpl[] = "/tmp/calvorin-bench-save-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  const std::size_t size = 10u << 20;
  const std::string page_text = save_message(dir + "/document.pdf", size);
  FirstSave first = first_save(page_text);
  calvorin::shell::HeadlessApp app;
  std::string answer;
  bool ok = true;
  for (auto _ : state) {
    // The engine's handing over of the text is not ours: copied untimed.
    state.PauseTiming();
    auto text = std::make_shared<const std::string>(page_text);
    state.ResumeTiming();
    ok = send_message(std::move(text), app, answer) && ok;
    benchmark::DoNotOptimize(answer);
  }
  std::error_code ec;
  bool whole = std::filesystem::file_size(dir + "/document.pdf", ec) == size;
  std::filesystem::remove_all(dir, ec);
  if (!ok || !whole) state.SkipWithError(("save_file: " + answer).c_str());
  if (first.extra_peak_mb < 0) state.SkipWithError("peak memory not measured");
  state.counters["message_mb"] = static_cast<double>(page_text.size()) / (1 << 20);
  state.counters["extra_peak_mb"] = first.extra_peak_mb;
  state.counters["first_save_ms"] = first.ms;
}

BENCHMARK(BM_SettingsGet);
BENCHMARK(BM_SettingsGetMissingKey);
BENCHMARK(BM_UnknownCommand);
BENCHMARK(BM_InvoiceList2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuoteNextNumber2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFile10MBFromMessage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
