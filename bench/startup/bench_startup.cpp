// Whole-process start-up under one private Xvfb kept for the whole run: from
// spawning the program to the end of its setup step and to the first paint
// of each window (marks written by the program when CALVORIN_STARTUP_MARKS
// is set), each paired with the bare engine (the `startup_anchor` program:
// one GTK window, one static page from a custom scheme), and the idle memory
// of both. Every figure is the median of the repetitions (the "_median" rows).
// CALVORIN_BENCH_PROGRAM names another build of the program to measure.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 11;

t::Xvfb& display() {
  static t::Xvfb x;
  return x;
}

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::map<std::string, long long> read_marks(const fs::path& f) {
  std::map<std::string, long long> m;
  std::ifstream in(f);
  std::string name;
  long long v;
  while (in >> name >> v) m.emplace(name, v);
  return m;
}

std::map<std::string, std::string> env_for(const t::TempHome& home) {
  auto env = home.env();
  env["DISPLAY"] = display().display();
  env["WAYLAND_DISPLAY"] = "";
  env["NO_AT_BRIDGE"] = "1";
  env["CALVORIN_STARTUP_MARKS"] = (home.home() / "marks.txt").string();
  return env;
}

// The program measured: the one built here, or CALVORIN_BENCH_PROGRAM (an
// older build, to compare with).
std::string program() {
  const char* other = std::getenv("CALVORIN_BENCH_PROGRAM");
  return other && *other ? other : t::calvorin_exe();
}

// A started process and the time of its spawn.
struct Started {
  std::unique_ptr<t::Process> process;
  long long spawned_ns = 0;
  fs::path marks;
  // Milliseconds from spawn to `mark`, once it is written (30 s at most).
  std::optional<double> wait_mark(const std::string& mark) {
    bool seen = t::wait_until([&] { return read_marks(marks).count(mark) > 0 || !process->running(); }, 30s, 2ms);
    auto m = read_marks(marks);
    if (!seen || !m.count(mark)) return std::nullopt;
    return static_cast<double>(m[mark] - spawned_ns) / 1e6;
  }
  ~Started() {
    if (process) {
      process->kill_now(15);
      process->wait(10s);
    }
  }
};

std::unique_ptr<Started> spawn(const std::vector<std::string>& argv, const t::TempHome& home) {
  auto s = std::make_unique<Started>();
  s->marks = home.home() / "marks.txt";
  fs::remove(s->marks);
  s->spawned_ns = now_ns();
  s->process = std::make_unique<t::Process>(argv, env_for(home));
  return s;
}

// A profile holding the whole large data set of the interface benchmarks
// (2,000 invoices, 500 clients, 5,000 revenue records, 1,000 expenses), or
// the ten-year set (20,000 invoices, 5,000 clients, 50,000 revenue records,
// 10,000 expenses, 2,000 quotes), stored through the page's own storage
// layer by the real program.
struct LargeProfile {
  t::TempHome home;
  bool ten_years = false;
  bool ready = false;
  std::string error;
};

void seed(LargeProfile& lp) {
  if (!t::webdriver_available()) {
    lp.error = "WebKitWebDriver absent";
    return;
  }
  std::map<std::string, std::string> data;
  try {
    data = t::large_data_set(FRONTEND_DIR, lp.ten_years);
  } catch (const std::exception& e) {
    lp.error = e.what();
    return;
  }
  auto env = env_for(lp.home);
  env.erase("CALVORIN_STARTUP_MARKS");
  t::WebDriverSession wd(env);
  if (!wd.ok()) {
    lp.error = "session WebDriver : " + wd.error();
    return;
  }
  if (!t::wait_until([&] { return wd.execute("return !!window.__calvorinStockage;") == true; }, 30s, 200ms)) {
    lp.error = "stockage de la page absent";
    return;
  }
  // One key a call: the ten-year set is tens of megabytes.
  for (const auto& [key, value] : data) {
    auto answer = wd.execute_async(R"(
      const [k, v, done] = arguments;
      const s = window.__calvorinStockage;
      let x; try { x = JSON.parse(v); } catch { x = undefined; }
      const ok = x !== null && typeof x === 'object' ? s.ecrireJson(k, x) : s.ecrireBrut(k, v);
      s.ecrituresTerminees().then(() => done(ok), (e) => done(String(e)));
    )",
                                   nlohmann::json::array({key, value}));
    if (answer != true) {
      lp.error = "jeu de données refusé (" + key + ") : " + answer.dump();
      return;
    }
  }
  // As a day of use leaves the books: opened once, the program stores what
  // its next start reads instead of years of records (the revenue summary).
  // CALVORIN_BENCH_FROID=1 measures the first start after an upgrade instead.
  const char* froid = std::getenv("CALVORIN_BENCH_FROID");
  if (!(froid && *froid == '1')) {
    wd.execute("location.reload();");
    bool kept = t::wait_until(
        [&] {
          return wd.execute("const s = window.__calvorinStockage; "
                            "return !!s && s.lireBrut('calvorin.resume_recettes') !== null;") == true;
        },
        90s, 250ms);
    if (!kept) {
      lp.error = "résumé des recettes jamais écrit";
      return;
    }
    wd.execute_async("const done = arguments[0]; window.__calvorinStockage.ecrituresTerminees().then(() => done(true));");
  }
  lp.ready = true;
}

LargeProfile& large_profile(bool ten_years) {
  static std::map<bool, std::unique_ptr<LargeProfile>> made;
  auto& p = made[ten_years];
  if (!p) {
    p = std::make_unique<LargeProfile>();
    p->ten_years = ten_years;
    seed(*p);
  }
  return *p;
}

// Every mark of a start, in milliseconds since the spawn, as counters "@name".
void mark_counters(benchmark::State& state, const fs::path& marks, long long spawned_ns) {
  for (const auto& [name, ns] : read_marks(marks)) state.counters["@" + name] = static_cast<double>(ns - spawned_ns) / 1e6;
}

// Spawn → first paint of the main window, and → its first paint once the
// page's own splash fades (the interface itself), each with the anchor's
// content time of the same repetition.
void BM_StartPairedWithAnchor(benchmark::State& state) {
  if (!display().ok()) return state.SkipWithError("Xvfb could not start");
  bool large = state.range(0) >= 1;
  std::optional<t::TempHome> empty;
  const t::TempHome* home = nullptr;
  if (large) {
    auto& lp = large_profile(state.range(0) == 2);
    if (!lp.ready) return state.SkipWithError(lp.error.c_str());
    home = &lp.home;
    state.SetLabel(state.range(0) == 2 ? "dix ans de donnees" : "gros jeu de donnees");
  } else {
    empty.emplace();
    home = &*empty;
    state.SetLabel("profil vide");
  }
  t::TempHome anchor_home;
  for (auto _ : state) {
    std::optional<double> anchor, main, shown;
    {
      auto a = spawn({STARTUP_ANCHOR}, anchor_home);
      anchor = a->wait_mark("anchor-painted");
      if (anchor) mark_counters(state, a->marks, a->spawned_ns);
    }
    {
      auto p = spawn({program()}, *home);
      shown = p->wait_mark("interface-painted");
      main = p->wait_mark("main-painted");
      if (shown && main) mark_counters(state, p->marks, p->spawned_ns);
    }
    if (!anchor || !main || !shown) return state.SkipWithError("une marque manque");
    state.SetIterationTime(*shown / 1000.0);
    state.counters["anchor_ms"] = *anchor;
    state.counters["main_painted_ms"] = *main;
    state.counters["interface_ms"] = *shown;
    state.counters["interface_over_anchor_ms"] = *shown - *anchor;
    state.counters["main_over_anchor_ms"] = *main - *anchor;
  }
}

// PSS of the program and all its engine processes 5 s after the main window
// was painted (empty profile), against the anchor's 5 s after its content.
void BM_IdlePssPairedWithAnchor(benchmark::State& state) {
  if (!display().ok()) return state.SkipWithError("Xvfb could not start");
  t::TempHome home, anchor_home;
  for (auto _ : state) {
    double anchor_mib = 0, program_mib = 0;
    {
      auto a = spawn({STARTUP_ANCHOR}, anchor_home);
      if (!a->wait_mark("anchor-painted")) return state.SkipWithError("pas de marque du repère");
      t::sleep_ms(5000);
      anchor_mib = t::tree_pss_mib(a->process->pid());
    }
    {
      auto p = spawn({program()}, home);
      if (!p->wait_mark("main-painted")) return state.SkipWithError("pas de marque du programme");
      t::sleep_ms(5000);
      program_mib = t::tree_pss_mib(p->process->pid());
    }
    state.SetIterationTime(program_mib / 1000.0);  // not a time: keeps the table readable
    state.counters["anchor_pss_mib"] = anchor_mib;
    state.counters["program_pss_mib"] = program_mib;
    state.counters["ratio"] = program_mib / anchor_mib;
  }
}

void measure(benchmark::State& state, const std::string& mark) {
  if (!display().ok()) return state.SkipWithError("Xvfb could not start");
  t::TempHome home;
  for (auto _ : state) {
    auto p = spawn({program()}, home);
    auto ms = p->wait_mark(mark);
    if (!ms) return state.SkipWithError(("no mark " + mark).c_str());
    state.SetIterationTime(*ms / 1000.0);
  }
}

void BM_StartToSetupDone(benchmark::State& s) { measure(s, "setup-done"); }
void BM_StartToSplashPainted(benchmark::State& s) { measure(s, "splash-painted"); }
void BM_StartToMainPainted(benchmark::State& s) { measure(s, "main-painted"); }

#define CALVORIN_MEDIANS(b) \
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRuns)->ReportAggregatesOnly(true)

CALVORIN_MEDIANS(BENCHMARK(BM_StartToSetupDone));
CALVORIN_MEDIANS(BENCHMARK(BM_StartToSplashPainted));
CALVORIN_MEDIANS(BENCHMARK(BM_StartToMainPainted));
CALVORIN_MEDIANS(BENCHMARK(BM_StartPairedWithAnchor)->Arg(0)->Arg(1)->Arg(2));
CALVORIN_MEDIANS(BENCHMARK(BM_IdlePssPairedWithAnchor));

}  // namespace

BENCHMARK_MAIN();
