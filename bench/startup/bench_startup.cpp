// Whole-process start-up under a private Xvfb: from spawning the program to
// the end of its setup step, and to the first paint of each window (marks
// written by the program when CALVORIN_STARTUP_MARKS is set).
#include <benchmark/benchmark.h>
#include <time.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace t = calvorin::testing;
using namespace std::chrono_literals;

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::map<std::string, long long> read_marks(const std::filesystem::path& f) {
  std::map<std::string, long long> m;
  std::ifstream in(f);
  std::string name;
  long long v;
  while (in >> name >> v) m.emplace(name, v);
  return m;
}

void measure(benchmark::State& state, const std::string& mark) {
  t::Xvfb x;
  if (!x.ok()) {
    state.SkipWithError("Xvfb could not start");
    return;
  }
  t::TempHome home;
  auto env = home.env();
  env["DISPLAY"] = x.display();
  auto marks = home.home() / "marks.txt";
  env["CALVORIN_STARTUP_MARKS"] = marks.string();
  for (auto _ : state) {
    std::filesystem::remove(marks);
    long long start = now_ns();
    t::Process p({t::calvorin_exe()}, env);
    bool seen = t::wait_until([&] { return read_marks(marks).count(mark) > 0 || !p.running(); }, 30s, 2ms);
    auto m = read_marks(marks);
    p.kill_now(15);
    p.wait(10s);
    if (!seen || !m.count(mark)) {
      state.SkipWithError(("no mark " + mark).c_str());
      return;
    }
    state.SetIterationTime(static_cast<double>(m[mark] - start) / 1e9);
  }
}

void BM_StartToSetupDone(benchmark::State& s) { measure(s, "setup-done"); }
void BM_StartToSplashPainted(benchmark::State& s) { measure(s, "splash-painted"); }
void BM_StartToMainPainted(benchmark::State& s) { measure(s, "main-painted"); }

BENCHMARK(BM_StartToSetupDone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StartToSplashPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StartToMainPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
