// Sending through real mail servers on 127.0.0.1 (smtp_server.py): STARTTLS
// with AUTH, TLS from the first byte, a server without TLS and one whose
// certificate names another host. Each received message is read back with
// Python's email package.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "commands/email.h"
#include "commands/secrets.h"
#include "servers.h"
#include "platform/platform.h"
#include "test_support.h"

namespace c = calvorin::commands;
namespace db = calvorin::db;
namespace r = calvorin::records;
namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;

using calvorin::testing::Servers;

namespace {

// Expected whenever an empty password finds nothing usable in the store: no row, a row for another
// user, or no table at all.
const std::string kMissing = "Mot de passe SMTP introuvable — ressaisissez-le dans Paramètres → E-mail.";

// One set of servers serves the whole suite, because starting them is slow. Their message count
// therefore carries over from test to test, and tests compare it with a value taken beforehand.
Servers* servers = nullptr;

// Gives each test its own home and database while sharing the running servers. Tests take the
// valid message from input(), change the fields they are about, and pass it to send_email with
// state_.
class Email : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers = new Servers();
    // The bundle's path comes from the servers' ready file, so it can be read only once they have
    // started. SetUp reports the failure if they did not.
    if (servers->ok()) setenv("SSL_CERT_FILE", servers->ca().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }

  // ASSERT in SetUp makes gtest skip the test body, so no test runs with a null state_ or without
  // servers.
  void SetUp() override {
    ASSERT_TRUE(servers->ok()) << "les serveurs de test n'ont pas démarré";
    // Set again before each test because OnlyTheTrustedBundleIsTrusted points the variable at
    // another authority and leaves it there.
    setenv("SSL_CERT_FILE", servers->ca().c_str(), 1);
    home_.apply_to_process();
    // SQLite creates a missing database file but not its folder, so the folder has to come first.
    fs::create_directories(home_.app_dir());
    auto opened = db::open_database((home_.app_dir() / "calvorin.sqlite").string());
    ASSERT_TRUE(std::holds_alternative<db::Connection>(opened));
    auto& conn = std::get<db::Connection>(opened);
    ASSERT_FALSE(db::init_schema(conn).has_value());
    state_ = std::make_unique<db::DbState>(std::move(conn));
  }

  // A message that would be accepted by the chosen server. secure follows the port: false for
  // "starttls" and "plain", true for "tls" and "wrongname". The password is filled in, so a test
  // about the store must empty it.
  r::EmailInput input(const std::string& server = "starttls") {
    r::EmailInput in;
    in.host = "127.0.0.1";
    in.port = servers->port(server);
    in.secure = server != "starttls" && server != "plain";
    in.user = servers->user();
    in.pass = servers->password();
    in.from = "moi@exemple.fr";
    in.from_name = "Atelier Bois";
    in.to = "Client <client@exemple.com>";
    in.subject = "Devis DEV-2026-0001";
    in.body_text = "Bonjour,\nVoici le devis.";
    return in;
  }

  // The file is put in the test's home, and the returned path goes into attachment_path. The name
  // shown to the recipient is a separate field.
  fs::path write_attachment(const std::string& name, const std::string& bytes) {
    auto p = home_.home() / name;
    t::write_file(p, bytes);
    return p;
  }

  // Changes the database behind the commands' back, to drop a table or plant a row they would not
  // write. A failed ASSERT here leaves this helper, not the calling test.
  void exec(const std::string& sql) {
    auto g = state_->lock();
    ASSERT_EQ(sqlite3_exec(g.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }

  // Counts the stored secrets under one name, to show that an unreadable entry is really deleted.
  // count(*) yields one row even when nothing matches, so the column can be read after a single
  // step.
  int rows(const std::string& provider) {
    auto g = state_->lock();
    sqlite3_stmt* st;
    sqlite3_prepare_v2(g.get(), "SELECT count(*) FROM api_key WHERE provider=?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, provider.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
  }

  // Members are destroyed in reverse order, so the database is closed before the home that holds
  // its file goes away.
  t::TempHome home_;
  std::unique_ptr<db::DbState> state_;
};

// Gives the digest in lower-case hex, high half of each byte first, to match the server's reading:
// the byte 0xA7 becomes "a7".
std::string sha256_hex(const std::string& s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The shape of a received body: types nested as "multipart/mixed(...)".
std::string shape(const json& node) {
  // A node without parts gives its bare type. The recursion keeps the order of the parts, so a
  // test also fails if the attachment comes before the text.
  std::string s = node["type"];
  if (node.contains("parts")) {
    s += "(";
    for (size_t i = 0; i < node["parts"].size(); ++i) s += (i ? "," : "") + shape(node["parts"][i]);
    s += ")";
  }
  return s;
}

// Mail travels with CRLF line ends and may gain a final newline, so both are evened out before a
// body is compared: "a\r\nb\r\n" becomes "a\nb". Newlines inside the text are kept.
std::string unix_text(std::string s) {
  for (size_t p; (p = s.find("\r\n")) != std::string::npos;) s.erase(p, 1);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The field takes one recipient. Lists and groups are refused whole rather than cut to their first
// address, and so is a line break, which could otherwise start a header such as Bcc.
TEST(EmailAddresses, OneMailboxOnly) {
  struct Case {
    std::string text;
    bool ok;
    std::string name, addr;
  };
  for (const Case& k : std::vector<Case>{
           {"client@exemple.com", true, "", "client@exemple.com"},
           {"Jean Dupont <jean@exemple.com>", true, "Jean Dupont", "jean@exemple.com"},
           {"\"Dupont, Jean\" <jean@exemple.com>", true, "Dupont, Jean", "jean@exemple.com"},
           {"Élodie <elodie@exemple.fr>", true, "Élodie", "elodie@exemple.fr"},
           {"a@exemple.com, b@exemple.com", false, "", ""},
           {"a@exemple.com; b@exemple.com", false, "", ""},
           {"Equipe: a@exemple.com, b@exemple.com;", false, "", ""},
           {"pas une adresse", false, "", ""},
           {"jean@", false, "", ""},
           {"@exemple.com", false, "", ""},
           {"", false, "", ""},
           {"jean@exemple.com\r\nBcc: x@exemple.com", false, "", ""},
           {"Jean\n <jean@exemple.com>", false, "", ""},
           // An encoded word is a display name, never an address.
           {"=?utf-8?q?Jean?= <jean@exemple.com>", true, "Jean", "jean@exemple.com"},
           {"=?utf-8?q?client=40exemple.com?=", false, "", ""},
           {"=?utf-8?q?client?=@exemple.com", false, "", ""},
           {"<=?utf-8?b?Y2xpZW50?=@exemple.com>", false, "", ""},
       }) {
    auto m = c::parse_one_mailbox(k.text);
    EXPECT_EQ(m.has_value(), k.ok) << k.text;
    // The result is read only when there is one and one was wanted. A mismatch has already been
    // reported by the line above.
    if (m && k.ok) {
      EXPECT_EQ(m->name, k.name) << k.text;
      EXPECT_EQ(m->addr, k.addr) << k.text;
    }
  }
}

// Without a visible name the bare address is used. Otherwise double quotes are dropped, since the
// name is put between quotes itself, each control character becomes a space, and the ends are
// trimmed. In the last case CR and LF give the two spaces before "v", and the two bytes C2 85,
// which are one character in UTF-8, give a single space before "y".
TEST(EmailAddresses, SenderDisplayName) {
  using O = std::optional<std::string>;
  for (const auto& [name, expected] : std::vector<std::pair<O, std::string>>{
           {std::nullopt, "moi@exemple.fr"},
           {O("   "), "moi@exemple.fr"},
           {O(""), "moi@exemple.fr"},
           {O("Atelier \"Bois\""), "\"Atelier Bois\" <moi@exemple.fr>"},
           {O(" Jo\tDé\r\nv\x7f" "x\xc2\x85y "), "\"Jo Dé  v x y\" <moi@exemple.fr>"},
       }) {
    EXPECT_EQ(c::sender_text("moi@exemple.fr", name), expected);
  }
}

TEST_F(Email, BodyShapesReachTheServer) {
  // The length is passed because the content holds a NUL byte, where a plain C string would end.
  auto pdf = write_attachment("devis.pdf", std::string("%PDF-1.7\n\x00\x01\xff binaire\n%%EOF\n", 28));
  struct Case {
    bool html;
    std::optional<std::string> path, name;
    std::string shape;
  };
  for (const Case& k : std::vector<Case>{
           {false, std::nullopt, std::nullopt, "text/plain"},
           {false, pdf.string(), "devis.pdf", "multipart/mixed(text/plain,application/pdf)"},
           {true, std::nullopt, std::nullopt, "multipart/alternative(text/plain,text/html)"},
           {true, pdf.string(), "devis.pdf",
            "multipart/mixed(multipart/alternative(text/plain,text/html),application/pdf)"},
           // One attachment field alone is ignored.
           {false, pdf.string(), std::nullopt, "text/plain"},
           {false, std::nullopt, "devis.pdf", "text/plain"},
       }) {
    auto in = input();
    // The plain text stays in the message beside the HTML, which is why the expected shape is
    // multipart/alternative with text/plain first.
    if (k.html) in.body_html = "<p>Bonjour, voici le <b>devis</b>.</p>";
    in.attachment_path = k.path;
    in.attachment_name = k.name;
    // Earlier tests have left messages on the shared servers, so the check is for one more and not
    // for a total.
    int before = servers->received();
    auto sent = c::send_email(*state_, in);
    ASSERT_TRUE(sent.ok()) << sent.error();
    ASSERT_EQ(servers->received(), before + 1);
    json m = servers->last();
    EXPECT_EQ(shape(m["body"]), k.shape);
    // Every text part says utf-8.
    std::function<void(const json&)> check = [&](const json& n) {
      // Containers are descended into, and leaves are checked only if their type starts with
      // "text/". The PDF has no charset to check.
      if (n.contains("parts")) {
        for (auto& p : n["parts"]) check(p);
      } else if (n["type"].get<std::string>().rfind("text/", 0) == 0) {
        EXPECT_EQ(n["charset"], "utf-8") << k.shape;
      }
    };
    check(m["body"]);
  }
}

// Non-ASCII text is put in the names, subject, body and file name at once, and the server's
// decoded reading must give it back unchanged.
TEST_F(Email, HeadersEncodingsAndAttachmentBytes) {
  std::string bytes;
  // 7 and 256 share no factor, so i * 7 % 256 runs through all 256 byte values every 256 steps.
  // The 3000 bytes therefore include NUL, CR and LF, which a text transfer would damage.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7 % 256);
  auto in = input();
  in.from_name = "Atelier \"Bois\" Été";
  in.to = "Hélène Müller <helene@exemple.com>";
  in.subject = "Devis DEV-2026-0001 — Café Étoilé";
  // In SMTP a line holding a single dot ends the message, and a leading dot has to be doubled in
  // transit. Without that doubling the text would stop after its first line, or the second dotted
  // line would lose its dot.
  in.body_text = "Bonjour Hélène,\n.\n.ligne qui commence par un point\nCordialement,\nJo";
  // The file on disk is a .bin while the given name ends in .PDF, so the type expected below can
  // only come from the name.
  in.attachment_path = write_attachment("a.bin", bytes).string();
  in.attachment_name = "Devis n°1 été.PDF";
  auto sent = c::send_email(*state_, in);
  ASSERT_TRUE(sent.ok()) << sent.error();
  json m = servers->last();
  EXPECT_EQ(m["server"], "starttls");
  EXPECT_EQ(m["login"], servers->user());
  // The envelope takes bare addresses; the display names appear only in the headers.
  EXPECT_EQ(m["mail_from"], "moi@exemple.fr");
  EXPECT_EQ(m["rcpt_tos"], json::array({"helene@exemple.com"}));
  EXPECT_TRUE(m["ascii"].get<bool>()) << "the message travels in 7 bits";
  EXPECT_EQ(m["subject"], in.subject);
  // The decoded subject alone would not show how it travelled. The raw header must hold an encoded
  // word, which starts with "=?".
  EXPECT_NE(m["raw"]["Subject"].get<std::string>().find("=?"), std::string::npos) << m["raw"]["Subject"];
  // The double quotes typed in from_name are gone, as sender_text removes them.
  EXPECT_EQ(m["from_name"], "Atelier Bois Été");
  EXPECT_EQ(m["from_addr"], "moi@exemple.fr");
  EXPECT_EQ(m["to"], "Hélène Müller <helene@exemple.com>");
  EXPECT_TRUE(m["date"].get<bool>());
  EXPECT_TRUE(m["message_id"].get<bool>());
  EXPECT_EQ(m["mime_version"], "1.0");
  const json& att = m["body"]["parts"][1];
  EXPECT_EQ(att["type"], "application/pdf");
  EXPECT_EQ(att["disposition"], "attachment");
  EXPECT_EQ(att["filename"], "Devis n°1 été.PDF");
  // filename*= is the extended parameter form that carries a non-ASCII name with its charset.
  EXPECT_NE(m["raw"]["attachment-disposition"].get<std::string>().find("filename*="), std::string::npos)
      << m["raw"]["attachment-disposition"];
  EXPECT_EQ(att["size"], bytes.size());
  // Size and hash together show that the 3000 bytes came through the transfer encoding without a
  // change.
  EXPECT_EQ(att["sha256"], sha256_hex(bytes));
  EXPECT_EQ(unix_text(m["body"]["parts"][0]["text"]), in.body_text);
}

// The last extension decides, in either case: "facture.pdf.txt" is not a PDF, nor is "pdf" without
// a dot. The content is plain text throughout, so it plays no part in the choice.
TEST_F(Email, AttachmentTypeFollowsTheName) {
  auto path = write_attachment("x", "contenu").string();
  for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"facture.pdf", "application/pdf"},
           {"FACTURE.PDF", "application/pdf"},
           {"facture.pdf.txt", "application/octet-stream"},
           {"pdf", "application/octet-stream"},
       }) {
    auto in = input();
    in.attachment_path = path;
    in.attachment_name = name;
    auto sent = c::send_email(*state_, in);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(servers->last()["body"]["parts"][1]["type"], type) << name;
  }
}

// An empty password is looked up under "smtp:" plus the user name, the name it is stored under
// here. The server's record of the login shows that the stored value was the one used.
TEST_F(Email, ImplicitTlsWithTheStoredPassword) {
  ASSERT_TRUE(c::api_key_set(*state_, "smtp:" + servers->user(), servers->password()).ok());
  auto in = input("tls");
  in.pass = "";
  auto sent = c::send_email(*state_, in);
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(servers->last()["server"], "tls");
  EXPECT_EQ(servers->last()["login"], servers->user());
}

TEST_F(Email, PasswordGivenNeverReadsTheStore) {
  // With the table gone, a read of the store cannot succeed, so the first send passes only if a
  // given password skips it. The second send, without a password, shows that the missing table
  // does matter.
  exec("DROP TABLE api_key");
  auto sent = c::send_email(*state_, input("tls"));
  ASSERT_TRUE(sent.ok()) << sent.error();
  auto in = input("tls");
  in.pass = "";
  auto refused = c::send_email(*state_, in);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kMissing);
}

// Goes through the states of the store in turn: empty, filled for another user, then holding bytes
// that cannot be decrypted. Each attempt must stop before the server receives a message.
TEST_F(Email, MissingAndUnreadableStoredPasswords) {
  auto in = input();
  in.pass = "";
  int before = servers->received();
  auto none = c::send_email(*state_, in);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), kMissing);

  // Stored under another user name: not found for this one.
  ASSERT_TRUE(c::api_key_set(*state_, "smtp:ancien@exemple.fr", servers->password()).ok());
  EXPECT_EQ(c::send_email(*state_, in).error(), kMissing);

  const std::string name = "smtp:" + servers->user();
  // Planted directly in the table, because api_key_set would write a value that can be decrypted.
  exec("INSERT INTO api_key (provider, encrypted) VALUES ('" + name + "', X'00112233445566778899')");
  auto bad = c::send_email(*state_, in);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Le secret enregistré pour « " + name +
                             " » ne peut plus être déchiffré sur cet ordinateur. C'est normal après un changement "
                             "de PC, une réinstallation du système ou un changement de compte utilisateur : la clé "
                             "de chiffrement des secrets (fichier « secret.key » du dossier de configuration) est "
                             "liée à la session d'origine. L'entrée illisible vient d'être "
                             "supprimée — ressaisissez le secret dans Paramètres → E-mail.");
  // The message says the unreadable entry was removed, so the row must be gone. The next attempt
  // then reports a missing password instead of the same decryption error.
  EXPECT_EQ(rows(name), 0);
  EXPECT_EQ(c::send_email(*state_, in).error(), kMissing);
  EXPECT_EQ(servers->received(), before);
}

// Each case spoils a valid message and expects the exact French text of the refusal. An address is
// quoted back as typed, line breaks included.
TEST_F(Email, RefusedBeforeAnythingIsSent) {
  auto pdf = write_attachment("devis.pdf", "%PDF").string();
  const std::string to_list = "Saisissez une seule adresse, sans virgule ni point-virgule.";
  struct Case {
    std::function<void(r::EmailInput&)> change;
    std::string error;
  };
  for (const Case& k : std::vector<Case>{
           {[](auto& in) { in.to = "a@exemple.com, b@exemple.com"; },
            "Adresse du destinataire invalide : « a@exemple.com, b@exemple.com ». " + to_list},
           {[](auto& in) { in.to = "a@exemple.com; b@exemple.com"; },
            "Adresse du destinataire invalide : « a@exemple.com; b@exemple.com ». " + to_list},
           {[](auto& in) { in.to = "client@exemple.com\r\nBcc: espion@exemple.com"; },
            "Adresse du destinataire invalide : « client@exemple.com\r\nBcc: espion@exemple.com ». " + to_list},
           {[](auto& in) { in.from = "moi@"; },
            "Adresse d'expediteur invalide : « moi@ ». Verifiez-la dans Parametres -> E-mail."},
           {[](auto& in) {
              in.from = "moi@exemple.fr>, <autre@exemple.fr";
            },
            "Adresse d'expediteur invalide : « moi@exemple.fr>, <autre@exemple.fr ». Verifiez-la dans Parametres -> "
            "E-mail."},
           {[](auto& in) { in.subject = "Devis\r\nBcc: espion@exemple.com"; },
            "L'objet du message ne doit pas contenir de retour à la ligne."},
           {[](auto& in) { in.subject = "Devis\nsuite"; },
            "L'objet du message ne doit pas contenir de retour à la ligne."},
           {[&](auto& in) {
              // Path and name are set together, because one alone is ignored and the name would
              // then not be checked.
              in.attachment_path = pdf;
              in.attachment_name = "devis\r\nX: y.pdf";
            },
            "Le nom de la pièce jointe ne doit pas contenir de retour à la ligne."},
           {[](auto& in) { in.to = "=?utf-8?q?client=40exemple.com?="; },
            "Adresse du destinataire invalide : « =?utf-8?q?client=40exemple.com?= ». " + to_list},
           {[](auto& in) { in.subject = std::string("Devis\0 caché", 13); },
            "L'objet du message ne doit pas contenir de caractère nul."},
           {[&](auto& in) {
              in.attachment_path = pdf;
              // The length keeps what follows the NUL: 5 bytes of "a.pdf", the NUL and 4 bytes of
              // ".exe" make 10. Code that stops at the NUL would see only "a.pdf".
              in.attachment_name = std::string("a.pdf\0.exe", 10);
            },
            "Le nom de la pièce jointe ne doit pas contenir de caractère nul."},
           {[&](auto& in) {
              // The name is valid but no such file exists, so the refusal comes from reading the
              // attachment.
              in.attachment_path = (home_.home() / "absent.pdf").string();
              in.attachment_name = "absent.pdf";
            },
            calvorin::platform::system_error_text(ENOENT)},  // the system's reason, in French
       }) {
    auto in = input();
    k.change(in);
    int before = servers->received();
    auto sent = c::send_email(*state_, in);
    ASSERT_FALSE(sent.ok()) << k.error;
    EXPECT_EQ(sent.error(), k.error);
    // An unchanged count shows that the refusal came before a message was delivered, not after.
    EXPECT_EQ(servers->received(), before);
  }
}

// The wording belongs to the mail client library, so only a telling fragment is looked for. The
// blank host has an empty fragment, which find() matches in any text, so there the check that the
// error is not empty does the work.
TEST_F(Email, TransportFailuresAreTheClientsOwnDescription) {
  struct Case {
    std::string label;
    std::function<void(r::EmailInput&)> change;
    std::string contains;
  };
  for (const Case& k : std::vector<Case>{
           {"server without STARTTLS", [](auto& in) {
              // The server offers no TLS. Sending must fail here instead of going on in clear text
              // with the password.
              in.port = servers->port("plain");
              in.secure = false;
            }, "STARTTLS"},
           {"certificate for another name", [](auto& in) {
              // The certificate's authority is the accepted one and only the host name differs, so
              // this case fails only if the name is compared too.
              in.port = servers->port("wrongname");
              in.secure = true;
            }, "name"},
           {"wrong password", [](auto& in) { in.pass = "faux"; }, "Login denied"},
           {"TLS asked of a STARTTLS port", [](auto& in) { in.secure = true; }, "SSL"},
           {"host with a path", [](auto& in) { in.host = "127.0.0.1/chemin"; }, "127.0.0.1/chemin"},
           {"blank host", [](auto& in) { in.host = ""; }, ""},
       }) {
    auto in = input();
    k.change(in);
    int before = servers->received();
    auto sent = c::send_email(*state_, in);
    ASSERT_FALSE(sent.ok()) << k.label;
    EXPECT_FALSE(sent.error().empty()) << k.label;
    EXPECT_NE(sent.error().find(k.contains), std::string::npos) << k.label << ": " << sent.error();
    EXPECT_EQ(servers->received(), before) << k.label;
  }
}

TEST_F(Email, OnlyTheTrustedBundleIsTrusted) {
  // The servers are unchanged, but the bundle now holds an authority that did not sign their
  // certificates. Both ways of starting TLS must refuse them.
  setenv("SSL_CERT_FILE", servers->other_ca().c_str(), 1);
  for (const std::string server : {"starttls", "tls"}) {
    int before = servers->received();
    auto sent = c::send_email(*state_, input(server));
    ASSERT_FALSE(sent.ok()) << server;
    EXPECT_NE(sent.error().find("certificate"), std::string::npos) << sent.error();
    EXPECT_EQ(servers->received(), before);
  }
}

// The command from its JSON argument through the real dispatcher, with the
// password stored by the store command beforehand.
TEST_F(Email, ThroughTheDispatcher) {
  // A data folder of its own, apart from the database opened in SetUp, so the password sent can
  // only be the one stored through the dispatcher.
  auto dir = home_.home() / "donnees";
  auto env = home_.env();
  env["SSL_CERT_FILE"] = servers->ca();
  // Each call runs a new process. The password therefore has to survive on disk between
  // api_key_set and send_email.
  auto invoke = [&](const std::string& cmd, const json& args) {
    return t::run({CALVORIN_INVOKE, "--data-dir", dir.string(), cmd, args.dump()}, env);
  };
  auto stored = invoke("api_key_set", {{"provider", "smtp:" + servers->user()}, {"value", servers->password()}});
  ASSERT_EQ(stored.exit_code, 0) << stored.out << stored.err;
  auto pdf = write_attachment("DEV-2026-0001.pdf", "%PDF-1.7 devis");
  json in = {{"host", "127.0.0.1"}, {"port", servers->port("starttls")}, {"user", servers->user()}, {"pass", ""},
             {"from", "moi@exemple.fr"}, {"from_name", "Atelier Bois"}, {"secure", false},
             {"to", "client@exemple.com"}, {"subject", "Devis DEV-2026-0001 — Atelier Bois"},
             {"body_text", "Bonjour,"}, {"body_html", nullptr}, {"attachment_path", pdf.string()},
             {"attachment_name", "DEV-2026-0001.pdf"}};
  auto sent = invoke("send_email", {{"input", in}});
  ASSERT_EQ(sent.exit_code, 0) << sent.out << sent.err;
  // A command without a result prints JSON null and exits with 0. A refusal prints its message in
  // the same place and exits with 1.
  EXPECT_EQ(sent.out, "null\n");
  json m = servers->last();
  EXPECT_EQ(shape(m["body"]), "multipart/mixed(text/plain,application/pdf)");
  EXPECT_EQ(m["body"]["parts"][1]["filename"], "DEV-2026-0001.pdf");

  // A NUL in the attachment's name, as the page would send it, is refused.
  int before = servers->received();
  json nul = in;
  nul["attachment_name"] = std::string("a.pdf\0.exe", 10);
  auto cut = invoke("send_email", {{"input", nul}});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.out, "Le nom de la pièce jointe ne doit pas contenir de caractère nul.\n");
  EXPECT_EQ(servers->received(), before);

  // Mistyped fields are the command layer's refusal; nothing is sent.
  for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{{"port", 70000}, {"secure", "oui"}}) {
    // Each round spoils one field of a good input: 70000 is above 65535, the highest port number,
    // and "oui" is a string where a boolean is expected.
    json bad = in;
    bad[key] = value;
    auto refused = invoke("send_email", {{"input", bad}});
    EXPECT_EQ(refused.exit_code, 1) << key;
    // rfind with position 0 tests for a prefix. The detail after it is left open.
    EXPECT_EQ(refused.out.rfind("invalid args `input` for command `send_email`", 0), 0u) << refused.out;
  }
  EXPECT_EQ(servers->received(), before);
}

}  // namespace
