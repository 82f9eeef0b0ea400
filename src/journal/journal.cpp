/*
 * Appends masked, timestamped lines to one log file and lets commands read its tail, empty it or
 * report its path. A message passes from journal_log to format_line, which masks it, repairs its
 * encoding and flattens it; the finished line is then appended under a lock, after any trimming.
 * Until a path is set, logging does nothing. The path has its own mutex and is copied out before
 * the file is locked, so the two mutexes are never held together.
 */
#include "journal/journal.h"

#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <vector>

namespace calvorin::journal {
namespace {

std::mutex g_path_mutex;
std::optional<std::string> g_path;
// Serialises the size check, the trimming and the append.
std::mutex g_journal_mutex;

constexpr std::string_view kMasked = "[masqué]";
// Matched as exact, case-sensitive text in this order. In "Authorization: Bearer abc" the first
// key already replaces everything up to the end of the value, before "Bearer" is looked for.
constexpr std::string_view kSecretKeys[] = {"device_token", "refresh_token", "client_secret",
                                            "password",     "Authorization", "Bearer"};

bool is_run_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The names of the files in the backup folder — "calvorin-avant-restauration-
// 2026-03-14-091527.json", an export "calvorin-mon-entreprise-2026-03-14.json",
// a rescue copy "secours-calvorin.local_quotes-2026-03-14-091527.txt" — are
// long runs, but the user needs them to find the file; no secret takes that
// form. The length of such a name starting at `at`, else 0.
size_t backup_name_length(std::string_view text, size_t at) {
  std::string_view rest = text.substr(at);
  // This cheap prefix test keeps the regex away from ordinary words, as mask calls here at the
  // start of each run.
  if (rest.rfind("calvorin-", 0) != 0 && rest.rfind("secours-", 0) != 0) return 0;
  static const std::regex kName(
      R"((?:calvorin-(?:[a-z0-9-]*-)?\d{4}-\d\d-\d\d(?:-\d{6})?\.json(?:\.tmp)?)"
      R"(|secours-[A-Za-z0-9_.-]{1,60}-\d{4}-\d\d-\d\d-\d{6}\.txt))");
  std::match_results<std::string_view::const_iterator> m;
  // match_continuous ties the match to the start of `rest`; without it a name further on would be
  // measured as if it began at `at`.
  if (!std::regex_search(rest.begin(), rest.end(), m, kName, std::regex_constants::match_continuous)) return 0;
  size_t n = static_cast<size_t>(m.length(0));
  // A name that runs on (more letters, another extension) is something else;
  // a full stop ending the sentence is not part of it.
  auto run_at = [&](size_t k) { return k < rest.size() && is_run_char(static_cast<unsigned char>(rest[k])); };
  // With "….json." at the end of a sentence the name is accepted without the stop; "….json.bak"
  // and "….json-x" both give 0.
  if (run_at(n) || (n < rest.size() && rest[n] == '.' && run_at(n + 1))) return 0;
  return n;
}

std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's own struct, so threads logging at once do not share a static
  // buffer.
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

bool read_whole(const std::string& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file sets the fail bit on `ss`, not on `in`, so it counts as a successful read of
  // empty text. `out` is untouched on failure.
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

// write may accept only part of the data, hence the loop. On false some bytes may already be in
// the file, and the caller has to undo them.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Keeps the newer half. Written beside the file and renamed over it, so a
// failed write leaves the journal as it was.
void trim(const std::string& p) {
  std::string text;
  if (!read_whole(p, text)) return;
  // Half is counted in lines, not bytes: of 5 lines the first 2 go and 3 stay, and a single line
  // is kept. The caller must hold g_journal_mutex.
  auto lines = split_lines(valid_text(text));
  std::string kept;
  for (size_t i = lines.size() / 2; i < lines.size(); ++i) {
    kept += lines[i];
    kept += '\n';
  }
  std::string tmp = p + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = write_all(fd, kept);
  // close stands on the left so that it runs even after a failed write; it can also report a write
  // error of its own, which must stop the rename.
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), p.c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace

void set_path(const std::string& p) {
  std::lock_guard lk(g_path_mutex);
  if (!g_path) g_path = p;
}

std::optional<std::string> path() {
  std::lock_guard lk(g_path_mutex);
  return g_path;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 would pass U+10FFFF, so
    // neither is a lead byte. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode limit. Two-byte forms need no
    // test because their lead byte starts at 0xC2.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// After a bad byte the scan resumes at the very next one, so a three-byte character cut after two
// bytes becomes two U+FFFD.
std::string valid_text(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xC2 && c <= 0xF4) len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c < 0x80 || (len > 1 && i + len <= s.size() && valid_utf8(s.substr(i, len)))) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// "a\r\n\nb\n" gives "a", "" and "b"; empty text gives no lines. A CR on a last line without LF
// stays.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::string mask(std::string_view message) {
  // Long runs of token characters.
  std::string out;
  out.reserve(message.size());
  size_t i = 0;
  while (i < message.size()) {
    if (!is_run_char(static_cast<unsigned char>(message[i]))) {
      out += message[i++];
      continue;
    }
    // Names are tested before the run is measured, since
    // "calvorin-avant-restauration-2026-03-14-091527" alone has 45 run characters and would be
    // masked.
    if (size_t n = backup_name_length(message, i)) {
      out.append(message.substr(i, n));
      i += n;
      continue;
    }
    size_t j = i;
    while (j < message.size() && is_run_char(static_cast<unsigned char>(message[j]))) ++j;
    if (j - i >= 32)
      out += kMasked;
    else
      out.append(message.substr(i, j - i));
    i = j;
  }
  // Whatever follows a secret key, up to the end of its value.
  for (std::string_view key : kSecretKeys) {
    size_t pos = 0;
    // "password: abc, user=x" becomes "password=[masqué], user=x". The search resumes after the
    // replacement, which contains the key itself; resuming at its start would loop forever.
    while ((pos = out.find(key, pos)) != std::string::npos) {
      size_t end = out.find_first_of("\n,}", pos + key.size());
      if (end == std::string::npos) end = out.size();
      std::string repl = std::string(key) + "=" + std::string(kMasked);
      out.replace(pos, end - pos, repl);
      pos += repl.size();
    }
  }
  return out;
}

std::string format_line(std::string_view timestamp, std::string_view level, std::string_view source,
                        std::string_view message) {
  // Masking comes before flattening because a line feed ends a secret's value; with spaces in
  // their place, the text of later lines would be swallowed too.
  std::string msg = valid_text(mask(message));
  for (char& c : msg)
    if (c == '\n') c = ' ';
  std::string line;
  line.reserve(timestamp.size() + level.size() + source.size() + msg.size() + 16);
  line.append(timestamp).append(" [").append(valid_text(level)).append("] ").append(valid_text(source));
  line.append(" \xE2\x80\x94 ");
  line.append(msg).append("\n");
  return line;
}

void journal_log(std::string_view level, std::string_view source, std::string_view message) {
  try {
    auto p = path();
    if (!p) return;
    // Formatted before the lock is taken, so other threads wait only for the file work.
    std::string line = format_line(local_timestamp(), level, source, message);
    std::lock_guard lk(g_journal_mutex);
    struct stat st{};
    if (::stat(p->c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kSizeLimit) trim(*p);
    // Opened after the trim, which puts a new file under this name; an earlier descriptor would
    // still point to the replaced one.
    int fd = ::open(p->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // A line cut short (disk full) would glue the next one onto it, maybe in
    // the middle of a character: the file goes back to where it was.
    struct stat before{};
    // If the size cannot be read there is nothing to go back to, and a partial line is left in
    // place.
    bool sized = ::fstat(fd, &before) == 0;
    if (!write_all(fd, line) && sized) {
      while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
      }
    }
    ::close(fd);
  } catch (...) {
    // The journal never disturbs its caller.
  }
}

std::variant<std::string, Failure> journal_path_cmd() {
  auto p = path();
  if (!p) return Failure{kNotInitialised};
  return *p;
}

std::string journal_read_cmd(std::optional<std::uint64_t> lines) {
  try {
    auto p = path();
    if (!p) return {};
    std::uint64_t n = lines.value_or(kDefaultReadLines);
    std::string text;
    {
      std::lock_guard lk(g_journal_mutex);
      if (!read_whole(*p, text)) return {};
    }
    auto all = split_lines(valid_text(text));
    // Comparing first avoids an unsigned wrap when fewer lines exist than asked for. With 500
    // lines and the default 300 it starts at index 200; asking for 0 gives empty text.
    size_t first = all.size() > n ? all.size() - static_cast<size_t>(n) : 0;
    std::string out;
    for (size_t i = first; i < all.size(); ++i) {
      if (i > first) out += '\n';
      out += all[i];
    }
    return out;
  } catch (...) {
    return {};
  }
}

void journal_write_cmd(std::string_view level, std::string_view source, std::string_view message) {
  journal_log(level, source, message);
}

std::optional<Failure> journal_clear_cmd() {
  auto p = path();
  if (!p) return std::nullopt;
  std::lock_guard lk(g_journal_mutex);
  // Truncates in place under the journal lock, so no append runs meanwhile; a missing file is
  // created empty.
  int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Failure{platform::system_error_text(errno)};
  ::close(fd);
  return std::nullopt;
}

}  // namespace calvorin::journal
