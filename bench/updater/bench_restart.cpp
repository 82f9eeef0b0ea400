// "Installer et redémarrer" in the real program (a copy of the test build,
// the large data set stored) up to its main window painted again by the new
// instance, and up to the interface itself painted, against the HTTPS
// stand-in's feed and a signed copy of the program as the package. Each run
// starts the program afresh and waits for the automatic check (8 s).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <time.h>

#include <fstream>

#include "net/net.h"
#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Reads the clock that the start-up marks are compared with. The difference between a mark and a
// click time only means something because both count nanoseconds on the same monotonic clock,
// which wall-clock changes don't move.
long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The first `mark` written after `since`, in ns; 0 when none yet.
long long mark_after(const fs::path& f, const std::string& mark, long long since) {
  // The file is opened again on each call, so lines added since the last poll are seen. While it
  // doesn't exist yet the loop reads nothing and the result is 0, which callers take as "keep
  // waiting".
  std::ifstream in(f);
  std::string name;
  long long v;
  while (in >> name >> v)
    if (name == mark && v > since) return v;
  return 0;
}

struct Setup {
  t::DesktopHome desktop;
  t::HttpsStandin standin;
  t::TempDir dir;
  fs::path exe, package, marks;
  std::string error;

  Setup() {
    if (!t::webdriver_available() || !t::tool_present("minisign")) {
      error = "WebKitWebDriver ou minisign absent";
      return;
    }
    exe = dir.path() / "bin" / "calvorin";
    fs::create_directories(exe.parent_path());
    package = dir.path() / "calvorin-1.0.0";
    fs::copy_file(CALVORIN_TEST_UPDATES_EXE, package);
    // The key pair has no password (-W), so minisign asks nothing. The package must be in place
    // before the second command, which signs it, and the signature must exist before the feed
    // below reads it.
    fs::path key = dir.path() / "k";
    t::run({"minisign", "-G", "-W", "-p", key.string() + ".pub", "-s", key.string() + ".sec"});
    t::run({"minisign", "-S", "-s", key.string() + ".sec", "-m", package.string(), "-x", key.string() + ".minisig", "-t",
            "calvorin 1.0.0"});
    nlohmann::json doc = {
        {"version", "1.0.0"},
        {"notes", "Corrections."},
        {"platforms",
         {{"linux-x86_64",
           {{"url", standin.base_url() + "/p"},
            {"signature", calvorin::net::base64_encode(t::read_file(key.string() + ".minisig"))}}}}}};
    standin.set_routes({{"GET /update.php", {{"json", doc}}}, {"GET /p", {{"file", package.string()}}}});
    marks = desktop.home.home() / "marks.txt";
    // The program must be at exe before the WebDriver session below can start it.
    reset_program();
    // The large data set, stored by the program's own storage layer.
    std::map<std::string, std::string> data = t::large_data_set(FRONTEND_DIR);
    data["calvorin.onboarded"] = "1";
    // This session serves only to fill the storage. It is local to the constructor, and each
    // benchmark run opens its own on the same desktop home.
    t::WebDriverSession wd(env(), exe.string());
    if (!wd.ok()) {
      error = "session WebDriver : " + wd.error();
      return;
    }
    // The writes go through this page object, so they wait until the page has created it, for at
    // most 30 s.
    if (!t::wait_until([&] { return wd.execute("return !!window.__calvorinStockage;") == true; }, 30s, 200ms)) {
      error = "stockage de la page absent";
      return;
    }
    // Values that parse to an object or array are written as JSON, the others as raw text: "1"
    // parses to a number, so calvorin.onboarded goes through ecrireBrut. Each write comes before
    // "&& ok", so one refusal doesn't skip the later keys. The answer is sent once pending writes
    // have ended; a rejected promise answers with a string, which the test against true below also
    // counts as a failure.
    auto answer = wd.execute_async(R"(
      const [valeurs, done] = arguments;
      const s = window.__calvorinStockage;
      let ok = true;
      for (const [k, v] of Object.entries(valeurs)) {
        let x; try { x = JSON.parse(v); } catch { x = undefined; }
        ok = (x !== null && typeof x === 'object' ? s.ecrireJson(k, x) : s.ecrireBrut(k, v)) && ok;
      }
      s.ecrituresTerminees().then(() => done(ok), (e) => done(String(e)));
    )",
                                   nlohmann::json::array({data}));
    if (answer != true) error = "jeu de données refusé : " + answer.dump();
  }

  // Puts the test build back at exe, where the previous run's installation may have replaced it.
  // The old file is removed first because copy_file refuses an existing target; on the first call
  // there is nothing to remove, which is not an error.
  void reset_program() {
    fs::remove(exe);
    fs::copy_file(CALVORIN_TEST_UPDATES_EXE, exe);
    fs::permissions(exe, fs::perms::owner_all);
  }

  std::map<std::string, std::string> env() {
    auto extra = standin.env();
    // Checks on, against the loopback feed only.
    extra["CALVORIN_NO_UPDATE_CHECK"] = "";
    extra["CALVORIN_TEST_UPDATE_ENDPOINT"] = standin.base_url() + "/update.php";
    extra["CALVORIN_TEST_UPDATE_PUBKEY"] = (dir.path() / "k.pub").string();
    extra["CALVORIN_STARTUP_MARKS"] = marks.string();
    extra["NO_AT_BRIDGE"] = "1";
    return desktop.env(extra);
  }

  // Finds the running program by the executable its /proc link names, or returns 0. Entries whose
  // link can't be read are passed over. Matching the start of the path also accepts the "
  // (deleted)" that Linux adds once the file on disk has been removed.
  int program_pid() const {
    for (auto& e : fs::directory_iterator("/proc")) {
      std::error_code ec;
      auto target = fs::read_symlink(e.path() / "exe", ec).string();
      if (!ec && target.starts_with(exe.string())) return std::stoi(e.path().filename());
    }
    return 0;
  }
};

void BM_InstallToMainPaintedAgain(benchmark::State& state) {
  // Built on the first call and kept until the process ends, since filling the storage is slow and
  // the runs can share it.
  static Setup* setup = new Setup();
  if (!setup->error.empty()) return state.SkipWithError(setup->error.c_str());
  std::vector<double> main_ms, interface_ms;
  for (auto _ : state) {
    state.PauseTiming();
    setup->reset_program();
    t::WebDriverSession wd(setup->env(), setup->exe.string());
    if (!wd.ok()) return state.SkipWithError(wd.error().c_str());
    // The button only appears after the automatic check has found the update, hence the long wait
    // before any timing starts.
    if (!t::element_shown(wd, ".g-card[role=\"status\"] .g-btn-accent", 60s)) return state.SkipWithError("pas de bannière");
    int pid = setup->program_pid();
    // Taken just before the press, so the time includes the WebDriver click itself. It also
    // separates this run's marks from those of the first instance and of earlier runs, which stay
    // in the same file.
    long long clicked = now_ns();
    if (!t::press_button(wd, ".g-card[role=\"status\"]", "Installer et redémarrer")) return state.SkipWithError("pas de bouton");
    long long main = 0, shown = 0;
    // The 5 ms polling doesn't blur the result: the time used is the one written in the mark, not
    // the moment it was noticed.
    t::wait_until([&] { return (main = mark_after(setup->marks, "main-painted", clicked)) != 0; }, 60s, 5ms);
    t::wait_until([&] { return (shown = mark_after(setup->marks, "interface-painted", clicked)) != 0; }, 60s, 5ms);
    // The test on pid matters, as kill with 0 would signal the benchmark's own process group.
    if (pid > 0) kill(pid, SIGKILL);
    if (!main || !shown) return state.SkipWithError("pas de relance peinte");
    main_ms.push_back(static_cast<double>(main - clicked) / 1e6);
    interface_ms.push_back(static_cast<double>(shown - clicked) / 1e6);
    // Manual time is given in seconds. A mark 800,000,000 ns after the click gives 800 ms in
    // main_ms and 0.8 here.
    state.SetIterationTime(main_ms.back() / 1e3);
    state.ResumeTiming();
  }
  // Takes a copy, so sorting leaves the caller's order alone, and needs at least one value. With
  // three runs of 800, 760 and 910 ms it picks index 1 of the sorted list, 800.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["main_painted_ms"] = median(main_ms);
  state.counters["interface_painted_ms"] = median(interface_ms);
}
BENCHMARK(BM_InstallToMainPaintedAgain)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
