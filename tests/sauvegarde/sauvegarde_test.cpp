// The backup folder: the commands through the real dispatcher (calvorin-invoke
// in a temporary home), the retention rule and the names in process, and
// writes killed at random moments.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sauvegarde/sauvegarde.h"
#include "test_support.h"

namespace s = calvorin::sauvegarde;
namespace t = calvorin::testing;
namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Binary mode keeps every byte as it is on disk, so comparisons are byte for byte. A file that
// cannot be opened gives an empty string and no error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncates whatever was there, and the stream closes on return, so a command started afterwards
// sees the full text. Parent folders are not created and a failed write goes unreported: callers
// make the folder first.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Turns text into a JSON string literal, surrounding quotes included, ready to be spliced into a
// raw argument text. nlohmann's dump throws on invalid UTF-8, so broken bytes have to go through
// spit instead.
std::string quoted(const std::string& s) { return json(s).dump(); }

// GoogleTest builds a new fixture for each test, so folders, journal and backups never carry over
// from one test to the next.
class Backups : public ::testing::Test {
 protected:
  // Starts a separate process for the command. The environment is a local copy, and `extra` is
  // applied after TZ, so it can override both the inherited values and the time zone without
  // affecting later calls.
  t::ProcessResult invoke(const std::string& cmd, const std::string& args, const std::string& tz = "UTC0",
                          const std::map<std::string, std::string>& extra = {}) {
    auto env = home_.env();
    env["TZ"] = tz;
    for (const auto& [k, v] : extra) env[k] = v;
    return t::run({CALVORIN_INVOKE, "--data-dir", data().string(), cmd, args}, env, 120s);
  }
  // For commands that should succeed. A wrong exit code is recorded without stopping the test, and
  // a reply that does not parse becomes null, so the caller's field comparisons fail instead of a
  // parse exception ending the test.
  json ok(const std::string& cmd, const std::string& args, const std::string& tz = "UTC0") {
    auto r = invoke(cmd, args, tz);
    EXPECT_EQ(r.exit_code, 0) << cmd << " " << args.substr(0, 200) << " → " << r.out << r.err;
    try {
      return json::parse(r.out);
    } catch (...) {
      return nullptr;
    }
  }
  // For commands that should fail with exit code 1. The message is read from standard output, and
  // one trailing newline is dropped so callers can compare the exact sentence.
  std::string refused(const std::string& cmd, const std::string& args) {
    auto r = invoke(cmd, args);
    EXPECT_EQ(r.exit_code, 1) << cmd << " " << args << " → " << r.out;
    std::string out = r.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Handed to each command as --data-dir; the journal is read from here, while backups go to a
  // separate folder.
  fs::path data() const { return home_.home() / "donnees"; }
  fs::path default_folder() const { return home_.home() / "Documents" / "Calvorin" / "Sauvegardes"; }
  std::string journal() const { return slurp(data() / "calvorin.log"); }
  // The day is taken in UTC because invoke runs commands under TZ=UTC0 by default; both sides must
  // agree on the date or the expected file name would be wrong near midnight local time.
  std::string today() const {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // The date takes 10 characters and a terminator, which fits in 16.
    char b[16];
    std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
    return b;
  }
  t::TempHome home_;
};

TEST_F(Backups, MarkerNamesAndFolder) {
  const std::string marker = "Contenu de sauvegarde invalide : ce n'est pas une sauvegarde Calvorin.";
  struct Case {
    std::string contenu;
    std::string refusal;  // empty: accepted
  };
  // The marker has to be a top-level member "app" holding exactly the string "calvorin": a capital
  // letter, an array around it, a nested object or the bare string are each refused. The last case
  // shows that layout, key order and accents do not matter.
  const Case cases[] = {
      {"[1,2]", marker},
      {R"({"version":4})", marker},
      {R"({"app":"Calvorin"})", marker},
      {R"({"app":["calvorin"]})", marker},
      {R"({"x":{"app":"calvorin"}})", marker},
      {R"("calvorin")", marker},
      {R"({"app":"calvorin"})", ""},
      {"{\n  \"version\": 4,\n  \"app\": \"calvorin\",\n  \"note\": \"été\"\n}", ""},
  };
  for (const auto& c : cases) {
    // The backup is itself JSON carried as a string inside the JSON arguments, hence the extra
    // level of escaping.
    std::string args = R"({"dossier":null,"contenu":)" + quoted(c.contenu) + "}";
    if (!c.refusal.empty()) {
      EXPECT_EQ(refused("sauvegarde_ecrire", args), c.refusal) << c.contenu;
      continue;
    }
    auto r = ok("sauvegarde_ecrire", args);
    const std::string daily = (default_folder() / ("calvorin-" + today() + ".json")).string();
    EXPECT_EQ(r["chemin"], daily);
    EXPECT_EQ(r["dossier"], default_folder().string());
    // The size is in bytes, not letters: each "é" of the last case counts for two.
    EXPECT_EQ(r["taille"], c.contenu.size());
    EXPECT_EQ(r["supprimees"], json::array());
    EXPECT_EQ(slurp(daily), c.contenu) << "written byte for byte, replacing the day's earlier file";
  }
  // The content is cut after the colon, so it does not parse at all. Only the start of the message
  // is compared; the detail that follows is left open.
  EXPECT_TRUE(refused("sauvegarde_ecrire", R"({"contenu":"{\"app\":"})").rfind("Contenu de sauvegarde invalide : ", 0) == 0);
  // The keys of the reply, in their order.
  auto raw = invoke("sauvegarde_ecrire", R"({"contenu":"{\"app\":\"calvorin\"}","avantRestauration":null})");
  // Checked on the raw text because nlohmann::json sorts object keys by default, so a parsed reply
  // would no longer show the order. The 18 is the byte length of {"app":"calvorin"}.
  EXPECT_TRUE(std::regex_search(raw.out, std::regex(R"(^\{"chemin":".*","dossier":".*","taille":18,"supprimees":\[\]\})")))
      << raw.out;

  // A safety copy is named by the second; blank folder texts mean the default one.
  for (std::string dossier : {"null", "\"   \"", "\"\\t\\u00a0\\u3000\""}) {
    // `dossier` already holds a JSON literal, so it is spliced in without quoted(). The third one
    // decodes to a tab, a no-break space and an ideographic space: trimming ASCII blanks alone
    // would not make it empty.
    auto r = ok("sauvegarde_ecrire",
                R"({"dossier":)" + dossier + R"(,"contenu":"{\"app\":\"calvorin\"}","avantRestauration":true})");
    std::string name = fs::path(r["chemin"].get<std::string>()).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(calvorin-avant-restauration-\d{4}-\d\d-\d\d-\d{6}\.json)"))) << name;
    EXPECT_EQ(r["dossier"], default_folder().string()) << dossier;
  }
  // A chosen folder, trimmed, created with its parents.
  const fs::path chosen = home_.home() / "Nuage" / "Copies";
  // Two leading spaces and a final newline surround the path; the reply must give it without them.
  // Neither "Nuage" nor "Copies" exists beforehand.
  auto r = ok("sauvegarde_ecrire", R"({"dossier":)" + quoted("  " + chosen.string() + "\n") +
                                        R"(,"contenu":"{\"app\":\"calvorin\"}"})");
  EXPECT_EQ(r["dossier"], chosen.string());
  EXPECT_TRUE(fs::exists(chosen / ("calvorin-" + today() + ".json")));
  EXPECT_NE(journal().find("[INFO] sauvegarde — Sauvegarde écrite : " + (chosen / ("calvorin-" + today() + ".json")).string() +
                           " (18 octets)"),
            std::string::npos)
      << journal();
  // The command that announces the default folder must agree with the place the writes above
  // really used.
  EXPECT_EQ(ok("sauvegarde_dossier_defaut", "{}"), default_folder().string());
}

TEST_F(Backups, WriteFailuresLeaveThePreviousFile) {
  // A folder that cannot be created: a file stands in the way.
  spit(home_.home() / "fichier", "x");
  // Creating a folder beneath a regular file fails even for root, which a folder protected by
  // permissions alone would not.
  const std::string blocked = (home_.home() / "fichier" / "sous").string();
  std::string m = refused("sauvegarde_ecrire", R"({"dossier":)" + quoted(blocked) + R"(,"contenu":"{\"app\":\"calvorin\"}"})");
  // The start and the end of the sentence are checked apart, because the system's own reason
  // stands between them.
  EXPECT_TRUE(m.rfind("Impossible de créer le dossier de sauvegarde « " + blocked + " » : ", 0) == 0) << m;
  EXPECT_TRUE(m.find(". Choisissez un autre dossier dans Paramètres → Sauvegarde & données.") != std::string::npos) << m;
  // Listing creates a missing folder too, so it meets the same obstacle and gives the same
  // refusal.
  EXPECT_TRUE(refused("sauvegarde_lister", R"({"dossier":)" + quoted(blocked) + "}").rfind("Impossible de créer", 0) == 0);

  // A rename that fails: a non-empty folder holds the final name.
  const fs::path folder = home_.home() / "copies";
  // The folder itself is usable, so the temporary file can be written and the failure comes at the
  // last step, when a file would have to take the place of a directory.
  fs::create_directories(folder / ("calvorin-" + today() + ".json") / "dedans");
  m = refused("sauvegarde_ecrire", R"({"dossier":)" + quoted(folder.string()) + R"(,"contenu":"{\"app\":\"calvorin\"}"})");
  EXPECT_TRUE(m.rfind("Finalisation de la sauvegarde impossible : ", 0) == 0) << m;
  EXPECT_FALSE(fs::exists(folder / ("calvorin-" + today() + ".json.tmp"))) << "the temporary file is removed";
  EXPECT_EQ(journal().find("Sauvegarde écrite"), std::string::npos) << "nothing journalled for a failure";

  // A temporary file that cannot be opened: the day's earlier backup stays whole.
  fs::remove_all(folder);
  fs::create_directories(folder);
  spit(folder / ("calvorin-" + today() + ".json"), R"({"app":"calvorin","avant":1})");
  // A directory sits at the temporary name, so it cannot be opened for writing. With something
  // inside, a plain removal of leftovers cannot clear it out of the way either.
  fs::create_directories(folder / ("calvorin-" + today() + ".json.tmp") / "x");
  m = refused("sauvegarde_ecrire", R"({"dossier":)" + quoted(folder.string()) + R"(,"contenu":"{\"app\":\"calvorin\"}"})");
  EXPECT_TRUE(m.rfind("Écriture impossible : ", 0) == 0) << m;
  // The extra "avant" member tells the earlier backup apart from the content just refused, so an
  // overwrite could not go unnoticed.
  EXPECT_EQ(slurp(folder / ("calvorin-" + today() + ".json")), R"({"app":"calvorin","avant":1})");
}

TEST_F(Backups, LeftoverTemporaryFilesGoAtTheNextWrite) {
  const fs::path folder = home_.home() / "restes";
  // This directory has a name of the leftover pattern, to show that the name alone does not get an
  // entry removed.
  fs::create_directories(folder / "calvorin-dossier.json.tmp");
  const std::time_t now = std::time(nullptr);
  // One file to plant before the write: its name, the modification time to give it, and whether it
  // must still be there afterwards.
  struct Leftover {
    std::string name;
    std::time_t at;
    bool kept;
  };
  // To be removed, a file needs a name starting with "calvorin-" and ending in ".json.tmp", and a
  // time earlier than the write. The day's own temporary name disappears in any case, since the
  // write uses it and then renames it.
  const Leftover leftovers[] = {
      {"calvorin-2026-01-02.json.tmp", now - 86400, false},
      {"calvorin-avant-restauration-2026-01-02-101010.json.tmp", now - 3600, false},
      {"calvorin-" + today() + ".json.tmp", now - 60, false},
      {"calvorin-2026-01-03.json.tmp", now + 3600, true},  // younger than the write: someone else's
      {"autre.json.tmp", now - 86400, true},
      {"calvorin-2026-01-04.txt.tmp", now - 86400, true},
  };
  for (const auto& l : leftovers) {
    spit(folder / l.name, std::string(1000, 'x'));
    // utimensat takes the access time, then the modification time; both get the same value. This
    // has to follow spit, because writing the file sets its time to the present.
    timespec ts[2] = {{l.at, 0}, {l.at, 0}};
    // A fatal check: if the time were not set, the verdict on age below would mean nothing.
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / l.name).c_str(), ts, 0), 0);
  }
  ok("sauvegarde_ecrire", R"({"dossier":)" + quoted(folder.string()) + R"(,"contenu":"{\"app\":\"calvorin\"}"})");
  for (const auto& l : leftovers) EXPECT_EQ(fs::exists(folder / l.name), l.kept) << l.name;
  EXPECT_TRUE(fs::is_directory(folder / "calvorin-dossier.json.tmp")) << "only files are removed";
}

TEST_F(Backups, TheJournalNamesTheSafetyCopy) {
  auto r = ok("sauvegarde_ecrire", R"({"contenu":"{\"app\":\"calvorin\"}","avantRestauration":true})");
  const std::string chemin = r["chemin"];
  // The journal masks some long runs of characters, as RescueCopies notes, so the test insists on
  // the whole path. The final newline pins the end of the entry.
  EXPECT_NE(journal().find("[INFO] sauvegarde — Sauvegarde écrite : " + chemin + " (18 octets)\n"), std::string::npos)
      << journal();
}

TEST_F(Backups, CountsOfTheDaysFile) {
  const fs::path folder = home_.home() / "comptes";
  const std::string args = R"({"dossier":)" + quoted(folder.string()) + "}";
  // A bare null means there is no file for the day. It differs from the reply further down, an
  // object whose "comptes" is null, which means the file exists but cannot be counted.
  EXPECT_EQ(ok("sauvegarde_comptes", args), nullptr) << "no file of the day";
  EXPECT_FALSE(fs::exists(folder)) << "counting creates nothing";
  fs::create_directories(folder);
  const fs::path daily = folder / ("calvorin-" + today() + ".json");
  // All six counts are present even when the backup has no such list; a missing list counts as
  // zero. nlohmann reads a braced list of string-and-value pairs as an object.
  const json none = {{"profiles", 0}, {"clients", 0}, {"quotes", 0}, {"invoices", 0}, {"revenue", 0}, {"expenses", 0}};
  struct Case {
    const char* name;
    std::string text;
    json comptes;  // null: not readable as a backup
  };
  // In the first case "profiles" is 2, from the two entries of profiles.all, and "clients" is 1
  // although that client has two contacts. "declarations" has no count in the reply, and the "all"
  // under "x" must not be added to the profiles. When a key is repeated the last list wins: two
  // clients, then one, gives 1.
  const Case cases[] = {
      {"every list, nested lists not counted",
       R"({"version":4,"app":"calvorin","profiles":{"current":"a","all":[{"id":"a","tags":[1,2]},{"id":"b"}]},)"
       R"("clients":[{"id":"c","contacts":[{},{}]}],"quotes":[{"id":"q1"},{"id":"q2"},{"id":"q3"}],"invoices":[],)"
       R"("revenue":[{"id":"r"}],"expenses":[{"id":"e1"},{"id":"e2"}],"declarations":[{"id":"d"}],"x":{"all":[1]}})",
       {{"profiles", 2}, {"clients", 1}, {"quotes", 3}, {"invoices", 0}, {"revenue", 1}, {"expenses", 2}}},
      {"a repeated list counts as the reader takes it", R"({"app":"calvorin","clients":[{},{}],"clients":[{}]})",
       [&] { json c = none; c["clients"] = 1; return c; }()},
      {"only the marker", R"({"app":"calvorin"})", none},
      {"another program", R"({"app":"autre","clients":[{}]})", nullptr},
      {"cut short", R"({"app":"calvorin","clients":[{"id":)", nullptr},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same daily file, so the reply describes the case at hand.
    spit(daily, c.text);
    auto r = ok("sauvegarde_comptes", args);
    EXPECT_EQ(r["chemin"], daily.string()) << c.name;
    EXPECT_EQ(r["comptes"], c.comptes) << c.name;
  }
  // Only the day's file is weighed, never a safety copy or an older day.
  fs::remove(daily);
  // Both files are valid and hold one client, so picking either by mistake would give an object
  // instead of null.
  spit(folder / "calvorin-2020-01-01.json", R"({"app":"calvorin","clients":[{}]})");
  spit(folder / "calvorin-avant-restauration-2020-01-01-101010.json", R"({"app":"calvorin","clients":[{}]})");
  EXPECT_EQ(ok("sauvegarde_comptes", args), nullptr);
}

// ---- on a nearly full disk (mounting needs root) ------------------------------------

TEST_F(Backups, AFullDiskKeepsNoTemporaryFileAndTheDaysFile) {
  const fs::path folder = home_.home() / "disque";
  // The folder becomes a small file system of its own, so filling it does not touch the disk that
  // holds the home and the journal.
  t::SmallTmpfs disk(folder, 4);
  if (!disk.ok()) GTEST_SKIP() << "montage d'un tmpfs refusé";
  const std::string earlier = R"({"app":"calvorin","clients":[{"id":"c-1"}]})";
  spit(folder / ("calvorin-" + today() + ".json"), earlier);
  ASSERT_TRUE(disk.fill(folder / "plein", 512 * 1024));
  // Measured once the filler is in place, so that a temporary file left behind would show as lost
  // space at the end.
  const std::uint64_t free_before = disk.available();
  const fs::path args = home_.home() / "gros.args";
  // The padding alone is 2 << 20 = 2097152 bytes, too long for a single command-line argument on
  // Linux, so the arguments travel in a file named after "@". That file lives in the home, off the
  // full disk.
  t::write_file(args, R"({"dossier":)" + quoted(folder.string()) + R"(,"contenu":)" +
                          quoted("{\"app\":\"calvorin\",\"bourrage\":\"" + std::string(2 << 20, 'b') + "\"}") + "}");
  std::string m = refused("sauvegarde_ecrire", "@" + args.string());
  EXPECT_TRUE(m.rfind("Écriture impossible : ", 0) == 0) << m;
  EXPECT_FALSE(fs::exists(folder / ("calvorin-" + today() + ".json.tmp"))) << "the temporary file is removed";
  // Checks the free space as well as the name: a file still held somewhere on the disk would lower
  // the figure.
  EXPECT_GE(disk.available(), free_before) << "the space is given back";
  EXPECT_EQ(slurp(folder / ("calvorin-" + today() + ".json")), earlier);
}

// A stand-in for the installed browser: prints `pdf_file` wherever it is told to.
fs::path fake_browser(const fs::path& bin, const fs::path& pdf_file) {
  fs::create_directories(bin);
  const fs::path exe = bin / "microsoft-edge";
  // The script walks through its arguments, strips the --print-to-pdf= prefix to find the output
  // path, and copies the prepared file there. The prepared path stands between single quotes in
  // the script, so it must not contain one.
  t::write_file(exe, "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n"
                     "cat '" + pdf_file.string() + "' > \"$out\"\n");
  // A freshly written file is not executable; without the execute right the script could not be
  // started through PATH.
  fs::permissions(exe, fs::perms::owner_all);
  return bin;
}

TEST_F(Backups, PdfExportOntoAFullDiskKeepsTheEarlierFile) {
  // The work folder under /tmp, the target on a small disk of its own: the
  // finished file cannot simply be renamed there.
  const fs::path folder = home_.home() / "cle-usb";
  // rename(2) does not work from one file system to another, so the last step has to copy the
  // bytes, and that copy can run out of space midway.
  t::SmallTmpfs disk(folder, 2);
  if (!disk.ok()) GTEST_SKIP() << "montage d'un tmpfs refusé";
  // The padding below uses lines starting with "%", which are comments in a PDF, and takes the
  // file past 300 KiB.
  std::string pdf = "%PDF-1.4\n3 0 obj << /Type /Page >> endobj\n<< /Title (Facture F-2026-0001) /Creator (Test) >>\n";
  while (pdf.size() < 300 * 1024) pdf += "% remplissage\n";
  pdf += "%%EOF\n";
  t::write_file(home_.home() / "rendu.pdf", pdf);
  const fs::path bin = fake_browser(home_.home() / "bin", home_.home() / "rendu.pdf");
  const std::map<std::string, std::string> env = {{"PATH", bin.string() + ":" + std::getenv("PATH")},
                                                  {"TMPDIR", (home_.home() / "tmp").string()}};
  fs::create_directories(home_.home() / "tmp");
  const fs::path target = folder / "facture.pdf";
  // Padded to at least 60 KiB and different from the new PDF in both size and text, so any
  // replacement or truncation would show.
  std::string earlier = "%PDF-1.4\n% la facture envoyée hier\n";
  while (earlier.size() < 60 * 1024) earlier += "% contenu\n";
  spit(target, earlier);
  const std::string args = R"({"input":{"html":"<!DOCTYPE html><html><head><title>Facture F-2026-0001</title></head><body>x</body></html>","out_path":)" +
                           quoted(target.string()) + "}}";

  // With room, the export replaces it.
  auto r = invoke("pdf_export_via_chromium", args, "UTC0", env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(fs::file_size(target), pdf.size());

  // The export above replaced the file, so the earlier content is put back before the disk is
  // filled.
  spit(target, earlier);
  ASSERT_TRUE(disk.fill(folder / "plein", 32 * 1024));
  r = invoke("pdf_export_via_chromium", args, "UTC0", env);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  // The whole output is compared, final newline included, because this goes through invoke and not
  // refused().
  EXPECT_EQ(r.out,
            "Le PDF a bien été produit, mais il n'a pas pu être enregistré à l'emplacement demandé : aucun espace "
            "disponible sur le disque. Libérez de la place puis réessayez. Le fichier déjà présent à cet emplacement n'a "
            "pas été modifié.\n");
  EXPECT_EQ(slurp(target), earlier) << "the earlier file is byte for byte the same";
  // Besides the target and the filler nothing may remain, so a partial copy under another name
  // would be caught here.
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_TRUE(e.path().filename() == "facture.pdf" || e.path().filename() == "plein") << e.path();
}

TEST_F(Backups, ListingFilterOrderAndTimes) {
  const fs::path folder = home_.home() / "liste";
  EXPECT_EQ(ok("sauvegarde_lister", R"({"dossier":)" + quoted(folder.string()) + "}"), json::array())
      << "a folder not there yet is created and empty";
  EXPECT_TRUE(fs::is_directory(folder));

  // 2026-03-14T08:15:27Z with fractions of 0, 3, 6 and 9 digits, one second apart.
  const std::time_t base = 1773476127;
  struct File {
    const char* name;
    long ns;
    std::time_t at;
  };
  // Fractions are printed in groups of three digits, as many as needed: 0 gives none, 123000000
  // gives .123, 123456000 gives .123456 and 123456700 gives .123456700.
  const File files[] = {
      {"calvorin-2026-03-14.json", 0, base},
      {"calvorin-avant-restauration-2026-03-14-091528.json", 123000000, base + 1},
      {"calvorin-mon-entreprise-2026-03-14.json", 123456000, base + 2},
      {"calvorin-x.json", 123456700, base + 3},
  };
  for (const auto& f : files) {
    spit(folder / f.name, "{}");
    // Set after the content is written, since spit would otherwise leave the current time on the
    // file.
    timespec ts[2] = {{f.at, f.ns}, {f.at, f.ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / f.name).c_str(), ts, 0), 0);
  }
  // Never listed: temporary files, other names, the rescue folder, a capital.
  for (const char* other : {"calvorin-2026-03-15.json.tmp", "Calvorin-2026-03-13.json", "calvorin.json", "notes.txt",
                            "calvorin-2026-03-12.JSON"})
    spit(folder / other, "{}");
  fs::create_directories(folder / "Secours");

  struct Zone {
    const char* tz;
    std::vector<std::string> modifie;  // newest first
  };
  // POSIX zone texts count hours west of UTC, so CET-1 is +01:00 and 3:30 is -03:30. Summer time
  // starts on the last Sunday of March, so 14 March is still at +01:00. For the newest file,
  // 08:15:30Z reads 09:15:30 in the first zone and 04:45:30 in the second.
  const Zone zones[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       {"2026-03-14T09:15:30.123456700+01:00", "2026-03-14T09:15:29.123456+01:00", "2026-03-14T09:15:28.123+01:00",
        "2026-03-14T09:15:27+01:00"}},
      {"<-0330>3:30",
       {"2026-03-14T04:45:30.123456700-03:30", "2026-03-14T04:45:29.123456-03:30", "2026-03-14T04:45:28.123-03:30",
        "2026-03-14T04:45:27-03:30"}},
  };
  for (const auto& z : zones) {
    auto list = ok("sauvegarde_lister", R"({"dossier":)" + quoted(folder.string()) + "}", z.tz);
    // Fatal, because the loop below indexes four entries.
    ASSERT_EQ(list.size(), 4u) << list.dump();
    for (std::size_t i = 0; i < 4; ++i) {
      // `files` runs from oldest to newest and the reply the other way, so entry 0 is compared
      // with files[3].
      const auto& f = files[3 - i];
      EXPECT_EQ(list[i]["nom"], f.name);
      EXPECT_EQ(list[i]["chemin"], (folder / f.name).string());
      EXPECT_EQ(list[i]["taille"], 2);
      EXPECT_EQ(list[i]["modifie"], z.modifie[i]) << z.tz;
    }
  }
  auto raw = invoke("sauvegarde_lister", R"({"dossier":)" + quoted(folder.string()) + "}");
  // Position 1 is just after the opening bracket, so "nom" is the first key. The raw text is
  // needed because parsing would sort the keys.
  EXPECT_EQ(raw.out.find("{\"nom\":"), 1u) << "keys in their order: " << raw.out;
  EXPECT_NE(raw.out.find("\",\"chemin\":\""), std::string::npos);
  EXPECT_NE(raw.out.find(",\"taille\":2,\"modifie\":\""), std::string::npos);
}

TEST_F(Backups, ReadingBack) {
  const fs::path dir = home_.home() / "ailleurs";
  fs::create_directories(dir / "dossier.json");
  // Reading accepts the extension in capitals, although the listing leaves such names out.
  spit(dir / "export.JSON", "{\"app\":\"calvorin\",\"n\":\"é\"}");
  spit(dir / "a.json", "{\"app\":\"calvorin\"}");
  spit(dir / "a.json.tmp", "{}");
  spit(dir / "sans", "{}");
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is "(", not a continuation byte, so the text is
  // invalid.
  spit(dir / "bad.json", std::string("{\"x\":\"\xC3\x28\"}"));
  ::mkfifo((dir / "tube.json").c_str(), 0600);
  const std::string ext = "Seul un fichier de sauvegarde .json peut être restauré.";
  struct Case {
    fs::path path;
    std::string out;       // reply or refusal
    bool accepted;
  };
  // The extension is judged first: "point." was never created, yet it gets the extension message
  // and not a reading error. Opening a pipe with no writer would block, so "tube.json" has to be
  // refused by its file type.
  const Case cases[] = {
      {dir / "export.JSON", quoted("{\"app\":\"calvorin\",\"n\":\"é\"}"), true},
      {dir / "a.json", quoted("{\"app\":\"calvorin\"}"), true},
      {dir / "a.json.tmp", ext, false},
      {dir / "sans", ext, false},
      {dir / "point.", ext, false},
      {dir / "absent.json", "Lecture de « " + (dir / "absent.json").string() + " » impossible : ", false},
      {dir / "bad.json", "Lecture de « " + (dir / "bad.json").string() + " » impossible : le fichier n'est pas un texte UTF-8 valide.", false},
      {dir / "dossier.json", "Lecture de « " + (dir / "dossier.json").string() + " » impossible : ", false},
      {dir / "tube.json", "Lecture de « " + (dir / "tube.json").string() + " » impossible : ce n'est pas un fichier ordinaire.", false},
  };
  for (const auto& c : cases) {
    auto r = invoke("sauvegarde_lire", R"({"chemin":)" + quoted(c.path.string()) + "}");
    // Drops the newline that ends the output.
    std::string out = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(r.exit_code, c.accepted ? 0 : 1) << c.path << " " << r.out;
    // Compares only as much as the expected text holds, so the entries ending in " : " leave the
    // system's reason open.
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.path;
  }
}

TEST_F(Backups, RescueCopies) {
  struct Case {
    std::string cle;
    std::string key;
  };
  // Each replaced character gives one dash whatever its length in bytes: "é/è" is five bytes but
  // becomes three dashes. Letters, digits, dots and underscores stay as they are here, and 80
  // letters are cut to 60.
  const Case cases[] = {
      {"calvorin.local_quotes", "calvorin.local_quotes"},
      {"é/è", "---"},
      {std::string(80, 'a'), std::string(60, 'a')},
      {"clé 1", "cl--1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s::sanitize_rescue_key(c.cle), c.key) << c.cle;
    // The content "[brut" is not valid JSON on purpose: a rescue copy keeps unreadable data
    // unchanged, without the marker check of an ordinary backup.
    auto r = ok("sauvegarde_secours", R"({"dossier":null,"cle":)" + quoted(c.cle) + R"(,"contenu":"[brut")" + "}");
    fs::path p = r.get<std::string>();
    EXPECT_EQ(p.parent_path(), default_folder() / "Secours");
    // The dots of the expected key are escaped, otherwise they would match any character in the
    // pattern.
    EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("secours-" + std::regex_replace(c.key, std::regex(R"(\.)"), "\\.") +
                                                                   R"(-\d{4}-\d\d-\d\d-\d{6}\.txt)")))
        << p;
    EXPECT_EQ(slurp(p), "[brut");
    // (A long run of letters is masked by the journal as a possible secret.)
    if (c.cle.size() < 40)
      EXPECT_NE(journal().find("[AVERT] sauvegarde — Données illisibles de « " + c.cle + " » copiées dans " + p.string()),
              std::string::npos)
        << journal();
  }
  fs::create_directories(home_.home() / "d");
  // A file takes the name of the rescue subfolder while its parent "d" is fine, which leads to the
  // rescue folder's own message.
  spit(home_.home() / "d" / "Secours", "x");
  auto m = refused("sauvegarde_secours", R"({"dossier":)" + quoted((home_.home() / "d").string()) + R"(,"cle":"k","contenu":"x"})");
  EXPECT_TRUE(m.rfind("Dossier de secours impossible : ", 0) == 0) << m;
}

// ---- in process ----------------------------------------------------------------

std::string daily(int y, int m, int d) {
  char b[32];
  std::snprintf(b, sizeof b, "calvorin-%04d-%02d-%02d.json", y, m, d);
  return b;
}

TEST(Retention, KeepsThirtyAndOnePerMonthForAYear) {
  t::TempDir dir;
  // Every day from 1 October 2025 to 14 February 2026.
  std::vector<std::string> all;
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 9 mean October 2025. In UTC a day is
  // always 86400 seconds of time_t, so the steps cannot skip or repeat a date.
  tm.tm_year = 125, tm.tm_mon = 9, tm.tm_mday = 1, tm.tm_hour = 12;
  for (std::time_t at = timegm(&tm);; at += 86400) {
    std::tm d{};
    gmtime_r(&at, &d);
    std::string n = daily(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday);
    all.push_back(n);
    spit(dir.path() / n, "{}");
    if (n == daily(2026, 2, 14)) break;
  }
  // None of these is a daily backup, 30 February included since that date does not exist, so
  // rotation must leave them alone however old they look.
  const char* others[] = {"calvorin-avant-restauration-2020-01-01-101010.json", "calvorin-2026-02-30.json",
                          "Calvorin-2025-01-01.json", "calvorin-2024-01-01.json.tmp", "calvorin-mon-2026-01-01.json"};
  for (auto o : others) spit(dir.path() / o, "{}");
  fs::create_directories(dir.path() / "Secours");

  auto removed = s::rotate_daily_backups(dir.path(), {2026, 2, 14});
  std::set<std::string> kept;
  // The thirty newest are 16 to 31 January (16 files) and 1 to 14 February (14 files). Beyond
  // them, the newest file of each earlier month stays: 31 December, 30 November and 31 October.
  for (int d = 16; d <= 31; ++d) kept.insert(daily(2026, 1, d));
  for (int d = 1; d <= 14; ++d) kept.insert(daily(2026, 2, d));
  kept.insert(daily(2025, 12, 31));
  kept.insert(daily(2025, 11, 30));
  kept.insert(daily(2025, 10, 31));
  std::vector<std::string> expected;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (!kept.count(*it)) expected.push_back(*it);
  // The range covers 31 + 30 + 31 + 31 + 14 = 137 days; 33 are kept, which leaves 104. This guards
  // the test's own arithmetic before the comparison.
  EXPECT_EQ(expected.size(), 104u);
  EXPECT_EQ(removed, expected) << "newest first";
  for (const auto& k : kept) EXPECT_TRUE(fs::exists(dir.path() / k)) << k;
  for (auto o : others) EXPECT_TRUE(fs::exists(dir.path() / o)) << o;
  EXPECT_TRUE(s::rotate_daily_backups(dir.path(), {2026, 2, 14}).empty()) << "a second pass removes nothing";
  // A missing folder gives an empty list, not an exception.
  EXPECT_TRUE(s::rotate_daily_backups(dir.path() / "absent", {2026, 2, 14}).empty());
}

TEST(Retention, WindowOfTwelveMonths) {
  struct Case {
    std::vector<std::string> files;
    s::Date today;
    std::vector<std::string> removed;
  };
  // 31 recent files so that the older ones stand outside the 30 newest.
  std::vector<std::string> recent;
  // With today in early 2027, the thirty newest are 2 to 31 January. 1 January falls just outside,
  // and as 31 January already stands for its month, it is removed in the first two cases.
  for (int d = 1; d <= 31; ++d) recent.push_back(daily(2027, 1, d));
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.end(), recent.begin(), recent.end());
    return extra;
  };
  // In the first case 20 March 2026 stays as the newest of its month, so 5 March goes, and 10
  // February goes because its month is outside the window. In the second, 1 February 2026 is alone
  // in the oldest month still covered and stays, while 31 January 2026 goes.
  const Case cases[] = {
      // February of the year before lies outside the window in February.
      {with({daily(2026, 2, 10), daily(2026, 3, 5), daily(2026, 3, 20)}), {2027, 2, 1},
       {daily(2027, 1, 1), daily(2026, 3, 5), daily(2026, 2, 10)}},
      // In January the window starts in February of the year before.
      {with({daily(2026, 1, 31), daily(2026, 2, 1)}), {2027, 1, 31}, {daily(2027, 1, 1), daily(2026, 1, 31)}},
      // A file dated after today is in the window too.
      {{daily(2027, 6, 1), daily(2027, 6, 2)}, {2027, 2, 1}, {}},
  };
  for (const auto& c : cases) {
    t::TempDir dir;
    for (const auto& f : c.files) spit(dir.path() / f, "{}");
    EXPECT_EQ(s::rotate_daily_backups(dir.path(), c.today), c.removed);
  }
}

// ---- interrupted writes ----------------------------------------------------------

TEST(InterruptedWrite, KilledAtAnyMomentLeavesAWholeFile) {
  t::TempHome home;
  const fs::path data = home.home() / "donnees";
  const fs::path folder = home.home() / "copies";
  fs::create_directories(folder);
  // Two large snapshots of different sizes.
  auto snapshot = [](char fill, std::size_t n) {
    return "{\"version\":4,\"app\":\"calvorin\",\"bourrage\":\"" + std::string(n, fill) + "\"}";
  };
  // The fill letters and lengths differ (4 MiB and 2 MiB of padding), so a truncated file or a
  // mixture of both equals neither text.
  const std::string a = snapshot('a', 4 << 20), b = snapshot('b', 2 << 20);
  const fs::path a_args = home.home() / "a.args", b_args = home.home() / "b.args";
  t::write_file(a_args, R"({"dossier":)" + quoted(folder.string()) + R"(,"contenu":)" + quoted(a) + "}");
  t::write_file(b_args, R"({"dossier":)" + quoted(folder.string()) + R"(,"contenu":)" + quoted(b) + "}");
  auto env = home.env();
  env["TZ"] = "UTC0";
  auto write_once = [&](const fs::path& args) {
    return t::run({CALVORIN_INVOKE, "--data-dir", data.string(), "sauvegarde_ecrire", "@" + args.string()}, env, 60s);
  };
  // One write, timed, sets the span the kills fall in (the machine may be busy).
  auto started = std::chrono::steady_clock::now();
  auto first = write_once(a_args);
  ASSERT_EQ(first.exit_code, 0) << first.out;
  // The path comes from the reply. This first write also makes sure that the file exists before
  // its time is read in the rounds.
  const fs::path daily = json::parse(first.out)["chemin"].get<std::string>();
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

  std::mt19937 rng(20261216);
  // The pause runs up to twice the time of one write, with a floor of 20 ms: a span of 45 ms gives
  // 0 to 90, a span of 5 ms gives 0 to 20. The seed is fixed, but the pauses still depend on the
  // measured span.
  std::uniform_int_distribution<long> pause(0, std::max<long>(20, 2 * span.count()));
  for (int round = 0; round < 20; ++round) {
    // Read before the child starts; read later, it could miss the first replacement and the wait
    // would look for a further one.
    const auto before = fs::last_write_time(daily);
    t::Process child({CALVORIN_INVOKE, "--data-dir", data.string(), "--loop", "sauvegarde_ecrire", "@" + a_args.string(),
                      "@" + b_args.string()},
                     env);
    // Once the loop has replaced the file, the kill lands anywhere in the following writes.
    ASSERT_TRUE(t::wait_until([&] { return fs::last_write_time(daily) != before || !child.running(); }, 60s, 5ms));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    // If the loop had already ended, the kill would interrupt nothing and the round would prove
    // nothing.
    ASSERT_TRUE(child.running()) << "the loop ended early: " << child.wait(1s).out;
    // SIGKILL cannot be caught, so the program gets no chance to tidy up; this is why temporary
    // files are tolerated below.
    child.kill_now(SIGKILL);
    (void)child.wait(5s);
    for (const auto& e : fs::directory_iterator(folder)) {
      std::string name = e.path().filename().string();
      // 24 characters is the length of a complete daily name, while its temporary form has 28. A
      // complete name must hold one whole snapshot; other entries must end in ".json.tmp", which
      // is 9 characters.
      if (name.size() == 24) {
        std::string text = slurp(e.path());
        EXPECT_TRUE(text == a || text == b) << "round " << round << ": " << text.size() << " bytes";
      } else {
        EXPECT_TRUE(name.size() > 9 && name.substr(name.size() - 9) == ".json.tmp") << name;
      }
    }
    auto list = t::run({CALVORIN_INVOKE, "--data-dir", data.string(), "sauvegarde_lister",
                        R"({"dossier":)" + quoted(folder.string()) + "}"},
                       env, 30s);
    ASSERT_EQ(list.exit_code, 0);
    for (const auto& e : json::parse(list.out)) EXPECT_EQ(e["nom"].get<std::string>().size(), 24u) << "no temporary file listed";
  }
  // After twenty kills an ordinary write must still succeed. It uses the shorter snapshot, so the
  // remains of a longer temporary file would show up as extra bytes.
  auto last = write_once(b_args);
  ASSERT_EQ(last.exit_code, 0) << last.out;
  EXPECT_EQ(slurp(daily), b);
}

}  // namespace
