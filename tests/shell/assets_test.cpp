// The asset table, the resolver and the policy composition.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "context/app_context.h"
#include "context/assets.h"
#include "shell/serve.h"

using namespace calvorin;

namespace {

// Packs a fixture site into an asset table, then follows request paths through the resolver to the
// bytes, type and policy they are served with. One suite shares a single packed table, while the
// script, stream and policy tests call the helpers directly on short strings. The last tests turn
// to the program's own context and compare its embedded table with the built interface on disk.
// Hashes link the parts: inline script text is hashed, the table lists the hashes for a page, and
// compose_csp writes such hashes into script-src.
const std::string kFixtures = SHELL_FIXTURES;

// Binary mode keeps the bytes as they are on disk, so comparisons with the table are exact. A file
// that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The tests of this suite only read the table, so sharing one between them leaves no state behind
// from one test to the next.
class FixtureTable : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, so the folder is packed once and
  // not for each test.
  static void SetUpTestSuite() {
    owned_ = new context::OwnedAssetTable(context::pack_folder(kFixtures + "/site", 5));
  }
  // Runs after the last test of the suite. The pointer keeps its old value, and SetUpTestSuite
  // assigns a new one if the suite is repeated.
  static void TearDownTestSuite() { delete owned_; }
  // The reference borrows from owned_ and is valid only between the suite's set-up and tear-down.
  const context::AssetTable& table() { return owned_->table(); }
  static context::OwnedAssetTable* owned_;
};
context::OwnedAssetTable* FixtureTable::owned_ = nullptr;

// script-src comes last, so added hashes land at the end of the text. style-src holds
// 'unsafe-inline', which browsers ignore once the same directive carries a hash; that is why the
// tests ask for style-src to be kept.
const char* const kPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline' https://fonts.example; script-src 'self'";

}  // namespace

TEST_F(FixtureTable, EveryKeyIsFoundAndDecodesToTheFile) {
  auto all = table().list();
  // The count comes first because the loop below would pass on an empty list.
  ASSERT_EQ(all.size(), 7u);
  for (auto& [key, bytes] : all) {
    ASSERT_NE(table().find(key), nullptr) << key;
    // A key starts with a slash and is the path under the site folder, so "/index.html" is
    // compared with the file site/index.html.
    EXPECT_EQ(bytes, slurp(kFixtures + "/site" + key)) << key;
    EXPECT_EQ(table().get(key), bytes);
  }
  // Lookup in the table is exact: no added slash or extension, no case folding, and a folder is
  // not a key. Tolerance for such paths belongs to serve_path.
  for (const char* absent : {"/index", "index.html", "/assets", "/INDEX.HTML", "", "/index.html/"})
    EXPECT_FALSE(table().get(absent).has_value()) << absent;
}

TEST_F(FixtureTable, HashesCoverScriptsAndTheInlineScriptsOfThePage) {
  std::string splash = slurp(kFixtures + "/site/splash.html");
  auto inline_texts = context::inline_scripts(splash);
  ASSERT_EQ(inline_texts.size(), 1u);  // the module script with src is not inline
  std::string inline_hash = context::csp_hash(inline_texts[0]);
  // 53 is the opening quote and "sha256-" (8), the 32-byte digest in base64 (44) and the closing
  // quote (1).
  EXPECT_EQ(inline_hash.size(), 53u);

  auto page = table().hashes("/splash.html");
  EXPECT_EQ(page.size(), 3u);  // two script files + one inline script
  // Membership is tested with find, so the order of the hashes within a page is left open.
  EXPECT_NE(std::find(page.begin(), page.end(), inline_hash), page.end());
  EXPECT_NE(std::find(page.begin(), page.end(), context::csp_hash(slurp(kFixtures + "/site/assets/main.js"))),
            page.end());
  EXPECT_EQ(table().hashes("/index.html").size(), 2u);
}

// A browser hashes the text between the tags exactly, so the line breaks around a() must survive.
// Of the five elements two count: the tag name matches in either case, an unquoted src after a tab
// still excludes its script, "scripts" is another element, and data-src is not src.
TEST(InlineScripts, TextIsTakenExactlyAndSourcedScriptsAreSkipped) {
  std::string html =
      "<SCRIPT type=\"text/javascript\">\n  a();\n</SCRIPT>"
      "<script src=\"/x.js\"></script>"
      "<script defer\tsrc=/y.js></script>"
      "<scripts>no</scripts>"
      "<script data-src=\"k\">b()</script>";
  auto s = context::inline_scripts(html);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "\n  a();\n");
  EXPECT_EQ(s[1], "b()");
  // One character of difference gives another hash.
  EXPECT_NE(context::csp_hash("a();"), context::csp_hash("a(); "));
  // A fixed expected value pins the digest and its base64 form. The other comparisons here call
  // csp_hash on both sides and would accept any consistent function.
  EXPECT_EQ(context::csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AssetStreams, ACorruptStreamGivesNothing) {
  std::string good = context::brotli_compress("bonjour", 5);
  // The last argument is the expected decoded size, 7 for "bonjour".
  EXPECT_EQ(context::brotli_decompress(reinterpret_cast<const unsigned char*>(good.data()), good.size(), 7), "bonjour");
  // A wrong size hint still decodes.
  EXPECT_EQ(context::brotli_decompress(reinterpret_cast<const unsigned char*>(good.data()), good.size(), 2), "bonjour");
  // Half of a valid stream followed by two stray bytes: the decoder must return no value, not the
  // part it managed to read.
  std::string bad = good.substr(0, good.size() / 2) + "\xff\xff";
  EXPECT_FALSE(context::brotli_decompress(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(), 7));
}

TEST_F(FixtureTable, ResolverFollowsTheFallbacks) {
  // One request path, the key and type that must answer it, and whether the response carries a
  // policy. In these cases only the HTML pages do.
  struct Case {
    const char* path;
    const char* key;
    const char* mime;
    bool policy;
  };
  // Escapes are decoded first (%2E is a dot, %73 an s), doubled slashes collapse and a trailing
  // slash is dropped. Then "/splash" finds "/splash.html", "/aide" finds "/aide/index.html", and
  // "/clients", which matches no file, ends at "/index.html" so that the interface can handle the
  // route itself.
  const Case cases[] = {
      {"/", "/index.html", "text/html", true},
      {"", "/index.html", "text/html", true},
      {"/clients", "/index.html", "text/html", true},
      {"/assets/main.css/", "/assets/main.css", "text/css", false},
      {"/assets/main%2Ecss", "/assets/main.css", "text/css", false},
      {"/assets/main.js", "/assets/main.js", "text/javascript", false},
      {"/splash", "/splash.html", "text/html", true},
      {"/%73plash.html", "/splash.html", "text/html", true},
      {"//assets//main.css", "/assets/main.css", "text/css", false},
      {"/aide", "/aide/index.html", "text/html", true},
      {"/aide/", "/aide/index.html", "text/html", true},
  };
  for (auto& c : cases) {
    auto s = shell::serve_path(table(), c.path, kPolicy, {"style-src"});
    ASSERT_TRUE(s) << c.path;
    EXPECT_EQ(s->key, c.key) << c.path;
    EXPECT_EQ(s->mime, c.mime) << c.path;
    EXPECT_EQ(!s->csp.empty(), c.policy) << c.path;
  }
  auto s = shell::serve_path(table(), "/clients", kPolicy, {"style-src"});
  // The keys tried without success, in order, before the index page answers.
  EXPECT_EQ(s->fallbacks, (std::vector<std::string>{"/clients", "/clients.html", "/clients/index.html"}));
  EXPECT_EQ(s->bytes, slurp(kFixtures + "/site/index.html"));
}

// The index page is the last resort, so without it even "/" has no answer and the result is empty.
TEST(Resolver, NothingAnswersWithoutAnIndexPage) {
  context::PackedAssets p;
  context::OwnedAssetTable empty(std::move(p));
  EXPECT_FALSE(shell::serve_path(empty.table(), "/", kPolicy, {}));
  EXPECT_FALSE(shell::serve_path(empty.table(), "/x.js", kPolicy, {}));
}

TEST(Policy, HashesGoIntoScriptSrcOnlyAndKeptDirectivesStayAsWritten) {
  // compose_csp inserts these as plain text, so they need not be real digests.
  std::vector<std::string> h = {"'sha256-AAA='", "'sha256-BBB='"};
  EXPECT_EQ(shell::compose_csp(kPolicy, h, {"style-src"}),
            "default-src 'self'; style-src 'self' 'unsafe-inline' https://fonts.example; "
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
  // 'self' is added when script-src lacks it.
  EXPECT_EQ(shell::compose_csp("script-src https://cdn.example;img-src data:", h, {}),
            "script-src https://cdn.example 'self' 'sha256-AAA=' 'sha256-BBB='; img-src data:");
  // Nothing to add: the policy reads as written; a kept script-src is never touched.
  EXPECT_EQ(shell::compose_csp(kPolicy, {}, {"style-src"}), kPolicy);
  EXPECT_EQ(shell::compose_csp(kPolicy, h, {"script-src"}), kPolicy);
}

TEST(EmbeddedTable, HoldsBothPagesAndTheSplashHash) {
  auto ctx = context::build_app_context();
  ASSERT_NE(ctx.assets, nullptr);
  auto index = ctx.assets->get("/index.html");
  auto splash = ctx.assets->get("/splash.html");
  // Both pages must be present before splash is dereferenced below.
  ASSERT_TRUE(index && splash);
  auto page = ctx.assets->hashes("/splash.html");
  for (auto& text : context::inline_scripts(*splash))
    EXPECT_NE(std::find(page.begin(), page.end(), context::csp_hash(text)), page.end());
  for (auto& [key, bytes] : ctx.assets->list()) EXPECT_NE(ctx.assets->find(key), nullptr) << key;

  // The policy of the context with the directives in their order.
  auto served = shell::serve_path(*ctx.assets, "/", ctx.csp, ctx.csp_keep);
  ASSERT_TRUE(served);
  // font-src must follow straight after the style-src sources, so a hash added to style-src would
  // break this match.
  EXPECT_NE(served->csp.find("style-src 'self' 'unsafe-inline'; font-src 'self';"),
            std::string::npos);
  // rfind from position 0 is a prefix test: the policy must begin with these directives.
  EXPECT_EQ(served->csp.rfind("default-src 'self'; img-src 'self' data: blob:; style-src", 0), 0u);
  EXPECT_NE(served->csp.find("; frame-src 'self' blob:; child-src 'self' blob:"), std::string::npos);
  EXPECT_FALSE(ctx.icon_png.empty());

  // No source of the policy names this machine: a page fetch cannot reach a
  // local listener.
  std::istringstream words(ctx.csp);
  std::string w;
  // Splitting on spaces also yields directive names and keywords, which pass through the same test
  // as the sources.
  while (words >> w) {
    if (!w.empty() && w.back() == ';') w.pop_back();
    auto scheme_end = w.find("://");
    std::string host = scheme_end == std::string::npos ? w : w.substr(scheme_end + 3);
    host = host.substr(0, host.find_first_of(":/"));
    bool loopback = host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") ||
                    host.starts_with("[::1") || w.starts_with("ipc:");
    EXPECT_FALSE(loopback) << w;
  }
}

// Every file of the built interface, the chunks loaded on demand included, is
// in the program compressed and comes back whole with its type.
TEST(EmbeddedTable, ServesEveryFileOfTheBuiltInterfaceWithItsType) {
  namespace fs = std::filesystem;
  const fs::path dist = CALVORIN_DIST_DIR;
  // The comparison needs a built interface on disk; without one the test is skipped, not failed.
  if (!fs::exists(dist / "index.html")) GTEST_SKIP() << "interface non construite";
  auto ctx = context::build_app_context();
  ASSERT_NE(ctx.assets, nullptr);
  for (auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    // Keys use forward slashes on every platform, which generic_string provides: assets/x.js under
    // dist becomes "/assets/x.js".
    const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    const auto* entry = ctx.assets->find(key);
    ASSERT_NE(entry, nullptr) << key << " : interface construite après le programme ?";
    auto served = shell::serve_path(*ctx.assets, key, ctx.csp, ctx.csp_keep);
    ASSERT_TRUE(served) << key;
    // The resolver answers an unknown path with the index page, so a successful result alone
    // proves little. The equal key shows the file itself was served.
    EXPECT_EQ(served->key, key);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole files.
    EXPECT_TRUE(served->bytes == slurp(e.path().string())) << key;
    EXPECT_NE(served->mime, "application/octet-stream") << key;
    if (key.ends_with(".js")) {
      EXPECT_EQ(served->mime, "text/javascript") << key;
      // Very small files may not shrink when compressed, so only scripts above 1024 bytes must.
      if (entry->raw_size > 1024) EXPECT_LT(entry->size, entry->raw_size) << key;
    }
  }
}

TEST(Context, WindowsAreTheTwoOfTheTable) {
  auto ctx = context::build_app_context();
  EXPECT_EQ(ctx.product_name, "Calvorin");
  EXPECT_EQ(ctx.version, "0.9.78");
  EXPECT_EQ(ctx.identifier, "fr.calvorin.app");
  // An assertion, because both windows are then read by index: the splash first, the main window
  // second.
  ASSERT_EQ(ctx.windows.size(), 2u);
  const auto& s = ctx.windows[0];
  const auto& m = ctx.windows[1];
  EXPECT_EQ(s.label, "splashscreen");
  EXPECT_EQ(s.url, "splash.html");
  EXPECT_EQ(std::tie(s.width, s.height, s.min_width, s.min_height), std::make_tuple(460, 320, 0, 0));
  EXPECT_TRUE(s.centered && !s.resizable && s.transparent && !s.decorations && !s.shadow && s.always_on_top &&
              s.skip_taskbar && s.visible);
  EXPECT_EQ(m.label, "main");
  EXPECT_EQ(m.url, "index.html");
  EXPECT_EQ(std::tie(m.width, m.height, m.min_width, m.min_height), std::make_tuple(1380, 880, 1100, 720));
  // The main window starts hidden while the splash starts visible, the state from which the
  // hand-over begins.
  EXPECT_TRUE(m.centered && m.resizable && !m.transparent && m.decorations && m.shadow && !m.always_on_top &&
              !m.skip_taskbar && !m.visible);
  EXPECT_EQ(s.title, "Calvorin");
  EXPECT_EQ(m.title, "Calvorin");
}
