/*
 * Compares version numbers, reads the release feed, fetches a package, checks its signature and
 * swaps it in for a target file. No step here calls the next: the caller takes the Release from
 * check, hands its address to download, the resulting path to verify_file, and then to install, so
 * the signature check has to come before the install. Failures travel back as text in a Result,
 * and download and install unlink their temporary file on the way out. Nothing is kept between
 * calls, and the one extra thread, the timer of ProgressMerger, is joined before download returns.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "net/net.h"
#include "platform/platform.h"

namespace calvorin::updater {
namespace {

// ---- versions --------------------------------------------------------------

struct Version {
  // Holds exactly three entries once parse_version has succeeded; compare_versions indexes 0 to 2
  // on the strength of that.
  std::vector<std::uint64_t> core;  // major, minor, patch
  // The dot-separated identifiers after the dash, kept as text because numbers and words are
  // ordered by different rules. Empty for a plain release.
  std::vector<std::string> pre;
};

// An empty text is refused too, so a caller that goes on to stoull has at least one digit to
// convert.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// parse_version needs this to notice missing parts. The views point into the caller's text, which
// must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto i = s.find(sep);
    out.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return out;
    s.remove_prefix(i + 1);
  }
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // The build part is cut before the dash is looked for, since it may contain one: "1.2.3+a-b" has
  // no pre-release. It plays no part in the ordering.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    // A dash with nothing behind it, as in "1.2.3-", is refused rather than read as a plain
    // release.
    if (pre.empty()) return std::nullopt;
  }
  Version v;
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  for (auto p : parts) {
    // With at most 18 digits the number stays below 10^18, so stoull cannot overflow a 64-bit
    // value.
    if (!all_digits(p) || p.size() > 18) return std::nullopt;
    v.core.push_back(std::stoull(std::string(p)));
  }
  if (!pre.empty())
    for (auto p : split(pre, '.')) {
      if (p.empty()) return std::nullopt;
      for (char c : p)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
      v.pre.emplace_back(p);
    }
  return v;
}

// ---- files -------------------------------------------------------------------

std::string errno_text(int err) { return platform::system_error_text(err); }

// Owns one descriptor and closes it on scope exit, so early returns need no cleanup. Copying is
// disabled because two owners would close the same number twice; -1 means nothing is owned.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Loops because write may take fewer bytes than asked. An interrupted call is retried, and a write
// of zero bytes counts as failure so that the loop cannot spin. On false, part of the data may
// already be in the file.
bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// ---- signatures ----------------------------------------------------------------

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  for (auto l : split(text, '\n')) {
    // Files with Windows line ends would otherwise carry a carriage return into the base64 text
    // and the signed comment.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    out.emplace_back(l);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The text itself when it is a minisign file, else its base64 decoding.
std::string file_text(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  if (t.starts_with("untrusted comment:")) return std::string(t);
  std::string compact;
  // Wrapped base64 is joined before decoding. When decoding fails the result is an empty text,
  // which lines_of turns into no lines, so the callers refuse it through their line count.
  for (char c : t)
    if (!std::isspace(static_cast<unsigned char>(c))) compact.push_back(c);
  return net::base64_decode(compact).value_or("");
}

// The signature must point to 64 bytes; verify_file checks the decoded sizes before it calls here.
bool ed25519_verify(const PublicKey& key, std::string_view message, const unsigned char* sig) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL expects null there.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Returns the 64 raw digest bytes in a string, not hexadecimal text, because they are the message
// handed to ed25519_verify. The file is read in 64 KiB blocks, so its size does not matter for
// memory.
std::optional<std::string> blake2b_of_file(const fs::path& file) {
  Fd f(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(f.fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  return std::string(reinterpret_cast<char*>(md), len);
}

// Whether the trusted comment names the version as a whole word.
bool names_version(std::string_view comment, std::string_view version) {
  if (version.empty()) return false;
  // The characters a longer version could continue with. For "1.2.3", the texts "11.2.3" and
  // "1.2.3-beta" are thus no match, while "app_1.2.3_amd64" is, since an underscore ends a word.
  auto part_of_version = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'; };
  for (size_t at = comment.find(version); at != std::string_view::npos; at = comment.find(version, at + 1)) {
    // A leading "v" is accepted if it starts a word itself: "v1.2.3" passes, "dev1.2.3" does not.
    bool left = at == 0 || !part_of_version(comment[at - 1]) || (comment[at - 1] == 'v' && (at == 1 || !part_of_version(comment[at - 2])));
    size_t end = at + version.size();
    bool right = end == comment.size() || !part_of_version(comment[end]) ||
                 (comment[end] == '.' && (end + 1 == comment.size() || !part_of_version(comment[end + 1])));
    if (left && right) return true;
  }
  return false;
}

// Merges the pieces of a download so that `progress` runs at most once a
// period, and hands on what came in when the flow pauses (a timer), not only
// with the next piece: bytes received are never held back longer than about
// one period. Calls to `progress` never overlap.
class ProgressMerger {
 public:
  using Clock = std::chrono::steady_clock;
  // Without a callback no thread is started, and emit returns at once.
  ProgressMerger(const std::function<void(std::uint64_t)>& progress, std::chrono::milliseconds period)
      : progress_(progress), period_(period) {
    if (progress_) timer_ = std::thread([this] { run(); });
  }
  ~ProgressMerger() { finish(); }
  ProgressMerger(const ProgressMerger&) = delete;
  ProgressMerger& operator=(const ProgressMerger&) = delete;

  void add(std::uint64_t n) {
    // The callback runs with this lock held. That is what keeps calls from overlapping, and it
    // also means the callback must not call add or finish on the same merger, which would
    // deadlock.
    std::lock_guard lock(m_);
    pending_ += n;
    if (Clock::now() - last_ >= period_) emit();
  }
  // The rest handed on; no call follows.
  void finish() {
    {
      std::lock_guard lock(m_);
      // Lets the destructor call finish again after download has already done so.
      if (done_) return;
      done_ = true;
      emit();
    }
    cv_.notify_all();
    // Joined outside the locked block: run needs the mutex to wake up and see done_, so joining
    // while holding it would never end.
    if (timer_.joinable()) timer_.join();
  }

 private:
  void emit() {
    if (pending_ == 0 || !progress_) return;
    progress_(pending_);
    pending_ = 0;
    // Taken after the callback returns, so a slow callback is still followed by a full period of
    // quiet.
    last_ = Clock::now();
  }
  void run() {
    std::unique_lock lock(m_);
    while (!done_) {
      // Waking twice a period bounds the delay. With 50 ms, a piece that arrives 10 ms after the
      // last call is looked at about every 25 ms and goes out soon after the 50 ms mark. Early
      // wake-ups do no harm, as the conditions are tested again.
      cv_.wait_for(lock, period_ / 2);
      if (!done_ && pending_ > 0 && Clock::now() - last_ >= period_) emit();
    }
  }

  // A reference, not a copy: the function passed to the constructor must outlive the merger.
  const std::function<void(std::uint64_t)>& progress_;
  const std::chrono::milliseconds period_;
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t pending_ = 0;
  bool done_ = false;
  // The first piece goes out at once.
  Clock::time_point last_ = Clock::now() - std::chrono::seconds(1);
  // Started in the constructor's body, when the members that run reads are already initialised.
  std::thread timer_;
};

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a), y = parse_version(b);
  if (!x || !y) return std::nullopt;
  for (size_t i = 0; i < 3; ++i)
    if (x->core[i] != y->core[i]) return x->core[i] < y->core[i] ? -1 : 1;
  // With equal numbers, a plain release ranks above its pre-releases: 1.0.0 is newer than
  // 1.0.0-rc.1. Two plain releases are equal.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  for (size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
    const auto &p = x->pre[i], &q = y->pre[i];
    bool pn = all_digits(p), qn = all_digits(q);
    if (pn && qn) {
      // Digits are compared by length, then as text, which needs no conversion and so has no size
      // limit: "9" is below "10" because it is shorter.
      if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
      if (p != q) return p < q ? -1 : 1;
    } else if (pn != qn) {
      // A number ranks below a word, so rc.1 comes before rc.beta.
      return pn ? -1 : 1;
    } else if (p != q) {
      return p < q ? -1 : 1;
    }
  }
  if (x->pre.size() == y->pre.size()) return 0;
  // When the shared identifiers are equal, the longer list is newer: rc is below rc.1.
  return x->pre.size() < y->pre.size() ? -1 : 1;
}

Result<std::optional<Release>> read_release(std::string_view body, std::string_view current, std::string_view platform) {
  // Parsing with exceptions off gives a discarded value for bad JSON, tested on the next line.
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail(std::string("Le document de mise à jour est illisible."));
  // A missing field and one of another type both read as empty text. For the version, address and
  // signature this leads to a refusal further down; notes and date simply stay empty.
  auto text = [&](const nlohmann::json& o, const char* k) -> std::string {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string version = text(doc, "version");
  auto order = compare_versions(version, current);
  if (!order) return fail("La version annoncée par le document de mise à jour n'est pas valide : « " + version + " ».");
  // Equal and older versions end here, before the package entry is looked at, so a feed that lists
  // an old release is never an offer to go back.
  if (*order <= 0) return std::optional<Release>();
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return std::optional<Release>();
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end()) return std::optional<Release>();
  if (!entry->is_object()) return fail(std::string("Le document de mise à jour est illisible."));
  Release r;
  r.version = version;
  r.current_version = std::string(current);
  r.notes = text(doc, "notes");
  r.pub_date = text(doc, "pub_date");
  r.url = text(*entry, "url");
  r.signature = text(*entry, "signature");
  r.raw = doc;
  // The prefix test is case-sensitive, and blanks or line breaks anywhere in the address refuse
  // it.
  if (!r.url.starts_with("https://") || r.url.find_first_of(" \r\n\t") != std::string::npos)
    return fail("L'adresse du paquet de mise à jour n'est pas une adresse https : « " + r.url + " ».");
  if (r.signature.empty()) return fail(std::string("Le document de mise à jour ne donne pas la signature du paquet."));
  return std::optional<Release>(std::move(r));
}

Result<std::optional<Release>> check(const std::vector<std::string>& endpoints, std::string_view current,
                                     std::chrono::milliseconds timeout) {
  // A build without a feed has nothing to offer.
  if (endpoints.empty()) return std::optional<Release>();
  std::string last;
  for (const auto& endpoint : endpoints) {
    net::HttpRequest req;
    req.url = endpoint;
    // Rounds up to whole seconds: 1500 ms becomes 2499 ms and is cut to 2 s. A plain cast would
    // turn 500 ms into 0.
    req.timeout = std::chrono::duration_cast<std::chrono::seconds>(timeout + std::chrono::milliseconds(999));
    req.follow_redirects = true;
    req.headers = {{"Accept", "application/json"}};
    auto r = net::http_send(req);
    if (!r) {
      last = "network error (" + endpoint + "): " + r.error.detail;
      continue;
    }
    if (r.response->status == 204) return std::optional<Release>();
    if (r.response->status != 200) {
      last = "network error (" + endpoint + "): HTTP status " + std::to_string(r.response->status);
      continue;
    }
    // Success ends the search even when it holds no update. A 200 whose document is refused is
    // treated like a failed endpoint, and the next one is tried.
    auto release = read_release(r.response->body, current);
    if (release) return release;
    last = release.error();
  }
  return fail(last);
}

Result<PublicKey> read_public_key(std::string_view text) {
  auto lines = lines_of(file_text(text));
  const std::string bad = "La clé publique des mises à jour est illisible : aucune signature ne peut être vérifiée.";
  if (lines.size() < 2) return fail(bad);
  auto raw = net::base64_decode(lines[1]);
  // 42 bytes are the two letters "Ed", the 8-byte id and the 32-byte key; the fixed copies below
  // rely on this size.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail(bad);
  PublicKey k;
  std::memcpy(k.id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<void> verify_file(const fs::path& file, std::string_view signature, const PublicKey& key, std::string_view version) {
  auto lines = lines_of(file_text(signature));
  // Four lines are needed: the untrusted comment, the signature, the trusted comment and the
  // global signature. The first is never checked.
  if (lines.size() < 4 || !lines[2].starts_with("trusted comment: "))
    return fail(std::string("La signature de la mise à jour est illisible."));
  auto sig = net::base64_decode(lines[1]);
  auto global = net::base64_decode(lines[3]);
  // The signature line is 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all. The
  // offsets used below are valid only after this test.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return fail(std::string("La signature de la mise à jour est illisible."));
  if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0)
    return fail(std::string("La signature de la mise à jour vient d'une autre clé que celle de Calvorin."));
  std::string alg = sig->substr(0, 2);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  bool good = false;
  // "ED" signs the BLAKE2b digest of the file, "Ed" the file's own bytes. The two letters choose
  // what is hashed and are not interchangeable.
  if (alg == "ED") {
    auto digest = blake2b_of_file(file);
    if (!digest) return fail(std::string("La signature de la mise à jour n'a pas pu être vérifiée : paquet illisible."));
    good = ed25519_verify(key, *digest, sig_bytes);
  } else if (alg == "Ed") {
    // This form needs the whole file in memory, hence the 1 GiB ceiling.
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || size > (1ull << 30)) return fail(std::string("La signature de la mise à jour n'a pas pu être vérifiée : paquet illisible."));
    std::ifstream in(file, std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    good = in.good() || in.eof() ? ed25519_verify(key, whole, sig_bytes) : false;
  } else {
    return fail(std::string("La signature de la mise à jour est d'une forme inconnue."));
  }
  if (!good) return fail(std::string("La signature de la mise à jour ne correspond pas au paquet téléchargé."));
  std::string comment = lines[2].substr(std::string_view("trusted comment: ").size());
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this very file. The version test relies on it: before this check the comment is
  // unproven text.
  std::string signed_part = sig->substr(10, 64) + comment;
  if (!ed25519_verify(key, signed_part, reinterpret_cast<const unsigned char*>(global->data())))
    return fail(std::string("La signature du commentaire de la mise à jour est invalide."));
  if (!names_version(comment, version))
    return fail("La signature de la mise à jour ne porte pas sur la version " + std::string(version) + ".");
  return {};
}

Result<fs::path> download(const std::string& url, const fs::path& dir,
                          const std::function<void(std::optional<std::uint64_t>)>& started,
                          const std::function<void(std::uint64_t)>& progress, const DownloadLimits& limits) {
  std::error_code ec;
  // The error is left aside because mkostemp fails next if the folder is not there, and its errno
  // gives the message.
  fs::create_directories(dir, ec);
  std::string name = (dir / "calvorin-maj-XXXXXX").string();
  Fd f(::mkostemp(name.data(), O_CLOEXEC));
  if (f.fd < 0) return fail("Impossible d'enregistrer la mise à jour dans « " + dir.string() + " » : " + errno_text(errno) + ".");
  ::fchmod(f.fd, 0600);
  fs::path path = name;
  // Failures after the file exists leave through here, so that no partial package stays behind.
  auto drop = [&](std::string why) -> Result<fs::path> {
    ::unlink(path.c_str());
    return fail(std::move(why));
  };

  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  bool write_failed = false, too_large = false, answered = false;
  long status = 0;
  ProgressMerger merger(progress, std::chrono::milliseconds(50));

  net::HttpRequest req;
  req.url = url;
  req.timeout = limits.whole;
  req.stall = limits.stall;
  req.follow_redirects = true;
  req.on_response = [&](long s, const std::map<std::string, std::string>& headers) {
    status = s;
    answered = true;
    if (s != 200) return;
    // Fewer than 19 digits fit in 64 bits. A missing or odd length counts as not announced, and
    // the size checks then rest on the bytes received.
    if (auto it = headers.find("content-length"); it != headers.end() && all_digits(it->second) && it->second.size() < 19)
      announced = std::stoull(it->second);
    if (announced && *announced > limits.max_bytes) too_large = true;
    if (started) started(announced);
  };
  req.sink = [&](std::string_view piece) {
    if (status != 200 || too_large) return false;
    // Tested before writing, so the file never grows past the cap, even if the announced length
    // was missing or too small. Exactly max_bytes is still accepted.
    if (received + piece.size() > limits.max_bytes) {
      too_large = true;
      return false;
    }
    if (!write_all(f.fd, piece.data(), piece.size())) {
      write_failed = true;
      return false;
    }
    received += piece.size();
    merger.add(piece.size());
    return true;
  };
  auto r = net::http_send(req);
  // Hands on the remaining count and stops the timer before any result is returned, so the caller
  // gets no progress call after download ends.
  merger.finish();
  const std::string mo = std::to_string(limits.max_bytes >> 20);
  // The causes noted by the callbacks are tested before r, so a transfer that the sink refused is
  // reported by its real reason and not as a network error.
  if (too_large) return drop("Le paquet de mise à jour est trop volumineux (plus de " + mo + " Mo) : téléchargement arrêté.");
  if (write_failed) return drop("Impossible d'enregistrer la mise à jour : " + errno_text(errno) + ".");
  if (answered && status != 200) return drop("network error: HTTP status " + std::to_string(status) + " for the package");
  if (!r) {
    if (announced && received < *announced && r.error.kind == net::HttpFailure::other)
      return drop("Le téléchargement de la mise à jour est incomplet : " + std::to_string(received) + " octets reçus sur " +
                  std::to_string(*announced) + ".");
    return drop("network error: " + r.error.detail);
  }
  if (r.response->status != 200) return drop("network error: HTTP status " + std::to_string(r.response->status) + " for the package");
  // Catches a longer body as well as a shorter one: with 1000 announced, both 900 and 1200 bytes
  // are refused.
  if (announced && received != *announced)
    return drop("Le téléchargement de la mise à jour est incomplet : " + std::to_string(received) + " octets reçus sur " +
                std::to_string(*announced) + ".");
  if (received == 0) return drop(std::string("Le téléchargement de la mise à jour est incomplet : aucun octet reçu."));
  if (::fsync(f.fd) != 0) return drop("Impossible d'enregistrer la mise à jour : " + errno_text(errno) + ".");
  return path;
}

Result<void> install(const fs::path& bytes, const fs::path& target) {
  fs::path dir = target.parent_path();
  const std::string unwritable = "Impossible d'installer la mise à jour : le dossier « " + dir.string() + " » n'est pas modifiable.";
  if (::access(dir.c_str(), W_OK) != 0) return fail(unwritable);
  Fd in(::open(bytes.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return fail("Impossible de lire la mise à jour téléchargée : " + errno_text(errno) + ".");
  // Created in the target's own folder because rename cannot cross file systems. Writing beside
  // the target also leaves the running executable's file untouched until the swap.
  std::string tmp = (dir / ".calvorin-nouveau-XXXXXX").string();
  Fd out(::mkostemp(tmp.data(), O_CLOEXEC));
  if (out.fd < 0) return fail(errno == EACCES || errno == EROFS || errno == EPERM ? unwritable
                                  : "Impossible d'installer la mise à jour : " + errno_text(errno) + ".");
  auto drop = [&](const std::string& why) -> Result<void> {
    ::unlink(tmp.c_str());
    return fail(why);
  };
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return drop("Impossible de lire la mise à jour téléchargée : " + errno_text(errno) + ".");
    if (n == 0) break;
    if (!write_all(out.fd, buf.data(), static_cast<size_t>(n)))
      return drop("Impossible d'installer la mise à jour : " + errno_text(errno) + ".");
  }
  // The content is flushed before the rename, so that after a crash the target's name does not
  // point to a file with missing data. mkostemp creates files for the owner alone, so the execute
  // rights are added here.
  if (::fsync(out.fd) != 0 || ::fchmod(out.fd, 0755) != 0)
    return drop("Impossible d'installer la mise à jour : " + errno_text(errno) + ".");
  // Replaces the target in one step: another process sees the old file or the new one, never a
  // mixture. A program already running keeps the old file open.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    return drop(err == EACCES || err == EROFS || err == EPERM ? unwritable
                                                               : "Impossible d'installer la mise à jour : " + errno_text(err) + ".");
  }
  // Flushing the folder makes the rename itself last through a power cut. Its result is not
  // reported, because the new file is already in place by then.
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) ::fsync(d.fd);
  return {};
}

}  // namespace calvorin::updater
