// The updater's feed, signature and install steps, against an HTTPS
// stand-in and keys and signatures made for this run by minisign.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "net/net.h"
#include "test_support.h"
#include "updater/updater.h"

namespace fs = std::filesystem;
using namespace calvorin;
using calvorin::testing::HttpsStandin;
using calvorin::testing::read_file;
using calvorin::testing::run;
using calvorin::testing::TempDir;
using calvorin::testing::write_file;

namespace {

// The struct holds paths, not key text: the files stay in the test's temporary folder, and
// minisign reads them by name each time.
struct Keys {
  fs::path pub, sec;
};

// Makes a fresh key pair with no password (`-W`), so that `sign` can use the secret key without a
// prompt. The check is an EXPECT because an ASSERT cannot return from a function that gives a
// value: after a failure the returned paths may name files that do not exist.
Keys make_keys(const fs::path& dir, const std::string& name) {
  Keys k{dir / (name + ".pub"), dir / (name + ".sec")};
  auto r = run({"minisign", "-G", "-W", "-p", k.pub.string(), "-s", k.sec.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return k;
}

// Signs `file` with `comment` as the trusted comment, the one the signature covers, and returns
// the text of the signature file. The output name depends on the file and the form alone, so a
// second call for the same file and form writes over the first one's output; callers keep the
// returned text.
std::string sign(const Keys& k, const fs::path& file, const std::string& comment, bool legacy = false) {
  fs::path out = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv = {"minisign", "-S", "-s", k.sec.string(), "-m", file.string(), "-x", out.string(), "-t", comment};
  if (legacy) argv.push_back("-l");
  auto r = run(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return read_file(out);
}

// Asks minisign itself for a verdict, to compare with the updater's. The signature goes to a name
// of its own, apart from those `sign` writes, and an unreadable one counts as refused because the
// exit code is then not 0.
bool minisign_accepts(const Keys& k, const fs::path& file, const std::string& sig) {
  fs::path s = file.string() + ".check.minisig";
  write_file(s, sig);
  return run({"minisign", "-V", "-q", "-p", k.pub.string(), "-m", file.string(), "-x", s.string()}).exit_code == 0;
}

class Updater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    standin = new HttpsStandin();
    setenv("SSL_CERT_FILE", standin->ca_file().c_str(), 1);
    setenv("CALVORIN_DEV_LOOPBACK", "1", 1);
  }
  static void TearDownTestSuite() {
    delete standin;
    standin = nullptr;
  }
  void SetUp() override {
    if (!calvorin::testing::tool_present("minisign")) GTEST_SKIP() << "minisign absent";
    ASSERT_TRUE(standin->ok());
  }
  static HttpsStandin* standin;
  TempDir dir;
};
HttpsStandin* Updater::standin = nullptr;

// A feed document with a single package, for linux-x86_64. The signature travels as base64 of
// minisign's whole text. Reading a release does not verify it, which is why the feed tests can
// pass the plain word "sig".
nlohmann::json release(const std::string& version, const std::string& url, const std::string& sig) {
  return {{"version", version}, {"notes", "Corrections\n- TVA"}, {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", net::base64_encode(sig)}}}}}};
}

TEST(Versions, Precedence) {
  struct Case { const char *a, *b; int order; };
  // Numbers compare as numbers: 0.9.78 is below 0.10.0 because 9 < 10, and `-2` is below `-10`,
  // where a text comparison would say the reverse. A pre-release ranks below its release, a
  // numeric part below a word, and build data after `+` does not count.
  for (auto c : std::vector<Case>{{"1.0.0", "1.0.0", 0}, {"1.0.1", "1.0.0", 1}, {"0.9.78", "0.10.0", -1}, {"v2.0.0", "1.99.99", 1},
                                  {"1.0.0-alpha", "1.0.0", -1}, {"1.0.0-alpha.1", "1.0.0-alpha", 1}, {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
                                  {"1.0.0-2", "1.0.0-10", -1}, {"1.0.0+build.5", "1.0.0", 0}})
    EXPECT_EQ(updater::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  // A malformed version gives no order at all rather than 0, so it cannot pass for an equal one.
  for (const char* bad : {"", "1.0", "1.0.0.0", "a.b.c", "1.0.0-", "1..0"}) EXPECT_EQ(updater::compare_versions(bad, "1.0.0"), std::nullopt) << bad;
}

TEST(Versions, ReleaseDocuments) {
  auto doc = release("1.0.0", "https://exemple.fr/p", "sig");
  auto newer = updater::read_release(doc.dump(), "0.9.78");
  // Two levels to check: the outer result says whether the document could be read, the inner
  // optional whether it offers an update. `error()` is asked for only when the outer one failed.
  ASSERT_TRUE(newer && newer.value()) << (newer ? "" : newer.error());
  EXPECT_EQ(newer.value()->version, "1.0.0");
  EXPECT_EQ(newer.value()->notes, "Corrections\n- TVA");
  // Equal, older, or no package for us: no update, never a downgrade.
  for (const char* current : {"1.0.0", "1.0.1"}) EXPECT_FALSE(updater::read_release(doc.dump(), current).value());
  auto other = doc;
  // The version is still newer than 0.9.78 here, so the missing platform is the sole reason for
  // finding no update.
  other["platforms"] = {{"windows-x86_64", doc["platforms"]["linux-x86_64"]}};
  EXPECT_FALSE(updater::read_release(other.dump(), "0.9.78").value());
  struct Bad { std::string body, says; };
  auto plain = doc;
  plain["platforms"]["linux-x86_64"]["url"] = "http://exemple.fr/p";
  auto badver = doc;
  badver["version"] = "un point zéro";
  for (const auto& b : std::vector<Bad>{{"{pas du json", "illisible"}, {"[1,2]", "illisible"},
                                        {plain.dump(), "n'est pas une adresse https : « http://exemple.fr/p »"},
                                        {badver.dump(), "n'est pas valide : « un point zéro »"}}) {
    auto r = updater::read_release(b.body, "0.9.78");
    ASSERT_FALSE(r) << b.body;
    EXPECT_NE(r.error().find(b.says), std::string::npos) << r.error();
  }
}

TEST_F(Updater, ChecksTheEndpointsInOrder) {
  // A 204 means nothing is published. `/lent` answers after 3000 ms, well past the 500 ms that the
  // slow check below allows.
  standin->set_routes({{"GET /update.php", {{"status", 204}}},
                       {"GET /latest.json", {{"json", release("1.0.0", standin->base_url() + "/p.bin", "sig")}}},
                       {"GET /lent", {{"delay_ms", 3000}, {"status", 204}}}});
  auto none = updater::check({standin->base_url() + "/update.php"}, "0.9.78", std::chrono::seconds(5));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());
  // The first endpoint down: the second answers.
  auto found = updater::check({"https://127.0.0.1:1/update.php", standin->base_url() + "/latest.json"}, "0.9.78", std::chrono::seconds(5));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found.value());
  EXPECT_EQ(found.value()->version, "1.0.0");
  auto slow = updater::check({standin->base_url() + "/lent"}, "0.9.78", std::chrono::milliseconds(500));
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().find("network"), std::string::npos) << slow.error();
  // A CA we do not trust.
  std::string ca = standin->ca_file();
  // The same address answered a moment ago, so the certificate store is the one thing that
  // changes. This works because `check` takes the variable's value at the time of the call.
  setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
  auto untrusted = updater::check({standin->base_url() + "/update.php"}, "0.9.78", std::chrono::seconds(5));
  // Put back before the assertions: a failed ASSERT leaves the test at once and would leave the
  // later tests with the wrong store.
  setenv("SSL_CERT_FILE", ca.c_str(), 1);
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().find("network"), std::string::npos);
}

TEST_F(Updater, SignaturesAgreeWithMinisign) {
  Keys k = make_keys(dir.path(), "calvorin"), other = make_keys(dir.path(), "autre");
  auto key = updater::read_public_key(net::base64_encode(read_file(k.pub)));
  ASSERT_TRUE(key) << key.error();
  EXPECT_TRUE(updater::read_public_key(read_file(k.pub)));  // the file as it is
  EXPECT_FALSE(updater::read_public_key("pas une clé"));
  fs::path pkg = dir.path() / "calvorin-1.0.0";
  // Both files have 200003 bytes and differ in the last one alone (`n` against `m`), so a
  // verification that stops before the end would accept the changed file.
  write_file(pkg, std::string(200000, 'x') + "fin");
  fs::path changed = dir.path() / "modifie";
  write_file(changed, std::string(200000, 'x') + "fim");
  std::string good = sign(k, pkg, "timestamp:1 file:calvorin version:1.0.0");
  std::string legacy = sign(k, pkg, "version 1.0.0", true);
  std::string old_comment = sign(k, pkg, "version:0.9.1");
  std::string foreign = sign(other, pkg, "version:1.0.0");
  std::string tampered_comment = good;
  // 13 is the length of "version:1.0.0". The signature lines stay as they were, so the trusted
  // comment no longer matches what was signed.
  tampered_comment.replace(tampered_comment.find("version:1.0.0"), 13, "version:1.0.1");

  // `judged`: minisign, which knows nothing of the announced version, gives the same verdict.
  struct Case { const char* what; fs::path file; std::string sig; std::string version; bool ok; bool judged; };
  // The changed comment is checked against 1.0.1, the version it now names, so that the signature
  // and not the version must cause the refusal. "1.0" is a prefix of the signed 1.0.0, which a
  // plain substring search would accept. The base64 row is not judged because minisign reads its
  // own text form.
  for (const auto& c : std::vector<Case>{{"good", pkg, good, "1.0.0", true, true},
                                         {"good, base64", pkg, net::base64_encode(good), "1.0.0", true, false},
                                         {"legacy form", pkg, legacy, "1.0.0", true, true},
                                         {"one byte changed", changed, good, "1.0.0", false, true},
                                         {"another key", pkg, foreign, "1.0.0", false, true},
                                         {"comment of another version", pkg, old_comment, "1.0.0", false, false},
                                         {"comment changed", pkg, tampered_comment, "1.0.1", false, true},
                                         {"version named only in part", pkg, good, "1.0", false, false},
                                         {"unreadable", pkg, "untrusted comment: x\nAAAA\n", "1.0.0", false, true}}) {
    auto r = updater::verify_file(c.file, c.sig, key.value(), c.version);
    EXPECT_EQ(r.ok(), c.ok) << c.what << (r ? "" : ": " + r.error());
    if (!r) EXPECT_NE(r.error().find("signature"), std::string::npos) << c.what << ": " << r.error();
    if (c.judged) EXPECT_EQ(minisign_accepts(k, c.file, c.sig), c.ok) << c.what;
  }
}

TEST_F(Updater, DownloadsToAPrivateFileWithMergedProgress) {
  fs::path pkg = dir.path() / "paquet.bin";
  std::string bytes(3 << 20, '\0');
  // Neighbouring bytes differ, so a lost or misplaced block is likelier to show than in a file of
  // one repeated byte.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  write_file(pkg, bytes);
  standin->set_routes({{"GET /p.bin", {{"file", pkg.string()}}},
                       {"GET /court.bin", {{"file", pkg.string()}, {"short_by", 1000}}},
                       {"GET /sans-taille.bin", {{"file", pkg.string()}, {"no_length", true}}},
                       {"GET /absent.bin", {{"status", 404}, {"body", "introuvable"}}}});
  fs::path into = dir.path() / "maj";
  // The outer optional tells whether the callback ran, the inner one whether the server gave a
  // size.
  std::optional<std::optional<std::uint64_t>> announced;
  std::uint64_t sum = 0;
  int events = 0;
  // The first callback gets the total size, the second the bytes added since its last call. The
  // sum of those steps must therefore equal the file size.
  auto r = updater::download(standin->base_url() + "/p.bin", into, [&](auto n) { announced = n; },
                             [&](std::uint64_t n) { sum += n; ++events; });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(r.value()), bytes);
  EXPECT_EQ((fs::status(r.value()).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(announced.has_value());
  EXPECT_EQ(*announced, bytes.size());
  EXPECT_EQ(sum, bytes.size());
  EXPECT_GE(events, 1);

  // `announced` still holds the first download's size, so finding it empty afterwards proves that
  // the callback ran again. The progress callback may be null.
  auto unsized = updater::download(standin->base_url() + "/sans-taille.bin", into, [&](auto n) { announced = n; }, nullptr);
  ASSERT_TRUE(unsized) << unsized.error();
  EXPECT_EQ(*announced, std::nullopt);
  EXPECT_EQ(fs::file_size(unsized.value()), bytes.size());

  // The accepted downloads stay in `into`, so the refused ones are judged against this count and
  // not against zero.
  auto count_files = [&] { return std::distance(fs::directory_iterator(into), fs::directory_iterator()); };
  auto before = count_files();
  struct Bad { std::string path; updater::DownloadLimits limits; std::string says; };
  // The limit is 1 MiB for a package of 3 MiB. Without an announced length, the excess can be
  // found only by counting the bytes as they arrive.
  for (const auto& b : std::vector<Bad>{{"/court.bin", {}, "incomplet"},
                                        {"/p.bin", {.max_bytes = 1 << 20}, "trop volumineux"},
                                        {"/sans-taille.bin", {.max_bytes = 1 << 20}, "trop volumineux"},
                                        {"/absent.bin", {}, "network"}}) {
    auto f = updater::download(standin->base_url() + b.path, into, nullptr, nullptr, b.limits);
    ASSERT_FALSE(f) << b.path;
    EXPECT_NE(f.error().find(b.says), std::string::npos) << b.path << ": " << f.error();
  }
  EXPECT_EQ(count_files(), before);  // nothing left of a refused download
}

TEST_F(Updater, ProgressIsHandedOnWhileTheDownloadPauses) {
  // Half of the package at once, then nothing for 2 s: the count of what
  // came in reaches the page during the pause, not with the second half.
  fs::path pkg = dir.path() / "paquet-pause.bin";
  const std::size_t size = 6 << 20, half = size / 2;
  write_file(pkg, std::string(size, 'x'));
  standin->set_routes({{"GET /pause.bin", {{"file", pkg.string()}, {"pause", {{"after", half}, {"ms", 2000}}}}}});
  // The lock lets the callback come from another thread. The reads after `download` returns take
  // no lock, so no callback may still be running by then.
  std::mutex m;
  std::uint64_t sum = 0;
  std::optional<std::chrono::steady_clock::time_point> half_at;
  std::uint64_t first_past_half = 0;
  auto r = updater::download(standin->base_url() + "/pause.bin", dir.path() / "maj", nullptr, [&](std::uint64_t n) {
    std::lock_guard l(m);
    sum += n;
    // Records the first crossing alone. With 6291456 bytes in all, `first_past_half` is exactly
    // 3145728 if the count was handed on before any byte of the second half.
    if (!half_at && sum >= half) {
      half_at = std::chrono::steady_clock::now();
      first_past_half = sum;
    }
  });
  const auto end = std::chrono::steady_clock::now();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(sum, size);
  ASSERT_TRUE(half_at.has_value());
  EXPECT_EQ(first_past_half, half) << "50 % shown only with the second half";
  // The pause lasts 2000 ms; asking for 1000 leaves a second for a late report on a busy machine.
  EXPECT_GE(end - *half_at, std::chrono::milliseconds(1000));
}

TEST_F(Updater, InstallReplacesTheFileOrLeavesItAsItWas) {
  fs::path app = dir.path() / "app";
  fs::create_directories(app);
  fs::path exe = app / "calvorin", bytes = dir.path() / "nouveau";
  write_file(exe, "#!/bin/sh\necho ancien\n");
  fs::permissions(exe, fs::perms::owner_all);
  write_file(bytes, "#!/bin/sh\necho nouveau\n");
  ASSERT_TRUE(updater::install(bytes, exe));
  EXPECT_EQ(read_file(exe), "#!/bin/sh\necho nouveau\n");
  EXPECT_EQ(run({exe.string()}).out, "nouveau\n");
  // The old file had mode 0700, so 0755 is set by the install and not carried over from the file
  // it replaces.
  EXPECT_EQ((fs::status(exe).permissions() & fs::perms::all), static_cast<fs::perms>(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(app), fs::directory_iterator()), 1);

  // A folder we cannot write: a read-only mount as root, else no write right.
  write_file(bytes, "#!/bin/sh\necho troisieme\n");
  calvorin::testing::SmallTmpfs ro(dir.path() / "ro", 4);
  fs::path locked_dir = app;
  if (ro.ok()) {
    locked_dir = dir.path() / "ro";
    // Written before the remount, since nothing can be written there afterwards.
    write_file(locked_dir / "calvorin", "ancien");
    ASSERT_EQ(run({"mount", "-o", "remount,ro", locked_dir.string()}).exit_code, 0);
  } else {
    // Mode bits stop an ordinary user but not root, hence the read-only mount in the other branch.
    fs::permissions(app, static_cast<fs::perms>(0555));
  }
  auto refused = updater::install(bytes, locked_dir / "calvorin");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("le dossier « " + locked_dir.string() + " » n'est pas modifiable"), std::string::npos) << refused.error();
  // The old content differs between the two branches, so the check is that the new one did not get
  // in.
  EXPECT_NE(read_file(locked_dir / "calvorin"), "#!/bin/sh\necho troisieme\n");
  if (ro.ok()) run({"mount", "-o", "remount,rw", locked_dir.string()});
  // Gives the folder its write right back; otherwise the next install could fail because of the
  // folder and not the missing package.
  fs::permissions(app, fs::perms::owner_all);

  // A missing package: the file stays, no temporary file is left.
  auto missing = updater::install(dir.path() / "absent", exe);
  ASSERT_FALSE(missing);
  EXPECT_EQ(read_file(exe), "#!/bin/sh\necho nouveau\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(app), fs::directory_iterator()), 1);
}

}  // namespace
