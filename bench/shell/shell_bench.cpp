// Start-up to the main window painted, page → core → page round trips, and
// the idle memory of the program with its web engine processes. Each run
// uses a private X server; CALVORIN_COMPOSITING selects the engine's mode.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;
using namespace calvorin::testing;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kModes[] = {"never", "always"};

Xvfb& display() {
  static Xvfb x;
  return x;
}

// A child whose standard error is read line by line.
struct Child {
  pid_t pid = -1;
  int err = -1;
  std::string buf;

  Child(const std::vector<std::string>& argv, std::map<std::string, std::string> env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (!env.count(s.substr(0, s.find('=')))) envs.push_back(s);
    }
    for (auto& [k, v] : env)
      if (!v.empty()) envs.push_back(k + "=" + v);
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    err = fds[0];
  }
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(20000);
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (err >= 0) close(err);
  }
  // Waits for a line containing `marker`; returns it, or "" on time-out.
  std::string wait_line(const std::string& marker, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
      auto nl = buf.find('\n');
      while (nl != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (line.find(marker) != std::string::npos) return line;
        nl = buf.find('\n');
      }
      pollfd p{err, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char tmp[4096];
        ssize_t n = read(err, tmp, sizeof tmp);
        if (n <= 0) return "";
        buf.append(tmp, static_cast<size_t>(n));
      }
    }
    return "";
  }
};

std::map<std::string, std::string> env_for(const TempHome& home, const char* mode) {
  auto env = home.env();
  env["DISPLAY"] = display().display();
  env["WAYLAND_DISPLAY"] = "";
  env["CALVORIN_SHELL_TIMING"] = "1";
  env["CALVORIN_COMPOSITING"] = mode;
  return env;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The real program, from spawn to the first paint of the main window.
// Spawn to the first paint of the main window, for one command line.
void measure_main_painted(benchmark::State& state, const std::vector<std::string>& argv) {
  const char* mode = kModes[state.range(0)];
  state.SetLabel(std::string("compositing=") + mode);
  TempHome home;
  std::vector<double> all;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Child c(argv, env_for(home, mode));
    std::string line = c.wait_line("main painted", 20000);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (line.empty()) {
      state.SkipWithError("la fenêtre principale n'a pas été peinte");
      break;
    }
    all.push_back(s);
    state.SetIterationTime(s);
  }
  state.counters["median_ms"] = median(all) * 1000;
}

void BM_ProgramMainWindowPainted(benchmark::State& state) { measure_main_painted(state, {calvorin_exe()}); }

// The shell alone: a page that hands over as soon as it runs.
void BM_ShellMainWindowPainted(benchmark::State& state) {
  measure_main_painted(state, {SHELL_HARNESS, "--assets", BENCH_SITE});
}

// Sequential calls page → core → page, timed in the page.
void BM_CommandRoundTrip(benchmark::State& state) {
  const char* mode = kModes[state.range(0)];
  state.SetLabel(std::string("compositing=") + mode);
  TempHome home;
  TempDir dir;
  std::string reports = (dir.path() / "r.txt").string();
  for (auto _ : state) {
    std::remove(reports.c_str());
    Child c({SHELL_HARNESS, "--assets", BENCH_SITE, "--arg", "mode=roundtrip", "--arg", "n=3000", "--report-file",
             reports},
            env_for(home, mode));
    bool done = wait_until([&] { return fs::exists(reports) && read_file(reports).find("roundtrip") != std::string::npos; },
                           std::chrono::seconds(60));
    if (!done) {
      state.SkipWithError("pas de mesure");
      break;
    }
    std::string line = read_file(reports);
    auto j = nlohmann::json::parse(line.substr(line.find('{')));
    double med_ms = j["value"]["median"].get<double>();
    state.SetIterationTime(med_ms / 1000.0);
    state.counters["median_us"] = med_ms * 1000;
    state.counters["p95_us"] = j["value"]["p95"].get<double>() * 1000;
  }
}

// The real program idle after start-up: PSS of it and its engine processes.
void BM_ProgramIdlePss(benchmark::State& state) {
  const char* mode = kModes[state.range(0)];
  state.SetLabel(std::string("compositing=") + mode);
  TempHome home;
  for (auto _ : state) {
    Child c({calvorin_exe()}, env_for(home, mode));
    if (c.wait_line("main painted", 20000).empty()) {
      state.SkipWithError("la fenêtre principale n'a pas été peinte");
      break;
    }
    sleep_ms(8000);  // let the page and the engine settle
    double pss = tree_pss_mib(c.pid);
    state.counters["pss_mib"] = pss;
    state.SetIterationTime(pss / 1000.0);  // not a time: keeps the table readable
  }
}

}  // namespace

BENCHMARK(BM_ProgramMainWindowPainted)->DenseRange(0, 1)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellMainWindowPainted)->DenseRange(0, 1)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandRoundTrip)->DenseRange(0, 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgramIdlePss)->DenseRange(0, 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
