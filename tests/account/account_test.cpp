// The account commands through the dispatcher, against the HTTPS stand-in of
// the account service; the test plays the browser the login opens.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>

#include "account/account.h"
#include "commands/secrets.h"
#include "db/db.h"
#include "journal/journal.h"
#include "json/record.h"
#include "lib/dispatcher.h"
#include "lib/startup.h"
#include "net/net.h"
#include "platform/platform.h"
#include "shell/headless.h"
#include "test_support.h"

namespace a = calvorin::account;
namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The full paragraph of the page for a wrong state. The command's own error is the same sentence
// without the closing advice, so RefusedCallbacks compares the two separately.
const char* kMismatchPage =
    "Réponse de connexion incohérente (state invalide) — connexion annulée par sécurité. Revenez à Calvorin et "
    "réessayez.";

// What browse brings back. The error stays empty when the transfer went through, and the status
// stays 0 when no HTTP answer came.
struct Fetched {
  long status = 0;
  std::string body;
  std::string error;
};

// libcurl may call this several times for one body, so it appends. Returning any other count than
// the bytes offered would make libcurl abort the transfer.
size_t collect(char* p, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, s * n);
  return s * n;
}

// What a browser does with the address it is given: follow the service's
// redirect back to the loopback callback.
Fetched browse(const std::string& url, const fs::path& ca) {
  Fetched f;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
  // Proxy settings in the environment are bypassed, since both ends are on this machine.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) f.error = curl_easy_strerror(rc);
  // After redirects this is the status of the last answer, the callback's rather than the login
  // page's.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(c);
  return f;
}

class Account : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("CALVORIN_DEV_LOOPBACK", "1", 1);
    standin_ = new t::HttpsStandin();
    setenv("SSL_CERT_FILE", standin_->ca_file().c_str(), 1);
    a::set_timings_for_tests({300s, 2s});
  }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(standin_->ok());
    ASSERT_TRUE(calvorin::net::dev_loopback_allowed());
    // The home folder is switched before the database, the log and the stub are placed in it, so
    // the tests do not touch the user's own files.
    home_.apply_to_process();
    fs::create_directories(home_.app_dir());
    calvorin::platform::set_app_data_dir_override(home_.app_dir());
    calvorin::journal::set_path((home_.app_dir() / "calvorin.log").string());
    // The browser: a stub that only writes down the address it was given.
    fs::path bin = home_.home() / "bin";
    fs::create_directories(bin);
    // The stub appends one line per call and opens nothing. The path is put in when the script is
    // written, so it needs no variable at run time.
    t::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Read once, in the first SetUp. Reading PATH anew would pile up the folders of earlier tests,
    // since the next line changes it for the process.
    static const std::string base_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + base_path).c_str(), 1);

    auto opened = calvorin::db::open_database((home_.app_dir() / "calvorin.sqlite").string());
    ASSERT_TRUE(std::holds_alternative<calvorin::db::Connection>(opened));
    auto& conn = std::get<calvorin::db::Connection>(opened);
    ASSERT_FALSE(calvorin::db::init_schema(conn).has_value());
    // The connection is moved into the application. From here on the test uses db_, the same state
    // the commands see, so both sides work on one database.
    ASSERT_FALSE(calvorin::lib::manage_database(app_, std::move(conn)).has_value());
    db_ = app_.state<calvorin::db::DbState>();
    ASSERT_TRUE(db_);
    // The trailing slash is deliberate input: the resolved address drops it, and
    // LoginLinksTheComputer checks the address built from it.
    set_setting("account_base_url", standin_->base_url() + "/");
    routes(json::object());
    seen_ = standin_->requests().size();
  }
  // Undoes the short login wait that CancelAndDeadline sets, which would otherwise end later
  // logins after 400 ms.
  void TearDown() override { a::set_timings_for_tests({300s, 2s}); }

  // A command through the dispatcher; its reply, as the page gets it.
  std::future<calvorin::shell::Reply> start(const std::string& command) {
    // Shared, because a promise cannot be copied and the reply may come after this function has
    // returned; the lambda keeps it alive until then.
    auto promise = std::make_shared<std::promise<calvorin::shell::Reply>>();
    auto fut = promise->get_future();
    calvorin::shell::Call call;
    call.command = command;
    call.args_text = "{}";
    call.app = &app_;
    call.window = "main";
    call.respond = [promise](calvorin::shell::Reply r) { promise->set_value(std::move(r)); };
    calvorin::lib::handle_call(std::move(call));
    return fut;
  }
  // The waiting form of start. Tests use start directly when they must act while the command runs,
  // as in a login.
  calvorin::shell::Reply invoke(const std::string& command) {
    auto f = start(command);
    EXPECT_EQ(f.wait_for(30s), std::future_status::ready) << command;
    return f.get();
  }
  // Reads the reply's text back through the record reader, so the JSON form of the status is
  // checked as well. After a failed reading it returns a default status and the test goes on with
  // the failure recorded.
  static a::AccountStatus status_of(const calvorin::shell::Reply& r) {
    EXPECT_TRUE(r.ok) << r.error;
    auto s = calvorin::json::from_text<a::AccountStatus>(r.value_text());
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? s.value() : a::AccountStatus{};
  }

  // Adds the login page to the test's own routes, since set_routes gets the complete table. The
  // page returns the browser to the address in "redirect", keeps "state" and adds the fields of
  // login_add_.
  void routes(const json& r) {
    json all = r;
    all["GET /connexion"] = {{"redirect_back", {{"param", "redirect"}, {"keep", {"state"}}, {"add", login_add_}}}};
    standin_->set_routes(all);
  }
  // The address the login opened in the browser, once it is there.
  std::string opened_url() {
    // Polls for up to 10 s, because the command runs beside the test and the stub is a separate
    // process. An empty result means that no address came.
    std::string url;
    t::wait_until(
        [&] {
          if (!fs::exists(opened_)) return false;
          auto text = t::read_file(opened_);
          if (text.empty()) return false;
          url = text.substr(0, text.find('\n'));
          return true;
        },
        10s);
    // Removed so that the next login in the same test does not read this address again.
    fs::remove(opened_);
    return url;
  }
  // The loopback return address and the state of a login address.
  static std::pair<std::string, std::string> return_and_state(const std::string& url) {
    // The return address comes out decoded, ready to be opened or cut at "/callback".
    auto q = url.substr(url.find('?') + 1);
    return {calvorin::net::query_value(q, "redirect").value_or(""), calvorin::net::query_value(q, "state").value_or("")};
  }
  // Gives the requests since the last call and moves the mark, so a call whose result is dropped
  // serves to forget what came before.
  std::vector<json> new_requests() {
    auto all = standin_->requests();
    std::vector<json> out(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return out;
  }
  // Goes through new_requests and therefore consumes requests to other paths too; a later call
  // will not show them.
  std::vector<json> me_requests() {
    std::vector<json> out;
    for (auto& r : new_requests())
      if (r["path"] == "/api/me.php") out.push_back(r);
    return out;
  }

  void set_setting(const std::string& k, const std::string& v) { ASSERT_FALSE(a::account_setting_write(*db_, k, v)); }
  // Reads the setting below the account functions, so a test sees what is really stored. A failed
  // read gives nullopt, just like a missing setting.
  std::optional<std::string> raw_setting(const std::string& k) {
    auto g = db_->lock();
    auto r = calvorin::db::read_setting(g.connection(), k);
    return r ? r.value() : std::nullopt;
  }
  // Counts the stored token rows without opening them: 0 means that no token is kept, 1 that one
  // is.
  int secret_rows() {
    auto g = db_->lock();
    sqlite3_stmt* st;
    sqlite3_prepare_v2(g.get(), "SELECT count(*) FROM api_key WHERE provider='account_device_token'", -1, &st,
                       nullptr);
    sqlite3_step(st);
    int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
  }
  void store_token(const std::string& tok) { ASSERT_FALSE(a::store_device_token(*db_, tok)); }

  // A complete answer with every part filled in, used both as the service's reply and as the
  // source of a cached status.
  static json account_reply() {
    return {{"email", "lea@exemple.fr"},
            {"subscription", {{"active", true}, {"status", "active"}, {"expires_at", "2027-01-31"}}},
            {"credits", {{"balance", 12500}}},
            {"device", {{"label", "Poste de Léa"}}}};
  }

  static t::HttpsStandin* standin_;
  t::TempHome home_;
  // Built from home_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  fs::path opened_ = home_.home() / "ouverts.txt";
  calvorin::shell::HeadlessApp app_;
  std::shared_ptr<calvorin::db::DbState> db_;
  // The spaces around the token are deliberate: the login is expected to store and send "jeton-1"
  // without them.
  json login_add_ = {{"device_token", "  jeton-1  "}};
  size_t seen_ = 0;
};
t::HttpsStandin* Account::standin_ = nullptr;

// ---- pure rules ------------------------------------------------------------------

TEST(AccountRules, ReplyMapping) {
  // The rows fix how odd values map. An empty email becomes null but an empty label stays. A
  // balance of 12.5, or one beyond the signed 64-bit range, becomes null, while -40 is kept. A
  // null subscription gives an inactive one, a missing key gives null. "active" must be a real
  // boolean. A present but null expires_at stays null; current_period_end steps in when the key is
  // absent. An array still counts as connected, with nothing known.
  struct Case {
    const char* reply;
    const char* expected;  // the status's JSON
  } cases[] = {
      {R"({"email":"a@b.fr","credits":{"balance":12},"device":{"label":"PC"},"subscription":{"active":true,"status":"","expires_at":"2027-01-01"}})",
       R"({"connected":true,"email":"a@b.fr","subscription":{"active":true,"status":"","expires_at":"2027-01-01"},"credits_balance":12,"device_label":"PC","offline":false,"error":null,"from_cache":false,"cached_at":null})"},
      {R"({"email":"","credits":{"balance":12.5},"device":{"label":""}})",
       R"({"connected":true,"email":null,"subscription":null,"credits_balance":null,"device_label":"","offline":false,"error":null,"from_cache":false,"cached_at":null})"},
      {R"({"credits":{"balance":-40},"subscription":null})",
       R"({"connected":true,"email":null,"subscription":{"active":false,"status":null,"expires_at":null},"credits_balance":-40,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})"},
      {R"({"subscription":{"active":"oui","expires_at":null,"current_period_end":"2027-02-01"}})",
       R"({"connected":true,"email":null,"subscription":{"active":false,"status":null,"expires_at":null},"credits_balance":null,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})"},
      {R"({"subscription":{"active":true,"current_period_end":"2027-02-01T00:00:00Z"},"credits":{"balance":18446744073709551615}})",
       R"({"connected":true,"email":null,"subscription":{"active":true,"status":null,"expires_at":"2027-02-01T00:00:00Z"},"credits_balance":null,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})"},
      {R"([1,2])",
       R"({"connected":true,"email":null,"subscription":null,"credits_balance":null,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})"},
  };
  // Comparing the text, not the fields, also fixes the order of the keys and the explicit nulls.
  for (auto& c : cases)
    EXPECT_EQ(calvorin::json::to_text(a::account_status_from_reply(json::parse(c.reply))), c.expected) << c.reply;
}

TEST(AccountRules, QueryDecodingAndPage) {
  // The plus is turned into a space before or apart from the escapes: "%2B" must come out as a
  // real plus. An invalid escape such as "%zz" stays as it is.
  EXPECT_EQ(a::decode_query_value("a+b%2Bc%zz"), "a b+c%zz");
  // Both hexadecimal cases are accepted, several escapes join into one UTF-8 character, and a lone
  // percent sign at the end is kept.
  EXPECT_EQ(a::decode_query_value("%C3%A9%e2%82%ac%"), "é€%");
  // A byte that is not valid UTF-8 becomes the replacement character, so the decoded text can
  // always be shown.
  EXPECT_EQ(a::decode_query_value("%FF"), "\xEF\xBF\xBD");
  // Repeated names follow different rules. The description is preferred to the error code, the
  // state is taken from its last occurrence, and "token" and "device_token" fill the same field,
  // the later one winning: "t" then "u" gives "u".
  auto q = a::parse_callback_query("error_description=Compte%20suspendu&error=x&error=y&state=s1&token=t&"
                                   "device_token=u&state=s2&lonely&=v");
  EXPECT_EQ(q.error, "Compte suspendu");
  EXPECT_EQ(q.state, "s2");
  EXPECT_EQ(q.token, "u");
  // Without a description the first error code is kept. An empty token is present but empty,
  // whereas a state that was never sent has no value; the callback treats these two cases
  // differently.
  auto q2 = a::parse_callback_query("error=a&error=b&token=");
  EXPECT_EQ(q2.error, "a");
  EXPECT_EQ(q2.token, "");
  EXPECT_FALSE(q2.state);

  // The message may come from the address the browser opened, so the five special characters must
  // be escaped before they reach the page.
  auto bad = a::login_result_page(false, "<b>\"x\" & 'y'</b>");
  EXPECT_NE(bad.find("&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt; Revenez à Calvorin et réessayez.</p>"),
            std::string::npos)
      << bad;
  EXPECT_EQ(bad.find("<b>"), std::string::npos);
  // With no message the advice still stands alone, with its leading space. RefusedCallbacks
  // expects the same text for incomplete answers.
  EXPECT_NE(a::login_result_page(false, "").find(">La connexion a échoué</h1><p style=\"color:#57534e;font-size:14px;"
                                                 "line-height:1.6;margin:0\"> Revenez à Calvorin et réessayez.</p>"),
            std::string::npos);
  auto ok = a::login_result_page(true, "");
  // rfind with position 0 tests that the page starts with this text, without searching the rest.
  EXPECT_EQ(ok.rfind("<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Cet appareil est connecté</title>", 0), 0u);
  EXPECT_NE(ok.find("color:#16a34a\">&#10003;</div>"), std::string::npos);
}

TEST(AccountRules, LoginAddressLabelAndMachine) {
  auto state = a::new_login_state();
  // The state uses characters that need no escaping in an address, which the next check confirms;
  // it can therefore be compared as sent.
  EXPECT_TRUE(std::regex_match(state, std::regex("[A-Za-z0-9_-]{43}")));
  EXPECT_EQ(a::percent_encode_component(state), state);
  // An empty machine or label leaves its parameter out. The degree sign takes two bytes in UTF-8
  // and becomes "%C2%B0"; the 1 after it is the digit of "n°1".
  EXPECT_EQ(a::build_login_url("https://s", "http://127.0.0.1:5/callback", "st", "", "Poste n°1"),
            "https://s/connexion?app=1&redirect=http%3A%2F%2F127.0.0.1%3A5%2Fcallback&state=st&label=Poste%20n%C2%B01");
  EXPECT_EQ(a::build_login_url("https://s", "r", "st", "ab", ""), "https://s/connexion?app=1&redirect=r&state=st&machine=ab");

  setenv("COMPUTERNAME", "  Bureau  ", 1);
  setenv("HOSTNAME", "hote", 1);
  EXPECT_EQ(a::local_device_label(), "Bureau");
  // A variable that is set but blank still counts: the label is empty and HOSTNAME is not asked.
  // Only when it is unset does the next source get its turn, and the system's host name comes
  // last.
  setenv("COMPUTERNAME", "   ", 1);
  EXPECT_EQ(a::local_device_label(), "");
  unsetenv("COMPUTERNAME");
  EXPECT_EQ(a::local_device_label(), "hote");
  unsetenv("HOSTNAME");
  // Zero-filled and read with one byte to spare, so the name ends properly even if it was cut.
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(a::local_device_label(), std::string(host));

  t::TempDir dir;
  // The identifier must be 64 hexadecimal digits that do not contain the file's own value, and be
  // the same on a second call. A file that cannot be found gives an empty text, which
  // build_login_url then leaves out.
  t::write_file(dir.path() / "machine-id", "0123456789abcdef0123456789abcdef\n");
  auto id = a::machine_identifier((dir.path() / "machine-id").string());
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, a::machine_identifier((dir.path() / "machine-id").string()));
  EXPECT_EQ(a::machine_identifier((dir.path() / "absent").string()), "");
}

// ---- stored state ------------------------------------------------------------------

TEST_F(Account, SettingsBaseAddressAndCache) {
  // Blanks around a value are dropped, and a value made only of blanks reads as if it were absent.
  set_setting("k", "  valeur \t");
  EXPECT_EQ(a::account_setting_read(*db_, "k"), "valeur");
  set_setting("k", " \n ");
  EXPECT_EQ(a::account_setting_read(*db_, "k"), std::nullopt);

  // The token goes only to the built-in origin, or a loopback stand-in here.
  const std::string def = a::default_account_base_url();
  // Accepted are https addresses on a loopback host and the default host on its standard port,
  // whatever the letter case; trailing slashes go, a path stays. Everything else falls back to the
  // default: blank text, plain http even for the right host, another port, a longer host name that
  // merely begins with the right one, and the right name placed before an "@", where the real host
  // comes after it.
  struct Case {
    std::string value, resolved;
  } cases[] = {
      {standin_->base_url() + "///", standin_->base_url()},
      {"https://localhost:8443/compte/", "https://localhost:8443/compte"},
      {"https://[::1]:9", "https://[::1]:9"},
      {def + "/", def},
      {"https://WWW.calvorin.fr:443", "https://WWW.calvorin.fr:443"},
      {"   ", def},
      {"///", def},
      {"http://www.calvorin.fr", def},
      {"http://127.0.0.1:9", def},
      {"https://evil.example", def},
      {"https://www.calvorin.fr.evil.example", def},
      {"https://www.calvorin.fr@evil.example", def},
      {"https://www.calvorin.fr:8443", def},
  };
  for (auto& c : cases) {
    set_setting("account_base_url", c.value);
    EXPECT_EQ(a::resolve_account_base_url(*db_), c.resolved) << c.value;
  }
  // The fallback is not silent: the refused address must be named in the log.
  auto log = t::read_file(home_.app_dir() / "calvorin.log");
  EXPECT_NE(log.find("[AVERT] compte — adresse du service de compte « https://evil.example » ignorée"),
            std::string::npos)
      << log;

  // A refused address sends nothing there: the request goes to the default
  // (unreachable from the tests), never to the stand-in.
  set_setting("account_base_url", "http://127.0.0.1:" + std::to_string(standin_->port()));
  // A token has to be stored, or account_status would answer without sending any request and the
  // check would prove nothing.
  store_token("jeton");
  // A dead proxy keeps that request on this machine.
  setenv("https_proxy", "http://127.0.0.1:1", 1);
  // An exemption inherited from the environment could let the request pass the proxy by.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  auto s = status_of(invoke("account_status"));
  // The variable belongs to the process; left in place it would reach the tests that follow.
  unsetenv("https_proxy");
  EXPECT_TRUE(s.offline);
  EXPECT_EQ(s.error, "Service de compte injoignable : serveur injoignable. Vérifiez votre connexion.");
  EXPECT_TRUE(me_requests().empty());

  // The cache holds what the service said, stamped; the fallback marks it.
  set_setting("account_base_url", standin_->base_url());
  // Two statuses are stored one after the other. The second has no email, so the null checked
  // below shows that a store replaces the cache as a whole and does not merge it with the earlier
  // one.
  a::AccountStatus first = a::account_status_from_reply(account_reply());
  first.offline = true;
  first.error = "x";
  first.from_cache = true;
  a::store_account_status_cache(*db_, first);
  a::AccountStatus second;
  second.connected = true;
  second.credits_balance = -3;
  a::store_account_status_cache(*db_, second);
  auto stored = json::parse(*raw_setting("account_status_cache"));
  EXPECT_EQ(stored["credits_balance"], -3);
  EXPECT_EQ(stored["email"], nullptr);
  EXPECT_EQ(stored["offline"], false);
  // The stamp is in UTC with a "+00:00" offset and a fraction of none, three, six or nine digits.
  EXPECT_TRUE(std::regex_match(stored["cached_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
  auto fallback = a::cached_account_status(*db_, "hors ligne");
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->connected && fallback->offline && fallback->from_cache);
  EXPECT_EQ(fallback->error, "hors ligne");
  EXPECT_EQ(fallback->cached_at, stored["cached_at"].get<std::string>());

  // A cache with none of the known fields is still usable: unknown keys are ignored and the
  // missing ones become null. The next case, a subscription holding only its status, is refused
  // instead and gives no fallback.
  set_setting("account_status_cache", R"({"extra":1})");
  fallback = a::cached_account_status(*db_, "e");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(calvorin::json::to_text(*fallback),
            R"({"connected":true,"email":null,"subscription":null,"credits_balance":null,"device_label":null,"offline":true,"error":"e","from_cache":true,"cached_at":null})");
  set_setting("account_status_cache", R"({"subscription":{"status":"x"}})");
  EXPECT_FALSE(a::cached_account_status(*db_, "e"));
  EXPECT_EQ(calvorin::json::to_text(a::not_connected_status()),
            R"({"connected":false,"email":null,"subscription":null,"credits_balance":null,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})");
}

// An older plain setting is moved by the first read: the token comes back trimmed, a row appears
// in the secret store and the setting is gone. The second read then has only the secret store to
// take it from.
TEST_F(Account, LegacyTokenMovesToTheSecretStore) {
  set_setting("account_device_token", "  ancien  ");
  EXPECT_EQ(secret_rows(), 0);
  EXPECT_EQ(a::read_device_token(*db_), "ancien");
  EXPECT_EQ(secret_rows(), 1);
  EXPECT_EQ(raw_setting("account_device_token"), std::nullopt);
  EXPECT_EQ(a::read_device_token(*db_), "ancien");
  // The secret store's copy is sealed, not the clear text.
  auto g = db_->lock();
  sqlite3_stmt* st;
  sqlite3_prepare_v2(g.get(), "SELECT encrypted FROM api_key WHERE provider='account_device_token'", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Copied before the statement is finalised, because the pointer from sqlite3_column_blob is no
  // longer valid afterwards.
  std::string blob(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
  sqlite3_finalize(st);
  EXPECT_EQ(blob.find("ancien"), std::string::npos);
}

// ---- status and logout ---------------------------------------------------------------

TEST_F(Account, StatusAndLogout) {
  // No token: no request at all.
  EXPECT_EQ(status_of(invoke("account_status")), a::not_connected_status());
  // Checks requests to any path, not just the status one, so an unexpected call elsewhere would
  // show as well.
  EXPECT_TRUE(new_requests().empty());

  store_token("jeton-7");
  // The array is used up one answer per request, so the five status calls below must keep this
  // order: the account, a 500, a page that is not JSON, an answer after 3.5 s against a time-out
  // of 2 s, and a 401.
  routes({{"GET /api/me.php", json::array({{{"json", account_reply()}},
                                           {{"status", 500}, {"json", {{"error", "boom"}}}},
                                           {{"body", "<html>pas du json</html>"}},
                                           {{"delay_ms", 3500}, {"json", account_reply()}},
                                           {{"status", 401}}})}});
  auto s = status_of(invoke("account_status"));
  EXPECT_TRUE(s.connected);
  EXPECT_FALSE(s.offline);
  EXPECT_EQ(s.email, "lea@exemple.fr");
  EXPECT_EQ(s.credits_balance, 12500);
  // A live answer carries no stamp; the date is put only in the stored copy, which is checked
  // below.
  EXPECT_EQ(s.cached_at, std::nullopt);
  auto reqs = me_requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "GET");
  EXPECT_EQ(reqs[0]["headers"]["authorization"], "Bearer jeton-7");
  auto cached = json::parse(*raw_setting("account_status_cache"));
  EXPECT_EQ(cached["email"], "lea@exemple.fr");
  EXPECT_TRUE(cached["cached_at"].is_string());

  // 500: the cached account, marked.
  s = status_of(invoke("account_status"));
  EXPECT_TRUE(s.connected && s.offline && s.from_cache);
  EXPECT_EQ(s.email, "lea@exemple.fr");
  // The fallback keeps the date of the good answer, so the page can tell how old the figures are.
  EXPECT_EQ(s.cached_at, cached["cached_at"].get<std::string>());
  EXPECT_EQ(s.error, "Le service de compte est momentanément indisponible (HTTP 500).");

  // Not JSON, without a cache.
  ASSERT_FALSE(a::account_setting_delete(*db_, "account_status_cache"));
  s = status_of(invoke("account_status"));
  // The token is still stored, so the computer counts as linked even though nothing about the
  // account is known.
  EXPECT_TRUE(s.connected && s.offline);
  EXPECT_FALSE(s.from_cache);
  EXPECT_EQ(s.email, std::nullopt);
  EXPECT_EQ(s.error, "Réponse illisible du service de compte.");

  // Too slow for the (shortened) time-out.
  s = status_of(invoke("account_status"));
  EXPECT_TRUE(s.offline);
  EXPECT_EQ(s.error, "Service de compte injoignable : délai de réponse dépassé. Vérifiez votre connexion.");

  // Revoked: token and cache gone, then simply not connected.
  a::store_account_status_cache(*db_, a::account_status_from_reply(account_reply()));
  // A 401 is final, unlike the failures before it: the cache stored just above must not be used as
  // a fallback, and it goes together with the token.
  s = status_of(invoke("account_status"));
  EXPECT_EQ(s, a::revoked_status());
  EXPECT_EQ(secret_rows(), 0);
  EXPECT_EQ(raw_setting("account_status_cache"), std::nullopt);
  // Forgets the requests made so far, so the empty list below speaks for the next call alone.
  new_requests();
  EXPECT_EQ(status_of(invoke("account_status")), a::not_connected_status());
  EXPECT_TRUE(me_requests().empty());

  // Logout, with or without a token.
  store_token("jeton-8");
  a::store_account_status_cache(*db_, a::account_status_from_reply(account_reply()));
  EXPECT_EQ(status_of(invoke("account_logout")), a::not_connected_status());
  EXPECT_EQ(secret_rows(), 0);
  EXPECT_EQ(raw_setting("account_status_cache"), std::nullopt);
  // A second logout finds nothing to remove and must still succeed with the same reply.
  EXPECT_EQ(status_of(invoke("account_logout")), a::not_connected_status());
}

// ---- browser login ---------------------------------------------------------------------

// A status reply past its limit is refused, not read into memory.
TEST_F(Account, AStatusReplyPastTheLimitIsRefused) {
  store_token("jeton-7");
  auto big = home_.app_dir() / "grand.json";
  {
    std::ofstream out(big, std::ios::binary);
    // One byte more than 2^20, that is 1,048,577 bytes: the smallest body that breaks the 1 MiB
    // limit.
    out << std::string((1u << 20) + 1, 'x');
  }
  routes({{"GET /api/me.php", {{"file", big.string()}}}});
  auto s = status_of(invoke("account_status"));
  EXPECT_TRUE(s.offline);
  EXPECT_EQ(s.error, "La réponse du serveur dépasse 1 Mio : elle n'a pas été lue.");
}

// Follows one login from the address opened to the stored token. The command stays pending between
// start and login.get, and the checks in between act on it while it waits.
TEST_F(Account, LoginLinksTheComputer) {
  routes({{"GET /api/me.php", {{"json", account_reply()}}}});
  // The label is read while the command runs, so the variable may be removed only once the address
  // has been opened.
  setenv("COMPUTERNAME", "Poste n°1", 1);
  auto login = start("account_login");
  auto url = opened_url();
  unsetenv("COMPUTERNAME");
  ASSERT_FALSE(url.empty());
  // The prefix stops before the port, which is not known in advance. The service's address appears
  // with a single slash although the setting ended with one.
  EXPECT_EQ(url.rfind(standin_->base_url() + "/connexion?app=1&redirect=http%3A%2F%2F127.0.0.1%3A", 0), 0u) << url;
  EXPECT_NE(url.find("&label=Poste%20n%C2%B01"), std::string::npos);
  auto [ret, state] = return_and_state(url);

  // A second login while this one waits is refused and leaves it running.
  auto second = invoke("account_login");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.error, "Une connexion est déjà en cours. Terminez-la dans votre navigateur, ou annulez-la.");

  // Stray paths get a 404 and the wait goes on.
  for (auto path : {"/favicon.ico", "/Callback", "/callback/"}) {
    auto stray = browse(ret.substr(0, ret.find("/callback")) + path, standin_->ca_file());
    EXPECT_EQ(stray.status, 404) << path;
  }
  // Still no reply after the stray requests, so none of them ended the login.
  EXPECT_EQ(login.wait_for(300ms), std::future_status::timeout);

  // Opens the full login address this time, so the token arrives by way of the service's redirect.
  auto page = browse(url, standin_->ca_file());
  EXPECT_EQ(page.status, 200) << page.error;
  EXPECT_NE(page.body.find("Cet appareil est connecté"), std::string::npos) << page.body;
  auto s = status_of(login.get());
  EXPECT_TRUE(s.connected);
  EXPECT_EQ(s.email, "lea@exemple.fr");
  EXPECT_EQ(s.device_label, "Poste de Léa");
  EXPECT_EQ(s.cached_at, std::nullopt);
  EXPECT_EQ(a::read_device_token(*db_), "jeton-1");
  auto reqs = me_requests();
  // Exactly one status request, sent by the login itself with the new token; this is where the
  // email in its reply comes from.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["headers"]["authorization"], "Bearer jeton-1");
  auto cached = json::parse(*raw_setting("account_status_cache"));
  EXPECT_EQ(cached["email"], "lea@exemple.fr");
  EXPECT_TRUE(cached["cached_at"].is_string());
  EXPECT_FALSE(a::login_in_progress().load());
  // The token must not be left in the plain setting that LegacyTokenMovesToTheSecretStore empties.
  EXPECT_EQ(raw_setting("account_device_token"), std::nullopt);
}

// Covers the two ways a login ends without a callback. Both must release the in-progress mark, or
// the next login would be refused.
TEST_F(Account, CancelAndDeadline) {
  auto login = start("account_login");
  ASSERT_FALSE(opened_url().empty());
  auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(invoke("account_cancel_login").ok);
  auto r = login.get();
  // The login could wait 300 s here, so an end within 1.5 s can come only from the cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Connexion annulée.");
  EXPECT_FALSE(a::login_in_progress().load());
  // The request must be cleared too; left set, it would end the next login as soon as it started.
  EXPECT_FALSE(a::login_cancel_requested().load());

  // A cancel with no login running does not stop the next one.
  EXPECT_TRUE(invoke("account_cancel_login").ok);
  // 400 ms take the place of the usual wait. The message is a fixed sentence and still speaks of 5
  // minutes.
  a::set_timings_for_tests({400ms, 2s});
  r = invoke("account_login");
  EXPECT_EQ(r.error, "Délai dépassé : aucune connexion reçue dans les 5 minutes. Réessayez.");
  EXPECT_FALSE(a::login_in_progress().load());
  EXPECT_EQ(secret_rows(), 0);
}

// A local client that opens the login's port and sends part of a request,
// then nothing: neither the cancel nor the browser's return waits for it.
TEST_F(Account, ASlowConnectionHoldsUpNeitherTheCancelNorTheCallback) {
  // The port is taken from the login's return address, since the listener has a new one for each
  // login.
  auto hold = [](const std::string& ret) { return t::open_slow_connection(t::loopback_port(ret)); };
  auto login = start("account_login");
  auto url = opened_url();
  ASSERT_FALSE(url.empty());
  int slow = hold(return_and_state(url).first);
  ASSERT_GE(slow, 0);
  std::this_thread::sleep_for(300ms);  // the listener has taken the slow connection
  auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(invoke("account_cancel_login").ok);
  auto r = login.get();
  // The slow client stays connected throughout and is closed only after this check, so the cancel
  // cannot have profited from its leaving.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
  EXPECT_EQ(r.error, "Connexion annulée.");
  ::close(slow);

  routes({{"GET /api/me.php", {{"json", account_reply()}}}});
  login = start("account_login");
  url = opened_url();
  ASSERT_FALSE(url.empty());
  // The same held connection, now against a real return: the browser's request must be answered
  // while the first one is still unfinished.
  slow = hold(return_and_state(url).first);
  auto page = browse(url, standin_->ca_file());
  EXPECT_EQ(page.status, 200) << page.error;
  EXPECT_TRUE(status_of(login.get()).connected);
  ::close(slow);
}

// Callbacks that must fail: the browser is never told "connected" and
// nothing is stored.
TEST_F(Account, RefusedCallbacks) {
  // A missing state is reported as an incomplete answer, like a missing token, while a wrong state
  // gets its own message. A token made of blanks counts as not delivered. The error is the
  // command's raw text; the page shows it escaped, as the "<b>" row demonstrates.
  struct Case {
    std::string query;  // after "?"; {S} is the login's state
    std::string error;
    std::string page;   // the page's text
  } cases[] = {
      {"", "Réponse incomplète du site (jeton d'appareil manquant).", " Revenez à Calvorin et réessayez."},
      {"state=faux&device_token=abc", "Réponse de connexion incohérente (state invalide) — connexion annulée par sécurité.",
       kMismatchPage},
      {"device_token=abc", "Réponse incomplète du site (jeton d'appareil manquant).", " Revenez à Calvorin et réessayez."},
      {"state={S}&token=%20%20", "Le site n'a pas délivré de jeton d'appareil. Réessayez.",
       "Le site n&#39;a pas délivré de jeton d&#39;appareil. Réessayez. Revenez à Calvorin et réessayez."},
      {"state={S}&error=access_denied&error_description=Compte%20%3Cb%3Esuspendu%3C%2Fb%3E",
       "Connexion refusée : Compte <b>suspendu</b>",
       "Compte &lt;b&gt;suspendu&lt;/b&gt; Revenez à Calvorin et réessayez."},
  };
  for (auto& c : cases) {
    auto login = start("account_login");
    auto url = opened_url();
    ASSERT_FALSE(url.empty());
    auto [ret, state] = return_and_state(url);
    // The state is known only once the login has opened its address. It contains no "$", so the
    // replacement takes it literally.
    std::string q = std::regex_replace(c.query, std::regex("\\{S\\}"), state);
    auto page = browse(ret + (q.empty() ? "" : "?" + q), standin_->ca_file());
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("La connexion a échoué"), std::string::npos) << c.query;
    // The success page contains this word; a refused login must not show it anywhere.
    EXPECT_EQ(page.body.find("connecté"), std::string::npos) << c.query;
    // The surrounding ">" and "</p>" make this the whole paragraph, so extra or missing text is
    // noticed.
    EXPECT_NE(page.body.find(">" + c.page + "</p>"), std::string::npos) << page.body;
    // Collected before the next round, since a login still in progress would refuse the following
    // one.
    auto r = login.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(secret_rows(), 0);
  }
  // Covers all the rows together: none of these callbacks may lead to a request with a token.
  EXPECT_TRUE(me_requests().empty());
}

TEST_F(Account, ServiceAnswersAfterTheToken) {
  // Refused at once: the token goes, the login fails, the page says so.
  routes({{"GET /api/me.php", json::array({{{"status", 403}}, {{"status", 503}}})}});
  auto login = start("account_login");
  auto url = opened_url();
  // The page already tells of the refusal, so the token has been tried with the service before the
  // browser gets its answer.
  auto page = browse(url, standin_->ca_file());
  EXPECT_NE(page.body.find("Le site a refusé le jeton d&#39;appareil qu&#39;il venait de délivrer."), std::string::npos)
      << page.body;
  auto r = login.get();
  EXPECT_EQ(r.error, "Le site a refusé le jeton d'appareil qu'il venait de délivrer. Réessayez.");
  // After a 403 the token just stored is removed again, as it is on a later 401.
  EXPECT_EQ(secret_rows(), 0);

  // Down after storing: linked, shown offline, nothing cached.
  a::store_account_status_cache(*db_, a::account_status_from_reply(account_reply()));
  login = start("account_login");
  // The second answer is a 503. The token itself was delivered, so the page and the reply both say
  // connected.
  page = browse(opened_url(), standin_->ca_file());
  EXPECT_NE(page.body.find("Cet appareil est connecté"), std::string::npos);
  auto s = status_of(login.get());
  EXPECT_TRUE(s.connected && s.offline);
  // The cache stored above belongs to the account linked before. A new login must neither show it
  // nor keep it, so the email is empty and the setting is gone at the end.
  EXPECT_FALSE(s.from_cache);
  EXPECT_EQ(s.email, std::nullopt);
  EXPECT_EQ(s.error, "Le service de compte est momentanément indisponible (HTTP 503).");
  // A service that is down for a moment does not cost the link: the token stays, and a later
  // status call can use it.
  EXPECT_EQ(a::read_device_token(*db_), "jeton-1");
  EXPECT_EQ(raw_setting("account_status_cache"), std::nullopt);
}

}  // namespace
