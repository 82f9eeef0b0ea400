// The updater on a 64 MiB package, against the HTTPS stand-in: one check of
// the feed, the download (its progress events a second and the memory it
// adds), the signature check (prehashed, minisign-made) and the install into
// a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "net/net.h"
#include "test_support.h"
#include "updater/updater.h"

namespace fs = std::filesystem;
using namespace calvorin;
namespace t = calvorin::testing;

namespace {

// 67,108,864 bytes, written below as 64 blocks of 1 MiB.
constexpr std::uint64_t kSize = 64ull << 20;

// The package, its key and signature, and the feed that offers it, made once for all the
// benchmarks. The order in the constructor counts: the package is written, then signed, then its
// signature goes into the feed.
struct Fixture {
  t::HttpsStandin standin;
  t::TempDir dir;
  fs::path package, pub, sec;
  std::string signature;
  updater::PublicKey key;
  std::string feed;

  Fixture() {
    setenv("SSL_CERT_FILE", standin.ca_file().c_str(), 1);
    setenv("CALVORIN_DEV_LOOPBACK", "1", 1);
    package = dir.path() / "calvorin-1.0.0";
    {
      std::ofstream out(package, std::ios::binary);
      std::string block(1 << 20, '\0');
      for (std::uint64_t i = 0; i < kSize / block.size(); ++i) {
        // Changes one byte in every 4096 so that the blocks differ. As j is a multiple of 4096 it
        // adds nothing to the low byte, so the byte written is simply i: block 5 carries the value
        // 5 at each of its 256 places.
        for (size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i + j);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    pub = dir.path() / "k.pub";
    sec = dir.path() / "k.sec";
    t::run({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()});
    t::run({"minisign", "-S", "-s", sec.string(), "-m", package.string(), "-x", (dir.path() / "p.minisig").string(), "-t",
            "calvorin 1.0.0"});
    // Kept as minisign wrote it for the direct calls to verify_file; the feed carries the same
    // text in base64.
    signature = t::read_file(dir.path() / "p.minisig");
    key = updater::read_public_key(t::read_file(pub)).value();
    nlohmann::json doc = {{"version", "1.0.0"},
                          {"notes", "Corrections."},
                          {"pub_date", "2026-12-15T10:00:00Z"},
                          {"platforms",
                           {{"linux-x86_64", {{"url", standin.base_url() + "/p"}, {"signature", net::base64_encode(signature)}}}}}};
    standin.set_routes({{"GET /update.php", {{"json", doc}}}, {"GET /p", {{"file", package.string()}}}});
    feed = standin.base_url() + "/update.php";
  }
};

// Created on first use, so main can check for minisign before anything needs it. It is never
// destroyed, which keeps the server and folder available to every benchmark.
Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double status_mib(const std::string& field) {
  // The kernel gives these fields in kB: "VmRSS: 20480 kB" is read as 20480, the unit being
  // ignored by stod, and gives 20 MiB. The colon added to the name keeps a longer field name from
  // matching. A missing field gives 0.
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

// Resets the peak to the present resident size, which it returns.
double reset_peak_mib() {
  // The temporary stream is closed at the end of this statement, so the reset has reached the
  // kernel before the size is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_mib("VmRSS");
}

void BM_Check(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // The version passed is lower than the feed's 1.0.0, so an update must be found. A check that
    // succeeds but finds nothing counts as a failure too.
    auto r = updater::check({f.feed}, "0.9.78", std::chrono::seconds(30));
    if (!r || !r.value()) state.SkipWithError("check failed");
  }
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Download then verification, once each in a run; the peak memory they add
// over what the process held before.
void BM_DownloadAndVerify(benchmark::State& state) {
  auto& f = fixture();
  // Read once before the loop, after the fixture exists, so the memory used to build the fixture
  // isn't counted as added.
  double before = reset_peak_mib();
  double download_ms = 0, verify_ms = 0, max_rate = 0;
  std::uint64_t events = 0;
  for (auto _ : state) {
    fs::path dir = f.dir.path() / "telechargement";
    std::vector<std::chrono::steady_clock::time_point> at;
    auto t0 = std::chrono::steady_clock::now();
    // The progress callback only notes the time, which keeps its own cost out of the download as
    // far as possible. The events are counted after both timings are taken.
    auto file = updater::download(f.standin.base_url() + "/p", dir, [](auto) {},
                                  [&](std::uint64_t) { at.push_back(std::chrono::steady_clock::now()); });
    auto t1 = std::chrono::steady_clock::now();
    if (!file) {
      state.SkipWithError(file.error().c_str());
      return;
    }
    // Checks the file just downloaded, against the signature held in memory.
    auto ok = updater::verify_file(file.value(), f.signature, f.key, "1.0.0");
    auto t2 = std::chrono::steady_clock::now();
    if (!ok) state.SkipWithError(ok.error().c_str());
    download_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    verify_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    events += at.size();
    // the most events in any one-second window
    for (size_t i = 0, j = 0; i < at.size(); ++i) {
      while (at[i] - at[j] >= std::chrono::seconds(1)) ++j;
      // Events j to i all lie less than one second before event i. With events at 0, 0.4, 0.9 and
      // 1.2 s, the last one pushes j to 1, leaving three in the window.
      max_rate = std::max(max_rate, static_cast<double>(i - j + 1));
    }
    // Removed so that the next pass downloads into a fresh folder. This falls outside the two
    // measured spans, though it is part of the benchmark's own total time.
    fs::remove_all(dir);
  }
  // Times and event counts are averages over the passes. The event rate and the memory peak are
  // not divided: they are the highest seen over all of them.
  double n = static_cast<double>(state.iterations());
  state.counters["download_ms"] = download_ms / n;
  state.counters["verify_ms"] = verify_ms / n;
  state.counters["progress_events"] = static_cast<double>(events) / n;
  state.counters["max_events_per_s"] = max_rate;
  state.counters["added_peak_mib"] = status_mib("VmHWM") - before;
}
BENCHMARK(BM_DownloadAndVerify)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Verify(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // Reads the fixture's own package, so this measures the signature check without a download
    // before it.
    auto ok = updater::verify_file(f.package, f.signature, f.key, "1.0.0");
    if (!ok) state.SkipWithError(ok.error().c_str());
  }
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Install(benchmark::State& state) {
  auto& f = fixture();
  fs::path target = f.dir.path() / "bin" / "calvorin";
  fs::create_directories(target.parent_path());
  for (auto _ : state) {
    // Writing the old version is left out of the time. It is done on every pass so that each
    // install replaces the same small file, not the package put there by the pass before.
    state.PauseTiming();
    std::ofstream(target) << "ancienne version";
    state.ResumeTiming();
    // Every pass installs from the same package, so this relies on install leaving its source in
    // place.
    auto r = updater::install(f.package, target);
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_Install)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

// Written out instead of BENCHMARK_MAIN so that a missing minisign ends the program with code 1
// before the fixture tries to sign anything. Initialize comes first to take the benchmark's own
// options.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!t::tool_present("minisign")) {
    std::fputs("minisign absent\n", stderr);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
