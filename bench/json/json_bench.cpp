// Our text reader into records and our writer, against nlohmann::json's
// parse and dump, on the same inputs: about 1 MB of items_json lines, and a
// list of 100 quotes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "records/records.h"

namespace json = calvorin::json;
namespace records = calvorin::records;

namespace {

// The same count and seed give the same lines, so the readers and writers compared below work on
// equal data from one run to the next.
std::vector<records::LineItem> make_lines(std::size_t count, unsigned seed) {
  static const char* labels[] = {
      "Prestation de conseil", "Développement — module facturation", "Déplacement Paris/Lyon",
      "Formation \"gestion\" (2 jours)", "Maintenance mensuelle", "Licence logiciel annuelle",
  };
  std::vector<records::LineItem> lines;
  lines.reserve(count);
  unsigned x = seed;
  for (std::size_t i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. Seed 7 first gives
    // 3429651764, hence a quantity of 38 and a price of 532.35.
    x = x * 1103515245u + 12345u;
    double qty = 1 + (x >> 8) % 40;
    double price = ((x >> 4) % 100000) / 100.0;
    if (i % 7 == 0) qty = 0.5;
    lines.push_back({std::string(labels[i % 6]) + " n°" + std::to_string(i), qty, price, qty * price});
  }
  return lines;
}

// Built once, at the first request. Callers ask for it before their timed loop, so its
// construction is not measured.
const std::string& lines_text() {
  static const std::string text = [] {
    std::size_t n = 1000;
    std::string t;
    // Each round adds a sixteenth more lines (1000, then 1062, then 1128) and writes the whole
    // array again, until the text reaches 1 MiB. The result is therefore a complete JSON array, a
    // little over the target and not cut at it.
    while (t.size() < (1u << 20)) {
      n += n / 16;
      t = records::write_line_items_json(make_lines(n, 7));
    }
    return t;
  }();
  return text;
}

const std::string& quotes_text() {
  static const std::string text = [] {
    std::vector<records::Quote> quotes;
    for (int i = 0; i < 100; ++i) {
      records::Quote q;
      // Adding i to a twelve-digit number keeps the last group of the id at twelve digits for all
      // 100 quotes.
      q.id = "5f0c1f2e-8a4b-4c3d-9e7f-" + std::to_string(100000000000 + i);
      q.profile_id = "prof-abc123def";
      q.client_id = "cli-" + std::to_string(i);
      q.number = "DEV-2026-" + std::to_string(1000 + i);
      q.subject = "Refonte du site vitrine et référencement";
      q.status = i % 3 ? "sent" : "draft";
      q.issued_at = "2026-03-14";
      q.valid_until = "2026-04-13";
      // Only odd quotes set notes, so the input mixes records with the field filled and records
      // left at its default.
      if (i % 2) q.notes = "Acompte de 30 % à la commande.";
      q.conditions = "Paiement à 30 jours, pénalités de retard : 3 fois le taux d'intérêt légal.";
      // A seed per quote, 100 to 199, gives each its own quantities and prices.
      q.items = make_lines(12, 100 + i);
      for (const auto& l : q.items) q.total_ht += l.total;
      q.pdf_path = "C:/Users/moi/Documents/Calvorin/DEV-2026-" + std::to_string(1000 + i) + ".pdf";
      quotes.push_back(std::move(q));
    }
    return json::to_text(quotes);
  }();
  return text;
}

// Reads `text` with `read` at each iteration; throughput in input bytes.
template <class Read>
void read_bench(benchmark::State& state, const std::string& text, Read read) {
  // The state is passed on so that a reader can report a failed read from inside the loop.
  for (auto _ : state) read(state, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["input_bytes"] = static_cast<double>(text.size());
}

// Builds a generic tree and fills no record, so it does less than the readers it is compared with.
// The tree is destroyed on return, within the timed iteration.
void nlohmann_parse(benchmark::State&, const std::string& text) {
  auto v = nlohmann::json::parse(text);
  benchmark::DoNotOptimize(v);
}

void BM_ReadLines_Ours(benchmark::State& state) {
  read_bench(state, lines_text(), [](benchmark::State& st, const std::string& text) {
    auto r = records::read_line_items_json(text);
    if (!r) st.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  });
}

void BM_ReadLines_NlohmannParse(benchmark::State& state) { read_bench(state, lines_text(), nlohmann_parse); }

void BM_ReadQuotes_Ours(benchmark::State& state) {
  read_bench(state, quotes_text(), [](benchmark::State& st, const std::string& text) {
    auto r = json::from_text<std::vector<records::Quote>>(text);
    if (!r) st.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  });
}

void BM_ReadQuotes_NlohmannParse(benchmark::State& state) { read_bench(state, quotes_text(), nlohmann_parse); }

void BM_WriteLines_Ours(benchmark::State& state) {
  // Reading the records back happens once, before the loop, so only the writing is timed. The
  // dereference relies on that read having succeeded.
  auto lines = *records::read_line_items_json(lines_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t = records::write_line_items_json(lines);
    bytes = t.size();
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// nlohmann::json sorts object keys by default and may format numbers differently, so its output
// can differ in length from ours. Each writer's throughput is counted on the bytes it produced
// itself.
void BM_WriteLines_NlohmannDump(benchmark::State& state) {
  auto v = nlohmann::json::parse(lines_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t = v.dump();
    bytes = t.size();
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_WriteQuotes_Ours(benchmark::State& state) {
  // The quotes are read from the shared text before timing starts, as for the lines above.
  auto quotes = *json::from_text<std::vector<records::Quote>>(quotes_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t = json::to_text(quotes);
    bytes = t.size();
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_WriteQuotes_NlohmannDump(benchmark::State& state) {
  auto v = nlohmann::json::parse(quotes_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t = v.dump();
    bytes = t.size();
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_ReadLines_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLines_NlohmannParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadQuotes_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadQuotes_NlohmannParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteLines_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteLines_NlohmannDump)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteQuotes_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteQuotes_NlohmannDump)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
