// One store write at the large data set and at the ten-year set, in the real
// program under Xvfb: the page's main-thread time of the write (serialising
// the list and handing it to the core), the time until the page has the
// core's answer that the database holds it, and the time until another
// reader of the database sees it; the first write after a start, over three
// starts.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "test_support.h"
#include "webdriver.h"

using namespace calvorin::testing;
using nlohmann::json;

namespace {

// Replaces one invoice by a changed copy, as a store does, and writes the list.
const char* kWrite = R"(
  const [k, n, done] = arguments;
  (async () => {
    const s = window.__calvorinStockage;
    const store = window.__calvorinStores.useInvoicesStore;
    const t0 = performance.now();
    const items = store.getState().items.map((r, j) => (j === k ? { ...r, notes: 'Note ' + n } : r));
    const ok = s.ecrireJson('calvorin.local_invoices', items);
    const t1 = performance.now();
    await s.ecrituresTerminees();
    const t2 = performance.now();
    store.setState({ items });
    done({ ok, page: t1 - t0, stored: t2 - t0, sent: performance.timeOrigin + t0 });
  })().catch((e) => done({ error: String(e) }));
)";

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The database seen from outside, as any other reader sees it: the moment a
// commit that holds the awaited text becomes visible is when the write is
// stored, whatever the page is busy with when the core's answer reaches it.
// A commit becomes visible only once its journal frames are synced.
class CommitWatch {
 public:
  explicit CommitWatch(const fs::path& db) {
    if (sqlite3_open_v2(db.c_str(), &conn_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    sqlite3_busy_timeout(conn_, 1000);
    sqlite3_prepare_v2(conn_, "PRAGMA data_version", -1, &version_, nullptr);
    sqlite3_prepare_v2(conn_, "SELECT instr(value, ?1) > 0 FROM interface_storage WHERE key = 'calvorin.local_invoices'",
                       -1, &holds_, nullptr);
    thread_ = std::thread([this] { run(); });
  }
  ~CommitWatch() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    sqlite3_finalize(version_);
    sqlite3_finalize(holds_);
    sqlite3_close(conn_);
  }
  bool ok() const { return version_ && holds_; }
  // From now on, waits for the invoice list to hold `marker`.
  void expect(std::string marker) {
    {
      std::lock_guard lock(mu_);
      marker_ = std::move(marker);
      seen_.reset();
      last_ = version();
    }
    wake_.notify_all();
  }
  // When the commit holding it became visible (ms since the epoch).
  std::optional<double> seen(std::chrono::seconds timeout) {
    std::unique_lock lock(mu_);
    wake_.wait_for(lock, timeout, [&] { return seen_.has_value(); });
    std::optional<double> r = seen_;
    marker_.clear();
    return r;
  }

 private:
  std::int64_t version() {
    std::int64_t v = -1;
    if (sqlite3_step(version_) == SQLITE_ROW) v = sqlite3_column_int64(version_, 0);
    sqlite3_reset(version_);
    return v;
  }
  bool holds(const std::string& marker) {
    sqlite3_bind_text(holds_, 1, marker.data(), static_cast<int>(marker.size()), SQLITE_TRANSIENT);
    bool r = sqlite3_step(holds_) == SQLITE_ROW && sqlite3_column_int(holds_, 0) == 1;
    sqlite3_reset(holds_);
    return r;
  }
  void run() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      if (marker_.empty() || seen_) {
        wake_.wait(lock);
        continue;
      }
      std::int64_t v = version();
      if (v != last_) {
        const double at = epoch_ms();
        last_ = v;
        if (holds(marker_)) {
          seen_ = at;
          wake_.notify_all();
          continue;
        }
      }
      wake_.wait_for(lock, std::chrono::microseconds(250));
    }
  }

  sqlite3* conn_ = nullptr;
  sqlite3_stmt* version_ = nullptr;
  sqlite3_stmt* holds_ = nullptr;
  std::mutex mu_;
  std::condition_variable wake_;
  std::string marker_;
  std::int64_t last_ = -1;
  std::optional<double> seen_;
  bool stop_ = false;
  std::thread thread_;
};

struct Session {
  Xvfb x;
  TempHome home;
  std::unique_ptr<WebDriverSession> wd;
  std::string error;

  std::map<std::string, std::string> env() const {
    auto e = home.env();
    e["DISPLAY"] = x.display();
    e["WAYLAND_DISPLAY"] = "";
    // Drawn as outside automation, which forces compositing (CALVORIN_COMPOSITING=always measures it).
    const char* mode = std::getenv("CALVORIN_COMPOSITING");
    e["CALVORIN_COMPOSITING"] = mode && *mode ? mode : "never";
    return e;
  }
  bool start() {
    // CALVORIN_BENCH_PROGRAM names another build of the program to measure.
    const char* other = std::getenv("CALVORIN_BENCH_PROGRAM");
    wd = std::make_unique<WebDriverSession>(env(), other && *other ? std::string(other) : std::string(calvorin_exe()));
    if (!wd->ok()) {
      error = wd->error();
      return false;
    }
    return wait_until([&] { return wd->execute("return !!window.__calvorinStockage;") == true; },
                      std::chrono::seconds(30), std::chrono::milliseconds(200));
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One group of writes: the page's time, its answer, and the commit as another
// reader of the database sees it ("base_*").
struct Writes {
  std::vector<double> page, stored, in_db;
  void report(benchmark::State& state, const std::string& prefix, bool page_max) const {
    auto max = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    state.counters[prefix + "page_ms_mediane"] = median(page);
    if (page_max) state.counters[prefix + "page_ms_max"] = max(page);
    state.counters[prefix + "enregistre_ms_mediane"] = median(stored);
    state.counters[prefix + "enregistre_ms_max"] = max(stored);
    state.counters[prefix + "base_ms_mediane"] = median(in_db);
    state.counters[prefix + "base_ms_max"] = max(in_db);
  }
};

// Arg 0: the large data set (2,000 invoices); 1: the ten-year set (20,000).
void BM_StoreWriteLargeDataSet(benchmark::State& state) {
  if (!webdriver_available()) return state.SkipWithError("WebKitWebDriver absent");
  const bool ten_years = state.range(0) == 1;
  state.SetLabel(ten_years ? "dix ans de donnees" : "gros jeu de donnees");
  Session s;
  // Stored once through the page's storage layer, one key a call, then read back by a new start.
  auto data = large_data_set(fs::path(CALVORIN_SOURCE_DIR) / "frontend", ten_years);
  if (!s.start()) return state.SkipWithError(("program: " + s.error).c_str());
  for (const auto& [key, value] : data) {
    json ok = s.wd->execute_async(R"(
      const [k, v, done] = arguments;
      let x; try { x = JSON.parse(v); } catch { x = undefined; }
      if (x !== null && typeof x === 'object') window.__calvorinStockage.ecrireJson(k, x);
      else window.__calvorinStockage.ecrireBrut(k, v);
      window.__calvorinStockage.ecrituresTerminees().then(() => done(true), (e) => done(String(e)));
    )",
                                  json::array({key, value}));
    if (ok != true) return state.SkipWithError(("seed " + key + ": " + ok.dump()).c_str());
  }
  const int count = static_cast<int>(json::parse(data.at("calvorin.local_invoices")).size());
  data.clear();
  // As a day of use leaves the books: opened once, the program stores what
  // its next start reads instead of years of records (the revenue summary).
  s.wd->execute("location.reload();");
  if (!wait_until(
          [&] {
            return s.wd->execute("const s = window.__calvorinStockage; "
                                 "return !!s && s.lireBrut('calvorin.resume_recettes') !== null;") == true;
          },
          std::chrono::seconds(90), std::chrono::milliseconds(250)))
    return state.SkipWithError("revenue summary never written");
  s.wd->execute_async("const done = arguments[0]; window.__calvorinStockage.ecrituresTerminees().then(() => done(true));");
  CommitWatch watch(s.home.app_dir() / "calvorin.sqlite");
  if (!watch.ok()) return state.SkipWithError("database not readable from outside");
  // The write of record k with note n: the page's answer, and the commit seen in the database.
  auto write = [&](int k, int n, Writes& w) -> std::optional<std::string> {
    watch.expect("\"Note " + std::to_string(n) + "\"");
    json r = s.wd->execute_async(kWrite, json::array({k, n}));
    if (!r.is_object() || r.contains("error") || r["ok"] != true) return "write: " + r.dump();
    auto seen = watch.seen(std::chrono::seconds(10));
    if (!seen) return std::string("write not seen in the database");
    w.page.push_back(r["page"].get<double>());
    w.stored.push_back(r["stored"].get<double>());
    w.in_db.push_back(*seen - r["sent"].get<double>());
    return std::nullopt;
  };

  // The first write after each start, over three starts each: right after
  // the render call (the page's answer then waits for the first render,
  // which holds the page's thread); as soon as the interface is handed over,
  // the earliest a user's change can come; and 3 s later, once the page has
  // taken the lists' records' texts in its idle time.
  Writes first, shown, settled;
  for (int i = 0; i < 9; ++i) {
    s.wd.reset();
    if (!s.start()) return state.SkipWithError(("program: " + s.error).c_str());
    const int when = i / 3;
    if (when > 0 && !wait_until([&] { return s.wd->execute("return !document.getElementById('g-splash');") == true; },
                                std::chrono::seconds(30), std::chrono::milliseconds(20)))
      return state.SkipWithError("the interface was never handed over");
    if (when == 2) std::this_thread::sleep_for(std::chrono::seconds(3));
    Writes& group = when == 0 ? first : when == 1 ? shown : settled;
    if (auto e = write(i, -1 - i, group)) return state.SkipWithError(e->c_str());
  }

  Writes steady;
  int n = 0;
  for (auto _ : state) {
    if (auto e = write((n * 37) % count, n, steady)) return state.SkipWithError(e->c_str());
    ++n;
    state.SetIterationTime(steady.page.back() / 1000.0);
  }
  state.counters["caracteres"] =
      s.wd->execute("return window.__calvorinStockage.lireBrut('calvorin.local_invoices').length;").get<double>();
  steady.report(state, "", true);
  first.report(state, "premiere_", false);
  shown.report(state, "apres_passation_", false);
  settled.report(state, "trois_s_apres_", false);
}

}  // namespace

BENCHMARK(BM_StoreWriteLargeDataSet)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
