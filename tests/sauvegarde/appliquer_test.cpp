// A restore's one write of every key (sauvegarde_appliquer) through the real
// dispatcher (calvorin-invoke in a temporary home), read back with the
// sqlite3 program: its refusals, and kills at random moments that leave the
// keys all as before or all as in the snapshot.
#include <signal.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Drives the command-line dispatcher as a child process and checks the stored keys from outside
// it, so a write that never reached the database cannot pass. Both tests share one fixture:
// invoke() writes and rows() reads back with a separate program. The first test sends short lists
// of writes, good and bad, and compares the whole table. The second fills these keys with one
// letter per snapshot, kills a looping writer, and tells from the letters which snapshot the table
// holds.
const std::vector<std::string> kKeys = {
    "calvorin.profiles",    "calvorin.local_quotes", "calvorin.local_invoices", "calvorin.local_clients",
    "calvorin.local_revenue", "calvorin.declarations", "calvorin.activities",   "calvorin.expenses",
    "calvorin.employees",   "calvorin.articles",     "calvorin.assets",         "calvorin.calendar_events",
    "calvorin.documents",   "calvorin.proposals",    "calvorin.invoice_counters"};
// Set by snapshot A only: B removes it in the same write.
const std::string kOnlyA = "calvorin.restauration_en_cours";

class Apply : public ::testing::Test {
 protected:
  fs::path data() const { return home_.home() / "donnees"; }
  fs::path database() const { return data() / "calvorin.sqlite"; }
  t::ProcessResult invoke(const std::string& cmd, const std::string& args) {
    return t::run({CALVORIN_INVOKE, "--data-dir", data().string(), cmd, args}, home_.env(), 60s);
  }
  // key → value, as the sqlite3 program reads the file.
  std::map<std::string, std::string> rows() {
    auto r = t::run({"sqlite3", "-json", database().string(), "SELECT key, value FROM interface_storage"}, {}, 60s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> out;
    // The sqlite3 program prints nothing at all for zero rows in JSON mode, and json::parse throws
    // on empty text, so an empty table returns here.
    if (r.out.find_first_not_of(" \n") == std::string::npos) return out;
    for (const auto& row : json::parse(r.out)) out[row["key"]] = row["value"];
    return out;
  }
  t::TempHome home_;
};

TEST_F(Apply, SetsAndRemovesInOneCallAndRefusesBadEntries) {
  if (!t::tool_present("sqlite3")) GTEST_SKIP() << "sqlite3 absent";
  ASSERT_EQ(invoke("stockage_ecrire", R"({"cle":"calvorin.theme","valeur":"sombre"})").exit_code, 0);
  ASSERT_EQ(invoke("stockage_ecrire", R"({"cle":"calvorin.activities","valeur":"[]"})").exit_code, 0);
  // One list covers several outcomes: calvorin.activities is given twice, a-1 then a-2,
  // calvorin.theme set above is removed, and calvorin.local_revenue is created.
  auto r = invoke("sauvegarde_appliquer",
                  R"({"ecritures":[{"cle":"calvorin.activities","valeur":"[{\"id\":\"a-1\"}]"},)"
                  R"({"cle":"calvorin.theme","valeur":null},{"cle":"calvorin.activities","valeur":"[{\"id\":\"a-2\"}]"},)"
                  R"({"cle":"calvorin.local_revenue","valeur":"[]"}]})");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "null\n");
  const std::map<std::string, std::string> after = {{"calvorin.activities", R"([{"id":"a-2"}])"},
                                                    {"calvorin.local_revenue", "[]"}};
  EXPECT_EQ(rows(), after) << "the last value of a key repeated wins; null removes";

  const std::string sentence = "Restauration refusée : chaque écriture doit nommer sa clé et donner un texte ou null.";
  struct Case {
    std::string args, refusal;
  };
  // Where a valid calvorin.x comes before the bad entry, as in the first and fifth cases, a write
  // made entry by entry would leave that key behind, and the table comparison after the loop would
  // show it.
  const Case cases[] = {
      {R"({"ecritures":[{"cle":"calvorin.x","valeur":"1"},{"cle":"calvorin.y"}]})", sentence},
      {R"({"ecritures":[{"cle":"calvorin.x","valeur":1}]})", sentence},
      {R"({"ecritures":[{"valeur":"1"}]})", sentence},
      {R"({"ecritures":["calvorin.x"]})", sentence},
      {R"({"ecritures":[{"cle":"calvorin.x","valeur":"1"},{"cle":"","valeur":"1"}]})", "La clé de stockage est vide."},
      {R"({"ecritures":{"cle":"calvorin.x","valeur":"1"}})",
       "invalid args `ecritures` for command `sauvegarde_appliquer`: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto refused = invoke("sauvegarde_appliquer", c.args);
    EXPECT_EQ(refused.exit_code, 1) << c.args;
    EXPECT_EQ(refused.out, c.refusal + "\n") << c.args;
  }
  EXPECT_EQ(rows(), after) << "a refused call writes none of its keys";
}

// Twenty kills at random moments of a loop applying two snapshots in turn:
// each time, every key holds the text of one snapshot, the same for all.
TEST_F(Apply, KilledAnywhereLeavesAllOldOrAllNew) {
  if (!t::tool_present("sqlite3")) GTEST_SKIP() << "sqlite3 absent";
  // Lists of a few hundred kilobytes each, of other lengths in B.
  auto snapshot = [](char fill, std::size_t size, bool with_marker) {
    json ecritures = json::array();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      // The value is a JSON list of one string, so the fill letter starts at index 2, after the
      // bracket and the quote. Lengths differ by key: for A, 409600 letters for the first key and
      // 423600 for the fifteenth.
      std::string text = "[\"" + std::string(size + i * 1000, fill) + "\"]";
      ecritures.push_back({{"cle", kKeys[i]}, {"valeur", text}});
    }
    ecritures.push_back({{"cle", kOnlyA}, {"valeur", with_marker ? json(std::string(1, fill)) : json(nullptr)}});
    return json{{"ecritures", ecritures}}.dump();
  };
  // Each snapshot runs to megabytes, more than Linux takes as one command-line argument, so it
  // goes into a file passed with an @ prefix.
  const fs::path a_args = home_.home() / "a.args", b_args = home_.home() / "b.args";
  t::write_file(a_args, snapshot('a', 400 << 10, true));
  t::write_file(b_args, snapshot('b', 250 << 10, false));
  auto which = [&](const std::map<std::string, std::string>& r) -> char {
    std::set<char> fills;
    for (const auto& k : kKeys) {
      auto it = r.find(k);
      // A missing or too short value counts as '?', so a table lacking some of the keys gives two
      // letters, for example '?' and 'a', and is reported as '!'.
      fills.insert(it == r.end() || it->second.size() < 3 ? '?' : it->second[2]);
    }
    if (fills.size() != 1) return '!';
    const char f = *fills.begin();
    // The marker must be present exactly when the letter is 'a': fifteen keys of 'b' with the
    // marker still there are a mix too.
    if ((f == 'a') != r.contains(kOnlyA)) return '!';
    return f;
  };

  auto started = std::chrono::steady_clock::now();
  auto first = invoke("sauvegarde_appliquer", "@" + a_args.string());
  ASSERT_EQ(first.exit_code, 0) << first.out;
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_EQ(which(rows()), 'a');

  std::mt19937 rng(20261217);
  // The upper bound follows the speed of the machine: a first write of 300 ms gives pauses of 0 to
  // 600 ms, and one of 5 ms still gives 0 to 20 ms.
  std::uniform_int_distribution<long> pause(0, std::max<long>(20, 2 * span.count()));
  std::map<char, int> seen;
  for (int round = 0; round < 20; ++round) {
    const char before = which(rows());
    ASSERT_TRUE(before == 'a' || before == 'b');
    // B first when A is held: the first change is seen, then the kill lands
    // anywhere in the following writes.
    const fs::path first_args = before == 'a' ? b_args : a_args, second_args = before == 'a' ? a_args : b_args;
    t::Process child({CALVORIN_INVOKE, "--data-dir", data().string(), "--loop", "sauvegarde_appliquer",
                      "@" + first_args.string(), "@" + second_args.string()},
                     home_.env());
    // A child that exits also ends the wait, so the check below can report its output at once
    // instead of after a minute.
    ASSERT_TRUE(t::wait_until([&] { return which(rows()) != before || !child.running(); }, 60s, 10ms));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    ASSERT_TRUE(child.running()) << "the loop ended early: " << child.wait(1s).out;
    child.kill_now(SIGKILL);
    (void)child.wait(5s);
    // This read opens the database as the killed process left it, so any recovery SQLite has to do
    // is part of what is tested.
    const char after = which(rows());
    EXPECT_TRUE(after == 'a' || after == 'b') << "round " << round << ": a mix of both snapshots";
    ++seen[after];
  }
  RecordProperty("rounds_a", seen['a']);
  RecordProperty("rounds_b", seen['b']);
}

}  // namespace
