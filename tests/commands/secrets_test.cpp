#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "commands/secrets.h"
#include "journal/journal.h"
#include "platform/platform.h"
#include "test_support.h"

namespace c = calvorin::commands;
namespace db = calvorin::db;
namespace t = calvorin::testing;
namespace fs = std::filesystem;

namespace {

class Secrets : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.apply_to_process();
    fs::create_directories(home_.app_dir());
    db_path_ = home_.app_dir() / "calvorin.sqlite";
    auto opened = db::open_database(db_path_.string());
    ASSERT_TRUE(std::holds_alternative<db::Connection>(opened));
    auto& conn = std::get<db::Connection>(opened);
    ASSERT_FALSE(db::init_schema(conn).has_value());
    state_ = std::make_unique<db::DbState>(std::move(conn));
  }

  int rows() {
    auto g = state_->lock();
    sqlite3_stmt* st;
    sqlite3_prepare_v2(g.get(), "SELECT count(*) FROM api_key", -1, &st, nullptr);
    sqlite3_step(st);
    int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
  }

  void exec(const std::string& sql) {
    auto g = state_->lock();
    ASSERT_EQ(sqlite3_exec(g.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }

  std::optional<std::string> row_hint(const std::string& provider) {
    auto g = state_->lock();
    sqlite3_stmt* st;
    sqlite3_prepare_v2(g.get(), "SELECT hint FROM api_key WHERE provider=?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, provider.c_str(), -1, SQLITE_TRANSIENT);
    std::optional<std::string> out;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  }

  std::vector<unsigned char> blob(const std::string& provider) {
    auto g = state_->lock();
    sqlite3_stmt* st;
    sqlite3_prepare_v2(g.get(), "SELECT encrypted FROM api_key WHERE provider=?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, provider.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<unsigned char> bytes;
    if (sqlite3_step(st) == SQLITE_ROW) {
      auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, 0));
      bytes.assign(p, p + sqlite3_column_bytes(st, 0));
    }
    sqlite3_finalize(st);
    return bytes;
  }

  void set_blob(const std::string& provider, const std::vector<unsigned char>& bytes) {
    auto g = state_->lock();
    sqlite3_stmt* st;
    sqlite3_prepare_v2(g.get(), "INSERT INTO api_key (provider, encrypted) VALUES (?1, ?2) "
                                "ON CONFLICT(provider) DO UPDATE SET encrypted=excluded.encrypted",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, provider.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }

  std::string unreadable(const std::string& provider, const std::string& place) {
    return "Le secret enregistré pour « " + provider +
           " » ne peut plus être déchiffré sur cet ordinateur. C'est normal après un changement de PC, une "
           "réinstallation du système ou un changement de compte utilisateur : la clé de chiffrement des secrets "
           "(fichier « secret.key » du dossier de configuration) est liée à la session d'origine. L'entrée illisible vient d'être supprimée — ressaisissez le secret dans " +
           place + ".";
  }

  t::TempHome home_;
  fs::path db_path_;
  std::unique_ptr<db::DbState> state_;
};

const std::string kAi = "Paramètres → Intelligence artificielle";
const std::string kMail = "Paramètres → E-mail";

TEST_F(Secrets, StoreTrimReadBackAndHints) {
  auto info = c::api_key_set(*state_, "claude", "  sk-ant-secret-1234 \n");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info.value().hint, "1234");
  EXPECT_TRUE(std::regex_match(info.value().updated_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d)")))
      << info.value().updated_at;
  EXPECT_EQ(c::read_api_key(*state_, "claude").value(), "sk-ant-secret-1234");

  struct Case {
    std::string provider, value;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"a", "12345", "2345"},
      {"b", "1234", std::nullopt},
      {"c", "x", std::nullopt},
      {"d", "motdepasseéàçü", "éàçü"},
      {"smtp:moi@exemple.fr", "long-mot-de-passe", std::nullopt},
      {"smtp", "abcdefgh", "efgh"},
  };
  for (const auto& cs : cases) {
    auto r = c::api_key_set(*state_, cs.provider, cs.value);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().hint, cs.hint) << cs.provider;
    EXPECT_EQ(row_hint(cs.provider), cs.hint) << cs.provider;
    EXPECT_EQ(c::read_api_key(*state_, cs.provider).value(), cs.value);
  }
  EXPECT_EQ(c::write_api_key_info({"smtp:x", std::nullopt, "2026-01-01T00:00:00+01:00"}),
            R"({"provider":"smtp:x","hint":null,"updated_at":"2026-01-01T00:00:00+01:00"})");
}

TEST_F(Secrets, EmptyValueRefusedAndReplaceKeepsOneRow) {
  auto r = c::api_key_set(*state_, "openai", " \t\u00a0 ");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Aucune valeur saisie : collez la clé (ou le mot de passe) avant d'enregistrer.");
  EXPECT_EQ(rows(), 0);

  ASSERT_TRUE(c::api_key_set(*state_, "openai", "premier-secret").ok());
  ASSERT_TRUE(c::api_key_set(*state_, "openai", "second-secret").ok());
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(c::read_api_key(*state_, "openai").value(), "second-secret");
}

TEST_F(Secrets, ListIsSortedAndNeverHoldsSecrets) {
  EXPECT_TRUE(c::api_key_list(*state_).value().empty());
  for (auto p : {"smtp:moi", "openai", "claude"}) ASSERT_TRUE(c::api_key_set(*state_, p, "valeur-tres-secrete").ok());
  EXPECT_EQ(c::api_key_list(*state_).value(), (std::vector<std::string>{"claude", "openai", "smtp:moi"}));

  // Nothing in the database files holds the clear text.
  state_.reset();
  for (auto& f : fs::directory_iterator(home_.app_dir()))
    EXPECT_EQ(t::read_file(f.path()).find("valeur-tres-secrete"), std::string::npos) << f.path();

  // The key sits outside the data folder, readable by its owner only.
  auto key = calvorin::platform::secret_key_path();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->parent_path(), home_.config_home() / "fr.calvorin.app");
  struct stat st{};
  ASSERT_EQ(stat(key->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(Secrets, MissingSecretNamesTheSettingsPlace) {
  const std::pair<std::string, std::string> cases[] = {{"claude", kAi}, {"smtp:moi", kMail}, {"smtp", kAi}};
  for (auto& [provider, place] : cases)
    EXPECT_EQ(c::read_api_key(*state_, provider).error(),
              "Aucune clé API enregistrée pour « " + provider + " ». Saisissez-la dans " + place + ".");
}

TEST_F(Secrets, TamperedOrForeignEntryIsDroppedOnce) {
  ASSERT_TRUE(c::api_key_set(*state_, "claude", "sk-1234567").ok());
  ASSERT_TRUE(c::api_key_set(*state_, "smtp:moi", "pass-1234567").ok());
  // Flip one byte of the sealed text; seal another as if on another computer.
  {
    auto g = state_->lock();
    sqlite3_stmt* st;
    sqlite3_prepare_v2(g.get(), "SELECT encrypted FROM api_key WHERE provider='claude'", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, 0));
    std::vector<unsigned char> bytes(p, p + sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    bytes[20] ^= 0x01;
    sqlite3_prepare_v2(g.get(), "UPDATE api_key SET encrypted=?1 WHERE provider='claude'", -1, &st, nullptr);
    sqlite3_bind_blob(st, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  exec("UPDATE api_key SET encrypted = x'0102030405' WHERE provider='smtp:moi'");

  EXPECT_EQ(c::read_api_key(*state_, "claude").error(), unreadable("claude", kAi));
  EXPECT_EQ(c::read_api_key(*state_, "claude").error(),
            "Aucune clé API enregistrée pour « claude ». Saisissez-la dans " + kAi + ".");
  EXPECT_EQ(c::read_api_key(*state_, "smtp:moi").error(), unreadable("smtp:moi", kMail));
  EXPECT_EQ(rows(), 0);
}

// The journal of this test process.
std::string journal_text() {
  static t::TempDir dir;
  calvorin::journal::set_path((dir.path() / "calvorin.log").string());
  auto p = calvorin::journal::path();
  return p && fs::exists(*p) ? t::read_file(*p) : "";
}

// A value as it was sealed before entries were bound to their names.
std::vector<unsigned char> seal_unbound(const std::string& key, const std::string& clear) {
  const std::string aad = "calvorin-secret-v1";
  std::vector<unsigned char> out(1 + 12 + clear.size() + 16);
  out[0] = 1;
  RAND_bytes(out.data() + 1, 12);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), out.data() + 1);
  EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), static_cast<int>(aad.size()));
  EVP_EncryptUpdate(ctx, out.data() + 13, &len, reinterpret_cast<const unsigned char*>(clear.data()),
                    static_cast<int>(clear.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + 13 + len, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 13 + clear.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TEST_F(Secrets, ValueMovedToAnotherEntryIsRefusedLikeATamperedOne) {
  ASSERT_TRUE(c::api_key_set(*state_, "claude", "sk-claude-1234567").ok());
  ASSERT_TRUE(c::api_key_set(*state_, "smtp:moi@exemple.fr", "mot-de-passe-smtp").ok());
  // The SMTP password copied over the AI key: same computer, same key file.
  set_blob("claude", blob("smtp:moi@exemple.fr"));
  EXPECT_EQ(c::read_api_key(*state_, "claude").error(), unreadable("claude", kAi));
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(c::read_secret(*state_, "smtp:moi@exemple.fr", "absent").value(), "mot-de-passe-smtp");
}

TEST_F(Secrets, ValueSealedBeforeNamesWereBoundIsReadAndSealedAgain) {
  journal_text();
  ASSERT_TRUE(c::api_key_set(*state_, "openai", "premier").ok());  // creates the key
  std::string key = t::read_file(*calvorin::platform::secret_key_path());
  auto old = seal_unbound(key, "sk-ancienne-valeur");
  set_blob("claude", old);

  EXPECT_EQ(c::read_api_key(*state_, "claude").value(), "sk-ancienne-valeur");
  auto now = blob("claude");
  EXPECT_NE(now, old);
  EXPECT_EQ(now.at(0), 2);
  EXPECT_NE(journal_text().find("Secret « claude » chiffré de nouveau, lié à son entrée."), std::string::npos)
      << journal_text();
  // Bound now: it reads again, and refuses to open under another name.
  EXPECT_EQ(c::read_api_key(*state_, "claude").value(), "sk-ancienne-valeur");
  set_blob("openai", now);
  EXPECT_FALSE(c::read_api_key(*state_, "openai").ok());

  // An old value that does not open is dropped as before.
  old.back() ^= 1;
  set_blob("vieux", old);
  EXPECT_EQ(c::read_api_key(*state_, "vieux").error(), unreadable("vieux", kAi));
}

TEST_F(Secrets, KeyFileOfAnotherAccountIsRefusedAndNeverReplaced) {
  ASSERT_TRUE(c::api_key_set(*state_, "claude", "sk-1234567").ok());
  auto key = *calvorin::platform::secret_key_path();
  std::string saved = t::read_file(key);
  const uid_t other = getuid() == 65534 ? 65533 : 65534;
  if (chown(key.c_str(), other, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "changement de propriétaire refusé";

  const std::string why = "ce fichier n'appartient pas à votre compte utilisateur";
  auto r = c::read_api_key(*state_, "claude");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Le secret enregistré pour « claude » ne peut pas être déchiffré : la clé de chiffrement de "
                       "cet ordinateur est illisible (" + why + "). L'entrée est conservée ; vérifiez le fichier « " +
                       key.string() + " » puis réessayez.");
  EXPECT_EQ(c::api_key_set(*state_, "openai", "sk-7654321").error(),
            "Ce secret n'a pas pu être chiffré avec la clé de chiffrement de cet ordinateur (" + why +
                "). Rien n'a été enregistré.");
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(t::read_file(key), saved);
  struct stat st{};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other);

  ASSERT_EQ(chown(key.c_str(), getuid(), static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(c::read_api_key(*state_, "claude").value(), "sk-1234567");
}

TEST_F(Secrets, OwnKeyFileWithWiderRightsIsTightenedAndJournaled) {
  journal_text();
  ASSERT_TRUE(c::api_key_set(*state_, "claude", "sk-1234567").ok());
  auto key = *calvorin::platform::secret_key_path();
  for (auto mode : {0644, 0666, 0640}) {
    ASSERT_EQ(chmod(key.c_str(), mode), 0);
    EXPECT_EQ(c::read_api_key(*state_, "claude").value(), "sk-1234567");
    struct stat st{};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << mode;
  }
  ASSERT_EQ(chmod(key.c_str(), 0604), 0);
  ASSERT_TRUE(c::api_key_set(*state_, "openai", "sk-7654321").ok());
  std::string j = journal_text();
  for (auto mode : {"0644", "0666", "0640", "0604"})
    EXPECT_NE(j.find("Les droits de la clé de chiffrement « " + key.string() + " » étaient " + mode +
                     " : ils sont ramenés à 0600"),
              std::string::npos)
        << mode << "\n" << j;
}

TEST_F(Secrets, UnreadableKeyDeletesNothing) {
  ASSERT_TRUE(c::api_key_set(*state_, "claude", "sk-1234567").ok());
  auto key = *calvorin::platform::secret_key_path();
  std::string saved = t::read_file(key);

  // Missing, then not a key at all (a folder in its place).
  fs::remove(key);
  auto r = c::read_api_key(*state_, "claude");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("L'entrée est conservée"), std::string::npos) << r.error();
  fs::create_directories(key);
  EXPECT_FALSE(c::read_api_key(*state_, "claude").ok());
  EXPECT_EQ(rows(), 1);

  // With the key back, the secret reads again.
  fs::remove(key);
  t::write_file(key, saved);
  EXPECT_EQ(c::read_api_key(*state_, "claude").value(), "sk-1234567");
}

}  // namespace
