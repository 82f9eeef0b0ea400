/*
 * Checks the command table in process, then runs commands through the calvorin-invoke program and
 * compares exit codes and replies. Each invocation is a separate process, so what one command
 * leaves for the next passes through the data folder and the temporary home, and the order of the
 * cases matters. A shared fixture supplies both folders and the call itself. The later tests use
 * it for a folder name that is not UTF-8 and for special or oversized files, where a refusal must
 * come without waiting.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/interface_storage.h"
#include "lib/dispatcher.h"
#include "test_support.h"

namespace l = calvorin::lib;
namespace t = calvorin::testing;
using namespace std::chrono_literals;

namespace {

// The counts are fixed by hand, so adding, removing or moving a command to another mode means
// updating them here.
TEST(CommandTable, SeventySixNamesInThreeModes) {
  ASSERT_EQ(l::command_count(), 76u);
  int sync = 0, inl = 0, async = 0;
  for (size_t i = 0; i < l::command_count(); ++i) {
    auto m = l::command_at(i).mode;
    // Each comparison adds 0 or 1. As 36 + 8 + 32 = 76, the three totals together also show that
    // no command has a mode outside these three.
    sync += m == l::Mode::sync;
    inl += m == l::Mode::inline_sync;
    async += m == l::Mode::async;
  }
  EXPECT_EQ(sync, 36);
  EXPECT_EQ(inl, 8);
  EXPECT_EQ(async, 32);
  EXPECT_NE(l::find_command("quote_list"), nullptr);
  // Another case, a trailing space, a mere prefix and the empty name must all miss: the lookup
  // neither trims nor completes.
  for (auto name : {"Quote_list", "quote_list ", "quote", ""}) EXPECT_EQ(l::find_command(name), nullptr) << name;
}

// Each case runs calvorin-invoke once against one shared data folder, in order.
struct Case {
  const char* command;
  std::string args;
  // The program exits with 0 for a reply and 1 for a rejection. Its other codes, 2 for wrong usage
  // and 3 for a database that cannot be prepared, are not expected in these cases.
  int exit;
  std::string out;  // exact reply or rejection; empty: not checked
};

// gtest builds a new fixture for each test, so the tests do not see each other's settings, secrets
// or files. Within one test the calls share everything.
class Invoke : public ::testing::Test {
 protected:
  // Starts a new process for each call, with a limit of 30 s. A command that blocks therefore ends
  // as timed_out instead of hanging the test run.
  t::ProcessResult invoke(const std::string& cmd, const std::string& args) {
    // The environment points at the temporary home, so the secret key and the Downloads folder are
    // looked for there and not in the home of whoever runs the tests.
    auto env = home_.env();
    return t::run({CALVORIN_INVOKE, "--data-dir", dir().string(), cmd, args}, env, 30s);
  }
  // The folder need not exist: calvorin-invoke creates it, with its database, on the first call.
  std::filesystem::path dir() const { return home_.home() / "donnees"; }
  t::TempHome home_;
};

// The cases build on one another. settings_get gives null until settings_set has stored " v ",
// which must come back with its spaces; the same value is read again after the deep nesting case.
// The file saved as [0,1,255] is read, overwritten, read as [0,7] and finally deleted. Moving a
// case can break those after it.
TEST_F(Invoke, ArgumentErrorsAndReplies) {
  const std::string file = (home_.home() / "f.bin").string();
  // In the nesting case, {"key": takes 7 characters, so column 135 is the 128th bracket. Under a
  // key that is not read, 50000 levels pass. For the storage edits, characters 0 to 6 of "sombre"
  // are replaced to give "clair", of length 5; the next edit ends at 9, beyond those 5, and is
  // refused.
  const Case cases[] = {
      // Names are matched exactly.
      {"settings_get ", R"({"key":"k"})", 1, "Command settings_get  not found"},
      {"Settings_get", R"({"key":"k"})", 1, "Command Settings_get not found"},
      {"settings", R"({})", 1, "Command settings not found"},
      {"ai_chat", R"({})", 1, "invalid args `input` for command `ai_chat`: command ai_chat missing required key input"},
      // Missing, null, mistyped; keys are exact; extra keys ignored; first failure wins.
      {"settings_get", R"({})", 1, "invalid args `key` for command `settings_get`: command settings_get missing required key key"},
      {"settings_get", R"({"Key":"k"})", 1, "invalid args `key` for command `settings_get`: command settings_get missing required key key"},
      {"settings_get", R"([])", 1, "invalid args `key` for command `settings_get`: command settings_get missing required key key"},
      {"settings_get", R"("k")", 1, "invalid args `key` for command `settings_get`: command settings_get missing required key key"},
      {"settings_get", R"({"key":5})", 1, "invalid args `key` for command `settings_get`: invalid type: integer `5`, expected a string"},
      {"settings_set", R"({"key":"k","value":null})", 1, "invalid args `value` for command `settings_set`: invalid type: null, expected a string"},
      {"settings_set", R"({"key":1,"value":2})", 1, "invalid args `key` for command `settings_set`: invalid type: integer `1`, expected a string"},
      {"settings_get", R"({"key":"k"})", 0, "null"},
      {"settings_set", R"({"key":"k","value":" v ","extra":1})", 0, "null"},
      {"settings_get", R"({"key":"k"})", 0, R"(" v ")"},
      // Optional count.
      {"journal_read", R"({"lines":-1})", 1, "invalid args `lines` for command `journal_read`: invalid value: integer `-1`, expected usize"},
      {"journal_read", R"({"lines":2.5})", 1, "invalid args `lines` for command `journal_read`: invalid type: floating point `2.5`, expected usize"},
      {"journal_read", R"({"lines":"3"})", 1, "invalid args `lines` for command `journal_read`: invalid type: string \"3\", expected usize"},
      {"journal_write", R"({"level":"INFO","source":"interface","message":"bonjour\nà tous"})", 0, "null"},
      {"journal_write", R"({"level":"INFO","source":"interface"})", 1,
       "invalid args `message` for command `journal_write`: command journal_write missing required key message"},
      {"journal_read", R"({"lines":null})", 0, ""},
      {"journal_read", R"({"lines":-0})", 0, ""},  // -0 is 0, as in the records
      {"journal_path", R"({})", 0, ""},
      // Byte lists.
      {"save_file", (R"({"path":")" + file + R"(","bytes":[1,256]})"), 1,
       "invalid args `bytes` for command `save_file`: invalid value: integer `256`, expected u8"},
      {"save_file", (R"({"path":")" + file + R"(","bytes":[1,-1]})"), 1,
       "invalid args `bytes` for command `save_file`: invalid value: integer `-1`, expected u8"},
      {"save_file", (R"({"path":")" + file + R"(","bytes":[1.5]})"), 1,
       "invalid args `bytes` for command `save_file`: invalid type: floating point `1.5`, expected u8"},
      {"save_file", (R"({"path":")" + file + R"(","bytes":"abc"})"), 1,
       "invalid args `bytes` for command `save_file`: invalid type: string \"abc\", expected a sequence"},
      {"save_file", (R"({"path":")" + file + R"(","bytes":[0,1,255]})"), 0, "\"" + file + "\""},
      {"read_file", (R"({"path":")" + file + R"("})"), 0, "[0,1,255]"},
      // Read from the text as the page sends it: -0 is a byte, a later key wins.
      {"save_file", (R"({"path":")" + file + R"(","bytes":[9],"bytes":[-0,7]})"), 0, "\"" + file + "\""},
      {"read_file", (R"({"path":")" + file + R"("})"), 0, "[0,7]"},
      {"save_file", (R"({"path":")" + file + R"(","bytes":[300,"x"]})"), 1,
       "invalid args `bytes` for command `save_file`: invalid value: integer `300`, expected u8"},
      {"save_file", (R"({"bytes":[1,2],"path":5})"), 1,
       "invalid args `path` for command `save_file`: invalid type: integer `5`, expected a string"},
      {"save_file", (R"({"path":")" + file + R"(","bytes":[1,2})"), 1, ""},
      // Nesting: bounded as in the records for a key that is read, skipped for the others.
      {"settings_get", R"({"key":)" + std::string(200, '[') + std::string(200, ']') + "}", 1,
       "recursion limit exceeded at line 1 column 135"},
      {"settings_get", R"({"key":"k","x":)" + std::string(50000, '[') + std::string(50000, ']') + "}", 0, R"(" v ")"},
      {"join_path", R"({"dir":"/tmp","filename":"a/b"})", 1,
       "Nom de fichier invalide : « a/b ». Indiquez un simple nom de fichier, sans dossier ni lettre de lecteur."},
      {"join_path", R"({"dir":"/tmp","filename":"f.pdf"})", 0, R"("/tmp/f.pdf")"},
      {"delete_file", (R"({"path":")" + file + R"("})"), 0, "null"},
      // Secrets.
      {"api_key_set", R"({"provider":"claude","value":"   "})", 1,
       "Aucune valeur saisie : collez la clé (ou le mot de passe) avant d'enregistrer."},
      {"api_key_set", R"({"provider":"claude","value":"sk-abcdef"})", 0, ""},
      {"api_key_list", R"({})", 0, R"(["claude"])"},
      // The interface's storage: a write is answered once stored.
      {"stockage_ecrire", R"({"cle":"calvorin.theme","valeur":"sombre"})", 0, "null"},
      {"stockage_ecrire", R"({"cle":"","valeur":"x"})", 1, "La clé de stockage est vide."},
      {"stockage_ecrire", R"({"cle":"calvorin.theme","valeur":null})", 1,
       "invalid args `valeur` for command `stockage_ecrire`: invalid type: null, expected a string"},
      {"stockage_effacer", R"({"cle":"calvorin.absente"})", 0, "null"},
      {"stockage_modifier", R"({"cle":"calvorin.theme","debut":0,"fin":6,"texte":"clair","longueur":5})", 0, "null"},
      {"stockage_modifier", R"({"cle":"calvorin.theme","debut":2,"fin":9,"texte":"","longueur":2})", 1,
       "La modification de « calvorin.theme » sort de sa valeur."},
      {"stockage_empreinte", R"({"cle":"calvorin.absente"})", 0, "null"},
      {"stockage_ecrire", R"({"cle":"calvorin.theme","valeur":"clair"})", 0, "null"},
      {"stockage_empreinte", R"({"cle":"calvorin.theme"})", 0, "\"" + calvorin::commands::value_fingerprint("clair") + "\""},
      // Inline, window and asynchronous commands.
      {"default_download_dir", R"({})", 0, "\"" + (home_.home() / "Downloads").string() + "\""},
      {"close_splash", R"({})", 0, "null"},
      {"account_cancel_login", R"([1,2,3])", 0, "null"},
  };
  for (const auto& c : cases) {
    // The loop shares its assertions among all cases, so the trace tells which command and
    // arguments failed.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto r = invoke(c.command, c.args);
    EXPECT_EQ(r.exit_code, c.exit) << r.out << r.err;
    // Drops the line break that the program prints after its reply. The test for empty output
    // keeps size() - 1 from wrapping round.
    std::string out = r.out.substr(0, r.out.empty() ? 0 : r.out.size() - 1);
    // Cases with an empty `out` have a reply that varies or is checked further down, so only their
    // exit code counts.
    if (!c.out.empty()) EXPECT_EQ(out, c.out);
  }

  // The message was written with a line break between "bonjour" and "à tous". The journal shows a
  // space there, so one message stays on one line.
  auto read = invoke("journal_read", "{}");
  EXPECT_NE(read.out.find("[INFO] interface — bonjour à tous"), std::string::npos) << read.out;
  auto info = invoke("api_key_set", R"({"provider":"openai","value":"sk-0123456789"})");
  // The reply shows only the last four characters of the secret: sk-0123456789 gives 6789. The
  // comparison stops before the time, which changes at each run.
  EXPECT_EQ(info.out.rfind(R"({"provider":"openai","hint":"6789","updated_at":")", 0), 0u) << info.out;
  // The reply is JSON, so the path comes in quotes, followed by the program's line break.
  EXPECT_EQ(invoke("journal_path", "{}").out, "\"" + (dir() / "calvorin.log").string() + "\"\n");

  auto docs = invoke("app_documents_dir", "{}");
  EXPECT_EQ(docs.out, "\"" + (dir() / "Documents").string() + "\"\n");
  t::write_file(home_.home() / "src.txt", "abc");
  auto copy = invoke("copy_into_documents", R"({"srcPath":")" + (home_.home() / "src.txt").string() + R"("})");
  // Only the end of the reply is compared: the original name and the size, 3 bytes for "abc". What
  // comes before it is left unchecked.
  EXPECT_NE(copy.out.find(R"(","name":"src.txt","size":3})"), std::string::npos) << copy.out;
}

}  // namespace

namespace {
// A data folder whose name is not valid UTF-8 still gives the page valid
// text: the bad byte becomes U+FFFD.
TEST_F(Invoke, PathsThatAreNotUtf8AreRepliedAsValidText) {
  // The byte E9 is é in Latin-1, but in UTF-8 it opens a sequence that nothing completes here.
  // Linux accepts it in a file name all the same.
  auto odd = home_.home() / "caf\xE9";
  auto r = t::run({CALVORIN_INVOKE, "--data-dir", odd.string(), "journal_path", "{}"}, home_.env(), 30s);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // EF BF BD is U+FFFD in UTF-8. Only the bad byte is replaced; "caf" and the rest of the path are
  // unchanged.
  EXPECT_EQ(r.out, "\"" + (home_.home() / "caf\xEF\xBF\xBD" / "calvorin.log").string() + "\"\n");
}
}  // namespace

namespace {
// A special file in place of a plain one is refused at once: nothing waits
// for a writer on the main thread, nothing grows without end.
TEST_F(Invoke, SpecialFilesAreRefusedWithoutWaiting) {
  auto fifo = home_.home() / "tube";
  // Opening a FIFO for reading normally blocks until some process opens it for writing. None ever
  // does here, so a plain open would last until the time limit.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto big = home_.home() / "enorme.bin";
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 257 << 20 is 269484032 bytes, one mebibyte above the 256 the message states. ftruncate sets
    // the size without writing any data.
    ASSERT_EQ(::ftruncate(fd, (257ll << 20)), 0);  // sparse: no disk used
    ::close(fd);
  }
  // The end shared by two refusals. The message names only the last part of the path, so /dev/zero
  // appears as « zero ».
  const std::string not_plain = " » n'est pas un fichier ordinaire (tube, périphérique ou prise) : Calvorin ne le lit pas.";
  // Three ways a read could go wrong: the FIFO would wait for a writer, /dev/zero would never end,
  // and the large file exceeds the limit although it is an ordinary one.
  const Case cases[] = {
      {"read_file", R"({"path":")" + fifo.string() + R"("})", 1, "« tube" + not_plain},
      {"read_file", R"({"path":"/dev/zero"})", 1, "« zero" + not_plain},
      {"read_file", R"({"path":")" + big.string() + R"("})", 1,
       "« enorme.bin » dépasse 256 Mio : ce fichier est trop gros pour être lu par Calvorin."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = invoke(c.command, c.args);
    // Checked apart from the exit code, so that a command that waited is told from one that
    // answered wrongly.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit) << r.out;
    EXPECT_EQ(r.out, c.out + "\n");
  }

  // Writing has the same trap in the other direction: opening a FIFO for writing normally blocks
  // until there is a reader. The refusal has its own wording, so it is not built from the shared
  // ending.
  auto save = invoke("save_file", R"({"path":")" + fifo.string() + R"(","bytes":[1]})");
  EXPECT_FALSE(save.timed_out);
  EXPECT_EQ(save.out, "« tube » n'est pas un fichier ordinaire (tube ou prise) : Calvorin n'y écrit pas.\n");

  // The copy reads its source and must refuse the FIFO too. Here only the exit code and the
  // absence of waiting are fixed, not the text.
  auto copy = invoke("copy_into_documents", R"({"srcPath":")" + fifo.string() + R"("})");
  EXPECT_FALSE(copy.timed_out);
  EXPECT_EQ(copy.exit_code, 1) << copy.out;

  // A FIFO in the secret key's place: the secret is refused, nothing waits.
  auto key = home_.config_home() / "fr.calvorin.app" / "secret.key";
  // No secret has been stored in this home yet, so the folder has to be made before the FIFO can
  // be put in it.
  std::filesystem::create_directories(key.parent_path());
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  auto set = invoke("api_key_set", R"({"provider":"claude","value":"sk-abcdef"})");
  EXPECT_FALSE(set.timed_out);
  EXPECT_EQ(set.exit_code, 1);
  EXPECT_NE(set.out.find("ce n'est pas un fichier ordinaire"), std::string::npos) << set.out;
  // The refused secret must leave no trace: the provider is not listed, and listing does not wait
  // on the FIFO either, or the output would not be complete.
  EXPECT_EQ(invoke("api_key_list", "{}").out, "[]\n");
}
}  // namespace
