/*
 * Runs the file commands on real files below a temporary home and checks both what they answer and
 * what they leave on disk. A command that opens something reaches a small script placed first in
 * PATH, which appends its arguments to a record file; the test then waits for that record and
 * compares it. The record grows with each opening, so it is removed before a second one in the
 * same test. PATH belongs to the whole process and is put back after each test. Many refusals are
 * compared as whole French sentences, so a change of wording fails here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "commands/files.h"
#include "platform/platform.h"
#include "test_support.h"

namespace c = calvorin::commands;
namespace t = calvorin::testing;
namespace p = calvorin::platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Points HOME and XDG_* at a temporary tree, and PATH at a fake xdg-open
// that records its arguments.
class FileCommands : public ::testing::Test {
 protected:
  // The home is applied first because the script's folder and the record both lie under it. The
  // record itself is not created: its absence means that nothing has been opened yet.
  void SetUp() override {
    home_.apply_to_process();
    bin_ = home_.home() / "bin";
    fs::create_directories(bin_);
    record_ = home_.home() / "opened.txt";
    // One line is printed per argument, so a path wrongly split in two would show up as two lines.
    t::write_file(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record_.string() + "'\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    // Copied into a string because the setenv below may invalidate the pointer getenv returned; an
    // unset PATH is kept as empty, since a std::string cannot be built from null.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The fake comes first so that it wins over an installed xdg-open, while other programs are
    // still found.
    setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  // Waits for the record to appear, since the opener may still be running when the command has
  // returned. A record left by an earlier opening would end the wait at once and give stale text.
  std::string opened() {
    t::wait_until([&] { return fs::exists(record_); }, 30s);
    return t::read_file(record_);
  }

  t::TempHome home_;
  fs::path bin_, record_;
  std::string old_path_;
};

const std::string kOpenMissing =
    "Ce fichier est introuvable — il a sans doute été déplacé ou supprimé depuis son téléchargement. Régénérez-le "
    "(Aperçu → PDF).";

TEST_F(FileCommands, OpenPathLinksAndLocalPaths) {
  // A link with nothing after its scheme is still handed over unchanged and not looked up on disk.
  EXPECT_TRUE(c::open_path("mailto:").ok());
  EXPECT_EQ(opened(), "mailto:\n");
  fs::remove(record_);

  // A capitalised scheme is a local path, and that one does not exist.
  auto r = c::open_path("HTTPS://example.org");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kOpenMissing);

  // A folder opens like a file, with an absolute path.
  fs::create_directories(home_.home() / "dossier");
  // The relative name below is resolved against the current folder, so the test moves into the
  // temporary home. The opener must still receive the absolute path.
  ASSERT_EQ(chdir(home_.home().c_str()), 0);
  EXPECT_TRUE(c::open_path("dossier").ok());
  EXPECT_EQ(opened(), (home_.home() / "dossier").string() + "\n");

  // Texts that a shell would interpret are handed over as one argument.
  fs::remove(record_);
  // The name holds a space, a semicolon, a command substitution and a single quote. If a shell
  // read it, touch would create "pwned" in the current folder, which is the temporary home since
  // the chdir above; that is where the last check looks.
  std::string odd = (home_.home() / "a b;$(touch pwned)'x").string();
  t::write_file(odd, "");
  EXPECT_TRUE(c::open_path(odd).ok());
  EXPECT_EQ(opened(), odd + "\n");
  EXPECT_FALSE(fs::exists(home_.home() / "pwned"));
}

// A variable set for the program's own engine stays out of what it opens for
// the user; one the user set goes through, and is never overwritten.
TEST_F(FileCommands, OpenedProgramsDoNotInheritTheEngineOnlyVariables) {
  // The form ${NAME-absente} prints "absente" only when the variable is unset, not when it is
  // empty, so the script tells a removed variable from a blanked one.
  t::write_file(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s %s\\n' \"${CALVORIN_TEST_MOTEUR-absente}\" "
                                   "\"${CALVORIN_TEST_UTILISATEUR-absente}\" >> '" + record_.string() + "'\n");
  // The user's value has to be in place before set_for_own_libraries is called on the same name,
  // otherwise there would be nothing to preserve.
  setenv("CALVORIN_TEST_UTILISATEUR", "mienne", 1);
  p::set_for_own_libraries("CALVORIN_TEST_MOTEUR", "1");
  p::set_for_own_libraries("CALVORIN_TEST_UTILISATEUR", "autre");
  // Inside this process the engine's variable is visible; the opened program, checked below, must
  // not see it.
  EXPECT_STREQ(std::getenv("CALVORIN_TEST_MOTEUR"), "1");
  EXPECT_STREQ(std::getenv("CALVORIN_TEST_UTILISATEUR"), "mienne");
  EXPECT_TRUE(c::open_path("mailto:").ok());
  EXPECT_EQ(opened(), "absente mienne\n");
  unsetenv("CALVORIN_TEST_MOTEUR");
  unsetenv("CALVORIN_TEST_UTILISATEUR");
}

TEST_F(FileCommands, OpenPathReportsAMissingOpener) {
  // The file exists, so the refusal can only come from the opener and not from the check for a
  // missing file.
  t::write_file(home_.home() / "f.pdf", "x");
  setenv("PATH", "/nonexistent", 1);
  auto r = c::open_path((home_.home() / "f.pdf").string());
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
}

TEST_F(FileCommands, RevealInFolder) {
  // The name is both missing and holds a quotation mark. The answer speaks of the missing file,
  // which fixes the order of the two checks.
  auto missing = c::reveal_in_folder((home_.home() / "absent\"x").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "Ce fichier est introuvable — il a sans doute été déplacé ou supprimé depuis l'extérieur de Calvorin.");

  // This file does exist, so the call gets past the first check and is refused for its quotation
  // mark.
  auto quoted = home_.home() / "a\"b.pdf";
  t::write_file(quoted, "x");
  auto q = c::reveal_in_folder(quoted.string());
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error(),
            "Ce nom de fichier contient un guillemet : impossible de le localiser dans le gestionnaire de fichiers. "
            "Renommez-le.");

  // Without a session bus, the parent folder is opened instead.
  auto file = home_.home() / "docs" / "f.pdf";
  fs::create_directories(file.parent_path());
  t::write_file(file, "x");
  EXPECT_TRUE(c::reveal_in_folder(file.string()).ok());
  EXPECT_EQ(opened(), file.parent_path().string() + "\n");
}

TEST_F(FileCommands, SaveAndReadFile) {
  // Neither "a" nor "b" exists yet: save_file has to create the parents itself.
  auto path = (home_.home() / "a" / "b" / "export.csv").string();
  // Bytes 0 and 255 would expose any handling of the content as text.
  std::vector<std::uint8_t> bytes{0, 1, 2, 255, 'x'};
  auto r = c::save_file(path, bytes);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), path);
  EXPECT_EQ(c::read_file(path).value(), bytes);

  // Replacing keeps nothing of the old content.
  ASSERT_TRUE(c::save_file(path, {'y'}).ok());
  // One byte is left of the former five, so the file was truncated and not merely overwritten at
  // its start.
  EXPECT_EQ(c::read_file(path).value(), std::vector<std::uint8_t>{'y'});

  auto empty = (home_.home() / "vide.txt").string();
  ASSERT_TRUE(c::save_file(empty, {}).ok());
  EXPECT_EQ(fs::file_size(empty), 0u);

  // A write that "succeeds" without leaving a file of that size.
  auto dev = c::save_file("/dev/null", bytes);
  // The device accepts the five bytes but keeps none, so the failure shows only when the result is
  // examined after the write.
  ASSERT_FALSE(dev.ok());
  EXPECT_EQ(dev.error(),
            "Le fichier n'a pas pu etre enregistre sous ce nom. « null » designe un fichier special du systeme ou un "
            "chemin invalide : renommez le document puis reessayez.");

  // A link keeps pointing at its file, which gets the new content.
  auto real = home_.home() / "reel.txt";
  auto link = home_.home() / "lien.txt";
  t::write_file(real, "ancien");
  fs::create_symlink(real, link);
  ASSERT_TRUE(c::save_file(link.string(), {'n', 'e', 'u', 'f'}).ok());
  // Putting a new file in the link's place would leave a regular file here and the old text in the
  // target.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(t::read_file(real), "neuf");

  EXPECT_FALSE(c::read_file((home_.home() / "absent").string()).ok());
  EXPECT_FALSE(c::read_file(home_.home().string()).ok());
  // A parent that is a file cannot be created.
  EXPECT_FALSE(c::save_file(empty + "/x.txt", bytes).ok());
}

TEST(JoinPath, RefusalsAndJoins) {
  auto refusal = [](const std::string& name) {
    return "Nom de fichier invalide : « " + name +
           " ». Indiquez un simple nom de fichier, sans dossier ni lettre de lecteur.";
  };
  // Both separator styles, drive letters, the dot names and blank names are refused on this
  // platform too, although a backslash is legal in a Linux file name. The message repeats the name
  // exactly as given, even when it is empty or three spaces.
  for (std::string bad : {"a\\b", "C:facture.pdf", "c:\\x.pdf", "\\x.pdf", "/x.pdf", "a/b", "..", ".", "   ", "",
                          "\\\\serveur\\partage"}) {
    auto r = c::join_path("/home/u", bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), refusal(bad));
  }
  EXPECT_EQ(c::join_path("/home/u", "Facture F-2026-0001.pdf").value(), "/home/u/Facture F-2026-0001.pdf");
  // A folder that already ends in a separator gets no second one, and the spaces after the name
  // are kept. Two lines below, a trailing backslash counts as a separator as well.
  EXPECT_EQ(c::join_path("/home/u/", "x.pdf  ").value(), "/home/u/x.pdf  ");
  EXPECT_EQ(c::join_path("", "x.pdf").value(), "x.pdf");
  EXPECT_EQ(c::join_path("C:\\Users\\", "x.pdf").value(), "C:\\Users\\x.pdf");
}

TEST_F(FileCommands, DeleteFile) {
  // Deleting what is already absent succeeds: the wanted state is reached.
  EXPECT_TRUE(c::delete_file((home_.home() / "absent.pdf").string()).ok());
  // A missing parent counts as deleted too.
  auto under_file = home_.home() / "f.txt";
  t::write_file(under_file, "x");
  // Here the parent is a regular file, so the system reports "not a directory" instead of "no such
  // file"; both mean that nothing is there.
  EXPECT_TRUE(c::delete_file((under_file / "x").string()).ok());

  EXPECT_TRUE(c::delete_file(under_file.string()).ok());
  EXPECT_FALSE(fs::exists(under_file));

  // A folder is not a file: refused, still there.
  auto dir = home_.home() / "dossier";
  fs::create_directories(dir);
  auto r = c::delete_file(dir.string());
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests the start of the text. The system's own reason follows in the
  // parenthesis and is left uncompared.
  EXPECT_EQ(r.error().rfind("« dossier » n'a pas pu être supprimé (", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("Le fichier est TOUJOURS sur le disque."), std::string::npos);
  EXPECT_TRUE(fs::exists(dir));

  // Root is not held back by permission bits, so the denials below would not happen.
  if (geteuid() != 0) {
    // Denied, and a path that cannot even be examined, are both reported.
    auto locked = home_.home() / "verrou";
    fs::create_directories(locked);
    t::write_file(locked / "f.pdf", "x");
    // Removing a file needs write permission on its folder, not on the file: 0500 lets the folder
    // be read and entered but not changed.
    chmod(locked.c_str(), 0500);
    auto denied = c::delete_file((locked / "f.pdf").string());
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error(),
              "« f.pdf » n'a pas pu être supprimé : le fichier est en lecture seule ou protégé. Il est TOUJOURS sur le "
              "disque.");
    // With no permission at all the folder cannot be entered, so even looking at the file fails.
    // That must not be taken for an absent file.
    chmod(locked.c_str(), 0);
    auto unexaminable = c::delete_file((locked / "f.pdf").string());
    ASSERT_FALSE(unexaminable.ok());
    EXPECT_NE(unexaminable.error().find("TOUJOURS sur le disque"), std::string::npos);
    // Given back before the check, which has to enter the folder, and so that the temporary tree
    // can be removed.
    chmod(locked.c_str(), 0700);
    EXPECT_TRUE(fs::exists(locked / "f.pdf"));
  }
}

TEST_F(FileCommands, DocumentsFolderAndImports) {
  auto docs = c::app_documents_dir();
  ASSERT_TRUE(docs.ok());
  EXPECT_EQ(docs.value(), (home_.app_dir() / "Documents").string());
  EXPECT_TRUE(fs::is_directory(docs.value()));

  auto src = home_.home() / "Relevé bancaire.pdf";
  t::write_file(src, "0123456789");
  auto a = c::copy_into_documents(src.string());
  // The same source is imported twice, 2 ms apart, and the two copies must get different paths.
  std::this_thread::sleep_for(2ms);
  auto b = c::copy_into_documents(src.string());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().name, "Relevé bancaire.pdf");
  EXPECT_EQ(a.value().size, 10u);
  EXPECT_NE(a.value().path, b.value().path);
  auto stored = fs::path(a.value().path).filename().string();
  // The first dash ends the leading digits; what follows is the original name, accents and space
  // included.
  auto dash = stored.find('-');
  EXPECT_EQ(stored.substr(dash + 1), "Relevé bancaire.pdf");
  EXPECT_EQ(stored.substr(0, dash).find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(fs::path(a.value().path).parent_path(), home_.app_dir() / "Documents");

  // Removed so that the next call shows its order of work: the folder is created again even though
  // the name is then refused.
  fs::remove_all(home_.app_dir() / "Documents");
  auto bad = c::copy_into_documents((home_.home() / "..").string());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Nom de fichier invalide");
  EXPECT_TRUE(fs::is_directory(home_.app_dir() / "Documents"));
  EXPECT_FALSE(c::copy_into_documents((home_.home() / "absent.pdf").string()).ok());
}

TEST_F(FileCommands, DownloadFolderFromUserDirs) {
  EXPECT_EQ(c::default_download_dir().value(), (home_.home() / "Downloads").string());
  t::write_file(home_.config_home() / "user-dirs.dirs", "# x\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  // $HOME is replaced by the home path, and the folder is only named: the next check finds that it
  // was not created.
  EXPECT_EQ(c::default_download_dir().value(), home_.home().string() + "/Téléchargements");
  EXPECT_FALSE(fs::exists(home_.home() / "Téléchargements"));
}

}  // namespace

namespace {

// The system would read such a path up to its NUL and act on another file.
TEST_F(FileCommands, PathsHoldingNulAreRefusedBeforeTheDisk) {
  auto important = home_.home() / "important.txt";
  t::write_file(important, "garder");
  // The length is given explicitly because a constructor without it would stop at the NUL; the
  // tail is 14 bytes, NUL included.
  const std::string nul_path = important.string() + std::string("\0-pas-celui-ci", 14);
  // The three bytes are U+2400, the visible symbol shown in place of the NUL.
  const std::string shown = important.string() + "\xE2\x90\x80-pas-celui-ci";
  const std::string sentence =
      "Le chemin « " + shown + " » contient un caractère nul : il ne peut désigner aucun fichier. Renommez-le.";
  // Each command is called once for its status and once for its error. A success yields an empty
  // text, which then fails the comparison under the command's name.
  std::vector<std::pair<const char*, std::string>> refusals = {
      {"delete_file", c::delete_file(nul_path).ok() ? "" : c::delete_file(nul_path).error()},
      {"save_file", c::save_file(nul_path, {1, 2}).ok() ? "" : c::save_file(nul_path, {1, 2}).error()},
      {"read_file", c::read_file(nul_path).ok() ? "" : c::read_file(nul_path).error()},
      {"open_path", c::open_path(nul_path).ok() ? "" : c::open_path(nul_path).error()},
      {"reveal_in_folder", c::reveal_in_folder(nul_path).ok() ? "" : c::reveal_in_folder(nul_path).error()},
      {"copy_into_documents", c::copy_into_documents(nul_path).ok() ? "" : c::copy_into_documents(nul_path).error()},
      {"join_path dir", c::join_path(nul_path, "f.pdf").ok() ? "" : c::join_path(nul_path, "f.pdf").error()},
  };
  for (auto& [name, error] : refusals) EXPECT_EQ(error, sentence) << name;
  auto name_nul = c::join_path(home_.home().string(), std::string("f\0.pdf", 6));
  ASSERT_FALSE(name_nul.ok());
  EXPECT_EQ(name_nul.error(),
            "Le chemin « f\xE2\x90\x80.pdf » contient un caractère nul : il ne peut désigner aucun fichier. Renommez-le.");
  // This is the file a path cut at its NUL would have named: a deletion or a save would have
  // destroyed its content.
  EXPECT_EQ(t::read_file(important), "garder");
  EXPECT_FALSE(fs::exists(home_.home() / "Documents"));
  EXPECT_FALSE(fs::exists(record_));  // nothing was handed to the opener
}

// A path with no last component is answered at once, naming the whole path.
TEST_F(FileCommands, DeletingARootOrAParentIsRefusedAtOnce) {
  auto sub = home_.home() / "a";
  fs::create_directories(sub);
  // The loop variable hides the namespace alias p, hence the full calvorin::platform name in the
  // expected text.
  for (const std::string& p : std::vector<std::string>{"/", "//", "///", sub.string() + "/..", sub.string() + "/../", "..", "."}) {
    auto r = c::delete_file(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error(), "« " + p + " » n'a pas pu être supprimé (" + calvorin::platform::system_error_text(EISDIR) +
                             "). Le fichier est TOUJOURS sur le disque.");
  }
  EXPECT_TRUE(fs::exists(sub));
}

}  // namespace
