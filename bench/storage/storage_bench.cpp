// One store write at the large data set and at the ten-year set, in the real
// program under Xvfb: the page's main-thread time of the write (serialising
// the list and handing it to the core), and the time until the core answers
// that the database holds it; the first write after a start, over three starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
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
    done({ ok, page: t1 - t0, stored: t2 - t0, chars: s.lireBrut('calvorin.local_invoices').length });
  })().catch((e) => done({ error: String(e) }));
)";

struct Session {
  Xvfb x;
  TempHome home;
  std::unique_ptr<WebDriverSession> wd;
  std::string error;

  std::map<std::string, std::string> env() const {
    auto e = home.env();
    e["DISPLAY"] = x.display();
    e["WAYLAND_DISPLAY"] = "";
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

  // The first write after each start serialises every record once: three starts.
  std::vector<double> first_page, first_stored;
  for (int i = 0; i < 3; ++i) {
    s.wd.reset();
    if (!s.start()) return state.SkipWithError(("program: " + s.error).c_str());
    json first = s.wd->execute_async(kWrite, json::array({i, -1 - i}));
    if (!first.is_object() || first.contains("error") || first["ok"] != true)
      return state.SkipWithError(("write: " + first.dump()).c_str());
    first_page.push_back(first["page"].get<double>());
    first_stored.push_back(first["stored"].get<double>());
  }

  std::vector<double> page, stored;
  int n = 0;
  for (auto _ : state) {
    json r = s.wd->execute_async(kWrite, json::array({(n * 37) % count, n}));
    ++n;
    if (!r.is_object() || r.contains("error")) return state.SkipWithError(("write: " + r.dump()).c_str());
    page.push_back(r["page"].get<double>());
    stored.push_back(r["stored"].get<double>());
    state.SetIterationTime(r["page"].get<double>() / 1000.0);
    state.counters["caracteres"] = r["chars"].get<double>();
  }
  state.counters["page_ms_mediane"] = median(page);
  state.counters["page_ms_max"] = *std::max_element(page.begin(), page.end());
  state.counters["enregistre_ms_mediane"] = median(stored);
  state.counters["enregistre_ms_max"] = *std::max_element(stored.begin(), stored.end());
  state.counters["premiere_page_ms_mediane"] = median(first_page);
  state.counters["premiere_enregistre_ms_mediane"] = median(first_stored);
  state.counters["premiere_enregistre_ms_max"] = *std::max_element(first_stored.begin(), first_stored.end());
}

}  // namespace

BENCHMARK(BM_StoreWriteLargeDataSet)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
