#include <gtest/gtest.h>
#include <zlib.h>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <future>
#include <thread>
#include <vector>

#include "commands/interface_storage.h"
#include "db/db.h"
#include "test_support.h"

namespace c = calvorin::commands;
namespace d = calvorin::db;
namespace t = calvorin::testing;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<d::DbState> open_db(const t::TempDir& dir) {
  auto opened = d::open_database((dir.path() / d::kDatabaseFileName).string());
  auto& conn = std::get<d::Connection>(opened);
  EXPECT_EQ(d::init_schema(conn), std::nullopt);
  return std::make_shared<d::DbState>(std::move(conn));
}

std::shared_ptr<c::InterfaceStorage> open_storage(std::shared_ptr<d::DbState> db) {
  auto s = c::InterfaceStorage::open(std::move(db));
  if (auto* e = std::get_if<std::string>(&s)) ADD_FAILURE() << *e;
  return std::get<std::shared_ptr<c::InterfaceStorage>>(s);
}

// Every row as the database holds it.
std::map<std::string, std::string> rows(d::DbState& db) {
  std::map<std::string, std::string> out;
  auto guard = db.lock();
  auto stmt = d::Statement::prepare(guard.connection(), "SELECT key, value FROM interface_storage");
  while (stmt.value().step().value()) out[stmt.value().column_text(0).value()] = stmt.value().column_text(1).value();
  return out;
}

// The answers of the writes, in the order they came.
struct Answers {
  std::mutex mu;
  std::vector<std::pair<int, std::optional<std::string>>> got;
  c::InterfaceStorage::Done done(int n) {
    return [this, n](std::optional<std::string> e) {
      std::lock_guard lock(mu);
      got.emplace_back(n, std::move(e));
    };
  }
};

const std::string kBig = [] {
  std::string s = "[";
  for (int i = 0; i < 20000; ++i) s += (i ? "," : "") + std::string(R"({"id":"fac-)") + std::to_string(i) + R"(","total":"1 200,00 €"})";
  return s + "]";
}();

TEST(InterfaceStorage, WritesLandInOrderAndSurviveReopening) {
  t::TempDir dir;
  auto db = open_db(dir);
  Answers answers;
  {
    auto s = open_storage(db);
    EXPECT_TRUE(s->values().empty());
    auto g0 = s->generation();
    // Texts as the page writes them: non-ASCII, quotes, control characters,
    // an empty value, and a key that names an object's prototype.
    s->write("calvorin.local_invoices", kBig, answers.done(1));
    s->write("calvorin.theme", std::string("clair"), answers.done(2));
    s->write("calvorin.theme", std::string("sombre"), answers.done(3));
    s->write("__proto__", std::string("\"\\\n\t\x01 ’ \xE2\x80\xA8 </script>"), answers.done(4));
    s->write("calvorin.vide", std::string(), answers.done(5));
    s->write("calvorin.temporaire", std::string("x"), answers.done(6));
    s->write("calvorin.temporaire", std::nullopt, answers.done(7));
    s->write("", std::string("x"), answers.done(8));  // refused at once
    EXPECT_GT(s->generation(), g0);
    // The memory copy is what the database will hold, before it does.
    auto mem = s->values();
    EXPECT_EQ(mem.size(), 4u);
    EXPECT_EQ(mem["calvorin.theme"], "sombre");
    EXPECT_FALSE(mem.count("calvorin.temporaire"));
    s->flush();
    EXPECT_EQ(rows(*db), mem);
  }
  ASSERT_EQ(answers.got.size(), 8u);
  EXPECT_EQ(answers.got[0], (std::pair<int, std::optional<std::string>>{8, "La clé de stockage est vide."}));
  for (std::size_t i = 1; i < answers.got.size(); ++i) {
    EXPECT_EQ(answers.got[i].first, static_cast<int>(i)) << "answered in the order written";
    EXPECT_EQ(answers.got[i].second, std::nullopt);
  }
  auto again = open_storage(db);
  auto mem = again->values();
  EXPECT_EQ(mem["calvorin.local_invoices"], kBig);
  EXPECT_EQ(mem["__proto__"], "\"\\\n\t\x01 ’ \xE2\x80\xA8 </script>");
  EXPECT_EQ(mem["calvorin.vide"], "");
}

// The writer's connection refusing every write, as on a read-only or full disk; or no longer.
void read_only(c::InterfaceStorage& s, bool on) {
  s.with_writer_connection(
      [on](d::Connection& c) { ASSERT_TRUE(d::execute_batch(c, on ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF")); });
}

// A refused write (read-only or full disk) is answered with the database's
// sentence, and the rows stored before are kept whole.
TEST(InterfaceStorage, RefusedWriteKeepsWhatWasStored) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  s->write("calvorin.local_clients", std::string("[1]"), answers.done(1));
  s->flush();
  read_only(*s, true);
  s->write("calvorin.local_clients", std::string("[1,2]"), answers.done(2));
  s->write("calvorin.local_invoices", kBig, answers.done(3));
  s->flush();
  ASSERT_EQ(answers.got.size(), 3u);
  EXPECT_EQ(answers.got[1].second, std::optional<std::string>(d::kReadOnlySentence));
  EXPECT_EQ(answers.got[2].second, std::optional<std::string>(d::kReadOnlySentence));
  s->with_writer_connection([](d::Connection& c) {
    ASSERT_TRUE(d::execute_batch(c, "PRAGMA query_only = OFF"));
    EXPECT_TRUE(sqlite3_get_autocommit(c.get())) << "no transaction left open";
  });
  EXPECT_EQ(rows(*db), (std::map<std::string, std::string>{{"calvorin.local_clients", "[1]"}}));
  // The page keeps its value in memory; the next write that succeeds stores it.
  EXPECT_EQ(s->values()["calvorin.local_clients"], "[1,2]");
  s->write("calvorin.local_clients", std::string("[1,2,3]"), answers.done(4));
  s->flush();
  EXPECT_EQ(answers.got[3].second, std::nullopt);
  EXPECT_EQ(rows(*db)["calvorin.local_clients"], "[1,2,3]");
}

// A restore's write of many keys is stored whole; refused, it leaves the
// rows and the memory copy as they were, but for a key written after it.
TEST(InterfaceStorage, AGroupOfKeysIsStoredOrRefusedWhole) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  s->write("calvorin.local_clients", std::string("[1]"), answers.done(1));
  s->write("calvorin.theme", std::string("sombre"), answers.done(2));
  s->flush();
  using E = c::InterfaceStorage::Entry;
  read_only(*s, true);
  s->write_all({E{"calvorin.local_clients", "[2]"}, E{"calvorin.theme", std::nullopt}, E{"calvorin.activities", "[3]"},
                E{"calvorin.local_clients", "[4]"}},
               answers.done(3));
  s->write("calvorin.activities", std::string("[5]"), answers.done(4));
  s->flush();
  ASSERT_EQ(answers.got.size(), 4u);
  EXPECT_EQ(answers.got[2], (std::pair<int, std::optional<std::string>>{3, d::kReadOnlySentence}));
  const std::map<std::string, std::string> before{{"calvorin.local_clients", "[1]"}, {"calvorin.theme", "sombre"}};
  EXPECT_EQ(rows(*db), before);
  EXPECT_EQ(s->values(), (std::map<std::string, std::string>{
                             {"calvorin.local_clients", "[1]"}, {"calvorin.theme", "sombre"}, {"calvorin.activities", "[5]"}}))
      << "the group's keys back as before; the later write kept, for the page to send again";
  read_only(*s, false);
  s->write_all({E{"calvorin.local_clients", "[2]"}, E{"calvorin.theme", std::nullopt}}, answers.done(5));
  s->write_all({E{"calvorin.x", "1"}, E{"", "2"}}, answers.done(6));
  s->flush();
  // The empty key is refused at once, maybe before the other is committed.
  std::map<int, std::optional<std::string>> last(answers.got.begin() + 4, answers.got.end());
  EXPECT_EQ(last, (std::map<int, std::optional<std::string>>{{5, std::nullopt}, {6, "La clé de stockage est vide."}}));
  EXPECT_EQ(rows(*db), (std::map<std::string, std::string>{{"calvorin.local_clients", "[2]"}}));
}

// Writes from the page keep coming while the writer is busy with a large
// value: each is answered, and the last one of each key wins.
TEST(InterfaceStorage, WritesQueuedWhileBusyAreAllAnswered) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  for (int i = 0; i < 200; ++i) {
    s->write(i % 2 ? "calvorin.local_invoices" : "calvorin.brouillon", i % 2 ? kBig + std::to_string(i) : std::to_string(i),
             answers.done(i));
  }
  s.reset();  // ending persists what is queued
  EXPECT_EQ(answers.got.size(), 200u);
  auto stored = rows(*db);
  EXPECT_EQ(stored["calvorin.brouillon"], "198");
  EXPECT_EQ(stored["calvorin.local_invoices"], kBig + "199");
}

// The writer has its own connection: a write is stored while a command
// holds the commands' lock, and commands writing their own tables meanwhile
// lose nothing; the page's writes are answered in the order sent.
TEST(InterfaceStorage, TheWriterOwnConnectionNeitherWaitsForCommandsNorLosesTheirs) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  ASSERT_TRUE(s->writer_has_own_connection());
  Answers answers;
  {
    auto command = db->lock();  // a long command under way
    std::promise<void> stored;
    s->write("calvorin.local_invoices", kBig, [&](std::optional<std::string> e) {
      EXPECT_EQ(e, std::nullopt);
      stored.set_value();
    });
    EXPECT_EQ(stored.get_future().wait_for(20s), std::future_status::ready) << "the write waited for the command";
  }
  // Commands (settings written, each under the lock) beside a stream of writes.
  std::atomic<bool> done{false};
  int commands = 0;
  std::thread other([&] {
    while (!done || commands < 50) {
      auto r = d::settings_set(*db, "bench_" + std::to_string(commands % 7), std::to_string(commands));
      EXPECT_TRUE(r) << r.error();
      ++commands;
    }
  });
  for (int i = 0; i < 120; ++i) {
    if (i % 3 == 0) s->write("calvorin.local_invoices", kBig + std::to_string(i), answers.done(i));
    else s->write("calvorin.k" + std::to_string(i % 5), std::to_string(i), answers.done(i));
  }
  s->flush();
  done = true;
  other.join();
  ASSERT_EQ(answers.got.size(), 120u);
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(answers.got[i].first, i) << "answered in the order sent";
    EXPECT_EQ(answers.got[i].second, std::nullopt) << i;
  }
  EXPECT_EQ(rows(*db), s->values());
  EXPECT_EQ(rows(*db)["calvorin.local_invoices"], kBig + "117");
  for (int k = 0; k < 7; ++k) {
    int last = commands - 1;
    while (last % 7 != k) --last;
    EXPECT_EQ(d::settings_get(*db, "bench_" + std::to_string(k)).value(), std::to_string(last));
  }
}

// A database without a file has one connection: the writer shares it.
TEST(InterfaceStorage, ADatabaseWithoutAFileIsWrittenThroughItsOneConnection) {
  auto opened = d::open_database(":memory:");
  auto& conn = std::get<d::Connection>(opened);
  ASSERT_EQ(d::init_schema(conn), std::nullopt);
  auto db = std::make_shared<d::DbState>(std::move(conn));
  auto s = open_storage(db);
  EXPECT_FALSE(s->writer_has_own_connection());
  Answers answers;
  s->write("calvorin.theme", std::string("sombre"), answers.done(1));
  s->flush();
  EXPECT_EQ(rows(*db), (std::map<std::string, std::string>{{"calvorin.theme", "sombre"}}));
}

// Changed spans spliced into the held value, offsets in UTF-16 units: the
// result is the new value's UTF-8 text, byte for byte; a span that does not
// fit is refused and leaves the value as it was.
TEST(InterfaceStorage, ChangedSpansAreSplicedOrRefusedWithTheValueUnchanged) {
  // "a€" (1 + 1 units) then U+1F600 (2 units) then "z": 5 units, 1+3+4+1 bytes.
  const std::string base = "a\xE2\x82\xAC\xF0\x9F\x98\x80z";
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* what;
    std::int64_t begin, end;
    std::string text;
    std::int64_t length;
    std::optional<std::string> result;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"start", 0, 1, "b", 5, "b\xE2\x82\xAC" + emoji + "z"},
      {"middle, after a non-BMP character", 4, 4, "\xC3\xA9", 6, "a\xE2\x82\xAC" + emoji + "\xC3\xA9z"},
      {"end", 5, 5, "!", 6, base + "!"},
      {"whole replace", 0, 5, "[]", 2, "[]"},
      {"empty insert", 2, 2, "", 5, base},
      {"deletion of the non-BMP character", 2, 4, "", 3, "a\xE2\x82\xAC" "z"},
      {"non-BMP inserted before one", 2, 2, emoji, 7, "a\xE2\x82\xAC" + emoji + emoji + "z"},
      {"start inside the surrogate pair", 3, 4, "x", 5, std::nullopt},
      {"end inside the surrogate pair", 1, 3, "x", 4, std::nullopt},
      {"end past the value", 4, 6, "", 4, std::nullopt},
      {"end before start", 2, 1, "", 5, std::nullopt},
      {"negative start", -1, 1, "", 4, std::nullopt},
      {"length check fails", 0, 1, "b", 6, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    t::TempDir dir;
    auto db = open_db(dir);
    auto s = open_storage(db);
    Answers answers;
    s->write("calvorin.k", base, answers.done(1));
    s->modify("calvorin.k", k.begin, k.end, k.text, k.length, answers.done(2));
    s->flush();
    ASSERT_EQ(answers.got.size(), 2u);
    EXPECT_EQ(answers.got[1].second.has_value(), !k.result.has_value()) << answers.got[1].second.value_or("");
    EXPECT_EQ(s->values()["calvorin.k"], k.result.value_or(base));
    EXPECT_EQ(rows(*db)["calvorin.k"], k.result.value_or(base));
  }
}

// A storage opened again on a database holding these values, their lengths
// and element ends counted as at a start.
std::shared_ptr<c::InterfaceStorage> reopened_with(const std::shared_ptr<d::DbState>& db,
                                                   const std::map<std::string, std::string>& values) {
  {
    Answers answers;
    auto s = open_storage(db);
    int n = 0;
    for (const auto& [k, v] : values) s->write(k, v, answers.done(++n));
    s->flush();
  }
  auto s = open_storage(db);
  s->learn_lengths();
  return s;
}

// The lengths counted ahead for the long values read at opening are the
// page's (UTF-16 units, not bytes): a span of the reopened value is spliced,
// one whose length is counted in bytes is refused.
TEST(InterfaceStorage, LengthsCountedAheadAreThoseOfThePage) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = reopened_with(db, {{"calvorin.local_invoices", kBig}});
  const std::int64_t units = static_cast<std::int64_t>(c::utf16_length(kBig));
  ASSERT_LT(units, static_cast<std::int64_t>(kBig.size()));
  Answers answers;
  s->modify("calvorin.local_invoices", units - 1, units - 1, R"(,{"id":"fac-x"})", units + 15, answers.done(1));
  s->modify("calvorin.local_invoices", 0, 1, "[", static_cast<std::int64_t>(kBig.size()) + 15, answers.done(2));
  s->flush();
  ASSERT_EQ(answers.got.size(), 2u);
  EXPECT_EQ(answers.got[0].second, std::nullopt);
  EXPECT_TRUE(answers.got[1].second.has_value());
  const std::string expected = kBig.substr(0, kBig.size() - 1) + R"(,{"id":"fac-x"}])";
  EXPECT_EQ(s->values()["calvorin.local_invoices"], expected);
  EXPECT_EQ(rows(*db)["calvorin.local_invoices"], expected);
}

// UTF-16 lengths as counted one byte at a time, on every start and length
// around the blocks counted many bytes at a time.
TEST(InterfaceStorage, CountsUtf16UnitsOfAnyText) {
  const std::vector<std::string> chars = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x7F"};
  std::string text;
  std::uint32_t seed = 7;
  while (text.size() < 6000) {
    seed = seed * 1103515245u + 12345u;
    text += chars[(seed >> 16) % chars.size()];
  }
  auto naive = [](std::string_view v) {
    std::uint64_t n = 0;
    for (unsigned char b : v) n += ((b & 0xC0u) != 0x80u) + (b >= 0xF0u);
    return n;
  };
  for (std::size_t from = 0; from < 40; ++from)
    for (std::size_t len = 0; from + len <= text.size(); len += len < 300 ? 1 : 997)
      ASSERT_EQ(c::utf16_length(std::string_view(text).substr(from, len)), naive(std::string_view(text).substr(from, len)))
          << from << " " << len;
}

// Element ends in the page's units (UTF-16), found only in a list written as
// the page writes one: strings (with escaped quotes, brackets, commas and
// characters of four bytes) jumped over, nested lists and objects counted.
TEST(InterfaceStorage, FindsTheElementEndsOfAListAsThePageCountsThem) {
  using Ends = std::optional<std::vector<std::uint32_t>>;
  const std::vector<std::pair<std::string, Ends>> cases = {
      {"[1]", std::vector<std::uint32_t>{2}},
      {"[1,22,333]", std::vector<std::uint32_t>{2, 5, 9}},
      {R"([{"a":[1,2]},"x,]\"y\\",[]])", std::vector<std::uint32_t>{12, 23, 26}},
      {"[\"\xC3\xA9\xF0\x9F\x98\x80\",\"\xE2\x82\xAC\"]", std::vector<std::uint32_t>{6, 10}},
      {R"(["\\"])", std::vector<std::uint32_t>{5}},
      {"[]", std::nullopt},
      {"[ 1]", std::nullopt},
      {"[1 ]", std::nullopt},
      {"[1, 2]", std::nullopt},
      {"[1 ,2]", std::nullopt},
      {"[1]\n", std::nullopt},
      {"[1,", std::nullopt},
      {"[1],[2]", std::nullopt},
      {R"(["a)", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, ends] : cases) EXPECT_EQ(c::list_element_ends(text), ends) << text;
  auto big = c::list_element_ends(kBig);
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), 20000u);
  EXPECT_EQ(big->back(), c::utf16_length(kBig) - 1);
}

namespace {

// What a gzip reader makes of `packed`; nothing when it is not whole gzip.
std::optional<std::string> gunzip(const std::string& packed) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  std::string out;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  const bool whole = r == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace

// The ends counted ahead belong to the text they were counted in: the page
// reads them with the number given with that text, and no change of the key
// leaves them to be read for another. The compressed copy made with them is
// that very text, and goes with them.
TEST(InterfaceStorage, ElementEndsAreGivenOnlyForTheTextTheyWereCountedIn) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = reopened_with(
      db, {{"calvorin.local_invoices", kBig}, {"calvorin.notes", "[" + std::string(c::kDeferredValueBytes, '1') + " ]"}});
  Answers answers;
  std::uint64_t serial = 0, other = 0;
  auto text = s->value("calvorin.local_invoices", serial);
  ASSERT_TRUE(text);
  ASSERT_NE(serial, 0u);
  auto ends = s->element_ends("calvorin.local_invoices", serial);
  ASSERT_TRUE(ends);
  EXPECT_EQ(*ends, *c::list_element_ends(*text));
  EXPECT_FALSE(s->element_ends("calvorin.local_invoices", serial + 1));
  EXPECT_FALSE(s->element_ends("calvorin.notes", serial));
  ASSERT_TRUE(s->value("calvorin.notes", other));
  EXPECT_EQ(other, 0u);  // not a list as the page writes one
  for (const char* key : {"calvorin.local_invoices", "calvorin.notes"}) {
    std::shared_ptr<const std::string> packed;
    auto held = s->value(key, other, packed);
    ASSERT_TRUE(held && packed) << key;
    EXPECT_LT(packed->size(), held->size() / 4) << key;
    EXPECT_TRUE(gunzip(*packed) == *held) << key;
  }
  const auto units = static_cast<std::int64_t>(c::utf16_length(kBig));
  s->modify("calvorin.local_invoices", units - 1, units - 1, R"(,{"id":"fac-x"})", units + 15, answers.done(1));
  EXPECT_FALSE(s->element_ends("calvorin.local_invoices", serial));
  std::shared_ptr<const std::string> packed;
  ASSERT_TRUE(s->value("calvorin.local_invoices", other, packed));
  EXPECT_EQ(other, 0u);
  EXPECT_FALSE(packed);
  s->flush();
}

// A span changes the held value where it lies only when nothing else holds
// it: a reader keeps the text it was given, and the rows end as the spans
// made them whether they came one by one or back to back.
TEST(InterfaceStorage, SplicesInPlaceOnlyAValueNobodyElseHolds) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string expected = std::string(100000, 'a') + "\xE2\x82\xAC" + emoji + std::string(100000, 'b');
  std::int64_t units = 200003;
  s->write("calvorin.k", expected, answers.done(1));
  s->flush();
  // The byte where a UTF-16 offset falls, counted one byte at a time.
  auto byte_at = [](const std::string& v, std::int64_t u) {
    std::size_t i = 0;
    for (; i < v.size() && u > 0; ++i) {
      auto b = static_cast<unsigned char>(v[i]);
      u -= ((b & 0xC0u) != 0x80u) + (b >= 0xF0u);
    }
    while (i < v.size() && (static_cast<unsigned char>(v[i]) & 0xC0u) == 0x80u) ++i;
    return i;
  };
  auto splice = [&](std::int64_t begin, std::int64_t end, const std::string& text, int n) {
    units += static_cast<std::int64_t>(c::utf16_length(text)) - (end - begin);
    s->modify("calvorin.k", begin, end, text, units, answers.done(n));
    const std::size_t from = byte_at(expected, begin);
    expected.replace(from, byte_at(expected, end) - from, text);
  };
  auto held = s->value("calvorin.k");
  const std::string given = *held;
  splice(150000, 150010, "x", 2);
  s->flush();
  EXPECT_TRUE(*held == given) << "a reader's text is never changed under it";
  held.reset();
  splice(120000, 120000, "\xC3\xA9" + emoji, 3);  // nobody holds it: in place
  s->flush();
  splice(100010, 100500, "", 4);  // then three back to back, each on the last
  splice(198000, 198990, std::string(3000, 'c'), 5);
  splice(100003, 100004, "d", 6);
  s->flush();
  ASSERT_EQ(answers.got.size(), 6u);
  for (const auto& [n, error] : answers.got) EXPECT_FALSE(error.has_value()) << n << ": " << error.value_or("");
  EXPECT_TRUE(s->values()["calvorin.k"] == expected);
  EXPECT_TRUE(rows(*db)["calvorin.k"] == expected);
}

// Spans come in order with whole writes; after one refused, the key takes no
// span until a whole value comes, and a key without a value takes none.
TEST(InterfaceStorage, ARefusedSpanWaitsForTheWholeValue) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  s->write("calvorin.local_invoices", kBig, answers.done(1));
  const auto n = static_cast<std::int64_t>(kBig.size());  // ASCII but "€": counted below
  const auto units = static_cast<std::int64_t>(c::utf16_length(kBig));
  EXPECT_LT(units, n);
  s->modify("calvorin.local_invoices", units - 1, units - 1, ",1", units + 2, answers.done(2));
  s->modify("calvorin.local_invoices", 0, 0, "x", units, answers.done(3));   // length wrong: refused
  s->modify("calvorin.local_invoices", 0, 0, "[", units + 3, answers.done(4));  // would fit, but refused
  s->write("calvorin.local_invoices", std::string("[2]"), answers.done(5));
  s->modify("calvorin.local_invoices", 1, 2, "3", 3, answers.done(6));
  s->modify("calvorin.absente", 0, 0, "x", 1, answers.done(7));
  s->flush();
  ASSERT_EQ(answers.got.size(), 7u);
  for (std::size_t i = 0; i < answers.got.size(); ++i) {
    EXPECT_EQ(answers.got[i].first, static_cast<int>(i + 1)) << "answered in the order sent";
    bool refused = i == 2 || i == 3 || i == 6;
    EXPECT_EQ(answers.got[i].second.has_value(), refused) << i;
  }
  EXPECT_EQ(*answers.got[3].second, "La valeur de « calvorin.local_invoices » doit d'abord être envoyée en entier.");
  EXPECT_EQ(rows(*db)["calvorin.local_invoices"], "[3]");
  EXPECT_FALSE(rows(*db).count("calvorin.absente"));
}

// A script built ahead is given only while no write came after it, and once.
TEST(InterfaceStorage, PreparedPageScriptNeverGivesOlderValues) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  s->write("calvorin.theme", std::string("clair"), answers.done(1));
  s->prepare_page_script();
  EXPECT_EQ(s->page_script(), c::interface_storage_script({{"calvorin.theme", "clair"}}));
  EXPECT_EQ(s->page_script(), c::interface_storage_script({{"calvorin.theme", "clair"}}));
  s->prepare_page_script();
  s->write("calvorin.theme", std::string("sombre"), answers.done(2));
  EXPECT_EQ(s->page_script(), c::interface_storage_script({{"calvorin.theme", "sombre"}}));
  s->flush();
}

// The page reads a long value when it first needs it: the newest one, even
// when written after its script was built.
TEST(InterfaceStorage, ALongValueIsGivenAsTheWritesLeftIt) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  s->write("calvorin.local_invoices", kBig, answers.done(1));
  std::string script = s->page_script();
  EXPECT_EQ(script.find("fac-19999"), std::string::npos);
  s->write("calvorin.local_invoices", kBig + " ", answers.done(2));
  ASSERT_TRUE(s->value("calvorin.local_invoices"));
  EXPECT_EQ(*s->value("calvorin.local_invoices"), kBig + " ");
  s->write("calvorin.local_invoices", std::nullopt, answers.done(3));
  EXPECT_FALSE(s->value("calvorin.local_invoices"));
  EXPECT_FALSE(s->value("calvorin.absente"));
  s->flush();
}

// A long value's fingerprint follows its text, however it was written (whole,
// by spans, across a reopening), in the order of the calls; none while the
// sender's copy is not ours (a refused span) or for a key without a value.
TEST(InterfaceStorage, AFingerprintFollowsTheTextHeldInTheOrderOfTheCalls) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  EXPECT_EQ(s->fingerprint("calvorin.local_invoices"), std::nullopt);
  s->write("calvorin.local_invoices", kBig, answers.done(1));
  const auto whole = s->fingerprint("calvorin.local_invoices");
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, c::value_fingerprint(kBig));
  EXPECT_EQ(whole->size(), 32u);
  const auto units = static_cast<std::int64_t>(c::utf16_length(kBig));
  s->modify("calvorin.local_invoices", units - 1, units - 1, ",1", units + 2, answers.done(2));
  // Asked before the writer stored the span: already the text after it.
  std::string spliced = kBig.substr(0, kBig.size() - 1) + ",1]";
  EXPECT_EQ(s->fingerprint("calvorin.local_invoices"), c::value_fingerprint(spliced));
  EXPECT_NE(c::value_fingerprint(spliced), *whole);
  s->modify("calvorin.local_invoices", 0, 0, "x", 1, answers.done(3));  // refused
  EXPECT_EQ(s->fingerprint("calvorin.local_invoices"), std::nullopt);
  s->write("calvorin.local_invoices", spliced, answers.done(4));
  EXPECT_EQ(s->fingerprint("calvorin.local_invoices"), c::value_fingerprint(spliced));
  s->flush();
  s.reset();
  auto again = open_storage(db);
  EXPECT_EQ(again->fingerprint("calvorin.local_invoices"), c::value_fingerprint(spliced));
  // The page's script names each long value with the fingerprint of what it holds.
  EXPECT_NE(again->page_script().find("\"" + c::value_fingerprint(spliced) + "\""), std::string::npos);
}

// The UTF-16 offset of a byte offset of a value.
std::int64_t units_at(const std::string& v, std::size_t byte) {
  return static_cast<std::int64_t>(c::utf16_length(std::string_view(v).substr(0, byte)));
}

// Rows the writer's connection has inserted, changed or deleted so far.
std::int64_t rows_written(c::InterfaceStorage& s) {
  std::int64_t n = 0;
  s.with_writer_connection([&](d::Connection& conn) { n = sqlite3_total_changes64(conn.get()); });
  return n;
}

// Invoices of about a kilobyte each, as the page stores them.
std::string invoice(int i, const std::string& notes) {
  return R"({"id":"fac-)" + std::to_string(i) + R"(","numero":"F-2016-)" + std::to_string(i) +
         R"(","client":"Société Dupré & fils, « atelier »","lignes":[{"designation":"Prestation, \"conseil\" [forfait]","quantite":1,"prixUnitaire":"1 200,00 €"}],"notes":")" +
         notes + R"(","total":"1 440,00 €","texte":")" + std::string(760, 'x') + R"("})";
}

// A change of one invoice in a list of 20,000 (some 20 MB) rewrites the
// piece or two that hold it, and the stored text is the page's whole text,
// before and after a reopening.
TEST(InterfaceStorage, OneRecordChangeOfALargeListRewritesOnlyItsPieces) {
  t::TempDir dir;
  auto db = open_db(dir);
  std::vector<std::string> records;
  for (int i = 0; i < 20000; ++i) records.push_back(invoice(i, "Note " + std::to_string(i)));
  auto join = [&] {
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
    return out + "]";
  };
  std::string text = join();
  ASSERT_GT(text.size(), 20'000'000u);
  Answers answers;
  {
    auto s = open_storage(db);
    s->write("calvorin.local_invoices", text, answers.done(1));
    s->flush();
    const std::int64_t whole = rows_written(*s);
    EXPECT_GT(whole, 5000) << "a whole value is cut into pieces";
    int n = 2;
    for (int k : {12345, 0, 19999}) {
      SCOPED_TRACE(k);
      std::size_t from = 1;
      for (int i = 0; i < k; ++i) from += records[i].size() + 1;
      const std::string changed = invoice(k, "Payée le 3 mars, « virement » \\\"SEPA\\\" \xF0\x9F\x92\xB6");
      const std::string old = std::exchange(records[k], changed);
      const std::int64_t before = rows_written(*s);
      const std::string next = join();
      s->modify("calvorin.local_invoices", units_at(text, from), units_at(text, from + old.size()), changed,
                static_cast<std::int64_t>(c::utf16_length(next)), answers.done(n++));
      s->flush();
      text = next;
      EXPECT_LE(rows_written(*s) - before, 3) << "only the pieces of the record are rewritten";
      EXPECT_TRUE(rows(*db)["calvorin.local_invoices"] == text);
    }
  }
  for (const auto& [n, error] : answers.got) EXPECT_FALSE(error.has_value()) << n << ": " << error.value_or("");
  auto again = open_storage(db);
  EXPECT_TRUE(again->values()["calvorin.local_invoices"] == text);
  // No piece grew past twice its length.
  auto guard = db->lock();
  auto longest = d::Statement::prepare(guard.connection(),
                                       "SELECT max(length(CAST(part AS BLOB))) FROM interface_storage_piece");
  ASSERT_TRUE(longest.value().step().value());
  EXPECT_LE(longest.value().column_int64(0).value(), static_cast<std::int64_t>(2 * c::kStoragePieceBytes));
}

// Spans at record boundaries and inside strings (commas, brackets, escaped
// quotes, emoji), one by one and back to back, many at one place (pieces
// split again and again), with whole writes and a failed write between
// them: the stored text is always the one a plain string model gives.
TEST(InterfaceStorage, RandomSpansKeepTheStoredTextEqualToThePageText) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  const std::vector<std::string> bits = {
      R"({"id":"a","n":"1,5"})", ",", "[", "]", R"("\"x\"")", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "é", R"(\\)",
      R"({"t":"[,]{}"})", std::string(300, 'z'), std::string(5000, 'q')};
  std::uint32_t seed = 52;
  auto rnd = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::string model = "[";
  for (int i = 0; i < 3000; ++i) model += (i ? "," : "") + bits[rnd(10)];
  model += "]";
  s->write("calvorin.k", model, answers.done(0));
  // A character boundary: a record's comma, or anywhere.
  auto place = [&](bool at_comma) {
    std::size_t b = rnd(static_cast<std::uint32_t>(model.size() + 1));
    if (at_comma) {
      auto comma = model.find(',', b);
      if (comma != std::string::npos) b = comma;
    }
    while (b < model.size() && (static_cast<unsigned char>(model[b]) & 0xC0u) == 0x80u) ++b;
    return b;
  };
  const std::size_t fixed = model.size() / 2;
  for (int step = 1; step <= 600; ++step) {
    SCOPED_TRACE(step);
    std::size_t from, to;
    std::string text;
    switch (rnd(5)) {
      case 0:  // insert
        from = to = place(rnd(2));
        text = bits[rnd(static_cast<std::uint32_t>(bits.size()))];
        break;
      case 1:  // delete
        from = place(rnd(2));
        to = std::min(model.size(), from + rnd(6000));
        while (to < model.size() && (static_cast<unsigned char>(model[to]) & 0xC0u) == 0x80u) ++to;
        break;
      case 2:  // replace
        from = place(false);
        to = std::min(model.size(), from + rnd(40));
        while (to < model.size() && (static_cast<unsigned char>(model[to]) & 0xC0u) == 0x80u) ++to;
        text = bits[rnd(static_cast<std::uint32_t>(bits.size()))] + bits[rnd(10)];
        break;
      default:  // a large record, always at the same place
        from = to = std::min(fixed, model.size());
        while (from < model.size() && (static_cast<unsigned char>(model[from]) & 0xC0u) == 0x80u) to = ++from;
        text = bits.back() + "\xF0\x9F\x98\x80";
        break;
    }
    std::string next = model;
    next.replace(from, to - from, text);
    if (step % 97 == 0) {
      s->write("calvorin.k", next, answers.done(step));
    } else if (step % 151 == 0) {
      // Refused by the disk: the next span is stored with the whole value.
      s->flush();
      s->with_writer_connection([](d::Connection& c) { ASSERT_TRUE(d::execute_batch(c, "PRAGMA query_only = ON")); });
      s->modify("calvorin.k", units_at(model, from), units_at(model, to), text,
                static_cast<std::int64_t>(c::utf16_length(next)), [](std::optional<std::string> e) {
                  EXPECT_TRUE(e.has_value());
                });
      s->flush();
      s->with_writer_connection([](d::Connection& c) { ASSERT_TRUE(d::execute_batch(c, "PRAGMA query_only = OFF")); });
    } else {
      s->modify("calvorin.k", units_at(model, from), units_at(model, to), text,
                static_cast<std::int64_t>(c::utf16_length(next)), answers.done(step));
    }
    model = std::move(next);
    if (step % 7 == 0) {
      s->flush();
      ASSERT_TRUE(rows(*db)["calvorin.k"] == model);
    }
  }
  s->flush();
  for (const auto& [n, error] : answers.got) EXPECT_FALSE(error.has_value()) << n << ": " << error.value_or("");
  EXPECT_TRUE(rows(*db)["calvorin.k"] == model);
  s.reset();
  EXPECT_TRUE(open_storage(db)->values()["calvorin.k"] == model);
}

// After a write the disk refused, the next span is stored with the whole
// value: the pieces stored do not hold the change refused.
TEST(InterfaceStorage, ASpanAfterAFailedWriteStoresTheWholeValue) {
  t::TempDir dir;
  auto db = open_db(dir);
  auto s = open_storage(db);
  Answers answers;
  std::string model = kBig;
  s->write("calvorin.k", model, answers.done(1));
  s->flush();
  auto replace = [&](std::size_t at, std::size_t n, const std::string& text, int k) {
    std::string next = model;
    next.replace(at, n, text);
    s->modify("calvorin.k", units_at(model, at), units_at(model, at + n), text,
              static_cast<std::int64_t>(c::utf16_length(next)), answers.done(k));
    model = std::move(next);
    s->flush();
  };
  s->with_writer_connection([](d::Connection& c) { ASSERT_TRUE(d::execute_batch(c, "PRAGMA query_only = ON")); });
  replace(10, 40, "X", 2);  // shorter: the next span alone would still fit the pieces stored
  s->with_writer_connection([](d::Connection& c) { ASSERT_TRUE(d::execute_batch(c, "PRAGMA query_only = OFF")); });
  replace(500000, 0, "Y", 3);
  ASSERT_EQ(answers.got.size(), 3u);
  EXPECT_TRUE(answers.got[1].second.has_value());
  EXPECT_FALSE(answers.got[2].second.has_value());
  EXPECT_TRUE(rows(*db)["calvorin.k"] == model);
}

// A database of the older layout (one row per key) is converted on opening,
// in one transaction, every value kept byte for byte; one that cannot be
// written keeps its table as it was.
TEST(InterfaceStorage, TheOlderTableOfWholeValuesIsConvertedWithoutLosingAByte) {
  const std::map<std::string, std::string> old = {
      {"calvorin.local_invoices", kBig},
      {"__proto__", "\"\\\n\t\x01 ’ \xE2\x80\xA8 </script>"},
      {"calvorin.vide", ""},
      {"calvorin.clé", std::string(3000, 'x') + "é ß 中 \xF0\x9F\x98\x80 \xE2\x82\xAC" + std::string(3000, 'y')},
  };
  t::TempDir dir;
  auto fill = [&](d::Connection& conn) {
    ASSERT_TRUE(d::execute_batch(conn, "CREATE TABLE interface_storage (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
    auto insert = d::Statement::prepare(conn, "INSERT INTO interface_storage (key, value) VALUES (?1, ?2)");
    for (const auto& [k, v] : old) {
      ASSERT_TRUE(insert.value().reset());
      ASSERT_TRUE(insert.value().bind_text(1, k));
      ASSERT_TRUE(insert.value().bind_text(2, v));
      ASSERT_TRUE(insert.value().execute());
    }
  };
  auto db = open_db(dir);
  {
    auto guard = db->lock();
    fill(guard.connection());
    // Read-only: the conversion is refused and changes nothing.
    ASSERT_TRUE(d::execute_batch(guard.connection(), "PRAGMA query_only = ON"));
  }
  auto refused = c::InterfaceStorage::open(db);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  {
    auto guard = db->lock();
    ASSERT_TRUE(d::execute_batch(guard.connection(), "PRAGMA query_only = OFF"));
    EXPECT_TRUE(sqlite3_get_autocommit(guard.get()));
    auto kind = d::Statement::prepare(guard.connection(), "SELECT type FROM sqlite_master WHERE name = 'interface_storage'");
    ASSERT_TRUE(kind.value().step().value());
    EXPECT_EQ(kind.value().column_text(0).value(), "table");
  }
  EXPECT_EQ(rows(*db), old);
  {
    auto s = open_storage(db);
    EXPECT_EQ(s->values(), old);
    EXPECT_EQ(rows(*db), old);
    Answers answers;
    s->modify("calvorin.local_invoices", 1, 1, "{},", static_cast<std::int64_t>(c::utf16_length(kBig)) + 3,
              answers.done(1));
    s->flush();
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].second, std::nullopt);
  }
  auto expected = old;
  expected["calvorin.local_invoices"].insert(1, "{},");
  EXPECT_EQ(rows(*db), expected);
  auto guard = db->lock();
  auto kind = d::Statement::prepare(guard.connection(), "SELECT type FROM sqlite_master WHERE name = 'interface_storage'");
  ASSERT_TRUE(kind.value().step().value());
  EXPECT_EQ(kind.value().column_text(0).value(), "view");
}

// The page script, run by a JavaScript engine, gives back every value as it
// is, the long ones by name.
TEST(InterfaceStorageScript, GivesThePageEveryValueUnchanged) {
  try {
    if (t::run({"node", "--version"}, {}, 10s).exit_code != 0) GTEST_SKIP() << "node absent";
  } catch (const std::exception&) {
    GTEST_SKIP() << "node absent";
  }
  std::map<std::string, std::string> values = {
      {"calvorin.local_invoices", kBig},
      {"__proto__", "\"\\\n\t\x01\x1f ’ € \xE2\x80\xA8\xE2\x80\xA9 </script><!-- ${x} `"},
      {"calvorin.vide", ""},
      {"constructor", "{}"},
      {"calvorin.clé", "é ß 中 \xF0\x9F\x98\x80 \xEF\xBF\xBF \x7F"},
  };
  t::TempDir dir;
  auto script = dir.path() / "page.js";
  auto expected = dir.path() / "expected.json";
  std::string text = c::interface_storage_script(values);
  // ASCII alone: the engine keeps it at one byte a character.
  EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }), 0);
  // The long value is named, not carried: the page reads it on first use.
  EXPECT_LT(text.size(), kBig.size());
  t::write_file(script, text);
  nlohmann::json e = nlohmann::json::array();
  for (const auto& [k, v] : values) e.push_back({k, v});
  t::write_file(expected, e.dump());
  auto check = dir.path() / "check.js";
  t::write_file(check, R"(
const fs = require('fs');
global.window = {};
eval(fs.readFileSync(process.argv[2], 'utf8'));
eval(fs.readFileSync(process.argv[2], 'utf8'));  // a second run changes nothing
const vue = window.__CALVORIN_STOCKAGE__;
const attendu = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
if (!Object.isFrozen(vue)) throw new Error('not frozen');
if (Object.keys(window).length !== 0) throw new Error('enumerable');
const longues = attendu.filter(([, v]) => Buffer.byteLength(v) >= 65536);
const courtes = attendu.filter(([, v]) => Buffer.byteLength(v) < 65536);
if (longues.length === 0) throw new Error('no long value in the test');
if (JSON.stringify(vue.entries) !== JSON.stringify(courtes)) throw new Error('values differ');
if (JSON.stringify(vue.differees) !== JSON.stringify(longues.map(([k]) => k))) throw new Error('long keys differ');
if (vue.empreintes.length !== longues.length || !vue.empreintes.every((e) => /^[0-9a-f]{32}$/.test(e))) throw new Error('fingerprints');
console.log('ok');
)");
  auto r = t::run({"node", check.string(), script.string(), expected.string()}, {}, 30s);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");
}

}  // namespace
