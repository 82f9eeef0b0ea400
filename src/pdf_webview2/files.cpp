/*
 * Keeps a per-user work folder under the temporary directory and does the export's file writes
 * with plain POSIX calls, which can refuse a symbolic link at the moment of opening. Failures come
 * back as text: the system's message from the writers, a French sentence from the folder check.
 * The three writers differ in how they open the file, then share one loop that writes and closes.
 * The sweep goes by name prefix and age in whatever folder it is given.
 */
#include "pdf_webview2/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <time.h>
#include <system_error>

#include "journal/journal.h"

namespace calvorin::pdf::files {

namespace fs = std::filesystem;

namespace {

std::string sys_text(int err) { return std::generic_category().message(err) + " (os error " + std::to_string(err) + ")"; }

// Takes over `fd`: it is closed on success and on failure alike, so a caller must not close it
// again.
std::optional<std::string> write_fd(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from `done`; a call cut short
    // by a signal (EINTR) is tried again.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      int e = errno;
      ::close(fd);
      return sys_text(e);
    }
    done += static_cast<std::size_t>(n);
  }
  // Close can report a write error that came late. EINTR is not counted as one, and close is not
  // repeated, since Linux has already released the descriptor by then.
  if (::close(fd) != 0 && errno != EINTR) return sys_text(errno);
  return std::nullopt;
}

}  // namespace

fs::path work_dir_path() {
  const char* t = std::getenv("TMPDIR");
  // An empty or relative TMPDIR is ignored, so the place never depends on the current directory.
  fs::path base = (t && *t == '/') ? fs::path(t) : fs::path("/tmp");
  return base / ("calvorin-pdf-" + std::to_string(static_cast<unsigned long>(::geteuid())));
}

WorkDir work_dir() {
  WorkDir out{work_dir_path(), {}};
  const std::string p = out.path.string();
  // An entry already there is no failure yet; what it is gets checked below through the
  // descriptor.
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
    out.error = "dossier temporaire " + p + " impossible à créer : " + sys_text(errno);
    return out;
  }
  // Opened without following a link, then judged on what was opened.
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    out.error = "dossier temporaire " + p + " inutilisable : " + sys_text(errno);
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    out.error = "le dossier temporaire " + p + " appartient à un autre utilisateur";
    return out;
  }
  // The mode given to mkdir has no effect on a folder that already existed. One found at 0755 has
  // 055 left under the mask and is tightened to 0700; it is refused when that fails.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    out.error = "le dossier temporaire " + p + " est ouvert aux autres utilisateurs";
    return out;
  }
  ::close(fd);
  return out;
}

std::optional<std::string> write_new(const fs::path& file, std::string_view data) {
  // A link at this name makes the open fail with ELOOP. The mode counts when the file is created;
  // an existing file keeps its own.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return sys_text(errno);
  return write_fd(fd, data);
}

std::optional<std::string> write_replacing_link(const fs::path& file, std::string_view data) {
  struct stat st {};
  // Whatever is not a regular file is unlinked, not just links; a folder makes unlink fail and
  // that error is returned. When nothing is there, lstat fails and the open below creates the
  // file.
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (::unlink(file.c_str()) != 0) return sys_text(errno);
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ELOOP) {
    // Planted between the check and the open.
    ::unlink(file.c_str());
    // O_EXCL makes this second try fail if the name has been taken again, instead of opening what
    // is there.
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return sys_text(errno);
  return write_fd(fd, data);
}

std::optional<std::string> replace_contents(const fs::path& file, std::string_view data) {
  // Without O_CREAT a missing file is an error, not a new file.
  int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return sys_text(errno);
  return write_fd(fd, data);
}

void sweep(const fs::path& dir, long long max_age_s) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long now_ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // The prefix also keeps "." and ".." out, which matters because folders are removed whole. The
    // work folder's own name matches it too, should `dir` be its parent.
    if (name.size() < 9 || name.substr(0, 9) != "calvorin-") continue;
    fs::path entry = dir / std::string(name);
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;
    const long long mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (mtime_ns > now_ns) continue;  // age unknown: kept
    if (now_ns - mtime_ns <= max_age_s * 1000000000LL) continue;
    // A removal that fails is passed over and the loop goes on.
    std::error_code ec;
    if (S_ISDIR(st.st_mode)) fs::remove_all(entry, ec);  // does not follow links inside
    else ::unlink(entry.c_str());
  }
  ::closedir(d);
}

std::string file_url(const fs::path& absolute) {
  std::string out = "file://";
  for (char c : absolute.string()) {
    // "%" is encoded as well, so a name that really contains "%20" becomes "%2520" and decodes
    // back to itself.
    switch (c) {
      case ' ': out += "%20"; break;
      case '#': out += "%23"; break;
      case '%': out += "%25"; break;
      case '?': out += "%3F"; break;
      default: out += c;
    }
  }
  return out;
}

bool valid_utf8(std::string_view s) { return journal::valid_utf8(s); }

}  // namespace calvorin::pdf::files
