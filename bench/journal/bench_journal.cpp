// Cost of one journal append (open, size check, write, close), with and
// without secrets to mask.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "journal/journal.h"

namespace {

// Empty until the first append benchmark runs; main reads it to know whether there is a directory
// to remove.
std::string g_dir;

// Later calls return at once, so both append benchmarks write to the same log. mkdtemp fills in
// the X characters in place, hence a writable array and not a literal.
void ensure_path() {
  if (!g_dir.empty()) return;
  char tmpl[] = "/tmp/calvorin-bench-journal-XXXXXX";
  g_dir = mkdtemp(tmpl);
  calvorin::journal::set_path(g_dir + "/calvorin.log");
}

void BM_AppendPlain(benchmark::State& state) {
  ensure_path();
  for (auto _ : state) calvorin::journal::journal_log("INFO", "sauvegarde", "Sauvegarde écrite : calvorin-2026-12-15.json (48 Ko)");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendPlain);

void BM_AppendWithSecrets(benchmark::State& state) {
  ensure_path();
  const std::string msg =
      R"(réponse {"access_token":"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9abcdef","refresh_token":"r-123","expires_in":3600})";
  for (auto _ : state) calvorin::journal::journal_log("ERREUR", "interface", msg);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendWithSecrets);

// Needs no path, as nothing is written here.
void BM_MaskOnly(benchmark::State& state) {
  const std::string msg(2000, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(calvorin::journal::mask(msg));
}
BENCHMARK(BM_MaskOnly);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the directory can be removed once the benchmarks
// have run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}
