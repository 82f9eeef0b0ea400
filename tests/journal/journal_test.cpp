#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "journal/journal.h"
#include "test_support.h"

namespace j = calvorin::journal;
namespace t = calvorin::testing;

namespace {

std::string run_of(size_t n) { return std::string(n, 'a'); }

struct MaskCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(JournalMask, Table) {
  const std::string m = "[masqué]";
  const MaskCase cases[] = {
      {"run of 32 is masked", "k=" + run_of(32) + " fin", "k=" + m + " fin"},
      {"run of 31 is kept", "k=" + run_of(31) + " fin", "k=" + run_of(31) + " fin"},
      {"underscore and dash belong to the run", "id " + std::string(16, 'x') + "_-" + std::string(14, 'y'),
       "id " + m},
      {"uuid with dashes is masked", "facture 123e4567-e89b-12d3-a456-426614174000 ok", "facture " + m + " ok"},
      {"dot ends a run", std::string(20, 'a') + "." + std::string(20, 'b'),
       std::string(20, 'a') + "." + std::string(20, 'b')},
      {"space, slash and accent end runs", std::string(20, 'a') + "/" + std::string(20, 'b') + "é" + run_of(20),
       std::string(20, 'a') + "/" + std::string(20, 'b') + "é" + run_of(20)},
      {"json key value up to the comma", R"({"refresh_token":"abc","x":1})", R"({"refresh_token=[masqué],"x":1})"},
      {"header line to its end", "Authorization: Bearer abc.def\nsuite", "Authorization=[masqué]\nsuite"},
      {"bearer alone", "jeton Bearer abc}", "jeton Bearer=[masqué]}"},
      {"two keys and a repeated key", "password=a, client_secret=b, password=c",
       "password=[masqué], client_secret=[masqué], password=[masqué]"},
      {"key inside a longer word", "smtp_password: x", "smtp_password=[masqué]"},
      {"no terminator masks to the end", "device_token vaut abc def", "device_token=[masqué]"},
      {"case-sensitive keys", "PASSWORD=abc", "PASSWORD=abc"},
      {"date and short words are kept", "2025-09-30 14:05:00 facture F-2025-0001", "2025-09-30 14:05:00 facture F-2025-0001"},
      // The names of the backup folder's files stay readable; what only looks like one does not.
      {"safety copy", "Sauvegarde écrite : /d/calvorin-avant-restauration-2026-03-14-091527.json (18 octets)",
       "Sauvegarde écrite : /d/calvorin-avant-restauration-2026-03-14-091527.json (18 octets)"},
      {"its temporary file, at the end of a sentence", "reste calvorin-avant-restauration-2026-03-14-091527.json.tmp.",
       "reste calvorin-avant-restauration-2026-03-14-091527.json.tmp."},
      {"an export of the page", "Restauration depuis /d/calvorin-boulangerie-du-centre-2026-03-14.json",
       "Restauration depuis /d/calvorin-boulangerie-du-centre-2026-03-14.json"},
      {"rescue copy", "copiées dans /d/Secours/secours-calvorin.local_invoices-2026-03-14-091527.txt",
       "copiées dans /d/Secours/secours-calvorin.local_invoices-2026-03-14-091527.txt"},
      {"a long business name", "calvorin-" + run_of(40) + "-2026-03-14.json", "calvorin-" + run_of(40) + "-2026-03-14.json"},
      {"a token in capitals", "calvorin-" + std::string(30, 'A') + "-2026-03-14.json", m + ".json"},
      {"no date", "calvorin-" + run_of(40) + ".json", m + ".json"},
      {"runs on", "calvorin-avant-restauration-2026-03-14-091527.jsonx", m + ".jsonx"},
      {"another extension", "calvorin-avant-restauration-2026-03-14-091527.json.exe", m + ".json.exe"},
      {"a key after the name", "calvorin-2026-03-14.json password=abc", "calvorin-2026-03-14.json password=[masqué]"},
  };
  for (const auto& c : cases) EXPECT_EQ(j::mask(c.in), c.out) << c.name;
}

TEST(JournalLine, FormatFlattensLineFeedsKeepsCarriageReturns) {
  EXPECT_EQ(j::format_line("2026-01-02 03:04:05", "AVERT", "stockage", "ligne 1\nligne 2\r\nfin"),
            "2026-01-02 03:04:05 [AVERT] stockage \xE2\x80\x94 ligne 1 ligne 2\r fin\n");
  // Level and source are written as they are, unmasked.
  EXPECT_EQ(j::format_line("t", "INFO", std::string(40, 's'), "ok"), "t [INFO] " + std::string(40, 's') + " — ok\n");
}

// A path that is not valid UTF-8 (the data folder's, in the first line)
// reaches the journal with U+FFFD, so that the journal stays readable.
TEST(JournalLine, InvalidBytesBecomeTheReplacementCharacter) {
  EXPECT_EQ(j::format_line("t", "INFO", "demarrage", "dossier /home/caf\xE9/x \xC3"),
            "t [INFO] demarrage \xE2\x80\x94 dossier /home/caf\xEF\xBF\xBD/x \xEF\xBF\xBD\n");
  EXPECT_EQ(j::format_line("t", "IN\xFF", "s\x80", "ok"), "t [IN\xEF\xBF\xBD] s\xEF\xBF\xBD \xE2\x80\x94 ok\n");
  EXPECT_EQ(j::valid_text("été \xF0\x9F\x98\x80"), "été \xF0\x9F\x98\x80");
}

TEST(JournalLines, Split) {
  using V = std::vector<std::string>;
  EXPECT_EQ(j::split_lines(""), V{});
  EXPECT_EQ(j::split_lines("a\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(j::split_lines("a\r\nb"), (V{"a", "b"}));
  EXPECT_EQ(j::split_lines("\n\n"), (V{"", ""}));
  EXPECT_EQ(j::split_lines("a\rb\n"), (V{"a\rb"}));
}

// The journal path is process-wide and set once, so every file-level case
// runs in this one test, in order.
TEST(JournalFile, LifecycleTrimmingReadAndClear) {
  // Before the path is set.
  EXPECT_EQ(std::get<j::Failure>(j::journal_path_cmd()).message, "Journal non initialisé.");
  j::journal_write_cmd("INFO", "x", "rien");
  EXPECT_EQ(j::journal_read_cmd(std::nullopt), "");
  EXPECT_FALSE(j::journal_clear_cmd().has_value());

  t::TempDir dir;
  auto file = dir.path() / "calvorin.log";
  j::set_path(file.string());
  j::set_path((dir.path() / "other.log").string());  // ignored
  EXPECT_EQ(std::get<std::string>(j::journal_path_cmd()), file.string());

  // Line format with local time.
  j::journal_log("INFO", "demarrage", "Calvorin 0.9.78 — dossier /x");
  std::string content = t::read_file(file);
  EXPECT_TRUE(std::regex_match(
      content, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[INFO\] demarrage — Calvorin 0\.9\.78 — dossier /x\n)")))
      << content;

  // Reading: default 300, fewer lines, zero.
  ASSERT_FALSE(j::journal_clear_cmd().has_value());
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  for (int i = 0; i < 310; ++i) j::journal_log("INFO", "t", "l" + std::to_string(i));
  auto lines = j::split_lines(j::journal_read_cmd(std::nullopt));
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_NE(lines.front().find("l10"), std::string::npos);
  EXPECT_NE(lines.back().find("l309"), std::string::npos);
  EXPECT_EQ(j::split_lines(j::journal_read_cmd(1000)).size(), 310u);
  EXPECT_EQ(j::journal_read_cmd(0), "");
  EXPECT_EQ(j::journal_read_cmd(2).back(), '9');  // no final line feed

  // Exactly at the limit: not trimmed; one byte over: halved.
  auto fill = [&](std::uintmax_t size, int lines_count) {
    std::string body;
    std::uintmax_t per = size / lines_count;
    for (int i = 0; i < lines_count; ++i) {
      std::uintmax_t len = (i == lines_count - 1) ? size - body.size() : per;
      std::string line = "L" + std::to_string(i) + " ";
      line += std::string(len - line.size() - 1, 'x');
      body += line + "\n";
    }
    t::write_file(file, body);
    ASSERT_EQ(std::filesystem::file_size(file), size);
  };
  fill(j::kSizeLimit, 4);
  j::journal_log("INFO", "t", "apres");
  EXPECT_EQ(j::split_lines(t::read_file(file)).size(), 5u);

  fill(j::kSizeLimit + 1, 5);
  j::journal_log("INFO", "t", "apres");
  auto kept = j::split_lines(t::read_file(file));
  ASSERT_EQ(kept.size(), 4u);  // last 3 of 5, then the new line
  EXPECT_EQ(kept[0].substr(0, 3), "L2 ");
  EXPECT_NE(kept[3].find("apres"), std::string::npos);

  // One single line over the limit, without final line feed: kept, rewritten with one.
  t::write_file(file, std::string(j::kSizeLimit + 10, 'z'));
  j::journal_log("INFO", "t", "apres");
  content = t::read_file(file);
  EXPECT_EQ(content.substr(0, j::kSizeLimit + 11), std::string(j::kSizeLimit + 10, 'z') + "\n");
  EXPECT_EQ(j::split_lines(content).size(), 2u);

  // Not valid UTF-8 (a line cut inside a character): read with U+FFFD in
  // place of the bad bytes, and still trimmed.
  std::string bad = "ancienne ligne coup\xC3\n" + std::string(j::kSizeLimit, 'a') + "\xff\n";
  t::write_file(file, bad);
  EXPECT_EQ(j::journal_read_cmd(std::nullopt), "ancienne ligne coup\xEF\xBF\xBD\n" + std::string(j::kSizeLimit, 'a') +
                                                   "\xEF\xBF\xBD");
  j::journal_log("INFO", "t", "apres");
  content = t::read_file(file);
  EXPECT_EQ(content.find("ancienne"), std::string::npos);  // the older half went
  EXPECT_NE(j::journal_read_cmd(std::nullopt).find("apres"), std::string::npos);

  // Clearing a missing file creates it empty.
  std::filesystem::remove(file);
  EXPECT_FALSE(j::journal_clear_cmd().has_value());
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  // Concurrent appends never interleave.
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([k] {
      std::string msg;
      for (int i = 0; i < 50; ++i) msg += std::string(1, static_cast<char>('a' + k)) + " ";
      for (int i = 0; i < 200; ++i) j::journal_log("INFO", "t", msg);
    });
  for (auto& th : threads) th.join();
  auto all = j::split_lines(t::read_file(file));
  ASSERT_EQ(all.size(), 800u);
  for (auto& l : all) {
    ASSERT_GE(l.size(), 100u);
    auto msg = l.substr(l.size() - 100);
    EXPECT_EQ(msg.find_first_not_of(std::string(1, msg[0]) + " "), std::string::npos) << l;
  }

  // A clear that cannot write reports the system's text and leaves the file.
  if (geteuid() != 0) {
    chmod(file.c_str(), 0400);
    auto f = j::journal_clear_cmd();
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(f->message.empty());
    EXPECT_EQ(j::split_lines(t::read_file(file)).size(), 800u);
  }
}

// On a full disk an append that cannot be written whole is taken back, so
// that no half line (cut inside a character) stays; once space is freed the
// journal goes on. Runs on a small file system of its own.
TEST(JournalFile, FullDiskLeavesNoHalfLine) {
  t::TempDir dir;
  j::set_path((dir.path() / "calvorin.log").string());
  std::filesystem::path file = *j::path();
  std::filesystem::path disk = file.parent_path();
  std::filesystem::create_directories(disk);  // set earlier in this process, perhaps gone since
  if (t::run({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk.string()}, {}, std::chrono::seconds(10))
          .exit_code != 0)
    GTEST_SKIP() << "montage d'un tmpfs impossible ici";
  struct Unmount {
    std::filesystem::path d;
    ~Unmount() { t::run({"umount", d.string()}, {}, std::chrono::seconds(10)); }
  } unmount{disk};

  j::journal_log("INFO", "t", "avant");
  t::write_file(disk / "page", std::string(4096, 'p'));
  {  // fill the rest of the disk
    int fd = ::open((disk / "plein").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  std::filesystem::remove(disk / "page");  // one page free: a long line fits only in part
  std::string before = t::read_file(file);
  std::string long_line;
  for (int i = 0; i < 6000; ++i) long_line += "é";
  j::journal_log("INFO", "t", long_line);
  EXPECT_EQ(t::read_file(file), before);
  EXPECT_TRUE(j::valid_utf8(t::read_file(file)));

  std::filesystem::remove(disk / "plein");
  j::journal_log("INFO", "t", "apres");
  auto lines = j::split_lines(j::journal_read_cmd(std::nullopt));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("avant"), std::string::npos);
  EXPECT_NE(lines[1].find("apres"), std::string::npos);
}

}  // namespace
