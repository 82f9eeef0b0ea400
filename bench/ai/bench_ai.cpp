// The AI commands through the dispatcher against stand-ins that answer at
// once: one credits chat, one turn carrying a 5 MiB PDF (peak memory of the
// core beside the body's size), and one web page of 1 MB. The page case needs
// the private network of tests/ai/netns.sh (root); elsewhere it is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "db/db.h"
#include "lib/dispatcher.h"
#include "net/net.h"
#include "shell/headless.h"
#include "test_support.h"

namespace {

using nlohmann::json;
namespace t = calvorin::testing;

struct Fixture {
  t::TempHome home;
  t::HttpsStandin standin;
  calvorin::shell::HeadlessApp app;
  Fixture() {
    home.apply_to_process();
    setenv("SSL_CERT_FILE", standin.ca_file().c_str(), 1);
    setenv("CALVORIN_DEV_LOOPBACK", "1", 1);
    setenv("CALVORIN_AI_PROXY_URL", (standin.base_url() + "/api/ai-proxy.php").c_str(), 1);
    app.manage(std::make_shared<calvorin::db::DbState>(calvorin::db::Connection()));
    standin.set_routes(json::parse(R"({"POST /api/ai-proxy.php": {"json": {"choices": [{"message": {"role": "assistant",
      "content": "Bonjour"}}], "credits": {"spent": 1, "balance": 99}}}})"));
  }
  // Turns the callback interface into a blocking call: the dispatcher may answer from another
  // thread, and f.get() holds this frame until it does. The pair carries the success flag, then
  // the value's text or the error's text.
  std::pair<bool, std::string> call(const std::string& command, std::string args) {
    std::promise<calvorin::shell::Reply> p;
    auto f = p.get_future();
    calvorin::shell::Call c;
    c.command = command;
    c.args_text = std::move(args);
    c.app = &app;
    c.window = "main";
    // The promise is captured by reference, which holds because the frame waits for the reply. The
    // callback must run exactly once: a second set_value throws, and without a first one f.get()
    // never returns.
    c.respond = [&p](calvorin::shell::Reply r) { p.set_value(std::move(r)); };
    calvorin::lib::handle_call(std::move(c));
    auto r = f.get();
    return {r.ok, r.ok ? r.value_text() : r.error};
  }
};

Fixture& fixture() {
  static Fixture fx;
  return fx;
}

// The field must open the line, colon included. For "VmRSS:    20480 kB", atol skips the blanks
// and stops at the unit, giving 20480; a field that is not found gives 0.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

void BM_CreditsChat(benchmark::State& state) {
  auto& fx = fixture();
  std::string args = R"({"input":{"task":"chat","messages":[{"role":"user","content":"Bonjour"}]}})";
  // One untimed call shows a failure before measuring, since the loop below does not look at its
  // replies.
  auto first = fx.call("ai_credits_chat", args);
  if (!first.first) return state.SkipWithError(first.second.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(fx.call("ai_credits_chat", args));
}
// Wall time counts the wait for the reply, which this thread's processor time would leave out.
BENCHMARK(BM_CreditsChat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_TurnWithPdf5MiB(benchmark::State& state) {
  auto& fx = fixture();
  std::string pdf(5 * 1024 * 1024, '\0');
  // The bytes depend on the index alone, so the body is the same in each run. In padded base64 the
  // 5,242,880 bytes become 6,990,508 characters.
  for (std::size_t i = 0; i < pdf.size(); ++i) pdf[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string data = "data:application/pdf;base64," + calvorin::net::base64_encode(pdf);
  json messages = json::array({{{"role", "user"},
                                {"content", json::array({{{"type", "text"}, {"text", "Résume ce devis."}},
                                                         {{"type", "file"}, {"file", {{"filename", "devis.pdf"}, {"file_data", data}}}}})}}});
  std::string args = json({{"input", {{"task", "chat"}, {"messages", messages}}}}).dump();
  double body_mb = static_cast<double>(args.size()) / 1e6;
  long extra_peak_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    std::string copy = args;  // the message as the page hands it over
    // Read after the copy is made, so the page's own text is part of the base and not of the extra
    // peak.
    long base = status_kib("VmRSS:");
    state.ResumeTiming();
    auto r = fx.call("ai_credits_chat", std::move(copy));
    state.PauseTiming();
    if (!r.first) return state.SkipWithError(r.second.c_str());
    // Keeps the worst iteration. The peak was reset before this one, so an earlier, higher peak
    // does not carry over.
    extra_peak_kib = std::max(extra_peak_kib, status_kib("VmHWM:") - base);
    state.ResumeTiming();
  }
  state.counters["body_mb"] = body_mb;
  state.counters["extra_peak_mb"] = static_cast<double>(extra_peak_kib) / 1024.0;
  // Bytes over bytes: 20,480 KiB extra for a body of 7,000,000 bytes gives about 3.0. The two
  // counters above use different units, 10^6 bytes for the body and MiB for the peak.
  state.counters["peak_over_body"] = static_cast<double>(extra_peak_kib) * 1024.0 / static_cast<double>(args.size());
}
BENCHMARK(BM_TurnWithPdf5MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_FetchPage1MB(benchmark::State& state) {
  const char* ns = std::getenv("CALVORIN_TEST_NETNS");
  if (!ns || std::string(ns) != "1") return state.SkipWithError("run through tests/ai/netns.sh (private network)");
  auto& fx = fixture();
  t::TempDir dir;
  auto port_file = dir.path() / "port";
  // The strings after the script text become $0, $1 and $2, so the paths need no quoting inside
  // it. With exec, python replaces the shell and is itself the process held here.
  t::Process server({"sh", "-c", "exec python3 \"$0\" 198.20.0.1 0 \"$1\" > \"$2\"",
                     std::string(CALVORIN_AI_TEST_DIR) + "/page_server.py", (dir.path() / "log").string(), port_file.string()},
                    {});
  std::string port;
  // The shell creates the port file empty before the server writes to it, so the wait is for a
  // non-empty first line and not for the file to exist.
  t::wait_until(
      [&] {
        std::ifstream in(port_file);
        return static_cast<bool>(std::getline(in, port)) && !port.empty();
      },
      std::chrono::seconds(10), std::chrono::milliseconds(20));
  std::string args = json({{"url", "http://site.example:" + port + "/size/1000000"}}).dump();
  auto first = fx.call("fetch_url", args);
  if (!first.first) return state.SkipWithError(first.second.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(fx.call("fetch_url", args));
}
BENCHMARK(BM_FetchPage1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
